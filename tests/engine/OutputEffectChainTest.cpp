/*
 * Exercises the output effect chain and its building blocks from outside, comparing them with
 * values worked out here from formulas or with a second, freshly prepared chain. Filter designs
 * are evaluated from the coefficients the getters expose, while signal behaviour is measured by
 * feeding tones, noise or silence through process() in blocks. A chain has to be prepared first,
 * and targets are set after that, because prepare() puts its own initial targets in place. Tests
 * about blocks, reuse and reset compare outputs bit for bit, so they depend on repeatable input
 * and on state carried from one call to the next.
 */
#include "engine/OutputEffectChain.h"
#include "engine/dsp/LevelFollower.h"
#include "engine/dsp/ParameterSmoother.h"

#include "tests/engine/RefusedPrepares.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace outputEffectChainTest
{

using namespace Kesto;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int hostBlock = OutputEffectChain::maxBlock;

// Evaluates the transfer function on the unit circle, with z1 standing for one sample of delay at
// f. At f = 0, z1 is 1 and the gain is (b0 + b1 + b2) / (1 - c1 - c2). The feedback terms c1 and
// c2 are added in the recursion, hence the minus signs in the denominator.
double gainDb (const Biquad& q, double f, double fs)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
    const auto num = (double) q.b0 + (double) q.b1 * z1 + (double) q.b2 * z1 * z1;
    const auto den = 1.0 - (double) q.c1 * z1 - (double) q.c2 * z1 * z1;
    return 20.0 * std::log10 (std::abs (num / den));
}

// Both conditions are needed. With c2 = -0.9 the limit for |c1| is 1.9, so c1 = 1.8 passes and c1
// = 1.95 fails. A NaN coefficient makes a comparison false and so counts as unstable.
bool isStable (const Biquad& q)
{
    // Poles of z^2 - c1 z - c2 inside the unit circle.
    return std::fabs (q.c2) < 1.0f && std::fabs (q.c1) < 1.0f - q.c2;
}

// The pointers refer into the chain, so they must not outlive it. From the cascades, entry 0 of
// each stage is taken.
std::vector<const Biquad*> allBiquads (const OutputEffectChain& chain)
{
    std::vector<const Biquad*> all { &chain.getCrossoverLow(), &chain.getCrossoverHigh(), &chain.getCrossoverAir(),
                                     &chain.getPreMainHighPass(), &chain.getPreLayerHighPass() };
    for (int s = 0; s < BiquadCascade::numStages; ++s)
    {
        all.push_back (&chain.getMainCascade().stages[s][0]);
        all.push_back (&chain.getLayerCascade().stages[s][0]);
    }
    return all;
}

// The same seed gives the same samples within a build, so a failure can be reproduced.
std::vector<float> noise (std::size_t n, float amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// Filter, follower and smoother state carries over between calls, so running twice on one chain
// continues the first signal. A block of 0 would keep the loop from advancing.
std::vector<float> run (OutputEffectChain& chain, const std::vector<float>& in, int block)
{
    std::vector<float> out (in.size());
    for (std::size_t i = 0; i < in.size(); i += (std::size_t) block)
    {
        // The last block may be short: 20000 samples in blocks of 333 make 60 full blocks and one
        // of 20.
        const int n = (int) std::min<std::size_t> ((std::size_t) block, in.size() - i);
        chain.process (in.data() + i, out.data() + i, n);
    }
    return out;
}
}   // namespace

