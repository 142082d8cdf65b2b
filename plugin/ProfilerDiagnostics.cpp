/*
 * Mirrors two descriptions of a sequence into properties of a ValueTree passed in by the caller:
 * the source to load, and the source and runtime names held by precomputed data. The two writers
 * share only the property names and the text conversion, keep no state and can run in either
 * order. Each call overwrites its own group of properties.
 */
#include "plugin/ProfilerDiagnostics.h"

namespace ProfilerDiagnostics
{
namespace
{
const juce::Identifier sourcePathToLoad { "SEQUENCE_SOURCE_PATH_TO_LOAD" };
const juce::Identifier sourceNameToLoad { "SEQUENCE_SOURCE_NAME_TO_LOAD" };
const juce::Identifier sourceTrackToLoad { "SEQUENCE_SOURCE_TRACK_TO_LOAD" };
const juce::Identifier preComputePath { "PRE_COMPUTE_DATA_SEQUENCE_SOURCE_PATH" };
const juce::Identifier preComputeName { "PRE_COMPUTE_DATA_SEQUENCE_SOURCE_NAME" };
const juce::Identifier preComputeTrack { "PRE_COMPUTE_DATA_SEQUENCE_SOURCE_TRACK" };
const juce::Identifier runtimeName { "PRE_COMPUTE_DATA_SEQUENCE_RUNTIME_NAME" };
const juce::Identifier runtimeTrackName { "PRE_COMPUTE_DATA_SEQUENCE_RUNTIME_TRACK_NAME" };
const juce::Identifier runtimeTrackNumber { "PRE_COMPUTE_DATA_SEQUENCE_RUNTIME_TRACK_NUMBER" };

// Decodes the bytes explicitly as UTF-8, so paths and names with non-ASCII characters survive; an
// empty string gives empty text.
juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}
}   // namespace

void writeEngineSource (juce::ValueTree& profilerState, const SequenceSourceInfo& engineSource)
{
    // The null undo manager keeps these diagnostic writes out of any undo history.
    profilerState.setProperty (sourcePathToLoad, textOf (engineSource.filePath), nullptr);
    profilerState.setProperty (sourceNameToLoad, textOf (engineSource.fileName), nullptr);
    profilerState.setProperty (sourceTrackToLoad, engineSource.trackNumber, nullptr);
}

// Needs a real object even when no resource exists: the restore then passes a default-constructed
// one, which replaces the values of an earlier build.
void writePreCompute (juce::ValueTree& profilerState, const RozovAR::Resource::PreComputeData& pre)
{
    profilerState.setProperty (preComputePath, textOf (pre.source.filePath), nullptr);
    profilerState.setProperty (preComputeName, textOf (pre.source.fileName), nullptr);
    profilerState.setProperty (preComputeTrack, pre.source.trackNumber, nullptr);
    profilerState.setProperty (runtimeName, textOf (pre.sequenceFileName), nullptr);
    profilerState.setProperty (runtimeTrackName, textOf (pre.trackName), nullptr);
    profilerState.setProperty (runtimeTrackNumber, pre.trackNumber, nullptr);
}
}   // namespace ProfilerDiagnostics
