// The loading processor: the scan (progress, hand-over, sort and index, refusals, exit), the windowed and
// the synchronous singer-style load, and teardown while either runs.
#include "tests/support/MessagePump.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "voicebank/LoadingProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace VoiceBank;

// Keeps what the processor reports as lines of text in one list, so a test can compare a whole
// sequence at once. Progress values go to a list of their own, which keeps the event order
// independent of the number of voices. The two hooks run on the thread that makes the call, so a
// test can hold a scan or a load by blocking in them.
class RecordingDelegater : public LoadingProcessor::ActionDelegater
{
public:
    void loadSingerStyle (const VoiceBankEntry& entry, const SingerStyleEntry& style) override
    {
        // The line ends with the entry's description. It tells entries with equal GUIDs apart, and
        // when it is empty the line ends in a space, as in "load A A00 ".
        record ("load " + entry.vdefGuid + " " + style.guid + " " + entry.description);
        // Written without the mutex. Tests read it after a synchronous load has returned or after
        // waiting for the atomic completion count, which rises later than this write.
        loadThread = std::this_thread::get_id();
        if (onLoad)
            onLoad();
    }
    void unloadSingerStyle() override { record ("unload"); }
    void vdefStoreUpdated() override { record ("stored"); }
    void scanFinished() override
    {
        record ("finished");
        // Counted after the event is recorded, so whoever waits for the count finds "finished"
        // already in the list.
        scans.fetch_add (1);
    }
    void scanProgress (double p) override
    {
        {
            // The lock ends before the hook is called. A hook may block for long, and the test
            // must be able to read and record meanwhile.
            const std::lock_guard<std::mutex> lock (mutex);
            progress.push_back (p);
        }
        if (onProgress)
            onProgress();
    }

    void record (const juce::String& event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.add (event);
    }

    juce::StringArray getEvents()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return events;
    }

    std::vector<double> getProgress()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return progress;
    }

    /** A completion callback that records its flags here. */
    LoadingProcessor::CompletionCallback completion (const juce::String& name)
    {
        // Captures this object, so the delegater has to outlive any processor holding the
        // callback. With the name "scan", the flags (false, false) give "scan - -" and (false,
        // true) give "scan - failed".
        return [this, name] (bool cancelled, bool failed)
        {
            record (name + " " + (cancelled ? "cancelled" : "-") + " " + (failed ? "failed" : "-"));
            completions.fetch_add (1);
        };
    }

    std::function<void()> onLoad, onProgress;
    std::atomic<int> scans { 0 }, completions { 0 };
    std::thread::id loadThread;

private:
    std::mutex mutex;
    juce::StringArray events;
    std::vector<double> progress;
};

bool waitFor (const std::function<bool()>& condition)
{
    // Dispatches messages while it waits, so work that needs the message loop can go on. The
    // condition may be polled many times and should have no side effects.
    return qotest::pumpMessagesUntil (condition, 20000);
}

/** Spins until the thread it runs on is asked to exit (the processor's teardown asks). */
void untilAskedToExit()
{
    // Works on a JUCE thread only: elsewhere currentThreadShouldExit() returns false and the loop
    // would not end.
    while (! juce::Thread::currentThreadShouldExit())
        juce::Thread::sleep (1);
}

class LoadingProcessorTest : public ::testing::Test
{
protected:
    // The members are already built when this body runs, so the processor can take the delegater's
    // address here.
    LoadingProcessorTest() { processor.addDelegater (&delegater); }

    voicegen::VoiceSpec plainVoice (const std::string& id, const std::string& name)
    {
        auto v = qotest::testVoice (id, name);
        v.componentCandidate = -1;
        return v;
    }

    // Reads the count before starting, so earlier scans do not satisfy the wait. A failed ASSERT
    // leaves this helper alone; the calling test goes on.
    void scanAndWait()
    {
        const int before = delegater.scans.load();
        ASSERT_TRUE (processor.startScan (delegater.completion ("scan")));
        ASSERT_TRUE (waitFor ([&] { return delegater.scans.load() > before; }));
    }

    // Gives "name#index" in store order, so one comparison covers both the sorting and the index
    // each entry was given.
    juce::StringArray storedNames()
    {
        juce::StringArray names;
        const auto store = processor.lockStore();
        for (const auto& e : store->entries)
            names.add (e.name + "#" + juce::String (e.index));
        return names;
    }

