/*
 * Checks how consent steers analytics events: while the question is open they are held, and the
 * answer either passes them on to the hub or drops them. The tests log through MyAnalytics, change
 * the consent state, flush, and then compare the pending list with what a recording destination
 * received. This state belongs to the whole process, so each test begins with a
 * ScopedAnalyticsState, which resets it at both ends.
 */
#include "tests/analytics/AnalyticsTestSupport.h"

#include <gtest/gtest.h>

namespace analyticsEventsTest
{

using qotest::pairs;

namespace
{
std::vector<int> typesOf (const std::vector<PendingAnalyticsEvent>& events)
{
    std::vector<int> types;
    for (const auto& e : events)
        types.push_back (e.eventType);
    return types;
}

std::vector<int> typesOf (const std::vector<juce::AnalyticsDestination::AnalyticsEvent>& events)
{
    std::vector<int> types;
    for (const auto& e : events)
        types.push_back (e.eventType);
    return types;
}

// Logs types 0, button, 5 and 4 in that order. The voiceLoad pairs are built with ignoreCase
// false, unlike the others, so a held copy that lost the flag would show.
void logUndecidedEvents()
{
    MyAnalytics::logEvent (AnalyticsEventType::startup);
    MyAnalytics::logEvent (AnalyticsEventType::button, pairs ({ { "button", "play" } }));
    MyAnalytics::logEvent (AnalyticsEventType::voiceLoad, pairs ({ { "voice_load", "VB-1" } }, false));
    MyAnalytics::logEvent (AnalyticsEventType::smplVoiceSynth,
                           pairs ({ { "voice", "VB-1" }, { "singer_style", "0" }, { "voicing_seconds", "3" } }));
}
}   // namespace

TEST (AnalyticsEvents, UndecidedEventsAreHeldInOrderWithTheirParametersAndIgnoreCaseFlag)
{
    // The scope goes before the recorder, because its constructor stops the hub's destinations.
    qotest::ScopedAnalyticsState state;
    const auto sent = qotest::RecordingDestination::addToHub();
    logUndecidedEvents();

    const auto held = MyAnalytics::copyPendingEvents();
    EXPECT_EQ (typesOf (held), (std::vector<int> { 0, 5, 4 }));   // the button event is never held
    EXPECT_TRUE (sent->empty());
    ASSERT_EQ (held.size(), 3u);
    EXPECT_FALSE (held[1].parameters.getIgnoresCase());
    EXPECT_EQ (held[1].parameters["voice_load"], "VB-1");
    EXPECT_TRUE (held[2].parameters.getIgnoresCase());
    EXPECT_EQ (held[2].parameters.getAllKeys(), juce::StringArray ({ "voice", "singer_style", "voicing_seconds" }));
}

TEST (AnalyticsEvents, TheAnswerSendsOrDropsTheHeldEventsAndEmptiesTheList)
{
    for (const bool agree : { true, false })
    {
        SCOPED_TRACE (agree ? "agreed" : "denied");
        qotest::ScopedAnalyticsState state;
        const auto sent = qotest::RecordingDestination::addToHub();
        logUndecidedEvents();

        // What the processor does when the question is answered.
        MyAnalytics::applyConsent (true, agree);
        // Must follow applyConsent: the flush acts on the state set there, so the hub is either
        // open for the held events or suspended and drops them.
        MyAnalytics::flushPendingEvents();
        // With the question answered, this event skips the pending list, so it can only arrive
        // after the flushed ones.
        MyAnalytics::logEvent (AnalyticsEventType::shutdown,
                               pairs ({ { "total_time", "5" }, { "usage_minutes", "0" } }));

        EXPECT_TRUE (MyAnalytics::copyPendingEvents().empty());
        if (agree)
        {
            // Held events first, in arrival order, then the later one; names empty, parameters as held.
            ASSERT_EQ (typesOf (*sent), (std::vector<int> { 0, 5, 4, 1 }));
            EXPECT_TRUE ((*sent)[0].name.isEmpty());
            EXPECT_FALSE ((*sent)[1].parameters.getIgnoresCase());
            EXPECT_EQ ((*sent)[2].parameters.getAllValues(), juce::StringArray ({ "VB-1", "0", "3" }));
        }
        else
        {
            EXPECT_TRUE (sent->empty());
        }
    }
}

TEST (AnalyticsEvents, ConsentStatesFollowTheAgreement)
{
    qotest::ScopedAnalyticsState state;
    struct Case
    {
        bool answered, agreed;
        int state;
        bool suspended;
    };
    // An agreement counts once it is answered: answered false with agreed true is still undecided.
    // The hub is suspended in each state except agreed.
    const Case cases[] = {
        { false, true, AnalyticsConsent::undecided, true },
        { false, false, AnalyticsConsent::undecided, true },
        { true, true, AnalyticsConsent::agreed, false },
        { true, false, AnalyticsConsent::denied, true },
    };
    for (const auto& c : cases)
    {
        MyAnalytics::applyConsent (c.answered, c.agreed);
        EXPECT_EQ (AnalyticsConsentState.load(), c.state);
        // The hub passes an event on only when not suspended.
        const auto sent = qotest::RecordingDestination::addToHub();
        // Goes to the hub directly, since MyAnalytics::logEvent would hold the event while
        // undecided and leave the hub's own flag untested.
        juce::Analytics::getInstance()->logEvent ({}, {}, 0);
        EXPECT_EQ (sent->empty(), c.suspended);
        MyAnalytics::stopDestinations();
    }
}

TEST (AnalyticsEvents, ThePendingListStopsAtItsCap)
{
    qotest::ScopedAnalyticsState state;
    const auto cap = (int) MyAnalytics::maxPendingEvents;
    // Five more than fit. If a full list made room by removing its oldest entry, the last one held
    // would be the shutdown, type 1, and not type 5.
    for (int i = 0; i < cap + 5; ++i)
        MyAnalytics::logEvent (AnalyticsEventType::voiceLoad, pairs ({ { "voice_load", "" } }));
    MyAnalytics::logEvent (AnalyticsEventType::shutdown);

    const auto held = MyAnalytics::copyPendingEvents();
    ASSERT_EQ (held.size(), MyAnalytics::maxPendingEvents);
    EXPECT_EQ (held.back().eventType, 5);   // the later ones, the shutdown among them, were dropped
}

}   // namespace analyticsEventsTest
