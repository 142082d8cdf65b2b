#pragma once
// The editor's about box: on the left the data-use setting (a heading, a check box bound to the consent of
// the data-use agreement, the privacy-policy link); on the right the system report with a copy button and
// the support and software-licence links. Links open through the one link opener.
#include "analytics/DataUseAgreement.h"
#include "ui/LinkButton.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/SupportReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace QO
{
class InfoComponent : public juce::Component, public DataUseAgreement::Listener
{
public:
    /** Listens to the process-wide agreement and reports this machine. */
    InfoComponent();

    /** Listens to a given agreement and reports given facts (tests). */
    InfoComponent (DataUseAgreement& agreement, const SupportReportFacts& facts);

    ~InfoComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void dataUseAgreementConfirmed() override;
    void analyticsConsentChanged (bool agreed) override;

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
    InfoComponent (DataUseAgreement* agreementOrNull, const SupportReportFacts& facts);
    DataUseAgreement& agreement() const;

    DataUseAgreement* const agreementOverride;
    std::unique_ptr<LookAndFeel_QO> lookAndFeel;   // outlives every child
    juce::Font titleFont;
    juce::Font textFont;
    const juce::String report;   // fixed for the box's life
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
