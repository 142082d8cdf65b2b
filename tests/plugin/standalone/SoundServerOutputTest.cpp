// The standalone's sound-server output against a fake server: which device type the standalone opens, that a late
// block is a gap in the one stream (the song goes on from where it was, and no new stream is made), that a broken
// stream is reported and play goes on on a new stream once the server answers again, that a stop and the standalone
// window's close return whatever the server does, that the choice is kept through the framework's settings XML, that
// a device that waits for a server that does not answer (at a start, or at a settings change made in the framework's
// settings dialog while the server is stopped, restarts or has quit) plays once one answers, and when a socket that
// refuses connections is a stopped server.
#include "plugin/standalone/SoundServerOutput.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>

namespace soundServerOutputTest
{
namespace
{
using namespace std::chrono_literals;

int currentThreadId()
{
    return (int) syscall (SYS_gettid);
}

/** The name the system shows for a thread of this process, empty once the thread has ended. */
std::string threadName (int id)
{
    std::string name;
    std::getline (std::ifstream ("/proc/self/task/" + std::to_string (id) + "/comm"), name);
    return name;
}

bool threadEnded (int id)
{
    return qotest::pumpMessagesUntil ([id] { return threadName (id).empty(); }, qotest::kPatientWaitMs);
}

/** What the fake server was given, shared by the test and the device's threads. */
struct Server
{
    Server()
    {
        writerThreads.reserve (16);
        openThreads.reserve (1000);
        findThreads.reserve (100);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool answers = true;
    bool refuseStreams = false;
    bool hangOpens = false;   // an open waits for an answer that never comes (a stopped server), until told to give up
    bool refusesConnections = false;   // its socket turns connections away at once (a full queue, a killed server)
    bool hangsOnceGone = false;        // opens hang from the server's going away on
    int openAttempts = 0;
    int streamsOpened = 0;
    int blockFrames = 0;
    std::vector<float> firstSampleOfEachWrite;   // reserved: the writer's thread never grows it past the reserve
    int underruns = 0;
    bool holdWrites = false;   // writes wait, as when the process is stopped: the server runs dry meanwhile
    int breakAfterWrites =
        -1;               // the server goes away at this write (-1: never): its streams break, it answers no more
    int generation = 0;   // streams of an earlier generation are broken
    int stallAfterWrites = -1;   // from this write on the server takes no data (a stopped server, a suspended sink)
    bool stalled = false;
    std::vector<int> writerThreads;   // each thread that wrote, once (reserved)
    std::vector<int> openThreads;     // the thread of each open (reserved)
    std::vector<int> findThreads;     // the thread of each look for the server (reserved)

    /** How often `thread` asked the server (looked for it, or opened a stream). */
    int asksFrom (int thread)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) (std::count (findThreads.begin(), findThreads.end(), thread)
                      + std::count (openThreads.begin(), openThreads.end(), thread));
    }

    int writes()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) firstSampleOfEachWrite.size();
    }
    bool waitFor (const std::function<bool()>& condition)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (qotest::kPatientWaitMs), condition);
    }
    bool waitForWrites (int count)
    {
        return waitFor ([&] { return (int) firstSampleOfEachWrite.size() >= count; });
    }
    void set (const std::function<void()>& change)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        change();
        changed.notify_all();
    }
};

class FakeStream final : public SoundServer::Stream
{
public:
    explicit FakeStream (Server& s)
        : server (s)
        , generation (s.generation)
    {
    }

    bool write (const float* interleaved, int frames, const std::atomic<bool>& stop) override
    {
        std::unique_lock<std::mutex> lock (server.mutex);
        if (writer == 0)
        {
            writer = currentThreadId();
            server.writerThreads.push_back (writer);
        }
        if (server.holdWrites)
        {
            ++server.underruns;   // the server plays what it had and then runs dry
            server.changed.notify_all();
            server.changed.wait (lock, [&] { return ! server.holdWrites || stop.load(); });
            if (server.holdWrites)
                return false;   // stopped while it waited
        }
        if (server.stallAfterWrites >= 0 && (int) server.firstSampleOfEachWrite.size() >= server.stallAfterWrites)
        {
            // No room ever comes: only the device's stop ends the wait (it wakes the stream).
            server.stalled = true;
            server.changed.notify_all();
            server.changed.wait (lock, [&] { return server.stallAfterWrites < 0 || stop.load(); });
            if (server.stallAfterWrites >= 0)
                return false;   // stopped while it waited
        }
        if (server.breakAfterWrites >= 0 && (int) server.firstSampleOfEachWrite.size() >= server.breakAfterWrites)
        {
            server.breakAfterWrites = -1;
            server.answers = false;
            server.hangOpens = server.hangsOnceGone;
            ++server.generation;
            server.changed.notify_all();
        }
        if (generation != server.generation)
            return false;
        EXPECT_EQ (frames, server.blockFrames);
        if (server.firstSampleOfEachWrite.size() < server.firstSampleOfEachWrite.capacity())
            server.firstSampleOfEachWrite.push_back (interleaved[0]);
        server.changed.notify_all();
        return true;
    }
    void wake() override
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        server.changed.notify_all();
    }
    int underruns() const override
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        return server.underruns;
    }
    int latencyFrames() const override { return 2 * server.blockFrames; }

