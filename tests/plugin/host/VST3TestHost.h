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

    /** The host's state of an instance (what getState answers: the framework's XML of the component's and the
        controller's states) around the plug-in's own state bytes, and the plug-in's bytes out of it. */
    static juce::MemoryBlock wrapComponentState (const juce::MemoryBlock& pluginState);
    static juce::MemoryBlock componentState (const juce::MemoryBlock& hostState);

    /** A state text naming a voice ("MODEL_FILE_PATH") and a song file ("SEQUENCE_FILE_PATH", track 1). */
    static juce::MemoryBlock voiceAndSongState (const juce::File& modelConfiguration, const juce::File& song);

    /** A saved state with "MODEL_FILE_PATH" added (the instrument never writes it): what a host that keeps the
        voice beside the project hands to a new instance. Empty when the state is not a JSON object. */
    static juce::MemoryBlock withModelFile (const juce::MemoryBlock& state, const juce::File& modelConfiguration);

    /** A render of a restored song: the instance is prepared, the plug-in's state bytes restored with the
        transport stopped,
        and empty blocks run with the message loop pumped until the instance reports its latency (so the voice
        renders nothing before the song starts); then the song plays from 0 with a play head that advances by
        the samples of each block, and channel 0 is kept with the latency removed. Playback starts at
        `startSeconds` (0 unless set). */
    struct RenderSettings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        double seconds = 1.0;
        double startSeconds = 0.0;   ///< where in the song playback starts
        /** When not negative: once this many samples have played (at the first block boundary at or past it),
            the play head jumps to `jumpToSeconds` and plays on from there. */
        int jumpAfterSamples = -1;
        double jumpToSeconds = 0.0;
        int latencyTimeoutMs = 60000;
    };
    struct Render
    {
        juce::String error;   ///< empty when the render ran
        int latencySamples = 0;
        juce::AudioBuffer<float> audio;   ///< one channel, seconds x rate samples
    };
    static Render render (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state,
                          const RenderSettings& settings);

private:
    juce::AudioPluginFormatManager formats;
};
}   // namespace qotest
