#pragma once
// A convolution network loaded from its JSON object into the owner's arena: input convolution,
// gated residual blocks with skip outputs, post and final layers per output group, an embedding
// table and the delay arrays that size the frame step's history.
#include <cstdint>

#include "synthlib/core/Arena.h"
#include "synthlib/core/BlockMatrix.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/ModelDocument.h"

namespace Dorn
{
/** Plain row-major float matrix in an arena; rows padded to a multiple of 8 floats. */
struct DenseMatrix
{
    int32_t cols = 0;
    int32_t rows = 0;
    int32_t stride = 0;
    float* data = nullptr;

    const float* row (int32_t r) const { return data + static_cast<int64_t> (r) * stride; }
    float* row (int32_t r) { return data + static_cast<int64_t> (r) * stride; }
};

/** One convolution layer: one block matrix per tap (tap 0 = newest frame) and an optional bias. */
struct ConvLayer
{
    BlockMatrix** taps = nullptr;
    DenseMatrix bias;
};

/** One gated residual block. */
struct ResidualBlock
{
    ConvLayer dilated;                     // K taps, 2R x R, bias 2R
    BlockMatrix* conditioning = nullptr;   // 2R x (U+E) when U+E > 0
    BlockMatrix** skip = nullptr;          // one tap, S x R
};

/** How the network's layers line up in time; the values are the ones the file's kind option stands for. */
enum class NetworkKind : int32_t
{
    causal = 0,   ///< every layer reads only the past
    centred = 1   ///< layers are centred: the step's output lags by the centring delays
};

/** A layer's activation, with the values the file's activation options stand for. The skip and post
    layers run tanh for `tanh` and the leaky form (clipped when the network clips) for anything else;
    the output layer runs tanh or nothing. */
enum class Activation : int32_t
{
    none = 0,
    tanh = 1,
    leakyRelu = 2
};

struct Network
{
    NetworkKind kind = NetworkKind::causal;
    int32_t groupCount = 0;
    int32_t blockCount = 0;
    int32_t inputWidth = 0;
    int32_t inputTaps = 0;
    int32_t residualWidth = 0;
    int32_t kernelSize = 0;
    int32_t conditioningWidth = 0;
    int32_t skipWidth = 0;
    int32_t postWidth = 0;
    int32_t postLayerCount = 0;
    uint8_t conditioningSkipPresent = 0;
    int32_t embeddingWidth = 0;
    int32_t embeddingRows = 0;
    DenseMatrix embeddingTable;
    int32_t* groupInputWidths = nullptr;
    int32_t* groupOutputWidths = nullptr;
    int32_t* groupOutputOffsets = nullptr;
    ConvLayer input;
    ResidualBlock* blocks = nullptr;
    int32_t* dilations = nullptr;
    int32_t* layerCentringDelays = nullptr;
    int32_t* centringDelays = nullptr;
    int32_t* layerHistoryLengths = nullptr;
    int32_t* skipRingLengths = nullptr;
    BlockMatrix** conditioningSkip = nullptr;
    ConvLayer** postLayers = nullptr;
    BlockMatrix*** finalLayers = nullptr;
    DenseMatrix outputBias;
    Activation skipActivation = Activation::none;
    Activation postActivation = Activation::none;
    Activation outputActivation = Activation::none;
    uint8_t clip = 0;
    KernelTable kernels {};
};

/** Longest history (input taps plus the blocks' dilated spans) a loaded network may ask for. */
inline constexpr int64_t kMaxNetworkHistory = int64_t (1) << 24;

/** Fills network (zero-initialised) from its JSON object; all storage comes from arena.
    Throws on any failure; a network whose load threw must not be used. */
void LoadNetworkWeights (Network& network, const picojson::object& obj, Arena& arena, uint8_t clip);

/** As LoadNetworkWeights, but with a kernel table chosen by the caller (tests and benchmarks
    that pin a kernel level or a storage precision). */
void LoadNetworkWeightsWithKernels (Network& network, const picojson::object& obj, Arena& arena, uint8_t clip,
                                    const KernelTable& kernels);

/** An integer setting: a number, or an array whose first element is a number. */
int32_t ConfigReadInt (const picojson::object& obj, MemberKey key);
/** A per-group integer: a number serves every index, an array gives its element at index. */
int32_t ConfigReadIntAt (const picojson::object& obj, MemberKey key, int32_t index);
}   // namespace Dorn