private:
    Server& server;
    const int generation;
    int writer = 0;
};

class FakeConnection final : public SoundServer::Connection
{
public:
    explicit FakeConnection (Server& s)
        : server (s)
    {
    }

    Presence find() override
    {
        // The product's look returns after its bound (about a second) where the server says nothing: at once here.
        const std::lock_guard<std::mutex> lock (server.mutex);
        if (server.findThreads.size() < server.findThreads.capacity())
            server.findThreads.push_back (currentThreadId());
        if (server.refusesConnections)
            return Presence::refused;
        if (server.hangOpens)
            return Presence::silent;
        return server.answers ? Presence::answers : Presence::none;
    }
    std::unique_ptr<SoundServer::Stream> openStream (const juce::String&, double, int channels, int blockFrames,
                                                     juce::String& error, Presence& met,
                                                     const std::atomic<bool>& giveUp) override
    {
        std::unique_lock<std::mutex> lock (server.mutex);
        ++server.openAttempts;
        if (server.openThreads.size() < server.openThreads.capacity())
            server.openThreads.push_back (currentThreadId());
        server.changed.notify_all();
        if (server.refusesConnections)
        {
            met = Presence::refused;
            error = "Connection refused";
            return nullptr;
        }
        // As the product's connection does, a wait for the server looks at the flag to give up now and then, and
        // gives up by itself after its bound.
        const auto bound = std::chrono::steady_clock::now() + 1s;
        while (server.hangOpens && ! giveUp.load() && std::chrono::steady_clock::now() < bound)
            server.changed.wait_for (lock, 10ms);
        if (server.hangOpens)
        {
            met = giveUp.load() ? Presence::none : Presence::silent;
            error = "no answer";
            return nullptr;
        }
        if (server.refuseStreams || ! server.answers)
        {
            met = server.answers ? Presence::answers : Presence::none;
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

/** Runs `stopping` on a thread of its own and answers whether it returned within the patient wait; if it did not,
    `release` lets the fake server go on so that the thread can end. */
bool returnsInTime (const std::function<void()>& stopping, const std::function<void()>& release)
{
    auto done = std::async (std::launch::async, stopping);
    if (done.wait_for (std::chrono::milliseconds (qotest::kPatientWaitMs)) == std::future_status::ready)
        return true;
    release();
    done.wait();
    return false;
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
        { "sound server chosen, no server now (kept)", SoundServer::outputTypeName, false, listed,
          SoundServer::outputTypeName },
        { "a type this build lacks, server running",
          "JACK",
          true,
          { "ALSA", SoundServer::outputTypeName },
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
    NumberingCallback callback;   // before the device: a failed check leaves it started, and its end stops it
    SoundServer::Device device (std::make_shared<FakeConnection> (server), "test");
    ASSERT_EQ (device.open ({}, stereo(), 44100.0, 512), "");
    EXPECT_EQ (device.getCurrentBufferSizeSamples(), 512);
    device.start (&callback);
    ASSERT_TRUE (server.waitForWrites (20));
    // The system shows the writer by its name (Linux keeps at most 15 characters, and refuses a longer one).
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        ASSERT_EQ (server.writerThreads.size(), 1u);
        EXPECT_EQ (threadName (server.writerThreads[0]), SoundServer::writerThreadName);
    }

    // The device's thread is held up (a stopped process, a busy core): the server runs dry.
    server.set ([&] { server.holdWrites = true; });
    ASSERT_TRUE (server.waitFor ([&] { return server.underruns > 0; }));
    server.set ([&] { server.holdWrites = false; });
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

TEST (SoundServerOutput, ABrokenStreamIsReportedAndPlayGoesOnOnANewStreamOnceTheServerAnswersAgain)
{
    Server server;
    server.breakAfterWrites = 15;
    constexpr auto retry = 20ms;
    NumberingCallback callback;
    SoundServer::Device device (std::make_shared<FakeConnection> (server), "test", retry);
    ASSERT_EQ (device.open ({}, stereo(), 48000.0, 256), "");
    const auto startedAt = std::chrono::steady_clock::now();
    device.start (&callback);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return callback.errors.load() > 0; }, qotest::kPatientWaitMs));
    // The framework hears of it as a device error; the device stays open and chosen, and says why it is silent.
    EXPECT_FALSE (device.isPlaying());
    EXPECT_TRUE (device.isOpen());
    EXPECT_TRUE (device.getLastError().contains ("sound server")) << device.getLastError();
    {
        const std::lock_guard<std::mutex> lock (callback.mutex);
        EXPECT_EQ (callback.lastError, device.getLastError());
    }

    // While no server answers, the device only tries again at its pace: nothing renders, no stream opens, and no
    // second error or stop reaches the callback.
    ASSERT_TRUE (server.waitFor ([&] { return server.openAttempts >= 1 + 5; }));
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        const auto elapsed = std::chrono::steady_clock::now() - startedAt;
        EXPECT_LE (server.openAttempts - 1, elapsed / retry) << "attempts faster than one a retry interval";
        EXPECT_EQ (server.streamsOpened, 1);
        // Off the audio thread: the writer has ended, and a thread of the device's own, by its name, tries.
        ASSERT_EQ (server.writerThreads.size(), 1u);
        EXPECT_TRUE (threadName (server.writerThreads[0]).empty());
        EXPECT_EQ (threadName (server.openThreads.back()), SoundServer::keeperThreadName);
    }
    EXPECT_EQ (callback.rendered.load(), 16);
    EXPECT_EQ (callback.errors.load(), 1);
    EXPECT_EQ (callback.stops.load(), 0);
    EXPECT_EQ (device.streamsOpened(), 1);

