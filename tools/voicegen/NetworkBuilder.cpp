/*
 * Builds the tensors of convolution networks and recurrent sections and turns them into JSON
 * objects. A shape fixes the length of every vector; the zero builders allocate from it, the
 * seeded builders fill those vectors in place, and the document builders write shape and tensors
 * side by side. The document builders do not compare the two, so both must come from the same
 * shape. Seeded values come from one running generator, which makes the order of visiting tensors
 * part of the result.
 */
#include "tools/voicegen/NetworkBuilder.h"

#include <span>

#include <cstring>
#include <numeric>
#include <string>

#include "synthlib/core/DigestKey.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/ModelKeys.h"
#include "tools/voicegen/ModelWriter.h"

namespace voicegen
{
namespace
{
const std::string key (const modelkeys::FixedKey& k)
{
    return k.digest;
}

picojson::value intArray (const std::vector<int>& values)
{
    picojson::array a;
    for (int v : values)
        a.emplace_back (static_cast<double> (v));
    return picojson::value (a);
}

picojson::value s32String (const std::vector<int>& values)
{
    const std::vector<int32_t> v (values.begin(), values.end());
    return picojson::value (EncodeTensorS32 (v));
}

// The weight is written even when empty, while an empty bias leaves its key out; layers without a
// bias rely on this.
picojson::object layerObject (const LayerTensors& layer, TensorForm form)
{
    picojson::object o;
    o[key (modelkeys::kNwLayerWeight)] = TensorValue (layer.weight, form);
    if (! layer.bias.empty())
        o[key (modelkeys::kNwLayerBias)] = TensorValue (layer.bias, form);
    return o;
}

/** Deterministic uniform values in [-scale, scale] (xorshift32). */
class Draw
{
public:
    // Xorshift never leaves a zero state, which would make every value -scale. Seed 0 is therefore
    // replaced by a fixed non-zero state and gives the same sequence as that number used as a
    // seed.
    Draw (uint32_t seed, float scale)
        : state (seed != 0 ? seed : 0x9E3779B9u)
        , scale (scale)
    {
    }
    // The state carries on from one call to the next, so a tensor's values depend on how many were
    // drawn before it.
    void fill (std::vector<float>& v)
    {
        for (auto& x : v)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The top 24 bits fit a float exactly. Dividing by 2^23 gives 0 up to just under 2,
            // and subtracting 1 gives -1 up to just under 1 before scaling; a state of 0x80000000
            // yields 0.
            x = scale * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f);
        }
    }

private:
    uint32_t state;
    float scale;
};

// Visits tensors in a fixed order that decides which random values each receives; moving a line
// changes the weights produced by every seed. Empty vectors use up no values. The skip and
// conditioning layers have no bias, so only their weights are visited.
template <typename Fn>
void forEachTensor (NetworkTensors& t, Fn fn)
{
    fn (t.embedding);
    fn (t.input.weight);
    fn (t.input.bias);
    fn (t.conditioningSkip.weight);
    for (auto& b : t.blocks)
    {
        fn (b.dilated.weight);
        fn (b.dilated.bias);
        fn (b.conditioning);
        fn (b.skip.weight);
    }
    for (auto& g : t.post)
        for (auto& l : g)
        {
            fn (l.weight);
            fn (l.bias);
        }
    for (auto& l : t.finals)
    {
        fn (l.weight);
        fn (l.bias);
    }
}
}   // namespace

int NetworkShape::inputWidth() const
{
    return std::accumulate (groupInputWidths.begin(), groupInputWidths.end(), 0);
}

// Works on its own copy of the shape, so the caller's stays as it was. One entry in each width
// list makes the group count 1, whatever it was before.
NetworkShape NetworkWithWidths (NetworkShape shape, TensorForm form, int32_t inputs, int32_t outputs,
                                int32_t conditioning, int32_t embeddingWidth, int32_t embeddingRows)
{
    shape.form = form;
    shape.groupInputWidths = { inputs };
    shape.groupOutputWidths = { outputs };
    shape.conditioningWidth = conditioning;
    shape.embeddingWidth = embeddingWidth;
    shape.embeddingRows = embeddingRows;
    return shape;
}

