// Everything the developer tools do on the message thread (every menu action, every window, typing into the
// inspectors, the transport emulator) while the audio thread runs: it reaches the audio side only through its
// atomics and parameters, so the audio thread allocates nothing, takes no lock and stays finite; and the emulated
// time the engine plays.
#include "plugin/DeveloperMenu.h"

#include "devtools/ValueTreeInspector.h"
#include "tests/devtools/InspectorTestSupport.h"
#include "tests/devtools/MenuWalk.h"
#include "tests/plugin/DeveloperMenuSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace developerToolsAudioTest
{
using qotest::developerTools::debugToolItems;
using DeveloperMenus = qotest::developerTools::DeveloperMenusFixture;

TEST_F (DeveloperMenus, NothingTheToolsDoReachesTheAudioThreadButThroughItsAtomicsAndParameters)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    processor->setPlayHead (&playHead);
    processor->prepareToPlay (rate, blockSize);
    auto& emulator = processor->getDebugTools().getTransportEmulator();
    emulator.enabled = true;
    emulator.playing = true;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> allocations { 0 }, releases { 0 }, locks { 0 }, waits { 0 };
    std::atomic<bool> finite { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            qotest::ScopedAllocationCount allocationCount;
            qotest::ScopedLockCount lockCount;
            lockCount.allow (&processor->getMidiCommandQueue().getLock());            // the specified try-lock
            lockCount.allow (&processor->getGuideToneStage().getSynthesizerLock());   // the guide tone's render
            while (! stop.load() || blocks.load() < 200)
            {
                buffer.clear();
                midi.clear();
                processor->processBlock (buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        if (! std::isfinite (buffer.getSample (c, i)))
                            finite = false;
                playHead.seconds += blockSize / rate;
                ++blocks;
            }
            allocations = allocationCount.allocations();
            releases = allocationCount.deallocations();
            locks = lockCount.lockAttempts();
            waits = lockCount.conditionWaits();
        });

    // The message thread runs every action, opens every window, types into the inspectors and toggles the
    // transport, a few times over.
    auto* gain = processor->getParameter (juce::StringRef ("power"));
    ASSERT_NE (gain, nullptr);
    for (int round = 0; round < 3; ++round)
    {
        for (const auto* item : { "Active", "Playing", "Recording", "Reset position to zero", "2x play speed ratio",
                                  "0.5x play speed ratio", "Reset play speed ratio", "Active" })
            ASSERT_TRUE (qotest::choose (DeveloperMenuBar::getMenuForIndex (*processor, 0), item)) << item;
        for (const auto* item : debugToolItems)
            ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), item)) << item;
        for (const auto* item : { "Clear Plugin Context", "Send Null Render Resource Request",
                                  "Show RozovAREngine Profiler" })
            ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), item)) << item;

        // Typing into the parameter tree's inspector: a value, then text that is no finite number.
        auto& inspector = processor->getDebugTools().getValueTreeInspectorWindow (0)->getInspector();
        auto* root = inspector.getRootItem();
        ASSERT_NE (root, nullptr);
        root->setOpen (true);
        ASSERT_GT (root->getNumSubItems(), 0);
        for (int i = 0; i < root->getNumSubItems(); ++i)
        {
            auto* item = dynamic_cast<ValueTreeInspector::ValueTreeItem*> (root->getSubItem (i));
            if (item->getNode()["id"].toString() != "power")
                continue;
            item->setSelected (true, true);
            auto* row = qotest::findChild<juce::PropertyComponent> (inspector.getPropertyEditor(), "value");
            ASSERT_NE (row, nullptr);
            for (const auto* text : { "0.75", "nan", "1e999", "-5" })
            {
                qotest::labelOf (*row)->setText (text, juce::sendNotificationSync);
                qotest::pumpMessages (5);
            }
        }
        auto& editorInspector = processor->getDebugTools().getValueTreeInspectorWindow (2)->getInspector();
        editorInspector.getRootItem()->setSelected (true, true);
        if (auto* row = qotest::findChild<juce::TextPropertyComponent> (editorInspector.getPropertyEditor()))
            qotest::labelOf (*row)->setText ("typed " + juce::String (round), juce::sendNotificationSync);
        qotest::pumpMessages (20);
    }
    EXPECT_TRUE (std::isfinite (gain->getValue()));
    EXPECT_GE (gain->getValue(), 0.0f);
    EXPECT_LE (gain->getValue(), 1.0f);

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 200);
    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_EQ (releases.load(), 0u);
    EXPECT_EQ (locks.load(), 0u);
    EXPECT_EQ (waits.load(), 0u);
    EXPECT_TRUE (finite.load());

    // The emulated time: a reset at 4 s of host time, then the host at 10 s: 6 s at 1x, 12 s at 2x.
    emulator.enabled = true;
    const auto block = [&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    };
    emulator.setSpeedRatio (1.0);
    playHead.seconds = 4.0;
    emulator.requestResetToZero();
    block();
    EXPECT_EQ (processor->getEngine().getPlayTime(), 0.0);
    playHead.seconds = 10.0;
    block();
    EXPECT_EQ (processor->getEngine().getPlayTime(), 6.0);
    ASSERT_TRUE (qotest::choose (DeveloperMenuBar::getMenuForIndex (*processor, 0), "2x play speed ratio"));
    block();
    EXPECT_EQ (processor->getEngine().getPlayTime(), 12.0);
    processor->setPlayHead (nullptr);
}

}   // namespace developerToolsAudioTest
