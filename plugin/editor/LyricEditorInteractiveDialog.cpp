#include "plugin/editor/LyricEditorInteractiveDialog.h"

#include "ui/Localisation.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

namespace QO
{
namespace
{
/** An answer button that shows when it holds the keyboard focus, with a light ring inside its edge: Return reaches
    a button only through the focus, so the ring is what tells the user which answer the key gives. */
class ChoiceButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override
    {
        juce::TextButton::paintButton (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        if (hasKeyboardFocus (false))
        {
            g.setColour (UiPalette::white);
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (2.0f), 5.0f, 2.0f);
        }
    }
};

std::unique_ptr<juce::TextButton> makeChoiceButton (int textId)
{
    auto button = std::make_unique<ChoiceButton> (getLocalisedText (textId));
    button->setColour (juce::TextButton::buttonColourId, UiPalette::accent);
    button->setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    return button;
}

std::unique_ptr<juce::Label> makeDescription (int textId)
{
    auto label = std::make_unique<juce::Label> (juce::String(), getLocalisedText (textId));
    label->setJustificationType (juce::Justification::centredTop);
    return label;
}
}   // namespace

LyricEditorInteractiveDialog::LyricEditorInteractiveDialog()
{
    typeface = TypefaceRegistry::fontFor (TypefaceRegistry::uiSans).getTypefacePtr();
    lookAndFeel = std::make_unique<LookAndFeel_QO>();
    setLookAndFeel (lookAndFeel.get());

    message = std::make_unique<juce::Label> (juce::String(), getLocalisedText (31));
    message->setJustificationType (juce::Justification::centred);
    message->setFont (juce::Font (typeface).withHeight (24.0f));
    addAndMakeVisible (*message);

    const auto choose = [safe = juce::Component::SafePointer<LyricEditorInteractiveDialog> (this)] (UserSelectOption o)
    {
        if (safe != nullptr && safe->onUserSelect)
            safe->onUserSelect (o);
    };
    sequenceButton = makeChoiceButton (32);
    sequenceButton->onClick = [choose] { choose (SequenceLyrics); };
    addAndMakeVisible (*sequenceButton);
    sequenceDescription = makeDescription (33);
    addAndMakeVisible (*sequenceDescription);

    editedButton = makeChoiceButton (34);
    editedButton->onClick = [choose] { choose (EditedLyrics); };
    addAndMakeVisible (*editedButton);
    editedDescription = makeDescription (35);
    addAndMakeVisible (*editedDescription);

    setName ("LyricEditorInteractiveDialog");

    // A click on the question's own area or its texts takes the keyboard focus here, so no answer holds it. Otherwise
    // the framework hands it on to the first child that wants it, "Sequence lyrics", and the next Return would throw
    // the edited lines away.
    setWantsKeyboardFocus (true);
}

LyricEditorInteractiveDialog::~LyricEditorInteractiveDialog()
{
    setLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void LyricEditorInteractiveDialog::setAnswersEnabled (bool enabled)
{
    sequenceButton->setEnabled (enabled);
    editedButton->setEnabled (enabled);
}

void LyricEditorInteractiveDialog::paint (juce::Graphics& g)
{
    g.setColour (UiPalette::panel);
    g.fillRoundedRectangle (4.0f, 4.0f, (float) std::max (getWidth() - 8, 0), (float) std::max (getHeight() - 8, 0),
                            10.0f);
}

void LyricEditorInteractiveDialog::resized()
{
    message->setBounds (200, 60, 380, 60);
    sequenceButton->setBounds (170, 156, 200, 28);
    editedButton->setBounds (410, 156, 200, 28);
    sequenceDescription->setBounds (170, 200, 200, 60);
    editedDescription->setBounds (410, 200, 200, 60);
}
}   // namespace QO