TEST (OutputEffectChain, CoefficientsFollowTheirDesignFormulas)
{
    for (double fs : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        OutputEffectChain chain;
        ASSERT_EQ (chain.prepare (fs, hostBlock), PrepareResult::ready);

        // Direct formulas for one record of each kind.
        {
            // Second-order Butterworth high-pass through the bilinear transform. The tangent
            // prewarps the cutoff so that the -3 dB point lands on 81.25 Hz at every rate. b1 = -2
            // * b0 puts a double zero at DC.
            const double k = std::tan (pi * 81.25 / fs), n = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
            const auto& q = chain.getPreMainHighPass();
            EXPECT_FLOAT_EQ (q.b0, (float) n);
            EXPECT_FLOAT_EQ (q.b1, (float) (-2.0 * n));
            EXPECT_FLOAT_EQ (q.b2, (float) n);
            EXPECT_FLOAT_EQ (q.c1, (float) (2.0 * (1.0 - k * k) * n));
            EXPECT_FLOAT_EQ (q.c2, (float) (-(1.0 - std::sqrt (2.0) * k + k * k) * n));
        }
        {
            // The low-pass has the same denominator form as the high-pass; its numerator is k * k
            // * n times 1, 2, 1, which gives unity gain at DC.
            const double k = std::tan (pi * 80.0 / fs), n = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
            const auto& q = chain.getCrossoverLow();
            EXPECT_FLOAT_EQ (q.b0, (float) (k * k * n));
            EXPECT_FLOAT_EQ (q.b1, (float) (2.0 * k * k * n));
            EXPECT_FLOAT_EQ (q.c1, (float) (2.0 * (1.0 - k * k) * n));
        }
        {
            // A boosting peak carries v in the numerator. At the centre frequency the other terms
            // cancel and the gain is v itself, here +2.039 dB.
            const double k = std::tan (pi * 3827.71 / fs), v = std::pow (10.0, 2.039 / 20.0), qf = 1.93;
            const double d = 1.0 / (1.0 + k / qf + k * k);
            const auto& q = chain.getMainCascade().stages[2][0];
            EXPECT_FLOAT_EQ (q.b0, (float) ((1.0 + v * k / qf + k * k) * d));
            EXPECT_FLOAT_EQ (q.b2, (float) ((1.0 - v * k / qf + k * k) * d));
            EXPECT_FLOAT_EQ (q.c2, (float) (-(1.0 - k / qf + k * k) * d));
        }
        {
            // For a cut, v is still above 1 but moves to the denominator, so the centre gain is 1
            // / v, or -0.588 dB. Using the boost form with v below 1 would give a different
            // bandwidth.
            const double k = std::tan (pi * 340.89 / fs), v = std::pow (10.0, 0.588 / 20.0), qf = 1.31;
            const double d = 1.0 / (1.0 + v * k / qf + k * k);
            const auto& q = chain.getMainCascade().stages[1][0];
            EXPECT_FLOAT_EQ (q.b0, (float) ((1.0 + k / qf + k * k) * d));
            EXPECT_FLOAT_EQ (q.c2, (float) (-(1.0 - v * k / qf + k * k) * d));
        }
        {
            // A one-pole low-pass at 10 Hz. At 48 kHz k is about 0.000654, which puts c1 near
            // 0.99869.
            const double k = std::tan (10.0 * pi / fs);
            const auto& s = chain.getInputTrimSmoother();
            EXPECT_FLOAT_EQ (s.b0, (float) (k / (1.0 + k)));
            EXPECT_FLOAT_EQ (s.b1, (float) (k / (1.0 + k)));
            EXPECT_FLOAT_EQ (s.c1, (float) ((1.0 - k) / (1.0 + k)));
        }
        {
            const double k = std::tan (pi * 500.0 / fs), n = 1.0 / (1.0 + k);
            // Order 1 must leave the second-order terms at zero; order 3 is expected to fall back
            // to a pass-through.
            const auto q = Biquad::butterworthHighPass (1, 500.0, fs);
            EXPECT_FLOAT_EQ (q.b0, (float) n);
            EXPECT_FLOAT_EQ (q.b1, (float) -n);
            EXPECT_FLOAT_EQ (q.c1, (float) ((1.0 - k) * n));
            EXPECT_EQ (q.b2, 0.0f);
            EXPECT_EQ (q.c2, 0.0f);
            const auto identity = Biquad::butterworthHighPass (3, 500.0, fs);
            EXPECT_EQ (identity.b0, 1.0f);
            EXPECT_EQ (identity.c1, 0.0f);
        }

        // Every stage by its response at its design frequency.
        struct Point
        {
            const Biquad* q;
            double f, expectedDb;
        };
        const auto& mc = chain.getMainCascade();
        const auto& lc = chain.getLayerCascade();
        // A Butterworth filter is at 1/sqrt(2), or -3.0103 dB, at its cutoff, and a peak reaches
        // its full gain at its centre. The last layer stage is a shelf: half its gain in dB, 3.0,
        // at the design frequency and the full 6.0 at Nyquist.
        const Point points[] = {
            { &chain.getCrossoverLow(), 0.0, 0.0 },
            { &chain.getCrossoverLow(), 80.0, -3.0103 },
            { &chain.getCrossoverHigh(), 3000.0, -3.0103 },
            { &chain.getCrossoverAir(), 9000.0, -3.0103 },
            { &chain.getPreMainHighPass(), 81.25, -3.0103 },
            { &chain.getPreLayerHighPass(), 87.62, -3.0103 },
            { &mc.stages[0][0], 80.3, -3.0103 },
            { &mc.stages[1][0], 340.89, -0.588 },
            { &mc.stages[2][0], 3827.71, 2.039 },
            { &mc.stages[3][0], 8722.44, 6.0 },
            { &mc.stages[4][0], 1000.0, 0.0 },
            { &lc.stages[0][0], 114.28, -3.0103 },
            { &lc.stages[1][0], 295.49, -0.436 },
            { &lc.stages[2][0], 1529.49, -1.355 },
            { &lc.stages[3][0], 6893.66, 4.852 },
            { &lc.stages[4][0], 9227.94, 3.0 },
            { &lc.stages[4][0], fs / 2, 6.0 },
        };
        // Single-precision coefficients leave the 80 Hz low-pass a few hundredths of a dB off
        // at DC at 96 kHz; everything else lands within 0.01 dB.
        for (const auto& p : points)
            EXPECT_NEAR (gainDb (*p.q, p.f, fs), p.expectedDb, p.f == 0.0 ? 0.05 : 0.01) << p.f;
    }
}

