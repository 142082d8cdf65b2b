#include "plugin/standalone/SoundServerOutput.h"

#include <utility>

namespace SoundServer
{
Connection::Presence judge (Connection::Presence found, bool ourDeviceUsesTheServer)
{
    if (found != Connection::Presence::refused)
        return found;
    return ourDeviceUsesTheServer ? Connection::Presence::silent : Connection::Presence::none;
}

Device::Device (std::shared_ptr<Connection> c, const juce::String& name, std::chrono::milliseconds retry,
                std::shared_ptr<std::atomic<int>> counter)
    : juce::AudioIODevice (outputDeviceName, outputTypeName)
    , connection (std::move (c))
    , clientName (name)
    , retryInterval (retry)
    , openDevices (std::move (counter))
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
    // Open until now: it played through the server or waited for it (the manager reopens a device to change its
    // settings).
    const bool usedTheServer = isOpenNow;
    close();
    rate = getAvailableSampleRates().contains (sampleRate) ? sampleRate : 44100.0;
    blockFrames = juce::jlimit (64, 4096, bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize());
    activeOutputs = outputChannels;
    activeOutputs.setRange (2, juce::jmax (0, activeOutputs.getHighestBit() + 1 - 2), false);
    // A server that did not answer is not asked again here: the keeper opens the stream once it answers.
    std::unique_ptr<Stream> opening;
    juce::String error;
    if (! awaitingServer.load())
    {
        const std::atomic<bool> never { false };
        auto met = Connection::Presence::answers;
        opening = connection->openStream (clientName, rate, 2, blockFrames, error, met, never);
        met = judge (met, usedTheServer);
        // A server that took the connection and said nothing (stopped or hung) is waited for as at a start with a
        // stopped server: the device opens with these settings, without a stream. So is any server that does not
        // answer a device that played through it or waited for it (a settings change while it is stopped with a full
        // queue of connections, restarts or has quit): the device goes on waiting with the new settings. The manager
        // would otherwise drop the device and the user's choice, and nothing would play once a server answers. A
        // server that answered and refused the stream is an error, and so is no server for a device just chosen.
        if (opening == nullptr
            && (met == Connection::Presence::silent || (usedTheServer && met != Connection::Presence::answers)))
            awaitingServer = true;
    }
    const std::lock_guard<std::mutex> lock (streamMutex);
    pastUnderruns = 0;
    if (opening == nullptr && ! awaitingServer.load())
    {
        lastError = error.isNotEmpty() ? error : juce::String ("The sound server did not open a stream");
        return lastError;
    }
    lastError = {};
    stream = std::move (opening);
    if (stream != nullptr)
        ++opened;
    setOpen (true);
    block.setSize (2, blockFrames);
    interleaved.assign ((size_t) blockFrames * 2, 0.0f);
    return {};
}

void Device::close()
{
    stop();
    std::unique_ptr<Stream> closing;
    {
        const std::lock_guard<std::mutex> lock (streamMutex);
        closing = std::move (stream);
    }
    setOpen (false);
}

void Device::setOpen (bool open)
{
    if (open != isOpenNow && openDevices != nullptr)
        *openDevices += open ? 1 : -1;
    isOpenNow = open;
}

juce::String Device::getLastError()
{
    const std::lock_guard<std::mutex> lock (streamMutex);
    return lastError;
}

int Device::getOutputLatencyInSamples()
{
    const std::lock_guard<std::mutex> lock (streamMutex);
    return stream != nullptr ? stream->latencyFrames() : 0;
}

int Device::getXRunCount() const noexcept
{
    const std::lock_guard<std::mutex> lock (streamMutex);
    return pastUnderruns + (stream != nullptr ? stream->underruns() : 0);
}

void Device::start (juce::AudioIODeviceCallback* callback)
{
    if (! isOpenNow || callback == nullptr)
        return;
    stop();
    callback->audioDeviceAboutToStart (this);
    started = callback;
    stopRequested = false;
    bool hasStream = false;
    {
        const std::lock_guard<std::mutex> lock (streamMutex);
        hasStream = stream != nullptr;
    }
    // Started while the server is away (it broke the stream during an earlier start, or has not answered since the
    // open): the keeper goes on looking.
    phase = hasStream ? playing : broken;
    if (hasStream)
        startWriter (*callback);
    keeper = std::thread ([this, callback] { keep (*callback); });
}

void Device::startWriter (juce::AudioIODeviceCallback& callback)
{
    Stream* to = nullptr;
    {
        const std::lock_guard<std::mutex> lock (streamMutex);
        to = stream.get();
    }
    writer = std::thread ([this, &callback, to] { run (callback, *to); });
}

void Device::stop()
{
    if (started == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock (keeperMutex);
        stopRequested = true;
        phase = stopping;
    }
    keeperWake.notify_all();
    phase.notify_all();
    // The keeper first: it gives up an open in progress soon, and starts no writer after this.
    keeper.join();
    {
        // A writer that waits for room in a stream the server does not empty (a stopped server, a suspended sink)
        // looks at the stop flag now.
        const std::lock_guard<std::mutex> lock (streamMutex);
        if (stream != nullptr)
            stream->wake();
    }
    if (writer.joinable())
        writer.join();
    std::exchange (started, nullptr)->audioDeviceStopped();
}

