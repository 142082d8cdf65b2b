#pragma once
// The instrument's output meter: an envelope follower for the level (1 ms attack, 100 ms release) and a
// peak that holds for 3 s and then falls back with a 100 ms release. The audio thread feeds it every
// block; the level meter and the lip-sync animation read level and peak from other threads.
#include "engine/PrepareResult.h"
#include "engine/dsp/LevelFollower.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace Kesto
{
class OutputLevelMeter
{
public:
    static constexpr float attackSeconds = 0.001f;
    static constexpr float releaseSeconds = 0.1f;
    static constexpr float holdSeconds = 3.0f;
    static constexpr float peakReleaseSeconds = 0.1f;

    /** Designs for a rate and clears the level, the held peak and the counters. A rate that is not a
        positive finite number leaves the meter unprepared: process() then changes nothing. Off the
        audio thread, never while process() runs. */
    PrepareResult prepare (double sampleRate) noexcept
    {
        prepared = false;
        if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
            return PrepareResult::invalidRate;

        const auto rate = (float) sampleRate;
        follower.setup (rate, attackSeconds, releaseSeconds, true);
        peakSampleRate = rate;
        holdSamples = (uint32_t) (rate * holdSeconds);
        peakReleaseCoefficient = 1.0f - std::exp (-1.0f / (peakReleaseSeconds * rate));
        prepared = true;
        reset();
        return PrepareResult::ready;
    }

    /** Clears the running state and keeps the design. */
    void reset() noexcept
    {
        follower.value = 0.0f;
        heldPeak = 0.0f;
        peakSampleIndex = 0;
        sampleCounter = 0;
        level.store (0.0f, std::memory_order_relaxed);
        peak.store (0.0f, std::memory_order_relaxed);
    }

    /** Meters one block of a channel: the follower over every sample, then the peak hold. */
    void process (const float* samples, int numSamples) noexcept
    {
        run ([samples] (int i) { return samples[i]; }, numSamples);
    }

    /** Meters a block of zeros (an output known to be silent) without reading it. A meter that has
        already fallen to zero only counts the samples, which is what metering the zeros would do. */
    void processSilence (int numSamples) noexcept
    {
        if (prepared && numSamples > 0 && follower.value == 0.0f && heldPeak == 0.0f)
        {
            sampleCounter += (uint32_t) numSamples;
            level.store (0.0f, std::memory_order_relaxed);
            peak.store (0.0f, std::memory_order_relaxed);
            return;
        }
        run ([] (int) { return 0.0f; }, numSamples);
    }

    /** The follower's value after the latest sample; any thread. */
    float getLevel() const noexcept { return level.load (std::memory_order_relaxed); }
    /** The held peak after the latest sample; any thread. */
    float getPeak() const noexcept { return peak.load (std::memory_order_relaxed); }

    bool isPrepared() const noexcept { return prepared; }
    uint32_t getHoldSamples() const noexcept { return holdSamples; }
    float getPeakReleaseCoefficient() const noexcept { return peakReleaseCoefficient; }
    const LevelFollower& getFollower() const noexcept { return follower; }

private:
    template <typename SampleAt>
    void run (SampleAt sampleAt, int numSamples) noexcept
    {
        if (! prepared || numSamples <= 0)
            return;

        for (int i = 0; i < numSamples; ++i)
            follower.step (sampleAt (i));
        level.store (follower.value, std::memory_order_relaxed);

        for (int i = 0; i < numSamples; ++i)
        {
            const float a = std::fabs (sampleAt (i));
            if (a > heldPeak)
            {
                heldPeak = a;
                peakSampleIndex = sampleCounter;
            }
            if ((uint32_t) (sampleCounter - peakSampleIndex) > holdSamples)
                heldPeak += (a - heldPeak) * peakReleaseCoefficient;
            ++sampleCounter;
        }
        peak.store (heldPeak, std::memory_order_relaxed);
    }

    LevelFollower follower;
    float peakSampleRate = 0.0f;
    uint32_t holdSamples = 0;
    float peakReleaseCoefficient = 0.0f;
    float heldPeak = 0.0f;
    uint32_t peakSampleIndex = 0;
    uint32_t sampleCounter = 0;
    bool prepared = false;
    std::atomic<float> level { 0.0f }, peak { 0.0f };
};
}   // namespace Kesto
