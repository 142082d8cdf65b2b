/*
 * Gathers facts about the machine, the host and the displays, and turns them into the text of a
 * support report. Collecting and building are separate steps joined only by the facts structs: the
 * collect functions query the system, while the build functions read nothing but their argument.
 * The processor block has its own pair of functions, which the full report calls for its middle
 * section. Time is read through two replaceable clock functions, the one piece of shared mutable
 * state here.
 */
#include "ui/SupportReport.h"

#include "ui/platform/SystemIdentity.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdio>

#ifndef QO_PRODUCT_VERSION
#error "QO_PRODUCT_VERSION comes from the build's project version"
#endif

namespace QO
{
namespace
{
constexpr const char* newLine = "\r\n";

juce::String label (const char* text, int width)
{
    // Padding never shortens, so a label as long as the width or longer would run straight into
    // its value.
    return juce::String (text).paddedRight (' ', width);
}
}   // namespace

namespace
{
juce::Time systemTimeNow()
{
    return juce::Time::getCurrentTime();
}

juce::int64 systemUpTimeMs()
{
    // The counter is a double with fractions of a millisecond; the cast drops them.
    return (juce::int64) juce::Time::getMillisecondCounterHiRes();
}

// Plain function pointers, so a replacement clock cannot carry captured state. Being atomic, each
// can be swapped while another thread reads the time.
std::atomic<juce::Time (*)()> timeNow { &systemTimeNow };
std::atomic<juce::int64 (*)()> upTimeMs { &systemUpTimeMs };
}   // namespace

juce::Time reportTimeNow()
{
    return timeNow.load()();
}

juce::int64 reportUpTimeMs()
{
    return upTimeMs.load()();
}

void setReportClocksForTesting (juce::Time (*now)(), juce::int64 (*upTime)())
{
    // Each clock is handled on its own, so passing one function and one nullptr replaces the first
    // and restores the second. The two stores are separate, and a reader in between can see one
    // new and one old clock.
    timeNow.store (now != nullptr ? now : &systemTimeNow);
    upTimeMs.store (upTime != nullptr ? upTime : &systemUpTimeMs);
}

juce::String shortNumber (double value)
{
    char text[32];
    // The longest results, such as -1.23457e+308, take 13 characters and fit the buffer easily.
    // From a million upwards the format turns to exponents: 1234567 gives 1.23457e+06.
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

std::vector<std::pair<juce::String, bool>> collectCpuFeatures()
{
    using S = juce::SystemStats;
    // The order here is the order of the report's lines, as the vector is passed on and printed
    // unsorted.
    return {
        { "MMX", S::hasMMX() },           { "FMA3", S::hasFMA3() },
        { "FMA4", S::hasFMA4() },         { "SSE", S::hasSSE() },
        { "SSE2", S::hasSSE2() },         { "SSE3", S::hasSSE3() },
        { "SSSE3", S::hasSSSE3() },       { "SSE4.1", S::hasSSE41() },
        { "SSE4.2", S::hasSSE42() },      { "3DNOW", S::has3DNow() },
        { "AVX", S::hasAVX() },           { "AVX2", S::hasAVX2() },
        { "AVX512F", S::hasAVX512F() },   { "AVX512BW", S::hasAVX512BW() },
        { "AVX512CD", S::hasAVX512CD() }, { "AVX512DQ", S::hasAVX512DQ() },
        { "AVX512ER", S::hasAVX512ER() }, { "AVX512IFMA", S::hasAVX512IFMA() },
        { "AVX512PF", S::hasAVX512PF() }, { "AVX512VBMI", S::hasAVX512VBMI() },
        { "AVX512VL", S::hasAVX512VL() }, { "AVX512VPOPCNTDQ", S::hasAVX512VPOPCNTDQ() },
        { "Neon", S::hasNeon() },
    };
}

CpuReportFacts collectCpuReportFacts (std::vector<std::pair<juce::String, bool>> features)
{
    using S = juce::SystemStats;
    CpuReportFacts facts;
    facts.numLogicalCpus = S::getNumCpus();
    facts.numPhysicalCpus = S::getNumPhysicalCpus();
    facts.memoryMegabytes = S::getMemorySizeInMegabytes();
    facts.cpuVendor = S::getCpuVendor();
    facts.cpuModel = S::getCpuModel();
    facts.cpuSpeedMegahertz = S::getCpuSpeedInMegahertz();
    // The list was taken by value, so it can be moved into the facts without another copy.
    facts.cpuFeatures = std::move (features);
    return facts;
}

juce::String buildCpuReportLines (const CpuReportFacts& f)
{
    juce::String r;
    const auto line = [&r] (const juce::String& text) { r << text << newLine; };
    line (label ("Number of logical CPUs:", 25) + juce::String (f.numLogicalCpus));
    line (label ("Number of physical CPUs:", 25) + juce::String (f.numPhysicalCpus));
    line (label ("Memory size:", 25) + juce::String (f.memoryMegabytes) + " MB");
    line (label ("CPU vendor:", 25) + f.cpuVendor);
    line (label ("CPU model:", 25) + f.cpuModel);
    line (label ("CPU speed:", 25) + juce::String (f.cpuSpeedMegahertz) + " MHz");
    // The longest name sets the limit for the column: "CPU has AVX512VPOPCNTDQ:" has 24
    // characters, which leaves one space before the answer at width 25.
    for (const auto& [name, present] : f.cpuFeatures)
        line (("CPU has " + name + ":").paddedRight (' ', 25) + (present ? "yes" : "no"));
    return r;
}

SupportReportFacts collectSupportReportFacts()
{
    SupportReportFacts facts;
    facts.productVersion = QO_PRODUCT_VERSION;
    facts.platformName = SystemIdentity::platformName();
    facts.hostDescription = juce::PluginHostType().getHostDescription();
    facts.hostFileName = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    facts.now = reportTimeNow();
    facts.upTimeMs = reportUpTimeMs();
    facts.operatingSystem = SystemIdentity::operatingSystem();
    facts.deviceDescription = SystemIdentity::deviceDescription();
    facts.manufacturer = SystemIdentity::manufacturer();
    facts.userRegion = SystemIdentity::userRegion();
    facts.userLanguage = SystemIdentity::userLanguage();
    facts.displayLanguage = SystemIdentity::displayLanguage();
    // Assigns only the base part of the facts, so the fields filled in above keep their values.
    static_cast<CpuReportFacts&> (facts) = collectCpuReportFacts (collectCpuFeatures());

    juce::Array<juce::File> roots;
    juce::File::findFileSystemRoots (roots);
    for (const auto& root : roots)
        facts.fileSystemRoots.add (root.getFullPathName());
    facts.freeBytesInHomeVolume = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getBytesFreeOnVolume();

    // The desktop's display list belongs to the message thread, which makes this whole function
    // one to call from there.
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        facts.displays.push_back ({ display.isMain, display.totalArea, display.userArea, display.dpi, display.scale });
    return facts;
}

juce::String buildSupportReport (const SupportReportFacts& f)
{
    juce::String r;
    const auto line = [&r] (const juce::String& text) { r << text << newLine; };

    // The two spaces after the colon bring this label to 18 characters, in line with the padded
    // labels below.
    line ("RI Zuvi version:  " + f.productVersion + " (" + f.platformName + ")");
    line (label ("Host DAW:", 18) + f.hostDescription);
    line (label ("Host file:", 18) + f.hostFileName);
    // An empty string writes just the line ending, which gives the blank line between groups.
    line ({});
    line (label ("Time and date:", 18) + f.now.toString (true, true));
    line (label ("System up-time:", 18) + juce::RelativeTime::milliseconds (f.upTimeMs).getDescription());
    line ({});
    line (label ("Operating system:", 18) + f.operatingSystem);
    line (label ("Device type:", 18) + f.deviceDescription);
    line (label ("Manufacturer:", 18) + f.manufacturer);
    line (label ("User region:", 18) + f.userRegion);
    line (label ("User language:", 18) + f.userLanguage);
    line (label ("Display language:", 18) + f.displayLanguage);
    line ({});
    // Appended directly because the block already ends its last line; going through line() would
    // add a second blank line before the next group.
    r << buildCpuReportLines (f);
    line ({});
    line ("File System roots: " + f.fileSystemRoots.joinIntoString (", "));
    line ("Free space in home folder: " + juce::File::descriptionOfSizeInBytes (f.freeBytesInHomeVolume));
    line ({});

    // Numbers follow the list's order, not the main display, so "Display 2 (main)" is possible.
    // With no displays the loop writes nothing.
    int number = 1;
    for (const auto& display : f.displays)
    {
        line ("Display " + juce::String (number++) + (display.isMain ? " (main)" : "") + ":");
        line ("  Total area: " + display.totalArea.toString());
        line ("  User area:  " + display.userArea.toString());
        line ("  DPI: " + shortNumber (display.dpi));
        line ("  Scale: " + shortNumber (display.scale));
        line ({});
    }
    line ("Orientation: Upright");
    line ({});
    return r;
}
}   // namespace QO
