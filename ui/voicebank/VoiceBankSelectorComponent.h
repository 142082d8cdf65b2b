#pragma once
// The editor's voice-bank picker, an overlay of the controller panel: the installed voice banks as cards, and the
// picked one's picture or lip-sync animation, name and description with Cancel and OK. OK writes the pick into
// "RequestingVdefGUID" and closes the overlay through "IsShowVoiceBankSelector"; it loads nothing itself. After
// every scan the cards are made anew and the shown voice bank is looked up again.
#include "settings/MessageThreadPoster.h"
#include "ui/CustomWidgets.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/voicebank/VoiceBankCatalogueComponent.h"
#include "voicebank/LoadingService.h"
#include "voicebank/VmotPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class VoiceBankSelectorComponent : public juce::Component,
                                   public juce::Value::Listener,
                                   public VoiceBank::LoadingService::LoadingClient,
                                   public VoiceBankCatalogueComponent::Listener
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
    void voiceBankCardClicked (const juce::String& vdefGuid) override;

    void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo&) override {}
    /** Any thread, perhaps with the store lock held: asks the message thread for one rebuild, never rebuilds here. */
    void onVdefStoreUpdated() override;
    void voiceBankScanStarted() override {}
    void voiceBankScanProgress (double) override {}
    void voiceBankScanFinished() override {}

    VoiceBankCatalogueComponent& getCatalogue() noexcept { return *catalogue; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    juce::ImageComponent& getCharacterImage() noexcept { return characterImage; }
    VoiceBank::VmotPlayer& getLipSyncPlayer() noexcept { return lipSyncPlayer; }
    QO::LambdaPaintComponent& getBadgeOverlay() noexcept { return badgeOverlay; }
    juce::Value& getSelectionValue() noexcept { return selectionValue; }
    bool isDrawingImageShadow() const noexcept { return imageShadow; }
    /** Rebuilds made after scans (message thread). */
    int getNumRebuilds() const noexcept { return rebuilds; }

    static constexpr int maximumNameLength = 256, maximumDescriptionLength = 2048;

private:
    /** What the panel shows of the picked voice bank, copied from its store entry. */
    struct Shown
    {
        bool found = false;
        juce::String vdefGuid, displayName, description, name, imagePath, vmotPath;
        bool shadow = false;
        bool operator== (const Shown&) const = default;
    };

    Shown lookUp (const juce::String& vdefGuid) const;
    void showSelection();
    void show (const Shown& entry);
    void rebuildAfterScan();
    void emptyPlayer();

    VoiceBank::LoadingService& service;
    std::unique_ptr<juce::LookAndFeel_V4> selectorLookAndFeel;
    std::unique_ptr<VoiceBankCatalogueComponent> catalogue;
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
    Shown shown;
    int rebuilds = 0;
    std::atomic<bool> rebuildPending { false };   // one posted rebuild at a time
    QO::MessageThreadPoster poster;               // revoked once the service calls back no more

    JUCE_DECLARE_NON_COPYABLE (VoiceBankSelectorComponent)
};
