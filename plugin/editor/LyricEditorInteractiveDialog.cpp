#include "plugin/editor/LyricEditorInteractiveDialog.h"

#include "ui/Localisation.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

namespace QO
{
namespace
{
std::unique_ptr<juce::TextButton> makeChoiceButton (int textId)
{
    auto button = std::make_unique<juce::TextButton> (getLocalisedText (textId));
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
}

LyricEditorInteractiveDialog::~LyricEditorInteractiveDialog()
{
    setLookAndFeel (nullptr);
    lookAndFeel.reset();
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
