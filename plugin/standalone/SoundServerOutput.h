#pragma once
// The standalone's output to the desktop's sound server: a device type that the standalone's device manager lists
// beside the framework's ALSA and JACK types, and chooses by default where a sound server answers. Its device plays
// through one stream for as long as it is open: a block that comes late is a gap in that stream, which plays on as
// soon as the next block arrives (a device that makes a new stream after each underrun may wait seconds for the
// server). One thread of the device's own renders each block and writes it to the stream.
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace SoundServer
{
/** One playback stream of interleaved 32-bit float frames. */
class Stream
{
public:
    virtual ~Stream() = default;

    /** Waits until the server has room and hands it `frames` interleaved frames. False once the stream is broken
        (the server went away); a stream that ran dry is not broken. */
    virtual bool write (const float* interleaved, int frames) = 0;

    /** How many times the server ran out of frames to play since the stream was opened. */
    virtual int underruns() const = 0;

    /** The frames between a write and its sound, as the stream was set up. */
    virtual int latencyFrames() const = 0;
};

/** The way to the sound server (libpulse in the product, a fake in tests). */
class Connection
{
public:
    virtual ~Connection() = default;

    /** Whether a sound server answers now (never starts one). */
    virtual bool answers() = 0;

    /** A new playback stream, or null with `error` set. `blockFrames` is the size of each write. */
    virtual std::unique_ptr<Stream> openStream (const juce::String& clientName, double sampleRate, int channels,
                                                int blockFrames, juce::String& error) = 0;
};

/** The name the device type is listed by in Options > Audio/MIDI Settings (and saved by in the settings). */
inline constexpr const char* outputTypeName = "Sound server";

/** The one device the type lists: the server's default output. */
inline constexpr const char* outputDeviceName = "Default output";

/** The output device: stereo at 44.1 or 48 kHz, blocks of 64 to 4096 frames. */
class Device final : public juce::AudioIODevice
{
public:
    Device (std::shared_ptr<Connection> connection, const juce::String& clientName);
    ~Device() override;

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return stream != nullptr; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return writer.joinable() && ! finished.load(); }
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return blockFrames; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return stream != nullptr ? stream->latencyFrames() : 0; }
    int getInputLatencyInSamples() override { return 0; }
    int getXRunCount() const noexcept override { return stream != nullptr ? stream->underruns() : 0; }

    /** How many streams this device opened since it was made (one per open). */
    int streamsOpened() const noexcept { return opened; }

private:
    void run (juce::AudioIODeviceCallback& callback);

    std::shared_ptr<Connection> connection;
    const juce::String clientName;
    std::unique_ptr<Stream> stream;
    juce::String lastError;
    double rate = 44100.0;
    int blockFrames = 512;
    int opened = 0;
    juce::BigInteger activeOutputs;
    juce::AudioBuffer<float> block;      // the callback's channels
    std::vector<float> interleaved;      // what the stream takes
    juce::AudioIODeviceCallback* started = nullptr;
    std::thread writer;
    std::atomic<bool> stopping { false }, finished { false };
};

/** The device type: one device, listed only while a sound server answers (asked at each scan). */
class DeviceType final : public juce::AudioIODeviceType
{
public:
    DeviceType (std::shared_ptr<Connection> connection, const juce::String& clientName);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName,
                                       const juce::String& inputDeviceName) override;

private:
    std::shared_ptr<Connection> connection;
    const juce::String clientName;
    bool serverAnswers = false;
};

/** Adds the sound-server type to a device manager whose own types (ALSA, JACK) are listed already, and opens the
    device the standalone should play through: the saved choice (`savedSetup`, the framework's settings XML) where
    there is one, else the sound server's output where a server answers, else what the manager opened itself.
    Answers the type that is current afterwards. */
juce::String install (juce::AudioDeviceManager& manager, std::shared_ptr<Connection> connection,
                      const juce::String& clientName, const juce::XmlElement* savedSetup, int outputChannels);

/** The device type the standalone should open: the one the saved settings name where it is listed (even the sound
    server's while no server answers: the choice is kept, and the manager's own device plays meanwhile), else the
    sound server's where a server answers, else none (the manager's own choice stands). */
juce::String chooseType (const juce::XmlElement* savedSetup, const juce::StringArray& listedTypes, bool serverAnswers);

/** The product's way to the server (libpulse; platform layer). */
std::shared_ptr<Connection> makeConnection();
}   // namespace SoundServer
