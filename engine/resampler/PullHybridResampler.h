#pragma once
// Raises the synthesizer's 32 kHz mono signal to the host rate block by block, pulling input
// from a supplier on demand: an x8 polyphase Kaiser FIR to 256 kHz, then a 4-point Lagrange
// interpolator stepping on an exact integer time grid. At a 32 kHz host rate it is bypassed.
// Where the grid repeats after few outputs (every common host rate), both stages are folded into
// one filter per output position of the period, computed at prepare(): each output is then one
// dot product with the newest input samples, the same linear map as the two stages with its own
// rounding. Other rates run the two stages as written.
// prepare() runs off the audio thread; pull(), the processing call, allocates nothing and
// takes no lock.
#include "engine/PrepareResult.h"
#include "engine/resampler/FirDotProductKernel.h"
#include "synthlib/core/AlignedBuffer.h"

#include <cstdint>
#include <vector>

namespace Kesto
{
template <typename SampleType>
class PullHybridResampler
{
public:
    class ISupplier
    {
    public:
        virtual ~ISupplier() = default;
        /** Must write exactly numSamples input-rate samples to destination. */
        virtual void supply (PullHybridResampler& resampler, std::uint32_t numSamples, SampleType* destination) = 0;
    };

    /** ready also when bypassed at the input rate; unsupportedRate outside [minHostRate, maxHostRate]. */
    using PrepareResult = Kesto::PrepareResult;

    static constexpr std::uint32_t inputRateHz = 32000;
    static constexpr std::uint32_t intermediateRateHz = 256000;
    static constexpr std::uint32_t numPhases = 8;
    /** The rings hold at most this many host samples, whatever block size prepare() is given. */
    static constexpr std::uint32_t maxBlock = 4096;
    /** Grids whose period holds more outputs than this run the two stages as written. */
    static constexpr std::uint32_t maxFoldedOutputs = 1024;
    /** One output per 256 kHz step at most; below 8 kHz the prototype grows past 1400 taps. */
    static constexpr double minHostRate = 8000.0;
    static constexpr double maxHostRate = 256000.0;

    PullHybridResampler();

    /** Rebuilds for a host rate: designs the prototype, sizes the rings for blocks of up to
        min(maxBlockSize, maxBlock) host samples, then resets. A refused rate or block size
        leaves the resampler unprepared: pull() then writes silence and calls no supplier.
        Allocates; never call it while pull() may run. The supplier is kept. */
    PrepareResult prepare (double hostRate, int maxBlockSize);

    /** Zeroes every ring and resets every index and accumulator, keeping the design: the next
        pull() gives what it gives right after prepare(). Allocates nothing. */
    void reset() noexcept;

    void setSupplier (ISupplier* newSupplier) noexcept { supplier = newSupplier; }
    ISupplier* getSupplier() const noexcept { return supplier; }

    /** Writes numSamples host-rate samples. Requests above the prepared block size are served
        in sub-blocks; when bypassed the supplier fills the whole request. */
    void pull (std::uint32_t numSamples, SampleType* destination) noexcept;

    /** (prototypeTaps/2 + 3)/256000 s; 0 when bypassed or unprepared. */
    double getLatencySeconds() const noexcept;

    static const char* describe (PrepareResult result) noexcept;

    bool isPrepared() const noexcept { return prepared; }
    bool isBypassed() const noexcept { return prepared && bypass; }
    std::uint32_t getOutputRate() const noexcept { return outputRate; }
    std::uint32_t getPrototypeTaps() const noexcept { return prototypeTaps; }
    std::uint32_t getTapsPerPhase() const noexcept { return tapsPerPhase; }
    std::uint32_t getPaddedTapsPerPhase() const noexcept { return paddedTapsPerPhase; }
    std::uint32_t getStep256() const noexcept { return step256; }
    std::uint32_t getStepOut() const noexcept { return stepOut; }
    std::uint32_t getInputCapacity() const noexcept { return inputCapacity; }
    /** Whether outputs come from the folded filters (false when bypassed, unprepared, or the grid's
        period is longer than maxFoldedOutputs). */
    bool usesFoldedFilters() const noexcept { return prepared && ! bypass && folded; }
    /** paddedTapsPerPhase * phases values; phase p's tap j is at j*phases + p. */
    const float* getCoefficients() const noexcept { return coefficients.data(); }

    /** Moves both interpolator accumulators by the same offset (they are only compared by
        difference), so a test can place the 32-bit wrap anywhere. Call right after prepare(). */
    void offsetAccumulatorsForTesting (std::uint32_t offset) noexcept;

    /** The windowed-sinc prototype (length N, unity DC gain at 256 kHz before the x8 phase
        gain) for a host rate; empty for a refused rate. */
    static std::vector<float> designPrototype (double hostRate);

    PullHybridResampler (const PullHybridResampler&) = delete;
    PullHybridResampler& operator= (const PullHybridResampler&) = delete;

private:
    void pullBlock (std::uint32_t n, SampleType* destination) noexcept;
    void runTwoStages (const SampleType* input, std::uint32_t inputCount) noexcept;
    void runFolded (std::uint32_t inputCount) noexcept;
    void designFolded();

    std::uint32_t inputRate = inputRateHz, intermediateRate = intermediateRateHz, designRate = intermediateRateHz;
    std::uint32_t prototypeTaps = 0, tapsPerPhase = 0, paddedTapsPerPhase = 0, phases = numPhases;

    // History of input samples, newest first: written at descending positions into a ring
    // stored twice, so the newest tapsPerPhase samples are always one contiguous run; the ring
    // holds four samples more than a window, so a batch of four windows stays intact.
    std::vector<float> historyRing;
    std::uint32_t historyWriteCount = 0, historySize = 0, historyMask = 0;

    std::vector<float> phaseRing;   // 256 kHz samples
    std::uint32_t phaseWriteIndex = 0, phaseMask = 0;

    FirDotProductKernel kernel;
    Dorn::AlignedBuffer<float> coefficients;   // zero beyond N
    Dorn::AlignedBuffer<float> phaseOut;

    std::uint32_t outputRate = 0;
    std::uint32_t stepsPerInput = numPhases;
    std::uint32_t step256 = 0, stepOut = 0;

    std::uint32_t positionAccumulator = 0, outputAccumulator = 0, readIndex = 0;

    std::vector<SampleType> outputRing;
    std::uint32_t outputWriteIndex = 0, outputReadIndex = 0, outputMask = 0;

    std::uint32_t blockCapacity = 0, inputCapacity = 0;
    ISupplier* supplier = nullptr;
    std::vector<SampleType> inputBuffer;   // folded: foldedTaps - 1 older samples, then the new input

    // Folded filters: one per output of the grid's period, foldedTaps values each, oldest sample first;
    // output o of the period fires while input foldedInput[o] of the period is taken.
    bool folded = false;
    std::uint32_t foldedTaps = 0, periodOutputs = 0, periodInputs = 0;
    Dorn::AlignedBuffer<float> foldedFilters;
    std::vector<std::uint32_t> foldedInput;
    FirDotLanes8Kernel foldedDot = nullptr;
    std::uint32_t outputInPeriod = 0, inputsIntoPeriod = 0;
    bool bypass = false;
    bool prepared = false;
};

extern template class PullHybridResampler<float>;
}   // namespace Kesto
