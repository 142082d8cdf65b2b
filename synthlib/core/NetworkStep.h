#pragma once
// Per-stream state of a loaded Network and the frame step that advances it one frame at a time.
// The step allocates nothing, takes no lock and makes no system call, so the audio thread can
// run it; whole-sequence inference uses the same step offline.
#include <cstdint>

#include "synthlib/core/Arena.h"
#include "synthlib/core/FastActivations.h"
#include "synthlib/core/NetworkWeights.h"

namespace Dorn
{
/** One history buffer: a power-of-two number of rows, each `stride` floats (width padded to 8). */
struct HistoryRing
{
    int32_t width = 0;
    int32_t stride = 0;
    uint32_t counter = 0;
    int32_t rows = 0;
    int32_t mask = 0;
    float* data = nullptr;

    /** Row written `ago` frames before the newest one (0 = newest). */
    const float* rowAgo (uint32_t ago) const
    {
        return data + static_cast<int64_t> ((counter - 1u - ago) & static_cast<uint32_t> (mask)) * stride;
    }
    void write (const float* values);
    /** The row the next write fills; advance() then makes it the newest without copying. */
    float* nextRow() const { return data + static_cast<int64_t> (counter & static_cast<uint32_t> (mask)) * stride; }
    void advance() { ++counter; }
};

struct NetworkState
{
    HistoryRing input;
    HistoryRing* blockRings = nullptr;
    HistoryRing* skipRings = nullptr;   // centred networks only
    int32_t blockCount = 0;
    float* skipSum = nullptr;
    float* workA = nullptr;
    float* workB = nullptr;
    float* scratch = nullptr;
};

/** Builds the state's rings and buffers in arena. The state record must be zero-filled.
    Throws "Failed to alloc memory." when the arena cannot hold them. */
void NetworkStateCreate (const Network& network, NetworkState& state, Arena& arena);

/** Advances the network by one frame: input holds inputWidth floats, conditioning
    conditioningWidth floats (may be null when that is 0), skipOut receives skipWidth floats. */
void NetworkStep (const Network& network, NetworkState& state, const float* input, const float* conditioning,
                  float* skipOut, int32_t embeddingIndex);

/** Turns the skip values of the last step into group 0's outputs at out[offset .. offset+width). */
void NetworkOutputStep (const Network& network, NetworkState& state, const float* skipOut, float* out);
}   // namespace Dorn