TEST (OutputEffectChain, PrepareSetsTheInitialTargets)
{
    OutputEffectChain chain;
    ASSERT_EQ (chain.prepare (44100.0, hostBlock), PrepareResult::ready);
    // Targets are linear gains, while the table holds dB: -3 dB, for example, is a target of about
    // 0.708.
    EXPECT_FLOAT_EQ (chain.getParallelLevelTarget(), std::pow (10.0f, -36.3f / 20.0f));
    EXPECT_FLOAT_EQ (chain.getInputTrimTarget(), std::pow (10.0f, -3.0f / 20.0f));
    EXPECT_FLOAT_EQ (chain.getOutputTrimTarget(), std::pow (10.0f, 1.726f / 20.0f));
    EXPECT_FLOAT_EQ (chain.getPresenceMixTarget(), 0.7f);
    EXPECT_FLOAT_EQ (chain.getParallelLevelTableDb()[0], -76.3f);
    EXPECT_FLOAT_EQ (chain.getParallelLevelTableDb()[2], -6.3f);
}

TEST (OutputEffectChain, CompressorSettlesOnItsStaticCurve)
{
    // Constant input level L: the follower settles on the static reduction, the gain on
    // 10^((make-up - reduction)/20).
    struct Case
    {
        float threshold, ratio, knee, makeUp, levelDb, expectedReductionDb;
    };
    // Above the knee the reduction is (1 - 1/ratio) times the overshoot: 20:1 gives 0.95, and 16.4
    // dB over the threshold gives 15.58 dB. Inside the knee the curve is quadratic and reaches
    // slope * knee / 8 at the threshold, about 2.18 dB here. The last case sits half a knee below
    // its threshold, -34.1 - 0.5 = -34.6, where reduction just begins.
    const Case cases[] = {
        { -16.4f, 20.0f, 18.37f, 0.013f, -60.0f, 0.0f },                    // below the knee
        { -16.4f, 20.0f, 18.37f, 0.013f, -16.4f, 0.95f * 18.37f / 8.0f },   // knee centre
        { -16.4f, 20.0f, 18.37f, 0.013f, 0.0f, 16.4f * 0.95f },             // above the knee
        { -50.3f, 4.0f, 1.0f, 9.9f, -20.0f, 30.3f * 0.75f },
        { -34.1f, 10.0f, 1.0f, 6.0f, -34.6f, 0.0f },   // knee edge
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.levelDb);
        OutputCompressor comp;
        comp.setup (48000.0f, c.threshold, c.ratio, c.knee, 0.001f, 0.02f, c.makeUp);
        const float x = std::pow (10.0f, c.levelDb / 20.0f);
        float y = 0.0f;
        // One second of constant input lets the follower settle before the last sample is judged.
        for (int i = 0; i < 48000; ++i)
            processCompressor (comp, &x, &y);
        EXPECT_NEAR (comp.currentGainReductionDb, c.expectedReductionDb, 1e-3);
        EXPECT_NEAR (20.0f * std::log10 (y / x), c.makeUp - c.expectedReductionDb, 1e-3);
    }

    OutputCompressor comp;
    comp.setup (44100.0f, -27.0f, 4.0f, 1.0f, 0.001f, 0.15f, 0.0f);
    const float zero = 0.0f;
    // Zero has no finite level in dB, so this checks that no infinity or NaN reaches the gain. y
    // starts at 1 to show that the output is really written.
    float y = 1.0f;
    processCompressor (comp, &zero, &y);
    EXPECT_EQ (y, 0.0f);
    EXPECT_EQ (comp.currentGainReductionDb, 0.0f);
}

