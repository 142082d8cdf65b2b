// The editor window's life beside the rest of the processor: the trees' keys before and after an editor, and 200
// opens and closes beside a running audio thread that allocates nothing and takes no lock, leaving no thread, file,
// window, client or growing heap behind.
#include "plugin/editor/PitchEditorModel.h"
#include "tests/plugin/editor/EditorWindowSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <thread>

namespace editorWindowLifeTest
{
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;
using EditorWindow = qotest::EditorWindowFixture;

namespace
{
/** What a process holds that an editor's life may leak. */
struct ProcessHoldings
{
    size_t heapInUse = 0;
    int threads = 0, openFiles = 0, desktopComponents = 0, loadingClients = 0;

    static int entriesOf (const char* folder)
    {
        return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }
    static ProcessHoldings now (RozovArAudioProcessor& processor)
    {
        return { mallinfo2().uordblks, entriesOf ("/proc/self/task"), entriesOf ("/proc/self/fd"),
                 juce::Desktop::getInstance().getNumComponents(), processor.getLoadingService().getNumClients() };
    }
};
}   // namespace

TEST_F (EditorWindow, EveryTreeHoldsExactlyTheTableKeysInOrderBeforeAndAfterAnEditor)
{
    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        const std::pair<juce::ValueTree, const std::vector<const QO::EditorStateKey*>*> trees[] = {
            { processor->getEditorStateTree(), &QO::UiState::editorKeys() },
            { processor->getEditorStateTree().getChildWithName (QO::UiStateTrees::logMessage),
              &QO::UiState::logMessageKeys() },
            { processor->getLyricEditorStateTree(), &QO::UiState::lyricEditorKeys() },
            { processor->getPitchEditorStateTree(), &QO::UiState::pitchEditorKeys() },
        };
        for (const auto& [tree, keys] : trees)
        {
            SCOPED_TRACE (tree.getType().toString());
            ASSERT_TRUE (tree.isValid());
            ASSERT_EQ (tree.getNumProperties(), (int) keys->size());
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto& k = *(*keys)[(size_t) i];
                EXPECT_EQ (tree.getPropertyName (i), k.name);
                const auto& v = tree[k.name];
                EXPECT_EQ (v.isBool(), k.defaultValue.isBool()) << k.name.toString();
                EXPECT_EQ (v.isInt(), k.defaultValue.isInt()) << k.name.toString();
                EXPECT_EQ (v.isDouble(), k.defaultValue.isDouble()) << k.name.toString();
                EXPECT_EQ (v.isString(), k.defaultValue.isString()) << k.name.toString();
            }
        }
        const auto root = processor->getEditorStateTree();
        ASSERT_EQ (root.getNumChildren(), 3);
        EXPECT_EQ (root.getChild (0).getType(), QO::UiStateTrees::logMessage);
        EXPECT_EQ (root.getChild (1), processor->getLyricEditorStateTree());
        EXPECT_EQ (root.getChild (2), processor->getPitchEditorStateTree());
        EXPECT_EQ (processor->getLyricEditorStateTree(), processor->getLyricEditorModel().getState())
            << "the lyric tree is the model's own";
        EXPECT_EQ (processor->getPitchEditorStateTree(), processor->getPitchEditorModel().getStateTree())
            << "the pitch tree is the model's own";
    };
    check ("fresh");
    open();
    for (const auto* k :
         { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnablePitchEditorVisibilityControl })
        setKey (*k, true);
    setKey (Keys::isEnableVisualize, false);
    setKey (Keys::isEnableVisualize, true);
    close();
    check ("after an editor opened and closed");
}

TEST_F (EditorWindow, TwoHundredOpensAndClosesBesideRunningAudioLeaveNothingBehind)
{
    processor->prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<size_t> allocations { 0 }, locks { 0 }, blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (64);
        qotest::ScopedAllocationCount allocationCount;
        qotest::ScopedLockCount lockCount;
        lockCount.allow (&processor->getMidiCommandQueue().getLock());
        lockCount.allow (&processor->getGuideToneStage().getSynthesizerLock());
        while (! stop.load())
        {
            processor->processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        allocations = allocationCount.allocations() + allocationCount.deallocations();
        locks = lockCount.lockAttempts() + lockCount.conditionWaits();
    });

    std::vector<ProcessHoldings> samples;
    for (int cycle = 0; cycle < 200; ++cycle)
    {
        open();
        ASSERT_TRUE (editor->isShowing());
        close();
        if (cycle >= 19)
            samples.push_back (ProcessHoldings::now (*processor));
    }
    // A thread that ends after the editor went (a build worker's or a loader's last job) may still be on its way
    // out when the last sample is taken: the count must come back to where it was after the warm-up, with the
    // audio thread still running as it was then.
    const auto threadsNow = [] { return ProcessHoldings::entriesOf ("/proc/self/task"); };
    const int baseThreads = samples.front().threads;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return threadsNow() <= baseThreads; }, qotest::kPatientWaitMs))
        << threadsNow() << " threads at the end against " << baseThreads << " after the warm-up";
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0u);
    EXPECT_EQ (allocations.load(), 0u) << "the audio thread allocates nothing";
    EXPECT_EQ (locks.load(), 0u) << "the audio thread takes no lock";

    // After 20 warm-up cycles the threads, open files, desktop components and the loading service's clients are
    // back where they were, and the heap in use has no upward trend. A shown editor's GL window holds 17 MB of the
    // driver's buffers (960 x 500, multisampled), which the driver kept when the framework closed the context while
    // its render thread still had it current; the bounds below catch one such window, or 20 KB a cycle.
    const auto& base = samples.front();
    const auto& last = samples.back();
    EXPECT_EQ (last.openFiles, base.openFiles);
    EXPECT_EQ (last.desktopComponents, base.desktopComponents);
    EXPECT_EQ (last.loadingClients, base.loadingClients);
    const auto heapOf = [] (const ProcessHoldings& h) { return (double) h.heapInUse; };
    const auto meanHeap = [&] (size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += heapOf (samples[i]);
        return sum / (double) (to - from);
    };
    ASSERT_GE (samples.size(), 101u);
    const size_t lastHundred = samples.size() - 100;
    const double megabyte = 1024.0 * 1024.0;
    EXPECT_LT (heapOf (last) - heapOf (base), 4.0 * megabyte)
        << "heap in use " << base.heapInUse << " after the warm-up, " << last.heapInUse << " at the end";
    EXPECT_LT (heapOf (last) - heapOf (samples[lastHundred]), 2.0 * megabyte) << "over the last 100 cycles";
    EXPECT_LT (meanHeap (lastHundred + 50, samples.size()) - meanHeap (lastHundred, lastHundred + 50), 1.0 * megabyte)
        << "the later half of the last 100 cycles against the earlier";
}

}   // namespace editorWindowLifeTest
