/*
 * Builds every child of a fixed two-column panel in the constructor, because the layout,
 * visibility and consent callbacks use them without null checks. A click on the check box writes
 * to the consent, and a consent change sets the check box silently, so the two stay in step
 * without a loop. The report string is rebuilt from the stored facts on each showing and feeds
 * both the field and the copy button.
 */
#include "ui/InfoComponent.h"

#include "settings/AppDataFolders.h"
#include "ui/Localisation.h"
#include "ui/ResourceImage.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include <cmath>

namespace QO
{
namespace
{
// An id without a translation gives an empty label, not a null pointer.
std::unique_ptr<juce::Label> makeLabel (int textId, const juce::Font& font)
{
    auto label = std::make_unique<juce::Label>();
    label->setText (getLocalisedText (textId), juce::dontSendNotification);
    label->setFont (font);
    return label;
}

// The false passed to setFont keeps the font at its given height instead of fitting it to the
// button, so the width found by linkWidth holds.
std::unique_ptr<LinkButton> makeLink (int textId, const juce::URL& target, const juce::Font& textFont,
                                      juce::Justification justification)
{
    auto link = std::make_unique<LinkButton> (getLocalisedText (textId), target);
    link->setColour (juce::HyperlinkButton::textColourId, UiPalette::link);
    // Underlined without a style change: the framework's withStyle drops a typeface made from font data.
    auto font = textFont;
    font.setUnderline (true);
    link->setFont (font, false, justification);
    return link;
}

// Measures with the same underlined font that makeLink sets, rounds up and adds 4 pixels: a text
// 90.2 wide gives 91 + 4 = 95.
int linkWidth (const LinkButton& link, const juce::Font& textFont)
{
    auto font = textFont;
    font.setUnderline (true);
    return (int) std::ceil (font.getStringWidthFloat (link.getButtonText())) + 4;
}
}   // namespace

InfoComponent::InfoComponent (DataUseConsent& consentToShow)
    : InfoComponent (consentToShow, collectSupportReportFacts())
{
}

// The report is built from the facts member, so facts must stay declared before report.
InfoComponent::InfoComponent (DataUseConsent& consentToShow, const SupportReportFacts& givenFacts)
    : consent (consentToShow)
    , lookAndFeel (std::make_unique<LookAndFeel_QO>())
    , titleFont (TypefaceRegistry::fontFor (TypefaceRegistry::uiSans).withHeight (20.0f))
    , textFont (TypefaceRegistry::fontFor (TypefaceRegistry::uiSans).withHeight (16.0f))
    , facts (givenFacts)
    , report (buildSupportReport (facts))
{
    setLookAndFeel (lookAndFeel.get());

    dataUseHeading = makeLabel (infoDialogDataUse, titleFont);

    checkBox = std::make_unique<juce::ImageButton>();
    const auto off = resourceImage ("qo_check_off_png");
    const auto on = resourceImage ("qo_check_on_png");
    // The off image serves for normal and hover, the on image for pressed or toggled on; the
    // transparent overlays leave both untinted.
    checkBox->setImages (false, true, true, off, 1.0f, juce::Colour (0x00000000), off, 1.0f, juce::Colour (0x00000000),
                         on, 1.0f, juce::Colour (0x00000000));
    checkBox->setClickingTogglesState (true);
    checkBox->setToggleState (consent.isConsentGiven(), juce::dontSendNotification);
    // The button has already toggled when this runs, so its state is the new consent value.
    checkBox->onClick = [safe = juce::Component::SafePointer<InfoComponent> (this)]
    {
        if (safe != nullptr)
            safe->consent.setConsentGiven (safe->checkBox->getToggleState());
    };

    agreementLabel = makeLabel (infoDialogDataUseAgreement, textFont);
    agreementLabel->setJustificationType (juce::Justification::topLeft);

    privacyPolicyLink =
        makeLink (commonPrivacyPolicy, juce::URL::createWithoutParsing (getLocalisedText (linkPrivacyPolicy)), textFont,
                  juce::Justification::centred);

    systemHeading = makeLabel (infoDialogSystemInfo, titleFont);

    reportField = std::make_unique<juce::TextEditor>();
    reportField->setReadOnly (true);
    reportField->setMultiLine (true, true);
    reportField->setScrollbarsShown (true);
    reportField->setIndents (16, 12);
    // The editor applies its font and text colour to text added afterwards, so both are set before
    // setText.
    reportField->setFont (textFont.withHeight (14.0f));
    reportField->setColour (juce::TextEditor::backgroundColourId, UiPalette::control);
    reportField->setColour (juce::TextEditor::textColourId, UiPalette::white);
    reportField->setText (report, true);

    copyButton = std::make_unique<juce::TextButton> (getLocalisedText (infoDialogSystemInfoCopy));
    copyButton->setColour (juce::TextButton::buttonColourId, UiPalette::control);
    copyButton->setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    copyButton->onClick = [safe = juce::Component::SafePointer<InfoComponent> (this)]
    {
        // The report as the read-only field was given it: the field keeps its lines with bare line feeds,
        // and the report's CR LF line ends are what the support desk reads.
        if (safe != nullptr)
            juce::SystemClipboard::copyTextToClipboard (safe->report);
    };

    supportLink = makeLink (infoDialogSupport, juce::URL::createWithoutParsing (getLocalisedText (linkSupport)),
                            textFont, juce::Justification::left);
    licencesLink = makeLink (infoDialogThirdPartyLicense, juce::URL (thirdPartyLicencesFile()), textFont,
                             juce::Justification::left);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             dataUseHeading.get(), checkBox.get(), agreementLabel.get(), privacyPolicyLink.get(), systemHeading.get(),
             reportField.get(), copyButton.get(), supportLink.get(), licencesLink.get() })
        addAndMakeVisible (child);

    // Registered last, because consentChanged uses the check box.
    consent.addConsentListener (this);
}