TEST (OutputEffectChain, QuietSignalsPassTheBandsAtMakeUpGainAndLoudOnesAreCompressed)
{
    // Far below every threshold the chain is linear. Presence 1 against presence 0 then differs
    // only by the multiband stage: a + low*10^(6/20) + middle + high*10^(9.9/20) + air*10^(12/20).
    const double fs = 48000.0;
    // Builds a fresh chain for each measurement so no state leaks between tones. The first of the
    // two seconds is left out, giving the smoothers and filters time to settle.
    auto amplitude = [fs] (float presence, double f, double level)
    {
        OutputEffectChain chain;
        chain.prepare (fs, hostBlock);
        chain.setPresenceMixTarget (presence);
        std::vector<float> x ((size_t) fs * 2);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) (level * std::sin (2.0 * pi * f * (double) i / fs));
        const auto y = run (chain, x, 512);
        std::complex<double> sum = 0.0;   // the tone's amplitude over the last second
        // Correlating with the tone over exactly one second covers whole cycles for these integer
        // frequencies. The sum has magnitude amplitude * N / 2, hence the factor 2 / N below.
        for (size_t i = x.size() / 2; i < x.size(); ++i)
            sum += (double) y[i] * std::polar (1.0, -2.0 * pi * f * (double) i / fs);
        return 2.0 * std::abs (sum) / (double) (x.size() / 2);
    };
    // Stays complex rather than in dB because the bands are added together and their phases decide
    // the sum.
    auto response = [fs] (const Biquad& q, double f)
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * f / fs);
        return ((double) q.b0 + (double) q.b1 * z1 + (double) q.b2 * z1 * z1)
            / (1.0 - (double) q.c1 * z1 - (double) q.c2 * z1 * z1);
    };
    OutputEffectChain designs;
    designs.prepare (fs, hostBlock);
    for (double f : { 100.0, 1000.0, 5000.0, 12000.0 })
    {
        SCOPED_TRACE (f);
        const auto low = response (designs.getCrossoverLow(), f);
        const auto high = response (designs.getCrossoverHigh(), f);
        const auto air = response (designs.getCrossoverAir(), f);
        // The middle band is what low and high leave over. Air is not subtracted, so it adds on
        // top of the high band.
        const auto middle = 1.0 - low - high;
        const double expected = std::abs (1.0 + low * std::pow (10.0, 6.0 / 20.0) + middle
                                          + high * std::pow (10.0, 9.9 / 20.0) + air * std::pow (10.0, 12.0 / 20.0));
        const double quiet = 1e-4;   // -80 dBFS
        // Dividing by the presence 0 run cancels what both runs share, such as the trims and the
        // parallel path.
        EXPECT_NEAR (amplitude (1.0f, f, quiet) / amplitude (0.0f, f, quiet), expected, expected * 2e-3);
    }
    // Loud input: the compressors take gain away.
    const double quietGain = amplitude (0.7f, 1000.0, 1e-4) / 1e-4;
    const double loudGain = amplitude (0.7f, 1000.0, 0.5) / 0.5;
    EXPECT_LT (loudGain, quietGain * 0.5);   // more than 6 dB of reduction at -6 dBFS
}

