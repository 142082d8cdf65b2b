// The editor of the built QOBeta.vst3 in our own host, as a host drives it: opened and closed while audio runs on
// another thread, opened while processing, resized by the host, parameters automated from a background thread while
// it shows them, the state saved and restored on a host thread with it open. The audio thread meanwhile allocates
// nothing and takes no lock but those of a quiet block (the framework's wrapper takes the processor's callback lock
// around every block). The host's windows open on the shared screen.
#include "tests/plugin/host/ScopedHome.h"
#include "tests/plugin/host/VST3TestHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using qotest::pumpMessages;
using qotest::pumpMessagesUntil;

namespace
{
/** Blocks of the instance on a thread of its own, at about real-time pace, until stopped; what the thread allocated
    and locked beyond what quiet blocks do. The framework's VST3 wrapper takes the processor's callback lock around
    every block and copies each input bus's channel mapping (a vector) in every block: a quiet block's share. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& i)
        : instance (i)
    {
        thread = std::thread ([this] { run(); });
        pumpMessagesUntil ([this] { return blocks.load() > 10; }, 60000);
    }
    ~AudioThread() { stop(); }

    void stop()
    {
        if (thread.joinable())
        {
            stopping = true;
            thread.join();
        }
    }

    juce::AudioPluginInstance& instance;
    std::atomic<bool> stopping { false };
    std::atomic<size_t> blocks { 0 }, quietLockObjects { 0 }, quietAllocationsPerBlock { 0 };
    std::atomic<long> extraAllocations { 0 }, extraLocks { 0 };

private:
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        buffer.clear();
        midi.clear();
        instance.processBlock (buffer, midi);
    }

    void run()
    {
        const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (256);
        process (buffer, midi);   // first-time work
        std::vector<const void*> quiet;
        constexpr int quietBlocks = 8;
        {
            qotest::ScopedLockCount seen;
            qotest::ScopedAllocationCount allocations;
            for (int i = 0; i < quietBlocks; ++i)
                process (buffer, midi);
            quiet = seen.attemptedObjects();
            quietLockObjects = quiet.size();
            quietAllocationsPerBlock = (allocations.allocations() + allocations.deallocations()) / quietBlocks;
        }
        qotest::ScopedLockCount lockCount;
        for (const auto* object : quiet)
            lockCount.allow (object);
        qotest::ScopedAllocationCount allocationCount;
        size_t counted = 0;
        while (! stopping.load())
        {
            process (buffer, midi);
            ++counted;
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        extraAllocations = (long) (allocationCount.allocations() + allocationCount.deallocations())
                           - (long) (counted * quietAllocationsPerBlock.load());
        extraLocks = (long) (lockCount.lockAttempts() + lockCount.conditionWaits());
    }

    std::thread thread;
};

/** Every test under a home of its own: the plug-in keeps its files under the user's home. */
class QOBetaEditorHost : public qotest::TemporaryHomeSuite
{
protected:
    void SetUp() override
    {
        juce::String error;
        instance = host.load (bundle, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        qotest::VST3TestHost::prepare (*instance, 48000.0, 512);
    }

    void TearDown() override
    {
        closeEditor();
        if (instance != nullptr)
            instance->releaseResources();
        instance.reset();
        pumpMessages (50);
    }

    /** The host's editor window on the screen, shown once the plug-in's view is in it. */
    void openEditor()
    {
        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<qotest::TestWindow> (*editor);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return editor->isShowing() && editor->getWidth() > 0; }, 60000));
        pumpMessages (100);
    }

    /** The framework's X11 embedding in the host answers each configure event of the plug-in's window by posting a
        call that holds a bare pointer to the host's editor: a host that deletes its editor while such a call is
        still queued has it run on freed memory (a crash when the editor closed right after the host resized it).
        So the host's window and editor go only when the events so far are handled and their calls have run, and
        with no message turn between the two: a turn after the window went resized the editor to its minimum. */
    void closeEditor()
    {
        qotest::drainWindowSystemEvents();
        window.reset();
        if (editor != nullptr)
        {
            instance->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pumpMessages (20);
    }

    /** The plug-in's own state bytes: its JSON text. */
    juce::var pluginState() const
    {
        const auto bytes = qotest::VST3TestHost::componentState (qotest::VST3TestHost::getState (*instance));
        return juce::JSON::parse (bytes.toString());
    }

    /** An attribute of the editor state the plug-in saves in its state. */
    juce::var editorStateAttribute (const char* name) const
    {
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (pluginState()["EDITOR_STATE"].toString()))
            return {};
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr && xml->hasAttribute (name) ? juce::var (xml->getStringAttribute (name)) : juce::var();
    }

    /** Restores the instance's own state with one key of its editor state changed, as a host restores a project
        saved with it. */
    void restoreWithEditorKey (const char* name, const juce::var& value)
    {
        auto state = pluginState();
        juce::MemoryBlock block;
        ASSERT_TRUE (block.fromBase64Encoding (state["EDITOR_STATE"].toString()));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_TRUE (xml->hasAttribute (name));
        xml->setAttribute (name, value.toString());
        juce::MemoryBlock editorBlock;
        juce::AudioProcessor::copyXmlToBinary (*xml, editorBlock);
        state.getDynamicObject()->setProperty ("EDITOR_STATE", editorBlock.toBase64Encoding());
        const auto text = juce::JSON::toString (state, false, 15);
        qotest::VST3TestHost::setState (
            *instance, qotest::VST3TestHost::wrapComponentState ({ text.toRawUTF8(), text.getNumBytesAsUTF8() }));
        ASSERT_EQ (editorStateAttribute (name).toString(), value.toString());
    }

    /** What differs between two of the plug-in's state texts, key by key, the editor state's keys one by one:
        empty when they are the same. */
    static juce::String stateDifferences (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        const auto left = juce::JSON::parse (a.toString()), right = juce::JSON::parse (b.toString());
        auto* l = left.getDynamicObject();
        auto* r = right.getDynamicObject();
        if (l == nullptr || r == nullptr)
            return a == b ? juce::String() : juce::String ("not both JSON objects");
        juce::StringArray names;
        for (auto* object : { l, r })
            for (const auto& property : object->getProperties())
                names.addIfNotAlreadyThere (property.name.toString());
        const auto editorAttributes = [] (const juce::var& text)
        {
            juce::MemoryBlock block;
            block.fromBase64Encoding (text.toString());
            return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        };
        juce::String out;
        for (const auto& name : names)
        {
            const auto lv = l->getProperty (name), rv = r->getProperty (name);
            if (lv == rv && l->hasProperty (name) == r->hasProperty (name))
                continue;
            const auto le = name == "EDITOR_STATE" ? editorAttributes (lv) : nullptr;
            const auto re = name == "EDITOR_STATE" ? editorAttributes (rv) : nullptr;
            if (le != nullptr && re != nullptr)
            {
                for (int i = 0; i < juce::jmax (le->getNumAttributes(), re->getNumAttributes()); ++i)
                {
                    const auto key = i < le->getNumAttributes() ? le->getAttributeName (i) : re->getAttributeName (i);
                    if (le->getStringAttribute (key) != re->getStringAttribute (key))
                        out << "EDITOR_STATE " << key << ": " << le->getStringAttribute (key) << " / "
                            << re->getStringAttribute (key) << "\n";
                }
                continue;
            }
            out << name << ": " << lv.toString().substring (0, 300) << " / " << rv.toString().substring (0, 300)
                << "\n";
        }
        return out;
    }

    /** Stops the audio; it did nothing beyond what quiet blocks do (with `locks` false, the locks are not held to
        that: see the automation test). */
    static void expectQuietAudio (AudioThread& audio, bool locks = true)
    {
        audio.stop();
        EXPECT_GT (audio.blocks.load(), 20u);
        EXPECT_GT (audio.quietLockObjects.load(), 0u) << "the counter sees the plug-in's locks";
        EXPECT_EQ (audio.extraAllocations.load(), 0) << "the audio thread allocates nothing beyond a quiet block's "
                                                     << audio.quietAllocationsPerBlock.load();
        if (locks)
        {
            EXPECT_EQ (audio.extraLocks.load(), 0) << "the audio thread takes no lock beyond a quiet block's";
        }
    }

    qotest::VST3TestHost host;
    const juce::File bundle = qotest::VST3TestHost::bundleOfModule (juce::File (QO_QOBETA_VST3_MODULE));
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<qotest::TestWindow> window;
};
}   // namespace

