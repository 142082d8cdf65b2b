#pragma once
// Feed-forward compressor working in the dB domain with a soft knee, a per-channel
// gain-reduction follower and an optional side-chain high-pass; channels share one gain.
#include "engine/dsp/Biquad.h"
#include "engine/dsp/LevelFollower.h"

namespace Kesto
{
struct OutputCompressor
{
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    float kneeDb = 0.0f;
    LevelFollower followers[2];
    Biquad sideChain[2];
    int sideChainOrder = 0;
    float sideChainFrequency = 0.0f;
    int numChannels = 1;
    float sampleRate = 44100.0f;
    float makeUpDb = 0.0f;
    float currentGainReductionDb = 0.0f;

    /** Sets every setting, designs the side-chain filter (order 0: identity) and clears state. */
    void setup (float newSampleRate, float threshold, float newRatio, float knee, float attackSeconds,
                float releaseSeconds, float makeUp, int newSideChainOrder = 0, float newSideChainFrequency = 0.0f,
                int channels = 1) noexcept;

    /** The static curve's gain reduction in dB (before the follower) for an input level in dB. */
    float staticReductionDb (float levelDb) const noexcept;
};

/** One step over one frame (a sample per channel): output = input * 10^((make-up - reduction)/20). */
void processCompressor (OutputCompressor& compressor, const float* input, float* output) noexcept;
}   // namespace Kesto
