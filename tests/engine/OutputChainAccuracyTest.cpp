// The output chain's fast forms against the plain double-precision formulas (ReferenceOutputChain.h),
// and its vector forms against their one-at-a-time forms, bit for bit.
#include "engine/OutputEffectChain.h"
#include "engine/dsp/CompressorMath.h"
#include "engine/dsp/ParameterSmoother.h"

#include "tests/engine/ReferenceOutputChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace outputChainAccuracyTest
{

using namespace Kesto;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** Exercises every compressor's attack, release and knee: a tone stepping between levels (silence,
    -60, 0, -30, +6, -90 dBFS), then a tone ramping from -90 to +6 dBFS and back, then noise bursts. */
std::vector<float> compressorWorkout (double fs)
{
    std::vector<float> x;
    auto tone = [&] (double seconds, double fromDb, double toDb, double hz)
    {
        const auto n = (size_t) (seconds * fs);
        for (size_t i = 0; i < n; ++i)
        {
            const double db = fromDb + (toDb - fromDb) * (double) i / (double) n;
            x.push_back ((float) (std::pow (10.0, db / 20.0) * std::sin (2.0 * pi * hz * (double) x.size() / fs)));
        }
    };
    x.resize ((size_t) (0.02 * fs), 0.0f);
    for (double db : { -60.0, 0.0, -30.0, 6.0, -90.0 })
        tone (0.12, db, db, 1000.0);
    tone (0.8, -90.0, 6.0, 440.0);
    tone (0.8, 6.0, -90.0, 5000.0);
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    for (double db : { -70.0, -40.0, -20.0, -6.0, 0.0, -50.0 })
        for (int i = 0; i < (int) (0.06 * fs); ++i)
            x.push_back ((float) std::pow (10.0, db / 20.0) * d (rng));
    return x;
}

std::vector<const OutputCompressor*> chainCompressors (const OutputEffectChain& chain)
{
    return { &chain.getBandCompressor (0), &chain.getBandCompressor (1), &chain.getBandCompressor (2),
             &chain.getBandCompressor (3), &chain.getMainCompressor(),   &chain.getLayerCompressor() };
}

struct ScopedAvx2Allowed
{
    explicit ScopedAvx2Allowed (bool allowed) { setCompressorAvx2AllowedForTesting (allowed); }
    ~ScopedAvx2Allowed() { setCompressorAvx2AllowedForTesting (true); }
};
}   // namespace

TEST (OutputChainAccuracy, LevelAndGainStayWithinMicroDecibelsOfTheLibrary)
{
    using namespace compressormath;
    // Magnitudes from the level floor to far above full scale, with mantissas spread over [1, 2).
    double worstLevel = 0.0;
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> mantissa (1.0, 2.0);
    for (int e = -100; e <= 20; ++e)
        for (int k = 0; k < 200; ++k)
        {
            const float x = (float) std::ldexp (k == 0 ? 1.0 : mantissa (rng), e);
            const double exact = 20.0 * std::log10 ((double) x);
            const double error = std::fabs ((double) levelDb (splat<Float4> (x))[0] - exact);
            // Beyond the fit's own error, two roundings of the float holding the level (at most
            // 3e-5 dB each near -600 dB, 4e-6 dB at -60 dB).
            const double step = exact == 0.0 ? 0.0 : std::ldexp (1.0, std::ilogb (exact) - 23);
            worstLevel = std::max (worstLevel, error - step);
        }
    EXPECT_LT (worstLevel, 5e-6);
    EXPECT_EQ (levelDb (splat<Float4> (1.0f))[0], 0.0f);

    double worstGain = 0.0;
    for (double step = -300.0; step <= 40.0; step += 0.0137)
    {
        const auto db = (float) step;
        const double exact = std::pow (10.0, (double) db / 20.0);
        const double got = gainFromDb (splat<Float4> (db))[0];
        // Beyond the fit's error, the rounding of db * log2(10)/20: 6e-8 dB per dB of gain.
        worstGain = std::max (worstGain, std::fabs (20.0 * std::log10 (got / exact)) - 6e-8 * std::fabs (step));
    }
    EXPECT_LT (worstGain, 3e-6);   // dB
    EXPECT_EQ (gainFromDb (splat<Float4> (0.0f))[0], 1.0f);
    EXPECT_EQ (gainFromDb (splat<Float4> (-2000.0f))[0], std::ldexp (1.0f, -126));   // the floor
}

