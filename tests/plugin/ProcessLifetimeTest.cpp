// The once-per-process parts of construction and teardown on their own: the live-processor count with the
// default look-and-feel and developer settings, and each processor's part in the analytics.
#include "analytics/AnalyticsEnvironment.h"
#include "analytics/AnalyticsEvents.h"
#include "analytics/AnalyticsServiceSettings.h"
#include "analytics/MyAnalyticsDestination.h"
#include "plugin/AnalyticsUserId.h"
#include "plugin/ProcessWideState.h"
#include "plugin/ProcessorAnalytics.h"
#include "settings/DeveloperSettings.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "ui/LookAndFeel_QO.h"

#include <juce_analytics/juce_analytics.h>

#include <gtest/gtest.h>

namespace processLifetimeTest
{

namespace
{
using ScopedFakeClocks = qotest::ScopedFakeAnalyticsClocks;

/** Records what the framework's analytics hands to its destinations. */
struct RecordingDestination : juce::AnalyticsDestination
{
    // The sink is held by reference, so the vector must outlive the destination, which the
    // framework's analytics owns once it has been added.
    explicit RecordingDestination (std::vector<int>& sink)
        : types (sink)
    {
    }
    void logEvent (const AnalyticsEvent& event) override { types.push_back (event.eventType); }
    std::vector<int>& types;
};

/** Every test starts with an undecided consent, an empty pending list and no analytics data. */
class AnalyticsFixture : public ::testing::Test
{
protected:
    // Consent, pending events and the settings override belong to the process, not to the fixture,
    // so they are reset before each test as well as after it.
    void SetUp() override
    {
        MyAnalytics::applyConsent (false, false);
        MyAnalytics::flushPendingEvents();
        AnalyticsServiceSettings::setOverride (AnalyticsServiceSettings {});   // no endpoint: no sender
    }
    void TearDown() override
    {
        // Clearing the override is not the same as overriding with empty settings, as SetUp does:
        // nullopt leaves no override in place for the tests that follow.
        AnalyticsServiceSettings::setOverride (std::nullopt);
        MyAnalytics::applyConsent (false, false);
        MyAnalytics::flushPendingEvents();
    }

    // Reads the pending list, so a test sees its events here only while consent is undecided and
    // until the next flushPendingEvents.
    static std::vector<PendingAnalyticsEvent> eventsOfType (AnalyticsEventType type)
    {
        return qotest::pendingEventsOfType (type);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so both run with the
    // scoped folder in place.
    qotest::ScopedUserFolder user;
};
}   // namespace

TEST (ProcessWideState, TheFirstSetsUpAndTheLastTearsDownForALaterFirstToStartAfresh)
{
    qotest::ScopedUserFolder user;
    const auto developerFile = user.file ("developer.json");

    // Round 0 writes the flag as true and round 1 leaves it out, so settings or a look-and-feel
    // surviving the first teardown would fail the second round.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        // A different developer.json each round: the first processor of the round reads it.
        const bool hud = round == 0;
        user.userFolder().createDirectory();
        developerFile.replaceWithText (hud ? R"({"enable_musical_view_hud": true})" : R"({})");

        // The count is shared by the whole process: a processor left alive by an earlier test
        // would keep the next acquire from being the first, so the round stops here.
        ASSERT_EQ (ProcessWideState::liveProcessorCount(), 0);
        // True only for the step from 0 to 1, and it is the caller who must then run the set-up;
        // acquiring alone installs nothing.
        ASSERT_TRUE (ProcessWideState::acquireProcessor());
        ProcessWideState::setUpForFirstProcessor();
        auto* installed = ProcessWideState::getDefaultLookAndFeel();
        ASSERT_NE (installed, nullptr);
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), installed);
        EXPECT_EQ (DeveloperSettings::getInstance().isEnabled (DeveloperSettings::enableMusicalViewHud), hud);

        EXPECT_FALSE (ProcessWideState::acquireProcessor());   // a second one sets up nothing
        EXPECT_FALSE (ProcessWideState::isLastProcessor());
        // With two live processors, one leaves by release alone; the look-and-feel must stay the
        // same object for the other.
        ProcessWideState::releaseProcessor();
        EXPECT_EQ (ProcessWideState::getDefaultLookAndFeel(), installed);

