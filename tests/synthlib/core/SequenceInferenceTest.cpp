// Whole-sequence inference against the same networks stepped frame by frame with the warm-up
// and latency rules, the frame grid edge cases and the recurrent encoding path.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"
#include "tests/synthlib/core/NetworkTestSupport.h"
#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/RecurrentEncoder.h"
#include "synthlib/core/SequenceInference.h"

using namespace Dorn;

namespace
{
using voicegen::NetworkShape;

/** A bundle with its own arena; phonemes a..e, compact features of the current entry only. */
struct Bundle
{
    Bundle()
        : arena (1 << 24)
    {
        for (int i = 0; i < 5; ++i)
            bundle.phonemes[std::string (1, char ('a' + i))] = i;
        bundle.phonemeCount = 5;
        bundle.minPhonemeDuration = 0.01f;
        bundle.maxPhonemeDuration = 2.0f;
        bundle.framePeriod = 0.25f;
    }
    // The recurrent part has an arena of its own to release, while the networks are loaded into
    // the bundle's shared arena.
    ~Bundle() { RecurrentWeightsRelease (bundle.recurrent); }

    // The fixed 1 turns clipping on; the test that needs both settings loads its network itself.
    void loadMain (const NetworkShape& s, uint32_t seed, int level = 3)
    {
        main = voicegen::NetworkDocument (s, voicegen::NetworkSeededTensors (s, seed, 0.7f));
        LoadNetworkWeightsWithKernels (bundle.mainNetwork, main, arena.arena, 1, nettest::tableFor (level));
    }
    void loadSecond (const NetworkShape& s, uint32_t seed)
    {
        second = voicegen::NetworkDocument (s, voicegen::NetworkSeededTensors (s, seed, 0.7f));
        LoadNetworkWeightsWithKernels (bundle.secondNetwork, second, arena.arena, 1, nettest::tableFor (3));
        // Without this flag run creates no state for the second network.
        bundle.secondNetworkPresent = 1;
    }
    void loadRecurrent (const voicegen::RecurrentShape& s, uint32_t seed)
    {
        ArenaReserve (bundle.recurrent.arena, 1 << 20);
        const auto section = voicegen::RecurrentSectionDocument (s, voicegen::RecurrentSeededTensors (s, seed, 0.5f));
        LoadRecurrentWeights (bundle.recurrent,
                              section.at (modelkeys::kNetRecurrentSettings.digest).get<picojson::object>(), section);
        bundle.recurrentPresent = 1;
    }

    /** Runs SequenceForward with fresh states in a run arena. */
    std::vector<float> run (const std::vector<SequenceEntry>& entries, int32_t& frames)
    {
        // Arena and states are new on each call, so one run cannot pass its history on to the
        // next.
        ScopedArena run (1 << 22);
        // Index 0 belongs to the second network and index 1 to the main one. The first stays
        // zeroed when there is no second network.
        NetworkState states[2] {};
        if (bundle.secondNetworkPresent)
            NetworkStateCreate (bundle.secondNetwork, states[0], run.arena);
        NetworkStateCreate (bundle.mainNetwork, states[1], run.arena);
        std::vector<float> out;
        SequenceForward (out, bundle, entries.data(), int32_t (entries.size()), frames, states);
        return out;
    }

