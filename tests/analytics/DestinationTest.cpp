/*
 * Runs the analytics sender against a local server or a port that refuses connections, and checks
 * what is posted, retried, kept or dropped. Events reach the destination's queue through the hub,
 * by a direct logEvent or from the events file of an earlier run; its thread posts them in
 * batches, and stopping it writes what is left back to that file if consent stands. Some tests
 * call logBatchedEvents themselves to see the result and the new period of a single send. Consent,
 * clocks and facts are process-wide and are set before the destination starts.
 */
#include "analytics/UnsentEventsFile.h"

#include "tests/analytics/AnalyticsTestSupport.h"
#include "tests/analytics/LoopbackServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

namespace destinationTest
{

using qotest::LoopbackServer;
using qotest::pairs;
using Reply = LoopbackServer::Reply;
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

namespace
{
// A short period keeps the thread's rounds quick; the exact periods are shown with the real one.
constexpr int quickPeriodMs = 100;

// An empty endpoint is the way to ask for no destination at all; the other fields are filled in
// regardless.
AnalyticsServiceSettings settingsFor (const juce::String& endpoint, const char* secret = "s3cr3t-value")
{
    AnalyticsServiceSettings s;
    s.collectEndpoint = endpoint;
    s.apiSecret = secret;
    s.measurementId = "G-TEST1";
    s.logFileName = "analytics_log.txt";
    return s;
}

// The lock covers just the getInstance call. The reference must not be kept past the end of a
// ScopedAnalyticsState, whose reset deletes the data.
MyAnalyticsData& data()
{
    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    return *MyAnalyticsData::getInstance();
}

// Consent given, fixed facts and clock, client and user ids set.
void agreedWithFixedFacts()
{
    // Consent comes first, so that events logged by the test go to the hub at once and not to the
    // pending list.
    MyAnalytics::applyConsent (true, true);
    MyAnalytics::setClocksForTesting (&qotest::fixedWallClock, nullptr);
    MyAnalytics::setStartupSystemFactsForTesting (qotest::fixedFacts());
    data().clientId = "CID0123456";
    juce::Analytics::getInstance()->setUserId ("UID0123456");
}

// Builds a batch that bypasses the queue; the events differ in type alone, with no name,
// parameters or timestamp.
juce::Array<AnalyticsEvent> batchOf (std::initializer_list<int> types)
{
    juce::Array<AnalyticsEvent> batch;
    for (int t : types)
        batch.add ({ {}, t, 0, {}, "UID", {} });
    return batch;
}

juce::File eventsFile()
{
    return getUserAppDataFolder().getChildFile ("analytics_events.xml");
}

// Has to run before the destination starts, because the thread restores the file as its first
// step. A failed ASSERT_TRUE leaves just this helper, and the calling test goes on.
void writeEventsFile (int count)
{
    std::deque<AnalyticsEvent> events;
    // The index goes into both the timestamp and the voice_load value, so a test can tell which
    // event landed in which batch. The toRawUTF8 pointer lives to the end of the push_back
    // statement, and pairs has copied the text by then.
    for (int i = 0; i < count; ++i)
        events.push_back (
            { {}, 5, (juce::uint32) i, pairs ({ { "voice_load", juce::String (i).toRawUTF8() } }), "U", {} });
    getUserAppDataFolder().createDirectory();
    ASSERT_TRUE (
        MyAnalytics::writeUnsentEventsDocument (*MyAnalytics::makeUnsentEventsDocument ({}, events), eventsFile()));
}

// Text that does not parse, or has no "events" array, counts as 0.
int eventCountOf (const std::string& json)
{
    const auto parsed = juce::JSON::parse (juce::String (json));
    return parsed["events"].size();
}

// Threads of this process whose name begins as the sender's does (names are cut to 15 characters).
int senderThreads()
{
    int count = 0;
    if (DIR* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            // A thread that ends between readdir and this open leaves an unreadable stream and is
            // not counted. The "." entry has no comm file, while ".." leads to the name of the
            // process itself, which does not match.
            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            // rfind with position 0 tests for a prefix without searching the rest of the name.
            if (std::getline (comm, name) && name.rfind ("MyAnalyticsThre", 0) == 0)
                ++count;
        }
        closedir (dir);
    }
    return count;
}

int openSockets()
{
    int count = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFiles))
        if (entry.getFile().getLinkedTarget().getFileName().startsWith ("socket:"))
            ++count;
    return count;
}