        // The question is asked while the leaving processor is still counted, so "last" means a
        // count of 1. Teardown then comes before the release that brings the count to 0.
        ASSERT_TRUE (ProcessWideState::isLastProcessor());
        ProcessWideState::tearDownForLastProcessor();
        ProcessWideState::releaseProcessor();
        EXPECT_EQ (ProcessWideState::getDefaultLookAndFeel(), nullptr);
        EXPECT_EQ (dynamic_cast<QO::LookAndFeel_QO*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
        // In round 0 developer.json still holds true at this point, so a false answer shows that
        // teardown dropped the loaded value.
        EXPECT_FALSE (DeveloperSettings::getInstance().isEnabled (DeveloperSettings::enableMusicalViewHud));
    }
}

TEST (AnalyticsUserId, TenUpperCaseHexDigitsOfTheSaltedIdentity)
{
    struct Case
    {
        const char* machineId;
        const char* login;
        const char* expected;
    };
    // Expected values computed apart: MD5 over the UTF-32LE code points, upper-case hex, first 10 digits.
    const Case cases[] = {
        { "", "", "F29796A7DD" },
        { "", "alice", "8159DA8DBA" },
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "alice", "A5B7F1868C" },
        { "0f1e2d3c4b5a69788796a5b4c3d2e1f0", "alice", "A5B7F1868C" },   // dashes do not count
        { "abc", "j\xc3\xb6rg \xe5\xb1\xb1\xe7\x94\xb0", "894FDF6747" },
    };
    // The last login holds non-ASCII UTF-8 bytes, so the text goes through fromUTF8;
    // juce::String's plain char constructor expects ASCII.
    for (const auto& c : cases)
        EXPECT_EQ (AnalyticsUserId::make ({ juce::String::fromUTF8 (c.machineId), juce::String::fromUTF8 (c.login) }),
                   c.expected);

    // The system's facts give the same id in every call.
    const auto id = AnalyticsUserId::make (UserIdentity::read());
    EXPECT_EQ (id.size(), 10u);
    EXPECT_EQ (AnalyticsUserId::make (UserIdentity::read()), id);
    // Replaces the system's facts with those of the second row above, so read() followed by make()
    // must give that row's id. The replacement is process-wide and has to be removed again below.
    UserIdentity::setForTesting (UserIdentity::Facts { "", "alice" });
    EXPECT_EQ (AnalyticsUserId::make (UserIdentity::read()), "8159DA8DBA");
    UserIdentity::setForTesting (std::nullopt);
}

TEST_F (AnalyticsFixture, ConsentFollowsTheStoredAnswer)
{
    struct Case
    {
        const char* what;
        const char* settingsText;   // null: no file
        int expectedState;
        bool delivered;
    };
    const Case cases[] = {
        { "never answered", nullptr, AnalyticsConsent::undecided, false },
        { "answered and denied", R"({"agreed": false})", AnalyticsConsent::denied, false },
        { "answered and agreed", R"({"agreed": true})", AnalyticsConsent::agreed, true },
    };
    std::vector<int> delivered;
    // The analytics takes ownership of the raw pointer, so the test never deletes it itself.
    juce::Analytics::getInstance()->addDestination (new RecordingDestination (delivered));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = user.file ("agreement.json");
        user.userFolder().createDirectory();
        // Removes the previous row's answer, so that a row with null text really runs without a
        // file.
        file.deleteFile();
        if (c.settingsText != nullptr)
            file.replaceWithText (c.settingsText);
        DataUseAgreement agreement (file);
        ProcessorAnalytics::applyAgreement (agreement);
        EXPECT_EQ (AnalyticsConsentState.load(), c.expectedState);

        // Drops whatever arrived while the agreement was being applied, so the check below sees
        // only the event logged next.
        delivered.clear();
        juce::Analytics::getInstance()->logEvent ({}, {}, 3);
        EXPECT_EQ (! delivered.empty(), c.delivered);
    }
    // Destroys the recorder while the vector it refers to still exists; the framework's singleton
    // would otherwise keep a dangling reference after this test.
    juce::Analytics::getInstance()->getDestinations().clear();
}

