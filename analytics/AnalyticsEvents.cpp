/*
 * Routes usage events by consent: they wait in a process-wide list while the question is undecided
 * and go to JUCE's analytics hub otherwise. An answer takes two calls, applyConsent to set the
 * state and the hub's suspension, then flushPendingEvents to hand over what was held. The list is
 * guarded by analyticsMutex, which is recursive because callers such as collectUsage already hold
 * it when they log.
 */
#include "analytics/AnalyticsEvents.h"

#include "analytics/MyAnalyticsData.h"

#include <juce_analytics/juce_analytics.h>

namespace
{
std::vector<PendingAnalyticsEvent>& pendingAnalyticsEvents()
{
    static std::vector<PendingAnalyticsEvent> events;
    return events;
}
}   // namespace

std::recursive_mutex& analyticsMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

namespace MyAnalytics
{
// Type 2 has no case because logEvent returns before asking for its text. An unlisted number such
// as 7 gets empty text, which skips the log line but not the event itself.
juce::String eventLogText (int eventType)
{
    switch (eventType)
    {
        case 0: return "startup event is set.";
        case 1: return "shutdown event is set.";
        case 3: return "synth_time event is set.";
        case 4: return "smpl_voice_synth event is set.";
        case 5: return "voice_load event is set.";
        default: return {};
    }
}

void logEvent (int eventType, const juce::StringPairArray& parameters)
{
    if (eventType == static_cast<int> (AnalyticsEventType::button))
        return;

    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());

    // Only writes: an event never brings the analytics data into being.
    if (auto* data = MyAnalyticsData::getInstanceWithoutCreating())
    {
        const auto text = eventLogText (eventType);
        if (text.isNotEmpty())
            data->writeLogLine (text);
    }

    // Undecided events must not reach the hub, which is suspended in that state and would drop
    // them.
    if (AnalyticsConsentState.load() == AnalyticsConsent::undecided)
        queuePendingEvent ({ eventType, parameters });
    else
        juce::Analytics::getInstance()->logEvent ({}, parameters, eventType);
}

void queuePendingEvent (const PendingAnalyticsEvent& event)
{
    auto& events = pendingAnalyticsEvents();
    // Bounds memory while the question stays open; the oldest 1000 events are the ones kept.
    if (events.size() < maxPendingEvents)
        events.push_back (event);
}

void flushPendingEvents()
{
    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    auto& events = pendingAnalyticsEvents();
    auto* hub = juce::Analytics::getInstance();
    for (const auto& event : events)
        hub->logEvent ({}, event.parameters, event.eventType);
    // Cleared under the same lock as the loop, so no event is added between the handover and the
    // clearing and then lost.
    events.clear();
}

std::vector<PendingAnalyticsEvent> copyPendingEvents()
{
    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    return pendingAnalyticsEvents();
}

void applyConsent (bool answered, bool agreed)
{
    // An unanswered question wins over the agreed flag: (false, true) gives undecided, (true,
    // true) agreed and (true, false) denied.
    const int state = ! answered ? AnalyticsConsent::undecided
        : agreed                 ? AnalyticsConsent::agreed
                                 : AnalyticsConsent::denied;
    AnalyticsConsentState = state;
    juce::Analytics::getInstance()->setSuspended (state != AnalyticsConsent::agreed);
}
}   // namespace MyAnalytics
