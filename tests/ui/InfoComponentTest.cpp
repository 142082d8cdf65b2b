#include "ui/InfoComponent.h"

#include "analytics/ui/AgreementConsent.h"

#include "ui/Localisation.h"
#include "ui/SupportReport.h"
#include "ui/UiPalette.h"
#include "ui/platform/SystemIdentity.h"

#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tests/ui/FakeLinkHandler.h"
#include "tests/ui/PixelProbes.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace P = QO::UiPalette;

namespace
{
/** An agreement on its own settings file, removed afterwards. */
struct TestAgreement
{
    explicit TestAgreement (bool agreed)
    {
        folder.createDirectory();
        agreement = std::make_unique<DataUseAgreement> (folder.getChildFile ("analytics_settings.json"));
        agreement->agreed = agreed;
        consent = std::make_unique<AgreementConsent> (*agreement);
        qotest::pumpMessages (10);
    }
    ~TestAgreement()
    {
        consent.reset();
        agreement.reset();
        folder.deleteRecursively();
    }
    const juce::File folder = qotest::uniqueTempFolder ("qo-info");
    std::unique_ptr<DataUseAgreement> agreement;
    std::unique_ptr<AgreementConsent> consent;   // what the box is given
};

/** Installs a translation table for the life of the object: the given text, else the built-in English. */
struct ScopedTranslation
{
    ScopedTranslation() { juce::LocalisedStrings::setCurrentMappings (QO::createBuiltInTranslationTable().release()); }
    explicit ScopedTranslation (const juce::String& text)
    {
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (text, true));
    }
    ~ScopedTranslation() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

QO::SupportReportFacts twoDisplayFacts()
{
    QO::SupportReportFacts f;
    f.productVersion = "3.0.4";
    f.platformName = "Linux";
    f.hostDescription = "Unknown";
    f.hostFileName = "qohost";
    f.now = juce::Time (2024, 2, 5, 15, 4, 5, 0, true);
    f.upTimeMs = 90061000;   // 1 day, 1 hour, 1 minute, 1 second
    f.operatingSystem = "Linux";
    f.deviceDescription = "";
    f.manufacturer = "QEMU";
    f.userRegion = "GB";
    f.userLanguage = "en";
    f.displayLanguage = "en-GB";
    f.numLogicalCpus = 8;
    f.numPhysicalCpus = 4;
    f.memoryMegabytes = 16000;
    f.cpuVendor = "GenuineIntel";
    f.cpuModel = "Test CPU";
    f.cpuSpeedMegahertz = 2400;
    f.cpuFeatures = { { "MMX", true }, { "AVX512VPOPCNTDQ", false } };
    f.fileSystemRoots = { "/" };
    f.freeBytesInHomeVolume = 123456789012;
    f.displays = { { true, { 0, 0, 1920, 1080 }, { 0, 27, 1920, 1053 }, 96.0, 1.0 },
                   { false, { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 1024 }, 144.0, 1.5 } };
    return f;
}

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

TEST (InfoComponent, ChildrenSitWhereTheBoxPutsThem)
{
    ScopedTranslation english;
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    box.setBounds (0, 28, 780, 292);
    const auto linkWidth = [&] (QO::LinkButton& link)
    {
        auto font = box.getTextFont();
        font.setUnderline (true);
        return (int) std::ceil (font.getStringWidthFloat (link.getButtonText())) + 4;
    };
    using R = juce::Rectangle<int>;
    const std::pair<juce::Component*, R> expected[] = {
        { &box.getDataUseHeading(), { 24, 132, 100, 40 } },
        { &box.getCheckBox(), { 30, 172, 14, 14 } },
        { &box.getAgreementLabel(), { 50, 172, 324, 16 } },
        { &box.getPrivacyPolicyLink(), { 54, 192, linkWidth (box.getPrivacyPolicyLink()), 16 } },
        { &box.getSystemHeading(), { 398, 20, 344, 40 } },
        { &box.getReportField(), { 404, 60, 344, 112 } },
        { &box.getCopyButton(), { 506, 185, 140, 28 } },
        { &box.getSupportLink(), { 402, 230, linkWidth (box.getSupportLink()), 16 } },
        { &box.getLicencesLink(), { 402, 250, linkWidth (box.getLicencesLink()), 16 } },
    };
    for (const auto& [child, bounds] : expected)
    {
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
        EXPECT_TRUE (child->isVisible());
        EXPECT_EQ (child->getParentComponent(), &box);
    }
    box.setSize (500, 200);
    EXPECT_EQ (box.getReportField().getBounds(), R (404, 60, 344, 112)) << "the box's size changes nothing";

    EXPECT_EQ (box.getDataUseHeading().getText(), "Data Use");
    EXPECT_EQ (box.getLicencesLink().getButtonText(), "Third-party Software License");
    EXPECT_EQ (box.getCopyButton().getButtonText(), QO::getLocalisedText (QO::infoDialogSystemInfoCopy));
    EXPECT_EQ (box.getReport(), QO::buildSupportReport (twoDisplayFacts()));
    EXPECT_EQ (box.getReportField().getText(), box.getReport().replace ("\r\n", "\n")) << "the field shows it";
    EXPECT_TRUE (box.getReportField().isReadOnly());
    EXPECT_TRUE (box.getReportField().isMultiLine());
    EXPECT_EQ (box.getLicencesLink().findColour (juce::HyperlinkButton::textColourId), P::link);
    EXPECT_EQ (&box.getLookAndFeel(), &box.getCopyButton().getLookAndFeel());
    EXPECT_NE (dynamic_cast<QO::LookAndFeel_QO*> (&box.getLookAndFeel()), nullptr);
}

TEST (InfoComponent, PaintsBackgroundPanelAndRule)
{
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    box.setSize (780, 292);
    box.removeAllChildren();   // the painting alone
    const auto image = qotest::snapshotOf (box);
    EXPECT_TRUE (qotest::pixelNear (image, 1, 1, P::background));
    EXPECT_TRUE (qotest::pixelNear (image, 20, 60, P::panel));
    EXPECT_TRUE (qotest::pixelNear (image, 776, 288, P::background)) << "the panel's rounded corner";
    EXPECT_GT (qotest::countPixelsNear (image, { 30, 115, 344, 2 }, P::panel.interpolatedWith (P::labelText, 0.5f), 12),
               300)
        << "a one-pixel rule centred on y 116";

    QO::InfoComponent narrow (*t.consent, twoDisplayFacts());
    narrow.setSize (8, 292);
    narrow.removeAllChildren();
    const auto thin = qotest::snapshotOf (narrow);
    EXPECT_TRUE (qotest::pixelNear (thin, 4, 100, P::background)) << "no panel in a box 8 wide";
}

TEST (InfoComponent, CheckBoxFollowsConsentBothWays)
{
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    box.setBounds (0, 0, 780, 292);
    auto& check = box.getCheckBox();
    EXPECT_TRUE (check.getToggleState());

    // The box shows the checked picture, scaled from 28 to 14 pixels, while consent is given.
    const auto drawn = [] (const char* name)
    {
        int size = 0;
        const char* data = BinaryData::getNamedResource (name, size);
        const auto picture = juce::ImageCache::getFromMemory (data, size);
        qotest::PaintProbe probe (
            14, 14,
            [&] (juce::Graphics& g)
            { g.drawImage (picture, 0, 0, 14, 14, 0, 0, picture.getWidth(), picture.getHeight()); });
        return qotest::snapshotOf (probe);
    };
    const auto sameImage = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 14; ++x)
                if (! qotest::pixelNear (a, x, y, b.getPixelAt (x, y), 2))
                    return false;
        return true;
    };
    const auto on = drawn ("qo_check_on_png"), off = drawn ("qo_check_off_png");
    ASSERT_FALSE (sameImage (on, off));
    EXPECT_TRUE (sameImage (qotest::snapshotOf (check), on));

    check.triggerClick();
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! (bool) t.agreement->agreed.getValue(); }, qotest::kPatientWaitMs));
    EXPECT_FALSE (check.getToggleState());
    // A triggered click shows the pressed state until it has been painted once.
    (void) qotest::snapshotOf (check);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return check.getState() == juce::Button::buttonNormal; }, qotest::kPatientWaitMs));
    EXPECT_TRUE (sameImage (qotest::snapshotOf (check), off));

    t.agreement->agreed = true;   // another view gives consent
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return check.getToggleState(); }, qotest::kPatientWaitMs));
    EXPECT_TRUE ((bool) t.agreement->agreed.getValue());
}

