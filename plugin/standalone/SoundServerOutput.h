#pragma once
// The standalone's output to the desktop's sound server: a device type that the standalone's device manager lists
// beside the framework's ALSA and JACK types, and chooses by default where a sound server is there (one that is
// stopped too: the device then plays once it answers). Its device plays
// through one stream for as long as the server keeps it: a block that comes late is a gap in that stream, which
// plays on as soon as the next block arrives (a device that makes a new stream after each underrun may wait seconds
// for the server). One thread of the device's own renders each block and writes it to the stream. A stream that
// the server breaks (a server that quit) is reported to the callback as a device error, and a second thread of the
// device's opens a new one at a modest pace until a server answers again; the callback is not stopped meanwhile,
// so play goes on where it stood. Opening, stopping and closing return within a short time whatever the server does.
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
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
        (the server went away), or as soon as `stop` is true: a wait for room looks at it whenever `wake` is called
        (a server that takes no data, stopped or suspended, never holds the writer past a stop). A stream that ran
        dry is not broken. */
    virtual bool write (const float* interleaved, int frames, const std::atomic<bool>& stop) = 0;

    /** Any thread: a write that waits for room looks at its stop flag again. */
    virtual void wake() = 0;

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

    /** Whether a server is there: none (nothing listens where a server is looked for, or one turned the connection
        away), refused (the socket of a server that this connection reached before is still there, and it turned the
        connection away at once: a stopped server whose queue of waiting connections is full, or a server that died
        and left its socket behind, perhaps to be started again there), silent (one took the connection but said
        nothing within about a second: stopped or hung), or one that answers. */
    enum class Presence
    {
        none,
        refused,
        silent,
        answers
    };

    /** Looks for the sound server now (never starts one). Returns within about a second whatever the server does. */
    virtual Presence find() = 0;

    /** A new playback stream, or null with `error` set and `met` saying whom the open found (as `find` says it; a
        server that answered the connection and then said nothing about the stream is silent, one that answered and
        refused the stream answers). `blockFrames` is the size of each write. Returns within about a second whatever
        the server does, and soon after `giveUp` becomes true. */
    virtual std::unique_ptr<Stream> openStream (const juce::String& clientName, double sampleRate, int channels,
                                                int blockFrames, juce::String& error, Presence& met,
                                                const std::atomic<bool>& giveUp) = 0;
};

/** The name the device type is listed by in Options > Audio/MIDI Settings (and saved by in the settings). */
inline constexpr const char* outputTypeName = "Sound server";

/** The one device the type lists: the server's default output. */
inline constexpr const char* outputDeviceName = "Default output";

/** What a look for the server (or an open) that found `found` means for our output: a socket that refuses
    connections while a device of ours plays through that server or waits for it is a stopped (or restarting)
    server, waited for as a silent one; without such a device it is no server. Every other finding stands. */
Connection::Presence judge (Connection::Presence found, bool ourDeviceUsesTheServer);

/** The names of the device's threads, as the system shows them (at most 15 characters on Linux). */
inline constexpr const char* writerThreadName = "QO sound out";
inline constexpr const char* keeperThreadName = "QO sound keeper";

/** The output device: stereo at 44.1 or 48 kHz, blocks of 64 to 4096 frames. */
class Device final : public juce::AudioIODevice
{
public:
    /** How long the device waits between two attempts to open a new stream after the server broke the last one. */
    static constexpr std::chrono::milliseconds defaultRetryInterval { 1500 };

    /** `openDevices`, where given, counts this device while it is open (its type's devices share it). */
    Device (std::shared_ptr<Connection> connection, const juce::String& clientName,
            std::chrono::milliseconds retryInterval = defaultRetryInterval,
            std::shared_ptr<std::atomic<int>> openDevices = nullptr);
    ~Device() override;

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    /** Open from a successful `open` until `close`, also while it waits for a server to answer again. */
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    /** Started and writing to a stream (false while it waits for a server to answer again). */
    bool isPlaying() override { return started != nullptr && phase.load() == playing; }
    /** Why the device cannot play: set while it waits for a server to answer again (not while it waits for a server
        that has not answered since the device was opened: the manager closes a device that reports an error as it
        starts). */
    juce::String getLastError() override;