TEST_F (QOBetaEditorHost, OpensAndClosesWhileAudioRunsAndOpensWhileProcessing)
{
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());
    {
        // Opened before the audio starts, closed while it runs; then opened and closed again and again beside it.
        openEditor();
        const juce::Point<int> size (editor->getWidth(), editor->getHeight());
        EXPECT_GE (size.x, 800);
        EXPECT_GE (size.y, 500);
        AudioThread audio (*instance);
        closeEditor();
        for (int cycle = 0; cycle < 12; ++cycle)
        {
            openEditor();
            EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), size)
                << "the plug-in's view at its size in the host";
            closeEditor();
        }
        expectQuietAudio (audio);
    }
    // The instance still answers as a host expects.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    EXPECT_TRUE (qotest::VST3TestHost::process (*instance, buffer, midi).allFinite);
}

TEST_F (QOBetaEditorHost, TheHostResizesTheShownEditorAndItsPluginKeepsTheSize)
{
    ASSERT_NE (instance, nullptr);
    AudioThread audio (*instance);
    openEditor();
    for (const auto size : { juce::Point<int> (1100, 640), juce::Point<int> (1300, 720) })
    {
        editor->setSize (size.x, size.y);
        EXPECT_TRUE (pumpMessagesUntil (
            [&] { return (int) editorStateAttribute ("EditorWidthOnVisualizeMode") == size.x
                         && (int) editorStateAttribute ("EditorHeightOnVisualizeMode") == size.y; },
            60000))
            << "the plug-in's editor took " << size.x << " x " << size.y;
        EXPECT_EQ (editor->getWidth(), size.x);
    }
    // Below the plug-in's limits the plug-in keeps its minimum.
    editor->setSize (500, 300);
    pumpMessages (300);
    EXPECT_TRUE (pumpMessagesUntil (
        [&] { return (int) editorStateAttribute ("EditorWidthOnVisualizeMode") >= 800
                     && (int) editorStateAttribute ("EditorHeightOnVisualizeMode") >= 500; },
        60000));
    closeEditor();
    expectQuietAudio (audio);
}

