// The loading service: loads with the registry check, unloads, the saved state and its restore (deferred
// until a scan has finished), the clients' notifications with their threads and order, and races between
// restores, scans and client changes.
#include "tests/support/MessagePump.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "voicebank/LoadingService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <random>
#include <thread>

namespace
{
using namespace VoiceBank;

juce::String threadName()
{
    // Gives "main" for every thread JUCE did not start, a std::thread included, so "@main" in an
    // event tells it apart from the scan thread and no more.
    const auto* thread = juce::Thread::getCurrentThread();
    return thread != nullptr ? thread->getThreadName() : juce::String ("main");
}

// Records what the service reports, each event with the name of the thread it came on. The service
// may call from the scan thread while the test reads, so the lists are guarded by a mutex and the
// counters are atomic.
class RecordingClient : public LoadingService::LoadingClient
{
public:
    void singerStyleLoaded (const LoadedSingerStyleInfo& info) override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lastInfo = info;
        }
        // The status comes last: the tests see 0 for a loaded style and 1 for an unload. With
        // empty GUIDs just the separating spaces remain, so an unload reads "loaded   1".
        record ("loaded " + info.vdefGuid + " " + info.singerStyleGuid + " " + juce::String (info.status));
        loads.fetch_add (1);
    }
    void onVdefStoreUpdated() override { record ("store"); }
    void voiceBankScanStarted() override { record ("started"); }
    // Counted but not recorded, so the expected event lists do not change with the number of
    // voices.
    void voiceBankScanProgress (double) override { progressCalls.fetch_add (1); }
    void voiceBankScanFinished() override
    {
        record ("finished");
        // Raised after the event is in the list, so a test woken by the count can take the events
        // at once.
        scans.fetch_add (1);
    }

    void record (const juce::String& event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.add (event + " @" + threadName());
    }

    juce::StringArray takeEvents()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Empties the list while handing it over, so the next check sees nothing but what came
        // after this one.
        return std::exchange (events, {});
    }

    LoadedSingerStyleInfo getLastInfo()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return lastInfo;
    }

    std::atomic<int> scans { 0 }, loads { 0 }, progressCalls { 0 };

private:
    std::mutex mutex;
    juce::StringArray events;
    LoadedSingerStyleInfo lastInfo;
};

// Must equal the name of the processor's scan thread, as it is compared as part of the recorded
// events.
const juce::String scanThread = "Scanning Voice Bank...";

// Among the processor's delegaters after the service, so it hears each scan report first (the list is called
// last to first): it notes the scan's first report and, when asked to, holds the scan there until released.
class ScanWatch : public LoadingProcessor::ActionDelegater
{
public:
    // Sets the flag only; the scan blocks later, in its report. Call it before starting the scan,
    // or the first report may already have passed.
    void holdAtFirstReport()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        holding = true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            holding = false;
        }
        // Wakes all waiters, because one condition variable serves both the held scan thread and a
        // test waiting for the first report.
        changed.notify_all();
    }

    // Returns true at once if a report has already come, and false when the limit passes without
    // one. `reported` is not reset, so a watch can tell the first report of one scan only.
    bool waitForFirstReport (std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, limit, [this] { return reported; });
    }

    bool hasReported()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return reported;
    }

private:
    void scanProgress (double) override
    {
        // Announces the report before it waits: the test releases the scan only after hearing of
        // it, so the other order would leave both waiting. The wait gives up the mutex, which lets
        // release() take it.
        std::unique_lock<std::mutex> lock (mutex);
        reported = true;
        changed.notify_all();
        changed.wait (lock, [this] { return ! holding; });
    }
    void loadSingerStyle (const VoiceBankEntry&, const SingerStyleEntry&) override {}
    void unloadSingerStyle() override {}
    void vdefStoreUpdated() override {}
    void scanFinished() override {}

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, reported = false;
};

juce::String savedState (LoadingService& service)
{
    juce::MemoryBlock block;
    service.getStateInformation (block);
    return block.toString();
}