    // The server answers again: one new stream, and play goes on from the next block, with the callback never
    // stopped or started again (the transport stands where it was).
    server.set ([&] { server.answers = true; });
    ASSERT_TRUE (server.waitForWrites (15 + 20));
    EXPECT_TRUE (device.isPlaying());
    EXPECT_EQ (device.getLastError(), "");
    device.stop();
    EXPECT_EQ (server.streamsOpened, 2);
    EXPECT_EQ (device.streamsOpened(), 2);
    EXPECT_EQ (callback.errors.load(), 1);
    EXPECT_EQ (callback.starts.load(), 1);
    EXPECT_EQ (callback.stops.load(), 1);
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        // Blocks 0 to 14 on the first stream; block 15 was rendered for the broken one; then 16 on.
        for (size_t i = 0; i < server.firstSampleOfEachWrite.size(); ++i)
            ASSERT_EQ (server.firstSampleOfEachWrite[i], (float) (i < 15 ? i : i + 1)) << "write " << i;
        EXPECT_EQ (server.writerThreads.size(), 2u);
    }
    EXPECT_EQ (callback.allocationsWhilePlaying.load(), 0);

    // A server that refuses the stream: open says why, and nothing plays.
    Server refusing;
    refusing.refuseStreams = true;
    SoundServer::Device refused (std::make_shared<FakeConnection> (refusing), "test");
    EXPECT_EQ (refused.open ({}, stereo(), 44100.0, 512), "refused");
    EXPECT_FALSE (refused.isOpen());
    refused.start (&callback);
    EXPECT_FALSE (refused.isPlaying());
}

namespace
{
/** What a server that takes no data or does not answer does to a playing device. */
struct Stall
{
    const char* what;
    std::function<void (Server&)> arrange;   // before the device starts, or while it plays
    std::function<bool (Server&)> reached;   // the state in which the device is stopped
    std::function<void (Server&)> release;   // what lets a device that missed the stop go on
};

std::vector<Stall> serverStalls()
{
    return {
        { "a write that never finds room", [] (Server& s) { s.stallAfterWrites = 0; },
          [] (Server& s) { return s.stalled; }, [] (Server& s) { s.stallAfterWrites = -1; } },
        { "a server that stalls in the middle of play", [] (Server& s) { s.stallAfterWrites = 20; },
          [] (Server& s) { return s.stalled; }, [] (Server& s) { s.stallAfterWrites = -1; } },
        { "a server gone, retries going on", [] (Server& s) { s.breakAfterWrites = 20; },
          [] (Server& s) { return s.openAttempts >= 3; }, [] (Server&) {} },
        { "a server that came back stopped: the open hangs",
          [] (Server& s)
          {
              s.breakAfterWrites = 20;
              s.hangsOnceGone = true;
          },
          [] (Server& s) { return s.openAttempts >= 2; }, [] (Server& s) { s.hangOpens = false; } },
    };
}

/** Every thread the device ran for the fake server (its writers and the keeper that tried to open) has ended. */
void expectTheDevicesThreadsEnded (Server& server)
{
    std::vector<int> threads;
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        threads = server.writerThreads;
        threads.insert (threads.end(), server.openThreads.begin() + 1, server.openThreads.end());
    }
    for (const int id : threads)
        EXPECT_TRUE (threadEnded (id)) << "thread " << id << " (" << threadName (id) << ") still runs";
}
}   // namespace

