#include "engine/OutputEffectChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kesto
{
namespace
{
float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

struct BandSetting
{
    float threshold, ratio, knee, attack, release, makeUp;
};

constexpr BandSetting bandSettings[OutputEffectChain::numBands] = {
    { -34.1f, 10.0f, 1.0f, 0.001f, 0.15f, 6.0f },   // below 80 Hz
    { -27.0f, 4.0f, 1.0f, 0.001f, 0.15f, 0.0f },    // middle
    { -50.3f, 4.0f, 1.0f, 0.001f, 0.02f, 9.9f },    // above 3 kHz
    { -51.0f, 3.0f, 1.0f, 0.001f, 0.02f, 12.0f },   // above 9 kHz
};
}   // namespace

PrepareResult OutputEffectChain::prepare (double newSampleRate, int maxBlockSize)
{
    prepared = false;
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
        return PrepareResult::invalidRate;
    if (maxBlockSize < 1)
        return PrepareResult::invalidBlockSize;

    const int capacity = std::min (maxBlockSize, maxBlock);
    if (capacity != blockCapacity)
    {
        blockCapacity = 0;   // stays so if the allocation throws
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

    designFixedEq();
    reset();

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
    float* low = scratch (1);
    float* high = scratch (2);
    float* air = scratch (3);
    float* mid = scratch (4);
    float* bandOut = scratch (5);
    float* m = scratch (6);
    float* e = scratch (7);
    float* f = scratch (8);

    // 1. input trim
    for (int i = 0; i < n; ++i)
        a[i] = inputTrimSmoother.step (inputTrimTarget) * in[i];

    // 2. four-band parallel compression, added to the trimmed signal
    for (int i = 0; i < n; ++i)
    {
        low[i] = crossoverLow80.step (a[i]);
        high[i] = crossoverHigh3000.step (a[i]);
        air[i] = crossoverAir9000.step (a[i]);
        mid[i] = a[i] - low[i] - high[i];
    }
    float* bands[numBands] = { low, mid, high, air };
    std::memcpy (bandOut, a, sizeof (float) * (size_t) n);
    for (int b = 0; b < numBands; ++b)
    {
        auto& comp = bandCompressors[b];
        const float* x = bands[b];
        for (int i = 0; i < n; ++i)
        {
            float y;
            processCompressor (comp, x + i, &y);
            bandOut[i] += y;
        }
    }

    // 3. blend by presence
    for (int i = 0; i < n; ++i)
    {
        const float g = presenceMixSmoother.step (presenceMixTarget);
        m[i] = (1.0f - g) * a[i] + g * bandOut[i];
    }

    // 4. and 5. high-pass, then main compressor and equaliser
    for (int i = 0; i < n; ++i)
    {
        const float d = preMainHighPass.step (m[i]);
        processCompressor (mainCompressor, &d, e + i);
    }
    processBiquadCascade (mainCascade, &e, &e, n);

    // 6. layer: high-pass, equaliser, then compressor
    for (int i = 0; i < n; ++i)
        f[i] = preLayerHighPass.step (e[i]);
    processBiquadCascade (layerCascade, &f, &f, n);
    for (int i = 0; i < n; ++i)
        processCompressor (layerCompressor, f + i, f + i);

    // 7. and 8. sum with the layer at its level, output trim
    for (int i = 0; i < n; ++i)
    {
        const float s = e[i] + layerLevelSmoother.step (layerLevelTarget) * f[i];
        output[i] = outputTrimSmoother.step (outputTrimTarget) * s;
    }
}
}   // namespace Kesto
