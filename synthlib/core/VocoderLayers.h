#pragma once
// The neural vocoder's one-dimensional convolutions as loaded from their layer objects: one Pelgon
// block matrix per kernel tap and a bias row in the model's arena, with the shape and the step
// counts the streaming generator needs; residual units of one or two such convolutions; and the
// integer-list reader of the vocoder's hyperparameters.
#include <cstdint>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/ModelDocument.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/core/PelgonBlockMatrix.h"

namespace Dorn
{
/** What a layer does besides its convolution. */
enum class VocoderActivation : int32_t
{
    none = 0,
    leakyInput = 1,   ///< a leaky ReLU of slope 0.1 on the layer's input
    leakyOutput = 2   ///< the same on the layer's output, after the bias
};

/** One convolution. Entry i of taps holds tap kernelSize - 1 - i of the file's tensor: in an ordinary
    convolution entry 0 meets the newest input step of the window and entry i the step i x dilation
    older. Steps are counted at the layer's own rate; a transposed layer's stride is its upsampling
    factor. */
struct VocoderConvLayer
{
    Pelgon::BlockMatrix** taps = nullptr;
    DenseMatrix bias;   ///< one row of outChannels values (zeros when the file has no bias)
    int32_t inChannels = 0;
    int32_t outChannels = 0;
    int32_t kernelSize = 0;
    int32_t stride = 0;
    int32_t dilation = 0;
    VocoderActivation activation = VocoderActivation::none;
    const KernelTable* kernels = nullptr;
    /** Look-ahead in input steps: the window of output step o starts at input step stride * o - padding. */
    int32_t padding = 0;
    /** Transposed layers: ceil(stride / 2), the shift of the output grid; others 0. */
    int32_t upsampleOffset = 0;
    /** Transposed layers: the delay of the stage's input in input steps; others 0. */
    int32_t stageInputDelay = 0;
    /** Steps by which the layer's input lags its step counter (stride x outputDelay). Transposed
        layers: the stage's input delay. */
    int32_t inputDelay = 0;
    /** Steps by which the layer's finished output rows lag its output counter. */
    int32_t outputDelay = 0;
    /** The taps side by side for the generator's products: a direct layer's one matrix of
        kernelSize x inChannels columns (column k x inChannels + c holds file tap k), so that one product
        reads a window of consecutive input rows; a transposed layer's one matrix per phase p (stride
        entries), whose column (q - 1 - j) x inChannels + c holds file tap p + stride x j, q being the
        phase's tap count. Built by VocoderFuseTaps. */
    Pelgon::BlockMatrix* fused = nullptr;
    Pelgon::BlockMatrix** phases = nullptr;
};

/** A residual unit: the dilated first convolution and an optional second one, both with a leaky ReLU
    on their input; the unit adds its input to the last convolution's output. */
struct VocoderResidualUnit
{
    VocoderConvLayer first;
    VocoderConvLayer second;   ///< only when hasSecond
    int32_t channels = 0;
    uint8_t hasSecond = 0;
};

/** Fills layer.taps (rows x cols matrices, one per tap) and layer.bias from a layer object's weight
    and bias tensors ("*F32", "*F16" or arrays). The file's tensor is outputs x inputs x taps, or
    inputs x outputs x taps when transposed, in every form. Matrices hold halves when the table keeps
    halves (level 0 or 2); typed strings use panelWidth, arrays the default width. An absent bias
    loads as zeros. Throws for an absent weight, a tensor of another tag or form, a tensor shorter
    than its shape and an exhausted arena. */
void LoadVocoderConvWeights (const ModelObject& layerObject, VocoderConvLayer& layer, int32_t cols, int32_t rows,
                             int32_t taps, const KernelTable& kernels, Arena& arena, bool transposed,
                             int32_t panelWidth);

/** Stores the shape and the table, loads the weights (not transposed) and sets padding: the given
    value, or (kernelSize / 2) x dilation when it is negative. Throws as LoadVocoderConvWeights and for
    a look-ahead beyond 32 bits. */
void LoadVocoderConvLayer (VocoderConvLayer& layer, const ModelObject& layerObject, int32_t inChannels,
                           int32_t outChannels, int32_t kernelSize, int32_t stride, int32_t dilation,
                           VocoderActivation activation, const KernelTable& kernels, Arena& arena, int32_t padding,
                           int32_t panelWidth);

/** Loads a unit's first convolution (kernelSize taps, the given dilation) and, when secondObject is
    given, its second (secondKernelSize taps, dilation 1), both stride 1 with a leaky input; panels of
    16 rows when outChannels is a multiple of 16. */
void LoadVocoderResidualUnit (VocoderResidualUnit& unit, const ModelObject& firstObject,
                              const ModelObject* secondObject, int32_t inChannels, int32_t outChannels,
                              int32_t kernelSize, int32_t secondKernelSize, int32_t dilation,
                              const KernelTable& kernels, Arena& arena);

/** Taps of phase p of a transposed layer of the given kernel and stride: the file taps p, p + stride,
    ... below the kernel size. */
int32_t VocoderPhaseTaps (int32_t kernelSize, int32_t stride, int32_t p);

/** Builds layer.fused (direct layers) or layer.phases (transposed layers) from the loaded taps, in the
    same storage form and panel width, in the arena. */
void VocoderFuseTaps (VocoderConvLayer& layer, bool transposed, Arena& arena);

/** An array of numbers, each truncated toward zero (an empty array gives an empty list). */
std::vector<int32_t> ConfigReadIntList (const ModelObject& object, MemberKey key);
}   // namespace Dorn