TEST (SoundServerOutput, StopAndCloseReturnWhateverTheServerDoesAndLeaveNothingRunning)
{
    for (const auto& c : serverStalls())
    {
        SCOPED_TRACE (c.what);
        Server server;
        c.arrange (server);
        server.set ([] {});
        NumberingCallback callback;   // before the device: a failed check leaves it started, and its end stops it
        auto device = std::make_unique<SoundServer::Device> (std::make_shared<FakeConnection> (server), "test", 20ms);
        ASSERT_EQ (device->open ({}, stereo(), 44100.0, 512), "");
        device->start (&callback);
        ASSERT_TRUE (server.waitFor ([&] { return c.reached (server); }));

        const auto release = [&] { server.set ([&] { c.release (server); }); };
        EXPECT_TRUE (returnsInTime ([&] { device->stop(); }, release)) << "stop waited for the server";
        EXPECT_EQ (callback.stops.load(), 1);
        EXPECT_TRUE (returnsInTime ([&] { device->close(); }, release)) << "close waited for the server";
        EXPECT_FALSE (device->isOpen());
        expectTheDevicesThreadsEnded (server);
        EXPECT_TRUE (returnsInTime ([&] { device.reset(); }, release));
        // Where it played long enough to count, the writer's loop allocated nothing.
        if (callback.rendered.load() > 12)
        {
            EXPECT_EQ (callback.allocationsWhilePlaying.load(), 0);
        }
    }
}

TEST (SoundServerOutput, TheStandaloneWindowsCloseReturnsWhateverTheServerDoes)
{
    // As the framework's standalone window closes at a quit: its player leaves the device manager, and the manager
    // goes with the device it plays through (the device's own retry pace). The server changes once the standalone
    // plays through it (the manager refuses a device that reports an error as it starts).
    for (const auto& c : serverStalls())
    {
        SCOPED_TRACE (c.what);
        Server server;
        NumberingCallback callback;
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        ASSERT_EQ (SoundServer::install (*manager, std::make_shared<FakeConnection> (server), "test", nullptr, 2),
                   SoundServer::outputTypeName);
        manager->addAudioCallback (&callback);
        server.set ([&] { c.arrange (server); });
        ASSERT_TRUE (server.waitFor ([&] { return c.reached (server); }));

        const auto release = [&] { server.set ([&] { c.release (server); }); };
        EXPECT_TRUE (returnsInTime (
            [&]
            {
                manager->removeAudioCallback (&callback);
                manager.reset();
            },
            release))
            << "the close waited for the server";
        EXPECT_EQ (callback.stops.load(), 1);
        expectTheDevicesThreadsEnded (server);
    }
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
        // A first start where a server answers the scan but refuses the stream: the manager's own type plays.
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            server.answers = true;
            server.refuseStreams = true;
        }
        const int streamsBefore = server.streamsOpened, attemptsBefore = server.openAttempts;
        juce::AudioDeviceManager manager;
        manager.initialise (0, 2, nullptr, true);
        const auto own = manager.getCurrentAudioDeviceType();
        ASSERT_TRUE (frameworkTypes.contains (own)) << own;
        EXPECT_EQ (SoundServer::install (manager, connection, "test", nullptr, 2), own);
        EXPECT_EQ (manager.getCurrentAudioDeviceType(), own);
        EXPECT_EQ (server.openAttempts, attemptsBefore + 1);
        EXPECT_EQ (server.streamsOpened, streamsBefore);
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            server.refuseStreams = false;
        }
    }
    {
        // A saved choice of the framework's ALSA is kept while a server answers.
        const int streamsBefore = server.streamsOpened;
        const auto alsa = setupNaming ("ALSA");
        juce::AudioDeviceManager manager;
        manager.initialise (0, 2, alsa.get(), true);
        EXPECT_EQ (SoundServer::install (manager, connection, "test", alsa.get(), 2), "ALSA");
        EXPECT_EQ (server.streamsOpened, streamsBefore);
        EXPECT_EQ (manager.createStateXml()->getStringAttribute ("deviceType"), "ALSA");
    }
}