TEST (InfoComponent, AClickAfterTheBoxIsGoneChangesNothing)
{
    TestAgreement t (true);
    auto box = std::make_unique<QO::InfoComponent> (*t.consent, twoDisplayFacts());
    auto onClick = box->getCheckBox().onClick;
    auto onCopy = box->getCopyButton().onClick;
    juce::SystemClipboard::copyTextToClipboard ("before");
    box.reset();
    onClick();
    onCopy();
    EXPECT_TRUE ((bool) t.agreement->agreed.getValue());
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
}

TEST (InfoComponent, CopyPutsTheExactReportOnTheClipboard)
{
    TestAgreement t (true);
    QO::InfoComponent box (*t.consent, twoDisplayFacts());
    juce::SystemClipboard::copyTextToClipboard ("before");
    box.getCopyButton().triggerClick();
    const auto report = QO::buildSupportReport (twoDisplayFacts());
    EXPECT_TRUE (
        qotest::pumpMessagesUntil ([&] { return juce::SystemClipboard::getTextFromClipboard() == report; }, qotest::kPatientWaitMs));
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains ("\r\n  Scale: 1.5\r\n"));
}

TEST (InfoComponent, LinksReachTheHandlerAsOneArgumentAndOtherSchemesAreRefused)
{
    qotest::ScopedCommonFolder common;
    const auto licences = QO::InfoComponent::thirdPartyLicencesFile();
    EXPECT_EQ (licences, getCommonAppDataFolder().getChildFile ("ThirdParty.html"));
    licences.create();
    licences.replaceWithText ("<html></html>");

    struct Case
    {
        const char* what;
        juce::String privacy, support;
        bool opens;
    };
    const Case cases[] = {
        { "web addresses, quotes and shell characters included", "https://qobeta.example/privacy",
          "https://qobeta.example/support?q=\"$(touch${IFS}pwned)\"&r=`id`;echo", true },
        { "other schemes", "javascript:alert(1)", "ftp://qobeta.example/support", false },
        { "a command line", "xterm -e id", "-https://x", false },
    };
    for (const auto& c : cases)
    {
        ScopedTranslation translation ("\"LinkPrivacyPolicy\" = \"" + c.privacy.replace ("\"", "\\\"")
                                       + "\"\n\"LinkSupport\" = \"" + c.support.replace ("\"", "\\\"") + "\"\n");
        TestAgreement t (false);
        QO::InfoComponent box (*t.consent, twoDisplayFacts());
        EXPECT_EQ (box.getPrivacyPolicyLink().getTarget(), c.privacy) << c.what;
        EXPECT_EQ (box.getSupportLink().getTarget(), c.support) << c.what;

        for (auto* link : { &box.getPrivacyPolicyLink(), &box.getSupportLink() })
        {
            qotest::FakeLinkHandler handler;
            link->triggerClick();
            if (c.opens)
            {
                EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return handler.output().existsAsFile(); }, qotest::kPatientWaitMs));
                EXPECT_EQ (handler.received(), "1\n" + link->getTarget()) << c.what;
            }
            else
            {
                qotest::pumpMessages (300);
                EXPECT_FALSE (handler.output().existsAsFile()) << c.what << ": " << link->getTarget();
            }
        }

        qotest::FakeLinkHandler handler;
        box.getLicencesLink().triggerClick();
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return handler.output().existsAsFile(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (handler.received(), "1\n" + juce::URL (licences).toString (false)) << c.what;
    }
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
}

TEST (InfoComponent, LicencesPageInstallsWhereTheBoxOpensIt)
{
    // The build's install destination of the page and the common folder the box reads agree.
    AppDataFolders::setCommonRootOverride ({});
    EXPECT_EQ (QO::InfoComponent::thirdPartyLicencesFile().getParentDirectory().getFullPathName(),
               QO_INSTALLED_COMMON_DATA_DIR);
    const juce::File page (QO_THIRD_PARTY_PAGE);
    ASSERT_TRUE (page.existsAsFile());
    const auto text = page.loadFileAsString();
    for (const char* name :
         { "JUCE", "picojson", "pystring", "RapidXml", "UTF8-CPP", "stb_truetype", "Minizip", "zlib", "M PLUS 1",
           "Quicksand", "Noto Serif CJK JP", "CMU Pronouncing Dictionary", "GNU General Public License" })
        EXPECT_TRUE (text.contains (name)) << name;
}