// Hands over the bytes and their count, without the closing zero, so the service has to go by the
// length.
void restore (LoadingService& service, const juce::String& xml)
{
    const auto utf8 = xml.toStdString();
    service.setStateInformation (utf8.data(), int (utf8.size()));
}

// The exact text the service saves, with its line ends and attribute order. The tests compare
// whole strings with it and also feed it back as input.
juce::String stateXml (const juce::String& vdef, const juce::String& style)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<LoadingStateCache vdef_guid=\"" + vdef
        + "\" singer_style_guid=\"" + style + "\"/>\r\n";
}

class LoadingServiceTest : public ::testing::Test
{
protected:
    LoadingServiceTest()
    {
        // Two voices are in place before the service exists. The client is a member declared ahead
        // of the service, so it outlives it.
        scope.install ({ voice ("A", "Alpha"), voice ("B", "Bravo") });
        service = std::make_unique<LoadingService>();
        service->addClient (&client);
    }

    ~LoadingServiceTest() override
    {
        // Has to come first: the service is destroyed right after this body, and its teardown
        // waits for a running scan, which a held one would never end.
        watch.release();   // a failed test may have left a scan held
        // Null when a test has destroyed the service itself; that test must then have removed the
        // client too.
        if (service != nullptr)
            service->removeClient (&client);
    }

    // The default of 5 lies inside the range that the registry check accepts, so voices load
    // unless a test asks for another number.
    static voicegen::VoiceSpec voice (const std::string& id, const std::string& name, int minor = 5)
    {
        auto v = qotest::testVoice (id, name);
        v.minor = minor;
        v.componentCandidate = -1;
        return v;
    }

    void scanAndWait()
    {
        // Noted before the start, so a scan that finishes quickly is not missed and an earlier one
        // is not taken for it.
        const int before = client.scans.load();
        service->startScanVoiceBank();
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return client.scans.load() > before; }, qotest::kPatientWaitMs));
    }

    qotest::ScopedVoiceInstallation scope;
    RecordingClient client;
    ScanWatch watch;   // outlives the service and so its scan thread
    std::unique_ptr<LoadingService> service;
};

TEST_F (LoadingServiceTest, AFreshServiceSavesAnEmptyChoice)
{
    // Nothing chosen still saves a complete element, with both attributes empty.
    EXPECT_EQ (savedState (*service), stateXml ("", ""));
}

TEST_F (LoadingServiceTest, AScanReportsOnItsThreadAndARequestLoadsOnTheCaller)
{
    scanAndWait();
    // The start is told on the caller's thread and the rest on the scan's, which is why each event
    // carries its thread.
    EXPECT_EQ (client.takeEvents().joinIntoString ("|"),
               "started @main|store @" + scanThread + "|finished @" + scanThread);
    // Two voices give one report each, then comes the closing 1.0.
    EXPECT_EQ (client.progressCalls.load(), 3);

    service->requestSingerStyle ("B", "B00");
    // No messages are pumped before this check: the load is done by the time the request returns.
    EXPECT_EQ (client.takeEvents(), juce::StringArray ({ "loaded B B00 0 @main" }));
    const auto info = client.getLastInfo();
    // The model files share the folder and stem of voice.vdb and differ in the extension, for
    // example voice.vtbr.
    const auto voiceData = scope.installation.baseFolder ("B").getChildFile ("voice/voice.vdb");
    EXPECT_EQ (info.voiceBankName, "Bravo");
    EXPECT_EQ (info.voiceId, "B");
    EXPECT_EQ (info.singerStyleName, "Bravo");
    EXPECT_EQ (info.singerStyleIndex, 0);
    EXPECT_EQ (info.timbreModelPath, voiceData.withFileExtension (".vtbr").getFullPathName());
    EXPECT_EQ (info.pitchModelPath, voiceData.withFileExtension (".vpit").getFullPathName());
    EXPECT_EQ (info.timingModelPath, voiceData.withFileExtension (".vtmg").getFullPathName());
    EXPECT_EQ (savedState (*service), stateXml ("B", "B00"));
    EXPECT_EQ (service->findSingerStyleGuid ("B", 0), "B00");
    // An index past the last style and an unknown voice both give an empty string.
    EXPECT_EQ (service->findSingerStyleGuid ("B", 1), "");
    EXPECT_EQ (service->findSingerStyleGuid ("Z", 0), "");

    // The voice bank already chosen is reported again without the registry, even when it is gone.
    scope.installation.registryFile().deleteFile();
    service->requestSingerStyle ("B", "B00");
    EXPECT_EQ (client.takeEvents(), juce::StringArray ({ "loaded B B00 0 @main" }));

    // A request that matches nothing changes nothing.
    service->requestSingerStyle ("B", "nope");
    // The saved choice is not looked at here, only that no client hears anything.
    EXPECT_TRUE (client.takeEvents().isEmpty());
}

