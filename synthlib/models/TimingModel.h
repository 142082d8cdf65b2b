#pragma once
// The phoneme-timing model: nine small float layers and a phoneme duration table loaded from a
// model blob into the model's own arena, and the run that maps a note list to timed phonemes.
#include <cstdint>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/models/TimingAssembly.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
/** One layer: `taps` weight matrices (row = input, col = output) and a bias row. */
struct TimingLayer
{
    DenseMatrix* weights = nullptr;
    DenseMatrix* bias = nullptr;
};
}   // namespace Dorn

/** The flat interface's timing-model handle. */
struct TimingModel
{
    Dorn::Arena arena;
    int32_t inputWidth = 0;
    int32_t hiddenWidth = 0;
    int32_t conditionWidth = 0;
    Dorn::TimingLayer pre1, pre2, conv1, cond1, conv2, cond2, conv3, cond3, linear;
    Dorn::KernelTable kernels;
    Dorn::PhonemeDurationTable fileDurations;
    Dorn::PhonemeDurationTable durations;   ///< what runs read

    TimingModel() = default;
    ~TimingModel() { Dorn::ArenaRelease (arena); }
    TimingModel (const TimingModel&) = delete;
    TimingModel& operator= (const TimingModel&) = delete;
};

namespace Dorn
{

/** Builds a model from a blob; throws on any failure (the flat create function answers null). */
TimingModel* TimingModelLoad (const void* blob, int64_t length);

/** Runs the context builder, the network and the assembly, then the silence-to-breath pass when
    the input asks for it. Throws on any failure. */
std::vector<PhonemeSpan> TimingModelSpans (const TimingModel& model, const TimingModelInput& input, bool withValues);
}   // namespace Dorn
