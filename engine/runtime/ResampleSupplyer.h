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
#include "engine/runtime/ModelLoading.h"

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
    static constexpr std::int64_t maxPrimeFrames = Kesto::VoiceLimits::maxPrimeFrames;

    /** A start whose priming is small, as the models count a step's work (about a network multiply-add a unit,
        whatever the machine), primes at once before its first frame. */
    static constexpr std::int64_t primeAtOnceWork = Kesto::VoiceLimits::primeAtOnceWork;

    /** A larger one is paid for by the samples played from the start on, so that no host block carries it
        whole: each sample at the model rate pays primeWorkPerSample units, and a row costs the work of the
        models that take it (the generator alone, or both). Before frame k of a start (k from 0) the models take
        rows while the units spent stay within k x hop x primeWorkPerSample, and every call spends ahead what the
        samples it hands out of the last frame pay. The catch-up time so depends on what the voice costs, not on
        its hop. The rows and frames this decides follow the song's frames, never the host's blocks, so the
        output is the same at every block size. Frames before the models reach their own row are silent. */
    static constexpr std::int64_t primeWorkPerSample = Kesto::VoiceLimits::primeWorkPerSample;

    /** Playback that starts (or jumps) inside a sung phoneme is silent while the synthesizer gives the rows before
        the place (its latency, which the host takes off), then fades in over this many samples at the model rate
        (5 ms) from where the place is heard: a start or a jump into a note does not click, at any block size or
        host rate, whichever way the models catch up; what sounded before such a jump falls to silence over the
        same length. The first frame that sounds after silent ones fades in too. A start in silence, or at the
        song's beginning, sounds as it comes. */
    static constexpr int fadeInSamples = 160;

private:
    void renderFrame (const Controls& c, std::int64_t k, std::uint32_t taken, std::uint32_t numSamples,
                      float* destination) noexcept;
    /** Steps the generator with the pitch row at `rawIndex` (clamped to the song) and, with `withSynth`, the
        synthesizer with its feature row into synthOutput; answers the synthesizer's pitch. */
    float stepModels (const Controls& c, std::int64_t rawIndex, float shift, bool withSynth) noexcept;
    /** Playback starts (or, with `jump`, jumps while playing) at `rawIndex`: the models are to go over the song's
        rows before it first, as far back as each needs. */
    void startPriming (std::int64_t rawIndex, float shift, bool jump) noexcept;
    /** Steps the models over the rows still to prime before `target` while their units stay within `allowed`,
        dropping their output. */
    void primeWithin (const Controls& c, std::int64_t target, std::int64_t allowed) noexcept;

    RozovAREngine& engine;
    Kesto::ParameterSmoother pitchShiftSmoother, airGainSmoother;
    Kesto::LevelFollower outputLevel, harmonicFast, harmonicSlow;
    std::array<float, frameVectorSize> frameVector {};
    std::vector<float> leftover;
    std::uint32_t leftoverCount = 0;
    bool wasPlaying = false;
    std::int64_t lastRawIndex = 0;
    struct Priming
    {
        bool active = false;
        std::int64_t nextRow = 0;        ///< the next row the models take
        std::int64_t synthFrom = 0;      ///< rows from here on go through the synthesizer as well
        float shift = 0.0f;              ///< the pitch shift of the frame it started at, for every row it primes
        std::int64_t frame = 0;          ///< frames rendered since the start
        bool atOnce = false;             ///< small enough to prime before the first frame
        std::int64_t spent = 0;          ///< units spent since the start
        std::int64_t spentByFrame = 0;   ///< units spent when the last frame was rendered
        std::int64_t handedOut = 0;      ///< waiting samples handed out since then
        bool silenced = false;           ///< a frame was silent: the first that sounds fades in
        std::int64_t sinceStart = 0;     ///< samples rendered since the start
        std::int64_t fadeFrom = -1;      ///< where (since the start) a fade-in begins; -1: none to come
        float release = 0.0f;            ///< the last sample before a jump, falling to silence after it
    } priming;
    float lastSample = 0.0f;   ///< the last sample rendered
    /** Whether the row at `rawIndex` holds a sung phoneme (past the song's first row and before its end). */
    bool landsInsideSinging (std::int64_t rawIndex) const noexcept;
    alignas (32) float synthOutput[512] {};
};
