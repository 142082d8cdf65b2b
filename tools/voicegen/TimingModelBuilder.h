#pragma once
// Writes timing models: the duration table, the three sizes and the nine layers' weights
// (out x in x taps, then biases), chosen or drawn from a seed, as a document or a model file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/voicegen/ModelWriter.h"

namespace voicegen
{
struct TimingModelShape
{
    int32_t inputWidth = 82;      ///< the context feature width the run needs
    int32_t hiddenWidth = 32;     ///< a multiple of 32 lets the convolutions use the panel kernels
    int32_t conditionWidth = 4;   ///< singers 0 to 3
    std::map<std::string, double> durations { { "k", 0.05 }, { "s", 0.08 }, { "t", 0.04 }, { "n", 0.06 },
                                              { "m", 0.06 }, { "h", 0.05 }, { "r", 0.03 }, { "sh", 0.09 } };
};

/** "<layer>.weight" (out x in x taps values) and "<layer>.bias" (out values) for the nine layers. */
using TimingWeights = std::map<std::string, std::vector<float>>;

/** The layers in load order with their sizes: name, inputs, outputs, taps. */
struct TimingLayerShape
{
    const char* name;
    int32_t in, out, taps;
};
std::vector<TimingLayerShape> TimingLayerShapes (const TimingModelShape& shape);

TimingWeights TimingZeroWeights (const TimingModelShape& shape);
/** Uniform values in [-scale, scale] from a fixed generator seeded with `seed`. */
TimingWeights TimingSeededWeights (const TimingModelShape& shape, uint32_t seed, float scale);

/** The model document as JSON text, every tensor in the given form. */
std::string TimingModelDocument (const TimingModelShape& shape, const TimingWeights& weights,
                                 TensorForm form = TensorForm::f32);

/** A ".vtmg" model file: the document in a container scrambled with `seed`. */
std::vector<uint8_t> TimingModelFile (const TimingModelShape& shape, const TimingWeights& weights, uint32_t seed);
}   // namespace voicegen