TEST (OutputChainAccuracy, StaticCurveLanesGiveTheBitsOfTheOneValueForm)
{
    using namespace compressormath;
    struct Curve
    {
        float threshold, ratio, knee;
    };
    // The chain's curves, a hard knee and a negative knee (taken as hard).
    const Curve curves[] = { { -34.1f, 10.0f, 1.0f }, { -27.0f, 4.0f, 1.0f },    { -50.3f, 4.0f, 1.0f },
                             { -51.0f, 3.0f, 1.0f },  { -16.4f, 20.0f, 18.37f }, { -40.2f, 20.0f, 11.63f },
                             { -20.0f, 4.0f, 0.0f },  { -20.0f, 2.0f, -3.0f } };
    for (const auto& c : curves)
    {
        SCOPED_TRACE (testing::Message() << c.threshold << " dB, " << c.ratio << ":1, knee " << c.knee);
        OutputCompressor comp;
        comp.setup (48000.0f, c.threshold, c.ratio, c.knee, 0.001f, 0.1f, 0.0f);
        const CompressorSettings s { c.threshold, c.ratio, c.knee, 0.0f, 0.0f, 0.0f };
        const auto lanes = CurveLanes<Float4>::from (&s, 1);
        for (float level = -120.0f; level <= 30.0f; level += 0.01f)
        {
            for (float l : { level, c.threshold - 0.5f * c.knee, c.threshold + 0.5f * c.knee, c.threshold })
            {
                const float one = comp.staticReductionDb (l);
                const float four = staticReductionDb (splat<Float4> (l), lanes)[1];
                ASSERT_EQ (0, std::memcmp (&one, &four, sizeof (float))) << l;
                const enginetest::ReferenceCompressor<double> exact (comp);
                ASSERT_NEAR (one, exact.staticReduction (l), 2e-5 + 1e-6 * std::fabs (l)) << l;
            }
        }
    }
}

TEST (OutputChainAccuracy, EveryCompressorFormAndLevelGivesTheSameBits)
{
    // Frame by frame is the definition; the block and four-wide forms at both instruction-set
    // levels must give its bits for every length (whole vectors, tails, single samples).
    OutputEffectChain chain;
    ASSERT_EQ (chain.prepare (48000.0, 512), PrepareResult::ready);
    const auto signal = compressorWorkout (48000.0);
    const auto compressors = chainCompressors (chain);
    for (int length : { 1, 3, 7, 8, 9, 17, 513, (int) signal.size() })
    {
        SCOPED_TRACE (length);
        for (bool avx2 : { false, true })
        {
            const ScopedAvx2Allowed level (avx2);
            for (const auto* setting : compressors)
            {
                OutputCompressor frameWise = *setting, blockWise = *setting;
                std::vector<float> a ((size_t) length), b ((size_t) length);
                for (int i = 0; i < length; ++i)
                    processCompressor (frameWise, &signal[(size_t) i], &a[(size_t) i]);
                for (int i = 0; i < length; i += 100)   // blocks of 100 samples, in place
                {
                    std::copy_n (&signal[(size_t) i], std::min (100, length - i), &b[(size_t) i]);
                    processCompressorBlock (blockWise, &b[(size_t) i], &b[(size_t) i], std::min (100, length - i));
                }
                ASSERT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
                EXPECT_EQ (frameWise.followers[0].value, blockWise.followers[0].value);
                EXPECT_EQ (frameWise.currentGainReductionDb, blockWise.currentGainReductionDb);
            }

            // The four band compressors side by side over interleaved frames, each fed its own signal.
            OutputCompressor frameWise[4], quad[4];
            std::vector<float> in ((size_t) length * 4), expected (in.size());
            for (int c = 0; c < 4; ++c)
            {
                frameWise[c] = quad[c] = *compressors[(size_t) c];
                for (int i = 0; i < length; ++i)
                {
                    in[(size_t) (4 * i + c)] = signal[(size_t) ((i * (c + 1)) % length)];
                    processCompressor (frameWise[c], &in[(size_t) (4 * i + c)], &expected[(size_t) (4 * i + c)]);
                }
            }
            std::vector<float> out (in.size());
            processCompressorQuad ({ &quad[0], &quad[1], &quad[2], &quad[3] }, in.data(), out.data(), length);
            ASSERT_EQ (0, std::memcmp (expected.data(), out.data(), out.size() * sizeof (float)));
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ (frameWise[c].followers[0].value, quad[c].followers[0].value);
        }
    }
}

