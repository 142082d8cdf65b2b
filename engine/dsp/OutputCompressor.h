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

/** Steps a one-channel compressor over numSamples samples (input may equal output); gives the bits
    of processCompressor called on every sample in turn, computing four samples at a time. */
void processCompressorBlock (OutputCompressor& compressor, const float* input, float* output, int numSamples) noexcept;

/** Four one-channel compressors side by side over interleaved frames of four samples (frame i holds
    compressor c's input at input[4 * i + c], its output likewise); each compressor gets the bits
    processCompressor would give it. */
void processCompressorQuad (OutputCompressor* const (&compressors)[4], const float* input, float* output,
                            int numFrames) noexcept;

/** Whether the block forms run their eight-lane kernels (the processor has AVX2 and no test turned
    them off); both levels give the same bits. */
bool compressorKernelsUseAvx2() noexcept;
/** false holds the block forms at their four-lane kernels, true lets them use the processor's best. */
void setCompressorAvx2AllowedForTesting (bool allowed) noexcept;
}   // namespace Kesto