    // Declared before the bundle, so it is destroyed after it and the weights keep their memory
    // until the bundle is gone.
    ScopedArena arena;
    picojson::object main, second;
    SequenceBundle bundle;
};

// Builds a small network whose numbers are easy to follow: with 3 taps, kernel 3 and dilations 1
// and 2 it sees 3 + 2 + 4 = 9 frames. Kind 1 is centred and has a latency of 4, while kind 0 has
// none.
NetworkShape mainShape (int kind, int inputWidth)
{
    NetworkShape s;
    s.kind = static_cast<NetworkKind> (kind);
    s.groupInputWidths = { inputWidth };
    s.groupOutputWidths = { 3 };
    s.inputTaps = 3;
    s.kernelSize = 3;
    s.dilations = { 1, 2 };
    s.residualWidth = 6;
    s.skipWidth = 5;
    s.postWidth = 4;
    return s;
}

/** Steps a network by hand: warm-up with input 0, then count + latency steps, rows from the latency on. */
std::vector<float> stepByHand (const Network& net, const std::vector<std::vector<float>>& inputs)
{
    ScopedArena arena (1 << 22);
    NetworkState state {};
    NetworkStateCreate (net, state, arena.arena);
    // The number of warm-up steps equals the frames the network can see, 9 for mainShape, so the
    // zeros of a fresh state no longer affect the first row returned.
    int warmup = net.inputTaps;
    for (int l = 0; l < net.blockCount; ++l)
        warmup += (net.kernelSize - 1) * net.dilations[l];
    // The delays have one entry more than there are blocks, and the last one is the latency of the
    // whole network.
    const int lat = net.centringDelays[net.blockCount];
    const int O = net.groupOutputWidths[0];
    std::vector<float> skip (static_cast<size_t> (net.skipWidth)), out (static_cast<size_t> (O)), rows;
    // At least one element is allocated, so that data() points at real storage even without
    // conditioning.
    const std::vector<float> conditioning (static_cast<size_t> (std::max (net.conditioningWidth, 1)), 0.0f);
    // The warm-up only fills the histories, so its skip values are overwritten and never reach the
    // output step. It reads inputs[0], so inputs must not be empty.
    for (int i = 0; i < warmup; ++i)
        NetworkStep (net, state, inputs[0].data(), conditioning.data(), skip.data(), 0);
    const int count = int (inputs.size());
    for (int i = 0; i < count + lat; ++i)
    {
        // After the inputs end the last row is repeated, which lets the centred delay run out. For
        // 14 rows and latency 4 there are 18 steps, and steps 4 to 17 give the 14 rows returned.
        NetworkStep (net, state, inputs[size_t (std::min (i, count - 1))].data(), conditioning.data(), skip.data(), 0);
        NetworkOutputStep (net, state, skip.data(), out.data());
        if (i >= lat)
            rows.insert (rows.end(), out.begin(), out.end());
    }
    return rows;
}

/** Main-network rows for frames with the given entry encodings and (entry, t, d) positions. */
std::vector<std::vector<float>> frameRows (const std::vector<float>& encodings, int W,
                                           const std::vector<std::tuple<int, float, float>>& frames)
{
    // Each row is the entry's encoding followed by four position values, which is why the main
    // networks here take the encoding width plus 4.
    std::vector<std::vector<float>> rows;
    for (auto [e, t, d] : frames)
    {
        std::vector<float> row (encodings.begin() + e * W, encodings.begin() + (e + 1) * W);
        // t is the time since the entry began and d its duration, so r runs from 0 towards 1.
        const float r = t / d;
        // The last two values mark the edges of an entry. For d = 1 the third is 1 at t = 0 and
        // about 0.013 at t = 0.25, while the fourth is near 0 at the start and about 0.013 at t =
        // 0.75. The expressions are compared by exact results, so a rearranged form may fail.
        row.insert (row.end(), { r, 1.0f - r, 1.0f - std::tanh (10.0f * t), std::tanh (10.0f * (t - d)) + 1.0f });
        rows.push_back (row);
    }
    return rows;
}

// Entries on a frame period of 0.25 s: frames 0-3 take entry 0, 4-9 entry 1, 10-13 entry 2 (F = 14).
const std::vector<SequenceEntry> kEntries { { 0.0, 1.0, "a", 0 }, { 1.0, 2.5, "c", 0 }, { 2.5, 3.6, "e", 0 } };

// Durations are subtracted in double and narrowed afterwards, as in float(3.6 - 2.5), because
// subtracting floats could change the last bit. The last entry ends at 14.4 periods, but the grid
// stops after 14 whole frames.
std::vector<std::tuple<int, float, float>> expectedGrid()
{
    std::vector<std::tuple<int, float, float>> g;
    for (int f = 0; f < 4; ++f)
        g.emplace_back (0, 0.25f * float (f), 1.0f);
    for (int f = 4; f < 10; ++f)
        g.emplace_back (1, 0.25f * float (f - 4), 1.5f);
    for (int f = 10; f < 14; ++f)
        g.emplace_back (2, 0.25f * float (f - 10), float (3.6 - 2.5));
    return g;
}

class SequenceForwardKinds : public ::testing::TestWithParam<int>
{
};

TEST_P (SequenceForwardKinds, EqualsFrameByFrameStepping)
{
    Bundle b;
    const int Wf = EntryFeatureWidth (b.bundle);
    b.loadMain (mainShape (GetParam(), Wf + 4), 11u);
    // Starts at an impossible count, so the check below proves that the call wrote it.
    int32_t frames = -1;
    const auto out = b.run (kEntries, frames);
    ASSERT_EQ (frames, 14);

    std::vector<float> features;
    EntryFeatures (features, b.bundle, kEntries.data(), 3);
    // Compares for exact equality: the whole sequence must give the very floats that single steps
    // give.
    const auto expected = stepByHand (b.bundle.mainNetwork, frameRows (features, Wf, expectedGrid()));
    EXPECT_EQ (out, expected);
    EXPECT_EQ (NetworkLatency (b.bundle.mainNetwork), GetParam() == 1 ? 4 : 0);   // (3 - 1) / 2 + 2 / 2 + 4 / 2
}

INSTANTIATE_TEST_SUITE_P (Kinds, SequenceForwardKinds, ::testing::Values (0, 1));

// Whole-sequence inference runs each layer over many frames at once; its results must be the frame
// step's, bit for bit (tolerance zero), at every kernel level, for networks that reach every part of
// the step: panels of every width, long dilations whose history crosses the blocks of steps, kernel
// size 1 and dilation 0, conditioning with an embedding, the skip projection, clipping, tanh outputs,
// networks without post layers, and one whose final layer reads the step's work buffer (stepped).
class SequenceForwardShapes : public ::testing::TestWithParam<int>
{
};

TEST_P (SequenceForwardShapes, EqualFrameSteppingBitForBit)
{
    const int level = GetParam();
    struct Case
    {
        const char* name;
        NetworkShape shape;
    };
    // The input width is left at 0 here and set for each case once the entry feature width is
    // known.
    auto base = [] (int kind)
    {
        NetworkShape s = mainShape (kind, 0);
        s.groupOutputWidths = { 5 };
        return s;
    };
    std::vector<Case> cases;
    {
        NetworkShape s = base (1);
        s.residualWidth = 100;   // gate rows 200: panels of 96, 96 and 32
        s.skipWidth = 40;
        s.postWidth = 70;
        s.postLayerCount = 3;
        s.kernelSize = 3;
        // Dilation 64 with kernel 3 looks back 128 frames, and dilation 0 reads the same frame for
        // each tap. Together the dilations add 87 frames of delay to the 1 of the input layer, so
        // the latency is 88.
        s.dilations = { 1, 4, 16, 64, 0, 2 };
        s.groupOutputWidths = { 97 };
        cases.push_back ({ "wide centred, long dilations", s });
    }
    {
        NetworkShape s = base (0);
        s.inputTaps = 1;
        s.kernelSize = 1;
        // With kernel size 1 there is no second tap, so the dilations must have no effect and the
        // history is one row long.
        s.dilations = { 3, 1 };
        s.conditioningWidth = 5;
        s.embeddingWidth = 3;
        // Single stepping uses embedding row 0 and zero conditioning, so the sequence run must do
        // the same even though a second row exists.
        s.embeddingRows = 2;
        s.conditioningSkip = true;
        s.skipActivation = Dorn::Activation::tanh;
        s.outputActivation = Dorn::Activation::tanh;
        cases.push_back ({ "causal, conditioning, embedding and skip projection", s });
    }
    {
        NetworkShape s = base (1);
        s.embeddingWidth = 4;
        s.embeddingRows = 1;
        s.conditioningSkip = true;
        // The latency is 1 + 2 + 8 + 32 = 43 frames, so the last input row is repeated that often
        // at the end.
        s.dilations = { 2, 8, 32 };
        cases.push_back ({ "centred, embedding without conditioning", s });
    }
    {
        NetworkShape s = base (1);
        s.postLayerCount = 0;
        // The final layer takes postWidth columns, so without post layers the two widths must
        // agree for it to read the skip values.
        s.postWidth = s.skipWidth;
        cases.push_back ({ "no post layers, final layer on the skip values", s });
    }
    {
        NetworkShape s = base (0);
        s.postLayerCount = 0;
        // One column more than there are skip values, so the final layer cannot read them
        // directly.
        s.postWidth = s.skipWidth + 1;
        cases.push_back ({ "no post layers, final layer on the work buffer", s });
    }
    // Cases are copied in the inner loop because the input width is written into the copy.
    for (const bool clip : { false, true })
        for (auto c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.name << (clip ? ", clipped" : "") << ", level " << level);
            Bundle b;
            b.bundle.framePeriod = 0.01f;   // 360 frames over the entries
            const int Wf = EntryFeatureWidth (b.bundle);
            c.shape.groupInputWidths = { Wf + 4 };
            b.main = voicegen::NetworkDocument (c.shape, voicegen::NetworkSeededTensors (c.shape, 21u, 0.7f));
            LoadNetworkWeightsWithKernels (b.bundle.mainNetwork, b.main, b.arena.arena, clip ? 1 : 0,
                                           nettest::tableFor (level));
            int32_t frames = 0;
            const auto out = b.run (kEntries, frames);
            ASSERT_EQ (frames, 360);

            std::vector<float> features;
            EntryFeatures (features, b.bundle, kEntries.data(), 3);
            // the frame grid: each entry takes the frames up to the ceiling of its end
            std::vector<std::tuple<int, float, float>> grid;
            // Rebuilds the expected frame positions by carrying the first free frame from one
            // entry to the next. The cap at 360 is needed because the total is rounded down while
            // entry ends are rounded up: on the 0.25 s grid the last end, 14.4 periods, would give
            // 15 frames where there are only 14.
            for (int e = 0, first = 0; e < 3; ++e)
            {
                const double start = kEntries[size_t (e)].start, end = kEntries[size_t (e)].end;
                const int g = std::min (360, FrameCountCeil (end, 0.01f));
                // The time within the entry is a float product plus a double correction for the
                // gap between the entry's first frame and its start. This mix of precisions has to
                // stay, since the outputs are compared bit for bit.
                for (int f = first; f < g; ++f)
                    grid.emplace_back (e, float (double (float (f - first) * 0.01f) + (first * double (0.01f) - start)),
                                       float (end - start));
                first = g;
            }
            ASSERT_EQ (grid.size(), 360u);
            EXPECT_TRUE (kerneltest::sameBits (out, stepByHand (b.bundle.mainNetwork, frameRows (features, Wf, grid))));
        }
}