/** A host's sequencer thread moves four parameters, each step at once, then sets their last values. */
void automate (juce::AudioPluginInstance& instance, const std::vector<std::pair<const char*, const char*>>& last)
{
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (const auto& [name, text] : last)
    {
        parameters.push_back (qotest::VST3TestHost::findParameter (instance, name));
        ASSERT_NE (parameters.back(), nullptr) << name;
    }
    std::atomic<bool> done { false };
    std::thread automation ([&]
    {
        for (int step = 0; step < 400; ++step)
        {
            for (size_t i = 0; i < parameters.size(); ++i)
                parameters[i]->setValue ((float) ((step * (int) (i + 3)) % 101) / 100.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValue (parameters[i]->getValueForText (last[i].second));
        done = true;
    });
    EXPECT_TRUE (pumpMessagesUntil ([&] { return done.load(); }, 120000));
    automation.join();
}

const std::vector<std::pair<const char*, const char*>> automatedValues { { "Power", "30" },
                                                                         { "Out Gain", "-6.5" },
                                                                         { "Pitch Shift", "-1200" },
                                                                         { "Vibrato", "80" } };

TEST_F (QOBetaEditorHost, AutomationFromABackgroundThreadAndStateOnAHostThreadWhileTheEditorShows)
{
    ASSERT_NE (instance, nullptr);
    // With vertical follow on, the musical view moves its pitch window to the followed pitch at its first frame
    // and writes the window into the state: a save before that frame and one after it differ by design, and when
    // the first frame comes depends on the machine. With it off, only a user or a restore moves the window.
    restoreWithEditorKey ("IsEnableVerticalFollow", 0);
    openEditor();

    // The framework's wrapper hands each automated change to the parameter on the audio thread, and the panel's
    // framework attachments post a message for it from there (a lock of the message queue); the processor's own
    // try-locks on its command queue follow state calls. So here the audio thread is held to a quiet block's
    // allocations, not to its locks.
    {
        AudioThread audio (*instance);
        automate (*instance, automatedValues);
        pumpMessagesUntil ([&] { return audio.blocks.load() > 200; }, 60000);
        for (const auto& [name, text] : automatedValues)
        {
            auto* p = qotest::VST3TestHost::findParameter (*instance, name);
            EXPECT_EQ (p->getCurrentValueAsText(), p->getText (p->getValueForText (text), 1024)) << name;
        }

        // State calls on a host thread (not the message thread) with the editor open, while audio runs and the
        // message loop turns: each restore of the saved state keeps what was saved.
        std::atomic<bool> stateDone { false };
        juce::MemoryBlock first, latest;
        std::thread stateThread ([&]
        {
            for (int round = 0; round < 5; ++round)
            {
                latest = qotest::VST3TestHost::getState (*instance);
                if (round == 0)
                    first = latest;
                qotest::VST3TestHost::setState (*instance, latest);
            }
            stateDone = true;
        });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return stateDone.load(); }, 120000));
        stateThread.join();
        EXPECT_FALSE (first.isEmpty());
        const auto firstState = qotest::VST3TestHost::componentState (first);
        const auto latestState = qotest::VST3TestHost::componentState (latest);
        EXPECT_EQ (latestState, firstState) << stateDifferences (firstState, latestState);
        pumpMessagesUntil ([&] { return audio.blocks.load() > 300; }, 60000);
        closeEditor();
        expectQuietAudio (audio, false);
    }
}

