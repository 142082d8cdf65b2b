/*
 * Runs a mono block through a fixed mastering chain whose gains glide towards settable targets.
 * prepare() must succeed first: it designs the filters and compressors for the rate, sizes the
 * work buffers and clears the running state. process() then cuts its input into pieces that fit
 * those buffers and hands them to processBlock(), which takes a whole piece through one stage
 * after another. Filter, follower and smoother memories live in members, so the signal carries on
 * unbroken from one piece to the next. Several loops step local copies of that state and must
 * store them back afterwards.
 */
#include "engine/OutputEffectChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kesto
{
namespace
{
// Converts amplitude decibels to a linear factor: 0 dB gives 1, -20 dB gives 0.1.
float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

struct BandSetting
{
    float threshold, ratio, knee, attack, release, makeUp;
};

// The rows follow the order of the bands in the frames processBlock() builds; moving a row would
// give its settings to another band.
constexpr BandSetting bandSettings[OutputEffectChain::numBands] = {
    { -34.1f, 10.0f, 1.0f, 0.001f, 0.15f, 6.0f },   // below 80 Hz
    { -27.0f, 4.0f, 1.0f, 0.001f, 0.15f, 0.0f },    // middle
    { -50.3f, 4.0f, 1.0f, 0.001f, 0.02f, 9.9f },    // above 3 kHz
    { -51.0f, 3.0f, 1.0f, 0.001f, 0.02f, 12.0f },   // above 9 kHz
};
/** Calls body (i, gain) for samples 0 .. n - 1 with the smoother's output towards target: its
    settled output throughout when stepping would change nothing, else one step per sample. */
template <typename Body>
__attribute__ ((always_inline)) inline void forEachSmoothed (OnePoleSmoother& smoother, float target, int n,
                                                             Body&& body) noexcept
{
    // This path reads y1 and leaves the smoother untouched. On either path body runs once per
    // sample in ascending order, which the filters stepped inside it depend on.
    if (smoother.isSettledAt (target))
    {
        const float gain = smoother.y1;
        for (int i = 0; i < n; ++i)
            body (i, gain);
        return;
    }
    auto local = smoother;   // held in registers over the block
    for (int i = 0; i < n; ++i)
        body (i, local.step (target));
    smoother = local;
}
}   // namespace

PrepareResult OutputEffectChain::prepare (double newSampleRate, int maxBlockSize)
{
    // Cleared before the checks, so a refusal or a throwing allocation leaves process() writing
    // silence.
    prepared = false;
    // The negated comparison also refuses NaN, for which "greater than" is false; isfinite() then
    // catches infinity.
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
        return PrepareResult::invalidRate;
    if (maxBlockSize < 1)
        return PrepareResult::invalidBlockSize;

    const int capacity = std::min (maxBlockSize, maxBlock);
    if (capacity != blockCapacity)
    {
        blockCapacity = 0;   // stays so if the allocation throws
        // The extra buffer holds the input copy: a capacity of 512 needs 17 * 512 = 8704 floats.
        // With an unchanged capacity the old memory is kept and reset() clears it.
        workBuffers.allocate ((std::size_t) (numScratchBuffers + 1) * (std::size_t) capacity);
        blockCapacity = capacity;
    }

    sampleRate = newSampleRate;
    const auto fs = (float) sampleRate;

    inputTrimSmoother.setLowPass (10.0, sampleRate);
    presenceMixSmoother.setLowPass (10.0, sampleRate);
    layerLevelSmoother.setLowPass (10.0, sampleRate);
    outputTrimSmoother.setLowPass (10.0, sampleRate);

    crossoverLow80 = Biquad::butterworthLowPass (80.0, sampleRate);
    crossoverHigh3000 = Biquad::butterworthHighPass (2, 3000.0, sampleRate);
    crossoverAir9000 = Biquad::butterworthHighPass (2, 9000.0, sampleRate);

    for (int b = 0; b < numBands; ++b)
    {
        const auto& s = bandSettings[b];
        bandCompressors[b].setup (fs, s.threshold, s.ratio, s.knee, s.attack, s.release, s.makeUp);
    }

    // Needs sampleRate from above, and fills in inputTrimDb and outputTrimDb, from which the
    // targets below are computed.
    designFixedEq();
    // The smoothers restart at zero while their targets do not, so the first samples after a
    // prepare fade in.
    reset();

    // Index 1 is the middle level: -36.3 dB gives a gain of about 0.0153.
    layerLevelTarget = dbToGain (parallelLevelDb[1]);
    inputTrimTarget = dbToGain (inputTrimDb);
    outputTrimTarget = dbToGain (outputTrimDb);
    presenceMixTarget = 0.7f;
    prepared = true;
    return PrepareResult::ready;
}

void OutputEffectChain::designFixedEq()
{
    const auto fs = (float) sampleRate;
    preMainHighPass = Biquad::butterworthHighPass (2, 81.25, sampleRate);
    preLayerHighPass = Biquad::butterworthHighPass (2, 87.62, sampleRate);

    mainCompressor.setup (fs, -16.4f, 20.0f, 18.37f, 0.065f, 0.191f, 0.013f);
    layerCompressor.setup (fs, -40.2f, 20.0f, 11.63f, 0.029f, 0.01f, 12.0f);

    mainCascade.numChannels = 1;
    mainCascade.sampleRate = sampleRate;
    mainCascade.setStage (0, Biquad::butterworthHighPass (2, 80.3, sampleRate));
    mainCascade.setStage (1, Biquad::peaking (-0.588, 340.89, 1.31, sampleRate));
    mainCascade.setStage (2, Biquad::peaking (2.039, 3827.71, 1.93, sampleRate));
    mainCascade.setStage (3, Biquad::peaking (6.0, 8722.44, 20.0, sampleRate));
    // processBlock() leaves a stage out of its pipeline when isIdentity() says it changes nothing.
    mainCascade.setStage (4, Biquad::identity());

    layerCascade.numChannels = 1;
    layerCascade.sampleRate = sampleRate;
    layerCascade.setStage (0, Biquad::butterworthHighPass (2, 114.28, sampleRate));
    layerCascade.setStage (1, Biquad::peaking (-0.436, 295.49, 1.08, sampleRate));
    layerCascade.setStage (2, Biquad::peaking (-1.355, 1529.49, 0.87, sampleRate));
    layerCascade.setStage (3, Biquad::peaking (4.852, 6893.66, 1.43, sampleRate));
    layerCascade.setStage (4, Biquad::highShelf (6.0, 9227.94, 0.76, sampleRate));

    inputTrimDb = -3.0f;
    outputTrimDb = 1.726f;
}

void OutputEffectChain::reset() noexcept
{
    for (auto* s : { &inputTrimSmoother, &presenceMixSmoother, &layerLevelSmoother, &outputTrimSmoother })
        s->x1 = s->y1 = 0.0f;
    for (auto* f : { &crossoverLow80, &crossoverHigh3000, &crossoverAir9000, &preMainHighPass, &preLayerHighPass })
        f->resetState();
    for (auto* c : { &bandCompressors[0], &bandCompressors[1], &bandCompressors[2], &bandCompressors[3],
                     &mainCompressor, &layerCompressor })
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            c->followers[ch].value = 0.0f;
            c->sideChain[ch].resetState();
        }
        c->currentGainReductionDb = 0.0f;
    }
    mainCascade.resetState();
    layerCascade.resetState();
    std::fill (workBuffers.begin(), workBuffers.end(), 0.0f);
}