INSTANTIATE_TEST_SUITE_P (AllLevels, SequenceForwardShapes, ::testing::ValuesIn (nettest::availableLevels()),
                          kerneltest::levelName);

// Entry features pass through the second network, one row per entry, and its outputs replace them
// in the main network's frame rows. That network gets the same warm-up and latency treatment over
// the entries as the main one gets over frames.
TEST (SequenceForward, SecondNetworkEncodesEntries)
{
    Bundle b;
    const int Wf = EntryFeatureWidth (b.bundle);
    auto second = mainShape (1, Wf);
    second.groupOutputWidths = { 7 };
    b.loadSecond (second, 5u);
    b.loadMain (mainShape (1, 7 + 4), 6u);
    int32_t frames = 0;
    const auto out = b.run (kEntries, frames);

    std::vector<float> features;
    EntryFeatures (features, b.bundle, kEntries.data(), 3);
    std::vector<std::vector<float>> entryRows;
    for (int e = 0; e < 3; ++e)
        entryRows.emplace_back (features.begin() + e * Wf, features.begin() + (e + 1) * Wf);
    const auto encodings = stepByHand (b.bundle.secondNetwork, entryRows);
    // Three entries with 7 outputs each.
    ASSERT_EQ (encodings.size(), 21u);
    EXPECT_EQ (out, stepByHand (b.bundle.mainNetwork, frameRows (encodings, 7, expectedGrid())));
}

