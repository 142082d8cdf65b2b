#include "engine/resampler/BesselI0.h"
#include "engine/resampler/PullHybridResampler.h"

#include "tests/support/AllocationCounter.h"
#include "tests/engine/RefusedPrepares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <vector>

namespace pullHybridResamplerTest
{

namespace
{
using Resampler = Kesto::PullHybridResampler<float>;
constexpr double pi = 3.14159265358979323846;
constexpr int hostBlock = (int) Resampler::maxBlock;

/** Serves x[n] = signal(n) at 32 kHz and records every call. */
struct FunctionSupplier : Resampler::ISupplier
{
    explicit FunctionSupplier (std::function<float (std::uint64_t)> f)
        : signal (std::move (f))
    {
    }

    void supply (Resampler&, std::uint32_t numSamples, float* destination) override
    {
        calls.push_back (numSamples);
        lastDestination = destination;
        for (std::uint32_t i = 0; i < numSamples; ++i)
            destination[i] = signal (next++);
    }

    std::function<float (std::uint64_t)> signal;
    std::uint64_t next = 0;
    std::vector<std::uint32_t> calls;
    float* lastDestination = nullptr;
};

FunctionSupplier sineSupplier (double frequency, double amplitude)
{
    return FunctionSupplier ([=] (std::uint64_t n)
                             { return (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / 32000.0)); });
}

std::vector<float> pullAll (Resampler& r, std::uint64_t total, const std::vector<std::uint32_t>& blockSizes)
{
    std::vector<float> out (total);
    std::uint64_t done = 0;
    for (std::size_t b = 0; done < total; ++b)
    {
        const auto n = (std::uint32_t) std::min<std::uint64_t> (blockSizes[b % blockSizes.size()], total - done);
        r.pull (n, out.data() + done);
        done += n;
    }
    return out;
}

/** Gain from a 32 kHz tone to the same tone at 256 kHz, at frequency f, with the prototype's
    linear phase (centre tap) removed: 1 is a perfect pass band. */
std::complex<double> centredResponse (const Resampler& r, double f)
{
    const auto n = r.getPrototypeTaps();
    const double centre = (double) (n / 2);
    std::complex<double> sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k)
        sum += (double) r.getCoefficients()[k] * std::polar (1.0, -2.0 * pi * f * ((double) k - centre) / 256000.0);
    return sum / 8.0;   // zero-stuffing leaves the tone at 1/8 of its amplitude
}

/** Worst-case error of a resampled sine of amplitude a at frequency f against the ideal sine
    delayed by the reported latency, derived from the prototype that prepare() designed:

      a*|H(f) - 1|                    passband gain and phase error of the FIR,
    + a*|H(f)| * (w h)^4 * (9/16)/24  4-point Lagrange remainder, w = 2 pi f, h = 1/256000,
                                      max |(t+1) t (t-1) (t-2)| = 9/16 on the middle interval,
    + 1.25 * a * sum |H(m*32000 - f)| the seven images left by zero-stuffing (m = 1..7), each
                                      interpolated with at most the Lebesgue constant 1.25,
    + rounding                        single-precision sums: (taps + 4) * 2^-24 * the largest
                                      phase's coefficient magnitude sum * 1.25, plus input rounding.

    H is the centred response above. The Kaiser design (beta for 40 dB) aims at 1 % ripple
    in the pass band and -40 dB in the stop band, so for tones well inside the pass band the
    bound comes to about 1 % of the amplitude or less; the test computes it exactly. */
double errorBound (const Resampler& r, double f, double a)
{
    const double wh = 2.0 * pi * f / 256000.0;
    const auto hf = centredResponse (r, f);
    double bound = a * std::abs (hf - 1.0) + a * std::abs (hf) * std::pow (wh, 4.0) * (9.0 / 16.0) / 24.0;
    for (int m = 1; m <= 7; ++m)
        bound += 1.25 * a * std::abs (centredResponse (r, m * 32000.0 - f));

    double maxPhaseSum = 0.0;
    for (std::uint32_t p = 0; p < 8; ++p)
    {
        double s = 0.0;
        for (std::uint32_t j = 0; j < r.getTapsPerPhase(); ++j)
            s += std::fabs (r.getCoefficients()[j * 8 + p]);
        maxPhaseSum = std::max (maxPhaseSum, s);
    }
    const double u = std::ldexp (1.0, -24);
    bound += a * ((r.getTapsPerPhase() + 4) * u * maxPhaseSum * 1.25 + 4.0 * u);
    return bound;
}

