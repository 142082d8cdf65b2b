#pragma once
// The about box's surroundings in tests: a data-use agreement on a settings file of its own, a translation table
// installed for a while, and the facts of a machine with two displays that the support report is built from.
#include "analytics/ui/AgreementConsent.h"

#include "ui/Localisation.h"
#include "ui/SupportReport.h"

#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <memory>

namespace qotest::infobox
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

inline QO::SupportReportFacts twoDisplayFacts()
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
}   // namespace qotest::infobox
