// The standalone's sound-server output against a fake server: which device type the standalone opens, that a late
// block is a gap in the one stream (the song goes on from where it was, and no new stream is made), that a broken
// stream ends playback with an error instead of a loop of new streams, and that the choice is kept through the
// framework's settings XML.
#include "plugin/standalone/SoundServerOutput.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace soundServerOutputTest
{
namespace
{
/** What the fake server was given, shared by the test and the device's thread. */
struct Server
{
    std::mutex mutex;
    std::condition_variable changed;
    bool answers = true;
    bool refuseStreams = false;
    int streamsOpened = 0;
    int blockFrames = 0;
    std::vector<float> firstSampleOfEachWrite;   // reserved: the writer's thread never grows it past the reserve
    int underruns = 0;
    bool holdWrites = false;    // writes wait, as when the process is stopped: the server runs dry meanwhile
    int breakAfterWrites = -1;  // the stream breaks at this write (-1: never)

    int writes()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) firstSampleOfEachWrite.size();
    }
    bool waitForWrites (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (qotest::kPatientWaitMs),
                                 [&] { return (int) firstSampleOfEachWrite.size() >= count; });
    }
};

class FakeStream final : public SoundServer::Stream
{
public:
    explicit FakeStream (Server& s) : server (s) {}

    bool write (const float* interleaved, int frames) override
    {
        std::unique_lock<std::mutex> lock (server.mutex);
        if (server.holdWrites)
        {
            ++server.underruns;   // the server plays what it had and then runs dry
            server.changed.notify_all();
            server.changed.wait (lock, [this] { return ! server.holdWrites; });
        }
        if (server.breakAfterWrites >= 0 && (int) server.firstSampleOfEachWrite.size() >= server.breakAfterWrites)
            return false;
        EXPECT_EQ (frames, server.blockFrames);
        if (server.firstSampleOfEachWrite.size() < server.firstSampleOfEachWrite.capacity())
            server.firstSampleOfEachWrite.push_back (interleaved[0]);
        server.changed.notify_all();
        return true;
    }
    int underruns() const override
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        return server.underruns;
    }
    int latencyFrames() const override { return 2 * server.blockFrames; }

private:
    Server& server;
};

class FakeConnection final : public SoundServer::Connection
{
public:
    explicit FakeConnection (Server& s) : server (s) {}

    bool answers() override
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        return server.answers;
    }
    std::unique_ptr<SoundServer::Stream> openStream (const juce::String&, double, int channels, int blockFrames,
                                                     juce::String& error) override
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        if (server.refuseStreams || ! server.answers)
        {
            error = "refused";
            return nullptr;
        }
        EXPECT_EQ (channels, 2);
        ++server.streamsOpened;
        server.blockFrames = blockFrames;
        server.firstSampleOfEachWrite.reserve (100000);
        return std::make_unique<FakeStream> (server);
    }

private:
    Server& server;
};

/** Numbers each block it renders: every sample of block n is n, so the stream shows which blocks it got, in order.
    It also counts what the device's thread allocates between two blocks while it plays. */
class NumberingCallback final : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        const auto n = (float) rendered.fetch_add (1);
        for (int c = 0; c < numOutputs; ++c)
            juce::FloatVectorOperations::fill (outputs[c], n, numSamples);
        if (n == 2.0f)
            counting.emplace();
        if (n == 12.0f)
        {
            allocationsWhilePlaying = (int) counting->allocations() + (int) counting->deallocations();
            counting.reset();   // on the thread that made it
        }
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { ++starts; }
    void audioDeviceStopped() override { ++stops; }
    void audioDeviceError (const juce::String& message) override
    {
        errors.fetch_add (1);
        const std::lock_guard<std::mutex> lock (mutex);
        lastError = message;
    }

    std::atomic<int> rendered { 0 }, starts { 0 }, stops { 0 }, errors { 0 };
    std::atomic<int> allocationsWhilePlaying { -1 };
    std::mutex mutex;
    juce::String lastError;

private:
    std::optional<qotest::ScopedAllocationCount> counting;
};

juce::BigInteger stereo()
{
    juce::BigInteger channels;
    channels.setRange (0, 2, true);
    return channels;
}

std::unique_ptr<juce::XmlElement> setupNaming (const juce::String& type)
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", type);
    return xml;
}
}   // namespace

