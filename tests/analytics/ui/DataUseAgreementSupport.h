#pragma once
// The data-use question in tests: a translation table for its texts with a given privacy address, the editor's
// look-and-feel as the process default, and an agreement on a settings file of its own.
#include "analytics/ui/DataUseAgreementComponent.h"

#include "tests/support/ScopedAppDataFolders.h"
#include "ui/LookAndFeel_QO.h"

namespace qotest::dataUse
{
// A translation table for the dialog's texts, installed for one test.
struct ScopedTexts
{
    explicit ScopedTexts (const juce::String& privacyAddress)
    {
        juce::String text ("language: English\ncountries: us\n\n"
                           "\"DataUseDialogMessage\" = \"May usage data be shared?\"\n"
                           "\"CommonPrivacyPolicy\" = \"Privacy Policy\"\n"
                           "\"DataUseDialogAccept\" = \"Accept\"\n"
                           "\"DataUseDialogDeny\" = \"Deny\"\n");
        text << "\"LinkPrivacyPolicy\" = \"" << privacyAddress.replace ("\\", "\\\\").replace ("\"", "\\\"") << "\"\n";
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (text, true));
    }
    ~ScopedTexts() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// The editor's look-and-feel as the process default, as the processor installs it: the default face is then
// the panel's face, so labels keep their font.
struct ScopedDefaultLookAndFeel
{
    ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    QO::LookAndFeel_QO lookAndFeel;
};

struct Agreement
{
    ScopedDefaultLookAndFeel defaultLookAndFeel;
    Agreement() { root.createDirectory(); }
    ~Agreement() { root.deleteRecursively(); }
    const juce::File root = qotest::uniqueTempFolder ("qo-dialog");
    DataUseAgreement agreement { root.getChildFile ("analytics_settings.json") };
};
}   // namespace qotest::dataUse