// Collects what the framework writes to its logger (its forced-kill warning among it).
struct CapturingLogger : juce::Logger
{
    // The framework keeps a plain pointer to the logger, so the destructor has to clear it before
    // the object goes away.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        // Messages can come from any thread while the test reads, so both sides take the lock and
        // captured hands out a copy.
        const std::lock_guard<std::mutex> lock (mutex);
        text << message << "\n";
    }
    juce::String captured()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return text;
    }
    std::mutex mutex;
    juce::String text;
};
}   // namespace

TEST (AnalyticsDestination, TheStartupEventIsPostedWithTheExactQueryAndBody)
{
    qotest::ScopedAnalyticsState state;
    LoopbackServer server;
    ASSERT_TRUE (server.isListening());
    agreedWithFixedFacts();
    ASSERT_NE (MyAnalytics::startDestination (settingsFor (server.endpoint()), quickPeriodMs), nullptr);

    MyAnalytics::logEvent (AnalyticsEventType::startup);
    ASSERT_TRUE (server.waitForRequests (1));
    const auto request = server.requests()[0];
    EXPECT_EQ (request.requestLine, "POST /mp/collect?api_secret=s3cr3t-value&measurement_id=G-TEST1 HTTP/1.1");
    // Compared character by character, so key order and the spaces after "language" and "utc"
    // count as well. The quotes in the device name must arrive escaped, and utc is the fixed wall
    // clock written as a string.
    EXPECT_EQ (request.body,
               R"({"client_id":"CID0123456","non_personalized_ads":true,"user_id":"UID0123456","events":[)"
               R"({"name":"startup","params":{"version":"3.0.4 Linux","host":"Unknown","host_file":"test_analytics",)"
               R"("os":"Linux","device":"bench \"rig\"","manufacturer":"","cpu_cores":4,"cpu_logical_cores":8,)"
               R"("memory":16384,"cpu_vendor":"GenuineTest","cpu_model":"Model 7","cpu_speed":3000,)"
               R"("language": "en-US","utc": "1700000000123"}}]})");
}

TEST (AnalyticsDestination, ABatchCarriesEveryKindOfEventAndTheSynthTimeTotal)
{
    qotest::ScopedAnalyticsState state;
    LoopbackServer server;
    agreedWithFixedFacts();
    // 1234 frames are reported as 6 and the 400 of the consent test as 2, which fits 200 frames to
    // the unit with the fraction left out.
    data().totalVoicedFrames = 1234;
    auto* destination = MyAnalytics::startDestination (settingsFor (server.endpoint()), quickPeriodMs);

    // Straight into the sender's queue, the way restored events arrive (so type 9 can be among them).
    destination->logEvent ({ {}, 1, 0, {}, "UID0123456", {} });
    // An unknown type is still sent, under the name "undefined" and without its parameters.
    destination->logEvent ({ {}, 9, 0, pairs ({ { "x", "y" } }), "UID0123456", {} });
    destination->logEvent ({ {}, 5, 0, pairs ({ { "voice_load", "VB \"quoted\"" } }), "UID0123456", {} });
    destination->logEvent ({ {}, 3, 0, {}, "UID0123456", {} });
    ASSERT_TRUE (server.waitForRequests (1));

    std::string events;
    // Keeps the text from "events" on and drops the ids before it. The expected text has a single
    // array, so the four events must also have travelled in one request.
    for (const auto& r : server.requests())
        events += r.body.substr (r.body.find ("\"events\":"));
    EXPECT_EQ (events,
               R"("events":[{"name":"shutdown"},{"name":"undefined"},)"
               R"({"name":"voice_load","params":{"version":"3.0.4 Linux","voice":"VB \"quoted\""}},)"
               R"({"name":"synth_time","params":{"version":"3.0.4 Linux","synth_time":6}}]})");
    // The whole total is taken, including the 34 frames beyond 6 times 200; they are not carried
    // over.
    EXPECT_EQ (data().totalVoicedFrames.load(), 0);
}