    int getCurrentBufferSizeSamples() override { return blockFrames; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override;
    int getInputLatencyInSamples() override { return 0; }
    /** The underruns of every stream since the device was opened. */
    int getXRunCount() const noexcept override;

    /** How many streams this device opened since it was made (one per open, and one per return of the server). */
    int streamsOpened() const noexcept { return opened.load(); }

    /** The server listened but did not answer when it was last asked (stopped or hung): an open does not ask it again
        on the caller's thread, and opens the device without a stream; once started, the device plays as soon as the
        server answers, at the pace it keeps after a broken stream. Cleared once a stream opens.

        An open sets it too where it finds no server that answers and the device should wait: the server is silent,
        or this device was open (it played through the server or waited for it) and the server is stopped, restarts
        or has quit (a settings change made meanwhile). The device then opens with the settings asked for and plays
        with them once a server answers. A new device that finds no server, or a socket that refuses it, fails to
        open: nothing of ours used that server. */
    void awaitServer() { awaitingServer = true; }

private:
    // The writer's state: `playing` while it writes, `broken` once the stream broke (the writer then ends and the
    // keeper takes over), `stopping` from a stop on.
    enum Phase : int
    {
        playing,
        broken,
        stopping
    };

    void startWriter (juce::AudioIODeviceCallback& callback);
    void run (juce::AudioIODeviceCallback& callback, Stream& to);
    void keep (juce::AudioIODeviceCallback& callback);
    bool waitForStop (std::chrono::milliseconds time);

    void setOpen (bool open);

    std::shared_ptr<Connection> connection;
    const juce::String clientName;
    const std::chrono::milliseconds retryInterval;
    const std::shared_ptr<std::atomic<int>> openDevices;
    mutable std::mutex streamMutex;   // `stream`, `lastError` and `pastUnderruns`: the message thread and the keeper
    std::unique_ptr<Stream> stream;
    juce::String lastError;
    int pastUnderruns = 0;
    bool isOpenNow = false;
    double rate = 44100.0;
    int blockFrames = 512;
    std::atomic<int> opened { 0 };
    juce::BigInteger activeOutputs;
    juce::AudioBuffer<float> block;   // the callback's channels
    std::vector<float> interleaved;   // what the stream takes
    juce::AudioIODeviceCallback* started = nullptr;
    std::thread writer, keeper;
    std::atomic<int> phase { stopping };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> awaitingServer { false };
    std::mutex keeperMutex;
    std::condition_variable keeperWake;
};

/** The device type: one device, listed while a sound server is there (asked at each scan), also while it does not
    answer: its device then opens without asking it again and plays once it answers. While a device of the type is
    open, a server whose socket refuses connections is taken for a stopped one (see `judge`): the output stays
    listed. The type has no inputs: both lists name the output, as the framework expects of a type whose inputs and
    outputs are not separate (its settings dialog gives the output's name for both when the user picks it). */
class DeviceType final : public juce::AudioIODeviceType
{
public:
    DeviceType (std::shared_ptr<Connection> connection, const juce::String& clientName);

    void scanForDevices() override;
    /** What the last scan found, judged by whether a device of the type was open then. */
    Connection::Presence found() const { return presence; }
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputDeviceName) override;

private:
    std::shared_ptr<Connection> connection;
    const juce::String clientName;
    const std::shared_ptr<std::atomic<int>> openDevices = std::make_shared<std::atomic<int>> (0);
    Connection::Presence presence = Connection::Presence::none;
};

/** Adds the sound-server type to a device manager whose own types (ALSA, JACK) are listed already, and opens the
    device the standalone should play through: the saved choice (`savedSetup`, the framework's settings XML) where
    there is one, else the sound server's output where a server is there (also one that does not answer yet: the
    output then plays once it answers), else the manager's own device (what it opened itself, or its default where
    it was given `setupOpeningNothing`). Looks for the server once on the caller's thread, and opens a stream there
    only where it answered. Answers the type that is current afterwards. */
juce::String install (juce::AudioDeviceManager& manager, std::shared_ptr<Connection> connection,
                      const juce::String& clientName, const juce::XmlElement* savedSetup, int outputChannels);

/** Whether the saved settings leave the output to `install`: nothing saved, or the sound server's output saved. */
bool choosesAtInstall (const juce::XmlElement* savedSetup);

/** The setup a device manager is first initialised with where `install` chooses the output (with no saved settings):
    it names a device that no type lists, so the manager opens none. Its own default (ALSA's, which reaches the sound
    server through the server's ALSA plugin) would wait half a minute on the caller's thread for a stopped server. */
juce::AudioDeviceManager::AudioDeviceSetup setupOpeningNothing();

/** The device type the standalone should open: the one the saved settings name where it is listed (even the sound
    server's while no server is there: the choice is kept, and the manager's own device plays meanwhile), else the
    sound server's where a server is there, else none (the manager's own choice stands). */
juce::String chooseType (const juce::XmlElement* savedSetup, const juce::StringArray& listedTypes, bool serverThere);

/** The product's way to the server (libpulse; platform layer). */
std::shared_ptr<Connection> makeConnection();
}   // namespace SoundServer
