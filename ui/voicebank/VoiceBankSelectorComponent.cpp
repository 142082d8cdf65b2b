#include "ui/voicebank/VoiceBankSelectorComponent.h"

#include "ui/Localisation.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

namespace
{
const juce::Colour nameColour { 0xff000000 };
const juce::Colour descriptionColour { 0xff717071 };
const juce::Colour cancelColour { 0xffb4b4b4 };
const juce::Colour okColour { 0xff6366ab };
const juce::Colour badgeColour { 0xff46a0a0 };

// Names and descriptions come from installable voice banks; what is shown is kept to a sensible length.
constexpr int maximumNameLength = 256;
constexpr int maximumDescriptionLength = 2048;
}   // namespace

VoiceBankSelectorComponent::VoiceBankSelectorComponent (VoiceBank::LoadingService& s, juce::ValueTree& editorState)
    : service (s)
{
    showSelectorValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::isShowVoiceBankSelector.name, nullptr));
    requestedGuidValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::requestingVdefGUID.name, nullptr));
    loadedGuidValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::dornLoadedVoiceBankGUID.name, nullptr));

    service.addClient (this);

    characterImage.setImagePlacement (juce::RectanglePlacement::centred);
    lipSyncPlayer.setImagePlacement (juce::RectanglePlacement::centred);
    lipSyncPlayer.addMouseListener (this, true);
    badgeOverlay.setInterceptsMouseClicks (false, false);
    badgeOverlay.paintFunction = [this] (juce::Graphics& g)
    {
        const auto name = selectedNameValue.toString();
        if (! name.contains ("v2") && ! name.contains ("V2"))
            return;
        const int w = badgeOverlay.getWidth(), h = badgeOverlay.getHeight();
        g.setColour (badgeColour);
        g.fillEllipse ((float) (w - 32), (float) (h - 28), 20.0f, 20.0f);
        g.setColour (juce::Colours::white);
        g.drawText ("v2", juce::Rectangle<int> (w - 32, h - 28, 20, 20), juce::Justification::centred, true);
    };

    nameLabel.setFont (QO::TypefaceRegistry::fontFor (4).withHeight (40.0f));
    nameLabel.setMinimumHorizontalScale (1.0f);
    nameLabel.setColour (juce::Label::textColourId, nameColour);
    nameLabel.setJustificationType (juce::Justification::bottomLeft);
    descriptionLabel.setFont (QO::TypefaceRegistry::fontFor (2));
    descriptionLabel.setColour (juce::Label::textColourId, descriptionColour);
    descriptionLabel.setJustificationType (juce::Justification::topLeft);

    cancelButton.setButtonText (QO::getLocalisedText (QO::commonCancel));
    cancelButton.setColour (juce::TextButton::buttonColourId, cancelColour);
    cancelButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    okButton.setButtonText (QO::getLocalisedText (QO::commonOk));
    okButton.setColour (juce::TextButton::buttonColourId, okColour);
    okButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    okButton.setEnabled (false);
    cancelButton.setLookAndFeel (&buttonLookAndFeel);
    okButton.setLookAndFeel (&buttonLookAndFeel);

    juce::Component::SafePointer<VoiceBankSelectorComponent> safeThis (this);
    cancelButton.onClick = [safeThis]
    {
        if (safeThis == nullptr)
            return;
        safeThis->showSelectorValue = false;
        safeThis->selectionValue = juce::String();
    };
    okButton.onClick = [safeThis]
    {
        if (safeThis == nullptr)
            return;
        safeThis->showSelectorValue = false;
        safeThis->requestedGuidValue = safeThis->selectionValue.toString();
        safeThis->selectionValue = juce::String();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &characterImage, &lipSyncPlayer, &badgeOverlay,
                                                             &nameLabel, &descriptionLabel, &cancelButton, &okButton })
        addAndMakeVisible (c);

    selectionValue.addListener (this);
    playingValue.addListener (this);
    playingValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::isPlayingVmotPlayer.name, nullptr));
    selectedNameValue.addListener (this);
}

VoiceBankSelectorComponent::~VoiceBankSelectorComponent()
{
    lipSyncPlayer.removeMouseListener (this);
    selectionValue.removeListener (this);
    playingValue.removeListener (this);
    selectedNameValue.removeListener (this);
    cancelButton.setLookAndFeel (nullptr);
    okButton.setLookAndFeel (nullptr);
    service.removeClient (this);
}

void VoiceBankSelectorComponent::voiceBankCardClicked (const juce::String& vdefGuid)
{
    selectionValue = vdefGuid;
}