TEST (SoundServerOutput, AStartAsksAStoppedServerOnceOpensNothingElseAndPlaysOnceItAnswers)
{
    // As the standalone starts: the framework's window initialises its manager (given `setupOpeningNothing` and no
    // saved setup where `install` chooses), then `install` adds the sound server's output. A stopped server takes
    // the connection and says nothing: the start looks for it once (the product's look waits about a second then),
    // opens no other device (the framework's default reaches that server too, and waits half a minute), and plays
    // through the server once it answers. A socket that refuses connections, with no device of ours that used it, is
    // no server: the start opens what it opens without one.
    enum Kind
    {
        none,
        refusing,
        stopped,
        running
    };
    auto savedOurs = setupNaming (SoundServer::outputTypeName);
    savedOurs->setAttribute ("audioOutputDeviceName", SoundServer::outputDeviceName);
    savedOurs->setAttribute ("audioDeviceBufferSize", 1024);
    const auto savedAlsa = setupNaming ("ALSA");
    struct Case
    {
        const char* what;
        Kind server;
        const juce::XmlElement* saved;
        bool oursPlays;   // else the manager's own type
        int blockFrames;
    };
    const Case cases[] = {
        { "stopped, nothing saved", stopped, nullptr, true, 512 },
        { "stopped, the sound server saved with its block", stopped, savedOurs.get(), true, 1024 },
        { "stopped, ALSA saved", stopped, savedAlsa.get(), false, 0 },
        { "no server, nothing saved", none, nullptr, false, 0 },
        { "no server, the sound server saved", none, savedOurs.get(), false, 0 },
        { "a socket that refuses connections, nothing saved", refusing, nullptr, false, 0 },
        { "a socket that refuses connections, the sound server saved", refusing, savedOurs.get(), false, 0 },
        { "running, nothing saved", running, nullptr, true, 512 },
        { "running, the sound server saved with its block", running, savedOurs.get(), true, 1024 },
    };
    juce::StringArray frameworkTypes;
    {
        juce::AudioDeviceManager manager;
        for (auto* type : manager.getAvailableDeviceTypes())
            frameworkTypes.add (type->getTypeName());
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Server server;
        server.answers = c.server == running;
        server.hangOpens = c.server == stopped;
        server.refusesConnections = c.server == refusing;
        NumberingCallback callback;
        juce::AudioDeviceManager manager;
        manager.addAudioCallback (&callback);
        const bool deferred = SoundServer::choosesAtInstall (c.saved);
        const auto opensNothing = SoundServer::setupOpeningNothing();
        manager.initialise (0, 2, deferred ? nullptr : c.saved, true, {}, deferred ? &opensNothing : nullptr);
        if (deferred)
        {
            EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << "the window's manager opened its own device";
        }

        juce::String type;
        int installer = 0;   // the thread that ran `install`
        ASSERT_TRUE (returnsInTime (
            [&]
            {
                installer = currentThreadId();
                type = SoundServer::install (manager, std::make_shared<FakeConnection> (server), "test", c.saved, 2);
            },
            [&] { server.set ([&] { server.hangOpens = false; }); }))
            << "the start waited for the server";
        auto* device = manager.getCurrentAudioDevice();
        if (! c.oursPlays)
        {
            EXPECT_NE (type, SoundServer::outputTypeName);
            EXPECT_EQ (server.openAttempts, 0);
            if (c.server == none || c.server == refusing)
            {
                EXPECT_TRUE (frameworkTypes.contains (type)) << type;
            }
            if (c.saved != nullptr)
            {
                EXPECT_EQ (manager.createStateXml()->getStringAttribute ("deviceType"),
                           c.saved->getStringAttribute ("deviceType"));
            }
            manager.removeAudioCallback (&callback);
            continue;
        }
        EXPECT_EQ (type, SoundServer::outputTypeName);
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), SoundServer::outputTypeName);
        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.blockFrames);
        if (c.server == stopped)
        {
            EXPECT_EQ (server.asksFrom (installer), 1) << "each ask of a stopped server holds the caller for its bound";
            EXPECT_FALSE (device->isPlaying());
            EXPECT_EQ (server.streamsOpened, 0);
            // The server is continued: the device's own thread opens the stream, and play begins by itself.
            server.set (
                [&]
                {
                    server.hangOpens = false;
                    server.answers = true;
                });
        }
        EXPECT_TRUE (server.waitForWrites (3));
        EXPECT_EQ (server.streamsOpened, 1);
        EXPECT_EQ (manager.getCurrentAudioDevice(), device);
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return device->isPlaying(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (callback.errors.load(), 0);
        if (c.server == stopped)
        {
            EXPECT_EQ (server.asksFrom (installer), 1) << "the stream was opened on the caller's thread";
        }
        if (c.saved != nullptr)
        {
            EXPECT_EQ (manager.createStateXml()->getStringAttribute ("deviceType"), SoundServer::outputTypeName);
        }
        manager.removeAudioCallback (&callback);
    }
}