TEST (OutputChainAccuracy, CompressorsStayWithinAThousandthOfADecibelOfTheExactFormulas)
{
    // Each of the chain's six compressors against the double-precision formulas, sample by sample,
    // through attacks, releases and both edges of every knee.
    for (double fs : { 44100.0, 96000.0 })
    {
        OutputEffectChain chain;
        ASSERT_EQ (chain.prepare (fs, 512), PrepareResult::ready);
        const auto signal = compressorWorkout (fs);
        int index = 0;
        for (const auto* setting : chainCompressors (chain))
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, compressor " << index++);
            OutputCompressor comp = *setting;
            enginetest::ReferenceCompressor<double> exact (comp);
            std::vector<float> y (signal.size());
            processCompressorBlock (comp, signal.data(), y.data(), (int) signal.size());
            double worst = 0.0, deepest = 0.0;
            for (size_t i = 0; i < signal.size(); ++i)
            {
                const double expected = exact.step (signal[i]);
                deepest = std::max (deepest, exact.value);
                if (signal[i] != 0.0f)
                    worst = std::max (worst, std::fabs (20.0 * std::log10 ((double) y[i] / expected)));
                else
                    ASSERT_EQ (y[i], 0.0f);
            }
            EXPECT_LT (worst, 1e-3) << "worst " << worst;
            if (std::getenv ("QO_PRINT_ACCURACY") != nullptr)
                std::printf ("compressor %d at %.0f Hz: worst %.3g dB\n", index - 1, fs, worst);
            EXPECT_GT (deepest, 10.0);   // the workout drove this compressor well into reduction
        }
    }
}

