#pragma once
// The prepare() arguments every engine processor refuses, with the result it must give. A
// processor's test adds the refusals of its own (a resampler's rate range, say).
#include "engine/PrepareResult.h"

#include <limits>
#include <vector>

namespace enginetest
{
struct RefusedPrepare
{
    double sampleRate;
    int maxBlockSize;
    Kesto::PrepareResult expected;
};

inline std::vector<RefusedPrepare> refusedByEveryProcessor()
{
    using R = Kesto::PrepareResult;
    return {
        { 0.0, 512, R::invalidRate },
        { -44100.0, 512, R::invalidRate },
        { std::numeric_limits<double>::quiet_NaN(), 512, R::invalidRate },
        { std::numeric_limits<double>::infinity(), 512, R::invalidRate },
        { 44100.0, 0, R::invalidBlockSize },
        { 48000.0, -512, R::invalidBlockSize },
    };
}
}   // namespace enginetest
