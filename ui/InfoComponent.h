#pragma once
// The editor's about box: on the left the data-use setting (a heading, a check box bound to the user's consent,
// the privacy-policy link); on the right the system report with a copy button and the support and
// software-licence links. Links open through the one link opener. The box is made hidden with the editor and
// shown later, so the report's time is taken again each time it is shown.
#include "ui/DataUseConsent.h"
#include "ui/LinkButton.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/SupportReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace QO
{
class InfoComponent : public juce::Component, public DataUseConsent::Listener
{
public:
    /** Shows and sets the given consent (which outlives the box) and reports this machine. */
    explicit InfoComponent (DataUseConsent& consent);

    /** Reports given facts (tests). */
    InfoComponent (DataUseConsent& consent, const SupportReportFacts& facts);

    ~InfoComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void consentChanged (bool given) override;
    /** Shown, the report gives the time and up-time of that moment (the reports' clock), the other facts as the
        box was given them. */
    void visibilityChanged() override;

    /** The file the software-licences link opens: "ThirdParty.html" in the product's common folder. */
    static juce::File thirdPartyLicencesFile();

    juce::Label& getDataUseHeading() noexcept { return *dataUseHeading; }
    juce::ImageButton& getCheckBox() noexcept { return *checkBox; }
    juce::Label& getAgreementLabel() noexcept { return *agreementLabel; }
    LinkButton& getPrivacyPolicyLink() noexcept { return *privacyPolicyLink; }
    juce::Label& getSystemHeading() noexcept { return *systemHeading; }
    juce::TextEditor& getReportField() noexcept { return *reportField; }
    juce::TextButton& getCopyButton() noexcept { return *copyButton; }
    LinkButton& getSupportLink() noexcept { return *supportLink; }
    LinkButton& getLicencesLink() noexcept { return *licencesLink; }
    const juce::Font& getTextFont() const noexcept { return textFont; }
    const juce::String& getReport() const noexcept { return report; }

private:
    DataUseConsent& consent;
    std::unique_ptr<LookAndFeel_QO> lookAndFeel;   // outlives every child
    juce::Font titleFont;
    juce::Font textFont;
    SupportReportFacts facts;   // as given; their time is the time the box was last shown
    juce::String report;
    std::unique_ptr<juce::Label> dataUseHeading;
    std::unique_ptr<juce::ImageButton> checkBox;
    std::unique_ptr<juce::Label> agreementLabel;
    std::unique_ptr<LinkButton> privacyPolicyLink;
    std::unique_ptr<juce::Label> systemHeading;
    std::unique_ptr<juce::TextEditor> reportField;
    std::unique_ptr<juce::TextButton> copyButton;
    std::unique_ptr<LinkButton> supportLink;
    std::unique_ptr<LinkButton> licencesLink;

    JUCE_DECLARE_NON_COPYABLE (InfoComponent)
};
}   // namespace QO
