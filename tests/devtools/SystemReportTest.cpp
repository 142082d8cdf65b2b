// The developers' system report: exactly the facts in their rows with CR LF everywhere, and the live report of this
// machine with its rows in order.
#include "devtools/SystemReport.h"

#include <gtest/gtest.h>

namespace systemReportTest
{

namespace
{
// Fixed facts, so that the report can be compared character by character. Values that could be
// confused differ where possible, such as the invoked file and the executable file.
QO::SystemReportFacts sampleFacts()
{
    QO::SystemReportFacts f;
    // JUCE counts months from 0, so 11 is December. The expected text formats this same value,
    // which keeps the comparison independent of time zone and locale.
    f.now = juce::Time (2026, 11, 15, 5, 12, 33);
    // The report keeps just the two largest units, "1 day 1 hr"; the extra minute and second are
    // there to show that they are dropped.
    f.upTimeMs = 90061000;   // 1 day, 1 hour, 1 minute and 1 second
    // The hour is not seen in the report, because this row is written with the date alone.
    f.compilationDate = juce::Time (2026, 11, 14, 23, 0, 0);
    f.operatingSystem = "Linux";
    f.hostName = "studio";
    // An empty fact still keeps its row: the label is written with its padding and nothing after
    // it.
    f.deviceDescription = "";
    f.manufacturer = "Maker Inc.";
    f.logonName = "sam";
    f.fullUserName = "Sam Singer";
    f.userRegion = "GB";
    f.userLanguage = "en";
    f.displayLanguage = "en-GB";
    f.numLogicalCpus = 8;
    f.numPhysicalCpus = 4;
    f.memoryMegabytes = 23552;
    f.cpuVendor = "GenuineIntel";
    f.cpuModel = "Some CPU @ 2.10GHz";
    f.cpuSpeedMegahertz = 2100;
    // The names and their order come from the real collector, while the expected text spells them
    // out, so a feature added, renamed or moved there makes the comparison fail until the text is
    // changed too.
    f.cpuFeatures = QO::collectSystemReportCpuFeatures();
    // Replaces this machine's answers with a fixed pattern: indices 0, 3, 6 and so on read "yes".
    // MMX at 0 and SSE3 at 3 are therefore "yes", and Neon at 20 is "no".
    for (size_t i = 0; i < f.cpuFeatures.size(); ++i)
        f.cpuFeatures[i].second = i % 3 == 0;
    f.currentWorkingDirectory = "/home/sam";
    f.currentApplicationFile = "/opt/QOBeta";
    f.currentExecutableFile = "/opt/QOBeta";
    f.invokedExecutableFile = "/usr/bin/QOBeta";
    f.userHome = "/home/sam";
    f.userDesktop = "/home/sam/Desktop";
    f.userDocuments = "/home/sam/Documents";
    f.userApplicationData = "/home/sam/.config";
    f.userMusic = "/home/sam/Music";
    f.userMovies = "/home/sam/Videos";
    f.userPictures = "/home/sam/Pictures";
    f.commonApplicationData = "/opt";
    f.commonDocuments = "/opt";
    f.temporary = "/tmp";
    f.fileSystemRoots = { "/" };
    // The cast comes first so that the product is worked out in 64 bits; 5368709120 does not fit
    // in a 32-bit int. The report shows it as "5.0 GB".
    f.freeBytesInHomeVolume = (juce::int64) 5 * 1024 * 1024 * 1024;
    // The main display is put second, so "(main)" has to follow the flag and not the position. The
    // DPI and scale values cover both forms of number: 96.0 is written "96" and 144.5 in full.
    f.displays = { { false, { 1920, 0, 1280, 1024 }, { 1920, 24, 1280, 1000 }, 96.0, 1.0 },
                   { true, { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 144.5, 1.5 } };
    // The two address lists are laid out differently: IP addresses are indented by three spaces,
    // MAC addresses not at all.
    f.ipAddresses = { "192.168.1.20", "fe80::1" };
    f.macAddresses = { "00-1a-2b-3c-4d-5e", "02-42-ac-11-00-02" };
    // "Path" and "HOME" unset.
    return f;
}
}   // namespace

TEST (SystemReport, IsExactlyTheFactsInTheirRowsWithCrLfEverywhere)
{
    const auto f = sampleFacts();
    // Written with plain LF for legibility and turned into CR LF in the comparison. The column
    // padding and the blank rows are part of what is compared, so a change to the report's layout
    // has to be repeated here.
    const juce::String expected = juce::String()
        + "Here are a few system statistics...\n"
          "\n"
          "Time and date:    " + f.now.toString (true, true) + "\n"
          "System up-time:   1 day 1 hr\n"
          "Compilation date: " + f.compilationDate.toString (true, false) + "\n"
          "\n"
          "Operating system: Linux\n"
          "Host name:        studio\n"
          "Device type:      \n"
          "Manufacturer:     Maker Inc.\n"
          "User logon name:  sam\n"
          "Full user name:   Sam Singer\n"
          "User region:      GB\n"
          "User language:    en\n"
          "Display language: en-GB\n"
          "\n"
          "Number of logical CPUs:  8\n"
          "Number of physical CPUs: 4\n"
          "Memory size:             23552 MB\n"
          "CPU vendor:              GenuineIntel\n"
          "CPU model:               Some CPU @ 2.10GHz\n"
          "CPU speed:               2100 MHz\n"
          "CPU has MMX:             yes\n"
          "CPU has SSE:             no\n"
          "CPU has SSE2:            no\n"
          "CPU has SSE3:            yes\n"
          "CPU has SSSE3:           no\n"
          "CPU has SSE4.1:          no\n"
          "CPU has SSE4.2:          yes\n"
          "CPU has 3DNOW:           no\n"
          "CPU has AVX:             no\n"
          "CPU has AVX2:            yes\n"
          "CPU has AVX512F:         no\n"
          "CPU has AVX512BW:        no\n"
          "CPU has AVX512CD:        yes\n"
          "CPU has AVX512DQ:        no\n"
          "CPU has AVX512ER:        no\n"
          "CPU has AVX512IFMA:      yes\n"
          "CPU has AVX512PF:        no\n"
          "CPU has AVX512VBMI:      no\n"
          "CPU has AVX512VL:        yes\n"
          "CPU has AVX512VPOPCNTDQ: no\n"
          "CPU has Neon:            no\n"
          "\n"
          "Current working directory:  /home/sam\n"
          "Current application file:   /opt/QOBeta\n"
          "Current executable file:    /opt/QOBeta\n"
          "Invoked executable file:    /usr/bin/QOBeta\n"
          "\n"
          "User home folder:               /home/sam\n"
          "User desktop folder:            /home/sam/Desktop\n"
          "User documents folder:          /home/sam/Documents\n"
          "User application data folder:   /home/sam/.config\n"
          "User music folder:              /home/sam/Music\n"
          "User movies folder:             /home/sam/Videos\n"
          "User pictures folder:           /home/sam/Pictures\n"
          "Common application data folder: /opt\n"
          "Common documents folder:        /opt\n"
          "Local temp folder:              /tmp\n"
          "\n"
          "File System roots: /\n"
          "Free space in home folder: 5.0 GB\n"
          "\n"
          "Display 1:\n"
          "  Total area: 1920 0 1280 1024\n"
          "  User area:  1920 24 1280 1000\n"
          "  DPI: 96\n"
          "  Scale: 1\n"
          "\n"
          "Display 2 (main):\n"
          "  Total area: 0 0 1920 1080\n"
          "  User area:  0 0 1920 1040\n"
          "  DPI: 144.5\n"
          "  Scale: 1.5\n"
          "\n"
          "Orientation: Upright\n"
          "\n"
          "Network IP addresses: \n"
          "   192.168.1.20\n"
          "   fe80::1\n"
          "\n"
          "Network card MAC addresses: \n"
          "00-1a-2b-3c-4d-5e\n"
          "02-42-ac-11-00-02\n"
          "\n"
          "\n"
          "Environment Variable:\n"
          "Path: Undefined\n"
          "HOME: \n"
          "\n";
    const auto report = QO::makeSystemReport (f);
    EXPECT_EQ (report, expected.replace ("\n", "\r\n"));
    // Once the CR LF pairs are removed, any CR or LF left over must have stood alone.
    EXPECT_FALSE (report.replace ("\r\n", "").containsAnyOf ("\r\n"));   // no bare CR or LF anywhere

    // Set variables are written as they are; an empty "Path" is set, not "Undefined".
    auto withVariables = f;
    // An empty string gives the optional a value, so the row reads "Path: " and nothing more.
    // "HOME" makes no such difference: unset, it was already written as an empty row above.
    withVariables.pathVariable = "";
    withVariables.homeVariable = "/home/sam";
    // The heading itself is kept in the tail, and the match runs to the end of the report, so the
    // closing blank row is checked as well.
    const auto tail = QO::makeSystemReport (withVariables).fromLastOccurrenceOf ("Environment Variable:", true, false);
    EXPECT_EQ (tail, "Environment Variable:\r\nPath: \r\nHOME: /home/sam\r\n\r\n");
}

// The values depend on the machine, so only the starts of chosen rows are checked, along with
// their order and line endings.
TEST (SystemReport, TheLiveReportHasItsRowsInOrder)
{
    // Splitting at LF alone leaves the CR at the end of each line, which the last loop relies on.
    const auto lines = juce::StringArray::fromTokens (QO::makeSystemReport(), "\n", "");
    // A subset of the rows, matched as prefixes. Those with "Linux" or a leading "/" tie this test
    // to a Linux machine.
    const char* const labels[] = { "Here are a few system statistics...",
                                   "Time and date:    ",
                                   "System up-time:   ",
                                   "Compilation date: ",
                                   "Operating system: Linux",
                                   "Manufacturer:     ",
                                   "Number of logical CPUs:  ",
                                   "CPU has MMX:             ",
                                   "CPU has Neon:            ",
                                   "Current working directory:  /",
                                   "User home folder:               /",
                                   "Local temp folder:              /",
                                   "File System roots: /",
                                   "Free space in home folder: ",
                                   "Display 1",
                                   "  Total area: ",
                                   "Orientation: Upright",
                                   "Network IP addresses: ",
                                   "Network card MAC addresses: ",
                                   "Environment Variable:",
                                   "Path: ",
                                   "HOME: " };
    // The first line not yet used. Each label is searched for from here, and moving past the match
    // means that rows in the wrong order, or one line serving two labels, fail.
    int at = 0;
    for (const auto* label : labels)
    {
        int found = -1;
        // The search ends at the first match, so later lines with the same start do not move the
        // position too far.
        for (int i = at; i < lines.size() && found < 0; ++i)
            if (lines[i].startsWith (label))
                found = i;
        // Stops the test at the first missing row, since the position for the labels after it
        // would mean nothing.
        ASSERT_GE (found, 0) << "no row \"" << label << "\" after line " << at;
        at = found + 1;
    }
    for (const auto& line : lines)
    {
        // The text after the last LF is empty and has no CR, so it is passed over. A blank row of
        // the report is not empty here: it still holds its CR.
        if (line.isNotEmpty())
        {
            EXPECT_TRUE (line.endsWithChar ('\r')) << line;
        }
    }
    // The maker comes from the platform layer (the framework knows none here); "Path" is read exactly so.
    EXPECT_TRUE (QO::makeSystemReport().contains ("Manufacturer:     " + QO::collectSystemReportFacts().manufacturer
                                                  + "\r\n"));
    // Environment names are case-sensitive on Linux, so a shell's usual "PATH" does not count as
    // "Path". The check therefore holds on machines with or without that variable.
    EXPECT_EQ (QO::collectSystemReportFacts().pathVariable.has_value(), std::getenv ("Path") != nullptr);
}

}   // namespace systemReportTest
