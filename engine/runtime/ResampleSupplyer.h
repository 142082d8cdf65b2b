#pragma once
// The engine's source of singing at the model rate: whenever the resampler needs input it produces
// samples one synthesis frame at a time from the engine's audio-side render resource. Per frame it
// finds its place in the pre-computed sequence from the host time, steps the real-time pitch
// generator, turns its output and the user's parameters into the frame's pitch, steps the real-time
// synthesizer, levels the two output arrays, and keeps the level followers, the voiced-frame counters
// and the display records up to date. Audio thread only: it allocates nothing and takes no lock.
#include "engine/dsp/LevelFollower.h"
#include "engine/dsp/ParameterSmoother.h"
#include "engine/resampler/PullHybridResampler.h"

#include <array>
#include <cstdint>
#include <vector>

class RozovAREngine;

class ResampleSupplyer : public Kesto::PullHybridResampler<float>::ISupplier
{
public:
    static constexpr int frameVectorSize = 1024;
    static constexpr int leftoverSize = 8192;
    static constexpr int modelRate = 32000;

    explicit ResampleSupplyer (RozovAREngine& owner);

    void supply (Kesto::PullHybridResampler<float>& resampler, std::uint32_t numSamples, float* destination) override;

    /** The host time of the block, seconds; set by the audio callback before each pull. */
    double time = 0.0;

    /** The derived values of one call, from the parameters and the controllers. */
    struct Controls
    {
        float pitchShift, kero, vibratoFactor;
        float powerControl, airGainTarget, airControl, fuzziness, attackWeight;
        double timingOffsetSamples;
        float formantControl, keyCents, tuningCents, bendCents;
        int voiceIndex, styleIndex;
    };
    Controls readControls() const noexcept;

    const Kesto::LevelFollower& getOutputLevel() const noexcept { return outputLevel; }
    std::uint32_t getLeftoverCountForTesting() const noexcept { return leftoverCount; }

    /** The most frames that playback starting at a position steps the generator and the synthesizer over
        before it (a bound on the audio thread's work at play start). */
    static constexpr std::int64_t maxPrimeFrames = 400;

private:
    void renderFrame (const Controls& c, std::int64_t k, std::uint32_t taken, std::uint32_t numSamples,
                      float* destination) noexcept;
    /** Steps the generator with the pitch row at `rawIndex` (clamped to the song) and, with `withSynth`, the
        synthesizer with its feature row into synthOutput; answers the synthesizer's pitch. */
    float stepModels (const Controls& c, std::int64_t rawIndex, float shift, bool withSynth) noexcept;
    /** Steps both over the song's rows before `rawIndex`, as far back as each needs, and drops their output. */
    void primeBefore (const Controls& c, std::int64_t rawIndex, float shift) noexcept;

    RozovAREngine& engine;
    Kesto::ParameterSmoother pitchShiftSmoother, airGainSmoother;
    Kesto::LevelFollower outputLevel, harmonicFast, harmonicSlow;
    std::array<float, frameVectorSize> frameVector {};
    std::vector<float> leftover;
    std::uint32_t leftoverCount = 0;
    bool wasPlaying = false;
    std::int64_t lastRawIndex = 0;
    alignas (32) float synthOutput[512] {};
};
