#pragma once
// The fixed mono mastering chain at the host rate: input trim, four-band parallel compression
// blended by presence, high-pass, main compressor and equaliser, a compressed parallel layer
// and an output trim. Prepared off the audio thread; process() allocates nothing.
#include "engine/PrepareResult.h"
#include "engine/dsp/Biquad.h"
#include "engine/dsp/OutputCompressor.h"
#include "synthlib/core/AlignedBuffer.h"

namespace Kesto
{
class OutputEffectChain
{
public:
    /** The work buffers hold at most this many samples, whatever block size prepare() is given. */
    static constexpr int maxBlock = 2048;
    static constexpr int numScratchBuffers = 16;
    static constexpr int numBands = 4;

    /** Sets every rate-dependent coefficient and fixed setting for sampleRate, sizes the work
        buffers for min(maxBlockSize, maxBlock) samples, clears all state and sets the initial
        targets (presence mix 0.7, layer at the middle parallel level, both trims at their
        settings). A refused rate or block size leaves the chain unprepared: process() then
        writes silence. Allocates; never call it while process() may run. */
    PrepareResult prepare (double newSampleRate, int maxBlockSize);

    /** Clears every smoother, filter and follower state and the work buffers; coefficients,
        settings and targets stay. Allocates nothing. */
    void reset() noexcept;

    /** The fixed high-pass stages, main and layer compressors and equalisers, and trims. */
    void designFixedEq();

    /** Runs the chain over numSamples samples of input into output (they may be the same
        memory). Blocks longer than the work buffers are processed in consecutive sub-blocks. */
    void process (const float* input, float* output, int numSamples) noexcept;

    void setPresenceMixTarget (float target) noexcept { presenceMixTarget = target; }
    void setParallelLevelTarget (float linearGain) noexcept { layerLevelTarget = linearGain; }
    void setInputTrimTarget (float linearGain) noexcept { inputTrimTarget = linearGain; }
    void setOutputTrimTarget (float linearGain) noexcept { outputTrimTarget = linearGain; }

    float getPresenceMixTarget() const noexcept { return presenceMixTarget; }
    float getParallelLevelTarget() const noexcept { return layerLevelTarget; }
    float getInputTrimTarget() const noexcept { return inputTrimTarget; }
    float getOutputTrimTarget() const noexcept { return outputTrimTarget; }

    /** The parallel-level table row in dB: low, middle, high. */
    const float* getParallelLevelTableDb() const noexcept { return parallelLevelDb; }
    float getInputTrimDb() const noexcept { return inputTrimDb; }
    float getOutputTrimDb() const noexcept { return outputTrimDb; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }

    // Read access to the stages, for inspection.
    const Biquad& getCrossoverLow() const noexcept { return crossoverLow80; }
    const Biquad& getCrossoverHigh() const noexcept { return crossoverHigh3000; }
    const Biquad& getCrossoverAir() const noexcept { return crossoverAir9000; }
    const OutputCompressor& getBandCompressor (int band) const noexcept { return bandCompressors[band]; }
    const Biquad& getPreMainHighPass() const noexcept { return preMainHighPass; }
    const OutputCompressor& getMainCompressor() const noexcept { return mainCompressor; }
    const BiquadCascade& getMainCascade() const noexcept { return mainCascade; }
    const Biquad& getPreLayerHighPass() const noexcept { return preLayerHighPass; }
    const OutputCompressor& getLayerCompressor() const noexcept { return layerCompressor; }
    const BiquadCascade& getLayerCascade() const noexcept { return layerCascade; }
    const OnePoleSmoother& getInputTrimSmoother() const noexcept { return inputTrimSmoother; }

private:
    void processBlock (const float* input, float* output, int numSamples) noexcept;
    float* scratch (int index) noexcept
    {
        return workBuffers.data() + (std::size_t) index * (std::size_t) blockCapacity;
    }

    double sampleRate = 0.0;
    bool prepared = false;
    int blockCapacity = 0;
    float parallelLevelDb[3] = { -76.3f, -36.3f, -6.3f };

    // numScratchBuffers work buffers, then the copy of the input block, blockCapacity samples each.
    Dorn::AlignedBuffer<float> workBuffers;

    OnePoleSmoother inputTrimSmoother;
    float inputTrimTarget = 1.0f;

    Biquad crossoverLow80, crossoverHigh3000, crossoverAir9000;
    OutputCompressor bandCompressors[numBands];

    OnePoleSmoother presenceMixSmoother;
    float presenceMixTarget = 0.7f;

    Biquad preMainHighPass;
    OutputCompressor mainCompressor;
    BiquadCascade mainCascade;

    Biquad preLayerHighPass;
    OutputCompressor layerCompressor;
    BiquadCascade layerCascade;

    OnePoleSmoother layerLevelSmoother;
    float layerLevelTarget = 0.0f;

    OnePoleSmoother outputTrimSmoother;
    float outputTrimTarget = 1.0f;

    float inputTrimDb = -3.0f;
    float outputTrimDb = 1.726f;
};
}   // namespace Kesto