TEST (SoundServerOutput, ChoosesTheSavedTypeElseTheSoundServerWhereOneAnswers)
{
    const juce::StringArray listed { "ALSA", "JACK", SoundServer::outputTypeName };
    struct Case
    {
        const char* what;
        const char* savedType;   // null: nothing saved
        bool serverAnswers;
        juce::StringArray types;
        juce::String expected;
    };
    const std::vector<Case> cases {
        { "first start with a server", nullptr, true, listed, SoundServer::outputTypeName },
        { "first start without a server", nullptr, false, listed, {} },
        { "ALSA chosen, server running", "ALSA", true, listed, "ALSA" },
        { "JACK chosen, server running", "JACK", true, listed, "JACK" },
        { "sound server chosen, no server now (kept)", SoundServer::outputTypeName, false, listed, SoundServer::outputTypeName },
        { "a type this build lacks, server running", "JACK", true, { "ALSA", SoundServer::outputTypeName },
          SoundServer::outputTypeName },
        { "a type this build lacks, no server", "JACK", false, { "ALSA", SoundServer::outputTypeName }, {} },
    };
    for (const auto& c : cases)
    {
        const auto saved = c.savedType != nullptr ? setupNaming (c.savedType) : nullptr;
        EXPECT_EQ (SoundServer::chooseType (saved.get(), c.types, c.serverAnswers), c.expected) << c.what;
    }
    // Settings that are not the framework's device setup name nothing.
    juce::XmlElement other ("SOMETHINGELSE");
    other.setAttribute ("deviceType", "ALSA");
    EXPECT_EQ (SoundServer::chooseType (&other, listed, true), SoundServer::outputTypeName);
}

TEST (SoundServerOutput, ALateBlockIsAGapInTheOneStreamAndPlayGoesOnWhereItWas)
{
    Server server;
    SoundServer::Device device (std::make_shared<FakeConnection> (server), "test");
    ASSERT_EQ (device.open ({}, stereo(), 44100.0, 512), "");
    EXPECT_EQ (device.getCurrentBufferSizeSamples(), 512);
    NumberingCallback callback;
    device.start (&callback);
    ASSERT_TRUE (server.waitForWrites (20));

    // The device's thread is held up (a stopped process, a busy core): the server runs dry.
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        server.holdWrites = true;
    }
    {
        std::unique_lock<std::mutex> lock (server.mutex);
        ASSERT_TRUE (server.changed.wait_for (lock, std::chrono::milliseconds (qotest::kPatientWaitMs),
                                              [&] { return server.underruns > 0; }));
        server.holdWrites = false;
        server.changed.notify_all();
    }
    const int before = server.writes();
    ASSERT_TRUE (server.waitForWrites (before + 20));
    device.stop();

    EXPECT_EQ (server.streamsOpened, 1);
    EXPECT_EQ (device.streamsOpened(), 1);
    EXPECT_EQ (device.getXRunCount(), 1);
    EXPECT_EQ (callback.errors.load(), 0);
    EXPECT_EQ (callback.starts.load(), 1);
    EXPECT_EQ (callback.stops.load(), 1);
    // Every rendered block reached the stream once, in order: nothing dropped or repeated around the gap.
    const std::lock_guard<std::mutex> lock (server.mutex);
    for (size_t i = 0; i < server.firstSampleOfEachWrite.size(); ++i)
        ASSERT_EQ (server.firstSampleOfEachWrite[i], (float) i) << "write " << i;
    EXPECT_EQ ((int) server.firstSampleOfEachWrite.size(), callback.rendered.load());
    EXPECT_EQ (callback.allocationsWhilePlaying.load(), 0);
}

