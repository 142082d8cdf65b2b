// Loading networks: fields, tap order, delay arrays, the listed edge cases and documents that
// must fail cleanly.
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/NetworkConfig.h"
#include "synthlib/core/RecurrentWeights.h"
#include "tests/synthlib/core/NetworkTestSupport.h"
#include "tools/voicegen/VoicegenCommand.h"

using namespace Dorn;

namespace
{
using voicegen::NetworkShape;
namespace mk = modelkeys;

/** Element (r, c) of a block matrix, read through a product with a unit vector. */
float element (const Dorn::BlockMatrix& m, const KernelTable& k, int r, int c)
{
    // The result buffer is sized by outputCount(), not by the row count, because a product may
    // write padding rows too. It holds at least one value, so an empty matrix still gives a usable
    // pointer.
    std::vector<float> x (size_t (m.cols), 0.0f), y (size_t (std::max<int64_t> (m.outputCount(), 1)), 0.0f);
    // With a one at column c and zeros elsewhere, output r of the product is exactly element (r,
    // c). This reads the matrix through its kernels, whatever layout or storage it uses.
    x[size_t (c)] = 1.0f;
    m.multiply (k, x.data(), m.cols, m.cols, y.data());
    return y[size_t (r)];
}

// Returns a reference into the document itself, so an edit made through it is what the loader
// later sees.
picojson::object& config (picojson::object& doc)
{
    return doc[mk::kNwConfig.digest].get<picojson::object>();
}

// Uses different numbers for taps, kernel size, widths and dilations, so that a mixed-up index or
// length shows as a wrong value and not as a chance match.
TEST (NetworkWeights, FieldsTapOrderAndDelays)
{
    NetworkShape s;
    s.kind = NetworkKind::centred;
    s.groupInputWidths = { 2, 3 };
    s.groupOutputWidths = { 4, 1 };
    s.inputTaps = 4;
    s.kernelSize = 3;
    s.dilations = { 1, 2, 5 };
    s.conditioningWidth = 2;
    s.embeddingWidth = 1;
    s.embeddingRows = 3;
    s.conditioningSkip = true;
    const auto t = voicegen::NetworkSeededTensors (s, 9u, 1.0f);
    // The network and its state live in this object's arena, so the references taken below are
    // valid only while n exists.
    nettest::Loaded n;
    n.load (s, t, 3, true);
    const Network& net = n.network;
    const KernelTable& k = net.kernels;

    EXPECT_EQ (net.kind, NetworkKind::centred);
    EXPECT_EQ (net.groupCount, 2);
    // The groups' input widths are joined: 2 + 3 = 5.
    EXPECT_EQ (net.inputWidth, 5);
    EXPECT_EQ (net.blockCount, 3);
    EXPECT_EQ (net.clip, 1);
    EXPECT_EQ (net.skipActivation, Activation::tanh);
    EXPECT_EQ (net.postActivation, Activation::leakyRelu);
    EXPECT_EQ (net.outputActivation, Activation::none);
    // Offsets are the running sum of the output widths before each group, so widths 4 and 1 start
    // at 0 and 4.
    EXPECT_EQ (net.groupOutputOffsets[0], 0);
    EXPECT_EQ (net.groupOutputOffsets[1], 4);
    EXPECT_EQ (net.embeddingTable.rows, 3);
    // The tensor holds one value per row, but the loaded table spaces its rows 8 apart. Row 2 must
    // therefore be reached through row(), while the source tensor has it at index 2.
    EXPECT_EQ (net.embeddingTable.stride, 8);
    EXPECT_EQ (net.embeddingTable.row (2)[0], t.embedding[2]);

    // value (o * in + i) * taps + t sits in tap matrix taps - 1 - t
    for (int o = 0; o < 4; ++o)
        for (int i = 0; i < 5; ++i)
            for (int tap = 0; tap < 4; ++tap)
                EXPECT_EQ (element (*net.input.taps[3 - tap], k, o, i), t.input.weight[size_t ((o * 5 + i) * 4 + tap)]);
    // conditioning: 2R rows of U+E values
    const int UE = 3;
    // The default residual width R is 4, which gives 2R = 8 rows. Each has conditioning width 2
    // plus embedding width 1, so row o, column c comes from source index o * 3 + c.
    for (int o = 0; o < 8; ++o)
        for (int c = 0; c < UE; ++c)
            EXPECT_EQ (element (*net.blocks[1].conditioning, k, o, c), t.blocks[1].conditioning[size_t (o * UE + c)]);
    // The bias is stored as a row per group. Group 0 has four outputs, so its last bias value is
    // at index 3.
    EXPECT_EQ (net.outputBias.cols, 4);
    EXPECT_EQ (net.outputBias.data[3], t.finals[0].bias[3]);

    // T = 4, K = 3, dilations 1, 2, 5
    EXPECT_EQ (std::vector<int> (net.layerCentringDelays, net.layerCentringDelays + 4),
               (std::vector<int> { 1, 1, 2, 5 }));
    // Entry 0 belongs to the input layer and the next ones to the blocks. The total delay is the
    // running sum of the layer delays 1, 1, 2, 5, which gives 1, 1 + 1 = 2, 2 + 2 = 4 and 4 + 5 =
    // 9.
    EXPECT_EQ (std::vector<int> (net.centringDelays, net.centringDelays + 4), (std::vector<int> { 1, 2, 4, 9 }));
    // The input layer keeps T = 4 frames. A block must reach back K - 1 steps of its dilation d
    // and also hold the current frame, so it needs (K - 1) * d + 1: 3, 5 and 11 for dilations 1, 2
    // and 5.
    EXPECT_EQ (std::vector<int> (net.layerHistoryLengths, net.layerHistoryLengths + 4),
               (std::vector<int> { 4, 3, 5, 11 }));
    // Ring lengths build up from the last layer backwards, each layer adding its history length
    // less one. The last is 11, then 11 + 4 = 15, 15 + 2 = 17 and 17 + 3 = 20.
    EXPECT_EQ (std::vector<int> (net.skipRingLengths, net.skipRingLengths + 4), (std::vector<int> { 20, 17, 15, 11 }));
}

// The shape keeps its default kind, for which no layer waits for later input. The delay arrays
// must still be filled, with zeros, for the input layer and both blocks.
TEST (NetworkWeights, KindZeroHasNoCentringDelays)
{
    NetworkShape s;
    s.inputTaps = 5;
    s.dilations = { 3, 1 };
    nettest::Loaded n;
    n.load (s, voicegen::NetworkZeroTensors (s), 3, false);
    // The bound is inclusive because entry 0 is the input layer, so two dilations give three
    // entries.
    for (int l = 0; l <= 2; ++l)
    {
        EXPECT_EQ (n.network.layerCentringDelays[l], 0);
        EXPECT_EQ (n.network.centringDelays[l], 0);
    }
    // With the default kernel size 2, the blocks reach back 3 + 1 = 4 frames, so the ring after
    // the input layer needs 4 + 1 = 5. Adding the five input taps, less one, gives 5 + 4 = 9 for
    // entry 0.
    EXPECT_EQ (n.network.skipRingLengths[1], 5);
    EXPECT_EQ (n.network.skipRingLengths[0], 9);
}

// Half-precision tensors must load to the same values at each available level, although the
// storage behind them differs by level.
TEST (NetworkWeights, HalfTensorsOnEveryLevel)
{
    NetworkShape s;
    s.form = voicegen::TensorForm::f16;
    auto t = voicegen::NetworkZeroTensors (s);
    t.input.weight[0] = 0.1f;   // not exact in half precision
    t.input.bias[1] = 1.5f;
    for (int level : nettest::availableLevels())
    {
        nettest::Loaded n;
        n.load (s, t, level, false);
        // The expected value takes the same trip to half and back. Comparing with 0.1f itself
        // would fail, because the rounding happens when the document is written and cannot be
        // undone by loading.
        EXPECT_EQ (element (*n.network.input.taps[0], n.network.kernels, 0, 0),
                   HalfToFloatPortable (FloatToHalfPortable (0.1f)));
        // 1.5 is exact in half precision, so the bias can be compared directly.
        EXPECT_EQ (n.network.input.bias.data[1], 1.5f);
        // Level 0 keeps the weights as halves. At the other levels the cast must give null,
        // because the halves were widened to floats during the load.
        EXPECT_EQ (dynamic_cast<Dorn::BlockMatrix16*> (n.network.input.taps[0]) != nullptr, level == 0);
    }
}

/** Edits of a valid document that load and the property each must show. */
struct EditCase
{
    // Also used as the test's name, so it must be unique in the suite and made of letters, digits
    // and underscores.
    const char* name;
    // Runs before the tensors are made, so the document stays consistent with the changed shape.
    // May be null.
    std::function<void (NetworkShape&)> shape;
    // Runs on the finished document, so it can make the settings disagree with the tensors. May be
    // null.
    std::function<void (picojson::object&)> edit;
    // Called without a null check, so each case must supply one.
    std::function<void (const Network&)> check;
};

class NetworkWeightsEdits : public ::testing::TestWithParam<EditCase>
{
};

// Builds a valid two-group document, applies the case's edits and loads it. One frame is then run
// as well, because a network with an odd but accepted setting must also be usable, not merely
// loadable.
TEST_P (NetworkWeightsEdits, Loads)
{
    const auto& c = GetParam();
    NetworkShape s;
    s.groupInputWidths = { 2, 2 };
    s.groupOutputWidths = { 3, 3 };
    // The order matters: shape changes come first so that tensors of the right size are generated,
    // and document edits come after.
    if (c.shape)
        c.shape (s);
    auto doc = voicegen::NetworkDocument (s, voicegen::NetworkSeededTensors (s, 3u, 0.5f));
    if (c.edit)
        c.edit (doc);
    ScopedArena arena (1 << 22);
    Network net {};
    // A fatal assertion, because the check and the step below would otherwise read a network that
    // is only partly loaded.
    ASSERT_NO_THROW (LoadNetworkWeightsWithKernels (net, doc, arena.arena, 0, nettest::tableFor (3)));
    c.check (net);
    // and a state can be made and stepped
    NetworkState state {};
    NetworkStateCreate (net, state, arena.arena);
    // Widths can be zero here, for example without conditioning. One element is kept so that
    // data() still points at real storage.
    std::vector<float> in (size_t (net.inputWidth), 0.5f), cond (size_t (std::max (1, net.conditioningWidth)), 0.5f);
    // The skip buffer carries the result of the first step into the second. 64 is ample for the
    // output, as the groups here give 3 + 3 = 6 values.
    std::vector<float> skip (size_t (std::max (1, net.skipWidth))), out (64);
    // This call has to come first, because it fills the skip values that the output step reads.
    NetworkStep (net, state, in.data(), cond.data(), skip.data(), 0);
    NetworkOutputStep (net, state, skip.data(), out.data());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NetworkWeightsEdits,
    ::testing::Values (
        EditCase { "no_embedding_no_conditioning", nullptr, nullptr,
                   [] (const Network& n)
                   {
                       // A missing embedding shows as an empty table and missing conditioning as a
                       // null pointer, so code that uses the blocks must test for null.
                       EXPECT_EQ (n.embeddingTable.rows, 0);
                       EXPECT_EQ (n.blocks[0].conditioning, nullptr);
                   } },
        EditCase { "conditioning_only", [] (NetworkShape& s) { s.conditioningWidth = 3; }, nullptr,
                   [] (const Network& n) { EXPECT_EQ (n.blocks[1].conditioning->cols, 3); } },
        EditCase { "negative_conditioning_reads_zero", nullptr,
                   [] (picojson::object& d) { config (d)[mk::kNwConditioningWidth.digest] = picojson::value (-4.0); },
                   [] (const Network& n)
                   {
                       // A width of -4 is taken as zero, so no conditioning weights are looked up
                       // and the load succeeds. A negative residual or skip width is refused
                       // instead.
                       EXPECT_EQ (n.conditioningWidth, 0);
                       EXPECT_EQ (n.blocks[0].conditioning, nullptr);
                   } },
        EditCase { "dilations_other_prefix_give_no_blocks", nullptr,
                   [] (picojson::object& d) { config (d)[mk::kNwDilations.digest] = picojson::value ("*F32AAAAAA=="); },
                   [] (const Network& n)
                   {
                       // Text that the dilation list does not accept counts as an empty list, not
                       // as an error. The blocks still present in the document are then ignored.
                       EXPECT_EQ (n.blockCount, 0);
                       // The input layer's entry exists even without blocks, and here it has no
                       // delay.
                       EXPECT_EQ (n.centringDelays[0], 0);
                       // With the default single input tap and no blocks there is no past to keep,
                       // so the ring holds just the current frame: 1 + (1 - 1) = 1.
                       EXPECT_EQ (n.skipRingLengths[0], 1);
                   } },
        EditCase { "dilations_absent_give_no_blocks", nullptr,
                   [] (picojson::object& d) { config (d).erase (mk::kNwDilations.digest); },
                   [] (const Network& n) { EXPECT_EQ (n.blockCount, 0); } },
        EditCase { "dilations_as_array",
                   [] (NetworkShape& s)
                   {
                       // Makes the builder write the dilations as a plain number array, the second
                       // form the loader must read. Checking the third entry shows that the list
                       // was read to its end and in order.
                       s.dilationsAsS32 = false;
                       s.dilations = { 2, 3, 4 };
                   },
                   nullptr, [] (const Network& n) { EXPECT_EQ (n.dilations[2], 4); } },
        EditCase { "centred_even_taps",
                   [] (NetworkShape& s)
                   {
                       // An even tap count has no middle tap, so the delay rounds down: (4 - 1) /
                       // 2 = 1 in integer division.
                       s.kind = NetworkKind::centred;
                       s.inputTaps = 4;
                   },
                   nullptr, [] (const Network& n) { EXPECT_EQ (n.layerCentringDelays[0], 1); } },
        EditCase { "per_group_width_single_number", nullptr,
                   [] (picojson::object& d) { config (d)[mk::kNwGroupOutputWidths.digest] = picojson::value (3.0); },
                   [] (const Network& n)
                   {
                       // A plain number in place of a per-group array applies to each group. Both
                       // widths become 3, which still fits the tensors, and group 1 starts at
                       // offset 3.
                       EXPECT_EQ (n.groupOutputWidths[1], 3);
                       EXPECT_EQ (n.groupOutputOffsets[1], 3);
                   } },
        EditCase { "integer_setting_as_array", nullptr,
                   [] (picojson::object& d)
                   {
                       // Where one integer is expected, an array stands for its first element. The
                       // 1 is used, which matches the tensors, and the 7 is ignored.
                       config (d)[mk::kNwInputTaps.digest] =
                           picojson::value (picojson::array { picojson::value (1.0), picojson::value (7.0) });
                   },
                   [] (const Network& n) { EXPECT_EQ (n.inputTaps, 1); } },
        EditCase { "unknown_kind_and_activation_names", nullptr,
                   [] (picojson::object& d)
                   {
                       // Unrecognised names do not stop the load: the kind falls back to causal
                       // and the activation to none.
                       config (d)[mk::kNwKind.digest] = picojson::value ("nothing");
                       config (d)[mk::kNwSkipActivation.digest] = picojson::value ("nothing");
                       // A recognised name in the same document must still take effect, so the
                       // fallback is applied per setting.
                       config (d)[mk::kNwOutputActivation.digest] =
                           picojson::value (std::string (mk::kOptActivationTanh.digest));
                   },
                   [] (const Network& n)
                   {
                       EXPECT_EQ (n.kind, NetworkKind::causal);
                       EXPECT_EQ (n.skipActivation, Activation::none);
                       EXPECT_EQ (n.outputActivation, Activation::tanh);
                   } },
        EditCase { "layer_without_bias", nullptr,
                   [] (picojson::object& d)
                   { d[mk::kNwInputLayer.digest].get<picojson::object>().erase (mk::kNwLayerBias.digest); },
                   [] (const Network& n) { EXPECT_EQ (n.input.bias.rows, 0); } },
        EditCase { "embedding_width_without_table",
                   [] (NetworkShape& s)
                   {
                       // The document is first built with a table, which the edit then removes. An
                       // absent table loads as an empty one, whereas a table that is present but
                       // too short is an error.
                       s.embeddingWidth = 2;
                       s.embeddingRows = 2;
                   },
                   [] (picojson::object& d) { d.erase (mk::kNwEmbeddingTable.digest); },
                   [] (const Network& n) { EXPECT_EQ (n.embeddingTable.rows, 0); } },
        EditCase { "no_post_layers_reads_skip", [] (NetworkShape& s) { s.postLayerCount = 0; }, nullptr,
                   [] (const Network& n) { EXPECT_EQ (n.postLayerCount, 0); } }),
    [] (const auto& info) { return std::string (info.param.name); });

/** Edits that must make the load fail with an exception (never a crash or an out-of-range access). */
struct BadCase
{
    const char* name;
    // Receives a document that would load, so the exception can be put down to this edit. It is
    // called without a null check.
    std::function<void (picojson::object&)> edit;
};

class NetworkWeightsBadDocuments : public ::testing::TestWithParam<BadCase>
{
};

// The counterpart of the edits above: each document is valid until one thing is broken, and the
// load must then throw.
TEST_P (NetworkWeightsBadDocuments, FailCleanly)
{
    NetworkShape s;
    s.groupInputWidths = { 2, 2 };
    s.groupOutputWidths = { 3, 3 };
    // Conditioning, its skip layer and the embedding are switched on so that the cases which
    // remove or shorten them have something to break.
    s.conditioningWidth = 2;
    s.conditioningSkip = true;
    s.embeddingWidth = 2;
    s.embeddingRows = 2;
    auto doc = voicegen::NetworkDocument (s, voicegen::NetworkSeededTensors (s, 3u, 0.5f));
    GetParam().edit (doc);
    ScopedArena arena (1 << 22);
    Network net {};
    // The exception type is left open, since a failure may come from the JSON accessors as well as
    // from the loader's own checks.
    EXPECT_ANY_THROW (LoadNetworkWeightsWithKernels (net, doc, arena.arena, 0, nettest::tableFor (3)));
}

picojson::value num (double v)
{
    return picojson::value (v);
}

// Replaces the setting or adds it if absent, leaving the tensors as they were built for the
// original shape.
void setConfig (picojson::object& d, const mk::FixedKey& key, picojson::value v)
{
    config (d)[key.digest] = std::move (v);
}

picojson::object& firstBlock (picojson::object& d)
{
    // A reference into the document, as with config(), so erasing a member here removes it from
    // what gets loaded.
    return d[mk::kNwBlocks.digest].get<picojson::array>()[0].get<picojson::object>();
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NetworkWeightsBadDocuments,
    ::testing::Values (
        BadCase { "missing_config", [] (picojson::object& d) { d.erase (mk::kNwConfig.digest); } },
        BadCase { "config_not_object", [] (picojson::object& d) { d[mk::kNwConfig.digest] = num (1); } },
        BadCase { "missing_input_layer", [] (picojson::object& d) { d.erase (mk::kNwInputLayer.digest); } },
        BadCase { "missing_input_weight",
                  [] (picojson::object& d)
                  { d[mk::kNwInputLayer.digest].get<picojson::object>().erase (mk::kNwLayerWeight.digest); } },
        BadCase { "input_weight_short",
                  [] (picojson::object& d)
                  {
                      // The same text is tolerated as a dilation list in the cases above. A weight
                      // tensor has no such fallback and must throw.
                      d[mk::kNwInputLayer.digest].get<picojson::object>()[mk::kNwLayerWeight.digest] =
                          picojson::value ("*F32AAAAAA==");
                  } },
        BadCase { "input_weight_unsupported_prefix",
                  [] (picojson::object& d)
                  {
                      // Differs from the previous case in the prefix alone.
                      d[mk::kNwInputLayer.digest].get<picojson::object>()[mk::kNwLayerWeight.digest] =
                          picojson::value ("*S32AAAAAA==");
                  } },
        BadCase { "input_weight_bad_base64",
                  [] (picojson::object& d) {
                      // Padding may stand only at the end of base64 text, so a letter after the
                      // equals sign makes it malformed.
                      d[mk::kNwInputLayer.digest].get<picojson::object>()[mk::kNwLayerWeight.digest] =
                          picojson::value ("*F32AA=A");
                  } },
        BadCase { "weight_array_with_string",
                  [] (picojson::object& d)
                  {
                      d[mk::kNwInputLayer.digest].get<picojson::object>()[mk::kNwLayerWeight.digest] =
                          picojson::value (picojson::array { picojson::value ("x") });
                  } },
        BadCase { "weight_beyond_float_range",
                  [] (picojson::object& d)
                  {
                      // The count is right for this layer, 4 inputs x residual width 4 x 1 tap =
                      // 16, so the length check cannot be what fails. Each value is a finite
                      // double but far above the float limit of about 3.4e38.
                      d[mk::kNwInputLayer.digest].get<picojson::object>()[mk::kNwLayerWeight.digest] =
                          picojson::value (picojson::array (16, picojson::value (1.0e300)));
                  } },
        BadCase { "missing_block_conditioning",
                  [] (picojson::object& d) { firstBlock (d).erase (mk::kNwBlockConditioning.digest); } },
        BadCase {
            "short_block_conditioning",
            [] (picojson::object& d)
            {
                // One value is given where 2R = 8 rows of 2 + 2 columns, 32 values, are needed.
                firstBlock (d)[mk::kNwBlockConditioning.digest].get<picojson::object>()[mk::kNwLayerWeight.digest] =
                    picojson::value (picojson::array { num (1) });
            } },
        BadCase { "missing_skip_layer", [] (picojson::object& d) { firstBlock (d).erase (mk::kNwBlockSkip.digest); } },
        BadCase { "missing_conditioning_skip_layer",
                  [] (picojson::object& d) { d.erase (mk::kNwConditioningSkipLayer.digest); } },
        BadCase { "fewer_blocks_than_dilations",
                  [] (picojson::object& d) { d[mk::kNwBlocks.digest].get<picojson::array>().pop_back(); } },
        BadCase { "fewer_post_stacks_than_groups",
                  [] (picojson::object& d) { d[mk::kNwPostStacks.digest].get<picojson::array>().pop_back(); } },
        BadCase { "fewer_final_layers_than_groups",
                  [] (picojson::object& d) { d[mk::kNwFinalLayers.digest].get<picojson::array>().pop_back(); } },
        BadCase { "post_list_missing", [] (picojson::object& d) { config (d).erase (mk::kNwPostList.digest); } },
        BadCase { "per_group_array_too_short",
                  [] (picojson::object& d)
                  { setConfig (d, mk::kNwGroupInputWidths, picojson::value (picojson::array { num (2) })); } },
        BadCase { "short_embedding_table",
                  [] (picojson::object& d)
                  { d[mk::kNwEmbeddingTable.digest] = picojson::value (picojson::array { num (1) }); } },
        BadCase { "group_count_zero", [] (picojson::object& d) { setConfig (d, mk::kNwGroupCount, num (0)); } },
        BadCase { "group_count_negative", [] (picojson::object& d) { setConfig (d, mk::kNwGroupCount, num (-2)); } },
        BadCase { "group_count_huge", [] (picojson::object& d) { setConfig (d, mk::kNwGroupCount, num (2.0e9)); } },
        BadCase { "group_count_beyond_int",
                  [] (picojson::object& d) { setConfig (d, mk::kNwGroupCount, num (1.0e30)); } },
        BadCase { "input_taps_zero", [] (picojson::object& d) { setConfig (d, mk::kNwInputTaps, num (0)); } },
        BadCase { "kernel_size_zero", [] (picojson::object& d) { setConfig (d, mk::kNwKernelSize, num (0)); } },
        BadCase { "negative_residual_width",
                  [] (picojson::object& d) { setConfig (d, mk::kNwResidualWidth, num (-4)); } },
        BadCase { "huge_residual_width",
                  [] (picojson::object& d) { setConfig (d, mk::kNwResidualWidth, num (1.5e9)); } },
        BadCase { "negative_skip_width", [] (picojson::object& d) { setConfig (d, mk::kNwSkipWidth, num (-1)); } },
        BadCase { "negative_group_width",
                  [] (picojson::object& d) { setConfig (d, mk::kNwGroupOutputWidths, num (-3)); } },
        BadCase { "huge_widths_overflow",
                  [] (picojson::object& d) {
                      // Each width fits a 32-bit int, whose limit is 2147483647, but their sum of
                      // 4.0e9 does not. Checking the widths one by one is therefore not enough.
                      setConfig (d, mk::kNwGroupInputWidths,
                                 picojson::value (picojson::array { num (2.0e9), num (2.0e9) }));
                  } },
        BadCase { "negative_embedding_rows",
                  [] (picojson::object& d) { setConfig (d, mk::kNwEmbeddingRows, num (-1)); } },
        BadCase { "negative_dilation",
                  [] (picojson::object& d) {
                      // The first entry is valid, so the check has to reach beyond the start of
                      // the list.
                      setConfig (d, mk::kNwDilations, picojson::value (picojson::array { num (1), num (-2) }));
                  } },
        BadCase { "huge_dilation",
                  [] (picojson::object& d) {
                      // The dilation itself fits an int, but with kernel size 2 its history would
                      // need 2.0e9 + 1 frames, far more than the arena can hold.
                      setConfig (d, mk::kNwDilations, picojson::value (picojson::array { num (1), num (2.0e9) }));
                  } },
        BadCase { "conditioning_skip_flag_not_bool",
                  [] (picojson::object& d) { setConfig (d, mk::kNwConditioningSkipFlag, num (1)); } },
        BadCase { "kind_not_string", [] (picojson::object& d) { setConfig (d, mk::kNwKind, num (1)); } },
        BadCase { "block_not_object",
                  [] (picojson::object& d) { d[mk::kNwBlocks.digest].get<picojson::array>()[0] = num (0); } }),
    [] (const auto& info) { return std::string (info.param.name); });

// The document is valid here and only the space is lacking, so running out must be reported as an
// exception and not by writing past the arena.
TEST (NetworkWeights, ArenaTooSmallFailsCleanly)
{
    NetworkShape s;
    s.residualWidth = 64;
    const auto doc = voicegen::NetworkDocument (s, voicegen::NetworkZeroTensors (s));
    ScopedArena arena (4096);
    Network net {};
    // The type is fixed in this case: an exhausted arena gives std::runtime_error.
    EXPECT_THROW (LoadNetworkWeightsWithKernels (net, doc, arena.arena, 0, nettest::tableFor (3)), std::runtime_error);
}

TEST (NetworkWeights, ConfigReadIntForms)
{
    picojson::object o;
    // The fraction is cut off, not rounded, so 3.9 reads as 3.
    o["a"] = picojson::value (3.9);
    o["b"] = picojson::value (picojson::array { picojson::value (3.0), picojson::value (7.0) });
    o["c"] = picojson::value ("x");
    EXPECT_EQ (ConfigReadInt (o, "a"), 3);
    EXPECT_EQ (ConfigReadInt (o, "b"), 3);
    // The index is ignored for a plain number. This is what lets one number serve as the width of
    // each group.
    EXPECT_EQ (ConfigReadIntAt (o, "a", 5), 3);
    EXPECT_EQ (ConfigReadIntAt (o, "b", 1), 7);
    // The array has two elements, so index 2 is just past its end and must throw instead of
    // repeating the last value.
    EXPECT_ANY_THROW (ConfigReadIntAt (o, "b", 2));
    // Neither a wrong type nor a missing key has a default in these readers. A setting that may be
    // absent has to be handled by the caller.
    EXPECT_ANY_THROW (ConfigReadInt (o, "c"));
    EXPECT_ANY_THROW (ConfigReadInt (o, "missing"));
}
}   // namespace

