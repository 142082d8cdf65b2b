/*
 * Chooses between a mutex-guarded override and the configured settings, and returns a copy, so
 * settings a caller already holds do not change when the override is replaced.
 */
#include "analytics/AnalyticsServiceSettings.h"

#include <mutex>

namespace
{
std::mutex overrideMutex;
std::optional<AnalyticsServiceSettings> settingsOverride;
}   // namespace

AnalyticsServiceSettings AnalyticsServiceSettings::current()
{
    {
        std::lock_guard<std::mutex> lock (overrideMutex);
        if (settingsOverride.has_value())
            return *settingsOverride;
    }
    return configured();
}

void AnalyticsServiceSettings::setOverride (std::optional<AnalyticsServiceSettings> settings)
{
    std::lock_guard<std::mutex> lock (overrideMutex);
    settingsOverride = std::move (settings);
}
