/*
 * Loads the recurrent layer and its output projection from a model's parsed sections, and frees
 * them again. Sizes are read and checked first, then the layer's tensors are copied into heap
 * vectors, and last the projection and its bias are laid out in the arena for the kernels. Because
 * the storage is split this way, teardown has to free the vectors and the arena separately. A
 * failure part way through leaves the object partly filled, with the layers already resized.
 */
#include "synthlib/core/RecurrentWeights.h"

#include <algorithm>
#include <string>

#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
namespace
{
constexpr const char* kRecurrentWhere = "recurrent load";

/** The first count values of the named tensor in dst (resized to count; zeros when copy is off). */
void copyTensor (std::vector<float>& dst, int64_t count, const ModelObject& tensors, const std::string& name, bool copy)
{
    // Assigning replaces the old contents, so loading into a used object leaves no earlier values
    // behind, even when nothing is copied.
    dst.assign (static_cast<size_t> (count), 0.0f);
    if (! copy)
        return;
    const auto values = tensors.requireFloats (NamedMember (name), count);
    std::copy (values.begin(), values.begin() + count, dst.begin());
}
}   // namespace

std::string RecurrentTensorName (const std::string& prefix, const std::string& part, int32_t layer, bool reverse)
{
    return prefix + part + std::to_string (layer) + (reverse ? "_reverse" : "");
}

void ReleaseNetworkLayer (RecurrentLayerWeights& l)
{
    std::vector<float>* order[] = { &l.biasHhReverse, &l.biasIhReverse, &l.weightHhReverse, &l.weightIhReverse,
                                    &l.biasHh,        &l.biasIh,        &l.weightHh,        &l.weightIh };
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    for (auto* v : order)
        std::vector<float>().swap (*v);
}

void RecurrentWeightsRelease (RecurrentWeights& w)
{
    for (auto it = w.layers.rbegin(); it != w.layers.rend(); ++it)
        ReleaseNetworkLayer (*it);
    std::vector<RecurrentLayerWeights>().swap (w.layers);
    ArenaRelease (w.arena);
}

void LoadRecurrentWeights (RecurrentWeights& w, const picojson::object& settings, const picojson::object& tensorSection)
{
    KernelTableInit (w.kernels);
    const ModelObject sizes (settings, kRecurrentWhere);
    const ModelObject tensors (tensorSection, kRecurrentWhere);

    w.configInputSize = sizes.requireInt (modelkeys::kNwGroupInputWidths);
    w.outputSize = sizes.requireInt (modelkeys::kNwGroupOutputWidths);
    w.configHiddenSize = sizes.requireInt (modelkeys::kRnnHiddenSize);
    if (w.configInputSize < 0 || w.outputSize < 0 || w.configHiddenSize < 0)
        sizes.fail ("negative size");
    w.inputSize = w.configInputSize;
    w.hiddenSize = w.configHiddenSize;
    w.layerCount = 1;
    w.hasBias = 1;
    w.bidirectional = 1;

    // Matters only when the object already holds more layers than are wanted now: the surplus goes
    // last first, and the remaining ones are refilled below.
    while (w.layers.size() > size_t (w.layerCount))
    {
        ReleaseNetworkLayer (w.layers.back());
        w.layers.pop_back();
    }
    w.layers.resize (size_t (w.layerCount));

    const int64_t H = w.hiddenSize;
    for (int32_t k = 0; k < w.layerCount; ++k)
    {
        const int64_t in = k == 0 ? w.inputSize : (w.bidirectional ? 2 * H : H);
        // Limits the larger of the two matrices to 2^28 values before anything is allocated for
        // it. With in = 400 and H = 256 the count is 3 * 256 * 400 = 307200.
        if (3 * H * std::max<int64_t> (in, H) > (int64_t (1) << 28))
            sizes.fail ("recurrent layer too large");
        // With a zero input or hidden size the layer's tensors are not looked up at all and the
        // vectors are just zero-filled. The projection tensors are still required below.
        const bool copy = in >= 1 && H >= 1;
        auto& layer = w.layers[size_t (k)];
        for (int dir = 0; dir < 2; ++dir)
        {
            const bool rev = dir == 1;
            copyTensor (rev ? layer.weightIhReverse : layer.weightIh, 3 * H * in, tensors,
                        RecurrentTensorName ("rnn", ".weight_ih_l", k, rev), copy);
            copyTensor (rev ? layer.weightHhReverse : layer.weightHh, 3 * H * H, tensors,
                        RecurrentTensorName ("rnn", ".weight_hh_l", k, rev), copy);
            copyTensor (rev ? layer.biasIhReverse : layer.biasIh, 3 * H, tensors,
                        RecurrentTensorName ("rnn", ".bias_ih_l", k, rev), copy && w.hasBias);
            copyTensor (rev ? layer.biasHhReverse : layer.biasHh, 3 * H, tensors,
                        RecurrentTensorName ("rnn", ".bias_hh_l", k, rev), copy && w.hasBias);
        }
    }

    const auto& weightValue = tensors.require (modelkeys::kRnnProjectionWeight);
    const auto& biasValue = tensors.require (modelkeys::kRnnProjectionBias);

    const int32_t P = w.outputSize;
    const int64_t twoH = 2 * H;
    // Rows are padded to a multiple of 8 floats, so P = 60 gives a stride of 64. Code that walks
    // the projection must step by stride, not by P.
    const int32_t stride = static_cast<int32_t> (roundUp (P, 8));
    const auto weights = ReadTensorValues (weightValue);
    w.projection.cols = P;
    w.projection.rows = static_cast<int32_t> (twoH);
    w.projection.stride = stride;
    w.projection.data = ArenaAllocateArray<float> (w.arena, twoH * stride);
    if (P >= 1 && H >= 1)
    {
        if (static_cast<int64_t> (weights.size()) < int64_t (P) * twoH)
            tensors.fail (std::string (modelkeys::kRnnProjectionWeight.name) + " is too short");
        // Transposes the file's P rows of 2H values into one row per input. With P = 60 and H =
        // 128, output 3 of input 5 moves from index 3 * 256 + 5 = 773 to 5 * 64 + 3 = 323.
        for (int64_t c = 0; c < twoH; ++c)
            for (int32_t o = 0; o < P; ++o)
                w.projection.data[c * stride + o] = weights[size_t (int64_t (o) * twoH + c)];
    }

    const auto bias = ReadTensorValues (biasValue);
    w.projectionBias.cols = P;
    w.projectionBias.rows = 1;
    w.projectionBias.stride = stride;
    w.projectionBias.data = ArenaAllocateArray<float> (w.arena, stride);
    // Checked before the copy, which would otherwise read past the end of a short tensor; extra
    // values are ignored.
    if (static_cast<int64_t> (bias.size()) < P)
        tensors.fail (std::string (modelkeys::kRnnProjectionBias.name) + " is too short");
    std::copy (bias.begin(), bias.begin() + P, w.projectionBias.data);
}
}   // namespace Dorn