TEST (SoundServerOutput, ABrokenStreamEndsPlayWithAnErrorAndNoNewStream)
{
    Server server;
    server.breakAfterWrites = 5;
    SoundServer::Device device (std::make_shared<FakeConnection> (server), "test");
    ASSERT_EQ (device.open ({}, stereo(), 48000.0, 256), "");
    NumberingCallback callback;
    device.start (&callback);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return callback.errors.load() > 0; }, qotest::kPatientWaitMs));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! device.isPlaying(); }, qotest::kPatientWaitMs));
    device.stop();
    EXPECT_EQ (callback.errors.load(), 1);
    EXPECT_EQ (callback.rendered.load(), 6);
    EXPECT_EQ (server.streamsOpened, 1);
    EXPECT_EQ (callback.stops.load(), 1);

    // A server that refuses the stream: open says why, and nothing plays.
    Server refusing;
    refusing.refuseStreams = true;
    SoundServer::Device refused (std::make_shared<FakeConnection> (refusing), "test");
    EXPECT_EQ (refused.open ({}, stereo(), 44100.0, 512), "refused");
    EXPECT_FALSE (refused.isOpen());
    refused.start (&callback);
    EXPECT_FALSE (refused.isPlaying());
}

TEST (SoundServerOutput, ListedBesideTheFrameworksTypesAndItsChoiceKeptThroughTheSettings)
{
    Server server;
    auto connection = std::make_shared<FakeConnection> (server);
    juce::StringArray frameworkTypes;
    std::unique_ptr<juce::XmlElement> saved;
    {
        juce::AudioDeviceManager manager;
        for (auto* type : manager.getAvailableDeviceTypes())
            frameworkTypes.add (type->getTypeName());
        EXPECT_TRUE (frameworkTypes.contains ("ALSA"));

        // A first start where a server answers plays through it, and lists the framework's types beside it.
        EXPECT_EQ (SoundServer::install (manager, connection, "test", nullptr, 2), SoundServer::outputTypeName);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getTypeName(), SoundServer::outputTypeName);
        EXPECT_EQ (server.streamsOpened, 1);
        EXPECT_TRUE (server.waitForWrites (3));
        juce::StringArray listed;
        for (auto* type : manager.getAvailableDeviceTypes())
            listed.add (type->getTypeName());
        for (const auto& name : frameworkTypes)
            EXPECT_TRUE (listed.contains (name)) << name;
        EXPECT_EQ (listed.size(), frameworkTypes.size() + 1);

        // The user picks a larger block in Options > Audio/MIDI Settings: saved as the framework saves it.
        auto setup = manager.getAudioDeviceSetup();
        setup.bufferSize = 1024;
        EXPECT_EQ (manager.setAudioDeviceSetup (setup, true), "");
        saved = manager.createStateXml();
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("deviceType"), SoundServer::outputTypeName);
        // Installing again changes nothing and adds no second type.
        EXPECT_EQ (SoundServer::install (manager, connection, "test", saved.get(), 2), SoundServer::outputTypeName);
        EXPECT_EQ (manager.getAvailableDeviceTypes().size(), frameworkTypes.size() + 1);
    }
    {
        // The next start: the window's manager opens its own types from the settings first (it has no sound-server
        // type yet), then the saved choice comes back with its block size.
        juce::AudioDeviceManager manager;
        manager.initialise (0, 2, saved.get(), true);
        EXPECT_EQ (SoundServer::install (manager, connection, "test", saved.get(), 2), SoundServer::outputTypeName);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 1024);
        EXPECT_EQ (manager.createStateXml()->getStringAttribute ("deviceType"), SoundServer::outputTypeName);
    }
    {
        // Where no server answers, the saved choice stays in the settings, and the manager's own device plays.
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            server.answers = false;
        }
        const int streamsBefore = server.streamsOpened;
        juce::AudioDeviceManager manager;
        manager.initialise (0, 2, saved.get(), true);
        EXPECT_NE (SoundServer::install (manager, connection, "test", saved.get(), 2), SoundServer::outputTypeName);
        EXPECT_EQ (server.streamsOpened, streamsBefore);
        EXPECT_EQ (manager.createStateXml()->getStringAttribute ("deviceType"), SoundServer::outputTypeName);
    }
    {
        // A saved choice of the framework's ALSA is kept while a server answers.
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            server.answers = true;
        }
        const int streamsBefore = server.streamsOpened;
        const auto alsa = setupNaming ("ALSA");
        juce::AudioDeviceManager manager;
        manager.initialise (0, 2, alsa.get(), true);
        EXPECT_EQ (SoundServer::install (manager, connection, "test", alsa.get(), 2), "ALSA");
        EXPECT_EQ (server.streamsOpened, streamsBefore);
        EXPECT_EQ (manager.createStateXml()->getStringAttribute ("deviceType"), "ALSA");
    }
}
}   // namespace soundServerOutputTest