// The cases sit on both edges of the accepted minor numbers: 3 and 12 load, 2 and 13 do not. The
// last case takes the voice out of the registry altogether.
TEST_F (LoadingServiceTest, TheRegistryDecidesWhetherAChosenVoiceLoads)
{
    const struct
    {
        const char* what;
        int minor;
        bool installed, loads;
    } cases[] = {
        { "6.3", 3, true, true },    { "6.12", 12, true, true },  { "6.2", 2, true, false },
        { "6.13", 13, true, false }, { "gone", 5, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Puts both voices back, since the case before may have left a registry without a usable
        // "B".
        scope.install ({ voice ("A", "Alpha"), voice ("B", "Bravo") });
        // A new service for each case. One that already had "B" as its choice would report it
        // again without asking the registry.
        LoadingService fresh;
        RecordingClient recorder;
        fresh.addClient (&recorder);
        fresh.startScanVoiceBank();
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return recorder.scans.load() == 1; }, qotest::kPatientWaitMs));
        recorder.takeEvents();

        // Changed after the scan, so the store still lists "B" as it was. The check made at the
        // request itself has to notice the difference.
        scope.installation.writeRegistry (c.installed
                                              ? std::vector { voice ("A", "Alpha"), voice ("B", "Bravo", c.minor) }
                                              : std::vector { voice ("A", "Alpha") });
        fresh.requestSingerStyle ("B", "B00");
        if (c.loads)
            EXPECT_EQ (recorder.takeEvents(), juce::StringArray ({ "loaded B B00 0 @main" }));
        else
        {
            // A refusal marks the entry unusable and reports a store update on the calling thread,
            // in place of a load.
            EXPECT_EQ (recorder.takeEvents(), juce::StringArray ({ "store @main" }));
            EXPECT_FALSE (fresh.getLoadingProcessor().lockStore()->indexByVdefGuid.at ("B")->isUsable);
            fresh.requestSingerStyle ("B", "B00");
            EXPECT_TRUE (recorder.takeEvents().isEmpty()) << "an unusable entry is never loaded, nor unloaded";
        }
        EXPECT_EQ (savedState (fresh), stateXml ("B", "B00")) << "the choice is saved either way";
        // The recorder is declared after the service and so is destroyed before it; it must not
        // stay in the client list.
        fresh.removeClient (&recorder);
    }
}

TEST_F (LoadingServiceTest, TwoEmptyGuidsUnload)
{
    scanAndWait();
    // Loads a voice first, so the fields checked below held values that the unload has to clear.
    service->requestSingerStyle ("A", "A00");
    client.takeEvents();
    service->requestSingerStyle ("", "");
    EXPECT_EQ (client.takeEvents(), juce::StringArray ({ "loaded   1 @main" }));
    const auto info = client.getLastInfo();
    for (const auto& text :
         { info.voiceBankName, info.voiceId, info.vdefGuid, info.singerStyleName, info.singerStyleGuid,
           info.timbreModelPath, info.pitchModelPath, info.timingModelPath, info.imagePath, info.vmotPath })
        EXPECT_EQ (text, "");
    // The status of 1 in the event above is what marks this as an unload; these numbers go back to
    // zero.
    for (int number : { info.singerStyleIndex, info.defaultSingerId, info.defaultPitchSingerId, info.timingSinger })
        EXPECT_EQ (number, 0);
    EXPECT_EQ (savedState (*service), stateXml ("", ""));
}