double maxErrorAgainstSine (const std::vector<float>& out, double hostRate, double latency, double f, double a,
                            std::size_t skip)
{
    double worst = 0.0;
    for (std::size_t k = skip; k < out.size(); ++k)
    {
        const double t = (double) k / hostRate - latency;
        worst = std::max (worst, std::fabs ((double) out[k] - a * std::sin (2.0 * pi * f * t)));
    }
    return worst;
}
}   // namespace

TEST (PullHybridResampler, GridFilterLengthAndLatencyFollowTheHostRate)
{
    struct Case
    {
        double rate;
        std::uint32_t step256, stepOut, taps, tapsPerPhase, padded;
    };
    const Case cases[] = {
        { 44100.0, 441, 2560, 357, 46, 48 },
        { 48000.0, 3, 16, 357, 46, 48 },
        { 96000.0, 3, 8, 357, 46, 48 },
        { 22050.0, 441, 5120, 517, 66, 72 },
        { 16000.0, 1, 16, 713, 90, 96 },
        { 44101.0, 44101, 256000, 357, 46, 48 },   // lcm(44101, 256000) needs more than 32 bits
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Resampler r;
        ASSERT_EQ (r.prepare (c.rate, hostBlock), Resampler::PrepareResult::ready);
        EXPECT_FALSE (r.isBypassed());
        EXPECT_EQ (r.getStep256(), c.step256);
        EXPECT_EQ (r.getStepOut(), c.stepOut);
        EXPECT_EQ (r.getPrototypeTaps(), c.taps);
        EXPECT_EQ (r.getTapsPerPhase(), c.tapsPerPhase);
        EXPECT_EQ (r.getPaddedTapsPerPhase(), c.padded);
        EXPECT_DOUBLE_EQ (r.getLatencySeconds(), (c.taps / 2 + 3) / 256000.0);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (r.getCoefficients()) % 32, 0u);
        for (std::uint32_t k = c.taps; k < c.padded * 8; ++k)
            ASSERT_EQ (r.getCoefficients()[k], 0.0f);
    }
    Resampler r;
    r.prepare (44100.0, hostBlock);
    EXPECT_DOUBLE_EQ (r.getLatencySeconds(), 181.0 / 256000.0);
}

TEST (PullHybridResampler, PrototypeMeetsItsKaiserDesign)
{
    Resampler r;
    ASSERT_EQ (r.prepare (48000.0, hostBlock), Resampler::PrepareResult::ready);
    const auto n = r.getPrototypeTaps();
    for (std::uint32_t k = 0; k < n; ++k)
        ASSERT_FLOAT_EQ (r.getCoefficients()[k], r.getCoefficients()[n - 1 - k]) << k;

    // 40 dB design: ripple near 1 % in the pass band (up to 0.95 fc), 1 % in the stop band
    // (from 1.05 fc), with a small allowance for the length estimate.
    double passDeviation = 0.0, stopPeak = 0.0;
    for (double f = 0.0; f <= 15200.0; f += 100.0)
        passDeviation = std::max (passDeviation, std::abs (std::abs (centredResponse (r, f)) - 1.0));
    for (double f = 16800.0; f <= 128000.0; f += 100.0)
        stopPeak = std::max (stopPeak, std::abs (centredResponse (r, f)));
    EXPECT_LT (passDeviation, 0.012);
    EXPECT_LT (stopPeak, 0.012);
}

TEST (FirDotProductKernel, EveryMemberGivesTheGenericSums)
{
    std::vector<float> coefficients (64 * 32), history (64);
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        coefficients[i] = (float) std::sin (0.37 * (double) i) * 0.1f;
    for (std::size_t i = 0; i < history.size(); ++i)
        history[i] = (float) std::cos (1.3 * (double) i);
    for (std::uint32_t phases : { 8u, 16u, 32u, 5u })
        for (std::uint32_t taps : { 0u, 1u, 46u, 64u })
        {
            SCOPED_TRACE (testing::Message() << phases << " phases, " << taps << " taps");
            std::vector<float> expected (phases, -1.0f), actual (phases, -1.0f);
            Kesto::firDotProductGeneric (coefficients.data(), history.data(), taps, expected.data(), phases);
            Kesto::makeFirDotProductKernel (phases) (coefficients.data(), history.data(), taps, actual.data(), phases);
            EXPECT_EQ (actual, expected);
            if (taps == 0)
            {
                EXPECT_EQ (actual, std::vector<float> (phases, 0.0f));
            }
        }
    float untouched = 7.0f;
    Kesto::makeFirDotProductKernel (0) (coefficients.data(), history.data(), 4, &untouched, 0);
    EXPECT_EQ (untouched, 7.0f);

    // Four windows at once give the bits of four single calls.
    const float* windows[4] = { history.data(), history.data() + 3, history.data() + 7, history.data() + 12 };
    float batch[32];
    Kesto::firDotProduct8x4 (coefficients.data(), windows, 46, batch);
    for (int w = 0; w < 4; ++w)
    {
        float single[8];
        Kesto::firDotProductGeneric (coefficients.data(), windows[w], 46, single, 8);
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ (batch[w * 8 + p], single[p]);
    }
}