TEST_F (AnalyticsFixture, FirstJoinStartsAndLastLeaveEndsTheProcessAnalytics)
{
    ScopedFakeClocks clocks (1'000'000, 500);
    AnalyticsServiceSettings settings;
    settings.collectEndpoint = "http://127.0.0.1:9/collect";   // a sender exists; nothing is sent while undecided
    // Must come before the first join, which is where the sender is added; under SetUp's empty
    // settings there would be no destination to count.
    AnalyticsServiceSettings::setOverride (settings);

    auto& data = ProcessorAnalytics::join ("ABCDEF0123");
    EXPECT_EQ (data.instanceCount, 1);
    EXPECT_EQ (data.clientId, "ABCDEF0123");
    EXPECT_EQ (data.firstInstanceSteadySeconds, 500);
    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 1);
    EXPECT_EQ (eventsOfType (AnalyticsEventType::startup).size(), 1u);

    // Moves the steady clock from 500 to 510, so a second join that overwrote the start time would
    // show up below.
    clocks.advance (10);
    auto& same = ProcessorAnalytics::join ("ignored");
    EXPECT_EQ (&same, &data);
    EXPECT_EQ (data.instanceCount, 2);
    EXPECT_EQ (data.clientId, "ABCDEF0123");
    EXPECT_EQ (data.firstInstanceSteadySeconds, 500);
    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 1);   // no second sender
    EXPECT_EQ (eventsOfType (AnalyticsEventType::startup).size(), 1u);         // nor a second startup

    EXPECT_FALSE (ProcessorAnalytics::leave());   // the first of two: nothing ends
    EXPECT_TRUE (eventsOfType (AnalyticsEventType::shutdown).empty());
    EXPECT_EQ (juce::Analytics::getInstance()->getDestinations().size(), 1);
    EXPECT_EQ (MyAnalyticsData::getInstanceWithoutCreating(), &data);

    // After this leave the shared instance is gone, so data and same must not be read any more.
    // The shutdown event outlives it in the pending list.
    EXPECT_TRUE (ProcessorAnalytics::leave());
    EXPECT_EQ (eventsOfType (AnalyticsEventType::shutdown).size(), 1u);
    EXPECT_TRUE (juce::Analytics::getInstance()->getDestinations().isEmpty());
    EXPECT_EQ (MyAnalyticsData::getInstanceWithoutCreating(), nullptr);
}

TEST_F (AnalyticsFixture, UsageTimeAtShutdown)
{
    struct Case
    {
        juce::int64 liveSeconds;
        const char* totalTime;
        const char* usageMinutes;
    };
    // Minutes are whole and rounded down: 59 s gives 0, 60 s gives 1, and 7265 s gives 121 (7260
    // s) with 5 s dropped.
    const Case cases[] = {
        { 90, "90", "1" }, { 59, "59", "0" }, { 60, "60", "1" }, { 0, "0", "0" }, { 7265, "7265", "121" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.liveSeconds);
        // Each pass leaves its own shutdown event pending; without the flush the second row would
        // find two and fail the size check.
        MyAnalytics::flushPendingEvents();
        ScopedFakeClocks clocks (1'700'000'000'000, 1000);
        ProcessorAnalytics::join ("ID");
        clocks.advance (c.liveSeconds);
        ASSERT_TRUE (ProcessorAnalytics::leave());

        const auto shutdown = eventsOfType (AnalyticsEventType::shutdown);
        ASSERT_EQ (shutdown.size(), 1u);
        // StringArray equality also compares order, so total_time has to be set before
        // usage_minutes.
        EXPECT_EQ (shutdown[0].parameters.getAllKeys(), juce::StringArray ({ "total_time", "usage_minutes" }));
        EXPECT_EQ (shutdown[0].parameters["total_time"], c.totalTime);
        EXPECT_EQ (shutdown[0].parameters["usage_minutes"], c.usageMinutes);
    }

    // A wall clock set back while the instrument ran counts no negative minutes.
    MyAnalytics::flushPendingEvents();
    ScopedFakeClocks clocks (1'700'000'000'000, 1000);
    ProcessorAnalytics::join ("ID");
    // Sets only the wall clock back, by one hour, after the join. The plain difference would be
    // -60 minutes, and the event must report 0.
    ScopedFakeClocks::wallMillis() -= 3'600'000;
    ASSERT_TRUE (ProcessorAnalytics::leave());
    EXPECT_EQ (eventsOfType (AnalyticsEventType::shutdown).at (0).parameters["usage_minutes"], "0");
}

}   // namespace processLifetimeTest
