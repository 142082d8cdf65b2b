/*
 * Builds the system report as plain text in two steps. collectSystemReportFacts queries the system
 * and fills a SystemReportFacts, and makeSystemReport lays those facts out in a fixed order of
 * sections. A new entry therefore needs a field, a reading in the first function and a line in the
 * second. Values that may be absent stay optional until the text is written, where each gets its
 * own substitute.
 */
#include "devtools/SystemReport.h"

#include "ui/BoundsText.h"
#include "ui/platform/SystemIdentity.h"

#include <cstdlib>

namespace QO
{
namespace
{
constexpr const char* newLine = "\r\n";

// Pads a label with spaces so that the values of a section start in one column. "Host name:" has
// 10 characters and gets 8 spaces at width 18. A label longer than the width is not cut and would
// push its value out of line, so the width must exceed the longest label: "Common application data
// folder:" has 31 characters and its section uses 32.
juce::String label (const char* text, int width)
{
    return juce::String (text).paddedRight (' ', width);
}

juce::String pathOf (juce::File::SpecialLocationType type)
{
    return juce::File::getSpecialLocation (type).getFullPathName();
}

// Keeps an unset variable (nullopt) apart from one set to empty text. The value is copied into a
// String at once, as the pointer from getenv may not outlast a later change to the environment.
std::optional<juce::String> environmentVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return juce::String::fromUTF8 (value);
    return std::nullopt;
}
}   // namespace

std::vector<std::pair<juce::String, bool>> collectSystemReportCpuFeatures()
{
    // The about box's list without the fused multiply-add rows, which this report never had.
    auto features = collectCpuFeatures();
    // Matches by prefix, so every row whose name starts with "FMA" goes, whatever follows; the
    // others keep their order.
    std::erase_if (features, [] (const auto& feature) { return feature.first.startsWith ("FMA"); });
    return features;
}

SystemReportFacts collectSystemReportFacts()
{
    using S = juce::SystemStats;
    using F = juce::File;
    SystemReportFacts f;
    f.now = reportTimeNow();
    f.upTimeMs = reportUpTimeMs();
    f.compilationDate = juce::Time::getCompilationDate();

    f.operatingSystem = S::getOperatingSystemName();
    f.hostName = S::getComputerName();
    f.deviceDescription = SystemIdentity::deviceDescription();   // the framework knows none of these here
    f.manufacturer = SystemIdentity::manufacturer();
    f.logonName = S::getLogonName();
    f.fullUserName = S::getFullUserName();
    f.userRegion = SystemIdentity::userRegion();
    f.userLanguage = SystemIdentity::userLanguage();
    f.displayLanguage = SystemIdentity::displayLanguage();

    // Assigns only the CpuReportFacts part of f, so the fields filled above and below are left
    // alone.
    static_cast<CpuReportFacts&> (f) = collectCpuReportFacts (collectSystemReportCpuFeatures());

    f.currentWorkingDirectory = F::getCurrentWorkingDirectory().getFullPathName();
    f.currentApplicationFile = pathOf (F::currentApplicationFile);
    f.currentExecutableFile = pathOf (F::currentExecutableFile);
    f.invokedExecutableFile = pathOf (F::invokedExecutableFile);

    f.userHome = pathOf (F::userHomeDirectory);
    f.userDesktop = pathOf (F::userDesktopDirectory);
    f.userDocuments = pathOf (F::userDocumentsDirectory);
    f.userApplicationData = pathOf (F::userApplicationDataDirectory);
    f.userMusic = pathOf (F::userMusicDirectory);
    f.userMovies = pathOf (F::userMoviesDirectory);
    f.userPictures = pathOf (F::userPicturesDirectory);
    f.commonApplicationData = pathOf (F::commonApplicationDataDirectory);
    f.commonDocuments = pathOf (F::commonDocumentsDirectory);
    f.temporary = pathOf (F::tempDirectory);

    juce::Array<F> roots;
    F::findFileSystemRoots (roots);
    for (const auto& root : roots)
        f.fileSystemRoots.add (root.getFullPathName());
    // This is the free space of the whole volume that holds the home folder.
    f.freeBytesInHomeVolume = F::getSpecialLocation (F::userHomeDirectory).getBytesFreeOnVolume();

    // The braces fill the entry by position, so their order must follow the order of its fields.
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        f.displays.push_back ({ display.isMain, display.totalArea, display.userArea, display.dpi, display.scale });

    // true asks for IPv6 addresses as well as IPv4.
    for (const auto& address : juce::IPAddress::getAllAddresses (true))
        f.ipAddresses.add (address.toString());
    // Null addresses are skipped, and one reported more than once is listed once.
    for (const auto& mac : juce::MACAddress::getAllAddresses())
        if (! mac.isNull())
            f.macAddresses.addIfNotAlreadyThere (mac.toString ("-"));

    f.pathVariable = environmentVariable ("Path");
    f.homeVariable = environmentVariable ("HOME");
    return f;
}

