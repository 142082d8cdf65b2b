#pragma once
// What the processor tells developers about its sequences in the profiler tree "rozov_ar_profiler": the source the
// engine works on and the names of the one its current resource was made from. Written after a restore and after
// every finished build.
#include "engine/records/PreComputeData.h"
#include "engine/records/SequenceSourceInfo.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ProfilerDiagnostics
{
void writeEngineSource (juce::ValueTree& profilerState, const SequenceSourceInfo& engineSource);
void writePreCompute (juce::ValueTree& profilerState, const RozovAR::Resource::PreComputeData& pre);
}   // namespace ProfilerDiagnostics