    // The order matters: members go in reverse, so the processor is torn down first, while its
    // delegater and the installed files still exist.
    qotest::ScopedVoiceInstallation scope;
    RecordingDelegater delegater;
    LoadingProcessor processor;
};

TEST_F (LoadingProcessorTest, AFreshProcessorHasAnEmptyStore)
{
    EXPECT_TRUE (processor.lockStore()->entries.isEmpty());
    EXPECT_FALSE (processor.isScanRunning());
    EXPECT_FALSE (processor.hasScanCompletedOnce());
}

TEST_F (LoadingProcessorTest, ProgressAfterEveryVoiceThenOne)
{
    scope.install ({ plainVoice ("A", "One") });
    scanAndWait();
    // One voice gives two reports, one for the voice and the closing 1.0.
    EXPECT_EQ (delegater.getProgress(), (std::vector<double> { 0.0, 1.0 }));

    auto rejected = plainVoice ("B", "Rejected");
    // This version keeps the voice out of the store, though it is still installed and listed.
    rejected.major = 5;
    scope.install ({ plainVoice ("C", "Charlie"), rejected, plainVoice ("A", "Alpha") });
    // A second recorder starts with an empty progress list, free of the first scan's values. It is
    // local, so it must leave the processor before the test returns.
    RecordingDelegater second;
    processor.addDelegater (&second);
    scanAndWait();
    processor.removeDelegater (&second);
    // Three voices give four reports: 0/4, 1/4 and 2/4, then 1.0. The rejected voice takes its
    // step like the others.
    EXPECT_EQ (second.getProgress(), (std::vector<double> { 0.0, 0.25, 0.5, 1.0 }));
    // The list order is Charlie, Rejected, Alpha. Charlie gets 0, Rejected uses up no index, and
    // Alpha gets 1; sorting then moves Alpha to the front without renumbering.
    EXPECT_EQ (storedNames(), juce::StringArray ({ "Alpha#1", "Charlie#0" })) << "indexed in list order, then sorted";
    EXPECT_TRUE (processor.hasScanCompletedOnce());
    EXPECT_FALSE (processor.isScanRunning());
}

TEST_F (LoadingProcessorTest, AFailedRegistryReadHandsOverAnEmptyStore)
{
    scope.install ({ plainVoice ("A", "One") });
    // Fills the store first, so that finding it empty at the end shows the second scan replaced
    // it.
    scanAndWait();
    scope.installation.registryFile().deleteFile();

    RecordingDelegater second;
    processor.addDelegater (&second);
    ASSERT_TRUE (processor.startScan (second.completion ("scan")));
    ASSERT_TRUE (waitFor ([&] { return second.scans.load() == 1; }));
    processor.removeDelegater (&second);
    EXPECT_TRUE (second.getProgress().empty());
    // An unreadable registry is no failure to the callback: both flags are false, and the usual
    // order of store, callback and finish is kept, just without progress.
    EXPECT_EQ (second.getEvents(), juce::StringArray ({ "stored", "scan - -", "finished" }));
    EXPECT_TRUE (processor.lockStore()->entries.isEmpty());
}

TEST_F (LoadingProcessorTest, EntriesSortNaturallyIgnoringCase)
{
    scope.install ({ plainVoice ("X", "Voice 10"), plainVoice ("Y", "voice 2"), plainVoice ("Z", "Alto") });
    scanAndWait();
    // By plain character order "10" would come before "2", and capitals before small letters.
    // Natural order compares the numbers, and ignoring case puts "voice 2" between the two
    // capitalised names.
    EXPECT_EQ (storedNames(), juce::StringArray ({ "Alto#2", "voice 2#1", "Voice 10#0" }));
    const auto store = processor.lockStore();
    // Compares addresses: the index points into the entries array itself. It is therefore valid
    // only as long as the entries are not moved, added or removed after indexing.
    for (const auto& e : store->entries)
        EXPECT_EQ (store->indexByVdefGuid.at (e.vdefGuid), &e);
}

TEST (VdefStoreIndex, ASharedGuidPointsToTheEntryThatSortsLast)
{
    VdefStore store;
    for (const char* name : { "b", "a", "c" })
    {
        VoiceBankEntry e;
        e.name = name;
        // "a" and "b" share a GUID and "c" has its own, so three entries make two keys.
        e.vdefGuid = juce::String (name) == "c" ? "other" : "same";
        store.entries.add (e);
    }
    sortAndIndex (store);
    ASSERT_EQ (store.indexByVdefGuid.size(), 2u);
    // Sorted, the names run a, b, c, so "b" is the later of the two that share the GUID and takes
    // the key. The order in which they were added, b before a, would have given "a".
    EXPECT_EQ (store.indexByVdefGuid.at ("same")->name, "b");
    // The entry that lost the key stays in the list.
    EXPECT_EQ (store.entries.size(), 3);
}

