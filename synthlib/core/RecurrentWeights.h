#pragma once
// The recurrent part of a pitch or timbre model: one bidirectional gated recurrent layer over
// the phrase's entries and the linear projection of its two hidden states.
#include <cstdint>
#include <string>
#include <vector>

#include "synthlib/core/Json.h"

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkWeights.h"

namespace Dorn
{
/** Parameters of one layer, forward direction then reverse, each row-major as in the file. */
struct RecurrentLayerWeights
{
    std::vector<float> weightIh, weightHh, biasIh, biasHh;
    std::vector<float> weightIhReverse, weightHhReverse, biasIhReverse, biasHhReverse;
};

struct RecurrentWeights
{
    Arena arena {};
    int32_t inputSize = 0;
    int32_t hiddenSize = 0;
    int32_t layerCount = 0;
    uint8_t hasBias = 0;
    uint8_t bidirectional = 0;
    std::vector<RecurrentLayerWeights> layers;
    DenseMatrix projection;       // 2H rows of outputSize weights (input-major)
    DenseMatrix projectionBias;   // 1 row of outputSize
    int32_t configInputSize = 0;
    int32_t configHiddenSize = 0;
    int32_t outputSize = 0;
    KernelTable kernels {};
};

/** Fills weights (whose arena the owner has set up) from the recurrent settings section (sizes)
    and the recurrent section (tensors). Throws on failure. */
void LoadRecurrentWeights (RecurrentWeights& weights, const picojson::object& settings,
                           const picojson::object& tensors);

/** prefix + part + layer (decimal) + "_reverse" when reverse is set. */
std::string RecurrentTensorName (const std::string& prefix, const std::string& part, int32_t layer, bool reverse);

/** Frees the eight vectors of one layer, the reverse direction's last vector first. */
void ReleaseNetworkLayer (RecurrentLayerWeights& layer);

/** Owner's teardown: releases every layer (last first) and the arena's storage. */
void RecurrentWeightsRelease (RecurrentWeights& weights);
}   // namespace Dorn