// Allocates each vector as outputs times inputs times taps. With the default shape the input
// weight has 4 * 2 * 1 = 8 values, a dilated weight 2 * 4 * 4 * 2 = 64 and a final weight 2 * 4 =
// 8. Sizes must not be negative, since the casts to size_t would turn them into huge counts.
NetworkTensors NetworkZeroTensors (const NetworkShape& s)
{
    const size_t R = size_t (s.residualWidth), S = size_t (s.skipWidth), H = size_t (s.postWidth);
    // Conditioning and embedding are counted as one joined input, so a width of 3 with an
    // embedding of 5 gives 8 columns wherever conditioning enters.
    const size_t UE = size_t (s.conditioningWidth + s.embeddingWidth), I = size_t (s.inputWidth());
    const size_t K = size_t (s.kernelSize), T = size_t (s.inputTaps);
    NetworkTensors t;
    if (s.embeddingWidth > 0)
        t.embedding.assign (size_t (s.embeddingRows) * size_t (s.embeddingWidth), 0.0f);
    t.input.weight.assign (R * I * T, 0.0f);
    t.input.bias.assign (R, 0.0f);
    if (s.conditioningSkip)
        t.conditioningSkip.weight.assign (S * UE, 0.0f);
    t.blocks.resize (s.dilations.size());
    for (auto& b : t.blocks)
    {
        b.dilated.weight.assign (2 * R * R * K, 0.0f);
        b.dilated.bias.assign (2 * R, 0.0f);
        // With neither conditioning nor embedding the vector stays empty, though NetworkDocument
        // still writes its entry.
        if (UE > 0)
            b.conditioning.assign (2 * R * UE, 0.0f);
        b.skip.weight.assign (S * R, 0.0f);
    }
    t.post.resize (size_t (s.groupCount()));
    t.finals.resize (size_t (s.groupCount()));
    // The group count comes from the input widths, yet the loop also indexes the output widths, so
    // that list must be at least as long.
    for (int g = 0; g < s.groupCount(); ++g)
    {
        t.post[size_t (g)].resize (size_t (s.postLayerCount));
        for (int l = 0; l < s.postLayerCount; ++l)
        {
            // The first layer of a stack reads the skip width; later ones read the post width left
            // by the layer before.
            t.post[size_t (g)][size_t (l)].weight.assign (H * (l == 0 ? S : H), 0.0f);
            t.post[size_t (g)][size_t (l)].bias.assign (H, 0.0f);
        }
        const size_t O = size_t (s.groupOutputWidths[size_t (g)]);
        t.finals[size_t (g)].weight.assign (O * H, 0.0f);
        t.finals[size_t (g)].bias.assign (O, 0.0f);
    }
    return t;
}

NetworkTensors NetworkSeededTensors (const NetworkShape& shape, uint32_t seed, float scale)
{
    auto t = NetworkZeroTensors (shape);
    // One generator serves all tensors, so they get successive stretches of one sequence instead
    // of identical starts.
    Draw draw (seed, scale);
    forEachTensor (t, [&] (std::vector<float>& v) { draw.fill (v); });
    return t;
}

std::vector<float> SeededValues (size_t count, uint32_t seed, float scale)
{
    std::vector<float> values (count);
    // A fresh generator starts at the beginning of the sequence, so the same arguments give the
    // same values, and a larger count only extends them.
    Draw (seed, scale).fill (values);
    return values;
}

