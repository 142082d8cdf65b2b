#pragma once
// The editor's main control panel: the sound parameters, the key and tuning steps, the voice and song steps,
// the level meter and the overlays (voice-bank picker, about box, scanning view, data-use question, alert). It
// owns no model data: it shows the editor's UI-state tree, writes the user's requests into it, and changes the
// sound through the processor's parameter attachments.
#include "plugin/editor/OutputLevelSource.h"
#include "engine/records/SequenceSourceInfo.h"
#include "ui/AlertComponent.h"
#include "ui/ControllerParts.h"
#include "ui/CustomWidgets.h"
#include "analytics/ui/AgreementConsent.h"
#include "ui/InfoComponent.h"
#include "ui/LogMessageLabel.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/RoundLookAndFeels.h"
#include "ui/SliderLookAndFeels.h"
#include "ui/voicebank/ScanningComponent.h"
#include "ui/voicebank/VoiceBankSelectorComponent.h"
#include "analytics/ui/DataUseAgreementComponent.h"
#include "voicebank/LoadingService.h"
#include "voicebank/VmotPlayer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>
#include <string>

class RozovArAudioProcessor;

class ControllerComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::Value::Listener,
                            public juce::Timer,
                            public VoiceBank::LoadingService::LoadingClient
{
public:
    using SliderEditableLabel = QO::SliderEditableLabel;
    using HandleablePane = QO::HandleablePane;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    /** Builds the whole panel on the message thread; a parameter the processor lacks leaves its control
        unattached. */
    ControllerComponent (RozovArAudioProcessor& processor, juce::ReferenceCountedObjectPtr<juce::Typeface> typeface);
    ~ControllerComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;
    void valueChanged (juce::Value& value) override;
    void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo&) override {}
    void onVdefStoreUpdated() override {}
    /** These three may come on the scan thread: the scanning view hands the value to the message thread. */
    void voiceBankScanStarted() override;
    void voiceBankScanProgress (double progress) override;
    void voiceBankScanFinished() override;
    void buttonClicked (juce::Button* button) override;

    /** Floating over the musical view (true) or docked in its top-left corner (false). Only the cursors and the
        drag follow; the caller places the panel. */
    void setFloating (bool shouldFloat);

    /** A press on the animation toggles it; a press on the panel's background or a handle band starts a drag
        while floating. The wheel stops here, so it never scrolls the view behind the panel. */
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool isFloatingPanel() const noexcept { return isFloating; }

    /** The design size; children stay at their places in a larger panel. */
    static constexpr int designWidth = 780, designHeight = 320;

    /** The chooser of the song file, while one is open. */
    juce::FileChooser* getSequenceFileChooser() const noexcept { return sequenceFileChooser.get(); }
    const juce::ComponentBoundsConstrainer& getBoundsConstrainer() const noexcept { return boundsConstrainer; }
    juce::ComponentBoundsConstrainer& getBoundsConstrainer() noexcept { return boundsConstrainer; }
    juce::Rectangle<int> getTitleArea() const noexcept { return titleArea; }
    juce::Rectangle<int> getBodyArea() const noexcept { return bodyArea; }
    juce::Rectangle<int> getTrackArea() const noexcept { return trackArea; }

