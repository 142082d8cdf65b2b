#pragma once
// The panel of the editor's controller that asks whether usage data may be shared: the localised question, a
// link to the privacy policy, and Deny and Accept, which answer in the process-wide DataUseAgreement. The
// controller shows it while the question is open.
#include "analytics/DataUseAgreement.h"
#include "ui/LinkButton.h"
#include "ui/LookAndFeel_QO.h"

#include <juce_gui_basics/juce_gui_basics.h>

class DataUseAgreementComponent : public juce::Component
{
public:
    /** Reads its texts once, in the display language in force now; answers in DataUseAgreement::getInstance(). */
    DataUseAgreementComponent();

    /** Answers in the given agreement instead (tests). */
    explicit DataUseAgreementComponent (DataUseAgreement& agreement);

    ~DataUseAgreementComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The privacy-policy link's target for a localised address: the address when it is an http or https
        address the link opener accepts and holds no '"', '$', '`' or '\', else empty (the link stays inert). */
    static juce::String privacyPolicyTarget (const juce::String& address);

    const juce::Label& getMessage() const noexcept { return message; }
    /** Where the message's lines fall inside a label of the given width, relative to its text area's top left
        before vertical centring: the bounds of every glyph but spaces. */
    juce::Rectangle<float> messageTextBounds (int width) const;
    const QO::LinkButton& getLink() const noexcept { return link; }
    const juce::Font& getLinkFont() const noexcept { return linkFont; }
    juce::TextButton& getDenyButton() noexcept { return denyButton; }
    juce::TextButton& getAcceptButton() noexcept { return acceptButton; }

private:
    explicit DataUseAgreementComponent (DataUseAgreement* agreementOrNull);
    void answer (bool agree);
    /** The message's height at a width: 64, or what its lines need where that is more. */
    int messageHeight (int width) const;

    DataUseAgreement* const agreementOverride;
    QO::LookAndFeel_QO lookAndFeel;
    juce::Font font;
    juce::Font linkFont;   // the panel's font, underlined
    juce::Label message;
    QO::LinkButton link;
    juce::TextButton denyButton;
    juce::TextButton acceptButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DataUseAgreementComponent)
};
