#pragma once
// Where usage events go and where the developer log is written. The values come from the build's
// configuration (empty endpoint, secret and id by default, so a plain build sends nothing) and can be
// replaced in code. Nothing here prints or logs them.
#include <juce_core/juce_core.h>

#include <optional>

struct AnalyticsServiceSettings
{
    juce::String collectEndpoint;   // empty: no destination, no thread, no socket
    juce::String apiSecret;
    juce::String measurementId;
    juce::String logFileName;   // the analytics log in the user application-data folder

    /** The settings in force: the code-level override when one is set, else the configured values. */
    static AnalyticsServiceSettings current();

    /** The values the build was configured with. */
    static AnalyticsServiceSettings configured();

    /** Replaces the configured values (tests, embedding code); std::nullopt restores them. */
    static void setOverride (std::optional<AnalyticsServiceSettings> settings);
};