TEST (OutputChainAccuracy, ChainStaysAsCloseToTheExactFormulasAsTheLibraryFormulasInSinglePrecision)
{
    // The whole chain against its double-precision formulas over 10 ms windows, beside the same
    // formulas in single precision with the library's logarithm and power (what the chain computed
    // before its vector form, bit for bit). Both carry the single-precision filters' own rounding
    // noise, which dominates after loud passages at high rates (up to 0.02 dB at 96 kHz); the fast
    // compressors must add nothing of note to it.
    struct Case
    {
        double fs;
        float presence, parallelLevel;
    };
    const Case cases[] = {
        { 44100.0, 0.7f, 0.0153f }, { 48000.0, 1.0f, 0.5f }, { 96000.0, 0.3f, 0.0153f }, { 96000.0, 1.0f, 0.0153f }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, presence " << c.presence);
        OutputEffectChain chain;
        ASSERT_EQ (chain.prepare (c.fs, 512), PrepareResult::ready);
        chain.setPresenceMixTarget (c.presence);
        chain.setParallelLevelTarget (c.parallelLevel);
        enginetest::ReferenceOutputChain<double> exact (chain);
        enginetest::ReferenceOutputChain<float> single (chain);
        auto signal = compressorWorkout (c.fs);
        std::vector<float> y (signal.size());
        for (size_t i = 0; i < signal.size(); i += 512)
            chain.process (&signal[i], &y[i], (int) std::min<size_t> (512, signal.size() - i));

        const auto window = (size_t) (0.01 * c.fs);
        double worstFast = 0.0, worstSingle = 0.0, worstFastDifference = -1000.0;
        for (size_t from = 0; from + window <= signal.size(); from += window)
        {
            double expectedPower = 0.0, fastPower = 0.0, singlePower = 0.0, differencePower = 0.0;
            for (size_t i = from; i < from + window; ++i)
            {
                const double expected = exact.step (signal[i]);
                const double plain = single.step (signal[i]);
                expectedPower += expected * expected;
                fastPower += (double) y[i] * y[i];
                singlePower += plain * plain;
                differencePower += (y[i] - expected) * (y[i] - expected);
            }
            if (expectedPower < 1e-18 * (double) window)   // below -180 dBFS: nothing to compare
                continue;
            worstFast = std::max (worstFast, std::fabs (10.0 * std::log10 (fastPower / expectedPower)));
            worstSingle = std::max (worstSingle, std::fabs (10.0 * std::log10 (singlePower / expectedPower)));
            worstFastDifference =
                std::max (worstFastDifference, 10.0 * std::log10 (differencePower / expectedPower + 1e-300));
        }
        if (std::getenv ("QO_PRINT_ACCURACY") != nullptr)
            std::printf ("chain at %.0f Hz, presence %.1f: worst window %.4f dB (single-precision formulas %.4f dB), "
                         "difference %.1f dB\n",
                         c.fs, c.presence, worstFast, worstSingle, worstFastDifference);
        EXPECT_LT (worstFast, 0.05);
        EXPECT_LT (worstFast, 2.0 * worstSingle + 0.002);
        EXPECT_LT (worstFastDifference, -40.0);
    }
}

TEST (OutputChainAccuracy, ChainGivesTheSameBitsAtBothInstructionSetLevels)
{
    const auto signal = compressorWorkout (48000.0);
    std::vector<float> out[2];
    for (bool avx2 : { false, true })
    {
        const ScopedAvx2Allowed level (avx2);
        OutputEffectChain chain;
        chain.prepare (48000.0, 512);
        chain.setPresenceMixTarget (1.0f);
        out[avx2].resize (signal.size());
        chain.process (signal.data(), out[avx2].data(), (int) signal.size());
    }
    EXPECT_EQ (0, std::memcmp (out[0].data(), out[1].data(), signal.size() * sizeof (float)));
}

TEST (OutputChainAccuracy, FilterPipelineGivesTheBitsOfSteppingEachRecord)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> in (3000);
    for (auto& x : in)
        x = d (rng);
    auto designs = [] (int count)
    {
        std::vector<Biquad> q;
        for (int k = 0; k < count; ++k)
            q.push_back (k % 3 == 0 ? Biquad::butterworthHighPass (2, 60.0 + 10.0 * k, 48000.0)
                                    : Biquad::peaking (k % 2 ? 4.0 : -3.0, 300.0 * (k + 1), 0.7 + 0.4 * k, 48000.0));
        return q;
    };
    struct Case
    {
        int stages, tap, block;
    };
    const Case cases[] = { { 1, -1, 512 },  { 1, 0, 1 },    { 3, 1, 2 },     { 4, 3, 333 },
                           { 5, 2, 7 },     { 10, 3, 512 }, { 10, 3, 3 },    { 10, 9, 11 },
                           { 11, 4, 2048 }, { 12, 0, 5 },   { 12, 11, 300 }, { 12, -1, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.stages << " stages, tap " << c.tap << ", blocks of " << c.block);
        auto stepped = designs (c.stages), piped = designs (c.stages);
        std::vector<Biquad*> stages;
        for (auto& q : piped)
            stages.push_back (&q);
        std::vector<float> expected (in.size()), expectedTap (in.size()), out (in), tap (in.size());
        for (size_t i = 0; i < in.size(); ++i)
        {
            float x = in[i];
            for (int k = 0; k < c.stages; ++k)
            {
                x = stepped[(size_t) k].step (x);
                if (k == c.tap)
                    expectedTap[i] = x;
            }
            expected[i] = x;
        }
        for (size_t i = 0; i < in.size(); i += (size_t) c.block)
        {
            const int n = (int) std::min<size_t> ((size_t) c.block, in.size() - i);
            processBiquadPipeline (stages.data(), c.stages, &out[i], &out[i], c.tap, c.tap >= 0 ? &tap[i] : nullptr, n);
        }
        ASSERT_EQ (0, std::memcmp (expected.data(), out.data(), out.size() * sizeof (float)));
        if (c.tap >= 0)
        {
            ASSERT_EQ (0, std::memcmp (expectedTap.data(), tap.data(), tap.size() * sizeof (float)));
        }
        for (int k = 0; k < c.stages; ++k)   // the state carries on as the stepped records' does
        {
            EXPECT_EQ (stepped[(size_t) k].y1, piped[(size_t) k].y1);
            EXPECT_EQ (stepped[(size_t) k].x2, piped[(size_t) k].x2);
        }
    }
}

