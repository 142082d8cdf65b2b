/*
 * Turns side-chain level into a smoothed gain reduction in dB and applies it, with make-up gain,
 * to the signal. Data runs from the side-chain filter through the static curve and the follower to
 * the gain. Single-frame, block and four-compressor calls carry the same follower value on between
 * calls, so they can be mixed on one stream. The vector kernels are reached only with one channel
 * and an identity side chain; other settings go sample by sample through processCompressor.
 */
#include "engine/dsp/OutputCompressor.h"

#include "engine/dsp/CompressorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Kesto
{
namespace
{
using namespace compressormath;

bool cpuHasAvx2() noexcept
{
    // A function-local static, so the processor is queried on the first call only.
    static const bool has = __builtin_cpu_supports ("avx2");
    return has;
}

// Relaxed access is enough because the flag guards no other data, and both kernel levels give the
// same bits.
std::atomic<bool> avx2Allowed { true };

CompressorSettings settingsOf (const OutputCompressor& c) noexcept
{
    // setup gives both followers the same times, so the first one's coefficients serve for both.
    // The order must match the fields of CompressorSettings.
    return { c.thresholdDb,
             c.ratio,
             c.kneeDb,
             c.makeUpDb,
             c.followers[0].attackCoefficient,
             c.followers[0].releaseCoefficient };
}
}   // namespace

bool compressorKernelsUseAvx2() noexcept
{
    return cpuHasAvx2() && avx2Allowed.load (std::memory_order_relaxed);
}

void setCompressorAvx2AllowedForTesting (bool allowed) noexcept
{
    avx2Allowed.store (allowed, std::memory_order_relaxed);
}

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
        // Rectification must stay on to match the kernels' followerStep, which takes the absolute
        // value unconditionally.
        followers[c].setup (sampleRate, attackSeconds, releaseSeconds, true);
        sideChain[c].setCoefficientsFrom (design);
    }
    currentGainReductionDb = 0.0f;
}

float OutputCompressor::staticReductionDb (float level) const noexcept
{
    // Reciprocals as the four-lane form (CompressorMath.h) uses them, so both give the same bits.
    const float over = level - thresholdDb;
    // With threshold -20, ratio 4 and knee 6, a level of -10 gives -20 + 10 * 0.25 = -17.5, a
    // reduction of 7.5 dB.
    float compressed;
    if (2.0f * over < -kneeDb)
        compressed = level;
    else if (2.0f * over > kneeDb)
        compressed = thresholdDb + over * (1.0f / ratio);
    else if (kneeDb <= 0.0f)
        compressed = level;   // over is exactly 0 on a hard knee
    else
    {
        // d runs from 0 to kneeDb across the knee, so the curve meets both straight parts without
        // a jump. At the threshold in the same example d is 3 and the reduction 0.75 * 9 / 12 =
        // 0.5625 dB.
        const float d = over + kneeDb * 0.5f;
        compressed = level + (1.0f / ratio - 1.0f) * d * d * (1.0f / (2.0f * kneeDb));
    }
    return std::fabs (level - compressed);
}

void processCompressor (OutputCompressor& comp, const float* input, float* output) noexcept
{
    const auto settings = settingsOf (comp);
    const auto curve = CurveLanes<Float4>::from (&settings, 1);
    for (int c = 0; c < comp.numChannels; ++c)
    {
        auto& sideChain = comp.sideChain[c];
        // All lanes hold the same sample and lane 0 is read back, which keeps the arithmetic that
        // of the block kernels.
        const float s = sideChain.isIdentity() ? input[c] : sideChain.step (input[c]);
        comp.followers[c].step (reductionFor (splat<Float4> (s), curve)[0]);
    }
    // The larger reduction drives both channels, so their balance is kept.
    float reduction = comp.followers[0].value;
    if (comp.numChannels == 2)
        reduction = std::max (reduction, comp.followers[1].value);

    const float gain = gainFromDb (splat<Float4> (comp.makeUpDb - reduction))[0];
    comp.currentGainReductionDb = reduction;
    for (int c = 0; c < comp.numChannels; ++c)
        output[c] = input[c] * gain;
}

void processCompressorBlock (OutputCompressor& comp, const float* input, float* output, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    if (! comp.sideChain[0].isIdentity() || comp.numChannels != 1)
    {
        for (int i = 0; i < numSamples; ++i)
            processCompressor (comp, input + i, output + i);
        return;
    }
    auto& value = comp.followers[0].value;
    if (compressorKernelsUseAvx2())
        compressBlockAvx2 (settingsOf (comp), value, input, output, numSamples);
    else
        compressBlockSse2 (settingsOf (comp), value, input, output, numSamples);
    // The reading after a block is the reduction at its last sample.
    comp.currentGainReductionDb = value;
}

void processCompressorQuad (OutputCompressor* const (&compressors)[4], const float* input, float* output,
                            int numFrames) noexcept
{
    if (numFrames <= 0)
        return;
    // One compressor that does not qualify sends all four down the per-sample path.
    bool direct = true;
    for (auto* c : compressors)
        direct = direct && c->sideChain[0].isIdentity() && c->numChannels == 1;
    if (! direct)
    {
        // Frame 2 of compressor 1 sits at index 4 * 2 + 1 = 9.
        for (int i = 0; i < numFrames; ++i)
            for (int c = 0; c < 4; ++c)
                processCompressor (*compressors[c], input + 4 * i + c, output + 4 * i + c);
        return;
    }

    const CompressorSettings settings[4] = { settingsOf (*compressors[0]), settingsOf (*compressors[1]),
                                             settingsOf (*compressors[2]), settingsOf (*compressors[3]) };
    // The kernel needs the four values side by side, so they are copied out here and written back
    // below; the next block continues from them.
    float values[4];
    for (int c = 0; c < 4; ++c)
        values[c] = compressors[c]->followers[0].value;
    if (compressorKernelsUseAvx2())
        compressQuadAvx2 (settings, values, input, output, numFrames);
    else
        compressQuadSse2 (settings, values, input, output, numFrames);
    for (int c = 0; c < 4; ++c)
    {
        compressors[c]->followers[0].value = values[c];
        compressors[c]->currentGainReductionDb = values[c];
    }
}
}   // namespace Kesto