TEST (FirDotProductKernel, LaneSumsFollowTheirStatedOrder)
{
    // Any number of sums (groups of four and the rest), each the eight lane sums in increasing tap
    // order, then ((l0 + l4) + (l2 + l6)) + ((l1 + l5) + (l3 + l7)): the same bits on every processor.
    std::vector<float> filter (9 * 64), samples (9 * 64 + 8);
    for (std::size_t i = 0; i < filter.size(); ++i)
        filter[i] = (float) std::sin (0.61 * (double) i) * 0.3f;
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) std::cos (0.17 * (double) i + 0.2) * 1.7f;
    const auto kernel = Kesto::firDotLanes8Kernel();
    for (std::uint32_t taps : { 8u, 48u, 64u })
        for (std::uint32_t count = 0; count <= 9; ++count)
        {
            SCOPED_TRACE (testing::Message() << taps << " taps, " << count << " sums");
            std::vector<const float*> filters, windows;
            for (std::uint32_t i = 0; i < count; ++i)
            {
                filters.push_back (filter.data() + 64 * i);
                windows.push_back (samples.data() + 7 * i + 1);
            }
            std::vector<float> out (count + 1, -9.0f);
            kernel (filters.data(), windows.data(), taps, out.data(), count);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                float lane[8] = {};
                for (std::uint32_t r = 0; r < taps; ++r)
                {
                    const float product = filters[i][r] * windows[i][r];
                    lane[r % 8] = lane[r % 8] + product;
                }
                const float expected =
                    ((lane[0] + lane[4]) + (lane[2] + lane[6])) + ((lane[1] + lane[5]) + (lane[3] + lane[7]));
                EXPECT_EQ (out[i], expected) << i;
            }
            EXPECT_EQ (out[count], -9.0f);
        }
}

TEST (PullHybridResampler, BesselI0MatchesTheLibraryFunction)
{
    for (double x = 0.0; x <= 40.0; x += 0.05)
    {
        const auto xf = (float) x;
        const double expected = std::cyl_bessel_i (0.0, (double) xf);
        EXPECT_NEAR (Kesto::besselI0 (xf), expected, expected * 1e-6) << x;
    }
}

TEST (PullHybridResampler, SineComesOutAtTheHostRateWithinTheDesignBound)
{
    // 22450 Hz gives exactly 64 taps per phase, a full power-of-two history ring.
    const double rates[] = { 44100.0, 48000.0, 96000.0, 44101.0, 22450.0 };
    const double tones[] = { 1000.0, 10000.0 };
    const double amplitude = 0.5;
    for (double rate : rates)
        for (double f : tones)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz host, " << f << " Hz tone");
            Resampler r;
            ASSERT_EQ (r.prepare (rate, hostBlock), Resampler::PrepareResult::ready);
            auto supplier = sineSupplier (f, amplitude);
            r.setSupplier (&supplier);
            const auto out = pullAll (r, (std::uint64_t) (2.0 * rate), { 512 });
            const double bound = errorBound (r, f, amplitude);
            const double error =
                maxErrorAgainstSine (out, rate, r.getLatencySeconds(), f, amplitude, (std::size_t) (0.01 * rate));
            EXPECT_LT (error, bound);
            EXPECT_LT (bound, 0.02 * amplitude);
            std::printf ("[ quality  ] host %.0f Hz, tone %.0f Hz: max error %.3g (%.1f dB), bound %.3g\n", rate, f,
                         error, 20.0 * std::log10 (error / amplitude), bound);
        }
}

