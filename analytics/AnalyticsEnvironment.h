#pragma once
// What analytics reads from its surroundings: the two clocks and the system facts of the startup event.
// Each has a code-level override so tests get fixed values.
#include <juce_core/juce_core.h>

#include <optional>

namespace MyAnalytics
{
/** Wall-clock milliseconds since 1970 (seconds * 1000 + microseconds / 1000). */
juce::int64 wallClockMillis();

/** Steady-clock time in whole seconds. */
juce::int64 steadyClockSeconds();

/** Replaces either clock; nullptr restores the system clock. Set while no analytics thread runs. */
void setClocksForTesting (juce::int64 (*wallMillis)(), juce::int64 (*steadySeconds)());

/** The facts the startup event reports about the machine and its host. */
struct StartupSystemFacts
{
    juce::String host;       // the framework's host description, "Unknown" outside its list
    juce::String hostFile;   // last path element of the host application
    juce::String os;
    juce::String device;
    juce::String manufacturer;
    int cpuCores = 0;   // physical
    int cpuLogicalCores = 0;
    juce::int64 memoryMiB = 0;
    juce::String cpuVendor;
    juce::String cpuModel;
    int cpuSpeedMHz = 0;
    juce::String language;   // locale language code, "-", country code
};

/** The facts in force: the override when set, else the framework's values read now. */
StartupSystemFacts readStartupSystemFacts();

/** Fixes the facts for tests; std::nullopt reads the framework's values again. */
void setStartupSystemFactsForTesting (std::optional<StartupSystemFacts> facts);
}   // namespace MyAnalytics
