#pragma once
// A network run over a whole sequence of inputs at once, as whole-sequence inference steps it: layer
// by layer over blocks of steps, so that each weight matrix is read once per group of frames instead of
// once per frame. Every value equals what the frame step gives step by step, bit for bit.
#include <cstdint>
#include <functional>

#include "synthlib/core/NetworkWeights.h"

namespace Dorn
{
/** Whether NetworkRunSequence serves the network (every network except one without post layers whose
    post width differs from its skip width, whose final layer reads the frame step's work buffer). */
bool NetworkRunsAsSequence (const Network& network);

/** From fresh history, with no conditioning values and embedding row 0: NetworkWarmupSteps steps on input
    0, then inputs 0 .. count - 1, then NetworkLatency repeats of input count - 1 (count >= 1).
    inputRow (index, row) writes input `index` (inputWidth floats); sink (row, values) receives the group-0
    outputs of every step from the latency on, row = step - warm-up - latency, in order. The working rows
    come from the heap; throws std::bad_alloc when they cannot be had. */
void NetworkRunSequence (const Network& network, int32_t count, const std::function<void (int32_t, float*)>& inputRow,
                         const std::function<void (int32_t, const float*)>& sink);
}   // namespace Dorn