void VoiceBankSelectorComponent::onVdefStoreUpdated()
{
    // The card grid rebuilds here once it exists; the shown entry stays until the pick changes.
    juce::Component::SafePointer<VoiceBankSelectorComponent> safeThis (this);
    juce::MessageManager::callAsync ([safeThis] { juce::ignoreUnused (safeThis); });
}

void VoiceBankSelectorComponent::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (selectionValue))
        showSelection();
    else if (value.refersToSameSourceAs (playingValue))
        lipSyncPlayer.setPlaying ((bool) playingValue.getValue());
    else if (value.refersToSameSourceAs (selectedNameValue))
        badgeOverlay.repaint();
}

void VoiceBankSelectorComponent::showSelection()
{
    const auto selection = selectionValue.toString();
    bool found = false;
    juce::String displayName, description, name, imagePath, vmotPath;
    bool shadow = false;
    {
        auto store = service.getLoadingProcessor().lockStore();
        for (const auto& entry : store->entries)
            if (entry.vdefGuid == selection)
            {
                found = true;   // of several entries with the GUID, the last one
                displayName = entry.displayName.substring (0, maximumNameLength);
                description = entry.description.substring (0, maximumDescriptionLength);
                name = entry.name.substring (0, maximumNameLength);
                imagePath = entry.imagePath;
                vmotPath = entry.vmotPath;
                shadow = entry.hasImageShadow;
            }
    }

    if (! found)
    {
        lipSyncPlayer.resetResource (nullptr);
        characterImage.setImage ({});
        nameLabel.setText ({}, juce::dontSendNotification);
        descriptionLabel.setText ({}, juce::dontSendNotification);
        okButton.setEnabled (false);
        selectedNameValue = juce::String();
        imageShadow = false;
        repaint();
        return;
    }

    const juce::File vmotFile (juce::File::isAbsolutePath (vmotPath) ? vmotPath : juce::String());
    const juce::File imageFile (juce::File::isAbsolutePath (imagePath) ? imagePath : juce::String());
    const auto image = imageFile.existsAsFile() ? juce::ImageCache::getFromFile (imageFile) : juce::Image();
    if (vmotFile.existsAsFile())
    {
        lipSyncPlayer.setLoadingImage (image);
        lipSyncPlayer.repaint();
        lipSyncPlayer.load (vmotFile.getFullPathName());
        lipSyncPlayer.setVisible (true);
        characterImage.setVisible (false);
    }
    else
    {
        lipSyncPlayer.resetResource (nullptr);
        characterImage.setImage (image);
        lipSyncPlayer.setVisible (false);
        characterImage.setVisible (true);
    }
    nameLabel.setText (displayName, juce::dontSendNotification);
    descriptionLabel.setText (description, juce::dontSendNotification);
    okButton.setEnabled (true);
    imageShadow = shadow;
    selectedNameValue = name;
    repaint();
}

void VoiceBankSelectorComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != &lipSyncPlayer)
        return;
    playingValue = ! lipSyncPlayer.isTimerRunning();
}

void VoiceBankSelectorComponent::visibilityChanged()
{
    if (! isVisible())
        return;
    const auto requested = requestedGuidValue.toString();
    selectionValue = requested.isNotEmpty() ? requested : loadedGuidValue.toString();
}

void VoiceBankSelectorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1c1c));
    g.setColour (juce::Colour (0xffe8e8f0));
    g.fillRoundedRectangle (getLocalBounds().reduced (4).toFloat(), 10.0f);
    if (imageShadow)
    {
        juce::Path ellipse;
        ellipse.addEllipse (shadowArea.toFloat());
        juce::DropShadow (juce::Colour (0xff282828).withAlpha ((juce::uint8) 0x33), 4, {}).drawForPath (g, ellipse);
    }
}

void VoiceBankSelectorComponent::resized()
{
    characterImage.setBounds (360, 20, 140, 252);
    lipSyncPlayer.setBounds (360, 20, 140, 252);
    badgeOverlay.setBounds (360, 20, 140, 252);
    nameLabel.setBounds (526, 10, 210, 90);
    descriptionLabel.setBounds (540, 120, 210, 180);
    cancelButton.setBounds (582, 246, 70, 28);
    okButton.setBounds (662, 246, 70, 26);
    descriptionLabel.setFont (descriptionLabel.getFont().withHeight (14.0f));
    const auto image = characterImage.getBounds();
    const int shadowHeight = std::min (20, image.getHeight());
    shadowArea = { image.getX(), image.getBottom() - shadowHeight, image.getWidth(), shadowHeight };
}