// The values the host set last are the plug-in's, though the editor showed every step.
TEST_F (QOBetaEditorHost, AutomatedValuesReachThePluginWhileTheEditorShows)
{
    ASSERT_NE (instance, nullptr);
    openEditor();
    {
        AudioThread audio (*instance);
        automate (*instance, automatedValues);
        pumpMessagesUntil ([&] { return audio.blocks.load() > 200; }, 60000);
        pumpMessages (300);
    }
    const auto saved = qotest::VST3TestHost::getState (*instance);
    closeEditor();
    juce::String error;
    auto second = host.load (bundle, 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    qotest::VST3TestHost::setState (*second, saved);
    for (const auto& [name, text] : automatedValues)
    {
        auto* p = qotest::VST3TestHost::findParameter (*second, name);
        EXPECT_EQ (p->getCurrentValueAsText(), p->getText (p->getValueForText (text), 1024)) << name;
    }
}

// A host that resizes the editor and closes it at once: the plug-in's window is still being configured when its
// host window goes.
TEST_F (QOBetaEditorHost, ClosedRightAfterTheHostResizedIt)
{
    ASSERT_NE (instance, nullptr);
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        openEditor();
        editor->setSize (1100 + 40 * cycle, 640);
        pumpMessages (cycle % 2);
        closeEditor();
    }
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    EXPECT_TRUE (qotest::VST3TestHost::process (*instance, buffer, midi).allFinite);
}