// The look-and-feel belongs to this box, so it is detached before it is destroyed. The listener
// goes before the check box, which a late consentChanged would still use.
InfoComponent::~InfoComponent()
{
    setLookAndFeel (nullptr);
    consent.removeConsentListener (this);
    dataUseHeading.reset();
    checkBox.reset();
    agreementLabel.reset();
    privacyPolicyLink.reset();
    systemHeading.reset();
    reportField.reset();
    copyButton.reset();
    supportLink.reset();
    licencesLink.reset();
}

// Hiding the box also calls this, and then the old report stays. Only the two time facts are
// refreshed; the others are not collected again.
void InfoComponent::visibilityChanged()
{
    if (! isVisible())
        return;
    facts.now = reportTimeNow();
    facts.upTimeMs = reportUpTimeMs();
    report = buildSupportReport (facts);
    reportField->setText (report, true);
}

juce::File InfoComponent::thirdPartyLicencesFile()
{
    return getCommonAppDataFolder().getChildFile ("ThirdParty.html");
}

// After a click here the consent reports the value the check box already has, so nothing happens;
// a change made elsewhere is shown without running onClick.
void InfoComponent::consentChanged (bool given)
{
    if (checkBox->getToggleState() != given)
        checkBox->setToggleState (given, juce::dontSendNotification);
}

void InfoComponent::paint (juce::Graphics& g)
{
    g.fillAll (UiPalette::background);

    // Leaves a 4-pixel margin on each side: a width of 780 gives a panel of 772, and a width of 8
    // or less gives 0, so no panel is drawn.
    const int w = getWidth() > 8 ? getWidth() - 8 : 0;
    const int h = getHeight() > 8 ? getHeight() - 8 : 0;
    if (w > 0 && h > 0)
    {
        g.setColour (UiPalette::panel);
        g.fillRoundedRectangle (juce::Rectangle<int> (4, 4, w, h).toFloat(), 10.0f);
    }

    g.setColour (UiPalette::labelText);
    g.drawLine (30.0f, 116.0f, 374.0f, 116.0f, 1.0f);
}

// Positions do not depend on the box's size. Only the links are measured, so that their clickable
// area follows the translated text.
void InfoComponent::resized()
{
    dataUseHeading->setBounds (24, 132, 100, 40);
    checkBox->setBounds (30, 172, 14, 14);
    agreementLabel->setBounds (50, 172, 324, 16);
    privacyPolicyLink->setBounds (54, 192, linkWidth (*privacyPolicyLink, textFont), 16);
    systemHeading->setBounds (398, 20, 344, 40);
    reportField->setBounds (404, 60, 344, 112);
    // Centred under the report field: 506 + 70 and 404 + 172 are both 576.
    copyButton->setBounds (506, 185, 140, 28);
    supportLink->setBounds (402, 230, linkWidth (*supportLink, textFont), 16);
    licencesLink->setBounds (402, 250, linkWidth (*licencesLink, textFont), 16);
}
}   // namespace QO
