// The standalone's start as the user meets it: the framework's window with the instrument, made by the standalone's
// own start on settings of the test's, against a fake sound server that takes connections and says nothing (a
// stopped server) until the test lets it answer. ALSA's default device is a null device here, which opens on any
// machine: a window's manager that opened its own default device first would open it (on a desktop, that device
// reaches the stopped server through its ALSA plugin and waits half a minute).
#include "plugin/standalone/StandaloneStart.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace standaloneStartTest
{
namespace
{
using namespace std::chrono_literals;

/** The device the standalone's window has open now, as "type: name", empty where it has none. */
juce::String windowsOpenDevice()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
            if (auto* device = window->getDeviceManager().getCurrentAudioDevice())
                return device->getTypeName() + ": " + device->getName();
    return {};
}

/** A server that takes connections and says nothing until it is let go on, then plays what it is given at its
    pace. It notes what the window had open when the start first looked for it. */
struct Server
{
    std::mutex mutex;
    std::condition_variable changed;
    bool answers = false;
    int looks = 0;
    juce::String openAtFirstLook;
    int streams = 0;
    int writes = 0;
    int blockFrames = 0;

    bool waitFor (const std::function<bool()>& condition)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (qotest::kPatientWaitMs), condition);
    }
    void letAnswer()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answers = true;
        changed.notify_all();
    }
};

class FakeStream final : public SoundServer::Stream
{
public:
    FakeStream (Server& s, double rate)
        : server (s)
        , sampleRate (rate)
    {
    }

    bool write (const float*, int frames, const std::atomic<bool>& stop) override
    {
        std::unique_lock<std::mutex> lock (server.mutex);
        ++server.writes;
        EXPECT_EQ (frames, server.blockFrames);
        server.changed.notify_all();
        // The server takes a block in its time (a server that took them at once would spin the device's thread).
        const auto blockTime = std::chrono::duration<double> (frames / sampleRate);
        server.changed.wait_for (lock, blockTime, [&] { return stop.load(); });
        return ! stop.load();
    }
    void wake() override
    {
        const std::lock_guard<std::mutex> lock (server.mutex);
        server.changed.notify_all();
    }
    int underruns() const override { return 0; }
    int latencyFrames() const override { return 2 * server.blockFrames; }

private:
    Server& server;
    const double sampleRate;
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
        // On the thread that makes the window (the message thread), once its manager has set itself up.
        const auto open = windowsOpenDevice();
        const std::lock_guard<std::mutex> lock (server.mutex);
        if (server.looks++ == 0)
            server.openAtFirstLook = open;
        return server.answers ? Presence::answers : Presence::silent;
    }
    std::unique_ptr<SoundServer::Stream> openStream (const juce::String&, double sampleRate, int, int blockFrames,
                                                     juce::String& error, Presence& met,
                                                     const std::atomic<bool>&) override
    {
        // The product's connection gives a silent server up after about a second; at once here.
        const std::lock_guard<std::mutex> lock (server.mutex);
        if (! server.answers)
        {
            met = Presence::silent;
            error = "no answer";
            return nullptr;
        }
        ++server.streams;
        server.blockFrames = blockFrames;
        server.changed.notify_all();
        return std::make_unique<FakeStream> (server, sampleRate);
    }

private:
    Server& server;
};

/** ALSA's default device replaced by a null device in this process, and back afterwards. */
class ScopedNullAlsaDefault
{
public:
    ScopedNullAlsaDefault()
        : folder (qotest::uniqueTempFolder ("qo-alsa"))
    {
        folder.createDirectory();
        const auto config = folder.getChildFile ("asound.conf");
        config.replaceWithText ("pcm.!default { type null }\n");
        if (const char* was = std::getenv ("ALSA_CONFIG_PATH"))
            previous = was;
        setenv ("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedNullAlsaDefault()
    {
        if (previous.has_value())
            setenv ("ALSA_CONFIG_PATH", previous->c_str(), 1);
        else
            unsetenv ("ALSA_CONFIG_PATH");
        folder.deleteRecursively();
    }

private:
    const juce::File folder;
    std::optional<std::string> previous;
};

std::unique_ptr<juce::XmlElement> setup (const juce::String& type, const juce::String& device, int blockFrames)
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", type);
    xml->setAttribute ("audioOutputDeviceName", device);
    xml->setAttribute ("audioInputDeviceName", "");
    xml->setAttribute ("audioDeviceRate", 44100.0);
    xml->setAttribute ("audioDeviceBufferSize", blockFrames);
    return xml;
}
}   // namespace

TEST (SoundServerStart, AStartWithAStoppedServerOpensNoOtherDeviceFirstAndPlaysTheSavedOutputOnceItAnswers)
{
    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    qotest::ScopedDataUseAnswer answered { true, false };
    ScopedNullAlsaDefault nullAlsa;

    const auto ours = setup (SoundServer::outputTypeName, SoundServer::outputDeviceName, 1024);
    const auto alsa = setup ("ALSA", "default", 2048);
    struct Case
    {
        const char* what;
        const juce::XmlElement* saved;    // in the user's settings
        const juce::XmlElement* shared;   // in the settings for all users
        int blockFrames;
    };
    const Case cases[] = {
        { "the sound server saved with its block", ours.get(), nullptr, 1024 },
        { "the sound server saved, the settings for all users name ALSA", ours.get(), alsa.get(), 1024 },
        { "nothing saved", nullptr, nullptr, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::PropertySet settings, shared;   // the user's settings file, the one for all users
        if (c.shared != nullptr)
            shared.setValue ("audioSetup", c.shared);
        settings.setFallbackPropertySet (&shared);
        if (c.saved != nullptr)
            settings.setValue ("audioSetup", c.saved);
        const auto savedText = settings.getValue ("audioSetup");

        Server server;
        auto window =
            SoundServer::makeStandaloneWindow ("QOBeta", settings, std::make_shared<FakeConnection> (server), [] {});
        ASSERT_NE (window, nullptr);
        auto& manager = window->getDeviceManager();
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            EXPECT_EQ (server.looks, 1) << "the start looks for a stopped server once";
            EXPECT_EQ (server.openAtFirstLook, "") << "the window's manager opened a device of its own first";
        }
        // The settings are as they were, and the settings for all users answer for them again.
        EXPECT_EQ (settings.getValue ("audioSetup"), savedText);
        EXPECT_EQ (settings.getFallbackPropertySet(), &shared);

        auto* device = manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), SoundServer::outputTypeName);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.blockFrames);
        EXPECT_FALSE (device->isPlaying());

        // The server is continued: the output plays by itself, with its block.
        server.letAnswer();
        ASSERT_TRUE (server.waitFor ([&] { return server.writes >= 3; }));
        {
            const std::lock_guard<std::mutex> lock (server.mutex);
            EXPECT_EQ (server.streams, 1);
            EXPECT_EQ (server.blockFrames, c.blockFrames);
        }
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return device->isPlaying(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (manager.getCurrentAudioDevice(), device);

        // A quit saves the output the user chose, with its block.
        window.reset();
        if (c.saved != nullptr)
        {
            const auto kept = settings.getXmlValue ("audioSetup");
            ASSERT_NE (kept, nullptr);
            EXPECT_EQ (kept->getStringAttribute ("deviceType"), SoundServer::outputTypeName);
            EXPECT_EQ (kept->getIntAttribute ("audioDeviceBufferSize"), c.blockFrames);
        }
        settings.setFallbackPropertySet (nullptr);
    }
}
}   // namespace standaloneStartTest
