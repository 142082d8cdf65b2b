#pragma once
// Runs the recurrent part's gated recurrent layer over a phrase's entry rows, forward and
// backward. Offline only (build worker, pitch editor job): each step takes its gates from the heap.
#include <cstdint>

#include "synthlib/core/RecurrentWeights.h"

namespace Dorn
{
/** One step of the gated recurrent unit: h (H values) is read and replaced. direction 0 = forward. */
void GruStep (const RecurrentWeights& weights, const float* x, float* h, int32_t layer, int32_t direction);

/** Width of a layer's input rows and of its output rows. */
int32_t RecurrentLayerInputWidth (const RecurrentWeights& weights, int32_t layer);
int32_t RecurrentLayerOutputWidth (const RecurrentWeights& weights);

/** Runs layer over N input rows, writing N output rows (forward state, then reverse state). */
void RecurrentEncoderRun (const RecurrentWeights& weights, const float* input, float* output, int32_t N, int32_t layer);
}   // namespace Dorn