TEST (AnalyticsDestination, RestoredEventsGoFirstInBatchesOfTwenty)
{
    qotest::ScopedAnalyticsState state;
    LoopbackServer server;
    agreedWithFixedFacts();
    // Five more than one batch holds, so the second request shows that the rest follows and that
    // the order is kept.
    writeEventsFile (25);
    MyAnalytics::startDestination (settingsFor (server.endpoint()), quickPeriodMs);

    ASSERT_TRUE (server.waitForRequests (2));
    const auto requests = server.requests();
    EXPECT_EQ (eventCountOf (requests[0].body), 20);
    EXPECT_EQ (eventCountOf (requests[1].body), 5);
    EXPECT_NE (requests[0].body.find (R"({"name":"voice_load","params":{"version":"3.0.4 Linux","voice":"0"}})"),
               std::string::npos);
    // The closing brackets are part of the search, which proves that event 24 is the last of its
    // batch.
    EXPECT_NE (requests[1].body.find (R"("voice":"24"}}]})"), std::string::npos);
    EXPECT_FALSE (eventsFile().exists());   // read once, then removed
}

TEST (AnalyticsDestination, FailedSendsDoubleThePeriodUpToAnHourAndASuccessResetsIt)
{
    qotest::ScopedAnalyticsState state;
    agreedWithFixedFacts();
    qotest::RefusingPort refusing;
    // The thread's queue stays empty, so only these calls send.
    auto* destination = MyAnalytics::startDestination (settingsFor (refusing.endpoint ("/c")));
    // The default period, which is also the value a successful send returns to.
    EXPECT_EQ (destination->getBatchPeriodMs(), 1000);

    std::vector<int> periods;
    // Eleven doublings take 1000 to 2048000; the twelfth would give 4096000 and is held at
    // 3600000, and the thirteenth shows that it stays there.
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_FALSE (destination->logBatchedEvents (batchOf ({ 1 })));   // refused
        periods.push_back (destination->getBatchPeriodMs());
    }
    EXPECT_EQ (periods,
               (std::vector<int> { 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 512000, 1024000, 2048000,
                                   3600000, 3600000 }));

    // The port must be free before the server can bind it. The destination keeps the endpoint it
    // was started with, so the server has to appear on that same port.
    refusing.release();
    LoopbackServer server ({}, Reply::ok, refusing.port());
    ASSERT_TRUE (server.isListening());
    EXPECT_TRUE (destination->logBatchedEvents (batchOf ({ 1 })));
    EXPECT_EQ (destination->getBatchPeriodMs(), 1000);
}