TEST_F (LoadingServiceTest, ARestoreBeforeTheFirstScanWaitsForItsEnd)
{
    restore (*service, stateXml ("A", "A00"));
    restore (*service, stateXml ("B", "B00"));   // the later choice replaces the earlier
    // The restores leave no trace until a scan has finished.
    EXPECT_TRUE (client.takeEvents().isEmpty());
    scanAndWait();
    // The deferred load runs on the scan thread, after the store is updated and before the finish
    // is reported. Clients that hear "finished" have therefore already been given the restored
    // voice.
    EXPECT_EQ (client.takeEvents().joinIntoString ("|"),
               "started @main|store @" + scanThread + "|loaded B B00 0 @" + scanThread + "|finished @" + scanThread);

    // Once scanned, a restore runs at once; empty GUIDs unload.
    restore (*service, stateXml ("", ""));
    EXPECT_EQ (client.takeEvents(), juce::StringArray ({ "loaded   1 @main" }));
}

TEST_F (LoadingServiceTest, RestoredBytesThatAreNotOneElementAreIgnored)
{
    std::string deep;
    // Gives 2000 elements nested in one another and never closed.
    for (int i = 0; i < 2000; ++i)
        deep += "<a>";
    const juce::String cases[] = {
        "not XML at all",
        "",
        "<LoadingStateCache vdef_guid=\"A\" singer_style_guid=\"A00\"><child/></LoadingStateCache>",
        "<LoadingStateCache vdef_guid=\"A\" singer_style_guid=\"A00\">" + juce::String (deep),
        "<LoadingStateCache vdef_guid=\"A\xff\" singer_style_guid=\"A00\"/>",
        "<LoadingStateCache vdef_guid=\"A",
    };
    // Before the first scan any restore would be silent, because it is deferred. Scanning first
    // makes the silence below mean that the bytes were ignored.
    scanAndWait();
    client.takeEvents();
    for (const auto& text : cases)
    {
        // Cut to 60 characters, as the deeply nested text alone has 6000.
        SCOPED_TRACE (text.substring (0, 60));
        const auto utf8 = text.toStdString();
        service->setStateInformation (utf8.data(), int (utf8.size()));
        EXPECT_TRUE (client.takeEvents().isEmpty());
    }
    service->setStateInformation (nullptr, 0);
    restore (*service, "<Other singer_style_guid=\"A00\" vdef_guid=\"A\"/>");   // any one element will do
    // A single event in the list also shows that the null pointer with length zero did nothing.
    EXPECT_EQ (client.takeEvents(), juce::StringArray ({ "loaded A A00 0 @main" }));
}

TEST_F (LoadingServiceTest, AScanStartsOnceAtATime)
{
    // The first scan is held at its first report, so the second start surely finds it running.
    const juce::String oneScan = "started @main|store @" + scanThread + "|finished @" + scanThread;
    service->getLoadingProcessor().addDelegater (&watch);
    // Set before the start, so the very first report is caught.
    watch.holdAtFirstReport();
    service->startScanVoiceBank();
    ASSERT_TRUE (watch.waitForFirstReport (std::chrono::seconds (20)));
    service->startScanVoiceBank();
    watch.release();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return client.scans.load() >= 1; }, qotest::kPatientWaitMs));
    // One "started" for two starts: the refused one tells the clients nothing.
    EXPECT_EQ (client.takeEvents().joinIntoString ("|"), oneScan);

    // Once it has finished, the next start scans again.
    scanAndWait();
    // The watch is still among the delegaters but no longer holds, so this scan passes through it.
    EXPECT_EQ (client.takeEvents().joinIntoString ("|"), oneScan);
}

