#pragma once
// Loading helpers shared by the network tests: a network (or recurrent part) built by the
// voicegen network builder and loaded into its own arena at a chosen kernel level.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tests/synthlib/core/KernelTestSupport.h"
#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/NetworkWeights.h"
#include "tools/voicegen/NetworkBuilder.h"

namespace Dorn::nettest
{
using kerneltest::availableLevels;
using kerneltest::tableFor;

/** A network in its own arena, with one state. */
struct Loaded
{
    explicit Loaded (int64_t capacity = 1 << 24)
        : arena (capacity)
    {
    }

    void load (const voicegen::NetworkShape& shape, const voicegen::NetworkTensors& tensors, int level, bool clip)
    {
        document = voicegen::NetworkDocument (shape, tensors);
        LoadNetworkWeightsWithKernels (network, document, arena.arena, clip ? 1 : 0, tableFor (level));
        NetworkStateCreate (network, state, arena.arena);
    }

    ScopedArena arena;
    picojson::object document;
    Network network {};
    NetworkState state {};
};
}   // namespace Dorn::nettest
