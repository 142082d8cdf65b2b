#include "plugin/standalone/SoundServerOutput.h"

#include <utility>

namespace SoundServer
{
Device::Device (std::shared_ptr<Connection> c, const juce::String& name)
    : juce::AudioIODevice (outputDeviceName, outputTypeName), connection (std::move (c)), clientName (name)
{
}

Device::~Device()
{
    close();
}

juce::Array<int> Device::getAvailableBufferSizes()
{
    return { 64, 128, 256, 512, 1024, 2048, 4096 };
}

juce::String Device::open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double sampleRate,
                           int bufferSizeSamples)
{
    close();
    rate = getAvailableSampleRates().contains (sampleRate) ? sampleRate : 44100.0;
    blockFrames = juce::jlimit (64, 4096, bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize());
    activeOutputs = outputChannels;
    activeOutputs.setRange (2, juce::jmax (0, activeOutputs.getHighestBit() + 1 - 2), false);
    lastError = {};
    stream = connection->openStream (clientName, rate, 2, blockFrames, lastError);
    if (stream == nullptr)
    {
        if (lastError.isEmpty())
            lastError = "The sound server did not open a stream";
        return lastError;
    }
    ++opened;
    block.setSize (2, blockFrames);
    interleaved.assign ((size_t) blockFrames * 2, 0.0f);
    return {};
}

void Device::close()
{
    stop();
    stream.reset();
}

void Device::start (juce::AudioIODeviceCallback* callback)
{
    if (stream == nullptr || callback == nullptr)
        return;
    stop();
    callback->audioDeviceAboutToStart (this);
    started = callback;
    stopping = false;
    finished = false;
    writer = std::thread ([this, callback] { run (*callback); });
}

void Device::stop()
{
    if (! writer.joinable())
        return;
    stopping = true;
    writer.join();
    std::exchange (started, nullptr)->audioDeviceStopped();
}

void Device::run (juce::AudioIODeviceCallback& callback)
{
    juce::Thread::setCurrentThreadName ("Sound server output");
    float* const channels[2] = { block.getWritePointer (0), block.getWritePointer (1) };
    const int numGiven = juce::jmin (2, activeOutputs.countNumberOfSetBits());
    // The callback renders each block here and the stream takes it: one stream the whole time, so a late block is
    // only a gap, and the next write plays on where the song was.
    while (! stopping.load (std::memory_order_relaxed))
    {
        juce::FloatVectorOperations::clear (channels[0], blockFrames);
        juce::FloatVectorOperations::clear (channels[1], blockFrames);
        callback.audioDeviceIOCallbackWithContext (nullptr, 0, channels, numGiven, blockFrames, {});
        const float* right = numGiven == 2 ? channels[1] : channels[0];
        for (int i = 0; i < blockFrames; ++i)
        {
            interleaved[(size_t) i * 2] = channels[0][i];
            interleaved[(size_t) i * 2 + 1] = right[i];
        }
        if (! stream->write (interleaved.data(), blockFrames))
        {
            callback.audioDeviceError ("The sound server closed the stream");
            break;
        }
    }
    finished = true;
}

DeviceType::DeviceType (std::shared_ptr<Connection> c, const juce::String& name)
    : juce::AudioIODeviceType (outputTypeName), connection (std::move (c)), clientName (name)
{
}

void DeviceType::scanForDevices()
{
    serverAnswers = connection->answers();
}

juce::StringArray DeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || ! serverAnswers)
        return {};
    return { outputDeviceName };
}

int DeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return ! asInput && dynamic_cast<Device*> (device) != nullptr ? 0 : -1;
}

juce::AudioIODevice* DeviceType::createDevice (const juce::String& outputName, const juce::String&)
{
    if (outputName.isNotEmpty() && outputName != outputDeviceName)
        return nullptr;
    return new Device (connection, clientName);
}

juce::String chooseType (const juce::XmlElement* savedSetup, const juce::StringArray& listedTypes, bool serverAnswers)
{
    if (savedSetup != nullptr && savedSetup->hasTagName ("DEVICESETUP"))
    {
        const auto saved = savedSetup->getStringAttribute ("deviceType");
        if (listedTypes.contains (saved))
            return saved;
    }
    if (serverAnswers && listedTypes.contains (outputTypeName))
        return outputTypeName;
    return {};
}

juce::String install (juce::AudioDeviceManager& manager, std::shared_ptr<Connection> connection,
                      const juce::String& clientName, const juce::XmlElement* savedSetup, int outputChannels)
{
    // The manager makes its own types only while it has none: asking for them first keeps ALSA and JACK listed.
    juce::StringArray listed;
    for (auto* type : manager.getAvailableDeviceTypes())
        listed.add (type->getTypeName());
    if (! listed.contains (outputTypeName))
    {
        manager.addAudioDeviceType (std::make_unique<DeviceType> (connection, clientName));
        listed.add (outputTypeName);
    }
    bool serverAnswers = false;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == outputTypeName)
        {
            type->scanForDevices();
            serverAnswers = ! type->getDeviceNames().isEmpty();
        }

    const auto chosen = chooseType (savedSetup, listed, serverAnswers);
    if (chosen != outputTypeName || ! serverAnswers || manager.getCurrentAudioDeviceType() == outputTypeName)
        return manager.getCurrentAudioDeviceType();
    // Closed first: the manager waits a second and a half when it switches types with a device open.
    const auto fallback = manager.getCurrentAudioDeviceType();
    manager.closeAudioDevice();
    if (savedSetup != nullptr && savedSetup->getStringAttribute ("deviceType") == outputTypeName)
        manager.initialise (0, outputChannels, savedSetup, true);   // the saved rate and block size too
    else
        manager.setCurrentAudioDeviceType (outputTypeName, false);
    // A server that answered the scan but opens no stream: the manager's own output plays instead.
    if (manager.getCurrentAudioDevice() == nullptr && fallback.isNotEmpty())
    {
        manager.closeAudioDevice();
        manager.setCurrentAudioDeviceType (fallback, false);
    }
    return manager.getCurrentAudioDeviceType();
}
}   // namespace SoundServer
