/*
 * Supplies the wall clock, the steady clock and the startup facts about machine and host. A reader
 * looks at its override first and falls back to JUCE or std::chrono when none is set. The clock
 * overrides are plain function pointers and fit in atomics, while the facts hold strings and so
 * need a mutex.
 */
#include "analytics/AnalyticsEnvironment.h"

#include "settings/platform/LocaleLanguage.h"

// The host description lives with the plug-in framework's audio-processor utilities; only this file reads it.
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace MyAnalytics
{
namespace
{
std::atomic<juce::int64 (*)()> wallClockOverride { nullptr };
std::atomic<juce::int64 (*)()> steadyClockOverride { nullptr };

std::mutex factsMutex;
std::optional<StartupSystemFacts> factsOverride;

StartupSystemFacts readFrameworkFacts()
{
    StartupSystemFacts f;
    f.host = juce::PluginHostType().getHostDescription();
    f.hostFile = juce::File (juce::PluginHostType::getHostPath()).getFileName();
    f.os = juce::SystemStats::getOperatingSystemName();
    f.device = juce::SystemStats::getDeviceDescription();
    f.manufacturer = juce::SystemStats::getDeviceManufacturer();
    f.cpuCores = juce::SystemStats::getNumPhysicalCpus();
    f.cpuLogicalCores = juce::SystemStats::getNumCpus();
    f.memoryMiB = juce::SystemStats::getMemorySizeInMegabytes();
    f.cpuVendor = juce::SystemStats::getCpuVendor();
    f.cpuModel = juce::SystemStats::getCpuModel();
    f.cpuSpeedMHz = juce::SystemStats::getCpuSpeedInMegahertz();
    // The framework's locale query answers identification names ("English") on Linux; the messages
    // locale gives the code pair ("en-US").
    f.language = DisplayLanguage::userMessagesLanguageTag();
    return f;
}
}   // namespace

juce::int64 wallClockMillis()
{
    // One load into a local makes the null test and the call use the same pointer, even if the
    // override is swapped in between.
    if (auto* clock = wallClockOverride.load())
        return clock();
    return juce::Time::currentTimeMillis();
}

juce::int64 steadyClockSeconds()
{
    if (auto* clock = steadyClockOverride.load())
        return clock();
    using namespace std::chrono;
    // The cast truncates, so 12.9 s reads 12. The steady clock's epoch is arbitrary, which makes
    // only the difference of two readings meaningful.
    return duration_cast<seconds> (steady_clock::now().time_since_epoch()).count();
}

void setClocksForTesting (juce::int64 (*wallMillis)(), juce::int64 (*steadySeconds)())
{
    // Two separate stores: a thread reading between them would pair the new wall clock with the
    // old steady clock.
    wallClockOverride = wallMillis;
    steadyClockOverride = steadySeconds;
}

StartupSystemFacts readStartupSystemFacts()
{
    {
        std::lock_guard<std::mutex> lock (factsMutex);
        if (factsOverride.has_value())
            return *factsOverride;
    }
    // Runs after the mutex is released, so slow system queries do not block the override's setter.
    return readFrameworkFacts();
}

void setStartupSystemFactsForTesting (std::optional<StartupSystemFacts> facts)
{
    std::lock_guard<std::mutex> lock (factsMutex);
    factsOverride = std::move (facts);
}
}   // namespace MyAnalytics
