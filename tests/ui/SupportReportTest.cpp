// The support report: its exact text for known facts, the numbers, CPU features and maker it is made of, and the
// facts read from this machine and its displays.
#include "ui/SupportReport.h"
#include "ui/platform/SystemIdentity.h"

#include "tests/ui/InfoComponentSupport.h"

#include <gtest/gtest.h>

namespace supportReportTest
{
using qotest::infobox::twoDisplayFacts;

namespace
{
juce::String crlfLines (std::initializer_list<const char*> lines)
{
    juce::String text;
    for (const char* line : lines)
        text << line << "\r\n";
    return text;
}
}   // namespace

TEST (SupportReport, ExactTextForTwoDisplaysAndAnUnknownHost)
{
    const auto expected = crlfLines ({
        "RI Zuvi version:  3.0.4 (Linux)",
        "Host DAW:         Unknown",
        "Host file:        qohost",
        "",
        "Time and date:    5 Mar 2024 3:04:05pm",
        "System up-time:   1 day 1 hr",
        "",
        "Operating system: Linux",
        "Device type:      ",
        "Manufacturer:     QEMU",
        "User region:      GB",
        "User language:    en",
        "Display language: en-GB",
        "",
        "Number of logical CPUs:  8",
        "Number of physical CPUs: 4",
        "Memory size:             16000 MB",
        "CPU vendor:              GenuineIntel",
        "CPU model:               Test CPU",
        "CPU speed:               2400 MHz",
        "CPU has MMX:             yes",
        "CPU has AVX512VPOPCNTDQ: no",
        "",
        "File System roots: /",
        "Free space in home folder: 115.0 GB",
        "",
        "Display 1 (main):",
        "  Total area: 0 0 1920 1080",
        "  User area:  0 27 1920 1053",
        "  DPI: 96",
        "  Scale: 1",
        "",
        "Display 2:",
        "  Total area: 1920 0 1280 1024",
        "  User area:  1920 0 1280 1024",
        "  DPI: 144",
        "  Scale: 1.5",
        "",
        "Orientation: Upright",
        "",
    });
    EXPECT_EQ (QO::buildSupportReport (twoDisplayFacts()), expected);
}

TEST (SupportReport, NumbersFeaturesAndMaker)
{
    const std::pair<double, const char*> numbers[] = {
        { 144.0, "144" }, { 2.0, "2" }, { 1.5, "1.5" }, { 96.0000001, "96" }, { 1.2345678, "1.23457" }
    };
    for (const auto& [value, text] : numbers)
        EXPECT_EQ (QO::shortNumber (value), text);

    juce::StringArray names;
    for (const auto& feature : QO::collectCpuFeatures())
        names.add (feature.first);
    EXPECT_EQ (names.joinIntoString (" "),
               "MMX FMA3 FMA4 SSE SSE2 SSE3 SSSE3 SSE4.1 SSE4.2 3DNOW AVX AVX2 AVX512F "
               "AVX512BW AVX512CD AVX512DQ AVX512ER AVX512IFMA AVX512PF AVX512VBMI "
               "AVX512VL AVX512VPOPCNTDQ Neon");

    const auto folder = qotest::uniqueTempFolder ("qo-dmi");
    folder.createDirectory();
    const std::pair<const char*, const char*> vendors[] = {
        { "QEMU\n", "QEMU" }, { "  Example Systems Ltd  \nsecond line\n", "Example Systems Ltd" }, { "\n", "Unknown" }
    };
    for (const auto& [content, maker] : vendors)
    {
        const auto file = folder.getChildFile ("sys_vendor");
        file.replaceWithText (content);
        EXPECT_EQ (QO::SystemIdentity::manufacturerFrom (file), maker);
    }
    EXPECT_EQ (QO::SystemIdentity::manufacturerFrom (folder.getChildFile ("missing")), "Unknown");
    folder.deleteRecursively();
}

TEST (SupportReport, FactsOfThisMachineAndItsDisplays)
{
    const auto facts = QO::collectSupportReportFacts();
    EXPECT_EQ (facts.productVersion, "3.0.4");
    EXPECT_EQ (facts.hostDescription, "Unknown");
    EXPECT_EQ (facts.operatingSystem, "Linux");
    EXPECT_FALSE (facts.manufacturer.isEmpty());
    EXPECT_EQ (facts.cpuFeatures.size(), 23u);

    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    ASSERT_EQ (facts.displays.size(), (size_t) displays.size());
    ASSERT_FALSE (facts.displays.empty()) << "the tests run on a display (Xvfb)";
    for (size_t i = 0; i < facts.displays.size(); ++i)
    {
        EXPECT_EQ (facts.displays[i].isMain, displays.getReference ((int) i).isMain);
        EXPECT_EQ (facts.displays[i].totalArea, displays.getReference ((int) i).totalArea);
        EXPECT_EQ (facts.displays[i].userArea, displays.getReference ((int) i).userArea);
    }

    const auto report = QO::buildSupportReport (facts);
    EXPECT_TRUE (report.startsWith ("RI Zuvi version:  3.0.4 (Linux)\r\nHost DAW:         Unknown\r\n"));
    EXPECT_TRUE (report.contains ("\r\nDisplay 1 (main):\r\n  Total area: "));
    EXPECT_TRUE (report.endsWith ("\r\nOrientation: Upright\r\n\r\n"));
}

}   // namespace supportReportTest
