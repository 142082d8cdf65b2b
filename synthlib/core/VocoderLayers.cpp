/*
 * Reads convolution layers of a vocoder from a model file and arranges their weights for the
 * kernels. LoadVocoderConvWeights makes one matrix per tap, in reverse tap order, and loads the
 * bias; VocoderFuseTaps then copies those taps side by side into one wide matrix, or into one
 * matrix per output phase for a transposed layer. The fusing step reads the sizes, stride, kernels
 * and taps from the layer itself, so they must be set before it runs. The matrices and bias values
 * live in the caller's arena, and the layers hold only pointers to them.
 */
#include "synthlib/core/VocoderLayers.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "synthlib/core/ModelKeys.h"

namespace Dorn
{
namespace
{
using modelkeys::kVocLayerBias;
using modelkeys::kVocLayerWeight;

// Elements of a rows x cols x taps tensor, refused when the count leaves 64 bits.
int64_t tensorElements (const ModelObject& where, int32_t rows, int32_t cols, int32_t taps)
{
    if (rows < 0 || cols < 0 || taps < 0)
        where.fail ("a layer size is negative");
    // Two 32-bit factors always fit in 64 bits, so only the multiplication by taps can overflow;
    // the division tests that beforehand.
    const int64_t plane = int64_t (rows) * cols;
    if (plane != 0 && taps > std::numeric_limits<int64_t>::max() / plane)
        where.fail ("a layer is too large");
    return plane * taps;
}

void loadBias (const ModelObject& layerObject, DenseMatrix& bias, int32_t n, const KernelTable& kernels, Arena& arena)
{
    bias.cols = n;
    bias.rows = 1;
    bias.stride = static_cast<int32_t> (roundUp (n, 8));
    bias.data = bias.stride > 0 ? ArenaAllocateArray<float> (arena, bias.stride) : nullptr;
    if (! layerObject.has (kVocLayerBias))
        return;   // an absent bias is zero
    const ModelTensor values = layerObject.requireTensor (kVocLayerBias, n);
    for (int32_t i = 0; i < n; ++i)
        bias.data[i] = values.floatAt (i, kernels.halfToFloat);
}
}   // namespace

void LoadVocoderConvWeights (const ModelObject& layerObject, VocoderConvLayer& layer, int32_t cols, int32_t rows,
                             int32_t taps, const KernelTable& kernels, Arena& arena, bool transposed,
                             int32_t panelWidth)
{
    const int64_t elements = tensorElements (layerObject, rows, cols, taps);
    const ModelTensor weights = layerObject.requireTensor (kVocLayerWeight, elements);
    // Weights written as a plain number array use the default panel width whatever the caller
    // asked for.
    const int32_t width = weights.form() == ModelTensor::Form::array ? Pelgon::kDefaultPanelWidth : panelWidth;

    auto** matrices = ArenaAllocateArray<Pelgon::BlockMatrix*> (arena, taps);
    for (int32_t i = 0; i < taps; ++i)
    {
        matrices[i] = Pelgon::BlockMatrixCreate (kernels, arena);
        matrices[i]->allocate (rows, cols, arena, width);
    }
    layer.taps = matrices;

    // Value v of the tensor: outputs x inputs x taps, or inputs x outputs x taps when transposed.
    const bool halves = weights.form() == ModelTensor::Form::f16;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
        {
            // With 2 rows, 3 columns and 5 taps, the values for r = 1, c = 0 start at (1 * 3 + 0)
            // * 5 = 15, or at (0 * 2 + 1) * 5 = 5 when transposed.
            const int64_t base = (transposed ? int64_t (c) * rows + r : int64_t (r) * cols + c) * taps;
            for (int32_t t = 0; t < taps; ++t)
            {
                // Taps are stored back to front: of five, file tap 0 goes into matrices[4].
                // VocoderFuseTaps relies on this order.
                Pelgon::BlockMatrix& m = *matrices[taps - 1 - t];
                if (halves)
                    m.setHalf (kernels, r, c, weights.half (base + t));
                else
                    m.setFloat (kernels, r, c, weights.floatAt (base + t));
            }
        }

    loadBias (layerObject, layer.bias, rows, kernels, arena);
}

void LoadVocoderConvLayer (VocoderConvLayer& layer, const ModelObject& layerObject, int32_t inChannels,
                           int32_t outChannels, int32_t kernelSize, int32_t stride, int32_t dilation,
                           VocoderActivation activation, const KernelTable& kernels, Arena& arena, int32_t padding,
                           int32_t panelWidth)
{
    layer.inChannels = inChannels;
    layer.outChannels = outChannels;
    layer.kernelSize = kernelSize;
    layer.stride = stride;
    layer.dilation = dilation;
    layer.activation = activation;
    // Only the address is kept, so the kernel table must outlive the layer.
    layer.kernels = &kernels;
    LoadVocoderConvWeights (layerObject, layer, inChannels, outChannels, kernelSize, kernels, arena, false, panelWidth);
    // A negative padding asks for the centred default: kernel size 7 with dilation 3 gives 3 * 3 =
    // 9. The product is made in 64 bits so that the range check sees its true value.
    const int64_t reach = padding >= 0 ? int64_t (padding) : int64_t (kernelSize / 2) * dilation;
    if (reach > std::numeric_limits<int32_t>::max())
        layerObject.fail ("a layer's look-ahead is too large");
    layer.padding = static_cast<int32_t> (reach);
    VocoderFuseTaps (layer, false, arena);
}

void LoadVocoderResidualUnit (VocoderResidualUnit& unit, const ModelObject& firstObject,
                              const ModelObject* secondObject, int32_t inChannels, int32_t outChannels,
                              int32_t kernelSize, int32_t secondKernelSize, int32_t dilation,
                              const KernelTable& kernels, Arena& arena)
{
    unit.channels = inChannels;
    // Panels of 16 are requested only when the output channels fill them evenly. Both convolutions
    // have outChannels rows, so one width suits both.
    const int32_t width = outChannels % 16 == 0 ? 16 : -1;
    LoadVocoderConvLayer (unit.first, firstObject, inChannels, outChannels, kernelSize, 1, dilation,
                          VocoderActivation::leakyInput, kernels, arena, -1, width);
    unit.hasSecond = 0;
    // The second convolution is optional; it takes the first one's output channels and is never
    // dilated.
    if (secondObject != nullptr)
    {
        unit.hasSecond = 1;
        LoadVocoderConvLayer (unit.second, *secondObject, outChannels, outChannels, secondKernelSize, 1, 1,
                              VocoderActivation::leakyInput, kernels, arena, -1, width);
    }
}

// Counts the taps p, p + stride, p + 2 * stride and so on below kernelSize. Kernel size 7 with
// stride 3 gives 3, 2 and 2 for phases 0 to 2, which together cover all 7 taps.
int32_t VocoderPhaseTaps (int32_t kernelSize, int32_t stride, int32_t p)
{
    return p < kernelSize ? (kernelSize - p + stride - 1) / stride : 0;
}

void VocoderFuseTaps (VocoderConvLayer& layer, bool transposed, Arena& arena)
{
    const KernelTable& k = *layer.kernels;
    const int32_t K = layer.kernelSize, in = layer.inChannels, out = layer.outChannels;
    // Fused matrices take the panel width of the taps; with no taps there is none to read.
    const int32_t width = K > 0 ? layer.taps[0]->panelWidth : Pelgon::kDefaultPanelWidth;
    // File tap t lies in taps[K - 1 - t]; copying through floats keeps halves exactly.
    auto copyTap = [&] (Pelgon::BlockMatrix& to, int32_t fileTap, int32_t firstColumn)
    {
        const Pelgon::BlockMatrix& from = *layer.taps[K - 1 - fileTap];
        for (int32_t r = 0; r < out; ++r)
            for (int32_t c = 0; c < in; ++c)
                to.setFloat (k, r, firstColumn + c, from.getFloat (r, c));
    };
    auto make = [&] (int64_t cols)
    {
        if (cols > std::numeric_limits<int32_t>::max())
            ArenaFail();
        Pelgon::BlockMatrix* m = Pelgon::BlockMatrixCreate (k, arena);
        m->allocate (out, static_cast<int32_t> (cols), arena, width);
        return m;
    };
    if (! transposed)
    {
        // Tap t fills columns t * in onwards in file order, which undoes the reversal made at
        // loading: with 4 inputs, tap 2 lands in columns 8 to 11.
        layer.fused = make (int64_t (K) * in);
        for (int32_t t = 0; t < K; ++t)
            copyTap (*layer.fused, t, t * in);
        return;
    }
    const int32_t r = layer.stride;
    layer.phases = ArenaAllocateArray<Pelgon::BlockMatrix*> (arena, r);
    for (int32_t p = 0; p < r; ++p)
    {
        const int32_t q = VocoderPhaseTaps (K, r, p);
        layer.phases[p] = make (int64_t (q) * in);
        // Within a phase the highest file tap comes first. For K = 7, stride 3 and p = 0, taps 6,
        // 3 and 0 start at columns 0, in and 2 * in.
        for (int32_t j = 0; j < q; ++j)
            copyTap (*layer.phases[p], p + r * j, (q - 1 - j) * in);
    }
}

// Order and duplicates are kept, and an empty array gives an empty list.
std::vector<int32_t> ConfigReadIntList (const ModelObject& object, MemberKey key)
{
    std::vector<int32_t> list;
    for (const picojson::value& v : object.requireArray (key))
        list.push_back (ModelNumberToInt (v));
    return list;
}
}   // namespace Dorn
