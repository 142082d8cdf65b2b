/*
 * Loads VST3 plug-ins through JUCE's format manager and drives the resulting instances as a host
 * would. Only describing and loading use the format manager; the rest are static helpers that work
 * on an instance or on state bytes passed in. A render ties them together: it prepares the
 * instance, wraps the plug-in's bytes as host state and restores them, then waits for a latency
 * and plays block by block. A local play head carries the transport, and the render moves it by
 * hand between blocks.
 */
#include "tests/plugin/host/VST3TestHost.h"

#include "tests/support/MessagePump.h"

#include <cmath>

namespace qotest
{
VST3TestHost::VST3TestHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
}

juce::File VST3TestHost::bundleOfModule (const juce::File& moduleFile)
{
    // From X.vst3/Contents/x86_64-linux/X.so the three steps reach x86_64-linux, then Contents,
    // then X.vst3.
    return moduleFile.getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::OwnedArray<juce::PluginDescription> VST3TestHost::describe (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> types;
    // A path that no format accepts leaves the list empty, which load turns into its error text.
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
        // Parameters are tried in order, name before id, so an earlier parameter's name wins over
        // a later one's id. The large limit keeps long names from being cut before the comparison.
        if (parameter->getName (1024) == idOrName)
            return parameter;
        // Parameters of other types carry no id here and can be found by name only.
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
        // The filter goes by name alone: the prefix includes its trailing space, while "Bypass"
        // must match exactly.
        if (! name.startsWith ("MIDI CC ") && name != "Bypass")
            result.add (parameter);
    }
    return result;
}

void VST3TestHost::prepare (juce::AudioPluginInstance& instance, double sampleRate, int maximumBlockSize)
{
    // Releasing first lets an instance that is already prepared take a new rate or block size. The
    // details are set before prepareToPlay, which does not store them itself.
    instance.releaseResources();
    instance.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    instance.prepareToPlay (sampleRate, maximumBlockSize);
}

VST3TestHost::BlockFacts VST3TestHost::process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                                                juce::MidiBuffer& midi)
{
    instance.processBlock (buffer, midi);
    BlockFacts facts;
    // The buffer can have more channels than the plug-in has outputs, and those extra channels
    // hold no output. With 4 channels and 2 outputs only channels 0 and 1 are measured.
    const int outputs = juce::jmin (buffer.getNumChannels(), instance.getTotalNumOutputChannels());
    for (int channel = 0; channel < outputs; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (channel, i);
            // A NaN or infinity clears the flag but stays out of the peak, which therefore
            // describes the finite samples only.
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

namespace
{
juce::MemoryBlock textBlock (const juce::var& object)
{
    const auto text = juce::JSON::toString (object, false, 15);
    // The byte count leaves out the terminating null, so the block holds the JSON text alone.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A transport that plays from sample 0 and moves on by what each block processed. */
class SamplePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        // The position does not move during a block, so the plug-in is told the time of the
        // block's first sample, for example 0.5 s at position 24000 and 48 kHz.
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / sampleRate);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature {});
        info.setIsPlaying (playing);
        return info;
    }

    double sampleRate = 48000.0;
    juce::int64 position = 0;
    bool playing = false;
};
}   // namespace

juce::MemoryBlock VST3TestHost::wrapComponentState (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement head ("VST3PluginState");
    // Only the component's part is written, with no element for the controller. The text is JUCE's
    // own base64 form, which componentState must decode with the matching MemoryBlock call.
    head.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (head, block);
    return block;
}

juce::MemoryBlock VST3TestHost::componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock block;
    // Bytes that are not JUCE's binary XML, or XML without an IComponent child, give an empty
    // block.
    if (const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = head->getChildByName ("IComponent"))
            block.fromBase64Encoding (component->getAllSubText());
    return block;
}

juce::MemoryBlock VST3TestHost::voiceAndSongState (const juce::File& modelConfiguration, const juce::File& song)
{
    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the new object, which frees it at the end; the raw pointer
    // is only for filling it in.
    const juce::var state (object);
    object->setProperty ("MODEL_FILE_PATH", modelConfiguration.getFullPathName());
    object->setProperty ("MODEL_NAME", modelConfiguration.getFileNameWithoutExtension());
    object->setProperty ("SEQUENCE_FILE_PATH", song.getFullPathName());
    object->setProperty ("SEQUENCE_NAME", song.getFileName());
    object->setProperty ("TRACK", 1);
    return textBlock (state);
}

juce::MemoryBlock VST3TestHost::withModelFile (const juce::MemoryBlock& state, const juce::File& modelConfiguration)
{
    auto parsed = juce::JSON::parse (state.toString());
    // The pointer refers to the object held by `parsed`, so the property set below, added or
    // replaced, appears in the text written from `parsed`.
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return {};
    object->setProperty ("MODEL_FILE_PATH", modelConfiguration.getFullPathName());
    return textBlock (parsed);
}

VST3TestHost::Render VST3TestHost::render (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state,
                                           const RenderSettings& settings)
{
    Render result;
    SamplePlayHead head;
    head.sampleRate = settings.sampleRate;
    // The instance is given the address of a local, so both ways out of this function must clear
    // it.
    instance.setPlayHead (&head);
    prepare (instance, settings.sampleRate, settings.blockSize);
    setState (instance, wrapComponentState (state));

    // Blocks are processed in place, so the buffer needs room for the larger of the input and
    // output counts.
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, settings.blockSize);
    juce::MidiBuffer midi;

    // Empty blocks hand the built voice to the audio side without rendering any of it.
    juce::AudioBuffer<float> empty (channels, 0);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) settings.latencyTimeoutMs;
    // An instance that already reports a latency skips the wait; one that stays at 0 ends in the
    // timeout error with no audio.
    while (instance.getLatencySamples() <= 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            instance.setPlayHead (nullptr);
            result.error = "no latency reported within " + juce::String (settings.latencyTimeoutMs) + " ms";
            return result;
        }
        midi.clear();
        instance.processBlock (empty, midi);
        pumpMessages (5);
    }
    result.latencySamples = instance.getLatencySamples();

    const int wanted = (int) std::llround (settings.seconds * settings.sampleRate);
    const int total = wanted + result.latencySamples;
    // The spare block holds the overrun of the last full block. With 48000 wanted samples, a
    // latency of 2000 and blocks of 512, 98 blocks write 50176 samples where the total is 50000.
    juce::AudioBuffer<float> played (1, total + settings.blockSize);
    head.playing = true;
    head.position = (juce::int64) std::llround (settings.startSeconds * settings.sampleRate);
    // A negative setting counts as a jump already made, so none happens.
    bool jumped = settings.jumpAfterSamples < 0;
    for (int done = 0; done < total; done += settings.blockSize)
    {
        // The count includes the latency samples. With 1000 and blocks of 512 the jump comes
        // before the block starting at 1024.
        if (! jumped && done >= settings.jumpAfterSamples)
        {
            head.position = (juce::int64) std::llround (settings.jumpToSeconds * settings.sampleRate);
            jumped = true;
        }
        // The buffer still holds the previous output, which would otherwise be fed back as input.
        buffer.clear();
        midi.clear();
        instance.processBlock (buffer, midi);
        played.copyFrom (0, done, buffer, 0, 0, settings.blockSize);
        head.position += settings.blockSize;
    }
    instance.setPlayHead (nullptr);

    result.audio.setSize (1, wanted);
    // Dropping the latency lines up sample 0 of the result with the start position.
    result.audio.copyFrom (0, 0, played, 0, result.latencySamples, wanted);
    return result;
}
}   // namespace qotest