TEST (OutputChainAccuracy, SettledSmoothersGiveTheBitsOfSteppingThem)
{
    // The chain's trims and mixes and the supplier's smoothers use y1 without stepping once a step would
    // change nothing (the engine's mix and level too, when they get there: at some rates and targets
    // they end in a cycle of rounding steps instead). That holds only if a settled smoother, stepped on,
    // gives y1 and keeps its state bit for bit; and the ones that must settle do so within three
    // seconds of a change, or their fast paths are never taken.
    auto check = [] (auto smoother, float from, float to, int seconds, bool mustSettle)
    {
        auto settle = [&smoother, seconds] (float target)
        {
            for (int steps = 0; steps < seconds && ! smoother.isSettledAt (target); ++steps)
                smoother.step (target);
            return smoother.isSettledAt (target);
        };
        if (! settle (from))
        {
            EXPECT_FALSE (mustSettle) << "never settled at " << from;
            return;
        }
        if (! (to == from))
        {
            EXPECT_FALSE (smoother.isSettledAt (to));
        }
        if (! settle (to))
        {
            EXPECT_FALSE (mustSettle) << "never settled moving to " << to;
            return;
        }
        const auto settled = smoother;
        for (int i = 0; i < 1000; ++i)
        {
            const float y = smoother.step (to);
            ASSERT_TRUE (sameBits (y, settled.y1));
            ASSERT_EQ (0, std::memcmp (&smoother, &settled, sizeof (smoother)));
        }
    };
    const std::pair<float, float> moves[] = { { 0.0f, 1.0f },    { 1.0f, 0.7079458f }, { 0.0153f, 0.5f },
                                              { -300.0f, 2.5f }, { 2.5f, -300.0f },    { 0.0f, -0.0f },
                                              { 0.7f, 0.7f },    { 1.0f, 0.0f } };
    for (const auto& [from, to] : moves)
    {
        SCOPED_TRACE (testing::Message() << from << " to " << to);
        for (double fs : { 22050.0, 48000.0, 96000.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz");
            OnePoleSmoother trim;
            trim.setLowPass (10.0, fs);
            check (trim, from, to, 3 * (int) fs, true);
            ParameterSmoother mixOrLevel;
            mixOrLevel.setCascadedOnePoleLowPass (200.0f, (float) fs);
            check (mixOrLevel, from, to, 3 * (int) fs, from == 0.0f && to == 0.0f);
        }
        ParameterSmoother modelRate;
        modelRate.setFixedModelRateCoefficients();
        check (modelRate, from, to, 3 * 32000, true);
    }
}

}   // namespace outputChainAccuracyTest