TEST_F (LoadingServiceTest, ClientsHearOfAScanBeforeAnyOfItsReports)
{
    // A client that takes its time over the start still hears of it before the scan reports anything: the
    // processor shows its scanning view on the start and hides it at the finish, so a short scan must never
    // finish before its start was told. The wait below only gives a scan that already runs time to report.
    struct SlowClient : LoadingService::LoadingClient
    {
        explicit SlowClient (ScanWatch& w)
            : watch (w)
        {
        }
        void voiceBankScanStarted() override
        {
            // In the good case this waits the full 250 ms, since no scan runs yet. The result is
            // not needed, because the next line asks the watch itself.
            watch.waitForFirstReport (std::chrono::milliseconds (250));
            reportedBeforeStart = watch.hasReported();
        }
        void singerStyleLoaded (const LoadedSingerStyleInfo&) override {}
        void onVdefStoreUpdated() override {}
        void voiceBankScanProgress (double) override {}
        void voiceBankScanFinished() override {}

        ScanWatch& watch;
        // Starts as true, so the test also fails if the start is never told to this client.
        std::atomic<bool> reportedBeforeStart { true };
    } slow (watch);
    service->getLoadingProcessor().addDelegater (&watch);
    service->addClient (&slow);
    scanAndWait();
    // The client is local to the test and must be out of the list before it goes.
    service->removeClient (&slow);
    EXPECT_FALSE (slow.reportedBeforeStart.load());
    EXPECT_EQ (client.takeEvents().joinIntoString ("|"),
               "started @main|store @" + scanThread + "|finished @" + scanThread);
}

TEST_F (LoadingServiceTest, ClientListChangesDuringANotification)
{
    // Records and counts the load first and then runs the hook, so the count is right even when
    // the hook changes the client list.
    struct Client : RecordingClient
    {
        std::function<void()> onLoaded;
        void singerStyleLoaded (const LoadedSingerStyleInfo& info) override
        {
            RecordingClient::singerStyleLoaded (info);
            if (onLoaded)
                onLoaded();
        }
    };
    scanAndWait();
    Client first, second, late;
    service->addClient (&first);
    service->addClient (&first);   // once only
    service->addClient (&second);
    // Called last to first: `second` removes `first` before its turn and adds `late`.
    second.onLoaded = [&]
    {
        // Changes the list from inside the notification that is walking it, on the same thread, so
        // the service must allow both calls without blocking itself.
        service->removeClient (&first);
        service->addClient (&late);
    };
    service->requestSingerStyle ("A", "A00");
    EXPECT_EQ (second.loads.load(), 1);
    EXPECT_EQ (first.loads.load(), 0);
    EXPECT_EQ (late.loads.load(), 0) << "added during the notification";
    // The fixture's client was added first and so is called last. It still gets its one call, so
    // the changes made midway skipped nobody else.
    EXPECT_EQ (client.loads.load(), 1);

    second.onLoaded = nullptr;
    service->requestSingerStyle ("A", "A00");
    // The second request reaches `late`, now a full member of the list, while `first` stays out.
    EXPECT_EQ (late.loads.load(), 1);
    EXPECT_EQ (first.loads.load(), 0);
    // `first` was removed long ago, so this also removes a client that is not in the list.
    for (auto* c : { &first, &second, &late })
        service->removeClient (c);
}