TEST (OutputEffectChain, SilenceInGivesExactSilenceOut)
{
    for (double fs : { 16000.0, 44100.0, 96000.0 })
    {
        OutputEffectChain chain;
        chain.prepare (fs, hostBlock);
        const std::vector<float> silence (20000, 0.0f);
        const auto out = run (chain, silence, 512);
        for (float v : out)
            ASSERT_EQ (v, 0.0f) << fs;
    }
}

TEST (OutputEffectChain, StaysStableAtEverySupportedRate)
{
    // At 16 kHz the 9 kHz air band, the 8.7 kHz peak and the 9.2 kHz shelf lie above Nyquist;
    // their designs are clamped below it instead of turning unstable.
    for (double fs : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        OutputEffectChain chain;
        ASSERT_EQ (chain.prepare (fs, hostBlock), PrepareResult::ready);
        for (const auto* q : allBiquads (chain))
        {
            EXPECT_TRUE (isStable (*q));
            EXPECT_TRUE (std::isfinite (q->b0) && std::isfinite (q->b1) && std::isfinite (q->b2));
        }

        auto in = noise ((std::size_t) fs * 2, 1.0f, 7);
        // Two seconds of zeros follow two seconds of full-scale noise, so the tail shows whether
        // the state decays.
        in.resize (in.size() + (std::size_t) fs * 2, 0.0f);
        const auto out = run (chain, in, 480);
        float peak = 0.0f, tail = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            // This check must come before the peak: std::max (peak, NaN) returns peak and would
            // hide the NaN.
            ASSERT_TRUE (std::isfinite (out[i])) << i;
            peak = std::max (peak, std::fabs (out[i]));
            if (i >= out.size() - 1000)
                tail = std::max (tail, std::fabs (out[i]));
        }
        EXPECT_LT (peak, 20.0f);
        EXPECT_LT (tail, 1e-4f);
    }
    // A chain never prepared, or prepared and then refused, writes silence.
    const float one = 1.0f;
    float out = 1.0f;
    OutputEffectChain never;
    never.process (&one, &out, 1);
    EXPECT_EQ (out, 0.0f);
    for (const auto& r : enginetest::refusedByEveryProcessor())
    {
        SCOPED_TRACE (testing::Message() << r.sampleRate << " Hz, " << r.maxBlockSize << " samples");
        OutputEffectChain chain;
        // Preparing successfully first shows that a refusal also withdraws the earlier design
        // instead of leaving it running.
        ASSERT_EQ (chain.prepare (48000.0, hostBlock), PrepareResult::ready);
        EXPECT_EQ (chain.prepare (r.sampleRate, r.maxBlockSize), r.expected);
        EXPECT_FALSE (chain.isPrepared());
        out = 1.0f;
        chain.process (&one, &out, 1);
        EXPECT_EQ (out, 0.0f);
    }
}

TEST (OutputEffectChain, LongBlocksRunInSubBlocksWithTheSameResult)
{
    const auto in = noise (20000, 0.5f, 3);
    OutputEffectChain a, b, c, small;
    for (auto* chain : { &a, &b, &c })
        chain->prepare (48000.0, hostBlock);
    const auto whole = run (a, in, 20000);   // one call, ten times the work buffers
    const auto blocks = run (b, in, 333);
    // Bit equality means that smoothing and detection may not depend on where a block begins or
    // ends.
    EXPECT_EQ (0, std::memcmp (whole.data(), blocks.data(), whole.size() * sizeof (float)));

    auto inPlace = in;
    // Input and output share one buffer here, so a sample must be read before its place is
    // overwritten.
    c.process (inPlace.data(), inPlace.data(), (int) inPlace.size());
    EXPECT_EQ (0, std::memcmp (whole.data(), inPlace.data(), whole.size() * sizeof (float)));

    // Work buffers sized for a host that announced 64-sample blocks and then sends longer ones.
    ASSERT_EQ (small.prepare (48000.0, 64), PrepareResult::ready);
    const auto longerThanAnnounced = run (small, in, 333);
    EXPECT_EQ (0, std::memcmp (whole.data(), longerThanAnnounced.data(), whole.size() * sizeof (float)));
}