TEST_F (LoadingProcessorTest, AScanIsRefusedWhileOneRuns)
{
    scope.install ({ plainVoice ("A", "One"), plainVoice ("B", "Two") });
    std::atomic<bool> release { false };
    // Keeps the scan thread in its first report, so the scan is surely still running when the
    // second start is tried.
    delegater.onProgress = [&]
    {
        while (! release.load())
            juce::Thread::sleep (1);
    };
    ASSERT_TRUE (processor.startScan (delegater.completion ("first")));
    EXPECT_TRUE (processor.isScanRunning());
    EXPECT_FALSE (processor.startScan (delegater.completion ("second")));
    // Has to come before the wait, since the scan cannot finish while the hook holds it.
    release = true;
    ASSERT_TRUE (waitFor ([&] { return delegater.scans.load() == 1; }));
    // The hook refers to a local variable; it is taken out once the scan has finished and before
    // the next one starts.
    delegater.onProgress = nullptr;

    EXPECT_EQ (delegater.getEvents().joinIntoString ("|"), "stored|first - -|finished");
    EXPECT_TRUE (processor.startScan (delegater.completion ("third"))) << "a finished scan can be repeated";
    ASSERT_TRUE (waitFor ([&] { return delegater.scans.load() == 2; }));
    // The first and third scans make two. The refused start did not call its callback.
    EXPECT_EQ (delegater.completions.load(), 2);
}

TEST_F (LoadingProcessorTest, WindowedLoads)
{
    scope.install ({ plainVoice ("A", "One") });
    scanAndWait();

    // No match: the callback hears "failed".
    processor.loadSingerStyle ("A", "nope", true, delegater.completion ("missing"));
    // Two, because the callback of the scan above was already counted as the first.
    ASSERT_TRUE (waitFor ([&] { return delegater.completions.load() == 2; }));
    // Events 0 to 2 are the scan's store update, callback and finish.
    EXPECT_EQ (delegater.getEvents()[3], "missing - failed");

    // A match is loaded on the task's own thread; while it runs, neither a scan nor a second load starts.
    std::atomic<bool> release { false };
    delegater.onLoad = [&]
    {
        while (! release.load())
            juce::Thread::sleep (1);
    };
    processor.loadSingerStyle ("A", "A00", true, delegater.completion ("load"));
    // The load must be seen running before the next two requests, or they might not be turned
    // away.
    ASSERT_TRUE (waitFor ([&] { return processor.isLoadTaskRunning(); }));
    processor.loadSingerStyle ("A", "A00", true, delegater.completion ("ignored"));
    EXPECT_FALSE (processor.startScan (delegater.completion ("refused")));
    release = true;
    // Scan, "missing" and "load" make three; the ignored request's callback is not among them.
    ASSERT_TRUE (waitFor ([&] { return delegater.completions.load() == 3; }));
    EXPECT_NE (delegater.loadThread, std::this_thread::get_id());
    EXPECT_EQ (delegater.getEvents().joinIntoString ("|"),
               "stored|scan - -|finished|missing - failed|load A A00 |load - -");
    delegater.onLoad = nullptr;

    // A windowed load asked for during a scan is ignored; the scan's own callback keeps its result.
    std::atomic<bool> releaseScan { false };
    delegater.onProgress = [&]
    {
        while (! releaseScan.load())
            juce::Thread::sleep (1);
    };
    ASSERT_TRUE (processor.startScan (delegater.completion ("rescan")));
    processor.loadSingerStyle ("A", "A00", true, delegater.completion ("during scan"));
    releaseScan = true;
    ASSERT_TRUE (waitFor ([&] { return delegater.scans.load() == 2; }));
    // Cuts the list after the last load, leaving the rescan's own events. A callback from the
    // ignored load would show up here.
    EXPECT_EQ (delegater.getEvents().joinIntoString ("|").fromLastOccurrenceOf ("load - -|", false, false),
               "stored|rescan - -|finished");
}