TEST (PullHybridResampler, TwentySecondsAcrossTheAccumulatorWrapStayContinuous)
{
    // At 44100 Hz the position accumulator gains 441 * 256000 per second: a plain run passes the
    // signed midpoint after 19 s, the offset run wraps 2^32 after 10 s. Both must give the same
    // bits, and the same bounded error against the ideal sine throughout.
    const double rate = 44100.0, f = 10000.0, amplitude = 0.5;
    const auto total = (std::uint64_t) (20.0 * rate);

    Resampler plain, wrapped;
    plain.prepare (rate, hostBlock);
    wrapped.prepare (rate, hostBlock);
    wrapped.offsetAccumulatorsForTesting ((std::uint32_t) (4294967296ull - 10ull * 441ull * 256000ull));
    auto s1 = sineSupplier (f, amplitude), s2 = sineSupplier (f, amplitude);
    plain.setSupplier (&s1);
    wrapped.setSupplier (&s2);

    const auto a = pullAll (plain, total, { 480 });
    const auto b = pullAll (wrapped, total, { 480 });
    ASSERT_EQ (a.size(), b.size());
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
    EXPECT_LT (maxErrorAgainstSine (b, rate, wrapped.getLatencySeconds(), f, amplitude, 441),
               errorBound (wrapped, f, amplitude));
    EXPECT_EQ (s2.next, s1.next);
}