TEST (OutputEffectChain, RePrepareClearsStateAndFollowsTheNewRate)
{
    const auto in = noise (10000, 0.5f, 5);
    OutputEffectChain reused, fresh;
    reused.prepare (96000.0, hostBlock);
    // A changed target has to be undone by the next prepare() as well, or the comparison with the
    // fresh chain fails.
    reused.setPresenceMixTarget (1.0f);
    run (reused, in, 256);
    reused.prepare (44100.0, hostBlock);
    fresh.prepare (44100.0, hostBlock);
    const auto a = run (reused, in, 256);
    const auto b = run (fresh, in, 256);
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
    EXPECT_NEAR (gainDb (reused.getCrossoverHigh(), 3000.0, 44100.0), -3.0103, 0.01);
}

TEST (OutputEffectChain, ResetClearsTheStateAndKeepsDesignAndTargets)
{
    const auto in = noise (10000, 0.5f, 11);
    OutputEffectChain used, fresh;
    for (auto* chain : { &used, &fresh })
    {
        ASSERT_EQ (chain->prepare (48000.0, 512), PrepareResult::ready);
        chain->setPresenceMixTarget (1.0f);
        chain->setParallelLevelTarget (0.25f);
    }
    run (used, in, 512);
    used.reset();
    EXPECT_FLOAT_EQ (used.getPresenceMixTarget(), 1.0f);
    EXPECT_FLOAT_EQ (used.getParallelLevelTarget(), 0.25f);
    // Equality covers the smoothers too: after reset() they must start from where the fresh
    // chain's start, not from their settled values.
    const auto a = run (used, in, 512);
    const auto b = run (fresh, in, 512);
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
}

TEST (OutputEffectChain, ProcessAllocatesNothing)
{
    OutputEffectChain chain;
    chain.prepare (48000.0, hostBlock);
    auto buffer = noise (5000, 0.5f, 9);
    // Counting begins here, after prepare() and the test buffer have done their allocating.
    qotest::ScopedAllocationCount count;
    chain.setPresenceMixTarget (0.3f);
    chain.setParallelLevelTarget (0.1f);
    chain.process (buffer.data(), buffer.data(), 512);
    chain.process (buffer.data(), buffer.data(), 5000);
    chain.reset();   // nor does reset()
    EXPECT_EQ (count.allocations(), 0u);
}

TEST (SharedFollowersAndSmoothers, MatchTheirDefinitions)
{
    LevelFollower follower;
    follower.setup (32000.0f, 0.001f, 0.02f, true);
    // The coefficient is 1 - exp (-1 / (time * rate)): 0.001 s at 32 kHz is 32 samples, 0.02 s is
    // 640.
    EXPECT_FLOAT_EQ (follower.attackCoefficient, 1.0f - std::exp (-1.0f / 32.0f));
    EXPECT_FLOAT_EQ (follower.releaseCoefficient, 1.0f - std::exp (-1.0f / 640.0f));
    follower.step (-1.0f);   // rectified, rising: attack
    // Starting from 0 towards a rectified 1, one step covers the attack fraction, about 0.0308.
    EXPECT_FLOAT_EQ (follower.value, follower.attackCoefficient);
    const float before = follower.value;
    follower.step (0.0f);   // falling: release
    EXPECT_FLOAT_EQ (follower.value, before - before * follower.releaseCoefficient);

    // The fixed model-rate smoother is the 10 Hz design at 32 kHz.
    ParameterSmoother designed, fixed;
    // The fixed coefficients have to stay in step with this formula; changing one side alone
    // breaks the comparison.
    designed.setCascadedOnePoleLowPass (10.0f, 32000.0f);
    fixed.setFixedModelRateCoefficients();
    EXPECT_NEAR (designed.b0, fixed.b0, 1e-11);
    EXPECT_NEAR (designed.c1, fixed.c1, 1e-6);
    EXPECT_NEAR (designed.c2, fixed.c2, 1e-6);
}

}   // namespace outputEffectChainTest
