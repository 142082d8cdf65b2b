#pragma once
// Shared pieces of the analytics tests: a scope that leaves the process-wide analytics state as a fresh process
// has it, fixed clocks and system facts, and a destination that records what the analytics hub passes on.
#include "analytics/AnalyticsEnvironment.h"
#include "analytics/AnalyticsEvents.h"
#include "analytics/AnalyticsServiceSettings.h"
#include "analytics/MyAnalyticsData.h"
#include "analytics/MyAnalyticsDestination.h"
#include "settings/DeveloperSettings.h"

#include "tests/support/ScopedAppDataFolders.h"

#include <juce_analytics/juce_analytics.h>

#include <memory>
#include <vector>

namespace qotest
{
constexpr juce::int64 fixedWallClockMs = 1700000000123;

inline juce::int64 fixedWallClock()
{
    return fixedWallClockMs;
}

inline MyAnalytics::StartupSystemFacts fixedFacts()
{
    MyAnalytics::StartupSystemFacts f;
    f.host = "Unknown";
    f.hostFile = "test_analytics";
    f.os = "Linux";
    f.device = "bench \"rig\"";
    f.manufacturer = "";
    f.cpuCores = 4;
    f.cpuLogicalCores = 8;
    f.memoryMiB = 16384;
    f.cpuVendor = "GenuineTest";
    f.cpuModel = "Model 7";
    f.cpuSpeedMHz = 3000;
    f.language = "en-US";
    return f;
}

/** Resets everything analytics keeps per process, at the start and at the end of a test, and points the user
    application-data folder at a fresh temporary folder. */
class ScopedAnalyticsState
{
public:
    ScopedAnalyticsState() { reset(); }
    ~ScopedAnalyticsState() { reset(); }

    static void reset()
    {
        MyAnalytics::stopDestinations();
        MyAnalytics::applyConsent (true, false);   // suspended: flushing drops the held events
        MyAnalytics::flushPendingEvents();
        AnalyticsConsentState = AnalyticsConsent::undecided;
        auto* hub = juce::Analytics::getInstance();
        hub->setSuspended (false);
        hub->setUserId ({});
        MyAnalyticsData::deleteInstance();
        DeveloperSettings::deleteInstance();
        MyAnalytics::setClocksForTesting (nullptr, nullptr);
        MyAnalytics::setStartupSystemFactsForTesting (std::nullopt);
        AnalyticsServiceSettings::setOverride (std::nullopt);
    }

    ScopedUserFolder folder;
};

/** Records every event the analytics hub passes on (owned by the hub once added). */
struct RecordingDestination : juce::AnalyticsDestination
{
    explicit RecordingDestination (std::shared_ptr<std::vector<AnalyticsEvent>> sink)
        : events (std::move (sink))
    {
    }

    void logEvent (const AnalyticsEvent& event) override { events->push_back (event); }

    std::shared_ptr<std::vector<AnalyticsEvent>> events;

    /** Adds a new recorder to the hub; the returned list fills as events pass. */
    static std::shared_ptr<std::vector<AnalyticsEvent>> addToHub()
    {
        auto sink = std::make_shared<std::vector<AnalyticsEvent>>();
        juce::Analytics::getInstance()->addDestination (new RecordingDestination (sink));
        return sink;
    }
};

inline juce::StringPairArray pairs (std::initializer_list<std::pair<const char*, const char*>> list,
                                    bool ignoreCase = true)
{
    juce::StringPairArray p (ignoreCase);
    for (const auto& [k, v] : list)
        p.set (k, v);
    return p;
}
}   // namespace qotest