void NetworkTensorsRoundToHalf (NetworkTensors& tensors)
{
    // Going to half and back leaves values that a later f16 write reproduces without further loss;
    // 0.1 becomes about 0.0999756.
    forEachTensor (tensors,
                   [] (std::vector<float>& v)
                   {
                       for (auto& x : v)
                           x = Dorn::HalfToFloatPortable (Dorn::FloatToHalfPortable (x));
                   });
}

// Writes the configuration from the shape and the layers from the tensors. Block, stack and final
// counts follow the tensor vectors, while the configuration states the shape's numbers.
picojson::object NetworkDocument (const NetworkShape& s, const NetworkTensors& t)
{
    using namespace modelkeys;
    const TensorForm form = s.form;
    picojson::object cfg;
    // Any kind other than centred is written as causal.
    cfg[key (kNwKind)] = picojson::value (
        std::string (s.kind == Dorn::NetworkKind::centred ? kOptKindCentred.digest : kOptKindCausal.digest));
    cfg[key (kNwGroupCount)] = NumberValue (s.groupCount());
    cfg[key (kNwGroupInputWidths)] = intArray (s.groupInputWidths);
    cfg[key (kNwInputTaps)] = NumberValue (s.inputTaps);
    cfg[key (kNwKernelSize)] = NumberValue (s.kernelSize);
    cfg[key (kNwConditioningWidth)] = NumberValue (s.conditioningWidth);
    cfg[key (kNwConditioningSkipFlag)] = picojson::value (s.conditioningSkip);
    auto activation = [] (Dorn::Activation a)
    {
        return picojson::value (
            std::string (a == Dorn::Activation::tanh ? kOptActivationTanh.digest : kOptActivationLeaky.digest));
    };
    cfg[key (kNwSkipActivation)] = activation (s.skipActivation);
    cfg[key (kNwPostActivation)] = activation (s.postActivation);
    // Unlike the two activations above, the fallback here is none, so a leaky output activation is
    // written as none.
    cfg[key (kNwOutputActivation)] = picojson::value (std::string (
        s.outputActivation == Dorn::Activation::tanh ? kOptActivationTanh.digest : kOptActivationNone.digest));
    cfg[key (kNwEmbeddingWidth)] = NumberValue (s.embeddingWidth);
    cfg[key (kNwEmbeddingRows)] = NumberValue (s.embeddingRows);
    cfg[key (kNwResidualWidth)] = NumberValue (s.residualWidth);
    // The dilations have their own switch and ignore the tensor form.
    cfg[key (kNwDilations)] = s.dilationsAsS32 ? s32String (s.dilations) : intArray (s.dilations);
    cfg[key (kNwSkipWidth)] = NumberValue (s.skipWidth);
    cfg[key (kNwPostWidth)] = NumberValue (s.postWidth);
    cfg[key (kNwPostLayerCount)] = NumberValue (s.postLayerCount);
    cfg[key (kNwPostList)] = picojson::value (picojson::array {});
    cfg[key (kNwGroupOutputWidths)] = intArray (s.groupOutputWidths);

    picojson::object net;
    net[key (kNwConfig)] = picojson::value (cfg);
    if (s.embeddingWidth > 0)
        net[key (kNwEmbeddingTable)] = TensorValue (t.embedding, form);
    net[key (kNwInputLayer)] = picojson::value (layerObject (t.input, form));
    if (s.conditioningSkip)
        net[key (kNwConditioningSkipLayer)] = picojson::value (layerObject (t.conditioningSkip, form));

    picojson::array blocks;
    for (const auto& b : t.blocks)
    {
        picojson::object block;
        block[key (kNwBlockDilated)] = picojson::value (layerObject (b.dilated, form));
        picojson::object cond;
        // Written for each block, so without conditioning the entry is still there and holds an
        // empty tensor.
        cond[key (kNwLayerWeight)] = TensorValue (b.conditioning, form);
        block[key (kNwBlockConditioning)] = picojson::value (cond);
        block[key (kNwBlockSkip)] = picojson::value (layerObject (b.skip, form));
        blocks.emplace_back (block);
    }
    net[key (kNwBlocks)] = picojson::value (blocks);

    picojson::array stacks;
    for (const auto& group : t.post)
    {
        picojson::array stack;
        for (const auto& layer : group)
        {
            picojson::object entry;
            entry[key (kNwPostEntryLayer)] = picojson::value (layerObject (layer, form));
            stack.emplace_back (entry);
        }
        stacks.emplace_back (stack);
    }
    net[key (kNwPostStacks)] = picojson::value (stacks);

    picojson::array finals;
    for (const auto& layer : t.finals)
        finals.emplace_back (layerObject (layer, form));
    net[key (kNwFinalLayers)] = picojson::value (finals);
    return net;
}