void Device::run (juce::AudioIODeviceCallback& callback, Stream& to)
{
    juce::Thread::setCurrentThreadName (writerThreadName);
    float* const channels[2] = { block.getWritePointer (0), block.getWritePointer (1) };
    const int numGiven = juce::jmin (2, activeOutputs.countNumberOfSetBits());
    // The callback renders each block here and the stream takes it: one stream the whole time, so a late block is
    // only a gap, and the next write plays on where the song was.
    while (! stopRequested.load (std::memory_order_relaxed))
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
        if (! to.write (interleaved.data(), blockFrames, stopRequested))
        {
            // Broken, unless a stop ended the write: the keeper reports it and looks for a server.
            int expected = playing;
            if (phase.compare_exchange_strong (expected, broken))
                phase.notify_all();
            return;
        }
    }
}

void Device::keep (juce::AudioIODeviceCallback& callback)
{
    juce::Thread::setCurrentThreadName (keeperThreadName);
    const auto seconds = juce::String ((double) retryInterval.count() / 1000.0);
    for (;;)
    {
        phase.wait (playing);
        if (phase.load() == stopping)
            return;
        if (writer.joinable())
            writer.join();
        // A device opened while the server did not answer has no stream yet: no error, it only waits.
        const bool waitingFromTheStart = awaitingServer.load();
        const auto message = waitingFromTheStart
                               ? "The sound server does not answer: trying every " + seconds + " s"
                               : "The sound server closed the stream (it quit or broke off): trying again every "
                                     + seconds + " s";
        std::unique_ptr<Stream> gone;
        {
            const std::lock_guard<std::mutex> lock (streamMutex);
            if (stream != nullptr)
                pastUnderruns += stream->underruns();
            gone = std::move (stream);
            if (! waitingFromTheStart)
                lastError = message;
        }
        gone.reset();
        juce::Logger::writeToLog (message);
        if (! waitingFromTheStart)
            callback.audioDeviceError (message);

        // A new stream once a server answers again; the callback was not stopped, so play goes on where it stood.
        std::unique_ptr<Stream> fresh;
        while (fresh == nullptr)
        {
            if (waitForStop (retryInterval))
                return;
            juce::String error;
            auto met = Connection::Presence::answers;
            fresh = connection->openStream (clientName, rate, 2, blockFrames, error, met, stopRequested);
        }
        {
            const std::lock_guard<std::mutex> lock (keeperMutex);
            if (stopRequested.load())
                return;   // the new stream closes unused
            {
                const std::lock_guard<std::mutex> streamLock (streamMutex);
                stream = std::move (fresh);
                lastError = {};
            }
            ++opened;
            awaitingServer = false;
            phase = playing;
            startWriter (callback);
        }
        juce::Logger::writeToLog (waitingFromTheStart ? "The sound server answers: playing"
                                                      : "The sound server answers again: playing on a new stream");
    }
}

bool Device::waitForStop (std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock (keeperMutex);
    return keeperWake.wait_for (lock, time, [this] { return stopRequested.load(); });
}
DeviceType::DeviceType (std::shared_ptr<Connection> c, const juce::String& name)
    : juce::AudioIODeviceType (outputTypeName)
    , connection (std::move (c))
    , clientName (name)
{
}

void DeviceType::scanForDevices()
{
    presence = judge (connection->find(), openDevices->load() > 0);
}

juce::StringArray DeviceType::getDeviceNames (bool) const
{
    if (presence == Connection::Presence::none)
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
    auto device = std::make_unique<Device> (connection, clientName, Device::defaultRetryInterval, openDevices);
    if (presence == Connection::Presence::silent)
        device->awaitServer();
    return device.release();
}

juce::String chooseType (const juce::XmlElement* savedSetup, const juce::StringArray& listedTypes, bool serverThere)
{
    if (savedSetup != nullptr && savedSetup->hasTagName ("DEVICESETUP"))
    {
        const auto saved = savedSetup->getStringAttribute ("deviceType");
        if (listedTypes.contains (saved))
            return saved;
    }
    if (serverThere && listedTypes.contains (outputTypeName))
        return outputTypeName;
    return {};
}

bool choosesAtInstall (const juce::XmlElement* savedSetup)
{
    return savedSetup == nullptr || ! savedSetup->hasTagName ("DEVICESETUP")
        || savedSetup->getStringAttribute ("deviceType") == outputTypeName;
}

juce::AudioDeviceManager::AudioDeviceSetup setupOpeningNothing()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = "(chosen once the sound server was asked)";
    return setup;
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
    auto presence = Connection::Presence::none;
    for (auto* type : manager.getAvailableDeviceTypes())
        if (auto* ours = dynamic_cast<DeviceType*> (type))
        {
            ours->scanForDevices();
            presence = ours->found();
        }
    const bool serverThere = presence != Connection::Presence::none;

    const auto chosen = chooseType (savedSetup, listed, serverThere);
    if (chosen != outputTypeName || ! serverThere || manager.getCurrentAudioDeviceType() == outputTypeName)
    {
        // Given `setupOpeningNothing`, the manager has opened nothing yet: its own device plays (the saved choice of
        // the sound server stays in its settings).
        if (! serverThere && manager.getCurrentAudioDevice() == nullptr && choosesAtInstall (savedSetup))
            manager.initialise (0, outputChannels, savedSetup, true);
        return manager.getCurrentAudioDeviceType();
    }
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