void OutputEffectChain::process (const float* input, float* output, int numSamples) noexcept
{
    if (! prepared)
    {
        if (numSamples > 0)
            std::fill_n (output, numSamples, 0.0f);
        return;
    }
    while (numSamples > 0)
    {
        // 5000 samples with a capacity of 2048 run as 2048, 2048 and 904.
        const int n = std::min (numSamples, blockCapacity);
        processBlock (input, output, n);
        input += n;
        output += n;
        numSamples -= n;
    }
}

void OutputEffectChain::processBlock (const float* input, float* output, int n) noexcept
{
    float* in = scratch (numScratchBuffers);
    std::memcpy (in, input, sizeof (float) * (size_t) n);

    float* a = scratch (0);
    float* bands = scratch (1);   // four buffers' room: frame i holds low, middle, high, air at 4 * i
    // Index 5 is the first free one: the interleaved bands take 4 * n floats, which fit in indices
    // 1 to 4 because n is at most blockCapacity.
    float* bandOut = scratch (5);
    float* d = scratch (6);
    float* e = scratch (7);
    float* f = scratch (8);

    // 1. input trim, and the crossover into interleaved frames for the band compressors
    {
        auto low80 = crossoverLow80, high3000 = crossoverHigh3000, air9000 = crossoverAir9000;
        forEachSmoothed (inputTrimSmoother, inputTrimTarget, n,
                         [&] (int i, float gain)
                         {
                             const float x = gain * in[i];
                             const float low = low80.step (x);
                             const float high = high3000.step (x);
                             const float air = air9000.step (x);
                             a[i] = x;
                             bands[4 * i] = low;
                             // The middle is what the two outer filters leave over, so low, middle
                             // and high add up to x. Air stands outside that sum: it is filtered
                             // from x separately and overlaps the high band.
                             bands[4 * i + 1] = x - low - high;
                             bands[4 * i + 2] = high;
                             bands[4 * i + 3] = air;
                         });
        // Without storing the copies back, the next block would start from stale filter memories
        // and click at the boundary.
        crossoverLow80 = low80;
        crossoverHigh3000 = high3000;
        crossoverAir9000 = air9000;
    }

    // 2. four-band parallel compression, added to the trimmed signal band by band
    processCompressorQuad ({ &bandCompressors[0], &bandCompressors[1], &bandCompressors[2], &bandCompressors[3] },
                           bands, bands, n);
    for (int i = 0; i < n; ++i)
        bandOut[i] = a[i] + bands[4 * i] + bands[4 * i + 1] + bands[4 * i + 2] + bands[4 * i + 3];

    // 3. and 4. blend by presence, high-pass
    {
        auto highPass = preMainHighPass;
        // Since bandOut already contains a, the blend equals a + g * (sum of the compressed
        // bands): g = 0 leaves the trimmed input, g = 1 adds the bands in full.
        forEachSmoothed (presenceMixSmoother, presenceMixTarget, n,
                         [&] (int i, float g) { d[i] = highPass.step ((1.0f - g) * a[i] + g * bandOut[i]); });
        preMainHighPass = highPass;
    }

    // 5. and 6. main compressor, the main equaliser, then the layer's high-pass and equaliser: the
    // eleven filters run as one pipeline, the main equaliser's output tapped on the way
    processCompressorBlock (mainCompressor, d, e, n);
    {
        // Room for both cascades at full length plus the high-pass between them.
        Biquad* stages[2 * BiquadCascade::numStages + 1];
        int count = 0;
        for (auto& stage : mainCascade.stages)
            if (! stage[0].isIdentity())
                stages[count++] = &stage[0];
        const int mainCount = count;
        stages[count++] = &preLayerHighPass;
        for (auto& stage : layerCascade.stages)
            if (! stage[0].isIdentity())
                stages[count++] = &stage[0];
        // The tap index is that of the last main stage: with four main stages kept it is 3, and
        // the layer's high-pass follows at 4. With none kept there is no tap, and e simply keeps
        // the main compressor's output.
        processBiquadPipeline (stages, count, e, f, mainCount - 1, mainCount > 0 ? e : nullptr, n);
    }
    // Only f is compressed here; e still holds the equalised main signal for the sum below.
    processCompressorBlock (layerCompressor, f, f, n);

    // 7. and 8. sum with the layer at its level, output trim
    if (layerLevelSmoother.isSettledAt (layerLevelTarget) && outputTrimSmoother.isSettledAt (outputTrimTarget))
    {
        const float levelGain = layerLevelSmoother.y1, trimGain = outputTrimSmoother.y1;
        for (int i = 0; i < n; ++i)
            output[i] = trimGain * (e[i] + levelGain * f[i]);
    }
    else
    {
        auto level = layerLevelSmoother;
        auto trim = outputTrimSmoother;
        const float levelTarget = layerLevelTarget, trimTarget = outputTrimTarget;
        for (int i = 0; i < n; ++i)
        {
            const float s = e[i] + level.step (levelTarget) * f[i];
            output[i] = trim.step (trimTarget) * s;
        }
        layerLevelSmoother = level;
        outputTrimSmoother = trim;
    }
}
}   // namespace Kesto