juce::String makeSystemReport (const SystemReportFacts& f)
{
    juce::String r;
    // Reserves room up front so that the many appends below needn't keep reallocating; a longer
    // report still grows past it.
    r.preallocateBytes (8192);
    // Ends each piece of text with CR LF; an empty argument gives the blank line between sections.
    const auto line = [&r] (const juce::String& text) { r << text << newLine; };

    line ("Here are a few system statistics...");
    line ({});
    line (label ("Time and date:", 18) + f.now.toString (true, true));
    // The "0" is the text used when the up-time comes to zero.
    line (label ("System up-time:", 18) + juce::RelativeTime::milliseconds (f.upTimeMs).getDescription ("0"));
    // The second argument leaves out the time, so only the date of compilation is shown.
    line (label ("Compilation date:", 18) + f.compilationDate.toString (true, false));
    line ({});
    line (label ("Operating system:", 18) + f.operatingSystem);
    line (label ("Host name:", 18) + f.hostName);
    line (label ("Device type:", 18) + f.deviceDescription);
    line (label ("Manufacturer:", 18) + f.manufacturer);
    line (label ("User logon name:", 18) + f.logonName);
    line (label ("Full user name:", 18) + f.fullUserName);
    line (label ("User region:", 18) + f.userRegion);
    line (label ("User language:", 18) + f.userLanguage);
    line (label ("Display language:", 18) + f.displayLanguage);
    line ({});
    // Appended as it comes, without the line end that line() would add.
    r << buildCpuReportLines (f);
    line ({});
    line (label ("Current working directory:", 28) + f.currentWorkingDirectory);
    line (label ("Current application file:", 28) + f.currentApplicationFile);
    line (label ("Current executable file:", 28) + f.currentExecutableFile);
    line (label ("Invoked executable file:", 28) + f.invokedExecutableFile);
    line ({});
    line (label ("User home folder:", 32) + f.userHome);
    line (label ("User desktop folder:", 32) + f.userDesktop);
    line (label ("User documents folder:", 32) + f.userDocuments);
    line (label ("User application data folder:", 32) + f.userApplicationData);
    line (label ("User music folder:", 32) + f.userMusic);
    line (label ("User movies folder:", 32) + f.userMovies);
    line (label ("User pictures folder:", 32) + f.userPictures);
    line (label ("Common application data folder:", 32) + f.commonApplicationData);
    line (label ("Common documents folder:", 32) + f.commonDocuments);
    line (label ("Local temp folder:", 32) + f.temporary);
    line ({});
    line ("File System roots: " + f.fileSystemRoots.joinIntoString (", "));
    // Written in a fitting unit with one decimal: 2,147,483,648 bytes appear as "2.0 GB".
    line ("Free space in home folder: " + juce::File::descriptionOfSizeInBytes (f.freeBytesInHomeVolume));
    line ({});

    // Numbers follow the order of the list and start at 1; the main display is marked by "(main)",
    // wherever it stands. Each block ends with its own blank line, so with no displays nothing is
    // written here.
    int number = 1;
    for (const auto& display : f.displays)
    {
        line ("Display " + juce::String (number++) + (display.isMain ? " (main)" : "") + ":");
        line ("  Total area: " + boundsToString (display.totalArea));
        line ("  User area:  " + boundsToString (display.userArea));
        line ("  DPI: " + juce::String (display.dpi));
        line ("  Scale: " + juce::String (display.scale));
        line ({});
    }
    line ("Orientation: Upright");   // the only orientation this platform reports
    line ({});
    line ("Network IP addresses: ");
    for (const auto& address : f.ipAddresses)
        line ("   " + address);
    line ({});
    line ("Network card MAC addresses: ");
    for (const auto& mac : f.macAddresses)
        line (mac);
    line ({});
    line ({});
    line ("Environment Variable:");
    // An unset Path is reported as "Undefined", while one set to empty text shows nothing after
    // the label. For HOME the two cases look the same, since its substitute is an empty string.
    line ("Path: " + f.pathVariable.value_or ("Undefined"));
    line ("HOME: " + f.homeVariable.value_or (juce::String()));
    line ({});
    return r;
}
}   // namespace QO
