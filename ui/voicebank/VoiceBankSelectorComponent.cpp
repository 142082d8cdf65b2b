/*
 * Lets the user pick a voice bank from a grid and shows the picked one's picture or player, name
 * and description beside it. Control runs through selectionValue: a card click, the selector
 * becoming visible and both buttons set it, and valueChanged then looks the GUID up in the store
 * and has show fill the panel. OK writes the GUID into the editor state as a request and loads
 * nothing itself. Store updates may come from the scan thread, so they are posted and then rebuild
 * the grid and refresh the panel.
 */
#include "ui/voicebank/VoiceBankSelectorComponent.h"

#include "ui/Localisation.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"
#include "voicebank/PictureFiles.h"

namespace
{
const juce::Colour nameColour { 0xff000000 };
const juce::Colour descriptionColour { 0xff717071 };
const juce::Colour cancelColour { 0xffb4b4b4 };
const juce::Colour okColour { 0xff6366ab };
const juce::Colour badgeColour { 0xff46a0a0 };

/** The selector's own look for what has none of its own: plain scroll-bar thumbs and buttons with small corners. */
class VoiceBankSelectorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool) override
    {
        // Start and size run along the bar; across it the thumb takes the full thickness.
        const auto thumb = vertical ? juce::Rectangle<int> (x, thumbStart, width, thumbSize)
                                    : juce::Rectangle<int> (thumbStart, y, thumbSize, height);
        auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
        if (isMouseOver)
            colour = colour.brighter (0.25f);
        g.setColour (colour);
        g.fillRect (thumb.toFloat().reduced (1.0f));   // nothing of a thumb 2 pixels or less across
    }

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool down) override
    {
        constexpr float corner = 2.0f;
        const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);
        // The colour is built in steps: keyboard focus raises the saturation, a disabled button
        // has half the opacity, and pressing shifts the result further towards contrast than
        // hovering does.
        auto base = background.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                        .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
        if (down || highlighted)
            base = base.contrasting (down ? 0.2f : 0.05f);
        g.setColour (base);
        const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight(),
                   top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
        if (left || right || top || bottom)
        {
            juce::Path path;
            // A corner is round only if neither of its two sides joins a neighbour: a button
            // connected on the right has round corners on the left and square ones on the right.
            path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), corner,
                                      corner, ! (left || top), ! (right || top), ! (left || bottom),
                                      ! (right || bottom));
            g.fillPath (path);
            g.setColour (button.findColour (juce::ComboBox::outlineColourId));
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
        else
        {
            g.fillRoundedRectangle (bounds, corner);
            g.setColour (button.findColour (juce::ComboBox::outlineColourId));
            g.drawRoundedRectangle (bounds, corner, 1.0f);
        }
    }
};
}   // namespace

VoiceBankSelectorComponent::VoiceBankSelectorComponent (VoiceBank::LoadingService& s, juce::ValueTree& editorState)
    : service (s)
    , selectorLookAndFeel (std::make_unique<VoiceBankSelectorLookAndFeel>())
{
    // These values refer to properties of the editor's state tree, so a write here changes the
    // state itself. The nullptr means that no undo manager records it.
    showSelectorValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::isShowVoiceBankSelector.name, nullptr));
    requestedGuidValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::requestingVdefGUID.name, nullptr));
    loadedGuidValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::dornLoadedVoiceBankGUID.name, nullptr));

    // From here on the scan thread may call onVdefStoreUpdated. That method only posts, so it does
    // not touch the catalogue, which is made next.
    service.addClient (this);
    setLookAndFeel (selectorLookAndFeel.get());

    catalogue = std::make_unique<VoiceBankCatalogueComponent> (service, selectionValue);
    addAndMakeVisible (*catalogue);

    characterImage.setImagePlacement (juce::RectanglePlacement::centred);
    lipSyncPlayer.setImagePlacement (juce::RectanglePlacement::centred);
    lipSyncPlayer.addMouseListener (this, true);
    // The badge lies over the player and has to let its clicks through.
    badgeOverlay.setInterceptsMouseClicks (false, false);
    // The name is read at each paint, and "v2" or "V2" anywhere in it brings up the badge. In an
    // overlay of 140 by 252 the circle covers x 108 to 128 and y 224 to 244.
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
    // A minimum scale of 1 keeps a long name from being squeezed sideways.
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
    // Stays off until show has a usable entry that could be requested.
    okButton.setEnabled (false);
    cancelButton.setLookAndFeel (&buttonLookAndFeel);
    okButton.setLookAndFeel (&buttonLookAndFeel);

    // The pointer turns null when the selector is deleted, and both handlers test it before they
    // touch anything.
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
        // The request has to be written before the selection is cleared; the other way round it
        // would be an empty GUID.
        safeThis->requestedGuidValue = safeThis->selectionValue.toString();
        safeThis->selectionValue = juce::String();
    };

    // Later children lie on top, so the badge has to come after both picture views.
    for (auto* c : std::initializer_list<juce::Component*> { &characterImage, &lipSyncPlayer, &badgeOverlay,
                                                             &nameLabel, &descriptionLabel, &cancelButton, &okButton })
        addAndMakeVisible (c);

    // The listeners are added when the children their callbacks use have been set up.
    catalogue->addListener (this);
    selectionValue.addListener (this);
    playingValue.addListener (this);
    // The listener is already registered, so referTo calls valueChanged at once and the player
    // takes over the state's current playing flag.
    playingValue.referTo (editorState.getPropertyAsValue (QO::UiStateKeys::isPlayingVmotPlayer.name, nullptr));
    selectedNameValue.addListener (this);
}