// Each direction holds three blocks of H rows, and the projection reads both directions joined,
// hence 2H columns. With all sizes 2, an input weight has 3 * 2 * 2 = 12 values and the projection
// weight 2 * 2 * 2 = 8.
RecurrentTensors RecurrentZeroTensors (const RecurrentShape& s)
{
    const size_t H = size_t (s.hiddenSize), I = size_t (s.inputSize), P = size_t (s.outputSize);
    RecurrentTensors t;
    for (int d = 0; d < 2; ++d)
    {
        t.weightIh[d].assign (3 * H * I, 0.0f);
        t.weightHh[d].assign (3 * H * H, 0.0f);
        t.biasIh[d].assign (3 * H, 0.0f);
        t.biasHh[d].assign (3 * H, 0.0f);
    }
    t.projectionWeight.assign (P * 2 * H, 0.0f);
    t.projectionBias.assign (P, 0.0f);
    return t;
}

RecurrentTensors RecurrentSeededTensors (const RecurrentShape& shape, uint32_t seed, float scale)
{
    auto t = RecurrentZeroTensors (shape);
    Draw draw (seed, scale);
    // All forward tensors are drawn before the reverse ones, and the projection last; this order
    // fixes what a seed yields.
    for (int d = 0; d < 2; ++d)
    {
        draw.fill (t.weightIh[d]);
        draw.fill (t.weightHh[d]);
        draw.fill (t.biasIh[d]);
        draw.fill (t.biasHh[d]);
    }
    draw.fill (t.projectionWeight);
    draw.fill (t.projectionBias);
    return t;
}

picojson::object RecurrentSectionDocument (const RecurrentShape& s, const RecurrentTensors& t)
{
    using namespace modelkeys;
    picojson::object settings;
    // These two keys hold plain numbers here, whereas NetworkDocument stores arrays under them.
    settings[key (kNwGroupInputWidths)] = NumberValue (s.inputSize);
    settings[key (kNwGroupOutputWidths)] = NumberValue (s.outputSize);
    settings[key (kRnnHiddenSize)] = NumberValue (s.hiddenSize);

    picojson::object section;
    section[key (kNetRecurrentSettings)] = picojson::value (settings);
    const char* parts[] = { ".weight_ih_l", ".weight_hh_l", ".bias_ih_l", ".bias_hh_l" };
    for (int d = 0; d < 2; ++d)
    {
        // Must keep the order of parts, because the same index picks both name and values. Names
        // run from rnn.weight_ih_l0 to rnn.bias_hh_l0_reverse and are stored as digests.
        const std::vector<float>* values[] = { &t.weightIh[d], &t.weightHh[d], &t.biasIh[d], &t.biasHh[d] };
        for (int p = 0; p < 4; ++p)
            section[Dorn::DigestKey (std::string ("rnn") + parts[p] + "0" + (d == 1 ? "_reverse" : ""))] =
                TensorValue (*values[p], s.form);
    }
    section[key (kRnnProjectionWeight)] = TensorValue (t.projectionWeight, s.form);
    section[key (kRnnProjectionBias)] = TensorValue (t.projectionBias, s.form);
    return section;
}
}   // namespace voicegen
