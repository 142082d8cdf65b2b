#pragma once
// The about box's system report: the facts it shows, gathered once from the system, and the text built
// from them. Building is a pure function of the facts, so the text can be checked exactly. The processor block
// is the one the developer's system report shows too.
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace QO
{
/** The facts of the reports' processor block. */
struct CpuReportFacts
{
    int numLogicalCpus = 0, numPhysicalCpus = 0, memoryMegabytes = 0, cpuSpeedMegahertz = 0;
    juce::String cpuVendor, cpuModel;
    std::vector<std::pair<juce::String, bool>> cpuFeatures;   // in report order
};

/** This machine's processor facts now, with the features given (each report lists its own). */
CpuReportFacts collectCpuReportFacts (std::vector<std::pair<juce::String, bool>> features);

/** The processor block: counts, memory, vendor, model, speed and a line per feature, labels padded to 25
    characters, each line ending in CR LF. */
juce::String buildCpuReportLines (const CpuReportFacts& facts);

struct SupportReportFacts : CpuReportFacts
{
    struct Display
    {
        bool isMain = false;
        juce::Rectangle<int> totalArea, userArea;
        double dpi = 0.0, scale = 1.0;
    };

    juce::String productVersion;   // the build's one product version
    juce::String platformName;     // shown in brackets after the version
    juce::String hostDescription;
    juce::String hostFileName;
    juce::Time now;
    juce::int64 upTimeMs = 0;
    juce::String operatingSystem;
    juce::String deviceDescription;
    juce::String manufacturer;
    juce::String userRegion, userLanguage, displayLanguage;
    juce::StringArray fileSystemRoots;
    juce::int64 freeBytesInHomeVolume = 0;
    std::vector<Display> displays;   // in the framework's order
};

/** The facts of this process and machine now: the framework's system queries, the host the plug-in runs in,
    the displays the desktop knows (message thread), and the platform layer's name, system, maker, model and
    locale. */
SupportReportFacts collectSupportReportFacts();

/** The reports' clock: the local time now, and the time since the system started in milliseconds (the
    high-resolution millisecond counter), or what a test's clock answers. */
juce::Time reportTimeNow();
juce::int64 reportUpTimeMs();

/** Replaces either of the reports' clocks (tests); nullptr restores the system's. */
void setReportClocksForTesting (juce::Time (*now)(), juce::int64 (*upTimeMs)());

/** The report text: groups of lines ending in CR LF, separated by empty lines, labels padded as the
    support desk reads them. */
juce::String buildSupportReport (const SupportReportFacts& facts);

/** The processor features the report lists, in order, with their names. */
std::vector<std::pair<juce::String, bool>> collectCpuFeatures();

/** A number with at most six significant digits and no trailing zeros (144, 2, 1.5). */
juce::String shortNumber (double value);
}   // namespace QO
