#pragma once
// A small VST3 host for tests, built on JUCE's own plug-in hosting: loads a .vst3 bundle, finds parameters
// by id or name (never by index: the wrapper adds parameters of its own), runs blocks and moves state.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qotest
{
class VST3TestHost
{
public:
    VST3TestHost();

    /** The bundle folder (".../X.vst3") of the module file inside it (".../Contents/<arch>/X.so"). */
    static juce::File bundleOfModule (const juce::File& moduleFile);

    /** The descriptions of the plug-in classes in a bundle. */
    juce::OwnedArray<juce::PluginDescription> describe (const juce::File& bundle);

    /** Loads the first class of a bundle; null with an error text on failure. */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

    /** The parameter whose id or name (as the host sees them) equals the text; null when none. */
    static juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& idOrName);

    /** The parameters a user would see: without the wrapper's MIDI controller and bypass parameters. */
    static juce::Array<juce::AudioProcessorParameter*> userParameters (juce::AudioProcessor& processor);

    /** Sets the play configuration (default buses) and prepares. */
    static void prepare (juce::AudioPluginInstance& instance, double sampleRate, int maximumBlockSize);

    /** Facts about a processed block's output channels. */
    struct BlockFacts
    {
        bool allFinite = true;
        float peak = 0.0f;
    };
    static BlockFacts process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                               juce::MidiBuffer& midi);

    static juce::MemoryBlock getState (juce::AudioPluginInstance& instance);
    static void setState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state);

private:
    juce::AudioPluginFormatManager formats;
};
}   // namespace qotest