namespace
{
/** The framework's audio settings as the standalone shows them in Options > Audio/MIDI Settings: made, the panel
    looks for the current type's devices (a scan); a choice in one of its boxes is the user's. Errors are shown in an
    alert, as the dialog shows them. */
class SettingsDialog
{
public:
    explicit SettingsDialog (juce::AudioDeviceManager& manager)
        : selector (manager, 0, 0, 0, 2, false, false, true, false)
    {
        selector.setSize (500, 550);
    }
    ~SettingsDialog() { dismissAlerts(); }

    /** The box a label names ("Device:", "Audio buffer size:"), or null. */
    juce::ComboBox* box (const juce::String& label) { return boxIn (selector, label); }

    /** The text the box shows, and the items it lists. */
    juce::String shown (const juce::String& label)
    {
        auto* b = box (label);
        return b != nullptr ? b->getText() : juce::String ("(no box)");
    }
    juce::StringArray items (const juce::String& label)
    {
        juce::StringArray all;
        if (auto* b = box (label))
            for (int i = 0; i < b->getNumItems(); ++i)
                all.add (b->getItemText (i));
        return all;
    }

    /** Chooses the item with `id` in the labelled box as a click on it does; answers the errors the dialog showed. */
    int choose (const juce::String& label, int id)
    {
        auto* b = box (label);
        EXPECT_NE (b, nullptr) << label;
        if (b == nullptr)
            return -1;
        b->setSelectedId (id, juce::sendNotificationSync);
        return alerts();
    }

    static int alerts()
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            count += dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
        return count;
    }
    static void dismissAlerts()
    {
        if (alerts() > 0)
        {
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            qotest::pumpMessagesUntil ([] { return alerts() == 0; }, qotest::kPatientWaitMs);
        }
    }

private:
    static juce::ComboBox* boxIn (juce::Component& parent, const juce::String& label)
    {
        for (auto* c : parent.getChildren())
        {
            if (auto* l = dynamic_cast<juce::Label*> (c); l != nullptr && l->getText() == label)
                if (auto* b = dynamic_cast<juce::ComboBox*> (l->getAttachedComponent()))
                    return b;
            if (auto* b = boxIn (*c, label))
                return b;
        }
        return nullptr;
    }

    juce::AudioDeviceSelectorComponent selector;
};
}   // namespace

