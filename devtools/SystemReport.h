#pragma once
// The developer's system report: the facts about the machine, its folders, displays, network interfaces and
// two environment variables, gathered once from the system, and the text built from them. Building is a pure
// function of the facts, so the text can be checked exactly.
#include "ui/SupportReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>
#include <vector>

namespace QO
{
struct SystemReportFacts : CpuReportFacts
{
    struct Display
    {
        bool isMain = false;
        juce::Rectangle<int> totalArea, userArea;
        double dpi = 0.0, scale = 1.0;
    };

    juce::Time now;
    juce::int64 upTimeMs = 0;
    juce::Time compilationDate;

    juce::String operatingSystem, hostName, deviceDescription, manufacturer;
    juce::String logonName, fullUserName, userRegion, userLanguage, displayLanguage;

    juce::String currentWorkingDirectory, currentApplicationFile, currentExecutableFile, invokedExecutableFile;
    juce::String userHome, userDesktop, userDocuments, userApplicationData, userMusic, userMovies, userPictures;
    juce::String commonApplicationData, commonDocuments, temporary;

    juce::StringArray fileSystemRoots;
    juce::int64 freeBytesInHomeVolume = 0;
    std::vector<Display> displays;   // in the framework's order

    juce::StringArray ipAddresses;    // IPv4 and IPv6
    juce::StringArray macAddresses;   // six hexadecimal bytes joined by "-"

    std::optional<juce::String> pathVariable;   // "Path", exactly so
    std::optional<juce::String> homeVariable;   // "HOME"
};

/** The facts of this process and machine now (message thread: the displays are the desktop's). */
SystemReportFacts collectSystemReportFacts();

/** The processor features the report lists, in order, with the framework's answers. */
std::vector<std::pair<juce::String, bool>> collectSystemReportCpuFeatures();

/** The report: lines ending in CR LF, groups separated by empty lines, labels padded to line up. */
juce::String makeSystemReport (const SystemReportFacts& facts);

/** The report of this machine now. */
inline juce::String makeSystemReport() { return makeSystemReport (collectSystemReportFacts()); }
}   // namespace QO
