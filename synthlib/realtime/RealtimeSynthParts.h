#pragma once
// The first synthesizer's creation in parts: the set-up of its signal path, which creation calls once the
// checks have passed. Private to the synthesizer's sources.
#include <cstdint>

#include "synthlib/core/MathConstants.h"
#include "synthlib/realtime/RealtimeSynth.h"

namespace Dorn::RealtimeSynthParts
{
using Dorn::kTwoPi;

/** Builds the signal path of `synth` from the checked geometry: windows, banks, plans, the conditioning
    state, and the priming steps that fill the conditioning's history from `initial`. */
void createSignalPart (RealtimeSynth& synth, const TimbreModel& m, const RealtimeSynthGeometry& g,
                       const RealtimeSynthFrame& initial, int32_t kernelLevel);
}   // namespace Dorn::RealtimeSynthParts
