#pragma once
// The one gate for usage events, the consent state it obeys and the lock that serialises all analytics
// state. While the data-use question is undecided events wait in a pending list; once it is answered they
// go to the framework's analytics hub (which drops them while suspended, that is unless the user agreed).
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

/** Usage event types. Every other number is sent with the name "undefined". */
enum class AnalyticsEventType : int
{
    startup = 0,
    shutdown = 1,
    button = 2,
    synthTime = 3,
    smplVoiceSynth = 4,
    voiceLoad = 5
};

/** The consent values of AnalyticsConsentState. */
namespace AnalyticsConsent
{
constexpr int agreed = 0;
constexpr int denied = 1;
constexpr int undecided = 2;
}   // namespace AnalyticsConsent

/** Process-wide consent: undecided (2, the value at start) holds events in memory, agreed (0) passes them on,
    denied (1) drops them. The sender also reads it for every batch. */
inline std::atomic<int> AnalyticsConsentState { AnalyticsConsent::undecided };

/** The process-wide recursive mutex of all analytics state (event entry, usage collection, batch building,
    restoring unsent events). Taken on the message thread and the sender thread, never on the audio thread. */
std::recursive_mutex& analyticsMutex();

/** One event held while the data-use question is undecided. */
struct PendingAnalyticsEvent
{
    int eventType = 0;
    juce::StringPairArray parameters;   // keys, values and the ignore-case flag as given
};

namespace MyAnalytics
{
/** The most events the pending list holds; later ones are dropped. */
constexpr size_t maxPendingEvents = 1000;

/** Logs one usage event (message thread): type 2 is ignored; the event's line goes to the analytics log when it
    is open; while consent is undecided the event is held, otherwise it goes to the framework's analytics hub
    with an empty name. */
void logEvent (int eventType, const juce::StringPairArray& parameters);
inline void logEvent (AnalyticsEventType eventType, const juce::StringPairArray& parameters = {})
{
    logEvent (static_cast<int> (eventType), parameters);
}

/** Appends a copy to the pending list unless it is full. Caller holds analyticsMutex. */
void queuePendingEvent (const PendingAnalyticsEvent& event);

/** Hands every held event, in arrival order, to the framework's analytics hub and empties the list (on the
    answer to the data-use question; a denied answer suspends the hub first, so they are dropped). */
void flushPendingEvents();

/** A copy of the pending list, oldest first. */
std::vector<PendingAnalyticsEvent> copyPendingEvents();

/** Sets AnalyticsConsentState from the agreement's two values and suspends the framework's analytics hub
    unless the question is answered and agreed. Message thread. */
void applyConsent (bool answered, bool agreed);

/** The analytics log's text for an event type ("startup event is set."), empty for types that have none. */
juce::String eventLogText (int eventType);
}   // namespace MyAnalytics
