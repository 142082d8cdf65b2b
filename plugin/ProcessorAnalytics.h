#pragma once
// A processor's part in the process-wide usage analytics: the consent taken from the data-use agreement at
// construction, the join (the first processor of the process names the user, starts the sender and logs the
// startup event) and the leave (the last one logs the shutdown event with the time the process used the
// instrument, stops the sender and deletes the analytics data). Message thread.
#include "analytics/DataUseAgreement.h"
#include "analytics/MyAnalyticsData.h"

#include <string>

namespace ProcessorAnalytics
{
/** AnalyticsConsentState from the agreement's two values, and the framework's analytics suspended unless the
    question is answered and agreed. */
void applyAgreement (DataUseAgreement& agreement);

/** Under the analytics lock: the analytics data (created on first use), the user id and start time taken by
    the first processor, the processor counted, the analytics log opened when enabled; for the first processor
    also the framework analytics' user id, the sender and the startup event. Answers the data. */
MyAnalyticsData& join (const std::string& userId);

/** The shutdown event's parameters now: "total_time" (whole steady-clock seconds since the first processor
    joined) and "usage_minutes" (whole minutes of wall-clock time since the data was created); times that
    run backwards count as 0. */
juce::StringPairArray shutdownParameters (const MyAnalyticsData& data);

/** Counts the processor out; the last one logs the shutdown event, stops every sender (outside the analytics
    lock, waiting until each has ended), closes the analytics log (deleting it when developer setting 4 asks)
    and deletes the analytics data. Answers whether this was the last processor. */
bool leave();
}   // namespace ProcessorAnalytics
