/*
 * Checks a noise generator that has two forms: a scalar one drawing doubles from a four-word
 * state, and a vector one filling floats from 32 lane words. The scalar draws are held to worked
 * values and a stepwise routine, the lane fill to worked values and modelFill. Later tests cover
 * the choice between the forms, which is made at init and kept in noAvx2. Drawing advances the
 * state, so a comparison needs two states seeded alike and drawn equally often.
 */
#include "synthlib/realtime/GaussianNoise.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace gaussianNoiseTest
{

using namespace Dorn;

namespace
{
bool machineHasAvx2()
{
    // The probe's flag is inverted: it returns 0 when AVX2 is present.
    return GaussianNoiseProbeNoAvx2() == 0;
}

// Lane-by-lane model of the eight-lane fill: the same xorshift32 steps and single-precision sums.
std::vector<float> modelFill (GaussianNoiseLanes& lanes, int count)
{
    std::vector<float> out;
    while (static_cast<int> (out.size()) < count)
    {
        // A block is computed whole even when fewer samples are wanted, so each lane moves on by
        // twelve steps per block. For count 100 four blocks run, 128 values are made and the last
        // 28 are dropped.
        float block[32];
        for (int k = 0; k < 32; ++k)
        {
            uint32_t v = lanes.lane[k];
            float acc = 0.0f;
            // Twelve signed words, scaled by 2^-32, are twelve terms in [-0.5, 0.5) with a
            // variance of 1/12 each, so the sum has a deviation of about 1 and stays within six of
            // zero.
            for (int step = 0; step < 12; ++step)
            {
                v ^= v << 13;
                v ^= v >> 17;
                v ^= v << 5;
                // Conversion and addition each round to single precision, so the terms must be
                // added in this order for the exact comparisons to hold.
                acc += static_cast<float> (static_cast<int32_t> (v));
            }
            lanes.lane[k] = v;
            block[k] = acc * 0x1p-32f;
        }
        for (int k = 0; k < 32 && static_cast<int> (out.size()) < count; ++k)
            out.push_back (block[k]);
    }
    return out;
}
}   // namespace

TEST (GaussianNoise, ScalarDrawsMatchTheWorkedValues)
{
    GaussianNoiseState s;
    GaussianNoiseSeed (s);
    EXPECT_EQ (s.x, 0xA1D31F49u);
    EXPECT_EQ (s.w, 0xE3B21AF0u);
    const double expected[] = { 0.8348285518, -0.4620310029, -0.1407530373, -0.2446691848 };
    for (double e : expected)
        EXPECT_NEAR (GaussianNoiseNext (s, 0.0, 1.0), e, 1e-9);

    // Mean and deviation apply after centring: mean + centred * deviation.
    GaussianNoiseState a, b;
    GaussianNoiseSeed (a);
    GaussianNoiseSeed (b);
    EXPECT_NEAR (GaussianNoiseNext (a, 2.0, 3.0), 2.0 + 3.0 * GaussianNoiseNext (b, 0.0, 1.0), 1e-12);
}

TEST (GaussianNoise, GroupedDrawsGiveTheStepwiseBitsAndStates)
{
    // States with single bits at the shifts' edges, all ones, the seed and mixed words; each is drawn
    // 5,000 times with a few means and deviations, and every draw and state word must match.
    GaussianNoiseState seeded;
    GaussianNoiseSeed (seeded);
    const GaussianNoiseState starts[] = {
        seeded,
        { 1u, 0u, 0u, 0u },
        { 0u, 0u, 0u, 1u },
        { 0u, 0x80000000u, 0u, 0u },
        { 0u, 0u, 0x00080000u, 0x00000100u },
        { 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { 0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu, 0x4B5A6978u },
    };
    const double settings[][2] = { { 0.0, 1.0 }, { 2.5, 0.3 }, { -1.0, 7.0 } };
    for (size_t s = 0; s < std::size (starts); ++s)
        for (const auto& setting : settings)
        {
            GaussianNoiseState grouped = starts[s], stepwise = starts[s];
            for (int i = 0; i < 5000; ++i)
            {
                const double a = GaussianNoiseNext (grouped, setting[0], setting[1]);
                const double b = GaussianNoiseNextStepwise (stepwise, setting[0], setting[1]);
                // Comparing bytes also tells 0 from -0, which == would not.
                ASSERT_EQ (std::memcmp (&a, &b, sizeof a), 0) << "start " << s << ", draw " << i;
                ASSERT_TRUE (grouped.x == stepwise.x && grouped.y == stepwise.y && grouped.z == stepwise.z
                             && grouped.w == stepwise.w)
                    << "start " << s << ", draw " << i;
            }
        }
}

TEST (GaussianNoise, LaneFillMatchesTheWorkedValuesAndTheLaneModel)
{
    if (! machineHasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    GaussianNoiseLanes lanes, model;
    GaussianNoiseSeed (lanes);
    GaussianNoiseSeed (model);
    EXPECT_EQ (lanes.lane[31], 0x92D68CC1u);

    std::vector<float> out (100);
    GaussianNoiseFill (lanes, out.data(), 100);
    EXPECT_NEAR (out[0], 0.87725f, 1e-5f);
    EXPECT_NEAR (out[1], 1.56800f, 1e-5f);
    EXPECT_NEAR (out[2], 0.59498f, 1e-5f);
    EXPECT_NEAR (out[3], -0.40091f, 1e-5f);
    EXPECT_NEAR (out[31], -0.26546f, 1e-5f);
    const std::vector<float> expected = modelFill (model, 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out[i], expected[i]) << i;
    // The states agree only if the fill took all 32 lanes through the whole fourth block, of which
    // just four values were kept.
    for (int k = 0; k < 32; ++k)
        ASSERT_EQ (lanes.lane[k], model.lane[k]);
}

TEST (GaussianNoise, PartialBlocksDiscardTheirRestAndEmptyFillsTouchNothing)
{
    if (! machineHasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    GaussianNoiseLanes lanes, model;
    GaussianNoiseSeed (lanes);
    GaussianNoiseSeed (model);
    // 99 lies far outside the range of a draw, so an untouched element can be told from a written
    // one.
    std::vector<float> out (64, 99.0f);

    GaussianNoiseFill (lanes, out.data(), 0);
    GaussianNoiseFill (lanes, out.data(), -5);
    EXPECT_EQ (out[0], 99.0f);
    EXPECT_EQ (lanes.lane[0], 0x92D68CA2u);

    // 33 samples need two blocks: all of the first and one value of the second, whose other 31 are
    // thrown away.
    GaussianNoiseFill (lanes, out.data(), 33);
    EXPECT_EQ (out[33], 99.0f);
    const std::vector<float> threeBlocks = modelFill (model, 96);
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ (out[i], threeBlocks[i]) << i;

    GaussianNoiseFill (lanes, out.data(), 31);   // starts a third block, not the rest of the second
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ (out[i], threeBlocks[64 + i]) << i;
}

TEST (GaussianNoise, SourceUsesTheScalarFormWhenForcedOrWithoutAvx2)
{
    // The forced setting is read at init; clearing it before the fill shows that the source keeps
    // the form it was given.
    GaussianNoiseForceScalarForTesting (true);
    GaussianNoiseSource source;
    GaussianNoiseSourceInit (source);
    GaussianNoiseForceScalarForTesting (false);
    EXPECT_EQ (source.noAvx2, 1);

    std::vector<float> out (5);
    GaussianNoiseSourceFill (source, out.data(), 5);
    GaussianNoiseState reference;
    GaussianNoiseSeed (reference);
    for (float v : out)
        EXPECT_EQ (v, static_cast<float> (GaussianNoiseNext (reference, 0.0, 1.0)));
    EXPECT_EQ (source.lanes.lane[0], 0x92D68CA2u);   // the lanes were not drawn from

    // The first argument is the highest CPUID leaf, the second the feature word of leaf 7, where
    // bit 5 means AVX2. With a highest leaf of 6 there is no leaf 7, so the result is 1 whatever
    // the word says.
    EXPECT_EQ (GaussianNoiseNoAvx2FromCpuid (6, 0xFFFFFFFFu), 1);
    EXPECT_EQ (GaussianNoiseNoAvx2FromCpuid (7, 1u << 5), 0);
    EXPECT_EQ (GaussianNoiseNoAvx2FromCpuid (13, ~(1u << 5)), 1);

    GaussianNoiseSource probed;
    GaussianNoiseSourceInit (probed);
    EXPECT_EQ (probed.noAvx2, machineHasAvx2() ? 0 : 1);
}

TEST (GaussianNoise, BothFormsAreStandardNormalWithinSixAndAllocateNothing)
{
    std::vector<float> values (1 << 16);
    for (int form = 0; form < 2; ++form)
    {
        GaussianNoiseForceScalarForTesting (form == 0);
        GaussianNoiseSource source;
        GaussianNoiseSourceInit (source);
        GaussianNoiseForceScalarForTesting (false);
        if (form == 1 && source.noAvx2 != 0)
            continue;
        {
            qotest::ScopedAllocationCount count;
            GaussianNoiseSourceFill (source, values.data(), static_cast<int32_t> (values.size()));
            EXPECT_EQ (count.allocations(), 0u);
        }
        double sum = 0.0, squares = 0.0;
        for (float v : values)
        {
            ASSERT_GE (v, -6.0f);
            ASSERT_LT (v, 6.0f);
            sum += v;
            squares += static_cast<double> (v) * v;
        }
        const double mean = sum / values.size();
        const double deviation = std::sqrt (squares / values.size() - mean * mean);
        // With 65536 values the mean of a standard normal scatters by about 1/256 = 0.0039, so
        // 0.02 leaves a margin of five deviations.
        EXPECT_NEAR (mean, 0.0, 0.02) << "form " << form;
        EXPECT_NEAR (deviation, 1.0, 0.02) << "form " << form;
    }
}

}   // namespace gaussianNoiseTest