class SequenceForwardRecurrent : public ::testing::TestWithParam<int>
{
};

TEST_P (SequenceForwardRecurrent, ProjectsTheEncodedEntries)
{
    const int P = GetParam();   // 64: kernel blocks; 10: plain loop
    Bundle b;
    const int Wf = EntryFeatureWidth (b.bundle);
    voicegen::RecurrentShape rs;
    rs.inputSize = Wf;
    rs.hiddenSize = 3;
    rs.outputSize = P;
    b.loadRecurrent (rs, 8u);
    // the second network still runs but its rows are not used
    auto second = mainShape (0, Wf);
    // Its outputs are 3 wide, which would not fit the P + 4 columns of the main network, so using
    // them by mistake could not go unnoticed.
    b.loadSecond (second, 5u);
    b.loadMain (mainShape (0, P + 4), 6u);
    int32_t frames = 0;
    const auto out = b.run (kEntries, frames);

    // Each of the 3 entries encodes to 6 values, 3 hidden units in 2 directions.
    std::vector<float> features, encoded (3 * 6), encodings (size_t (3 * P), 0.0f);
    EntryFeatures (features, b.bundle, kEntries.data(), 3);
    RecurrentEncoderRun (b.bundle.recurrent, features.data(), encoded.data(), 3, 0);
    const auto& rw = b.bundle.recurrent;
    for (int e = 0; e < 3; ++e)
        for (int o = 0; o < P; ++o)
        {
            float y = 0.0f;
            // The loaded projection has one row per encoder value, so the row index is the value
            // and the column the output. The bias goes in before the tanh.
            for (int c = 0; c < 6; ++c)
                y += rw.projection.row (c)[o] * encoded[size_t (e * 6 + c)];
            encodings[size_t (e * P + o)] = std::tanh (y + rw.projectionBias.data[o]);
        }
    const auto expected = stepByHand (b.bundle.mainNetwork, frameRows (encodings, P, expectedGrid()));
    // Equal sizes must be certain before the loop indexes both vectors. The projection above is a
    // plain sum, so values are compared within a tolerance and not by bits.
    ASSERT_EQ (out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR (out[i], expected[i], 1e-5f) << i;
}

INSTANTIATE_TEST_SUITE_P (Widths, SequenceForwardRecurrent, ::testing::Values (64, 10));

// Only whole periods count: 1.004 / 0.005 is 200.8 and gives 200 frames of 3 outputs, or 600
// values. A phrase of 0.8 periods gives no frames and an empty result, which is not an error.
TEST (SequenceForward, FrameGridEdges)
{
    Bundle b;
    b.bundle.framePeriod = 0.005f;
    b.loadMain (mainShape (1, EntryFeatureWidth (b.bundle) + 4), 3u);
    int32_t frames = 0;
    auto out = b.run ({ { 0.0, 0.5, "a", 0 }, { 0.5, 1.004, "b", 0 } }, frames);
    EXPECT_EQ (frames, 200);
    EXPECT_EQ (out.size(), 600u);

    out = b.run ({ { 0.0, 0.004, "a", 0 } }, frames);
    EXPECT_EQ (frames, 0);
    EXPECT_TRUE (out.empty());
}

TEST (SequenceForward, InconsistentModelsAndPhrasesFailCleanly)
{
    Bundle b;
    b.loadMain (mainShape (0, EntryFeatureWidth (b.bundle) + 3), 3u);   // one column short
    int32_t frames = 0;
    EXPECT_THROW (b.run (kEntries, frames), std::length_error);

    Bundle ok;
    ok.loadMain (mainShape (0, EntryFeatureWidth (ok.bundle) + 4), 3u);
    // An end time this large gives a frame count that no 32-bit integer can hold, so it has to be
    // refused before it is converted.
    EXPECT_THROW (ok.run ({ { 0.0, 1.0e300, "a", 0 } }, frames), std::length_error);
    // A phrase without entries is an error, unlike a phrase that is merely shorter than one frame.
    EXPECT_THROW (ok.run ({}, frames), std::length_error);
    // A zero period would make the frame count a division by zero. The change stays in the bundle,
    // so this check comes last.
    ok.bundle.framePeriod = 0.0f;
    EXPECT_THROW (ok.run (kEntries, frames), std::length_error);

    // A model whose widths do not match fails before anything grows with the phrase: before the entry
    // features (which would refuse the unknown symbols) and with no more than a few small allocations,
    // however many entries the phrase has.
    std::vector<SequenceEntry> many;
    for (int i = 0; i < 200000; ++i)
        many.push_back ({ i * 0.01, (i + 1) * 0.01, "no such symbol", 0 });
    // The state is created outside the counted scope, so only the allocations of the call itself
    // are measured.
    ScopedArena run (1 << 22);
    NetworkState states[2] {};
    NetworkStateCreate (b.bundle.mainNetwork, states[1], run.arena);
    std::vector<float> out;
    size_t allocations = 0;
    {
        qotest::ScopedAllocationCount count;
        EXPECT_THROW (SequenceForward (out, b.bundle, many.data(), int32_t (many.size()), frames, states),
                      std::length_error);
        allocations = count.allocations();
    }
    // The limit is the same for 200000 entries as for one, so any buffer that grows with the
    // phrase step by step would exceed it.
    EXPECT_LE (allocations, 2u);
}
}   // namespace