TEST (SoundServerOutput, ASettingsChangeWhileTheServerDoesNotAnswerIsKeptAndPlaysOnceAServerAnswers)
{
    // The standalone plays through the server at 512; the server stops answering; the user opens Options >
    // Audio/MIDI Settings and picks 1024. A server that is stopped takes connections and says nothing, until the queue
    // of connections on its socket is full (every client's connection counts: other programs', each opening of the
    // dialog, the device's own), and from then on its socket turns connections away at once, as the socket that a
    // killed server leaves behind does. While the device plays through that server or waits for it, each is a
    // stopped (or restarting) server: the dialog lists the output, the device opens with 1024 without a stream, the
    // choice is what the window saves, and the device plays at 1024 once a server answers. A server that quit and
    // took its socket away is not listed, but the device that waits for it keeps waiting with the new settings. A
    // server that answers and refuses the stream is an error the dialog shows, and the manager keeps no device;
    // the output chosen again once the server takes streams opens and plays.
    struct Case
    {
        const char* what;
        std::function<void (Server&)> change;
        bool breaks;   // the stream played through breaks (reported before the dialog opens)
        bool waits;
        bool listed;   // the dialog lists the output while the device waits
    };
    const Case cases[] = {
        { "a stopped server",
          [] (Server& s)
          {
              s.stallAfterWrites = 0;
              s.hangOpens = true;
          },
          false, true, true },
        { "a stopped server whose queue of connections is full",
          [] (Server& s)
          {
              s.stallAfterWrites = 0;
              s.refusesConnections = true;
          },
          false, true, true },
        { "a killed server whose socket is left for its restart",
          [] (Server& s)
          {
              s.refusesConnections = true;
              ++s.generation;
          },
          true, true, true },
        { "a server that quit and took its socket away",
          [] (Server& s)
          {
              s.answers = false;
              ++s.generation;
          },
          true, true, false },
        { "a server that refuses the stream", [] (Server& s) { s.refuseStreams = true; }, false, false, true },
    };
    const auto answerAgain = [] (Server& s)
    {
        s.hangOpens = false;
        s.stallAfterWrites = -1;
        s.refusesConnections = false;
        s.refuseStreams = false;
        s.answers = true;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        qotest::CapturingLogger log;   // before the manager: the device's threads write to it until they end
        Server server;
        NumberingCallback callback;
        juce::AudioDeviceManager manager;
        manager.addAudioCallback (&callback);
        ASSERT_EQ (SoundServer::install (manager, std::make_shared<FakeConnection> (server), "test", nullptr, 2),
                   SoundServer::outputTypeName);
        ASSERT_TRUE (server.waitForWrites (3));
        ASSERT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 512);
        server.set ([&] { c.change (server); });
        if (c.breaks)
        {
            ASSERT_TRUE (
                qotest::pumpMessagesUntil ([&] { return callback.errors.load() > 0; }, qotest::kPatientWaitMs));
        }
        const int errorsBefore = callback.errors.load();

        // Opening the dialog and choosing ask the server once each (the product's connection gives a server that
        // says nothing up after about a second).
        const int asksBefore = server.asksFrom (currentThreadId());
        std::optional<SettingsDialog> dialog (manager);
        EXPECT_EQ (server.asksFrom (currentThreadId()), asksBefore + 1);
        EXPECT_EQ (dialog->shown ("Device:"), c.listed ? SoundServer::outputDeviceName : "");
        EXPECT_EQ (dialog->items ("Device:").contains (SoundServer::outputDeviceName), c.listed);
        const int alerts = dialog->choose ("Audio buffer size:", 1024);
        EXPECT_LE (server.asksFrom (currentThreadId()), asksBefore + 2);
        auto* device = manager.getCurrentAudioDevice();
        if (! c.waits)
        {
            EXPECT_EQ (alerts, 1);
            EXPECT_EQ (device, nullptr);
            dialog.reset();

            // The server takes streams again; the dialog opened again lists the output, and the user chooses it.
            server.set ([&] { answerAgain (server); });
            dialog.emplace (manager);
            EXPECT_EQ (dialog->choose ("Device:", 1), 0) << "the output chosen again did not open";
            device = manager.getCurrentAudioDevice();
            ASSERT_NE (device, nullptr);
            EXPECT_EQ (device->getName(), SoundServer::outputDeviceName);
            EXPECT_TRUE (server.waitFor ([&] { return server.streamsOpened == 2; }));
            EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return device->isPlaying(); }, qotest::kPatientWaitMs));
            EXPECT_EQ (manager.createStateXml()->getStringAttribute ("audioOutputDeviceName"),
                       SoundServer::outputDeviceName);
            dialog.reset();
            manager.removeAudioCallback (&callback);
            continue;
        }
        EXPECT_EQ (alerts, 0) << "the dialog showed an error";
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), SoundServer::outputTypeName);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 1024);
        EXPECT_FALSE (device->isPlaying());
        dialog.reset();
        // What the window saves at a quit.
        const auto saved = manager.createStateXml();
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("deviceType"), SoundServer::outputTypeName);
        EXPECT_EQ (saved->getIntAttribute ("audioDeviceBufferSize"), 1024);
        // The terminal says that it waits.
        EXPECT_TRUE (
            qotest::pumpMessagesUntil ([&] { return log.mentions ("does not answer"); }, qotest::kPatientWaitMs))
            << log.text();
        int streamsBefore = 0;
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            streamsBefore = server.streamsOpened;
        }
        const int writesBefore = server.writes();

        // The server is continued (or back): a stream of 1024 frames a write, opened by the device's own thread.
        server.set ([&] { answerAgain (server); });
        ASSERT_TRUE (server.waitFor (
            [&]
            {
                return server.streamsOpened > streamsBefore
                    && (int) server.firstSampleOfEachWrite.size() >= writesBefore + 3;
            }));
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            EXPECT_EQ (server.streamsOpened, streamsBefore + 1);
            EXPECT_EQ (server.blockFrames, 1024);
        }
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return device->isPlaying(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (manager.getCurrentAudioDevice(), device);
        EXPECT_EQ (device->getLastError(), "");
        EXPECT_EQ (callback.errors.load(), errorsBefore);
        // The device's thread says so once it has started playing: the line may follow the play state.
        EXPECT_TRUE (
            qotest::pumpMessagesUntil ([&] { return log.mentions ("answers: playing"); }, qotest::kPatientWaitMs))
            << log.text();
        EXPECT_EQ (manager.createStateXml()->getIntAttribute ("audioDeviceBufferSize"), 1024);
        manager.removeAudioCallback (&callback);
    }
}