TEST_F (LoadingServiceTest, RestoresRacingScansNeverLoseTheLastChoice)
{
    // A fixed seed gives the same delays in every run, though the thread timing still varies.
    std::mt19937 random (7);
    for (int i = 0; i < 24; ++i)
    {
        // Alternates, so a lost restore leaves the other voice from the round before and cannot
        // pass unnoticed.
        const juce::String choice = (i % 2 == 0) ? "A" : "B";
        const int before = client.scans.load();
        service->startScanVoiceBank();
        // From 0 to 2999 microseconds after the start, to spread the restores over different
        // moments of the scan.
        const int delayMicros = int (random() % 3000);
        std::thread restorer (
            [&, choice, delayMicros]
            {
                std::this_thread::sleep_for (std::chrono::microseconds (delayMicros));
                restore (*service, stateXml (choice, choice + "00"));
            });
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return client.scans.load() > before; }, qotest::kPatientWaitMs));
        // The scan may finish before the restore has run, so both must be over before the result
        // is checked. By then either the restoring thread or the scan's end has loaded the choice.
        restorer.join();
        EXPECT_EQ (client.getLastInfo().vdefGuid, choice) << "round " << i;
        EXPECT_EQ (savedState (*service), stateXml (choice, choice + "00")) << "round " << i;
    }
}

TEST_F (LoadingServiceTest, ClientsComeAndGoWhileAScanNotifies)
{
    std::vector<voicegen::VoiceSpec> many;
    for (int i = 0; i < 24; ++i)
        many.push_back (voice (("V" + juce::String (i)).toStdString(), ("Voice " + juce::String (i)).toStdString()));
    scope.install (many);

    struct Churn : LoadingService::LoadingClient
    {
        // True whenever the client should hear nothing. Calls that arrive in that state are
        // counted and not asserted, as they come on the scan thread.
        std::atomic<bool> removed { true };
        std::atomic<int> callsWhileRemoved { 0 };
        void check()
        {
            if (removed.load())
                callsWhileRemoved.fetch_add (1);
        }
        void singerStyleLoaded (const LoadedSingerStyleInfo&) override { check(); }
        void onVdefStoreUpdated() override { check(); }
        void voiceBankScanStarted() override { check(); }
        void voiceBankScanProgress (double) override { check(); }
        void voiceBankScanFinished() override { check(); }
    } churn;

    for (int round = 0; round < 3; ++round)
    {
        const int before = client.scans.load();
        service->startScanVoiceBank();
        // Adds and removes without pause until the scan has finished, while the scan thread goes
        // through the same list.
        while (client.scans.load() == before)
        {
            // Lowered before the client is added, since a call may come as soon as it is in the
            // list. Raising it again only after removeClient() has returned means that a call
            // still under way by then would be counted.
            churn.removed = false;
            service->addClient (&churn);
            service->removeClient (&churn);
            churn.removed = true;   // after removeClient has returned, no call may come
        }
    }
    EXPECT_EQ (churn.callsWhileRemoved.load(), 0);
}

TEST_F (LoadingServiceTest, TheListViewerRefreshRunsOnTheMessageThreadWhileTheServiceLives)
{
    std::atomic<int> refreshes { 0 };
    std::atomic<bool> onMessageThread { false };
    // The callback refers to local variables of the test, so it must not run after the test has
    // returned.
    service->setListViewerRefresh (
        [&]
        {
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            refreshes.fetch_add (1);
        });
    scanAndWait();
    // The refresh is posted to the message loop and may come later than the finish, so it needs
    // its own wait.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return refreshes.load() == 1; }, qotest::kPatientWaitMs));
    EXPECT_TRUE (onMessageThread.load());

    // The scan's end posts the refresh; the service goes before the message loop runs it.
    const int before = client.scans.load();
    service->startScanVoiceBank();
    // Sleeping instead of pumping keeps the posted refresh in the queue, undelivered, until the
    // service is gone.
    while (client.scans.load() == before)
        juce::Thread::sleep (1);   // no message loop meanwhile
    // Done by hand, because the fixture's destructor skips it once the service is null.
    service->removeClient (&client);
    service.reset();
    // Gives the queued refresh its chance to run; the count staying at 1 shows that it does
    // nothing without its service.
    qotest::pumpMessages (50);
    EXPECT_EQ (refreshes.load(), 1);
}
}   // namespace
