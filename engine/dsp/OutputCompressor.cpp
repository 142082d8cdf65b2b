#include "engine/dsp/OutputCompressor.h"

#include <algorithm>
#include <cmath>

namespace Kesto
{
void OutputCompressor::setup (float newSampleRate, float threshold, float newRatio, float knee, float attackSeconds,
                              float releaseSeconds, float makeUp, int newSideChainOrder, float newSideChainFrequency,
                              int channels) noexcept
{
    sampleRate = newSampleRate;
    thresholdDb = threshold;
    ratio = newRatio;
    kneeDb = knee;
    makeUpDb = makeUp;
    numChannels = std::clamp (channels, 1, 2);
    sideChainOrder = newSideChainOrder;
    sideChainFrequency = newSideChainFrequency;
    const auto design = Biquad::butterworthHighPass (sideChainOrder, sideChainFrequency, sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        followers[c].setup (sampleRate, attackSeconds, releaseSeconds, true);
        sideChain[c].setCoefficientsFrom (design);
    }
    currentGainReductionDb = 0.0f;
}

float OutputCompressor::staticReductionDb (float level) const noexcept
{
    const float over = level - thresholdDb;
    float compressed;
    if (2.0f * over < -kneeDb)
        compressed = level;
    else if (2.0f * over > kneeDb)
        compressed = thresholdDb + over / ratio;
    else if (kneeDb <= 0.0f)
        compressed = level;   // over is exactly 0 on a hard knee
    else
    {
        const float d = over + kneeDb * 0.5f;
        compressed = level + (1.0f / ratio - 1.0f) * d * d / (2.0f * kneeDb);
    }
    return std::fabs (level - compressed);
}

void processCompressor (OutputCompressor& comp, const float* input, float* output) noexcept
{
    for (int c = 0; c < comp.numChannels; ++c)
    {
        const float s = comp.sideChain[c].step (input[c]);
        const float level = 20.0f * std::log10 (std::fabs (s) + 1e-30f);
        comp.followers[c].step (comp.staticReductionDb (level));
    }
    float reduction = comp.followers[0].value;
    if (comp.numChannels == 2)
        reduction = std::max (reduction, comp.followers[1].value);

    const float gain = std::pow (10.0f, (comp.makeUpDb - reduction) / 20.0f);
    comp.currentGainReductionDb = reduction;
    for (int c = 0; c < comp.numChannels; ++c)
        output[c] = input[c] * gain;
}
}   // namespace Kesto
