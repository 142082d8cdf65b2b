// Recurrent weights loading and the gated recurrent encoder.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "synthlib/core/DigestKey.h"
#include "synthlib/core/FastActivations.h"
#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/RecurrentEncoder.h"
#include "synthlib/core/RecurrentWeights.h"
#include "tools/voicegen/NetworkBuilder.h"

using namespace Dorn;

namespace
{
namespace mk = modelkeys;

/** A loaded recurrent part that releases itself. */
struct LoadedRecurrent
{
    // The arena is reserved on construction, so load can follow at once.
    LoadedRecurrent() { ArenaReserve (weights.arena, 1 << 20); }
    // Also runs when load throws, since the object is already constructed by then, so the release
    // has to cope with weights that are only partly loaded.
    ~LoadedRecurrent() { RecurrentWeightsRelease (weights); }

    void load (const picojson::object& section)
    {
        const auto settings = section.at (mk::kNetRecurrentSettings.digest).get<picojson::object>();
        LoadRecurrentWeights (weights, settings, section);
    }
    RecurrentWeights weights;
};

TEST (RecurrentWeights, TensorNames)
{
    // The name is the prefix, the tensor kind and the layer number in decimal, followed by
    // "_reverse" for the backward direction.
    EXPECT_EQ (RecurrentTensorName ("rnn", ".weight_ih_l", 0, false), "rnn.weight_ih_l0");
    EXPECT_EQ (RecurrentTensorName ("rnn", ".bias_hh_l", 0, true), "rnn.bias_hh_l0_reverse");
    EXPECT_EQ (RecurrentTensorName ("rnn", ".weight_hh_l", 12, true), "rnn.weight_hh_l12_reverse");
}

TEST (RecurrentWeights, SizesLayoutAndProjection)
{
    voicegen::RecurrentShape shape;
    shape.inputSize = 3;
    shape.hiddenSize = 4;
    shape.outputSize = 5;
    const auto t = voicegen::RecurrentSeededTensors (shape, 21u, 1.0f);
    auto section = voicegen::RecurrentSectionDocument (shape, t);
    // sizes are truncated toward zero
    section[mk::kNetRecurrentSettings.digest].get<picojson::object>()[mk::kRnnHiddenSize.digest] =
        picojson::value (4.9);
    LoadedRecurrent r;
    r.load (section);
    const auto& w = r.weights;
    EXPECT_EQ (w.inputSize, 3);
    // The tensors were built for 4 while the settings say 4.9, so rounding up to 5 would no longer
    // match their sizes.
    EXPECT_EQ (w.hiddenSize, 4);
    EXPECT_EQ (w.outputSize, 5);
    EXPECT_EQ (w.layerCount, 1);
    EXPECT_EQ (w.bidirectional, 1);
    ASSERT_EQ (w.layers.size(), 1u);
    // Each tensor stacks three gates: 3 * 4 hidden * 3 inputs = 36, 3 * 4 * 4 = 48 for the hidden
    // weights and 3 * 4 = 12 for a bias.
    EXPECT_EQ (w.layers[0].weightIh.size(), 36u);
    EXPECT_EQ (w.layers[0].weightHhReverse.size(), 48u);
    EXPECT_EQ (w.layers[0].biasIhReverse.size(), 12u);
    // In the generated tensors index 0 is the forward direction and index 1 the reverse one.
    EXPECT_EQ (w.layers[0].weightIhReverse, t.weightIh[1]);
    EXPECT_EQ (w.layers[0].biasHh, t.biasHh[0]);
    // There is one row per encoder value, 2 directions * 4 hidden = 8. The stride of 8 is longer
    // than the 5 outputs a row holds, so code must step by stride and not by width.
    EXPECT_EQ (w.projection.rows, 8);
    EXPECT_EQ (w.projection.stride, 8);
    EXPECT_EQ (w.projectionBias.cols, 5);
    // projection row 0 holds the file's values 0, 8, 16, 24, 32
    for (int o = 0; o < 5; ++o)
        EXPECT_EQ (w.projection.row (0)[o], t.projectionWeight[size_t (o * 8)]);
    // The section stores the projection by output and the loaded matrix by encoder value, so it is
    // transposed: output 2, value 3 sits at 2 * 8 + 3 = 19 in the file and at row 3, column 2
    // here.
    EXPECT_EQ (w.projection.row (3)[2], t.projectionWeight[size_t (2 * 8 + 3)]);
    EXPECT_EQ (w.projectionBias.data[4], t.projectionBias[4]);
}

TEST (RecurrentWeights, BadSectionsFail)
{
    voicegen::RecurrentShape shape;
    const auto good = voicegen::RecurrentSectionDocument (shape, voicegen::RecurrentZeroTensors (shape));
    // Each variant breaks a valid section in one way: a missing or wrongly sized tensor, a missing
    // projection bias, a replaced projection weight, or a hidden size that cannot be used.
    auto variants = std::vector<std::function<void (picojson::object&)>> {
        [] (picojson::object& s) { s.erase (DigestKey ("rnn.weight_hh_l0_reverse")); },
        [] (picojson::object& s)
        { s[DigestKey ("rnn.bias_ih_l0")] = picojson::value (picojson::array { picojson::value (1.0) }); },
        [] (picojson::object& s) { s.erase (mk::kRnnProjectionBias.digest); },
        [] (picojson::object& s) { s[mk::kRnnProjectionWeight.digest] = picojson::value ("*F32AAAAAA=="); },
        [] (picojson::object& s) {
            // The text "4" is not a JSON number and must be refused, although it reads like the
            // right size.
            s[mk::kNetRecurrentSettings.digest].get<picojson::object>()[mk::kRnnHiddenSize.digest] =
                picojson::value ("4");
        },
        [] (picojson::object& s) {
            s[mk::kNetRecurrentSettings.digest].get<picojson::object>()[mk::kRnnHiddenSize.digest] =
                picojson::value (-2.0);
        },
        [] (picojson::object& s) {
            // This value fits a 32-bit integer but three times it does not, so the size products
            // must not be formed carelessly before the tensors are compared with them.
            s[mk::kNetRecurrentSettings.digest].get<picojson::object>()[mk::kRnnHiddenSize.digest] =
                picojson::value (1.0e9);
        },
    };
    for (size_t i = 0; i < variants.size(); ++i)
    {
        // A fresh copy keeps the damage of one variant from reaching the next.
        auto section = good;
        variants[i](section);
        LoadedRecurrent r;
        EXPECT_ANY_THROW (r.load (section)) << "variant " << i;
    }
}

// With all weights zero both gates are sigmoid(0) = 0.5 and the candidate is tanh(0) = 0, so the
// new state is h * 0.5 + 0 * 0.5. The exact comparison also needs the fast sigmoid to give exactly
// 0.5 at zero.
TEST (RecurrentEncoder, ZeroWeightsHalveTheState)
{
    voicegen::RecurrentShape shape;
    shape.inputSize = 2;
    shape.hiddenSize = 3;
    LoadedRecurrent r;
    r.load (voicegen::RecurrentSectionDocument (shape, voicegen::RecurrentZeroTensors (shape)));
    float h[3] = { 1.0f, -2.0f, 0.5f };
    const float x[2] = { 3.0f, 4.0f };
    GruStep (r.weights, x, h, 0, 0);
    EXPECT_EQ (h[0], 0.5f);
    EXPECT_EQ (h[1], -1.0f);
    EXPECT_EQ (h[2], 0.25f);
}

TEST (RecurrentEncoder, HandComputedStepAndBothDirections)
{
    // H = 1, input 1: gates r, z and candidate n from single weights.
    voicegen::RecurrentShape shape;
    shape.inputSize = 1;
    shape.hiddenSize = 1;
    auto t = voicegen::RecurrentZeroTensors (shape);
    t.weightIh[0] = { 0.5f, -0.25f, 2.0f };   // r, z, n rows
    t.weightHh[0] = { 1.0f, 0.75f, -1.5f };
    t.biasIh[0] = { 0.1f, 0.2f, 0.3f };
    t.biasHh[0] = { -0.1f, 0.05f, 0.4f };
    // The reverse direction gets input weights only, unlike the forward one, so mixing up the two
    // directions changes the results.
    t.weightIh[1] = { 1.0f, 1.0f, 1.0f };
    LoadedRecurrent r;
    r.load (voicegen::RecurrentSectionDocument (shape, t));

    // Repeats the encoder's arithmetic in the same order, because the results are compared exactly
    // and another order could round differently. The reset gate scales the hidden term together
    // with its bias, and only then are the input bias and the input term added.
    auto step = [] (float x, float h)
    {
        const float gr = fastSigmoid ((-0.1f + (0.5f * x + 1.0f * h)) + 0.1f);
        const float gz = fastSigmoid ((0.05f + (-0.25f * x + 0.75f * h)) + 0.2f);
        float v = -1.5f * h;
        v += 0.4f;
        v = v * gr;
        v += 0.3f;
        v += 2.0f * x;
        const float n = std::tanh (v);
        // The update gate weighs the old state, so a value near 1 keeps h and a value near 0 takes
        // the candidate.
        return h * gz + n * (1.0f - gz);
    };
    float h = 0.0f;
    const float x1 = 0.8f, x2 = -0.6f;
    GruStep (r.weights, &x1, &h, 0, 0);
    const float h1 = step (x1, 0.0f);
    EXPECT_EQ (h, h1);
    // GruStep updates h in place, so this second step starts from h1.
    GruStep (r.weights, &x2, &h, 0, 0);
    EXPECT_EQ (h, step (x2, h1));

    // N = 1: both directions see the single row once, from zero
    float out[2] = {};
    RecurrentEncoderRun (r.weights, &x1, out, 1, 0);
    EXPECT_EQ (out[0], h1);
    float reverse = 0.0f;
    GruStep (r.weights, &x1, &reverse, 0, 1);
    EXPECT_EQ (out[1], reverse);

    // N = 2: the reverse state of row 0 has seen row 1 first
    const float xs[2] = { x1, x2 };
    // Each row holds the forward state and then the reverse state, so row 0 is out2[0] and
    // out2[1], and row 1 is out2[2] and out2[3].
    float out2[4] = {};
    RecurrentEncoderRun (r.weights, xs, out2, 2, 0);
    EXPECT_EQ (out2[0], h1);
    EXPECT_EQ (out2[2], step (x2, h1));
    float rev = 0.0f;
    GruStep (r.weights, &x2, &rev, 0, 1);
    // The reverse pass starts at the last row, so row 1 holds its first state and row 0 its
    // second.
    EXPECT_EQ (out2[3], rev);
    GruStep (r.weights, &x1, &rev, 0, 1);
    EXPECT_EQ (out2[1], rev);
}

// The output width is 0, so the run must return without touching the null output pointer.
TEST (RecurrentEncoder, ZeroHiddenSizeDoesNothing)
{
    voicegen::RecurrentShape shape;
    shape.hiddenSize = 0;
    LoadedRecurrent r;
    r.load (voicegen::RecurrentSectionDocument (shape, voicegen::RecurrentZeroTensors (shape)));
    const float x[4] = { 1, 2, 3, 4 };
    RecurrentEncoderRun (r.weights, x, nullptr, 2, 0);
    EXPECT_EQ (RecurrentLayerOutputWidth (r.weights), 0);
}
}   // namespace