VoiceBankSelectorComponent::~VoiceBankSelectorComponent()
{
    // The service calls back no more once this returns (its callbacks run under the clients' lock); then a
    // rebuild still on its way finds nothing to run.
    service.removeClient (this);
    poster.revoke();
    lipSyncPlayer.removeMouseListener (this);
    catalogue->removeListener (this);
    selectionValue.removeListener (this);
    playingValue.removeListener (this);
    selectedNameValue.removeListener (this);
    // A look-and-feel must not be destroyed while a component still uses it, so the buttons and
    // the selector let go of theirs before the members are destroyed.
    cancelButton.setLookAndFeel (nullptr);
    okButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    lipSyncPlayer.stopLoading();
}

void VoiceBankSelectorComponent::voiceBankCardClicked (const juce::String& vdefGuid)
{
    // Only the value is set; the panel follows through valueChanged. A click on the card already
    // picked changes nothing.
    selectionValue = vdefGuid;
}

void VoiceBankSelectorComponent::onVdefStoreUpdated()
{
    // Called on the scan thread with the store lock held, or on the message thread inside a load: it only posts,
    // one rebuild at a time.
    if (rebuildPending.exchange (true))
        return;
    poster.post (
        [this]
        {
            // Cleared before the rebuild and not after it: a store update that comes in during the
            // rebuild then posts another one instead of being lost.
            rebuildPending = false;
            rebuildAfterScan();
        });
}

void VoiceBankSelectorComponent::rebuildAfterScan()
{
    ++rebuilds;
    catalogue->rebuildCards();
    // The shown voice bank as the new store has it: unchanged, nothing restarts; changed, the panel follows;
    // gone or unusable, the panel empties and OK goes off.
    if (shown.found || selectionValue.toString().isNotEmpty())
    {
        // The lookup is also made when a GUID is selected but nothing is shown, so a voice bank
        // that the scan has just added fills the empty panel.
        const auto now = lookUp (selectionValue.toString());
        if (! (now == shown))
            show (now);
    }
}

void VoiceBankSelectorComponent::valueChanged (juce::Value& value)
{
    // The Value passed in is not the member object itself, so the branches compare the sources and
    // not the addresses.
    if (value.refersToSameSourceAs (selectionValue))
        showSelection();
    else if (value.refersToSameSourceAs (playingValue))
        lipSyncPlayer.setPlaying ((bool) playingValue.getValue());
    else if (value.refersToSameSourceAs (selectedNameValue))
        badgeOverlay.repaint();
}

// Copies one voice bank's texts and paths out of the store under its lock, so that the caller can
// read files without holding it. An empty, unknown or unusable GUID gives a default Shown in each
// case.
VoiceBankSelectorComponent::Shown VoiceBankSelectorComponent::lookUp (const juce::String& selection) const
{
    Shown entry;
    if (selection.isEmpty())
        return entry;
    auto store = service.getLoadingProcessor().lockStore();
    for (const auto& e : store->entries)
        if (e.vdefGuid == selection)
        {
            // Of several entries with the GUID, the last one; texts are cut once, here.
            entry.found = e.isUsable;
            entry.vdefGuid = e.vdefGuid;
            entry.displayName = e.displayName.substring (0, maximumNameLength);
            entry.description = e.description.substring (0, maximumDescriptionLength);
            entry.name = e.name.substring (0, maximumNameLength);
            entry.imagePath = e.imagePath;
            entry.vmotPath = e.vmotPath;
            entry.shadow = e.hasImageShadow;
        }
    // found comes from the last match, so a usable entry followed by an unusable one with the same
    // GUID gives an empty result, without the texts copied on the way.
    if (! entry.found)
        entry = {};
    return entry;
}

void VoiceBankSelectorComponent::showSelection()
{
    show (lookUp (selectionValue.toString()));
}

