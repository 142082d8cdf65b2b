#pragma once
// The editor's voice-bank picker, an overlay of the controller panel: it shows the picked voice bank (picture or
// lip-sync animation, name, description) with Cancel and OK; OK writes the pick into "RequestingVdefGUID" and
// closes the overlay through "IsShowVoiceBankSelector". It loads nothing itself. The grid of voice-bank cards
// that sets the pick is not part of it yet; a pick arrives through voiceBankCardClicked.
#include "ui/CustomWidgets.h"
#include "ui/LookAndFeel_QO.h"
#include "voicebank/LoadingService.h"
#include "voicebank/VmotPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VoiceBankSelectorComponent : public juce::Component,
                                   public juce::Value::Listener,
                                   public VoiceBank::LoadingService::LoadingClient
{
public:
    /** The loading service and the editor's UI-state tree; joins the service's clients. Message thread. */
    VoiceBankSelectorComponent (VoiceBank::LoadingService& service, juce::ValueTree& editorState);
    ~VoiceBankSelectorComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void valueChanged (juce::Value& value) override;
    /** A card was clicked: its voice bank becomes the pick. */
    void voiceBankCardClicked (const juce::String& vdefGuid);

    void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo&) override {}
    /** Possibly on the scan thread with the store lock held: only posts to the message thread. */
    void onVdefStoreUpdated() override;
    void voiceBankScanStarted() override {}
    void voiceBankScanProgress (double) override {}
    void voiceBankScanFinished() override {}

    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    juce::ImageComponent& getCharacterImage() noexcept { return characterImage; }
    VoiceBank::VmotPlayer& getLipSyncPlayer() noexcept { return lipSyncPlayer; }
    juce::Value& getSelectionValue() noexcept { return selectionValue; }

private:
    void showSelection();

    VoiceBank::LoadingService& service;
    juce::ImageComponent characterImage;
    VoiceBank::VmotPlayer lipSyncPlayer;
    QO::LambdaPaintComponent badgeOverlay;
    juce::Label nameLabel;
    juce::Label descriptionLabel;
    juce::TextButton cancelButton;
    juce::TextButton okButton;
    juce::Rectangle<int> shadowArea;
    bool imageShadow = false;
    juce::Value showSelectorValue;
    juce::Value requestedGuidValue;
    juce::Value loadedGuidValue;
    juce::Value selectionValue;
    juce::Value selectedNameValue;
    juce::Value playingValue;
    QO::LookAndFeel_QO buttonLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (VoiceBankSelectorComponent)
};
