#pragma once
// Writes the JSON objects of convolution networks (kinds 0 and 1, any number of groups and
// dilations) and of recurrent sections, from chosen weights or from weights drawn from a seed.
// Weight vectors are in file order: output-major, then input, then tap (oldest tap first).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "synthlib/core/NetworkWeights.h"
#include "tools/voicegen/ModelWriter.h"

namespace voicegen
{
/** Sizes and switches of one network. Skip and post layers are written as tanh or leaky (any other
    activation), the output layer as tanh or none. */
struct NetworkShape
{
    Dorn::NetworkKind kind = Dorn::NetworkKind::causal;
    std::vector<int> groupInputWidths { 2 };
    std::vector<int> groupOutputWidths { 2 };
    int inputTaps = 1;
    int kernelSize = 2;
    int conditioningWidth = 0;
    bool conditioningSkip = false;
    Dorn::Activation skipActivation = Dorn::Activation::tanh;
    Dorn::Activation postActivation = Dorn::Activation::leakyRelu;
    Dorn::Activation outputActivation = Dorn::Activation::none;
    int embeddingWidth = 0;
    int embeddingRows = 0;
    int residualWidth = 4;
    std::vector<int> dilations { 1, 2 };
    int skipWidth = 4;
    int postWidth = 4;
    int postLayerCount = 1;
    TensorForm form = TensorForm::f32;   ///< f32, f16 or array
    bool dilationsAsS32 = true;          ///< "*S32" string, else an array of numbers

    int groupCount() const { return static_cast<int> (groupInputWidths.size()); }
    int inputWidth() const;
};

/** One layer's tensors; an empty bias is left out of the document. */
struct LayerTensors
{
    std::vector<float> weight;
    std::vector<float> bias;
};

struct NetworkTensors
{
    struct Block
    {
        LayerTensors dilated;
        std::vector<float> conditioning;   // 2R x (U+E), only when U+E > 0
        LayerTensors skip;                 // no bias
    };
    std::vector<float> embedding;   // rows x E, only when E > 0
    LayerTensors input;
    LayerTensors conditioningSkip;   // S x (U+E), no bias, only with the flag
    std::vector<Block> blocks;
    std::vector<std::vector<LayerTensors>> post;   // per group, M layers
    std::vector<LayerTensors> finals;              // per group
};

/** The shape with one input and one output group of the given widths, the given conditioning and embedding
    sizes and tensor form, keeping the sizes the caller chose. */
NetworkShape NetworkWithWidths (NetworkShape shape, TensorForm form, int32_t inputs, int32_t outputs,
                                int32_t conditioning = 0, int32_t embeddingWidth = 0, int32_t embeddingRows = 0);

/** Tensors of the right sizes, every value zero (biases present). */
NetworkTensors NetworkZeroTensors (const NetworkShape& shape);
/** Tensors drawn uniformly from [-scale, scale] by a deterministic generator seeded with seed. */
NetworkTensors NetworkSeededTensors (const NetworkShape& shape, uint32_t seed, float scale);

/** count values drawn uniformly from [-scale, scale] by the same generator, seeded with seed. */
std::vector<float> SeededValues (size_t count, uint32_t seed, float scale);

/** Rounds every value to the nearest half-precision value (weights that half storage keeps exactly). */
void NetworkTensorsRoundToHalf (NetworkTensors& tensors);

/** The network's JSON object, as LoadNetworkWeights reads it. */
picojson::object NetworkDocument (const NetworkShape& shape, const NetworkTensors& tensors);

/** Sizes of a recurrent part (one bidirectional layer with biases and a projection). */
struct RecurrentShape
{
    int inputSize = 2;
    int hiddenSize = 2;
    int outputSize = 2;
    TensorForm form = TensorForm::f32;   ///< f32, f16 or array
};

struct RecurrentTensors
{
    // index 0 forward, 1 reverse; row-major as the recurrent loader reads them
    std::vector<float> weightIh[2], weightHh[2], biasIh[2], biasHh[2];
    std::vector<float> projectionWeight;   // outputSize rows of 2H
    std::vector<float> projectionBias;     // outputSize
};

RecurrentTensors RecurrentZeroTensors (const RecurrentShape& shape);
RecurrentTensors RecurrentSeededTensors (const RecurrentShape& shape, uint32_t seed, float scale);

/** The recurrent section: the layer and projection tensors, with the settings object (sizes)
    nested under its key. */
picojson::object RecurrentSectionDocument (const RecurrentShape& shape, const RecurrentTensors& tensors);

/** The voicegen "network" command: writes a document holding a main-network section (and, with
    --recurrent, a recurrent section) built from seeded or zero weights. args[0] is "network". */
int RunNetworkCommand (const std::vector<std::string>& args, std::ostream& out);
}   // namespace voicegen
