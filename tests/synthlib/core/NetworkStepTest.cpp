// Frame step and output step against hand-computed values and a direct evaluation of the same
// tensors; ring wrap-around; no allocation per frame.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "synthlib/core/KernelLevels.h"
#include "tests/support/AllocationCounter.h"
#include "tests/synthlib/core/NetworkTestSupport.h"
#include "tests/synthlib/core/ReferenceNetwork.h"

using namespace Dorn;

namespace
{
using voicegen::NetworkShape;
using voicegen::NetworkTensors;

// Comparing bit patterns is stricter than comparing floats: it tells -0 from +0, and it lets a NaN
// equal the same NaN, which float equality never does. Copying the bytes avoids reading a float
// through an integer pointer.
uint32_t bits (float f)
{
    uint32_t u;
    std::memcpy (&u, &f, 4);
    return u;
}

TEST (FastActivations, ReferenceValues)
{
    EXPECT_EQ (fastPow2 (0.0f), 1.0f);
    EXPECT_EQ (fastPow2 (1.0f), 2.0f);
    EXPECT_EQ (fastPow2 (3.0f), 8.0f);
    // The power function is an approximation. It is exact at the arguments 0, 1 and 3 above, but
    // here it misses 0.5 by about 1e-5, and that error is part of the expected result.
    EXPECT_FLOAT_EQ (fastPow2 (-1.0f), 0.50001144f);
    EXPECT_EQ (fastSigmoid (0.0f), 0.5f);
    EXPECT_FLOAT_EQ (fastSigmoid (1.0f), 0.73105836f);
    EXPECT_FLOAT_EQ (fastSigmoid (-1.0f), 0.26894066f);
    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (fastTanh (1.0f), 0.76160502f);
    // The fast form must stay distinguishable from the library function. Swapping in std::tanh
    // would change network outputs that other tests compare exactly.
    EXPECT_NE (fastTanh (1.0f), std::tanh (1.0f));
    EXPECT_FLOAT_EQ (fastTanh (0.5f), 0.46211672f);

    EXPECT_EQ (bits (fastPow2 (-126.0f)), 0x008000A7u);
    // Arguments below -126 are clamped, so -500 gives the same bits as -126. The result stays just
    // above the smallest normal float, 0x00800000, and never becomes zero or denormal.
    EXPECT_EQ (bits (fastPow2 (-500.0f)), 0x008000A7u);
    EXPECT_EQ (fastSigmoid (20.0f), 1.0f);
    EXPECT_EQ (fastTanh (20.0f), 1.0f);
    EXPECT_EQ (fastTanh (-20.0f), -1.0f);

    // Float equality would accept +0 here, so the bits are compared to show that the sign of zero
    // survives.
    EXPECT_EQ (bits (leaky (-0.0f)), bits (-0.0f));
    // The clipped form limits only the top, at 4. Negative arguments keep the small slope of about
    // 0.01, so -10 gives roughly -0.1, and the plain form passes 10 through unchanged.
    EXPECT_EQ (clippedLeaky (10.0f), 4.0f);
    EXPECT_EQ (clippedLeaky (-10.0f), -0.099999994f);
    EXPECT_EQ (leaky (10.0f), 10.0f);
}

TEST (FastActivations, ArgumentsOutsideTheDefinedRangeStayDefined)
{
    // Saturating instead of converting out of range: no undefined behaviour under UBSan.
    for (float x : { 1.0e30f, -1.0e30f, 200.0f, -200.0f, INFINITY, -INFINITY, NAN })
    {
        (void) fastPow2 (x);
        (void) fastSigmoid (x);
        (void) fastTanh (x);
    }
}

/** Edge arguments of the activations (zeros, the pow2 clamp, saturation, infinities, NaN), then a
    fine sweep over the range the networks use. */
std::vector<float> activationArguments()
{
    // Several values sit in pairs on either side of a limit: 4 and 4.0001 around the leaky cap,
    // -126 and -130 around the lower clamp of the power function, and 127.9 and 128.5 around the
    // point where 2^x leaves the float range.
    std::vector<float> xs { 0.0f,    -0.0f,  1.0f,    -1.0f,    0.5f,     4.0f,      4.0001f,  -126.0f,
                            -130.0f, 20.0f,  -20.0f,  -44.0f,   88.0f,    -88.0f,    1.0e-30f, -1.0e-30f,
                            127.9f,  128.5f, 1.0e30f, -1.0e30f, INFINITY, -INFINITY, NAN };
    // The uneven step adds about 8760 arguments that mostly fall between round numbers, where an
    // approximation is more likely to differ between two ways of computing it.
    for (float x = -60.0f; x < 60.0f; x += 0.0137f)
        xs.push_back (x);
    return xs;
}

TEST (FastActivations, FourLaneFormsMatchTheScalarForms)
{
    using namespace FastActivation;
    std::vector<float> xs = activationArguments();
    // The loop below loads four values at a time, so the list is padded to a multiple of four.
    // Without this the last load would read past the end of the vector.
    while (xs.size() % 4 != 0)
        xs.push_back (0.25f);
    auto check = [&] (auto vf, auto sf, const char* name)
    {
        for (size_t i = 0; i < xs.size(); i += 4)
        {
            float out[4];
            // The unaligned load and store are needed because neither the vector's storage nor the
            // local array is sure to start on a 16-byte boundary.
            _mm_storeu_ps (out, vf (_mm_loadu_ps (xs.data() + i)));
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ (bits (out[k]), bits (sf (xs[i + k]))) << name << " at " << xs[i + k];
        }
    };
    check (pow2x4, fastPow2, "pow2");
    check (sigmoidx4, fastSigmoid, "sigmoid");
    check (tanhx4, fastTanh, "tanh");
    check (leakyx4, leaky, "leaky");
    check (clippedLeakyx4, clippedLeaky, "clippedLeaky");
}

/** The AVX2 level's array forms, over every length from 1 to 41 (whole groups of eight and every
    partial group, in place and not) and over the whole argument list. */
TEST (FastActivations, EightLaneFormsMatchTheScalarForms)
{
    KernelTable t;
    // The array forms are called directly below, so the processor has to support them first.
    // Setting up level 0 answers that question, and a machine without it skips the test instead of
    // stopping on an illegal instruction.
    if (! KernelTableInitForLevel (t, 0))
        GTEST_SKIP() << "the processor has no AVX2 level";
    const ActivationKernels& a = kActivationsAvx2;
    const std::vector<float> xs = activationArguments();
    const struct
    {
        ActivationKernel vf;
        float (*sf) (float);
        const char* name;
    } forms[] = { { a.pow2, fastPow2, "pow2" },
                  { a.sigmoid, fastSigmoid, "sigmoid" },
                  { a.tanh, fastTanh, "tanh" },
                  { a.leaky, leaky, "leaky" },
                  { a.clippedLeaky, clippedLeaky, "clippedLeaky" } };
    for (const auto& f : forms)
    {
        SCOPED_TRACE (f.name);
        auto check = [&] (size_t first, int32_t n, bool inPlace)
        {
            // a guard value after the range shows a store past its end
            std::vector<float> in (xs.begin() + long (first), xs.begin() + long (first) + n),
                out (size_t (n) + 1, -3.0f);
            // The input gets its guard too, since it is also the destination when working in
            // place. The value must be added before the pointer is taken, because growing the
            // vector can move its storage.
            in.push_back (-3.0f);
            float* dst = inPlace ? in.data() : out.data();
            f.vf (in.data(), dst, n);
            // The expected value is computed from the original list, not from the input buffer,
            // which the in-place call has already overwritten.
            for (int32_t k = 0; k < n; ++k)
                ASSERT_EQ (bits (dst[k]), bits (f.sf (xs[first + size_t (k)])))
                    << "at " << xs[first + size_t (k)] << ", n " << n << (inPlace ? ", in place" : "");
            EXPECT_EQ (dst[n], -3.0f) << "n " << n;
        };
        // Lengths up to 41 cover every remainder from 0 to 7 after zero to five whole groups of
        // eight. The start shifts with the length, so neighbouring lengths do not begin with the
        // same arguments: length 8 starts at entry 3, length 9 at entry 4.
        for (int32_t n = 1; n <= 41; ++n)
            for (bool inPlace : { false, true })
                check (size_t (n) % 5, n, inPlace);
        check (0, int32_t (xs.size()), false);
    }
}

/** The AVX2 level's gate: tanh of the first R values times sigmoid of the next R, for R with and without
    a partial group, every argument in both halves, in place (as the network runs it) and not. */
TEST (FastActivations, EightLaneGateMatchesTheScalarForms)
{
    KernelTable t;
    if (! KernelTableInitForLevel (t, 0))
        GTEST_SKIP() << "the processor has no AVX2 level";
    const std::vector<float> xs = activationArguments();
    // Each window takes 2R arguments and moves on by R, so consecutive windows overlap by half. An
    // argument seen in one half of a window comes up in the other half of the next one, apart from
    // those at the ends of the list.
    for (int32_t R : { 1, 3, 7, 8, 9, 16, 21, 64, 67 })
        for (size_t start = 0; start + size_t (2 * R) <= xs.size(); start += size_t (R))
            for (bool inPlace : { false, true })
            {
                // the sigmoid half reads the arguments backwards, so each pairs with others than the tanh half's
                std::vector<float> in (size_t (2 * R));
                // With R = 3 and start 0 the tanh half gets entries 0, 1, 2 and the sigmoid half
                // entries 5, 4, 3, so the pairs are 0 with 5, 1 with 4 and 2 with 3.
                for (int32_t j = 0; j < R; ++j)
                {
                    in[size_t (j)] = xs[start + size_t (j)];
                    in[size_t (R + j)] = xs[start + size_t (2 * R - 1 - j)];
                }
                // The in-place call writes its R results over the tanh half, so the arguments are
                // saved first to compute the expected products.
                const std::vector<float> args = in;
                std::vector<float> out (size_t (R) + 1, -3.0f);
                float* dst = inPlace ? in.data() : out.data();
                kActivationsAvx2.gate (in.data(), dst, R);
                for (int32_t j = 0; j < R; ++j)
                    ASSERT_EQ (bits (dst[j]), bits (fastTanh (args[size_t (j)]) * fastSigmoid (args[size_t (R + j)])))
                        << "R " << R << ", at " << args[size_t (j)] << " and " << args[size_t (R + j)]
                        << (inPlace ? ", in place" : "");
                // Comparing bytes lets the NaN arguments count as unchanged.
                EXPECT_EQ (std::memcmp (in.data() + R, args.data() + R, size_t (R) * sizeof (float)), 0)
                    << "the sigmoid half is left as it was";
                // In place, the entry after the results is the first sigmoid argument and not a
                // guard. The comparison above already covers it.
                if (! inPlace)
                {
                    EXPECT_EQ (out[size_t (R)], -3.0f) << "R " << R;
                }
            }
}

/** R = 1, S = 1, H = 1, O = 1: every value below is worked out by hand from the formulas. */
TEST (NetworkStep, HandComputedKindZero)
{
    NetworkShape s;
    s.groupInputWidths = { 1 };
    s.groupOutputWidths = { 1 };
    s.residualWidth = 1;
    s.skipWidth = 1;
    s.postWidth = 1;
    s.kernelSize = 2;
    s.dilations = { 1 };
    s.skipActivation = Activation::leakyRelu;   // leaky
    s.postActivation = Activation::leakyRelu;
    // Everything starts at zero and only the weights on the traced path are set, so no other term
    // can enter the results. All of them are exact in half precision, so a level that stores
    // halves loads the same numbers.
    auto t = voicegen::NetworkZeroTensors (s);
    t.input.weight = { 0.5f };
    // The first row feeds the tanh half and the second the sigmoid half. A zero gate row makes the
    // sigmoid exactly 0.5, the factor that appears in g1 and g2.
    t.blocks[0].dilated.weight = { 0.25f, 1.0f, /* gate row */ 0.0f, 0.0f };   // taps oldest first
    t.blocks[0].skip.weight = { 2.0f };
    t.post[0][0].weight = { -1.0f };
    t.finals[0].weight = { 3.0f };
    t.finals[0].bias = { 0.125f };

    for (int level : nettest::availableLevels())
    {
        SCOPED_TRACE (level);
        // Every level gets a newly loaded network and state. The history left by an earlier level
        // would change the first frame.
        nettest::Loaded n;
        n.load (s, t, level, false);
        float skip = 0.0f, out = 0.0f;

        // frame 1: a = 0.5; dilated = 1.0 * 0.5 (newest) + 0.25 * 0 = 0.5; gate = tanh(0.5) * sigmoid(0)
        const float in1 = 1.0f;
        NetworkStep (n.network, n.state, &in1, nullptr, &skip, 0);
        const float g1 = fastTanh (0.5f) * 0.5f;
        EXPECT_EQ (skip, leaky (2.0f * g1));
        NetworkOutputStep (n.network, n.state, &skip, &out);
        // In numbers: g1 is about 0.231 and the skip value 0.462. The post layer turns that into
        // -0.462, the leaky slope reduces it to about -0.0046, and 3 times that plus 0.125 gives
        // about 0.111.
        EXPECT_EQ (out, 3.0f * leaky (-1.0f * skip) + 0.125f);

        // frame 2: a = -1; dilated = 1.0 * -1 + 0.25 * 0.5
        const float in2 = -2.0f;
        NetworkStep (n.network, n.state, &in2, nullptr, &skip, 0);
        // The 0.125 is the older tap: weight 0.25 times the 0.5 that frame 1 left in the history.
        // The sum is -0.875, so this time the skip activation works on its negative side.
        const float g2 = fastTanh (-1.0f + 0.125f) * 0.5f;
        EXPECT_EQ (skip, leaky (2.0f * g2));
        NetworkOutputStep (n.network, n.state, &skip, &out);
        EXPECT_EQ (out, 3.0f * leaky (-1.0f * skip) + 0.125f);
        // the output step changes no ring: calling it again gives the same value
        float again = 0.0f;
        NetworkOutputStep (n.network, n.state, &skip, &again);
        EXPECT_EQ (again, out);
    }
}

/** Conditioning and embedding through a block's conditioning matrix, with the leaky cap on and off. */
TEST (NetworkStep, HandComputedConditioningEmbeddingAndClip)
{
    NetworkShape s;
    s.groupInputWidths = { 1 };
    s.groupOutputWidths = { 1 };
    s.residualWidth = 1;
    s.skipWidth = 1;
    s.postWidth = 1;
    // A single tap means the block keeps no history that matters, so the two steps below differ
    // only in the embedding row.
    s.kernelSize = 1;
    s.dilations = { 1 };
    s.conditioningWidth = 1;
    s.embeddingWidth = 1;
    s.embeddingRows = 2;
    s.skipActivation = Activation::leakyRelu;
    auto t = voicegen::NetworkZeroTensors (s);
    // Two rows of width one: index 0 selects 1 and index 1 selects -3.
    t.embedding = { 1.0f, -3.0f };
    // Each row holds the conditioning weights first and the embedding weights after them. With
    // conditioning 2, row 0 gives 2 + 0.5 = 2.5 and row 1 gives 2 - 1.5 = 0.5.
    t.blocks[0].conditioning = { 1.0f, 0.5f, /* gate row */ 0.0f, 0.0f };
    t.blocks[0].skip.weight = { 10.0f };
    for (bool clip : { false, true })
    {
        SCOPED_TRACE (clip);
        nettest::Loaded n;
        n.load (s, t, 3, clip);
        const float in = 0.0f, cond = 2.0f;
        float skip = 0.0f;
        // g = 1.0 x 2.0 + 0.5 x embedding; gate = tanh (g) x sigmoid (0) = tanh (g) x 0.5
        NetworkStep (n.network, n.state, &in, &cond, &skip, 0);
        const float high = 10.0f * (fastTanh (2.5f) * 0.5f);   // 4.93: above the cap
        EXPECT_EQ (skip, clip ? 4.0f : high);
        NetworkStep (n.network, n.state, &in, &cond, &skip, 1);
        // About 2.31, which is below the cap, so the expected value is the same with clipping on
        // and off.
        const float low = 10.0f * (fastTanh (0.5f) * 0.5f);
        EXPECT_EQ (skip, low);
    }
}

/** Kind 1: the first block's skip output is delayed by the second block's centring delay. */
TEST (NetworkStep, HandComputedKindOneDelaysEarlierSkips)
{
    NetworkShape s;
    s.kind = NetworkKind::centred;
    s.groupInputWidths = { 1 };
    s.groupOutputWidths = { 1 };
    s.residualWidth = 1;
    s.skipWidth = 1;
    s.postWidth = 1;
    s.kernelSize = 3;
    // With three taps a block's centre lies one dilation back, so the delays add up as 0, 0 + 1 =
    // 1 and 1 + 2 = 3. Block 0's skip output waits 3 - 1 = 2 frames to line up with block 1's.
    s.dilations = { 1, 2 };   // D = [0, 1, 3]: block 0's skip enters 2 frames late
    s.skipActivation = Activation::leakyRelu;
    auto t = voicegen::NetworkZeroTensors (s);
    t.input.weight = { 1.0f };
    t.blocks[0].dilated.weight = { 0, 0, 1, 0, 0, 0 };   // newest tap only, gate 0
    t.blocks[0].skip.weight = { 1.0f };
    // block 1 sees block 0's gated output but contributes nothing to the skip sum
    t.blocks[1].skip.weight = { 0.0f };
    t.post[0][0].weight = { 1.0f };
    t.finals[0].weight = { 1.0f };

    nettest::Loaded n;
    n.load (s, t, 3, false);
    EXPECT_EQ (n.network.centringDelays[2], 3);
    std::vector<float> skips;
    const float inputs[] = { 1.0f, 0.5f, 0.25f, 0.0f, 0.0f };
    for (float in : inputs)
    {
        float skip = 0.0f;
        NetworkStep (n.network, n.state, &in, nullptr, &skip, 0);
        skips.push_back (skip);
    }
    // The first two frames read ring rows that have not been written yet and are still zero. From
    // the third frame on, each output belongs to the input two frames earlier, so skips[2] comes
    // from the input 1.0.
    EXPECT_EQ (skips[0], 0.0f);
    EXPECT_EQ (skips[1], 0.0f);
    EXPECT_EQ (skips[2], fastTanh (1.0f) * 0.5f);
    EXPECT_EQ (skips[3], fastTanh (0.5f) * 0.5f);
    EXPECT_EQ (skips[4], fastTanh (0.25f) * 0.5f);
}

// One network layout to compare. The conditioning and embedding fields are widths, and 0 turns
// that input off. The clip flag selects the leaky cap and also, in the test body, the skip
// activation and the size of the weights.
struct StepCase
{
    const char* name;
    int kind;
    int conditioning;
    int embedding;
    bool conditioningSkip;
    bool clip;
    int groups;
    int inputTaps;
};

class NetworkStepAgainstReference : public ::testing::TestWithParam<StepCase>
{
};

TEST_P (NetworkStepAgainstReference, MatchesDirectEvaluation)
{
    const auto& c = GetParam();
    NetworkShape s;
    s.kind = static_cast<NetworkKind> (c.kind);
    s.groupInputWidths.assign (size_t (c.groups), 3);
    s.groupOutputWidths.assign (size_t (c.groups), 5);
    s.inputTaps = c.inputTaps;
    s.kernelSize = 3;
    s.dilations = { 1, 2, 4 };
    // The widths 7, 6 and 9 differ from each other and none is a multiple of four or eight.
    // Mixed-up dimensions would show, and vector loops have to deal with partial groups.
    s.residualWidth = 7;
    s.skipWidth = 6;
    s.postWidth = 9;
    s.postLayerCount = 2;
    s.conditioningWidth = c.conditioning;
    s.embeddingWidth = c.embedding;
    s.embeddingRows = c.embedding > 0 ? 3 : 0;
    s.conditioningSkip = c.conditioningSkip;
    // The cap belongs to the leaky activation, so clipped cases need it here. The other cases use
    // tanh and so exercise a second skip activation.
    s.skipActivation = c.clip ? Activation::leakyRelu : Activation::tanh;
    s.postActivation = Activation::leakyRelu;
    s.outputActivation = Activation::tanh;
    // Large weights push the leaky activations past the cap when clip is on.
    // Weights representable in half precision, so that level 0 (half storage) differs from the
    // direct evaluation only by its fused multiply-adds.
    auto t = voicegen::NetworkSeededTensors (s, 1234u, c.clip ? 3.0f : 0.6f);
    // Rounding has to come before both the load and the reference are built from these tensors.
    // Otherwise level 0 would also differ by what its storage drops.
    voicegen::NetworkTensorsRoundToHalf (t);

    for (int level : nettest::availableLevels())
    {
        SCOPED_TRACE (level);
        nettest::Loaded n;
        n.load (s, t, level, c.clip);
        reference::Network ref (s, t, c.clip);
        const int O = s.groupOutputWidths[0];
        // The output has room for every group but is filled with -7 first. The output activation
        // is tanh, which stays within -1 and 1, so a -7 found after the step can only be an entry
        // that was not written.
        std::vector<float> skip (size_t (s.skipWidth)), out (size_t (O * c.groups), -7.0f);
        bool sawCap = false;
        // The block with dilation 4 looks back 8 frames in a ring of 16 rows. Forty frames take it
        // round more than twice, so reads across the wrap are compared as well.
        for (int frame = 0; frame < 40; ++frame)
        {
            std::vector<float> input (size_t (s.inputWidth()));
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = std::sin (0.3f * float (frame) + float (i));
            // At least one element is kept so that the pointer passed on is valid even when the
            // network takes no conditioning. The same minimum on the next modulo avoids dividing
            // by zero when there are no embedding rows.
            std::vector<float> cond (size_t (std::max (1, s.conditioningWidth)));
            for (size_t i = 0; i < cond.size(); ++i)
                cond[i] = std::cos (0.2f * float (frame) * float (i + 1));
            const int embeddingIndex = frame % std::max (1, s.embeddingRows);

            NetworkStep (n.network, n.state, input.data(), cond.data(), skip.data(), embeddingIndex);
            NetworkOutputStep (n.network, n.state, skip.data(), out.data());
            // The reference keeps its own history, so it has to be stepped exactly once per frame,
            // with the same inputs, to stay in line with the network.
            const auto refSkip = ref.step (input, cond, embeddingIndex);
            const auto refOut = ref.output (refSkip);
            for (int j = 0; j < s.skipWidth; ++j)
            {
                // The tolerance is absolute for values up to 1 and relative above: 0.001 for a
                // result of 0.2, but 0.004 for one of 4. Other levels have to match the reference
                // exactly, so a change in the order of their additions would fail here.
                if (level == 0)
                {
                    EXPECT_NEAR (skip[size_t (j)], refSkip[size_t (j)],
                                 1e-3f * std::max (1.0f, std::fabs (refSkip[size_t (j)])))
                        << "frame " << frame;
                }
                else
                {
                    EXPECT_EQ (skip[size_t (j)], refSkip[size_t (j)]) << "frame " << frame;
                }
                // Exact comparison is right because a capped value is the constant 4 itself, not
                // the result of a calculation near it.
                sawCap = sawCap || refSkip[size_t (j)] == 4.0f;
            }
            for (int j = 0; j < O; ++j)
            {
                if (level == 0)
                {
                    EXPECT_NEAR (out[size_t (j)], refOut[size_t (j)],
                                 1e-3f * std::max (1.0f, std::fabs (refOut[size_t (j)])))
                        << "frame " << frame;
                }
                else
                {
                    EXPECT_EQ (out[size_t (j)], refOut[size_t (j)]) << "frame " << frame;
                }
            }
            // only group 0 is written
            for (size_t j = size_t (O); j < out.size(); ++j)
                EXPECT_EQ (out[j], -7.0f);
        }
        // This checks the case rather than the network. With smaller weights no output might reach
        // the cap, and the comparison would pass without testing it.
        if (c.clip)
        {
            EXPECT_TRUE (sawCap) << "the case should reach the leaky cap";
        }
    }
}

// After the name the columns are kind, conditioning width, embedding width, skip projection, clip,
// groups and input taps. Both kinds appear plain, with conditioning and with clipping, and the
// third row has an embedding without conditioning. The two-group rows are the ones in which the -7
// check has entries to look at.
INSTANTIATE_TEST_SUITE_P (Cases, NetworkStepAgainstReference,
                          ::testing::Values (StepCase { "causal_plain", 0, 0, 0, false, false, 1, 1 },
                                             StepCase { "causal_conditioning", 0, 4, 0, false, false, 1, 2 },
                                             StepCase { "causal_embedding_only", 0, 0, 3, true, false, 1, 1 },
                                             StepCase { "causal_conditioning_embedding_skip", 0, 2, 3, true, true, 2,
                                                        3 },
                                             StepCase { "centred_plain", 1, 0, 0, false, false, 1, 4 },
                                             StepCase { "centred_conditioning_embedding", 1, 3, 2, true, false, 1, 3 },
                                             StepCase { "centred_clip_two_groups", 1, 0, 0, false, true, 2, 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (NetworkStep, FreshStateWithZeroInputGivesZero)
{
    NetworkShape s;
    s.skipActivation = Activation::leakyRelu;
    const auto t = voicegen::NetworkZeroTensors (s);
    nettest::Loaded n;
    n.load (s, t, 3, false);
    // The outputs start at 1 so that the zeros expected below must have been written by the two
    // steps.
    std::vector<float> in (2, 0.0f), skip (4, 1.0f), out (2, 1.0f);
    NetworkStep (n.network, n.state, in.data(), nullptr, skip.data(), 0);
    NetworkOutputStep (n.network, n.state, skip.data(), out.data());
    for (float v : skip)
        EXPECT_EQ (v, 0.0f);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);
}

TEST (NetworkStep, RingCountersWrapAround)
{
    NetworkShape s;
    s.kind = NetworkKind::centred;
    s.inputTaps = 3;
    s.kernelSize = 2;
    s.dilations = { 1, 2, 4 };
    const auto t = voicegen::NetworkSeededTensors (s, 77u, 0.8f);
    // Two networks with the same tensors and separate states. Running them side by side makes the
    // starting counter the only difference.
    nettest::Loaded fresh, wrapped;
    fresh.load (s, t, 3, true);
    wrapped.load (s, t, 3, true);
    // All rows are zero after creation, so a state whose counters sit just below 2^32 must behave
    // exactly like a fresh one while they wrap.
    auto preset = [] (HistoryRing& r) { r.counter = 0xFFFFFFFDu; };
    // The preset is three below 2^32, so the counters pass zero early in the 20 frames. Row
    // numbers derived from a counter stay continuous there only if the row count divides 2^32,
    // which the powers of two in the ring size test do.
    preset (wrapped.state.input);
    for (int l = 0; l < wrapped.state.blockCount; ++l)
    {
        // Both kinds of ring are preset along with the input ring, so the wrap is tested in every
        // history the step uses.
        preset (wrapped.state.blockRings[l]);
        preset (wrapped.state.skipRings[l]);
    }
    std::vector<float> a (4), b (4), outA (2), outB (2);
    for (int frame = 0; frame < 20; ++frame)
    {
        const float in[2] = { float (frame % 5) - 2.0f, 0.5f };
        NetworkStep (fresh.network, fresh.state, in, nullptr, a.data(), 0);
        NetworkStep (wrapped.network, wrapped.state, in, nullptr, b.data(), 0);
        NetworkOutputStep (fresh.network, fresh.state, a.data(), outA.data());
        NetworkOutputStep (wrapped.network, wrapped.state, b.data(), outB.data());
        EXPECT_EQ (a, b) << "frame " << frame;
        EXPECT_EQ (outA, outB) << "frame " << frame;
    }
    // A counter this small shows that the wrap really happened. Without it, equal outputs would
    // prove nothing about the wrap.
    EXPECT_LT (wrapped.state.input.counter, 100u);
}

TEST (NetworkStep, AllocatesNothingOverTenThousandFrames)
{
    NetworkShape s;
    s.kind = NetworkKind::centred;
    s.groupInputWidths = { 8 };
    s.groupOutputWidths = { 4 };
    s.inputTaps = 2;
    s.residualWidth = 32;
    s.skipWidth = 32;
    s.postWidth = 32;
    s.postLayerCount = 2;
    s.dilations = { 1, 2, 4, 8 };
    s.conditioningWidth = 3;
    s.embeddingWidth = 2;
    s.embeddingRows = 2;
    s.conditioningSkip = true;
    const auto t = voicegen::NetworkSeededTensors (s, 5u, 0.3f);
    for (int level : nettest::availableLevels())
    {
        SCOPED_TRACE (level);
        nettest::Loaded n;
        n.load (s, t, level, true);
        // All buffers are created before counting starts, and loading the network is finished by
        // then, so the count covers only the two step functions.
        std::vector<float> in (8, 0.25f), cond (3, 0.5f), skip (32), out (4);
        qotest::ScopedAllocationCount count;
        for (int i = 0; i < 10000; ++i)
        {
            in[0] = float (i % 7);
            // The embedding row alternates between 0 and 1, and the first input changes every
            // frame, so the loop does not repeat one unchanged call.
            NetworkStep (n.network, n.state, in.data(), cond.data(), skip.data(), i & 1);
            NetworkOutputStep (n.network, n.state, skip.data(), out.data());
        }
        EXPECT_EQ (count.allocations(), 0u) << "level " << level;
    }
}

TEST (NetworkStep, EmbeddingReachesOnlyTheSkipProjectionWithoutConditioning)
{
    NetworkShape s;
    // The conditioning width U stays 0 while the embedding width E is 2, so the only path from the
    // embedding to the output is the skip projection.
    s.embeddingWidth = 2;
    s.embeddingRows = 2;
    s.conditioningSkip = true;
    s.skipActivation = Activation::leakyRelu;
    auto t = voicegen::NetworkZeroTensors (s);
    t.embedding = { 1.0f, 0.0f, 0.0f, 1.0f };
    for (auto& b : t.blocks)
        std::fill (b.conditioning.begin(), b.conditioning.end(), 5.0f);   // must not be applied (U = 0)
    t.conditioningSkip.weight = { 1, 0, 0, 1, 2, 2, 0, 0 };               // S = 4 rows of U+E = 2
    nettest::Loaded n;
    n.load (s, t, 3, false);
    std::vector<float> in (2, 0.0f), skip (4);
    // Index 1 selects the row (0, 1). The projection rows (1, 0), (0, 1), (2, 2) and (0, 0) turn
    // it into 0, 1, 2, 0, and the leaky activation leaves values from 0 upwards alone. Row (1, 0)
    // in the next step swaps the first two results.
    NetworkStep (n.network, n.state, in.data(), nullptr, skip.data(), 1);
    EXPECT_EQ (skip, (std::vector<float> { 0.0f, 1.0f, 2.0f, 0.0f }));
    NetworkStep (n.network, n.state, in.data(), nullptr, skip.data(), 0);
    EXPECT_EQ (skip, (std::vector<float> { 1.0f, 0.0f, 2.0f, 0.0f }));
}

TEST (NetworkStep, StateSizesFollowTheNetwork)
{
    NetworkShape s;
    s.kind = NetworkKind::centred;
    s.inputTaps = 3;
    s.kernelSize = 3;
    s.dilations = { 1, 4 };
    s.residualWidth = 5;
    s.groupInputWidths = { 9 };
    const auto t = voicegen::NetworkZeroTensors (s);
    nettest::Loaded n;
    n.load (s, t, 3, false);
    EXPECT_EQ (n.state.input.rows, 4);
    // Strides are rounded up to a multiple of eight floats: the input width 9 becomes 16, and the
    // residual width 5 becomes 8 further down.
    EXPECT_EQ (n.state.input.stride, 16);
    // A block looks back (3 - 1) times its dilation, which is 2 frames here and 8 in the next
    // block. The ring needs one more row than that for the current frame, rounded up to a power of
    // two: 3 becomes 4 and 9 becomes 16.
    EXPECT_EQ (n.state.blockRings[0].rows, 4);    // > 2
    EXPECT_EQ (n.state.blockRings[1].rows, 16);   // > 8
    EXPECT_EQ (n.state.blockRings[0].stride, 8);
    // Q = [.., 1 + 2 + 8, 1 + 8]
    EXPECT_EQ (n.state.skipRings[0].rows, 16);
    EXPECT_EQ (n.state.skipRings[1].rows, 16);
}
}   // namespace
