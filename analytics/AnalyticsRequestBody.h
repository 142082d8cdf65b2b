#pragma once
// The request body of one batch, written by hand in the service's exact text form: one line, keys in a fixed
// order, no whitespace except after the "language" and "utc" keys.
#include "analytics/AnalyticsEnvironment.h"

#include <juce_analytics/juce_analytics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace MyAnalytics
{
/** The name an event type is sent with: "startup" ... "voice_load", "undefined" for any other number. */
const char* eventTypeName (int eventType) noexcept;

/** The version text of every "params" object: the product version and the platform ("3.0.4 Linux"). */
juce::String versionText();

/** Appends text as a JSON string: quotation marks, backslashes and control characters escaped. */
void appendJsonString (std::string& out, const juce::String& text);

struct RequestBodyInputs
{
    juce::String clientId;
    std::atomic<std::int64_t>* totalVoicedFrames = nullptr;   // taken by each synth_time event; null reads 0
    std::function<StartupSystemFacts()> systemFacts;          // asked only when the batch holds a startup event
    juce::int64 wallClockMs = 0;                              // "utc" of a startup event
};

struct RequestBody
{
    std::string json;
    std::int64_t takenVoicedFrames = 0;   // what the synth_time events took from the total
};

/** Writes the body of a batch (events in batch order). Caller holds analyticsMutex. */
RequestBody buildRequestBody (const juce::Array<juce::AnalyticsDestination::AnalyticsEvent>& events,
                              const RequestBodyInputs& inputs);
}   // namespace MyAnalytics
