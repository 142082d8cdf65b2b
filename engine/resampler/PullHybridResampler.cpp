/*
 * Converts a 32 kHz stream to the host rate on demand, keeping time in integers so that no
 * rounding drift builds up. prepare() designs the low-pass filter, reduces the rate ratio to two
 * step sizes, sizes the buffers and, where the output pattern repeats soon enough, precomputes one
 * filter per output position. pull() splits a request into blocks; pullBlock() drains outputs left
 * from the previous call, works out from the two accumulators how many inputs to request, and
 * hands them to runFolded() or runTwoStages(). Both fill the same output ring and advance the same
 * accumulators, so the input count is computed one way for either.
 */
#include "engine/resampler/PullHybridResampler.h"

#include "engine/resampler/BesselI0.h"

#include "synthlib/core/Arena.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace Kesto
{
namespace
{
constexpr float twoPi = 6.28318548f;
constexpr float kaiserBeta = 3.3953211f;   // Kaiser beta for 40 dB stop-band attenuation

/** The ring sizes: powers of two, small enough for the 32-bit masks and counters. */
std::uint32_t ringSize (std::uint64_t atLeast) noexcept
{
    return (std::uint32_t) Dorn::nextPowerOfTwo ((std::int64_t) atLeast);
}

bool isRefused (double hostRate, double minRate, double maxRate) noexcept
{
    // The negated range test also refuses NaN, for which both comparisons are false.
    // designPrototype() depends on this, since it can be called without prepare()'s own check.
    return ! (hostRate >= minRate && hostRate <= maxRate);
}
}   // namespace

template <typename SampleType>
PullHybridResampler<SampleType>::PullHybridResampler() = default;

template <typename SampleType>
const char* PullHybridResampler<SampleType>::describe (PrepareResult result) noexcept
{
    switch (result)
    {
        case PrepareResult::ready: return "ready";
        case PrepareResult::invalidRate: return "the host sample rate is zero, negative or not a number";
        case PrepareResult::unsupportedRate: return "the host sample rate is outside 8000 to 256000 Hz";
        case PrepareResult::invalidBlockSize: return "the largest block is below one sample";
    }
    return "unknown";
}

template <typename SampleType>
std::vector<float> PullHybridResampler<SampleType>::designPrototype (double hostRate)
{
    if (isRefused (hostRate, minHostRate, maxHostRate))
        return {};

    // The cutoff is half the lower of the two rates: 16000 Hz for a 48 kHz host, 4000 Hz for an 8
    // kHz host.
    const float fc = (float) std::min (hostRate, (double) inputRateHz) / 2.0f;
    // Kaiser length estimate for 40 dB (A - 8 = 32) and a transition of 10 % of fc.
    const float deltaOmega = 0.1f * fc * twoPi / (float) intermediateRateHz;
    // At 48 kHz deltaOmega is about 0.0393, so the estimate is 356, the centre 178 and the length
    // 357. Rebuilding the length from the centre makes it odd, which keeps the filter symmetric
    // about a whole sample.
    const auto estimate = (std::int64_t) (32.0f / (2.285f * deltaOmega));
    const std::int64_t centre = estimate / 2;
    const std::int64_t n = 2 * centre + 1;

    std::vector<float> h ((std::size_t) n);
    const float gain = 2.0f * fc / (float) intermediateRateHz;
    const float windowNorm = besselI0 (kaiserBeta);
    for (std::int64_t k = 0; k < n; ++k)
    {
        const float x = (float) (k - centre) * twoPi * fc / (float) intermediateRateHz;
        float sinc;
        if (k == centre)
            sinc = 1.0f;
        else if (std::fabs (x) <= 0.0025f)
        {
            const float x2 = x * x;
            sinc = 1.0f + x2 * (-0.16666667f + x2 * (0.008333334f + x2 * -0.0001984127f));
        }
        else
            sinc = std::sin (x) / x;

        // Dividing by n rather than n - 1 keeps |r| below pi even at the end taps, so the square
        // root below has a positive argument.
        const float r = (float) (k - centre) * twoPi / (float) n;
        float w = 0.0f;
        if (std::fabs (r) <= 3.14159265f)
        {
            const float ratio = r / 3.14159265f;
            w = besselI0 (kaiserBeta * std::sqrt (1.0f - ratio * ratio)) / windowNorm;
        }
        h[(std::size_t) k] = gain * sinc * w;
    }
    return h;
}

template <typename SampleType>
typename PullHybridResampler<SampleType>::PrepareResult PullHybridResampler<SampleType>::prepare (double hostRate,
                                                                                                  int maxBlockSize)
{
    // Cleared before the checks, so that each early return leaves the object unprepared.
    prepared = false;
    bypass = false;
    if (! (hostRate > 0.0) || ! std::isfinite (hostRate))
        return PrepareResult::invalidRate;
    if (isRefused (hostRate, minHostRate, maxHostRate))
        return PrepareResult::unsupportedRate;
    if (maxBlockSize < 1)
        return PrepareResult::invalidBlockSize;

    // The fraction is dropped: 44100.7 runs on a 44100 Hz grid, and 32000.5 is bypassed.
    outputRate = (std::uint32_t) hostRate;
    if (outputRate == inputRateHz)
    {
        bypass = true;
        prepared = true;
        return PrepareResult::ready;
    }

    const auto h = designPrototype (hostRate);

    // The grid in 64 bits: lcm(outputRate, 256000) need not fit 32 bits (44101 Hz, say), but
    // both steps do, since each is a rate divided by their common divisor.
    const std::uint64_t g = std::gcd ((std::uint64_t) outputRate, (std::uint64_t) intermediateRateHz);
    stepsPerInput = intermediateRateHz / inputRateHz;
    // Time is counted in units in which one 256 kHz step lasts step256 and one output period lasts
    // stepOut. At 48 kHz the common divisor is 16000, giving 3 and 16; at 44.1 kHz it is 100,
    // giving 441 and 2560.
    step256 = (std::uint32_t) (outputRate / g);
    stepOut = (std::uint32_t) (intermediateRateHz / g);

    inputRate = inputRateHz;
    intermediateRate = intermediateRateHz;
    designRate = intermediateRateHz;
    prototypeTaps = (std::uint32_t) h.size();
    phases = numPhases;
    tapsPerPhase = (prototypeTaps + phases - 1) / phases;
    // 357 prototype taps give 45 per phase, made even here as 46 and padded to 48 below. The
    // padding holds zeros, so it adds nothing to a sum.
    tapsPerPhase += tapsPerPhase & 1u;
    paddedTapsPerPhase = (tapsPerPhase + 7u) & ~7u;

    coefficients.allocate ((std::size_t) paddedTapsPerPhase * phases);   // zeroed
    // The prototype needs no reordering: tap k is already tap k / 8 of phase k % 8 in the layout
    // the kernels read.
    for (std::size_t k = 0; k < h.size(); ++k)
        coefficients[k] = h[k] * (float) phases;   // unity gain after zero-stuffing

    kernel = makeFirDotProductKernel (phases);
    historySize = ringSize (tapsPerPhase + 4);   // room for a batch of four new inputs
    historyMask = historySize - 1;
    historyRing.resize ((std::size_t) historySize * 2);
    // An input adds eight samples while the interpolator still reads up to four from before it, so
    // at least twelve must be held at once.
    phaseRing.resize (ringSize (phases + 4));
    phaseMask = (std::uint32_t) phaseRing.size() - 1;
    phaseOut.allocate (phases);

    blockCapacity = std::min ((std::uint32_t) maxBlockSize, maxBlock);
    const std::uint64_t perInput = (std::uint64_t) stepsPerInput * step256;
    // Rounds up the inputs that a full block can need. With 512 samples at 48 kHz this is (8192 +
    // 1 + 23) / 24 = 342, and the output ring below is then sized for the 513 outputs those inputs
    // can yield.
    inputCapacity = (std::uint32_t) (((std::uint64_t) stepOut * blockCapacity + 1 + perInput - 1) / perInput);
    const std::uint64_t outputsForCapacity =
        ((std::uint64_t) outputRate * inputCapacity + inputRateHz - 1) / inputRateHz;
    outputRing.resize (ringSize (outputsForCapacity + 1));
    outputMask = (std::uint32_t) outputRing.size() - 1;

    // Must follow the coefficients and step sizes, which it reads, and precede the input buffer,
    // whose length depends on whether folding was chosen.
    designFolded();
    inputBuffer.resize ((folded ? foldedTaps - 1 : 0) + inputCapacity);

    reset();
    prepared = true;
    return PrepareResult::ready;
}

template <typename SampleType>
void PullHybridResampler<SampleType>::designFolded()
{
    // The grid repeats after lcm(stepOut, 8) steps of 256 kHz: a whole number of inputs, and of
    // outputs (step256 for every stepOut steps).
    folded = false;
    // At 48 kHz the period is 16 steps: 2 inputs and 3 outputs. At 44.1 kHz it is 2560 steps, 320
    // inputs and 441 outputs. At 44101 Hz it would hold 44101 outputs, so the two stages run
    // instead.
    const std::uint64_t periodSteps = std::lcm ((std::uint64_t) stepOut, (std::uint64_t) stepsPerInput);
    const std::uint64_t outputs = periodSteps / stepOut * step256;
    if (outputs > maxFoldedOutputs)
    {
        foldedFilters.reset();
        foldedInput.clear();
        return;
    }
    periodOutputs = (std::uint32_t) outputs;
    periodInputs = (std::uint32_t) (periodSteps / stepsPerInput);
    foldedTaps = (tapsPerPhase + 1 + 7u) & ~7u;   // the four samples span two inputs' phases
    foldedFilters.allocate ((std::size_t) periodOutputs * foldedTaps);
    foldedInput.assign (periodOutputs, 0);

    // The interpolator's steps from reset, as pull() takes them: output o fires at step g (input g / 8)
    // with the fraction t, and reads the 256 kHz samples g - 4 .. g - 1.
    std::uint32_t position = 0, next = 0, o = 0;
    std::vector<double> f (tapsPerPhase + 1);
    // The output count ends the loop before the last step can fire. At 48 kHz step 15 would also
    // reach a fourth output, with t = 1; that is the same 256 kHz sample as the next period's
    // first output with t = 0, and it is left to that period.
    for (std::uint64_t g = 0; g < periodSteps && o < periodOutputs; ++g)
    {
        position += step256;
        const auto late = (std::int32_t) (position - next);
        if (late < 0)
            continue;
        next += stepOut;
        const double t = 1.0f - (float) late / (float) step256;   // the fraction as the interpolator forms it
        // Cubic Lagrange weights for samples at -1, 0, 1 and 2, the same polynomial that
        // runTwoStages() evaluates. They sum to one; t = 1/3 gives about -0.062, 0.741, 0.370 and
        // -0.049.
        const double weights[4] = { -t / 3.0 + t * t / 2.0 - t * t * t / 6.0, 1.0 - t / 2.0 - t * t + t * t * t / 2.0,
                                    t + t * t / 2.0 - t * t * t / 2.0, -t / 6.0 + t * t * t / 6.0 };
        const auto n = (std::int64_t) (g / stepsPerInput);
        std::fill (f.begin(), f.end(), 0.0);
        for (int q = 0; q < 4; ++q)
        {
            // sample m = 8 * nq + p is phase p of input nq: sum over j of c[8j + p] x[nq - j]
            const auto m = (std::int64_t) g - 4 + q;
            // Division rounding down, needed because the first steps reach before input 0. For m =
            // -4 it gives nq = -1 and p = 4, where plain division would give 0 and a negative
            // phase.
            const std::int64_t nq = m >= 0 ? m / 8 : -((-m + 7) / 8);
            const auto p = (std::size_t) (m - 8 * nq);
            const auto shift = (std::size_t) (n - nq);   // 0 or 1: x[nq - j] is x[n - (j + shift)]
            for (std::uint32_t j = 0; j < tapsPerPhase; ++j)
                f[j + shift] += weights[q] * (double) coefficients[(std::size_t) j * phases + p];
        }
        float* filter = foldedFilters.data() + (std::size_t) o * foldedTaps;
        // Reversed because the input buffer runs forwards in time. When foldedTaps exceeds
        // f.size(), the leading entries stay zero.
        for (std::size_t i = 0; i < f.size(); ++i)
            filter[foldedTaps - 1 - i] = (float) f[i];   // oldest sample first
        foldedInput[o] = (std::uint32_t) n;
        ++o;
    }
    foldedDot = firDotLanes8Kernel();
    folded = o == periodOutputs;
}

template <typename SampleType>
void PullHybridResampler<SampleType>::reset() noexcept
{
    std::fill (historyRing.begin(), historyRing.end(), 0.0f);
    historyWriteCount = 0;
    std::fill (phaseRing.begin(), phaseRing.end(), 0.0f);
    phaseWriteIndex = 0;
    std::fill (phaseOut.begin(), phaseOut.end(), 0.0f);

    // Starts two behind the write index, so the first step reads indices -4 to -1, which the mask
    // maps to zeroed slots at the end of the ring. The unsigned wrap is intended.
    readIndex = (std::uint32_t) -2;
    positionAccumulator = 0;
    outputAccumulator = 0;

    std::fill (outputRing.begin(), outputRing.end(), SampleType {});
    outputWriteIndex = 0;
    outputReadIndex = 0;
    std::fill (inputBuffer.begin(), inputBuffer.end(), SampleType {});
    outputInPeriod = 0;
    inputsIntoPeriod = 0;
}

template <typename SampleType>
double PullHybridResampler<SampleType>::getLatencySeconds() const noexcept
{
    if (! prepared || bypass)
        return 0.0;
    // Half the prototype is the filter's delay, and the 3 is the interpolator's: with t = 0, step
    // g returns sample g - 3. At 48 kHz this is (178 + 3) / 256000, about 0.71 ms.
    return (double) (prototypeTaps / 2 + 3) / (double) intermediateRateHz;
}

template <typename SampleType>
void PullHybridResampler<SampleType>::offsetAccumulatorsForTesting (std::uint32_t offset) noexcept
{
    positionAccumulator += offset;
    outputAccumulator += offset;
}

template <typename SampleType>
void PullHybridResampler<SampleType>::pull (std::uint32_t numSamples, SampleType* destination) noexcept
{
    if (numSamples == 0)
        return;
    if (! prepared)
    {
        std::fill_n (destination, numSamples, SampleType {});
        return;
    }
    if (bypass)
    {
        if (supplier != nullptr)
            supplier->supply (*this, numSamples, destination);
        else
            std::fill_n (destination, numSamples, SampleType {});
        return;
    }
    while (numSamples > 0)
    {
        const std::uint32_t n = std::min (numSamples, blockCapacity);
        pullBlock (n, destination);
        destination += n;
        numSamples -= n;
    }
}

template <typename SampleType>
void PullHybridResampler<SampleType>::pullBlock (std::uint32_t n, SampleType* destination) noexcept
{
    // Both indices run freely and wrap at 32 bits; their unsigned difference is still the number
    // of samples waiting.
    const std::uint32_t available = outputWriteIndex - outputReadIndex;
    const std::uint32_t taken = std::min (n, available);
    for (std::uint32_t i = 0; i < taken; ++i)
        destination[i] = outputRing[(outputReadIndex++) & outputMask];
    if (taken == n)
        return;

    const std::uint32_t need = n - taken;
    // Taken as a signed 32-bit difference, so it stays right when either accumulator has wrapped.
    const std::int64_t ahead = (std::int32_t) (outputAccumulator - positionAccumulator);
    // The position must pass the last wanted output's target, hence the + 1 before rounding up.
    // From reset at 48 kHz, 512 samples need 511 * 16 + 1 = 8177 units, or 341 inputs of 24 units
    // each.
    const std::int64_t numerator = (std::int64_t) (need - 1) * stepOut + ahead + 1;
    const std::int64_t perInput = (std::int64_t) stepsPerInput * step256;
    std::uint32_t inputCount = numerator <= 0 ? 0u : (std::uint32_t) ((numerator + perInput - 1) / perInput);
    inputCount = std::min (inputCount, inputCapacity);

    // In folded mode the new input goes straight after the older samples, so each filter window is
    // one contiguous run.
    SampleType* input = inputBuffer.data() + (folded ? foldedTaps - 1 : 0);
    if (inputCount > 0)
    {
        if (supplier != nullptr)
            supplier->supply (*this, inputCount, input);
        else
            std::fill_n (input, inputCount, SampleType {});
    }

    if (folded)
        runFolded (inputCount);
    else
        runTwoStages (input, inputCount);

    const std::uint32_t produced = std::min (need, outputWriteIndex - outputReadIndex);
    for (std::uint32_t i = 0; i < produced; ++i)
        destination[taken + i] = outputRing[(outputReadIndex++) & outputMask];
    std::fill (destination + taken + produced, destination + n, SampleType {});
}

template <typename SampleType>
void PullHybridResampler<SampleType>::runFolded (std::uint32_t inputCount) noexcept
{
    // samples[foldedTaps - 1 + i] is new input i; an output firing at input i reads foldedTaps samples
    // ending there.
    float* samples = inputBuffer.data();
    const std::uint32_t taps = foldedTaps;
    // Zero or negative. An output is held over only when its input had not arrived, so its
    // position in this block is never below zero. At 48 kHz, three inputs from reset fire five
    // outputs and leave inputsIntoPeriod at 1; the sixth then fires at -1 + 1 = 0.
    std::int64_t periodStart = -(std::int64_t) inputsIntoPeriod;   // where the current period's input 0 is
    std::uint32_t produced = 0;

    // Outputs go to the kernel in groups, so that their sums overlap.
    constexpr std::uint32_t group = 16;
    const float* filters[group];
    const float* windows[group];
    float values[group];
    std::uint32_t waiting = 0;
    auto flush = [&]
    {
        foldedDot (filters, windows, taps, values, waiting);
        for (std::uint32_t i = 0; i < waiting; ++i)
            outputRing[(outputWriteIndex++) & outputMask] = (SampleType) values[i];
        produced += waiting;
        waiting = 0;
    };
    for (;;)
    {
        for (; outputInPeriod < periodOutputs; ++outputInPeriod)
        {
            const std::int64_t at = periodStart + foldedInput[outputInPeriod];
            if (at >= (std::int64_t) inputCount)
                break;
            filters[waiting] = foldedFilters.data() + (std::size_t) outputInPeriod * taps;
            windows[waiting] = samples + at;
            if (++waiting == group)
                flush();
        }
        if (periodStart + periodInputs > (std::int64_t) inputCount)
            break;
        periodStart += periodInputs;   // every output of the period has fired before its last input
        outputInPeriod = 0;
    }
    // Must come before the move below, because the waiting windows point into the samples it
    // overwrites.
    flush();
    inputsIntoPeriod = (std::uint32_t) ((std::int64_t) inputCount - periodStart);
    // Keeps the newest taps - 1 samples as history for the next block. The ranges overlap when
    // fewer inputs than that arrived, so memcpy would not do.
    std::memmove (samples, samples + inputCount, (taps - 1) * sizeof (float));

    // The grid's accumulators move as the two stages would move them; the next block's input count
    // is worked out from them.
    positionAccumulator += inputCount * stepsPerInput * step256;
    outputAccumulator += produced * stepOut;
    readIndex += inputCount * stepsPerInput;
}

template <typename SampleType>
void PullHybridResampler<SampleType>::runTwoStages (const SampleType* input, std::uint32_t inputCount) noexcept
{
    const float* coeffs = coefficients.data();
    const std::uint32_t taps = tapsPerPhase;
    const std::uint32_t hSize = historySize;
    float* history = historyRing.data();
    float* ring = phaseRing.data();

    auto interpolate = [&] (const float* phaseValues)
    {
        for (std::uint32_t p = 0; p < phases; ++p)
            ring[(phaseWriteIndex++) & phaseMask] = phaseValues[p];

        for (std::uint32_t k = 0; k < stepsPerInput; ++k)
        {
            positionAccumulator += step256;
            // The signed difference survives wrap-around. Since stepOut is at least step256, no
            // more than one output can fall due per step.
            const std::int32_t late = (std::int32_t) (positionAccumulator - outputAccumulator);
            if (late >= 0)
            {
                const float t = 1.0f - (float) late / (float) step256;
                const float ym1 = ring[(readIndex - 2) & phaseMask];
                const float y0 = ring[(readIndex - 1) & phaseMask];
                const float y1 = ring[readIndex & phaseMask];
                const float y2 = ring[(readIndex + 1) & phaseMask];
                const float c1 = ym1 * -0.33333334f + y1 - y0 * 0.5f - y2 * 0.16666667f;
                const float c2 = (ym1 + y1) * 0.5f - y0;
                const float c3 = (y0 - y1) * 0.5f + (y2 - ym1) * 0.16666667f;
                outputRing[(outputWriteIndex++) & outputMask] = (SampleType) (((c3 * t + c2) * t + c1) * t + y0);
                outputAccumulator += stepOut;
            }
            ++readIndex;
        }
    };

    auto pushHistory = [&] (float x)
    {
        // Positions descend, so the returned pointer reads newest first. With a ring of 64 the
        // first sample goes to 63 and 127, and a window of 46 runs on from 63 into the second copy
        // without wrapping.
        const std::uint32_t pos = (hSize - 1) - (historyWriteCount & historyMask);
        history[pos] = history[pos + hSize] = x;
        ++historyWriteCount;
        return history + pos;
    };

    std::uint32_t s = 0;
    if (phases == 8)
    {
        // Four inputs per kernel call: their windows are independent, only the interpolation
        // has to follow in order.
        float batchOut[32];
        for (; s + 4 <= inputCount; s += 4)
        {
            const float* windows[4];
            for (std::uint32_t q = 0; q < 4; ++q)
                windows[q] = pushHistory ((float) input[s + q]);
            firDotProduct8x4 (coeffs, windows, taps, batchOut);
            // The phase ring and accumulators carry over from one input to the next, so these
            // calls must stay in input order.
            for (std::uint32_t q = 0; q < 4; ++q)
                interpolate (batchOut + q * 8);
        }
    }
    // Takes the inputs left over from the batches of four. Both kernels give the same bits, so
    // where a block is split does not alter the filter output.
    for (; s < inputCount; ++s)
    {
        kernel (coeffs, pushHistory ((float) input[s]), taps, phaseOut.data(), phases);
        interpolate (phaseOut.data());
    }
}

// Provides the instantiation that the header declares extern. runFolded() takes a float pointer to
// the input buffer, so this code compiles for float samples only.
template class PullHybridResampler<float>;
}   // namespace Kesto