private:
    void setupParameterSlider (juce::Slider& slider, juce::Slider::SliderStyle style, SliderEditableLabel* label,
                               const std::string& caption, const juce::String& parameterId,
                               std::unique_ptr<SliderAttachment>& attachment, int textBoxHeight);
    void setupImageButton (juce::ImageButton& button, const juce::Image& normal, const juce::Image& over,
                           const juce::Image& down, juce::Colour normalOverlay, juce::Colour overOverlay,
                           juce::Colour downOverlay);
    void stepSlider (juce::Slider& slider, double newValue);
    void openSequenceFileChooser();
    void sequenceFileChosen (const juce::FileChooser& chooser);
    void reloadSequenceFile();
    void watchSequenceFile();
    SequenceSourceInfo currentSequenceSource() const;
    void postSequenceSource (SequenceSourceInfo source);
    int trackNumber() const;
    void requestVoiceBank();
    void requestSingerStyle();
    void showSingerStylePicture();
    void showAnimation();
    void refreshAlert();
    void updateCurrentTrackLabel();
    void copyWithoutReacting (juce::Value& target, const juce::var& value);
    /** The animation or anything inside it (its progress bar). */
    bool isOnAnimation (const juce::Component* c) const;

    RozovArAudioProcessor& processor;
    juce::Typeface::Ptr typeface;
    juce::Font controllerFont;
    QO::DynLookAndFeel largeKnobLookAndFeel { false }, compactKnobLookAndFeel { true };
    QO::BoxSliderLookAndFeel bipolarBoxLookAndFeel { true }, boxLookAndFeel { false };
    QO::QOHorizontalSliderLookAndFeel timingSliderLookAndFeel;
    QO::QORoundButtonLookAndFeel keyButtonLookAndFeel, tuningButtonLookAndFeel;
    QO::QOTextSliderLookAndFeel keySliderLookAndFeel;
    QO::LookAndFeel_QO mainLookAndFeel;
    juce::Rectangle<int> titleArea, bodyArea, trackArea;
    HandleablePane handleablePane;
    juce::ImageComponent headLogo;
    juce::ImageComponent singerImage;
    VoiceBank::VmotPlayer vmotPlayer;

    juce::Slider airSlider, attackSlider, formantSlider, vibratoSlider, powerSlider, pitchSlider, fuzzySlider,
        presenceSlider, keroSlider, outputSlider, timingSlider, keySlider, tuningSlider, singerStyleSlider;
    std::unique_ptr<SliderAttachment> airAttachment, attackAttachment, formantAttachment, vibratoAttachment,
        powerAttachment, pitchAttachment, fuzzyAttachment, presenceAttachment, keroAttachment, outputAttachment,
        timingAttachment, keyAttachment, tuningAttachment, singerStyleAttachment;
    SliderEditableLabel airLabel, attackLabel, formantLabel, vibratoLabel, pitchLabel, fuzzyLabel, presenceLabel,
        keroLabel, outputLabel, timingLabel, keyLabel, tuningLabel;

    juce::ImageButton reloadButton;
    juce::Slider trackNumberSlider;
    juce::TextButton keyZeroButton, keyUpButton, keyDownButton, octaveUpButton, octaveDownButton;
    juce::Label keyMinusLabel, keyPlusLabel;
    juce::TextButton tuningUpButton, tuningDownButton;
    juce::Label guideToneLabel;
    juce::ImageButton guideToneButton;
    std::unique_ptr<ButtonAttachment> guideToneAttachment;
    juce::Label keepVoicingLabel;
    juce::ImageButton keepVoicingButton;
    std::unique_ptr<ButtonAttachment> keepVoicingAttachment;
    juce::Label loadingTrackLabel;
    juce::ImageButton infoButton;
    std::unique_ptr<VoiceBankSelectorComponent> voiceBankSelector;
    AgreementConsent dataUseConsent;   // what the information page shows of the data-use agreement
    QO::InfoComponent infoComponent { dataUseConsent };
    ScanningComponent scanningComponent;
    DataUseAgreementComponent dataUseAgreementComponent;
    std::unique_ptr<QO::LambdaPaintComponent> alertBackdrop;
    std::unique_ptr<QO::AlertComponent> alertComponent;
    QO::KokeshiButton voiceBankStepButton;
    QO::KokeshiButton sequenceStepButton;
    juce::Label currentTrackLabel;
    OutputLevelSource levelSource;
    QO::LevelMeter levelMeter;
    juce::Label levelLabel;
    juce::ImageButton visualizeButton;
    juce::Label visualizeLabel;
    QO::LogMessageLabel logMessageLabel;
    std::unique_ptr<juce::FileChooser> sequenceFileChooser;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer boundsConstrainer;
    bool isFloating = false;
    juce::MouseCursor defaultMouseCursor;
    juce::int64 lastSequenceFileTimeMs = 0;
    int timerTickCount = 0;

    juce::Value isShowVoiceBankSelector, isShowInfoComponent, isShowScanningComponent, isShowAlertComponent,
        alertMessage, requestingVdefGuid, requestingSingerStyleGuid, loadedVoiceBankName, loadedVoiceBankGuid,
        loadedSingerStyleName, loadedSingerStyleGuid, loadedSingerStyleImagePath, loadedSingerStyleVmotPath,
        loadedSequenceFileName, loadedSequenceTrackNumber, loadedSequenceTrackName, isEnableVisualize,
        isPlayingVmotPlayer, loadingTrackNumber, isShownDataUseAgreementDialog;
    bool isSuppressingValueChanges = false;

    /** Sliders whose drag (and so whose host gesture) is open: a panel closed mid-drag ends their gestures. */
    std::set<juce::Slider*> openDragGestures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerComponent)
};
