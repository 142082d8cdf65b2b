/*
 * Counts processors in and out of one shared analytics record, so overlapping processors share a
 * single startup and a single shutdown event. Each join needs a matching leave: the step from 0 to
 * 1 starts the sender, and the step back to 0 stops it and deletes the record.
 */
#include "plugin/ProcessorAnalytics.h"

#include "analytics/AnalyticsEnvironment.h"
#include "analytics/AnalyticsEvents.h"
#include "analytics/MyAnalyticsDestination.h"

#include <juce_analytics/juce_analytics.h>

#include <cmath>

namespace ProcessorAnalytics
{
void applyAgreement (DataUseAgreement& agreement)
{
    MyAnalytics::applyConsent ((bool) agreement.answered.getValue(), (bool) agreement.agreed.getValue());
}

MyAnalyticsData& join (const std::string& userId)
{
    const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    auto& data = *MyAnalyticsData::getInstance();
    // Tested before the count goes up, so a second processor's user id is ignored and the start
    // time stays the first one's.
    if (data.instanceCount == 0)
    {
        data.clientId = juce::String (userId);
        data.firstInstanceSteadySeconds = MyAnalytics::steadyClockSeconds();
    }
    ++data.instanceCount;
    data.openLogFile();

    if (data.instanceCount == 1)
    {
        juce::Analytics::getInstance()->setUserId (juce::String (userId));
        MyAnalytics::startDestination();
        MyAnalytics::logEvent (AnalyticsEventType::startup);
    }
    return data;
}

juce::StringPairArray shutdownParameters (const MyAnalyticsData& data)
{
    const auto seconds = MyAnalytics::steadyClockSeconds() - data.firstInstanceSteadySeconds;
    // 150000 ms gives 2.5 and so 2 minutes; -30000 ms gives -0.5, floored to -1.
    const auto minutes = (int) std::floor ((double) (MyAnalytics::wallClockMillis() - data.startTimeMs) * 0.001 / 60.0);

    juce::StringPairArray parameters;
    // Clamped before the cast, because a negative number would wrap to a huge size_t.
    parameters.set ("total_time", juce::String::formatted ("%zu", (size_t) juce::jmax<juce::int64> (0, seconds)));
    parameters.set ("usage_minutes", juce::String::formatted ("%zu", (size_t) juce::jmax (0, minutes)));
    return parameters;
}

bool leave()
{
    MyAnalyticsData* data = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        data = MyAnalyticsData::getInstance();
        if (data->instanceCount > 0)
            --data->instanceCount;
    }
    // Only the message thread changes the count, so it can be read again without the lock.
    if (data->instanceCount != 0)
        return false;

    // Logged while the destinations still run and the data it reads still exists.
    MyAnalytics::logEvent (AnalyticsEventType::shutdown, shutdownParameters (*data));
    MyAnalytics::stopDestinations();
    {
        const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        data->closeLogFile();
    }
    // References handed out by join dangle from here on.
    MyAnalyticsData::deleteInstance();
    return true;
}
}   // namespace ProcessorAnalytics
