#pragma once
// What the developer tools may look at in one processor: the processor and its four state trees. The tools
// hold the record only weakly, so they never keep it alive after the processor.
#include <juce_audio_processors/juce_audio_processors.h>

struct PluginProcessorDebugInterface
{
    juce::AudioProcessor& processor;
    juce::ValueTree& publicParameters;
    juce::ValueTree& privateParameters;
    juce::ValueTree& editorState;
    juce::ValueTree& profilerState;
};