TEST (AnalyticsDestination, AnyResponseDeliversTheBatchAndNoResponseKeepsIt)
{
    struct Case
    {
        const char* name;
        Reply reply;
        bool delivered;
    };
    // A status of 500 counts as delivered, since what matters is that a response came and not what
    // it says.
    const Case cases[] = {
        { "200", Reply::ok, true },
        { "500", Reply::serverError, true },
        { "closed without a reply", Reply::closeWithoutReply, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qotest::ScopedAnalyticsState state;
        LoopbackServer server ({ c.reply });
        agreedWithFixedFacts();
        data().totalVoicedFrames = 400;
        auto* destination = MyAnalytics::startDestination (settingsFor (server.endpoint()));

        EXPECT_EQ (destination->logBatchedEvents (batchOf ({ 3 })), c.delivered);
        // The server has read the request even when it closes without a reply, so the sender alone
        // cannot tell whether such a batch arrived.
        EXPECT_EQ (server.requests().size(), 1u);
        EXPECT_EQ (destination->getBatchPeriodMs(), c.delivered ? 1000 : 2000);
        // A batch that was not delivered gives its synth_time frames back for the retry.
        EXPECT_EQ (data().totalVoicedFrames.load(), c.delivered ? 0 : 400);
    }
}

TEST (AnalyticsDestination, ConsentIsAskedForEveryBatch)
{
    qotest::ScopedAnalyticsState state;
    LoopbackServer server;
    agreedWithFixedFacts();
    data().totalVoicedFrames = 400;
    auto* destination = MyAnalytics::startDestination (settingsFor (server.endpoint()));

    // Undecided: kept for later without a send and without a longer period; the total stays.
    AnalyticsConsentState = AnalyticsConsent::undecided;
    // False means not handled, so the events stay for a later round; it is no failed send, and the
    // period therefore stays at 1000.
    EXPECT_FALSE (destination->logBatchedEvents (batchOf ({ 3 })));
    EXPECT_EQ (destination->getBatchPeriodMs(), 1000);

    // Sent while agreed; withdrawn, nothing more leaves: the batch counts as handled and is dropped.
    MyAnalytics::applyConsent (true, true);
    EXPECT_TRUE (destination->logBatchedEvents (batchOf ({ 3 })));
    MyAnalytics::applyConsent (true, false);
    // True without a connection: the batch is reported as handled so that it is not kept for a
    // retry. The connection count below confirms that nothing was sent.
    EXPECT_TRUE (destination->logBatchedEvents (batchOf ({ 1 })));
    MyAnalytics::logEvent (AnalyticsEventType::shutdown);   // the suspended hub drops it
    // Calls the destination itself, because the suspended hub would not pass the event on.
    destination->logEvent ({ {}, 1, 0, {}, "UID", {} });    // one already queued when consent went
    MyAnalytics::stopDestinations();

    ASSERT_EQ (server.connectionCount(), 1u);
    // 400 frames give 2, so the undecided attempt before had not used up the total.
    EXPECT_NE (server.requests()[0].body.find (R"("synth_time":2)"), std::string::npos);
    EXPECT_FALSE (eventsFile().exists());   // denied: nothing kept for the next run
}

TEST (AnalyticsDestination, EventsWaitingAtTheEndAreKeptOnlyWithConsent)
{
    struct Case
    {
        const char* name;
        bool agree;
        const char* earlierFile;   // left from an earlier run (a damaged one survives the start)
        bool fileAtEnd;
    };
    // With consent, the new document replaces a damaged file, so one event is restored. Without
    // it, the file is removed even if it could not be read.
    const Case cases[] = {
        { "agreed", true, nullptr, true },
        { "agreed, damaged earlier file", true, "<events><google_analytics_event", true },
        { "denied", false, nullptr, false },
        { "denied, damaged earlier file", false, "<events><google_analytics_event", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qotest::ScopedAnalyticsState state;
        agreedWithFixedFacts();
        if (c.earlierFile != nullptr)
        {
            getUserAppDataFolder().createDirectory();
            ASSERT_TRUE (eventsFile().replaceWithText (c.earlierFile));
        }
        // Nothing listens, so the event stays queued while agreed.
        const qotest::RefusingPort refusing;
        auto* destination = MyAnalytics::startDestination (settingsFor (refusing.endpoint ("/c")), 60000);
        destination->logEvent ({ {}, 1, 7, pairs ({ { "total_time", "90" }, { "usage_minutes", "1" } }), "UID", {} });
        // Withdrawn after the event is queued, so the decision to keep or drop must be made at the
        // stop and not when the event arrives.
        if (! c.agree)
            MyAnalytics::applyConsent (true, false);
        MyAnalytics::stopDestinations();

        ASSERT_EQ (eventsFile().exists(), c.fileAtEnd);
        if (c.fileAtEnd)
        {
            std::deque<AnalyticsEvent> restored;
            ASSERT_TRUE (MyAnalytics::parseUnsentEvents (eventsFile().loadFileAsString(), restored));
            ASSERT_EQ (restored.size(), 1u);
            EXPECT_EQ (restored[0].eventType, 1);
            // The timestamp and parameters have to survive the way through the file, not just the
            // type.
            EXPECT_EQ (restored[0].timestamp, 7u);
            EXPECT_EQ (restored[0].parameters["usage_minutes"], "1");
        }
    }
}

TEST (AnalyticsDestination, ADamagedEventsFileIsLeftAlone)
{
    qotest::ScopedAnalyticsState state;
    agreedWithFixedFacts();
    getUserAppDataFolder().createDirectory();
    ASSERT_TRUE (eventsFile().replaceWithText ("<events><google_analytics_event"));
    const qotest::RefusingPort refusing;
    // No event is logged between start and stop. With an empty queue nothing is written, so the
    // unreadable text stays as it was, unlike in the test above where an event was waiting.
    MyAnalytics::startDestination (settingsFor (refusing.endpoint()));
    MyAnalytics::stopDestinations();
    EXPECT_EQ (eventsFile().loadFileAsString(), "<events><google_analytics_event");
}

TEST (AnalyticsDestination, AStalledServerHoldsUpNeitherEventsNorTheShutdown)
{
    qotest::ScopedAnalyticsState state;
    LoopbackServer server ({ Reply::stall });
    agreedWithFixedFacts();
    MyAnalytics::startDestination (settingsFor (server.endpoint()), quickPeriodMs);

    MyAnalytics::logEvent (AnalyticsEventType::startup);
    // From here on the first event is in flight: received by the server but not answered.
    ASSERT_TRUE (server.waitForRequests (1));   // the sender now waits for an answer that does not come

    // The message thread's analytics work goes on meanwhile.
    MyAnalytics::logEvent (AnalyticsEventType::voiceLoad, pairs ({ { "voice_load", "VB" } }));
    data().collectUsage();

    // Installed before the stop, since the framework logs its forced-kill warning while it waits
    // for the thread.
    CapturingLogger logger;
    MyAnalytics::stopDestinations();   // cancels the request and waits for the thread
    EXPECT_FALSE (logger.captured().contains ("killing thread by force")) << logger.captured();
    EXPECT_EQ (senderThreads(), 0);

    // Both events are kept for the next run, in order.
    std::deque<AnalyticsEvent> kept;
    ASSERT_TRUE (MyAnalytics::parseUnsentEvents (eventsFile().loadFileAsString(), kept));
    // The unanswered startup event is kept although the server has read it, so the next run sends
    // it again; it stays ahead of the one queued later.
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[0].eventType, 0);
    EXPECT_EQ (kept[1].eventType, 5);
}

TEST (AnalyticsDestination, TheLogHoldsTheBodyButNeverTheAddressOrSecret)
{
    qotest::ScopedAnalyticsState state;
    LoopbackServer server;
    // Must come before agreedWithFixedFacts, which creates the data and with it opens the log.
    DeveloperSettings::getInstance().readFromText (R"({"enable_analytics_log": true})");
    agreedWithFixedFacts();
    MyAnalytics::startDestination (settingsFor (server.endpoint(), "TOPSECRET-42"), quickPeriodMs);
    MyAnalytics::logEvent (AnalyticsEventType::startup);
    ASSERT_TRUE (server.waitForRequests (1));
    // Ends the sender before the log is read, so no line is still being written.
    MyAnalytics::stopDestinations();

    const auto log = getUserAppDataFolder().getChildFile ("analytics_log.txt").loadFileAsString();
    EXPECT_TRUE (log.contains ("1700000000123: startup event is set.\r\n"));
    EXPECT_TRUE (log.contains ("1700000000123: " + juce::String (server.requests()[0].body) + "\r\n"));
    EXPECT_FALSE (log.contains ("TOPSECRET"));
    EXPECT_FALSE (log.contains ("G-TEST1"));
    EXPECT_FALSE (log.contains ("api_secret"));
    EXPECT_FALSE (log.contains ("127.0.0.1"));
}

TEST (AnalyticsDestination, AnEmptyEndpointMeansNoDestinationThreadOrSocket)
{
    qotest::ScopedAnalyticsState state;
    agreedWithFixedFacts();
    // Counted before the start, because the process may already hold sockets of its own; only the
    // difference matters.
    const int socketsBefore = openSockets();
    AnalyticsServiceSettings::setOverride (settingsFor ({}));

    // Called without arguments, so the settings come from the override set above.
    EXPECT_EQ (MyAnalytics::startDestination(), nullptr);
    MyAnalytics::logEvent (AnalyticsEventType::startup);
    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 0);
    EXPECT_EQ (senderThreads(), 0);
    EXPECT_EQ (openSockets(), socketsBefore);
}

TEST (AnalyticsDestination, AnOwnerHoldingTheAnalyticsMutexCanStillDeleteTheDestination)
{
    qotest::ScopedAnalyticsState state;
    agreedWithFixedFacts();
    writeEventsFile (3);
    CapturingLogger logger;
    {
        // The thread's first step (restoring the events file) needs the mutex this thread holds throughout.
        const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        const qotest::RefusingPort refusing;
        // Built directly and not through startDestination, so this test owns it and the hub never
        // sees it.
        std::unique_ptr<MyAnalyticsDestination> destination (
            new MyAnalyticsDestination (settingsFor (refusing.endpoint())));
        // The destructor has to end a thread that cannot get the mutex. The mutex is recursive for
        // this thread alone, so a sender that waited for it without a way out would be killed by
        // force, and the logger would show it.
        destination.reset();
    }
    EXPECT_FALSE (logger.captured().contains ("killing thread by force")) << logger.captured();
    EXPECT_EQ (senderThreads(), 0);
    EXPECT_TRUE (eventsFile().existsAsFile());   // not restored, so still there for the next run
}

}   // namespace destinationTest