void VoiceBankSelectorComponent::emptyPlayer()
{
    // A load still running would hand over the previous voice bank's frames under the new one's name.
    lipSyncPlayer.stopLoading();
    // The reset follows the stop; in the reverse order a load that finishes in between could fill
    // the player again.
    lipSyncPlayer.resetResource (nullptr);
}

// Fills the panel from an entry, or empties it when nothing was found, and keeps the entry in
// shown, which rebuildAfterScan compares with the next state of the store.
void VoiceBankSelectorComponent::show (const Shown& entry)
{
    shown = entry;
    if (! entry.found)
    {
        emptyPlayer();
        lipSyncPlayer.setLoadingImage ({});
        characterImage.setImage ({});
        nameLabel.setText ({}, juce::dontSendNotification);
        descriptionLabel.setText ({}, juce::dontSendNotification);
        okButton.setEnabled (false);
        // The empty name also removes the badge: valueChanged sees the change and repaints the
        // overlay.
        selectedNameValue = juce::String();
        imageShadow = false;
        repaint();
        return;
    }

    // Pictures are read after the store lock is released, through the checked decoder.
    const auto image = VoiceBank::readPictureFile (entry.imagePath);
    // juce::File expects an absolute path. A relative or empty one becomes a default File, which
    // does not exist, so the still picture is shown instead.
    const juce::File vmotFile (juce::File::isAbsolutePath (entry.vmotPath) ? entry.vmotPath : juce::String());
    emptyPlayer();
    if (vmotFile.existsAsFile())
    {
        lipSyncPlayer.setLoadingImage (image);
        lipSyncPlayer.repaint();
        lipSyncPlayer.load (vmotFile.getFullPathName());
        lipSyncPlayer.setVisible (true);
        // The player and the still picture have the same bounds, so each branch shows one and
        // hides the other.
        characterImage.setVisible (false);
    }
    else
    {
        lipSyncPlayer.setLoadingImage ({});
        characterImage.setImage (image);
        lipSyncPlayer.setVisible (false);
        characterImage.setVisible (true);
    }
    nameLabel.setText (entry.displayName, juce::dontSendNotification);
    descriptionLabel.setText (entry.description, juce::dontSendNotification);
    okButton.setEnabled (true);
    imageShadow = entry.shadow;
    selectedNameValue = entry.name;
    repaint();
}

void VoiceBankSelectorComponent::mouseDown (const juce::MouseEvent& e)
{
    // The selector's own clicks arrive here as well as the player's, so the rest is filtered out.
    if (e.eventComponent != &lipSyncPlayer)
        return;
    // The player is not switched directly: the opposite of its running state goes into the shared
    // value, and valueChanged passes it to setPlaying.
    playingValue = ! lipSyncPlayer.isTimerRunning();
}

void VoiceBankSelectorComponent::visibilityChanged()
{
    if (! isVisible())
        return;
    const auto requested = requestedGuidValue.toString();
    // A requested GUID goes before the loaded one. With neither, the selection is empty and so is
    // the panel.
    selectionValue = requested.isNotEmpty() ? requested : loadedGuidValue.toString();
}

void VoiceBankSelectorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1c1c));
    g.setColour (juce::Colour (0xffe8e8f0));
    g.fillRoundedRectangle (getLocalBounds().reduced (4).toFloat(), 10.0f);
    // A parent paints before its children, so the shadow ends up beneath the picture. An alpha of
    // 0x33 is 51 of 255, or 20 percent, and with no offset the blur spreads evenly around the
    // ellipse.
    if (imageShadow)
    {
        juce::Path ellipse;
        ellipse.addEllipse (shadowArea.toFloat());
        juce::DropShadow (juce::Colour (0xff282828).withAlpha ((juce::uint8) 0x33), 4, {}).drawForPath (g, ellipse);
    }
}

void VoiceBankSelectorComponent::resized()
{
    // The positions are fixed and do not follow the selector's own size.
    catalogue->setBounds (48, 15, 240, 262);
    characterImage.setBounds (360, 20, 140, 252);
    lipSyncPlayer.setBounds (360, 20, 140, 252);
    badgeOverlay.setBounds (360, 20, 140, 252);
    nameLabel.setBounds (526, 10, 210, 90);
    descriptionLabel.setBounds (540, 120, 210, 180);
    cancelButton.setBounds (582, 246, 70, 28);
    okButton.setBounds (662, 246, 70, 26);
    descriptionLabel.setFont (descriptionLabel.getFont().withHeight (14.0f));
    const auto image = characterImage.getBounds();
    // For the picture at y 20 with a height of 252 the bottom is 272, so the shadow area is 20
    // high from y 252, along the picture's lower edge.
    const int shadowHeight = std::min (20, image.getHeight());
    shadowArea = { image.getX(), image.getBottom() - shadowHeight, image.getWidth(), shadowHeight };
}