namespace
{
// Goes the whole way from command line to file, parsed JSON and loaded weights, so the writer and
// the loader are held to the same section layout.
TEST (NetworkBuilderCommand, WritesALoadableDocument)
{
    const std::string path = ::testing::TempDir() + "network_command.json";
    std::ostringstream out, err;
    // Fatal on failure, because the rest needs the written file. The command's error text is shown
    // with the failure.
    ASSERT_EQ (voicegen::RunVoicegen ({ "network", "--seed", "7", "--kind", "1", "--inputs", "3,2", "--outputs", "4,1",
                                        "--dilations", "1,2,4", "--taps", "3", "--embedding", "2,3", "--f16",
                                        "--recurrent", "5,4,6", path },
                                      out, err),
               0)
        << err.str();
    std::ifstream in (path);
    std::stringstream text;
    text << in.rdbuf();
    picojson::value root;
    // picojson::parse returns an error message, so an empty string means success.
    ASSERT_TRUE (picojson::parse (root, text.str()).empty());

    ScopedArena arena (1 << 22);
    Network net {};
    // This overload is given no kernel table, unlike the other tests.
    LoadNetworkWeights (net, ConfigReadSection (root.get<picojson::object>(), SectionMember::mainNetwork), arena.arena,
                        1);
    EXPECT_EQ (net.kind, NetworkKind::centred);
    EXPECT_EQ (net.groupCount, 2);
    EXPECT_EQ (net.inputWidth, 5);
    EXPECT_EQ (net.blockCount, 3);
    // The option was "2,3", so the row count is its second number.
    EXPECT_EQ (net.embeddingTable.rows, 3);
    EXPECT_EQ (net.groupOutputOffsets[1], 4);

    RecurrentWeights rw;
    // These weights carry their own arena, which must be given space before the load and is
    // released by hand at the end.
    ArenaReserve (rw.arena, 1 << 20);
    EXPECT_NO_THROW (LoadRecurrentWeights (rw, ConfigReadNestedSection (root.get<picojson::object>()),
                                           ConfigReadSection (root.get<picojson::object>(), SectionMember::recurrent)));
    // From "5,4,6", the second number is the hidden size and the third the output size.
    EXPECT_EQ (rw.hiddenSize, 4);
    EXPECT_EQ (rw.outputSize, 6);
    RecurrentWeightsRelease (rw);

    // Two input groups without a matching --outputs list must be refused with a nonzero result.
    EXPECT_NE (voicegen::RunVoicegen ({ "network", "--inputs", "3,2", path }, out, err), 0);
}
}   // namespace