TEST (SoundServerOutput, AnOpenThatFindsNoServerThatAnswersWaitsWhereTheDeviceUsedTheServer)
{
    // Whether an open without a stream leaves the device waiting for the server (it opens, and plays once a server
    // answers) or fails (the manager drops it and the dialog shows why): a silent server is waited for; a socket that
    // refuses connections, or no server at all, only by a device that was open (it played through the server or
    // waited for it: the manager reopens it for a settings change); a server that refuses the stream never.
    struct Case
    {
        const char* what;
        std::function<void (Server&)> arrange;
        bool reopened;
        bool waits;
    };
    const auto silent = [] (Server& s) { s.hangOpens = true; };
    const auto refusing = [] (Server& s) { s.refusesConnections = true; };
    const auto none = [] (Server& s) { s.answers = false; };
    const auto refusesStreams = [] (Server& s) { s.refuseStreams = true; };
    const Case cases[] = {
        { "a silent server, a device just chosen", silent, false, true },
        { "a silent server, a settings change", silent, true, true },
        { "a socket that refuses connections, a device just chosen", refusing, false, false },
        { "a socket that refuses connections, a settings change", refusing, true, true },
        { "no server, a device just chosen", none, false, false },
        { "no server, a settings change", none, true, true },
        { "a server that refuses the stream, a device just chosen", refusesStreams, false, false },
        { "a server that refuses the stream, a settings change", refusesStreams, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Server server;
        SoundServer::Device device (std::make_shared<FakeConnection> (server), "test", 20ms);
        if (c.reopened)
        {
            ASSERT_EQ (device.open ({}, stereo(), 44100.0, 512), "");
        }
        server.set ([&] { c.arrange (server); });
        const auto error = device.open ({}, stereo(), 44100.0, 1024);
        EXPECT_EQ (error.isEmpty(), c.waits) << error;
        EXPECT_EQ (device.isOpen(), c.waits);
        if (c.waits)
        {
            EXPECT_EQ (device.getCurrentBufferSizeSamples(), 1024);
            EXPECT_EQ (device.getLastError(), "");
        }
    }
}

TEST (SoundServerOutput, OnceTheAwaitedServerAnswersTheDeviceWaitsForItNoMore)
{
    // A device opened while the server did not answer plays once it answers. From then on it is a device like any
    // other: an open asks the server on the caller's thread (a settings change plays at once), and a stream that
    // breaks is reported (the manager and the user hear why it is silent).
    Server server;
    server.hangOpens = true;
    qotest::CapturingLogger log;
    NumberingCallback callback;
    SoundServer::Device device (std::make_shared<FakeConnection> (server), "test", 20ms);
    device.awaitServer();
    ASSERT_EQ (device.open ({}, stereo(), 44100.0, 512), "");
    device.start (&callback);
    ASSERT_TRUE (server.waitFor ([&] { return server.openAttempts >= 1; }));
    EXPECT_FALSE (device.isPlaying());
    EXPECT_EQ (device.getLastError(), "") << "waiting for a server since the open is no error for the manager";
    server.set ([&] { server.hangOpens = false; });
    ASSERT_TRUE (server.waitForWrites (3));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return device.isPlaying(); }, qotest::kPatientWaitMs));
    EXPECT_TRUE (
        qotest::pumpMessagesUntil ([&] { return log.mentions ("answers: playing"); }, qotest::kPatientWaitMs))
        << log.text();

    // The user picks a larger block: the stream opens within the open, and play begins with the start.
    device.stop();
    ASSERT_EQ (device.open ({}, stereo(), 44100.0, 1024), "");
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        EXPECT_EQ (server.streamsOpened, 2) << "the open left the stream to a later look for the server";
    }
    device.start (&callback);
    EXPECT_TRUE (device.isPlaying());
    const int writesBefore = server.writes();
    ASSERT_TRUE (server.waitForWrites (writesBefore + 3));

    // The server quits: the callback hears of it before the device looks for a server again, and the device says
    // why it is silent.
    int attemptsBefore = 0;
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        attemptsBefore = server.openAttempts;
    }
    server.set ([&] { server.breakAfterWrites = (int) server.firstSampleOfEachWrite.size() + 2; });
    ASSERT_TRUE (server.waitFor ([&] { return server.openAttempts > attemptsBefore; }));
    EXPECT_EQ (callback.errors.load(), 1);
    EXPECT_TRUE (device.getLastError().contains ("closed the stream")) << device.getLastError();
    EXPECT_TRUE (log.mentions ("closed the stream")) << log.text();
    device.stop();
    EXPECT_EQ (callback.stops.load(), 2);
}
}   // namespace soundServerOutputTest
