/*
 * Asks the data-use question in a small panel and stores the reply in an agreement. The
 * constructor fills in texts, fonts and colours once, and both buttons lead to the same answer
 * method. Layout depends on the text: the message is measured with the font and border its label
 * draws with, and any height beyond the design's 64 pixels moves the link and buttons down while
 * the whole block stays centred.
 */
#include "analytics/ui/DataUseAgreementComponent.h"

#include "ui/Localisation.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int blockHeight = 136;    // message, link and buttons, centred as one block
constexpr int designMessageHeight = 64;
constexpr int buttonsWidth = 164;   // two buttons of 70 and the gap of 24 between them

juce::Font panelFont()
{
    // Without a registry the panel falls back to the framework's default font.
    if (auto* registry = QO::TypefaceRegistry::getInstance())
        return juce::Font (registry->getTypeface (QO::TypefaceRegistry::uiSans));
    return {};
}
}   // namespace

DataUseAgreementComponent::DataUseAgreementComponent()
    : DataUseAgreementComponent (nullptr)
{
}

DataUseAgreementComponent::DataUseAgreementComponent (DataUseAgreement& agreement)
    : DataUseAgreementComponent (&agreement)
{
}

// The public constructors both end here. A null agreement selects the process-wide one, which is
// fetched when a button is pressed and not now. The font member must stay declared before
// linkFont, which is copied from it.
DataUseAgreementComponent::DataUseAgreementComponent (DataUseAgreement* agreement)
    : agreementOverride (agreement)
    , font (panelFont())
    , linkFont (font)
{
    setLookAndFeel (&lookAndFeel);

    message.setText (QO::getLocalisedText (QO::dataUseDialogMessage), juce::dontSendNotification);
    message.setFont (font);
    message.setJustificationType (juce::Justification::centred);

    link.setButtonText (QO::getLocalisedText (QO::commonPrivacyPolicy));
    link.setURL (juce::URL::createWithoutParsing (privacyPolicyTarget (QO::getLocalisedText (QO::linkPrivacyPolicy))));
    link.setColour (juce::HyperlinkButton::textColourId, QO::UiPalette::link);
    // Underlined without a style change: the framework's withStyle drops a typeface made from font data.
    linkFont.setUnderline (true);
    link.setFont (linkFont, false, juce::Justification::centred);

    denyButton.setButtonText (QO::getLocalisedText (QO::dataUseDialogDeny));
    denyButton.setColour (juce::TextButton::buttonColourId, QO::UiPalette::buttonNeutral);
    denyButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    denyButton.onClick = [this] { answer (false); };

    acceptButton.setButtonText (QO::getLocalisedText (QO::dataUseDialogAccept));
    acceptButton.setColour (juce::TextButton::buttonColourId, QO::UiPalette::accent);
    acceptButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    acceptButton.onClick = [this] { answer (true); };

    addAndMakeVisible (message);
    addAndMakeVisible (link);
    addAndMakeVisible (denyButton);
    addAndMakeVisible (acceptButton);
}

DataUseAgreementComponent::~DataUseAgreementComponent()
{
    // The look-and-feel is a member and is destroyed before the Component base, so the base must
    // let go of it first.
    setLookAndFeel (nullptr);
}

juce::String DataUseAgreementComponent::privacyPolicyTarget (const juce::String& address)
{
    // The scheme test ignores case, so HTTPS in capitals passes, while a mail link or a file path
    // gives an empty target.
    const bool web = address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
    if (! web || address.containsAnyOf ("\"$`\\") || ! QO::isOpenableLink (address))
        return {};
    return address;
}

void DataUseAgreementComponent::answer (bool agree)
{
    // "agreed" first, then "answered": listeners hear the consent before the answer.
    auto& agreement = agreementOverride != nullptr ? *agreementOverride : DataUseAgreement::getInstance();
    agreement.agreed = agree;
    agreement.answered = true;
}

void DataUseAgreementComponent::paint (juce::Graphics& g)
{
    // Four pixels go from each side, so a panel no more than 8 pixels wide or high has nothing to
    // fill.
    const auto inset = getLocalBounds().reduced (4).toFloat();
    if (inset.isEmpty())
        return;
    g.setColour (QO::UiPalette::panel);
    g.fillRoundedRectangle (inset, 10.0f);
}

juce::Rectangle<float> DataUseAgreementComponent::messageTextBounds (int width) const
{
    // Laid out as the label draws it: its look-and-feel's font, inside its border, lines broken at the width.
    auto& label = const_cast<juce::Label&> (message);
    auto& lf = label.getLookAndFeel();
    // The cast above is needed because these look-and-feel methods take a non-const Label.
    const auto labelFont = lf.getLabelFont (label);
    const auto border = lf.getLabelBorderSize (label);
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (labelFont, label.getText(), 0.0f, 0.0f,
                             (float) (width - border.getLeftAndRight()), juce::Justification::centred);
    // The -1 takes every glyph to the end. Whitespace is left out so that a space at a line break
    // does not widen the box.
    return glyphs.getBoundingBox (0, -1, false);
}

int DataUseAgreementComponent::messageHeight (int width) const
{
    // The design's 64 pixels, taller where the text needs more lines, so that every line shows whole.
    auto& label = const_cast<juce::Label&> (message);
    const auto border = label.getLookAndFeel().getLabelBorderSize (label);
    const auto text = messageTextBounds (width);
    // Rounded up so that a fraction of a pixel cannot cut the last line: text 70.2 high with 2
    // pixels of vertical border gives 73.
    return std::max (designMessageHeight, (int) std::ceil (text.getHeight()) + border.getTopAndBottom());
}

void DataUseAgreementComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int messageWidth = (int) (w * 0.75);
    const int mh = messageHeight (messageWidth);
    const int below = mh - designMessageHeight;   // what a taller message pushes down
    // In a panel of 400 by 300 with a 64-pixel message, top is 82 and the link sits at 150. An
    // 80-pixel message makes below 16: top becomes 74 and the link moves to 158, so the growth is
    // shared between both ends.
    const int top = (h - (blockHeight + below)) / 2;

    message.setBounds ((w - messageWidth) / 2, top, messageWidth, mh);

    // The plain font serves for measuring because an underline does not change the text's width.
    // Rounding up and 4 spare pixels leave the text room.
    const int linkWidth = (int) std::ceil (font.getStringWidthFloat (link.getButtonText())) + 4;
    link.setBounds ((w - linkWidth) / 2, top + below + 68, linkWidth, 16);

    const int buttonsX = (w - buttonsWidth) / 2;
    denyButton.setBounds (buttonsX, top + below + 110, 70, 28);
    // The offset of 94 is the first button's 70 plus the gap of 24, so the right edge falls at
    // buttonsX + 164, the full buttonsWidth.
    acceptButton.setBounds (buttonsX + 94, top + below + 110, 70, 28);
}