TEST (PullHybridResampler, OutputIsExactlyPeriodicOnTheIntegerGrid)
{
    struct Case
    {
        double rate;
        std::uint32_t inputPeriod, outputPeriod;
    };
    const Case cases[] = { { 48000.0, 2, 3 }, { 44100.0, 320, 441 }, { 96000.0, 2, 6 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Resampler r;
        r.prepare (c.rate, hostBlock);
        const auto period = c.inputPeriod;
        FunctionSupplier supplier ([period] (std::uint64_t n)
                                   { return (float) std::sin (0.7 + 2.0 * pi * (double) (n % period) / period); });
        r.setSupplier (&supplier);
        const auto out = pullAll (r, 20000, { 256 });
        for (std::size_t k = 2000; k + c.outputPeriod < out.size(); ++k)
            ASSERT_EQ (out[k], out[k + c.outputPeriod]) << k;
    }
}

TEST (PullHybridResampler, MatchesThePlainAlgorithm)
{
    // The plain form: newest-first history dot products per phase, appended to the 256 kHz
    // stream, read by the Lagrange interpolator whenever the position reaches the next output.
    // Rates whose grid period is short fold both stages into one filter per output position: the
    // same linear map with its own rounding, so they match within twice the rounding term of the
    // design bound (errorBound's last line, amplitude 0.8). A rate with a long period runs the two
    // stages as written and matches bit for bit.
    const struct
    {
        double rate;
        bool folded;
    } cases[] = { { 44100.0, true }, { 48000.0, true },  { 22450.0, true },
                  { 8000.0, true },  { 192000.0, true }, { 44101.0, false } };
    for (const auto& [rate, folded] : cases)
    {
        SCOPED_TRACE (rate);
        Resampler r;
        r.prepare (rate, hostBlock);
        ASSERT_EQ (r.usesFoldedFilters(), folded);
        auto supplier = sineSupplier (2345.0, 0.8);
        r.setSupplier (&supplier);
        const auto out = pullAll (r, 30000, { 700 });

        std::vector<float> x (supplier.next);
        auto again = sineSupplier (2345.0, 0.8);
        for (auto& v : x)
            v = again.signal (again.next++);
        const auto* c = r.getCoefficients();
        std::vector<float> stream;   // 256 kHz
        std::vector<float> expected;
        std::uint32_t position = 0, next = 0;
        for (std::size_t n = 0; n < x.size() && expected.size() < out.size(); ++n)
        {
            for (std::uint32_t p = 0; p < 8; ++p)
            {
                float acc = 0.0f;
                for (std::uint32_t j = 0; j < r.getTapsPerPhase(); ++j)
                    acc += c[j * 8 + p] * (j <= n ? x[n - j] : 0.0f);
                stream.push_back (acc);
            }
            for (int k = 0; k < 8; ++k)
            {
                const auto m = (std::int64_t) stream.size() - 8 + k;   // this step's 256 kHz index
                position += r.getStep256();
                const auto late = (std::int32_t) (position - next);
                if (late < 0)
                    continue;
                auto at = [&] (std::int64_t i) { return i >= 0 ? stream[(std::size_t) i] : 0.0f; };
                const float t = 1.0f - (float) late / (float) r.getStep256();
                const float ym1 = at (m - 4), y0 = at (m - 3), y1 = at (m - 2), y2 = at (m - 1);
                const float c1 = ym1 * -0.33333334f + y1 - y0 * 0.5f - y2 * 0.16666667f;
                const float c2 = (ym1 + y1) * 0.5f - y0;
                const float c3 = (y0 - y1) * 0.5f + (y2 - ym1) * 0.16666667f;
                expected.push_back (((c3 * t + c2) * t + c1) * t + y0);
                next += r.getStepOut();
            }
        }
        ASSERT_GE (expected.size(), out.size());
        double maxPhaseSum = 0.0;
        for (std::uint32_t p = 0; p < 8; ++p)
        {
            double sum = 0.0;
            for (std::uint32_t j = 0; j < r.getTapsPerPhase(); ++j)
                sum += std::fabs (c[j * 8 + p]);
            maxPhaseSum = std::max (maxPhaseSum, sum);
        }
        const double u = std::ldexp (1.0, -24);
        const double tolerance =
            folded ? 2.0 * 0.8 * ((r.getTapsPerPhase() + 4) * u * maxPhaseSum * 1.25 + 4.0 * u) : 0.0;
        double worst = 0.0;
        for (std::size_t k = 0; k < out.size(); ++k)
        {
            worst = std::max (worst, std::fabs ((double) out[k] - (double) expected[k]));
            ASSERT_LE (std::fabs ((double) out[k] - (double) expected[k]), tolerance) << k;
        }
        if (folded)
        {
            EXPECT_GT (worst, 0.0);   // the folded filters are in use: their rounding differs somewhere
        }
    }
}

TEST (PullHybridResampler, BlockSizesDoNotChangeTheOutput)
{
    for (double rate : { 44100.0, 48000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        Resampler one, many, small;
        one.prepare (rate, hostBlock);
        many.prepare (rate, hostBlock);
        small.prepare (rate, 64);   // a host that announced 64-sample blocks
        auto s1 = sineSupplier (3000.0, 0.7), s2 = sineSupplier (3000.0, 0.7), s3 = sineSupplier (3000.0, 0.7);
        one.setSupplier (&s1);
        many.setSupplier (&s2);
        small.setSupplier (&s3);
        const auto a = pullAll (one, 60000, { 512 });
        // Includes blocks above the 4096-sample design limit, served in sub-blocks.
        const std::vector<std::uint32_t> mixed { 1, 17, 4096, 333, 9000, 2, 12345, 64 };
        const auto b = pullAll (many, 60000, mixed);
        EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
        for (auto n : s2.calls)
            EXPECT_LE (n, many.getInputCapacity());
        const auto c = pullAll (small, 60000, mixed);
        EXPECT_EQ (0, std::memcmp (a.data(), c.data(), a.size() * sizeof (float)));
        EXPECT_LT (small.getInputCapacity(), many.getInputCapacity());
        for (auto n : s3.calls)
            EXPECT_LE (n, small.getInputCapacity());
    }
}

TEST (PullHybridResampler, SurplusOutputServesTheNextBlockWithoutSupply)
{
    Resampler r;
    r.prepare (48000.0, hostBlock);
    auto supplier = sineSupplier (1000.0, 0.5);
    r.setSupplier (&supplier);
    float x[4];
    r.pull (1, x);   // one input gives two outputs at 48 kHz
    ASSERT_EQ (supplier.calls, std::vector<std::uint32_t> { 1 });
    EXPECT_EQ (x[0], 0.0f);   // the interpolator starts on the zeroed phase ring
    r.pull (1, x);
    EXPECT_EQ (supplier.calls.size(), 1u);
    r.pull (2, x);
    EXPECT_EQ (supplier.calls.size(), 2u);
}

TEST (PullHybridResampler, BypassAtTheInputRateHandsTheBlockToTheSupplier)
{
    Resampler r;
    ASSERT_EQ (r.prepare (32000.0, hostBlock), Resampler::PrepareResult::ready);
    EXPECT_TRUE (r.isBypassed());
    EXPECT_EQ (r.getLatencySeconds(), 0.0);
    FunctionSupplier supplier ([] (std::uint64_t n) { return (float) n; });
    r.setSupplier (&supplier);
    std::vector<float> out (6000);
    r.pull ((std::uint32_t) out.size(), out.data());
    EXPECT_EQ (supplier.calls, std::vector<std::uint32_t> { 6000 });
    EXPECT_EQ (supplier.lastDestination, out.data());
    EXPECT_EQ (out[5999], 5999.0f);
}

TEST (PullHybridResampler, RefusesRatesItCannotServeAndThenOutputsSilence)
{
    using R = Resampler::PrepareResult;
    auto cases = enginetest::refusedByEveryProcessor();
    cases.insert (cases.end(),
                  { { 7999.0, hostBlock, R::unsupportedRate },
                    { 256001.0, hostBlock, R::unsupportedRate },
                    { 384000.0, hostBlock, R::unsupportedRate },
                    { 32000.0, 0, R::invalidBlockSize } });   // bypassed rates check the block too
    for (const auto& [rate, block, expected] : cases)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, " << block << " samples");
        Resampler r;
        ASSERT_EQ (r.prepare (48000.0, hostBlock), R::ready);
        EXPECT_EQ (r.prepare (rate, block), expected);
        EXPECT_FALSE (r.isPrepared());
        EXPECT_STRNE (Resampler::describe (expected), "ready");
        EXPECT_EQ (r.getLatencySeconds(), 0.0);
        auto supplier = sineSupplier (1000.0, 1.0);
        r.setSupplier (&supplier);
        std::vector<float> out (256, 1.0f);
        r.pull (256, out.data());
        EXPECT_TRUE (supplier.calls.empty());
        for (float v : out)
            ASSERT_EQ (v, 0.0f);
    }
    EXPECT_EQ (Resampler::designPrototype (0.0).size(), 0u);
    // Both ends of the range are served.
    Resampler r;
    EXPECT_EQ (r.prepare (8000.0, hostBlock), R::ready);
    EXPECT_EQ (r.prepare (256000.0, hostBlock), R::ready);
}

TEST (PullHybridResampler, RePrepareAndResetStartClean)
{
    // From here on both give the same bits from the same supply calls.
    auto expectSameFromHere = [] (Resampler& used, Resampler& fresh)
    {
        auto s1 = sineSupplier (5000.0, 0.5), s2 = sineSupplier (5000.0, 0.5);
        used.setSupplier (&s1);
        fresh.setSupplier (&s2);
        const auto a = pullAll (used, 5000, { 300 });
        const auto b = pullAll (fresh, 5000, { 300 });
        EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
        EXPECT_EQ (s1.calls, s2.calls);
    };

    // A new rate: everything follows it.
    {
        Resampler reused, fresh;
        reused.prepare (96000.0, hostBlock);
        auto s0 = sineSupplier (5000.0, 0.5);
        reused.setSupplier (&s0);
        pullAll (reused, 10000, { 300 });
        reused.prepare (44100.0, hostBlock);
        fresh.prepare (44100.0, hostBlock);
        expectSameFromHere (reused, fresh);
    }

    // reset(): surplus output, a partly filled history and advanced accumulators are forgotten,
    // the design stays.
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        Resampler used, fresh;
        used.prepare (rate, 512);
        fresh.prepare (rate, 512);
        auto s0 = sineSupplier (5000.0, 0.5);
        used.setSupplier (&s0);
        pullAll (used, 10001, { 333 });
        used.reset();
        EXPECT_TRUE (used.isPrepared());
        EXPECT_EQ (0,
                   std::memcmp (used.getCoefficients(), fresh.getCoefficients(),
                                used.getPaddedTapsPerPhase() * 8 * sizeof (float)));
        expectSameFromHere (used, fresh);
    }
}

TEST (PullHybridResampler, PullAllocatesNothing)
{
    for (double rate : { 44100.0, 32000.0, 192000.0 })
    {
        Resampler r;
        r.prepare (rate, hostBlock);
        auto supplier = sineSupplier (1000.0, 0.5);
        supplier.calls.reserve (1000);
        r.setSupplier (&supplier);
        std::vector<float> out (10000);
        qotest::ScopedAllocationCount count;
        for (std::uint32_t n : { 1u, 512u, 4096u, 10000u, 77u })
            r.pull (n, out.data());
        r.reset();
        r.pull (512, out.data());
        EXPECT_EQ (count.allocations(), 0u) << rate;
    }
}

}   // namespace pullHybridResamplerTest