TEST_F (LoadingProcessorTest, SynchronousLoadsMatchTheLastUsableEntry)
{
    {
        // Fills the store by hand, which allows duplicates and an unusable entry without any
        // files. The inner block gives the handle back before the loads below use the store.
        auto store = processor.lockStore();
        for (const char* description : { "first", "second", "unusable" })
        {
            VoiceBankEntry e;
            e.vdefGuid = "G";
            e.description = description;
            // The unusable entry has the same GUIDs and comes after "second", so the search has to
            // pass over it.
            e.isUsable = juce::String (description) != "unusable";
            SingerStyleEntry s;
            s.guid = "G00";
            e.singerStyles.add (s);
            store->entries.add (e);
        }
        // Last of all, with the right voice GUID but no style. A search by voice GUID alone would
        // stop here and find nothing to load.
        VoiceBankEntry noStyles;
        noStyles.vdefGuid = "G";
        noStyles.description = "no styles";
        store->entries.add (noStyles);
    }

    // "G01" is an unknown style and "g" shows that case counts. Two empty GUIDs unload, whereas an
    // empty voice GUID with a style does nothing.
    const struct
    {
        const char* vdef;
        const char* style;
        const char* expected;
    } cases[] = {
        { "G", "G00", "load G G00 second" },
        { "G", "G01", "" },
        { "g", "G00", "" },
        { "", "", "unload" },
        { "", "G00", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.vdef) + "/" + c.style);
        RecordingDelegater d;
        processor.addDelegater (&d);
        // A synchronous load leaves the completion callback uncalled; a "never" line would break
        // the exact comparison below.
        processor.loadSingerStyle (c.vdef, c.style, false, d.completion ("never"));
        processor.removeDelegater (&d);
        EXPECT_EQ (d.getEvents().joinIntoString ("|"), c.expected);
        if (juce::String (c.expected).startsWith ("load"))
        {
            EXPECT_EQ (d.loadThread, std::this_thread::get_id());
        }
    }
}

TEST_F (LoadingProcessorTest, TeardownDuringAScanWaitsAndTellsNobody)
{
    scope.install ({ plainVoice ("A", "One"), plainVoice ("B", "Two"), plainVoice ("C", "Three") });
    RecordingDelegater d;
    // A processor of its own, so it can be destroyed in mid-scan. It is declared after `d`, which
    // must outlive it because the scan thread still reports to `d` during teardown.
    auto doomed = std::make_unique<LoadingProcessor>();
    doomed->addDelegater (&d);
    std::atomic<bool> inScan { false };
    d.onProgress = [&]
    {
        // Tells the test that the scan has reached a report, then stays there until teardown. The
        // later reports pass straight through, as the exit request still stands.
        inScan = true;
        untilAskedToExit();
    };
    ASSERT_TRUE (doomed->startScan (d.completion ("scan")));
    ASSERT_TRUE (waitFor ([&] { return inScan.load(); }));
    doomed.reset();   // asks the scan to exit and waits for it

    EXPECT_EQ (d.getProgress().size(), 4u) << "the scan finishes building, then discards its work";
    // Neither the store update, nor the callback, nor the finish is reported once exit was asked
    // for.
    EXPECT_TRUE (d.getEvents().isEmpty()) << d.getEvents().joinIntoString ("|");
}

TEST_F (LoadingProcessorTest, TeardownDuringAWindowedLoadWaitsForIt)
{
    scope.install ({ plainVoice ("A", "One") });
    RecordingDelegater d;
    auto doomed = std::make_unique<LoadingProcessor>();
    doomed->addDelegater (&d);
    // The load needs a scanned store to find its match in. No callback is given here, so the
    // completion count stays at zero for the check at the end.
    ASSERT_TRUE (doomed->startScan (nullptr));
    ASSERT_TRUE (waitFor ([&] { return d.scans.load() == 1; }));

    std::atomic<bool> inLoad { false }, loadReturned { false };
    d.onLoad = [&]
    {
        inLoad = true;
        untilAskedToExit();
        juce::Thread::sleep (1100);   // past the time-out after which a forced stop would kill the thread
        // Set as the very last step, so it is true only if the thread was left to run to the end
        // of the hook.
        loadReturned = true;
    };
    doomed->loadSingerStyle ("A", "A00", true, d.completion ("load"));
    ASSERT_TRUE (waitFor ([&] { return inLoad.load(); }));
    doomed.reset();
    EXPECT_TRUE (loadReturned.load()) << "the load ran to its end";
    EXPECT_EQ (d.completions.load(), 0) << "no completion once asked to exit";
}
}   // namespace
