/*
 * Checks in-place FFT routines against slow double-precision DFTs, closed-form spectra and one
 * another. The naive functions work out what a transform should give, and relativeError reduces
 * the difference to one number. Where both forms are wanted, routineForms lists them and
 * PortableScope selects one for a loop pass. FftFixture builds the plans and the work buffer anew
 * for each test; real transforms run in that shared buffer, so input must be copied in again once
 * a call has overwritten it. A real spectrum takes N + 2 floats, real and imaginary parts
 * interleaved, from bin 0 to bin N/2.
 */
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/RealFftDispatch.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace realFftTest
{

using namespace Dorn;

namespace
{
using cd = std::complex<double>;

// Both routine sets: the portable one, and the vector one where the processor has it.
std::vector<bool> routineForms()
{
    // True selects the portable set. It is always present, so a size below 2 means there is no
    // vector set to compare with.
    std::vector<bool> forms { true };
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        forms.push_back (false);
    return forms;
}

// Selects the routine set for the life of the object. The destructor sets the choice to false
// instead of restoring the earlier one, so scopes must not be nested; it also runs when an ASSERT
// leaves the test early.
struct PortableScope
{
    explicit PortableScope (bool portable) { detail::fftForcePortableForTesting (portable); }
    ~PortableScope() { detail::fftForcePortableForTesting (false); }
};

class FftFixture : public ::testing::Test
{
protected:
    void SetUp() override { FftPlanSetInit (set, 8, 8192); }
    void TearDown() override { FftPlanSetRelease (set); }

    // n must be a power of two, since plans are stored by its base-2 logarithm: 1024 is entry 10.
    const FftPlan& plan (uint32_t n) const { return set.table->plans[static_cast<size_t> (FftLog2 (n))]; }

    std::vector<float> random (int count, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> u (-1.0f, 1.0f);
        std::vector<float> v (static_cast<size_t> (count));
        for (float& x : v)
            x = u (rng);
        return v;
    }

    FftPlanSet set;
};

double maxAbs (const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max (m, std::abs (x));
    return m;
}

// Max error relative to the reference's largest value.
double relativeError (const float* got, const std::vector<double>& ref)
{
    // Reads ref.size() floats from got, so the caller's buffer must be at least that long; a real
    // forward result has n + 2. The floor of 1e-30 below keeps an all-zero reference from dividing
    // by zero.
    double err = 0.0;
    for (size_t i = 0; i < ref.size(); ++i)
        err = std::max (err, std::abs (static_cast<double> (got[i]) - ref[i]));
    return err / std::max (1e-30, maxAbs (ref));
}

constexpr double tolerance = 2e-6;
constexpr double pi = 3.14159265358979323846;

// Naive complex DFT of interleaved points with kernel e^{sign 2 pi i jk/M}.
std::vector<double> naiveComplex (const std::vector<float>& z, int sign)
{
    const size_t points = z.size() / 2;
    // One table of roots serves all products, since the kernel depends on jk modulo M alone: with
    // 4 points, j = 3 and k = 3 use root 9 % 4 = 1.
    std::vector<cd> roots (points);
    for (size_t i = 0; i < points; ++i)
        roots[i] = std::polar (1.0, sign * 2.0 * pi * static_cast<double> (i) / static_cast<double> (points));
    std::vector<double> out (z.size());
    for (size_t k = 0; k < points; ++k)
    {
        cd sum = 0.0;
        for (size_t j = 0; j < points; ++j)
            sum += cd (z[2 * j], z[2 * j + 1]) * roots[(j * k) % points];
        out[2 * k] = sum.real();
        out[2 * k + 1] = sum.imag();
    }
    return out;
}

// Naive real forward DFT (e^-) into the half-spectrum layout, N + 2 values.
std::vector<double> naiveRealForward (const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<double> out (n + 2);
    for (size_t k = 0; k <= n / 2; ++k)
    {
        cd sum = 0.0;
        for (size_t j = 0; j < n; ++j)
            sum += static_cast<double> (x[j])
                * std::polar (1.0, -2.0 * pi * static_cast<double> ((j * k) % n) / static_cast<double> (n));
        out[2 * k] = sum.real();
        out[2 * k + 1] = sum.imag();
    }
    // Bins 0 and N/2 of a real signal have no imaginary part; what the sum leaves there is
    // rounding, so it is replaced by the exact zeros of the layout.
    out[1] = 0.0;
    out[n + 1] = 0.0;
    return out;
}

// Naive unscaled inverse from bins 0..N/2 (imaginary parts of bins 0 and N/2 ignored).
std::vector<double> naiveRealInverse (const std::vector<float>& bins, size_t n)
{
    std::vector<double> out (n);
    for (size_t j = 0; j < n; ++j)
    {
        // The mirrored bins above N/2 are conjugates, so bins 1 to N/2 - 1 count twice and just
        // the real part remains, while bins 0 and N/2 count once. At N/2 the kernel is (-1)^j, and
        // bins[n] is that bin's real part.
        double s = bins[0] + bins[n] * ((j % 2) != 0 ? -1.0 : 1.0);
        for (size_t k = 1; k < n / 2; ++k)
        {
            const double angle = 2.0 * pi * static_cast<double> ((j * k) % n) / static_cast<double> (n);
            s += 2.0 * (bins[2 * k] * std::cos (angle) - bins[2 * k + 1] * std::sin (angle));
        }
        out[j] = s;
    }
    return out;
}
}   // namespace

TEST_F (FftFixture, ComplexTransformsMatchANaiveDftInBothSignsAtEveryLength)
{
    for (bool portable : routineForms())
    {
        PortableScope scope (portable);
        // Up to 8192 floats so that the deeper branches of the recursive stage tree run too.
        for (uint32_t n = 8; n <= 8192; n *= 2)
        {
            const std::vector<float> input = random (static_cast<int> (n), n);
            // n counts floats, so 8192 means 4096 points. Sign +1 is the kernel e^(+2 pi i jk/M),
            // which these routines call forward; the real transform's forward kernel has the
            // opposite sign.
            for (int sign : { +1, -1 })
            {
                std::vector<float> d = input;
                if (sign > 0)
                    ComplexFftForward (static_cast<int32_t> (n), d.data(), plan (n).bitReversal.data(),
                                       plan (n).twiddles.data());
                else
                    ComplexFftBackward (static_cast<int32_t> (n), d.data(), plan (n).bitReversal.data(),
                                        plan (n).twiddles.data());
                EXPECT_LT (relativeError (d.data(), naiveComplex (input, sign)), tolerance)
                    << "n " << n << " sign " << sign << (portable ? " portable" : " avx2");
            }
        }
    }
}

TEST_F (FftFixture, RealTransformMatchesANaiveDftForwardAndInverseAtEveryLength)
{
    for (bool portable : routineForms())
    {
        PortableScope scope (portable);
        for (uint32_t n = 8; n <= 2048; n *= 2)
        {
            const std::vector<float> samples = random (static_cast<int> (n), 7 * n);
            std::copy (samples.begin(), samples.end(), set.work.data());
            RealFft (*set.table, set.work, n, 0);
            EXPECT_LT (relativeError (set.work.data(), naiveRealForward (samples)), tolerance) << "forward " << n;

            // The end bins get random imaginary parts too, which both the transform and the naive
            // inverse must ignore.
            std::vector<float> bins = random (static_cast<int> (n + 2), 11 * n);
            std::copy (bins.begin(), bins.end(), set.work.data());
            RealFft (*set.table, set.work, n, 1);
            EXPECT_LT (relativeError (set.work.data(), naiveRealInverse (bins, n)), tolerance) << "inverse " << n;
            EXPECT_EQ (set.work.data()[n], 0.0f);
            EXPECT_EQ (set.work.data()[n + 1], 0.0f);
        }
    }
}

TEST_F (FftFixture, RealTransformIsThePackedTransformWithItsLayoutSteps)
{
    // RealFft changes the layout inside its post-processing pass; the values must be those of the packed
    // transform followed by the separate layout steps (sign of the imaginary parts, conjugated and doubled
    // bins), bit for bit, since negating and doubling are exact.
    for (bool portable : routineForms())
    {
        PortableScope scope (portable);
        for (uint32_t n = 8; n <= 8192; n *= 2)
        {
            SCOPED_TRACE (testing::Message() << n << (portable ? " portable" : " vector"));
            const FftPlan& p = plan (n);
            const int len = static_cast<int> (n);
            const std::vector<float> samples = random (len, 3 * n);
            std::vector<float> stepwise (samples.begin(), samples.end());
            stepwise.resize (n + 2);
            RealFftCore (len, 1, stepwise.data(), p.bitReversal.data(), p.twiddles.data());
            // The packed transform keeps the real part of bin N/2 in slot 1, where the imaginary
            // part of bin 0 belongs. It has to move to slot n before slot 1 is cleared.
            stepwise[n] = stepwise[1];
            stepwise[1] = 0.0f;
            stepwise[n + 1] = 0.0f;
            // The packed transform's kernel has the opposite sign, which for real input means
            // conjugated bins.
            for (uint32_t k = 1; k < n / 2; ++k)
                stepwise[2 * k + 1] = -stepwise[2 * k + 1];
            std::copy (samples.begin(), samples.end(), set.work.data());
            RealFft (*set.table, set.work, n, 0);
            EXPECT_TRUE (std::equal (stepwise.begin(), stepwise.end(), set.work.data())) << "forward";

            const std::vector<float> bins = random (len + 2, 5 * n);
            stepwise.assign (bins.begin(), bins.begin() + len);
            // Packed input again holds bin N/2 in slot 1. Doubling makes up for the packed round
            // trip, which gains N/2 where RealFft gains N. The vector now has n floats, so the
            // comparison below stops before the two extra ones.
            stepwise[0] = 2.0f * bins[0];
            stepwise[1] = 2.0f * bins[n];
            for (uint32_t k = 1; k < n / 2; ++k)
            {
                stepwise[2 * k] = 2.0f * bins[2 * k];
                stepwise[2 * k + 1] = -2.0f * bins[2 * k + 1];
            }
            RealFftCore (len, -1, stepwise.data(), p.bitReversal.data(), p.twiddles.data());
            std::copy (bins.begin(), bins.end(), set.work.data());
            RealFft (*set.table, set.work, n, 1);
            EXPECT_TRUE (std::equal (stepwise.begin(), stepwise.end(), set.work.data())) << "inverse";
        }
    }
}

TEST_F (FftFixture, SixteenSampleExampleGivesTheListedBins)
{
    float* d = set.work.data();
    for (int j = 0; j < 16; ++j)
        d[j] = static_cast<float> (std::sin (2.0 * pi * 3.0 * j / 16.0) + 0.5 * std::cos (2.0 * pi * 5.0 * j / 16.0)
                                   + 0.25);
    RealFft (*set.table, set.work, 16, 0);
    for (int k = 0; k <= 8; ++k)
    {
        // The sine of amplitude 1 gives -i * 16/2 = -8i at bin 3, the cosine of 0.5 gives 0.5 *
        // 16/2 = 4 at bin 5, and the constant gives 0.25 * 16 = 4 at bin 0. The other bins are 0.
        double re = 0.0, im = 0.0;
        if (k == 0)
            re = 4.0;
        if (k == 3)
            im = -8.0;
        if (k == 5)
            re = 4.0;
        EXPECT_NEAR (d[2 * k], re, 1e-5) << "bin " << k;
        EXPECT_NEAR (d[2 * k + 1], im, 1e-5) << "bin " << k;
    }
}

TEST_F (FftFixture, RoundTripsScaleByTheLength)
{
    // Real: forward then inverse gives N times the input, with 0 left in d[N] and d[N + 1].
    const std::vector<float> x = random (512, 3);
    std::copy (x.begin(), x.end(), set.work.data());
    RealFft (*set.table, set.work, 512, 0);
    RealFft (*set.table, set.work, 512, 1);
    // Neither direction scales, so the tolerance grows with the gain: 512 * 2e-6 is about 0.001.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (set.work.data()[i], 512.0f * x[i], 512.0f * 2e-6f) << i;
    EXPECT_EQ (set.work.data()[512], 0.0f);
    EXPECT_EQ (set.work.data()[513], 0.0f);

    // Packed core: sign -1 after +1 gives N/2 times the input.
    std::vector<float> core = random (256, 4);
    const std::vector<float> before = core;
    RealFftCore (256, 1, core.data(), plan (256).bitReversal.data(), plan (256).twiddles.data());
    RealFftCore (256, -1, core.data(), plan (256).bitReversal.data(), plan (256).twiddles.data());
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (core[i], 128.0f * before[i], 128.0f * 2e-6f) << i;

    // Complex: backward after forward gives n/2 times the input.
    std::vector<float> z = random (1024, 5);
    const std::vector<float> z0 = z;
    ComplexFftForward (1024, z.data(), plan (1024).bitReversal.data(), plan (1024).twiddles.data());
    ComplexFftBackward (1024, z.data(), plan (1024).bitReversal.data(), plan (1024).twiddles.data());
    for (int i = 0; i < 1024; ++i)
        ASSERT_NEAR (z[i], 512.0f * z0[i], 512.0f * 2e-6f) << i;
}

TEST_F (FftFixture, InverseIgnoresTheImaginaryPartsOfTheEndBins)
{
    std::vector<float> bins = random (258, 9);
    bins[1] = 0.0f;
    bins[257] = 0.0f;
    std::copy (bins.begin(), bins.end(), set.work.data());
    RealFft (*set.table, set.work, 256, 1);
    const std::vector<float> clean (set.work.data(), set.work.data() + 256);
    bins[1] = 3.5f;
    bins[257] = -7.25f;
    std::copy (bins.begin(), bins.end(), set.work.data());
    RealFft (*set.table, set.work, 256, 1);
    // Equality, not a tolerance: the two imaginary parts must have no influence at all, even when
    // larger than the other bins.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (set.work.data()[i], clean[i]) << i;
}

TEST_F (FftFixture, ImpulseAndConstant)
{
    for (uint32_t n : { 8u, 64u, 1024u })
    {
        float* d = set.work.data();
        std::fill (d, d + n + 2, 0.0f);
        d[0] = 1.0f;
        RealFft (*set.table, set.work, n, 0);
        for (uint32_t k = 0; k <= n / 2; ++k)
        {
            ASSERT_NEAR (d[2 * k], 1.0f, 1e-6f) << n << " bin " << k;
            ASSERT_NEAR (d[2 * k + 1], 0.0f, 1e-6f) << n << " bin " << k;
        }
        // The impulse's result leaves about 1 in d[n], and this fill stops before it, so the loop
        // below also shows that a forward transform writes the two floats past its input.
        std::fill (d, d + n, 1.0f);
        RealFft (*set.table, set.work, n, 0);
        EXPECT_NEAR (d[0], static_cast<float> (n), 1e-6f * n);
        for (uint32_t i = 1; i < n + 2; ++i)
            ASSERT_NEAR (d[i], 0.0f, 1e-5f * n) << n << " float " << i;
    }
}

TEST_F (FftFixture, ComplexKernelSignsOnASingleTone)
{
    std::vector<float> z (1024);
    for (int j = 0; j < 512; ++j)
    {
        z[2 * j] = static_cast<float> (std::cos (2.0 * pi * j / 512.0));
        z[2 * j + 1] = static_cast<float> (std::sin (2.0 * pi * j / 512.0));
    }
    for (int sign : { +1, -1 })
    {
        std::vector<float> d = z;
        if (sign > 0)
            ComplexFftForward (1024, d.data(), plan (1024).bitReversal.data(), plan (1024).twiddles.data());
        else
            ComplexFftBackward (1024, d.data(), plan (1024).bitReversal.data(), plan (1024).twiddles.data());
        // The tone is e^(+2 pi i j/512). With the + kernel the terms cancel except where k + 1 is
        // a multiple of 512, so the peak is at 511; with the - kernel it is at 1.
        const int peak = sign > 0 ? 511 : 1;
        for (int k = 0; k < 512; ++k)
        {
            ASSERT_NEAR (d[2 * k], k == peak ? 512.0f : 0.0f, 5e-4f) << "sign " << sign << " point " << k;
            ASSERT_NEAR (d[2 * k + 1], 0.0f, 5e-4f) << "sign " << sign << " point " << k;
        }
    }
}

TEST_F (FftFixture, TransformsAllocateNothing)
{
    const std::vector<float> x = random (2048, 1);
    std::copy (x.begin(), x.end(), set.work.data());
    // Counting starts after the input is made and copied. The data is not reset between lengths;
    // each round trip multiplies it by n, at most 2^63 in all, which a float holds.
    qotest::ScopedAllocationCount count;
    for (uint32_t n = 8; n <= 2048; n *= 2)
    {
        RealFft (*set.table, set.work, n, 0);
        RealFft (*set.table, set.work, n, 1);
    }
    EXPECT_EQ (count.allocations(), 0u);
}

TEST_F (FftFixture, VectorAndPortableStageRoutinesAgree)
{
    if (routineForms().size() < 2)
        GTEST_SKIP() << "no AVX2 on this processor";
    const FftPlan& p = plan (2048);
    // The first bit-reversal entry is used below as the end of a twiddle range, from which the
    // smaller stages count back: 256 floats for the 512-float middle stage 1, 32 for the 64-float
    // one. Blocks of different sizes can thus share the 2048 plan.
    const int32_t nw = p.bitReversal[0];
    const struct
    {
        const char* name;
        int floats;
        void (*run) (float*, const FftPlan&, int32_t);
    } routines[] = {
        { "first stage forward", 2048,
          [] (float* d, const FftPlan& pl, int32_t) { FftFirstStageForward (2048, d, pl.twiddles.data()); } },
        { "first stage backward", 2048,
          [] (float* d, const FftPlan& pl, int32_t) { FftFirstStageBackward (2048, d, pl.twiddles.data()); } },
        { "middle stage 1 (512)", 512,
          [] (float* d, const FftPlan& pl, int32_t n) { FftMiddleStage1 (512, d, pl.twiddles.data() + n - 256); } },
        { "middle stage 2 (512)", 512,
          [] (float* d, const FftPlan& pl, int32_t n) { FftMiddleStage2 (512, d, pl.twiddles.data() + n - 512); } },
        { "middle stage 1 (64)", 64,
          [] (float* d, const FftPlan& pl, int32_t n) { FftMiddleStage1 (64, d, pl.twiddles.data() + n - 32); } },
        { "middle stage 2 (64)", 64,
          [] (float* d, const FftPlan& pl, int32_t n) { FftMiddleStage2 (64, d, pl.twiddles.data() + n - 64); } },
        { "16-point kernel, first kind", 32,
          [] (float* d, const FftPlan& pl, int32_t n) { FftKernel16First (d, pl.twiddles.data() + n - 8); } },
        { "16-point kernel, second kind", 32,
          [] (float* d, const FftPlan& pl, int32_t n) { FftKernel16Second (d, pl.twiddles.data() + n - 32); } },
        { "leaf stages 512", 512,
          [] (float* d, const FftPlan& pl, int32_t n) { FftLeafStages (512, 0, d, n, pl.twiddles.data()); } },
        { "leaf stages 256", 256,
          [] (float* d, const FftPlan& pl, int32_t n) { FftLeafStages (256, 0, d, n, pl.twiddles.data()); } },
        { "bit reversal", 2048,
          [] (float* d, const FftPlan& pl, int32_t) { FftBitReverse (2048, pl.bitReversal.data(), d); } },
        { "conjugating bit reversal", 64,
          [] (float* d, const FftPlan& pl, int32_t) { FftBitReverseConjugate (64, pl.bitReversal.data(), d); } },
    };
    for (const auto& r : routines)
    {
        const std::vector<float> input = random (r.floats, static_cast<unsigned> (r.floats) + 17);
        std::vector<float> portable = input, vector = input;
        {
            // The inner braces end the portable scope, so the second run uses the vector routine.
            // Without them both runs would be portable and the test would compare a routine with
            // itself.
            PortableScope scope (true);
            r.run (portable.data(), p, nw);
        }
        r.run (vector.data(), p, nw);
        // The portable result is the reference, so an error common to both forms does not show
        // here; the comparisons with the naive DFT cover that.
        std::vector<double> reference (portable.begin(), portable.end());
        EXPECT_LT (relativeError (vector.data(), reference), 1e-6) << r.name;
    }
}

}   // namespace realFftTest
