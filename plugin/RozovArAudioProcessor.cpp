#include "RozovArAudioProcessor.h"

RozovArAudioProcessor::RozovArAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false))
{
}

RozovArAudioProcessor::~RozovArAudioProcessor() = default;

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new RozovArAudioProcessor(); }
