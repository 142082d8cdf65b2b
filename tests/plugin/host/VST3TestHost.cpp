#include "tests/plugin/host/VST3TestHost.h"

#include <cmath>

namespace qotest
{
VST3TestHost::VST3TestHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::File VST3TestHost::bundleOfModule (const juce::File& moduleFile)
{
    return moduleFile.getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> VST3TestHost::describe (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* format : formats.getFormats())
        if (format->fileMightContainThisPluginType (bundle.getFullPathName()))
            format->findAllTypesForFile (types, bundle.getFullPathName());
    return types;
}

std::unique_ptr<juce::AudioPluginInstance> VST3TestHost::load (const juce::File& bundle, double sampleRate,
                                                               int blockSize, juce::String& error)
{
    const auto types = describe (bundle);
    if (types.isEmpty())
    {
        error = "no plug-in class found in " + bundle.getFullPathName();
        return nullptr;
    }
    return formats.createPluginInstance (*types[0], sampleRate, blockSize, error);
}

juce::AudioProcessorParameter* VST3TestHost::findParameter (juce::AudioProcessor& processor,
                                                            const juce::String& idOrName)
{
    for (auto* parameter : processor.getParameters())
    {
        if (parameter->getName (1024) == idOrName)
            return parameter;
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == idOrName)
                return parameter;
    }
    return nullptr;
}

juce::Array<juce::AudioProcessorParameter*> VST3TestHost::userParameters (juce::AudioProcessor& processor)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* parameter : processor.getParameters())
    {
        const auto name = parameter->getName (1024);
        if (! name.startsWith ("MIDI CC ") && name != "Bypass")
            result.add (parameter);
    }
    return result;
}

void VST3TestHost::prepare (juce::AudioPluginInstance& instance, double sampleRate, int maximumBlockSize)
{
    instance.releaseResources();
    instance.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    instance.prepareToPlay (sampleRate, maximumBlockSize);
}

VST3TestHost::BlockFacts VST3TestHost::process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                                                juce::MidiBuffer& midi)
{
    instance.processBlock (buffer, midi);
    BlockFacts facts;
    const int outputs = juce::jmin (buffer.getNumChannels(), instance.getTotalNumOutputChannels());
    for (int channel = 0; channel < outputs; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (channel, i);
            if (! std::isfinite (x))
                facts.allFinite = false;
            else
                facts.peak = juce::jmax (facts.peak, std::abs (x));
        }
    return facts;
}

juce::MemoryBlock VST3TestHost::getState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

void VST3TestHost::setState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    instance.setStateInformation (state.getData(), (int) state.getSize());
}
}   // namespace qotest
