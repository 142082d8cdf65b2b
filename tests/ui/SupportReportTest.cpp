// The support report: its exact text for known facts, the numbers, CPU features and maker it is made of, the
// facts read from this machine and its displays, the Linux layer's model, language, region and display language
// from a given firmware folder and environment, and the about box's time taken when the box is shown.
#include "ui/InfoComponent.h"
#include "ui/SupportReport.h"
#include "ui/platform/SystemIdentity.h"

#include "settings/DisplayLanguage.h"

#include "tests/ui/InfoComponentSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace supportReportTest
{
using qotest::infobox::twoDisplayFacts;

namespace
{
/** The environment the locale is read from while a test sets it. */
std::map<std::string, std::string> environment;

// Serves as the variable lookup that SystemIdentity calls. An absent name gives null and a name
// set to "" gives an empty string, so the two stay distinct. The pointer leads into the map's own
// string and is good only until the map is assigned or cleared.
const char* environmentVariable (const char* name)
{
    const auto found = environment.find (name);
    return found != environment.end() ? found->second.c_str() : nullptr;
}

/** The locale environment, the firmware folder and the display language given for a while. */
struct ScopedLinuxFacts
{
    // The settings are process-wide, so two of these must not overlap: the end of one would undo
    // the other. The variables are taken by value, so the caller's case table keeps its copy when
    // they are moved into the map.
    ScopedLinuxFacts (std::map<std::string, std::string> variables, const juce::File& firmware,
                      const juce::String& displayLanguage)
    {
        environment = std::move (variables);
        QO::SystemIdentity::setEnvironmentForTesting (&environmentVariable);
        QO::SystemIdentity::setFirmwareFolderForTesting (firmware);
        DisplayLanguage::setOverrideForTesting (displayLanguage);
    }
    ~ScopedLinuxFacts()
    {
        // The lookup is taken out before the map is cleared, so no read goes through it to strings
        // that are gone.
        QO::SystemIdentity::setEnvironmentForTesting (nullptr);
        QO::SystemIdentity::setFirmwareFolderForTesting ({});
        DisplayLanguage::setOverrideForTesting ({});
        environment.clear();
    }
};

// Both report clocks read this one number, so a test moves the time and the up time together by
// setting it.
juce::int64 clockMillis = 0;
juce::Time clockNow()
{
    return juce::Time (clockMillis);
}
juce::int64 clockUpTime()
{
    // Deriving the up time from the same number lets the test work it out: 1'700'000'000'000 gives
    // 242'857'142'857 after whole-number division.
    return clockMillis / 7;
}

// Cuts the text between the label and the next CRLF. Callers pass the label with its padding
// spaces, so the value comes back without them. A label that is not found gives an empty string.
juce::String lineOf (const juce::String& report, const char* label)
{
    return report.fromFirstOccurrenceOf (label, false, false).upToFirstOccurrenceOf ("\r\n", false, false);
}

// Each entry gets a CRLF, the last one too, so an empty entry at the end makes the text finish
// with a blank line.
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
    // Spacing counts here: the column padding, the blank lines between sections and the empty
    // value after "Device type:" must all match. A change to the layout of the report has to be
    // made here too.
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
    // Whole values lose their decimals and others keep six significant digits: 1.2345678 becomes
    // 1.23457, and 96.0000001 rounds to 96.
    const std::pair<double, const char*> numbers[] = {
        { 144.0, "144" }, { 2.0, "2" }, { 1.5, "1.5" }, { 96.0000001, "96" }, { 1.2345678, "1.23457" }
    };
    for (const auto& [value, text] : numbers)
        EXPECT_EQ (QO::shortNumber (value), text);

    juce::StringArray names;
    for (const auto& feature : QO::collectCpuFeatures())
        names.add (feature.first);
    // Joining the names checks their order as well as their spelling. There are 23 of them, the
    // number the test of this machine's facts expects.
    EXPECT_EQ (names.joinIntoString (" "),
               "MMX FMA3 FMA4 SSE SSE2 SSE3 SSSE3 SSE4.1 SSE4.2 3DNOW AVX AVX2 AVX512F "
               "AVX512BW AVX512CD AVX512DQ AVX512ER AVX512IFMA AVX512PF AVX512VBMI "
               "AVX512VL AVX512VPOPCNTDQ Neon");

    const auto folder = qotest::uniqueTempFolder ("qo-dmi");
    folder.createDirectory();
    // The maker is the first line without its outer spaces. A line that is blank after trimming
    // counts as no maker and gives "Unknown", like the missing file below.
    const std::pair<const char*, const char*> vendors[] = {
        { "QEMU\n", "QEMU" }, { "  Example Systems Ltd  \nsecond line\n", "Example Systems Ltd" }, { "\n", "Unknown" }
    };
    for (const auto& [content, maker] : vendors)
    {
        const auto file = folder.getChildFile ("sys_vendor");
        // The same file is overwritten for each case, so the answer has to follow its present
        // content.
        file.replaceWithText (content);
        EXPECT_EQ (QO::SystemIdentity::manufacturerFrom (file), maker);
    }
    EXPECT_EQ (QO::SystemIdentity::manufacturerFrom (folder.getChildFile ("missing")), "Unknown");
    folder.deleteRecursively();
}

TEST (SupportReport, FactsOfThisMachineAndItsDisplays)
{
    // Only facts that hold on every machine running these tests get exact values. The manufacturer
    // need only be non-empty, because it falls back to "Unknown".
    const auto facts = QO::collectSupportReportFacts();
    EXPECT_EQ (facts.productVersion, "3.0.4");
    EXPECT_EQ (facts.hostDescription, "Unknown");
    EXPECT_EQ (facts.operatingSystem, "Linux");
    EXPECT_FALSE (facts.manufacturer.isEmpty());
    EXPECT_EQ (facts.cpuFeatures.size(), 23u);

    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    // An assertion that stops the test, because the loop below uses one index for both lists and
    // would read past the end of the shorter one.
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
    // This needs the first display in the list to be the main one, since the number and the
    // "(main)" mark stand in the same heading.
    EXPECT_TRUE (report.contains ("\r\nDisplay 1 (main):\r\n  Total area: "));
    EXPECT_TRUE (report.endsWith ("\r\nOrientation: Upright\r\n\r\n"));
}

TEST (SupportReport, LinuxFactsComeFromTheLocaleTheDisplayLanguageAndTheFirmware)
{
    struct Case
    {
        // The variables and the display language are what the case sets; the last three texts are
        // what the facts and the report must then show.
        std::map<std::string, std::string> environment;
        const char* displayLanguage;
        const char *language, *region, *shownDisplayLanguage;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and a variable set to "" counts as
    // unset. The encoding and the modifier are dropped, so "sr_RS.UTF-8@latin" gives "sr" and
    // "RS". "pt" has no region, while "C", "POSIX" and an empty environment give neither part. A
    // display language of "C" is shown as empty.
    const Case cases[] = {
        { { { "LANG", "en_GB.UTF-8" } }, "en-GB", "en", "GB", "en-GB" },
        { { { "LANG", "en_GB.UTF-8" }, { "LC_MESSAGES", "ja_JP.eucJP" } }, "ja-JP", "ja", "JP", "ja-JP" },
        { { { "LC_ALL", "de_AT@euro" }, { "LC_MESSAGES", "ja_JP.UTF-8" }, { "LANG", "fr_FR" } }, "de-AT", "de", "AT",
          "de-AT" },
        { { { "LC_ALL", "" }, { "LC_MESSAGES", "" }, { "LANG", "sr_RS.UTF-8@latin" } }, "sr-RS", "sr", "RS", "sr-RS" },
        { { { "LANG", "pt" } }, "pt", "pt", "", "pt" },
        { { { "LANG", "C.UTF-8" } }, "C", "", "", "" },
        { { { "LC_ALL", "POSIX" } }, "C", "", "", "" },
        { {}, "C", "", "", "" },
    };
    const auto folder = qotest::uniqueTempFolder ("qo-firmware");
    folder.createDirectory();
    folder.getChildFile ("sys_vendor").replaceWithText ("Example Systems Ltd\n");
    // The spaces around the model are there to be trimmed: the facts must hold "Example Box 3000"
    // alone.
    folder.getChildFile ("product_name").replaceWithText ("  Example Box 3000  \n");
    for (const auto& c : cases)
    {
        // Lives for one pass of the loop, so each case starts after the previous one's settings
        // have been undone.
        const ScopedLinuxFacts given (c.environment, folder, c.displayLanguage);
        // Read after the case's environment is in place, so a failure message names the locale
        // under test.
        SCOPED_TRACE (QO::SystemIdentity::userLocaleName().toStdString());
        const auto facts = QO::collectSupportReportFacts();
        EXPECT_EQ (facts.userLanguage, c.language);
        EXPECT_EQ (facts.userRegion, c.region);
        EXPECT_EQ (facts.displayLanguage, c.shownDisplayLanguage);
        EXPECT_EQ (facts.deviceDescription, "Example Box 3000");
        EXPECT_EQ (facts.manufacturer, "Example Systems Ltd");
        const auto report = QO::buildSupportReport (facts);
        // The values are looked up again in the finished text, which shows that each fact lands on
        // its own line and not on a neighbouring one.
        EXPECT_EQ (lineOf (report, "User language:    "), c.language);
        EXPECT_EQ (lineOf (report, "User region:      "), c.region);
        EXPECT_EQ (lineOf (report, "Display language: "), c.shownDisplayLanguage);
        EXPECT_EQ (lineOf (report, "Device type:      "), "Example Box 3000");
    }

    // Firmware without the entries (or none readable): no model, and the maker "Unknown".
    folder.getChildFile ("product_name").deleteFile();
    folder.getChildFile ("sys_vendor").deleteFile();
    // The loop's settings ended with its last pass, so the folder, now without its two files, has
    // to be given again.
    const ScopedLinuxFacts given ({}, folder, "C");
    const auto facts = QO::collectSupportReportFacts();
    EXPECT_EQ (facts.deviceDescription, "");
    EXPECT_EQ (facts.manufacturer, "Unknown");
    folder.deleteRecursively();
}

TEST (SupportReport, TheAboutBoxGivesTheTimeItIsShownAt)
{
    // Declared before the box, which is given its consent object, so it is destroyed after the
    // box.
    qotest::infobox::TestAgreement t (true);
    const auto given = twoDisplayFacts();
    QO::InfoComponent box (*t.consent, given);
    EXPECT_EQ (box.getReport(), QO::buildSupportReport (given)) << "made hidden, the box holds what it was given";

    // Installed only after the first check, which expects the times that came with the given
    // facts.
    QO::setReportClocksForTesting (&clockNow, &clockUpTime);
    // The two times are 754 seconds apart, so a box that kept the time of its first showing would
    // fail on the second pass.
    for (const auto millis : { juce::int64 (1'700'000'000'000), juce::int64 (1'700'000'754'000) })
    {
        // Set before the box is shown, because the box reads the clocks during that call.
        clockMillis = millis;
        box.setVisible (true);
        auto expected = given;
        // Only the time and the up time are replaced; the rest of the report must still come from
        // the facts the box was made with.
        expected.now = juce::Time (millis);
        expected.upTimeMs = millis / 7;
        EXPECT_EQ (box.getReport(), QO::buildSupportReport (expected));
        EXPECT_EQ (lineOf (box.getReport(), "Time and date:    "), juce::Time (millis).toString (true, true));
        // The field holds plain line feeds while the report keeps CRLF, so the endings are
        // converted before comparing.
        EXPECT_EQ (box.getReportField().getText(), box.getReport().replace ("\r\n", "\n")) << "the field shows it";
        // The clock moves on by a second while the box is open, which must not change the report.
        clockMillis += 1000;
        EXPECT_EQ (box.getReport(), QO::buildSupportReport (expected)) << "while shown, the report stands";
        // Hidden again so that the next pass is a real change from hidden to shown.
        box.setVisible (false);
    }
    // Null brings the real clocks back for later tests. The check after it proves this, as real
    // time is past the last fixed time.
    QO::setReportClocksForTesting (nullptr, nullptr);
    EXPECT_GT (QO::reportTimeNow().toMilliseconds(), juce::int64 (1'700'000'754'000));
}
}   // namespace supportReportTest
