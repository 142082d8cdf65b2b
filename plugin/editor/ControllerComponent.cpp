/*
 * Builds and runs the plugin's control panel. Sliders and toggle buttons reach the processor's
 * parameters through attachments, while voice, song, alert and overlay state lives in the editor
 * state tree, to which juce::Value members are bound. A click mostly writes one of those values,
 * and valueChanged then updates the children, so changes made by the processor and by the user
 * take the same path. Songs go to the processor through postSequenceSource, whether chosen,
 * reloaded or changed on disk. A timer refreshes what has no notification. The constructor creates
 * the children before it binds the values, and the destructor undoes the ties.
 */
#include "plugin/editor/ControllerComponent.h"

#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "settings/AppDataFolders.h"
#include "settings/OutsidePicture.h"
#include "ui/Localisation.h"
#include "ui/ResourceImage.h"
#include "ui/UiPalette.h"
#include "ui/UiStateKeys.h"
#include "ui/platform/DesktopFileDialog.h"

namespace
{
namespace Keys = QO::UiStateKeys;
namespace Palette = QO::UiPalette;

// The side limit is handed to the decoder; the size limit, 33,554,432 bytes, is tested before the
// file is read, and a file of exactly that size still passes.
constexpr int largestPictureSide = 4096;
constexpr juce::int64 largestPictureFile = 32 * 1024 * 1024;

using QO::resourceImage;

/** A picture from outside the process, through the one checked decoder; empty when it cannot be read. */
juce::Image decodeOutsidePicture (const juce::File& file)
{
    // Tested first, so that an oversized file is never pulled into memory.
    if (file.getSize() > largestPictureFile)
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return OutsidePicture::decode (bytes.getData(), bytes.getSize(), largestPictureSide);
}

// Checks only the form of the path, not that the file is there: callers test existsAsFile or
// hasReadAccess themselves. An empty or relative path gives juce::File(), because juce::File
// expects an absolute path.
juce::File existingFileOrNone (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}
}   // namespace

// Builds the panel in a fixed order: listeners, children, look-and-feels, ids, then the binding to
// the state tree, and last the timer and the loading service. The binding calls valueChanged,
// which dereferences voiceBankSelector, alertComponent and alertBackdrop, so these must be made
// before it. A null typeface falls back to the framework's default font.
ControllerComponent::ControllerComponent (RozovArAudioProcessor& p, juce::ReferenceCountedObjectPtr<juce::Typeface> tf)
    : processor (p)
    , typeface (tf)
    , controllerFont (tf != nullptr ? juce::Font (tf) : juce::Font())
    , keyButtonLookAndFeel (tf, 0.68f)
    , tuningButtonLookAndFeel (tf, 0.82f)
    , levelSource (p.getOutputLevelMeter())
    , levelMeter (levelSource)
    , logMessageLabel (p.getLogMessageModel())
{
    // Kept so that setFloating can give the panel its own cursor back when it stops floating.
    defaultMouseCursor = getMouseCursor();
    setLookAndFeel (&mainLookAndFeel);

    // A value added to the panel needs a place in four lists: here, in the binding table below, in
    // valueChanged if the panel is to react to it, and in the destructor's removal.
    for (auto* v : { &isShowVoiceBankSelector, &isShowInfoComponent, &isShowScanningComponent, &isShowAlertComponent,
                     &alertMessage, &requestingVdefGuid, &requestingSingerStyleGuid, &loadedVoiceBankName,
                     &loadedVoiceBankGuid, &loadedSingerStyleName, &loadedSingerStyleGuid, &loadedSingerStyleImagePath,
                     &loadedSingerStyleVmotPath, &loadedSequenceFileName, &loadedSequenceTrackNumber,
                     &loadedSequenceTrackName, &isEnableVisualize, &isPlayingVmotPlayer, &loadingTrackNumber,
                     &isShownDataUseAgreementDialog })
        v->addListener (this);

    // The starting point for watchSequenceFile: a song file last written before the panel opened
    // is not posted again just because the panel opened.
    lastSequenceFileTimeMs = juce::Time::currentTimeMillis();

    headLogo.setImage (resourceImage ("qo_head_logo_png"), juce::RectanglePlacement::centred);
    // Clicks on the logo go to the component behind it, so the logo does not block a drag of the
    // title bar.
    headLogo.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (headLogo);

    singerImage.setImagePlacement (juce::RectanglePlacement::centred);
    // Added hidden. timerCallback shows it whenever the animation player is not visible.
    addChildComponent (singerImage);

    vmotPlayer.setImagePlacement (juce::RectanglePlacement::centred);
    // The second argument also brings in events from components nested inside the player;
    // isOnAnimation recognises those too.
    vmotPlayer.addMouseListener (this, true);
    addChildComponent (vmotPlayer);

    const auto reload = resourceImage ("reload_png");
    setupImageButton (reloadButton, reload, reload, reload, juce::Colours::lightgrey, juce::Colours::lightblue,
                      juce::Colours::aqua);
    reloadButton.addListener (this);
    addAndMakeVisible (reloadButton);

    // Must come before the slider set-up below, because each caption label copies the font as it
    // is at that moment.
    controllerFont.setHeight (14.0f);

    // The sound parameters: each slider directly followed by its caption.
    using Style = juce::Slider::SliderStyle;
    setupParameterSlider (airSlider, Style::RotaryHorizontalVerticalDrag, &airLabel, "Air", "air", airAttachment, 20);
    setupParameterSlider (formantSlider, Style::RotaryHorizontalVerticalDrag, &formantLabel, "Formant", "formant",
                          formantAttachment, 20);
    setupParameterSlider (attackSlider, Style::RotaryHorizontalVerticalDrag, &attackLabel, "Attack", "attack",
                          attackAttachment, 20);
    setupParameterSlider (vibratoSlider, Style::RotaryHorizontalVerticalDrag, &vibratoLabel, "Vibrato", "vibrato",
                          vibratoAttachment, 20);
    setupParameterSlider (powerSlider, Style::RotaryHorizontalVerticalDrag, nullptr, "", "power", powerAttachment, 20);
    // This knob gets no caption label; its name travels as a property of the slider instead.
    powerSlider.getProperties().set ("InnerText", "Power");
    setupParameterSlider (pitchSlider, Style::LinearVertical, &pitchLabel, "Pitch", "pitchShift", pitchAttachment, 4);
    setupParameterSlider (fuzzySlider, Style::LinearVertical, &fuzzyLabel, "Fuzzy", "fuzzy", fuzzyAttachment, 4);
    setupParameterSlider (presenceSlider, Style::LinearVertical, &presenceLabel, "Presence", "presence",
                          presenceAttachment, 4);
    setupParameterSlider (keroSlider, Style::LinearVertical, &keroLabel, "Kero", "kero", keroAttachment, 4);
    setupParameterSlider (outputSlider, Style::LinearVertical, &outputLabel, "Output", "outGain", outputAttachment, 4);
    setupParameterSlider (timingSlider, Style::LinearHorizontal, &timingLabel, "Timing", "timing", timingAttachment, 20);
    setupParameterSlider (keySlider, Style::LinearBar, &keyLabel, "Key", "key", keyAttachment, 20);
    setupParameterSlider (tuningSlider, Style::LinearBar, &tuningLabel, "Tuning", "tuning", tuningAttachment, 20);
    // It gets neither a caption nor bounds in resized, so it takes no room on the panel. It still
    // ties a slider to the parameter "singerStyle".
    setupParameterSlider (singerStyleSlider, Style::LinearBar, nullptr, "", "singerStyle", singerStyleAttachment, 20);

    // The callbacks below hold this pointer rather than a bare one: it turns null when the panel
    // is deleted, so a callback that runs late does nothing.
    const juce::Component::SafePointer<ControllerComponent> safeThis (this);
    // Makes a click handler out of a function from the present key to the next one. The slider
    // keeps the result within its range. With the key at 5, the octave-up handler asks for 17 and
    // the zero handler for 0.
    const auto keyStep = [safeThis] (std::function<double (double)> next)
    {
        return [safeThis, next]
        {
            if (safeThis != nullptr)
                safeThis->stepSlider (safeThis->keySlider, next (safeThis->keySlider.getValue()));
        };
    };
    // The step buttons show only the size of the step, 1 or 12. The direction comes from their
    // place left or right of the zero button and from the minus and plus labels beneath.
    keyZeroButton.setButtonText ("0");
    keyZeroButton.onClick = keyStep ([] (double) { return 0.0; });
    keyUpButton.setButtonText ("1");
    keyUpButton.onClick = keyStep ([] (double v) { return v + 1.0; });
    keyDownButton.setButtonText ("1");
    keyDownButton.onClick = keyStep ([] (double v) { return v - 1.0; });
    octaveUpButton.setButtonText ("12");
    octaveUpButton.onClick = keyStep ([] (double v) { return v + 12.0; });
    octaveDownButton.setButtonText ("12");
    octaveDownButton.onClick = keyStep ([] (double v) { return v - 12.0; });
    for (auto* b : { &keyZeroButton, &keyUpButton, &keyDownButton, &octaveUpButton, &octaveDownButton })
        addAndMakeVisible (b);

    const juce::Font panelFont = (typeface != nullptr ? juce::Font (typeface) : juce::Font()).withHeight (14.0f);
    for (auto [label, text] : { std::pair { &keyMinusLabel, "-" }, std::pair { &keyPlusLabel, "+" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setEditable (false, false);
        label->setFont (panelFont);
        label->setColour (juce::Label::textColourId, Palette::white);
        label->setJustificationType (juce::Justification::centredTop);
        addAndMakeVisible (label);
    }

    tuningUpButton.setButtonText ("+");
    tuningUpButton.onClick = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->stepSlider (safeThis->tuningSlider, safeThis->tuningSlider.getValue() + 1.0);
    };
    tuningDownButton.setButtonText ("-");
    tuningDownButton.onClick = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->stepSlider (safeThis->tuningSlider, safeThis->tuningSlider.getValue() - 1.0);
    };
    addAndMakeVisible (tuningUpButton);
    addAndMakeVisible (tuningDownButton);

    trackNumberSlider.setSliderStyle (juce::Slider::IncDecButtons);
    trackNumberSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 30, 16);
    trackNumberSlider.setRange (1.0, 128.0, 1.0);
    // Typed text that reads as no finite number leaves the track where it is (a NaN track cast to int is
    // undefined); other text reads the way the framework's slider reads it.
    trackNumberSlider.valueFromTextFunction = [safeThis] (const juce::String& text)
    {
        // Text such as "nan" or "inf" ends here and keeps the present track. "abc" is not caught,
        // since it reads as 0, and goes on to the parsing below.
        if (! std::isfinite (text.getDoubleValue()))
            return safeThis != nullptr ? safeThis->trackNumberSlider.getValue() : 1.0;
        // The text " + 12 bars" loses its blanks and plus sign, and the leading part "12" gives
        // 12. "abc" has no such leading part and gives 0, which the slider's range raises to 1.
        auto t = text.trimStart();
        while (t.startsWithChar ('+'))
            t = t.substring (1).trimStart();
        return t.initialSectionContainingOnly ("0123456789.,-").getDoubleValue();
    };
    trackNumberSlider.onValueChange = [safeThis]
    {
        // The new track goes into the state tree and comes back through valueChanged, which sets
        // the slider without a notification, so the round trip ends there. No song is posted here;
        // the number is used at the next post.
        if (safeThis != nullptr)
            safeThis->loadingTrackNumber = (int) safeThis->trackNumberSlider.getValue();
    };
    addAndMakeVisible (trackNumberSlider);

    loadingTrackLabel.setText ("Loading Track", juce::dontSendNotification);
    loadingTrackLabel.setFont (panelFont);
    addAndMakeVisible (loadingTrackLabel);
    currentTrackLabel.setFont (panelFont);
    currentTrackLabel.setText ("Current track: ", juce::dontSendNotification);
    addAndMakeVisible (currentTrackLabel);
    updateCurrentTrackLabel();

    for (auto [label, text] : { std::pair { &keepVoicingLabel, "Keep" }, std::pair { &guideToneLabel, "Guide Tone" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setEditable (false, false);
        label->setFont (panelFont);
        label->setColour (juce::Label::textColourId, Palette::labelText);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (label);
    }
    const auto checkOff = resourceImage ("qo_check_off_png");
    const auto checkOn = resourceImage ("qo_check_on_png");
    auto& parameters = processor.getPublicParameterState();
    for (auto [button, attachment, id] :
         { std::tuple { &keepVoicingButton, &keepVoicingAttachment, "keepVoicing" },
           std::tuple { &guideToneButton, &guideToneAttachment, "guideTone" } })
    {
        setupImageButton (*button, checkOff, checkOff, checkOn, juce::Colours::transparentBlack,
                          juce::Colours::transparentBlack, juce::Colours::transparentBlack);
        // The attachment passes on the button's toggle state when it is clicked, so a click has to
        // toggle it.
        button->setClickingTogglesState (true);
        addAndMakeVisible (button);
        // When the state has no such parameter, the button is still shown and toggles, but nothing
        // stands behind it.
        if (parameters.getParameter (id) != nullptr)
            *attachment = std::make_unique<ButtonAttachment> (parameters, id, *button);
    }

    voiceBankStepButton.headText = "1";
    voiceBankStepButton.bodyText = "Voice Bank";
    voiceBankStepButton.onClick = [safeThis]
    {
        // Only the value is written; valueChanged then makes the selector visible, as it does when
        // the value changes elsewhere.
        if (safeThis != nullptr)
            safeThis->isShowVoiceBankSelector = true;
    };
    addAndMakeVisible (voiceBankStepButton);
    sequenceStepButton.headText = "2";
    sequenceStepButton.bodyText = "Sequence File";
    sequenceStepButton.onClick = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->openSequenceFileChooser();
    };
    addAndMakeVisible (sequenceStepButton);

    addAndMakeVisible (levelMeter);

    for (auto [label, text] : { std::pair { &levelLabel, "Level" }, std::pair { &visualizeLabel, "Visual" } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setFont (panelFont);
        label->setColour (juce::Label::textColourId, Palette::labelText);
        label->setJustificationType (juce::Justification::centred);
    }
    addAndMakeVisible (levelLabel);
    setupImageButton (visualizeButton, checkOff, checkOff, checkOn, juce::Colours::transparentBlack,
                      juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    // The button does not toggle itself. The click flips the stored value, and valueChanged sets
    // the picture from it, so the button cannot drift from the state.
    visualizeButton.onClick = [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->isEnableVisualize = ! (bool) safeThis->isEnableVisualize.getValue();
    };
    addAndMakeVisible (visualizeButton);
    addAndMakeVisible (visualizeLabel);

    setupImageButton (infoButton, resourceImage ("qo_info_off_png"), resourceImage ("qo_info_on_png"),
                      resourceImage ("qo_info_on_png"), juce::Colours::transparentBlack,
                      juce::Colours::transparentBlack, juce::Colours::transparentBlack);
    infoButton.addListener (this);
    addAndMakeVisible (infoButton);

    // It gets the same state tree as the panel, so both work on one set of values. It stays hidden
    // until isShowVoiceBankSelector says otherwise.
    voiceBankSelector =
        std::make_unique<VoiceBankSelectorComponent> (processor.getLoadingService(), processor.getEditorStateTree());
    addChildComponent (*voiceBankSelector);

    // Children added later lie in front. The dialog host therefore covers the controls and the
    // voice bank selector, while the alert, info, scanning and agreement overlays cover the dialog
    // host. Moving these additions changes what hides what.
    auto& dialogHost = processor.getDialogHost().getHostComponent();
    dialogHost.setVisible (true);
    addAndMakeVisible (dialogHost);

    alertBackdrop = std::make_unique<QO::LambdaPaintComponent>();
    // An alpha of 0xb2 is 178 of 255, about 70 percent, so the panel still shows faintly behind an
    // alert.
    alertBackdrop->paintFunction = [] (juce::Graphics& g) { g.fillAll (Palette::panel.withAlpha ((juce::uint8) 0xb2)); };
    addChildComponent (*alertBackdrop);
    alertComponent = std::make_unique<QO::AlertComponent> (juce::String(), juce::String(),
                                                           juce::MessageBoxIconType::WarningIcon);
    alertComponent->addButton (QO::getLocalisedText (QO::commonOk), 0);
    // The alert is a child of the backdrop, so its bounds in resized are relative to the backdrop,
    // and hiding the backdrop hides it as well.
    alertBackdrop->addAndMakeVisible (*alertComponent);

    addChildComponent (infoComponent);
    addChildComponent (scanningComponent);
    addChildComponent (dataUseAgreementComponent);

    // Mouse events on the pane reach the panel's own handlers, which is how a drag on the pane can
    // move a floating panel.
    handleablePane.addMouseListener (this, false);
    addAndMakeVisible (handleablePane);

    // A slider or button given a look-and-feel here must also be in the destructor's lists, which
    // take it off again.
    for (auto [slider, lookAndFeel] : std::initializer_list<std::pair<juce::Slider*, juce::LookAndFeel*>> {
             { &airSlider, &compactKnobLookAndFeel },     { &formantSlider, &compactKnobLookAndFeel },
             { &attackSlider, &compactKnobLookAndFeel },  { &vibratoSlider, &compactKnobLookAndFeel },
             { &powerSlider, &largeKnobLookAndFeel },     { &pitchSlider, &bipolarBoxLookAndFeel },
             { &fuzzySlider, &boxLookAndFeel },           { &presenceSlider, &boxLookAndFeel },
             { &keroSlider, &boxLookAndFeel },            { &outputSlider, &bipolarBoxLookAndFeel },
             { &timingSlider, &timingSliderLookAndFeel }, { &keySlider, &keySliderLookAndFeel },
             { &tuningSlider, &keySliderLookAndFeel } })
        slider->setLookAndFeel (lookAndFeel);
    for (auto* b : { &keyZeroButton, &keyUpButton, &keyDownButton, &octaveUpButton, &octaveDownButton })
        b->setLookAndFeel (&keyButtonLookAndFeel);
    tuningUpButton.setLookAndFeel (&tuningButtonLookAndFeel);
    tuningDownButton.setLookAndFeel (&tuningButtonLookAndFeel);

    // Names by which tests and the developer tools find the children.
    for (auto [c, id] : std::initializer_list<std::pair<juce::Component*, const char*>> {
             { &headLogo, "headLogo" }, { &singerImage, "singerImage" }, { &vmotPlayer, "vmotPlayer" },
             { &reloadButton, "reloadButton" }, { &airSlider, "airSlider" }, { &attackSlider, "attackSlider" },
             { &formantSlider, "formantSlider" }, { &vibratoSlider, "vibratoSlider" }, { &powerSlider, "powerSlider" },
             { &pitchSlider, "pitchSlider" }, { &fuzzySlider, "fuzzySlider" }, { &presenceSlider, "presenceSlider" },
             { &keroSlider, "keroSlider" }, { &outputSlider, "outputSlider" }, { &timingSlider, "timingSlider" },
             { &keySlider, "keySlider" }, { &tuningSlider, "tuningSlider" },
             { &singerStyleSlider, "singerStyleSlider" }, { &airLabel, "airLabel" }, { &attackLabel, "attackLabel" },
             { &formantLabel, "formantLabel" }, { &vibratoLabel, "vibratoLabel" }, { &pitchLabel, "pitchLabel" },
             { &fuzzyLabel, "fuzzyLabel" }, { &presenceLabel, "presenceLabel" }, { &keroLabel, "keroLabel" },
             { &outputLabel, "outputLabel" }, { &timingLabel, "timingLabel" }, { &keyLabel, "keyLabel" },
             { &tuningLabel, "tuningLabel" }, { &trackNumberSlider, "trackNumberSlider" },
             { &keyZeroButton, "keyZeroButton" }, { &keyUpButton, "keyUpButton" },
             { &keyDownButton, "keyDownButton" }, { &octaveUpButton, "octaveUpButton" },
             { &octaveDownButton, "octaveDownButton" }, { &keyMinusLabel, "keyMinusLabel" },
             { &keyPlusLabel, "keyPlusLabel" }, { &tuningUpButton, "tuningUpButton" },
             { &tuningDownButton, "tuningDownButton" }, { &guideToneLabel, "guideToneLabel" },
             { &guideToneButton, "guideToneButton" }, { &keepVoicingLabel, "keepVoicingLabel" },
             { &keepVoicingButton, "keepVoicingButton" }, { &loadingTrackLabel, "loadingTrackLabel" },
             { &infoButton, "infoButton" }, { voiceBankSelector.get(), "voiceBankSelector" },
             { &infoComponent, "infoComponent" }, { &scanningComponent, "scanningComponent" },
             { &dataUseAgreementComponent, "dataUseAgreementComponent" }, { alertBackdrop.get(), "alertBackdrop" },
             { alertComponent.get(), "alertComponent" }, { &voiceBankStepButton, "voiceBankStepButton" },
             { &sequenceStepButton, "sequenceStepButton" }, { &currentTrackLabel, "currentTrackLabel" },
             { &levelMeter, "levelMeter" }, { &levelLabel, "levelLabel" }, { &visualizeButton, "visualizeButton" },
             { &visualizeLabel, "visualizeLabel" }, { &logMessageLabel, "logMessageLabel" },
             { &handleablePane, "handleablePane" } })
        c->setComponentID (id);

    // Each binding tells the panel the stored value at once, so the children show the state from the start.
    auto& tree = processor.getEditorStateTree();
    // The picture path stands before the animation path on purpose: showAnimation hands the player
    // the singer image as its loading image, and showSingerStylePicture has to have set that image
    // by then.
    for (auto [value, key] : std::initializer_list<std::pair<juce::Value*, const QO::EditorStateKey*>> {
             { &loadedVoiceBankName, &Keys::dornLoadedVoiceBankName },
             { &loadedVoiceBankGuid, &Keys::dornLoadedVoiceBankGUID },
             { &loadedSingerStyleName, &Keys::dornLoadedSingerStyleName },
             { &loadedSingerStyleGuid, &Keys::dornLoadedSingerStyleGUID },
             { &loadedSingerStyleImagePath, &Keys::dornLoadedSingerStyleImagePath },
             { &loadedSingerStyleVmotPath, &Keys::dornLoadedSingerStyleVmotPath },
             { &loadedSequenceFileName, &Keys::dornLoadedSequenceFileName },
             { &loadedSequenceTrackNumber, &Keys::dornLoadedSequenceTrackNumber },
             { &loadedSequenceTrackName, &Keys::dornLoadedSequenceTrackName },
             { &isShowVoiceBankSelector, &Keys::isShowVoiceBankSelector },
             { &isShowInfoComponent, &Keys::isShowInfoComponent },
             { &isShowScanningComponent, &Keys::isShowScanningComponent },
             { &isShowAlertComponent, &Keys::isShowAlertComponent },
             { &alertMessage, &Keys::alertMessage },
             { &isEnableVisualize, &Keys::isEnableVisualize },
             { &requestingVdefGuid, &Keys::requestingVdefGUID },
             { &requestingSingerStyleGuid, &Keys::requestingSingerStyleGUID },
             { &isPlayingVmotPlayer, &Keys::isPlayingVmotPlayer },
             { &loadingTrackNumber, &Keys::loadingTrackNumber },
             { &isShownDataUseAgreementDialog, &Keys::isShownDataUseAgreementDialog } })
    {
        // The null undo manager keeps changes made through these values out of any undo history.
        value->referTo (tree.getPropertyAsValue (key->name, nullptr));
        valueChanged (*value);
    }

    // From here on calls come from outside: a tick about 30 times a second and the service's scan
    // notifications. Both use children made above, so they start only now.
    startTimer (33);
    processor.getLoadingService().addClient (this);
    addAndMakeVisible (logMessageLabel);
    // The log line is part of the title bar: a drag on it moves the floating panel like a drag on the rest of the
    // bar; a click on it without a drag still hides or shows its text.
    logMessageLabel.addMouseListener (this, false);
}

// Takes the panel apart in the order that keeps callbacks away from half-removed state: first the
// timer, file dialog and loading service, then the value and mouse listeners, then look-and-feels,
// open host gestures and attachments. The child components themselves still exist throughout,
// since members are destroyed after this body.
ControllerComponent::~ControllerComponent()
{
    stopTimer();
    // A dialog still open may be a child of this panel, so it goes while the panel is whole.
    sequenceFileChooser.reset();
    processor.getLoadingService().removeClient (this);
    vmotPlayer.stopTimer();
    vmotPlayer.removeMouseListener (this);

    {
        // The next panel must not repeat an old request; the panel itself does not react to clearing them.
        const struct Suppress
        {
            // The exchange below sets the flag to true and leaves its former value in previous.
            // The destructor puts that back when the block ends, also when an assignment throws.
            bool& flag;
            const bool previous;
            ~Suppress() { flag = previous; }
        } suppress { isSuppressingValueChanges, std::exchange (isSuppressingValueChanges, true) };
        requestingVdefGuid = juce::String();
        requestingSingerStyleGuid = juce::String();
    }

    for (auto* v : { &isShowVoiceBankSelector, &isShowInfoComponent, &isShowScanningComponent, &isShowAlertComponent,
                     &alertMessage, &requestingVdefGuid, &requestingSingerStyleGuid, &loadedVoiceBankName,
                     &loadedVoiceBankGuid, &loadedSingerStyleName, &loadedSingerStyleGuid, &loadedSingerStyleImagePath,
                     &loadedSingerStyleVmotPath, &loadedSequenceFileName, &loadedSequenceTrackNumber,
                     &loadedSequenceTrackName, &isEnableVisualize, &isPlayingVmotPlayer, &loadingTrackNumber,
                     &isShownDataUseAgreementDialog })
        v->removeListener (this);
    handleablePane.removeMouseListener (this);
    logMessageLabel.removeMouseListener (this);

    // The dialog host belongs to the processor: it leaves the panel but stays alive.
    removeChildComponent (&processor.getDialogHost().getHostComponent());

    // A look-and-feel has to outlive its use by components. Taking them all off here makes the
    // order in which the members are destroyed irrelevant; the framework asserts in debug builds
    // when one is deleted while still in use.
    setLookAndFeel (nullptr);
    for (auto* s : { &airSlider, &attackSlider, &formantSlider, &vibratoSlider, &powerSlider, &pitchSlider, &fuzzySlider,
                     &presenceSlider, &keroSlider, &outputSlider, &timingSlider, &keySlider, &tuningSlider })
        s->setLookAndFeel (nullptr);
    for (auto* b : { &keyZeroButton, &keyUpButton, &keyDownButton, &octaveUpButton, &octaveDownButton, &tuningUpButton,
                     &tuningDownButton })
        b->setLookAndFeel (nullptr);

    // A drag still in progress has opened a host gesture through its attachment; the attachment goes first, so
    // the gesture is ended here or the host would keep the parameter touched.
    auto& parameters = processor.getPublicParameterState();
    // The set holds the sliders between their onDragStart and onDragEnd. Each one's parameter is
    // found through the "parameterId" property that setupParameterSlider stored; a slider whose
    // parameter does not exist is passed over.
    for (auto* slider : openDragGestures)
        if (auto* parameter = parameters.getParameter (slider->getProperties()["parameterId"].toString()))
            parameter->endChangeGesture();
    openDragGestures.clear();
    // These handlers write to openDragGestures. They are cleared so that a drag ending during the
    // rest of the tear-down no longer touches the set.
    for (auto* s : { &airSlider, &attackSlider, &formantSlider, &vibratoSlider, &powerSlider, &pitchSlider, &fuzzySlider,
                     &presenceSlider, &keroSlider, &outputSlider, &timingSlider, &keySlider, &tuningSlider,
                     &singerStyleSlider })
        s->onDragStart = s->onDragEnd = nullptr;

    // An attachment removes itself from its slider when it is destroyed, so the slider must still
    // exist. Resetting them all here avoids depending on the order in which the members are
    // declared.
    for (auto* a : { &airAttachment, &attackAttachment, &formantAttachment, &vibratoAttachment, &powerAttachment,
                     &pitchAttachment, &fuzzyAttachment, &presenceAttachment, &keroAttachment, &outputAttachment,
                     &timingAttachment, &keyAttachment, &tuningAttachment, &singerStyleAttachment })
        a->reset();
    guideToneAttachment.reset();
    keepVoicingAttachment.reset();
}

//==============================================================================
void ControllerComponent::setupParameterSlider (juce::Slider& slider, juce::Slider::SliderStyle style,
                                                SliderEditableLabel* label, const std::string& caption,
                                                const juce::String& parameterId,
                                                std::unique_ptr<SliderAttachment>& attachment, int textBoxHeight)
{
    // Sets up one slider with an optional caption and ties it to a parameter. When the state has
    // no parameter of that id, the slider and caption are still shown, the caption's default is 0
    // and no attachment is made.
    auto& parameters = processor.getPublicParameterState();
    auto* parameter = parameters.getParameter (parameterId);

    slider.setSliderStyle (style);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 200, textBoxHeight);
    slider.setPopupDisplayEnabled (false, false, nullptr);
    // An alt-click resets as a double-click does. The 0.0 lasts only where no attachment is made,
    // as the attachment sets its own value.
    slider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    slider.setNumDecimalPlacesToDisplay (1);
    // The destructor needs this id to end a host gesture that is still open on the slider.
    slider.getProperties().set ("parameterId", parameterId);
    // Records which sliders are in a drag. The steps made by stepSlider pass through here too,
    // because they send the same drag notifications.
    slider.onDragStart = [this, &slider] { openDragGestures.insert (&slider); };
    slider.onDragEnd = [this, &slider] { openDragGestures.erase (&slider); };
    addAndMakeVisible (slider);

    if (label != nullptr)
    {
        label->setText (juce::String (caption), juce::dontSendNotification);
        label->setEditable (false, false, false);
        label->setJustificationType (juce::Justification::centred);
        label->setFont (controllerFont);
        label->setColour (juce::Label::textColourId, Palette::labelText);
        label->slider = &slider;
        // The parameter's default is normalised to 0 to 1, while the label needs it in the
        // slider's units. On a linear range from -12 to 12, a default of 0.5 becomes 0.
        label->defaultValue = parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
        addAndMakeVisible (label);
    }

    // Made after the set-up, the attachment gives the knob's double-click the parameter's default.
    if (parameter != nullptr)
        attachment = std::make_unique<SliderAttachment> (parameters, parameterId, slider);
}

void ControllerComponent::setupImageButton (juce::ImageButton& button, const juce::Image& normal,
                                            const juce::Image& over, const juce::Image& down,
                                            juce::Colour normalOverlay, juce::Colour overOverlay,
                                            juce::Colour downOverlay)
{
    // The leading false keeps the bounds that resized gives the button instead of taking the
    // picture's size. The closing 0.0f makes the whole rectangle clickable, including transparent
    // parts of the picture.
    button.setImages (false, true, true, normal, 1.0f, normalOverlay, over, 1.0f, overOverlay, down, 1.0f,
                      downOverlay, 0.0f);
}

void ControllerComponent::stepSlider (juce::Slider& slider, double newValue)
{
    // Inside the slider's drag notifications, so the attachment shows the host one gesture; the end is sent
    // also when setting the value throws.
    const juce::Slider::ScopedDragNotification gesture (slider);
    // The notification must be synchronous: the attachment then passes the value on while the
    // gesture is open. Sent later, the value would arrive after the gesture's end. A value outside
    // the slider's range is brought to the nearest limit.
    slider.setValue (newValue, juce::sendNotificationSync);
}

//==============================================================================
void ControllerComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);
    g.setColour (Palette::panel);
    // Both bars come from resized, so a change to the layout there moves the painted bars as well.
    g.fillRect (titleArea);
    g.fillRect (trackArea);
    g.drawRect (getLocalBounds().toFloat(), 2.0f);
}

// Switches dragging on or off. The flag is what mouseDown and mouseDrag test; the cursor is set on
// the pane as well, since the pane is a component of its own with its own cursor.
void ControllerComponent::setFloating (bool shouldFloat)
{
    isFloating = shouldFloat;
    const auto cursor = shouldFloat ? juce::MouseCursor (juce::MouseCursor::DraggingHandCursor) : defaultMouseCursor;
    setMouseCursor (cursor);
    handleablePane.setMouseCursor (cursor);
}

// True for the player and for a component at any depth inside it; null gives false.
bool ControllerComponent::isOnAnimation (const juce::Component* c) const
{
    return c != nullptr && (c == &vmotPlayer || vmotPlayer.isParentOf (c));
}

// Gets clicks on the panel itself and, through the mouse listeners, on the player, the pane and
// the log line. A click on the animation switches between playing and stopped and never starts a
// drag; elsewhere it starts a drag if the panel floats.
void ControllerComponent::mouseDown (const juce::MouseEvent& e)
{
    if (isOnAnimation (e.eventComponent))
    {
        // The player's tick runs while it plays; the player follows the key.
        QO::UiState::write (processor.getEditorStateTree(), Keys::isPlayingVmotPlayer,
                            ! (vmotPlayer.getTimerInterval() > 0));
        return;
    }
    if (isFloating)
        dragger.startDraggingComponent (this, e);
}

// Continues what mouseDown began. The animation is left out here as it is there, because no drag
// was started for it and the dragger would work from an old starting point; keep the two tests in
// step.
void ControllerComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnAnimation (e.eventComponent) || isOnAnimation (e.originalComponent) || ! isFloating)
        return;
    dragger.dragComponent (this, e, &boundsConstrainer);
}

void ControllerComponent::mouseUp (const juce::MouseEvent&) {}

// The framework's default passes wheel moves on to the parent component. This empty override ends
// them at the panel.
void ControllerComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}

void ControllerComponent::resized()
{
    // At least a fifth of the panel stays on screen at each edge while it is dragged: for 780 by
    // 320 that is 64 pixels at top and bottom and 156 at the sides.
    boundsConstrainer.setMinimumOnscreenAmounts ((int) (0.2 * getHeight()), (int) (0.2 * getWidth()),
                                                 (int) (0.2 * getHeight()), (int) (0.2 * getWidth()));
    // The layout is made of fixed coordinates on an area 780 wide and 320 high, 28 for the title
    // bar and 292 for the body. A different panel size does not scale the children.
    titleArea = { 0, 0, 780, 28 };
    bodyArea = { 0, 28, 780, 292 };

    headLogo.setBounds (0, 0, 250, 28);
    logMessageLabel.setBounds (250, 0, 280, 28);
    infoButton.setBounds (736, 6, 16, 16);
    // The picture and the animation share one rectangle; timerCallback keeps the picture hidden
    // while the player is visible.
    singerImage.setBounds (582, 50, 125, 250);
    vmotPlayer.setBounds (582, 50, 125, 250);
    // The overlays start below the title bar, so the logo, log line and info button stay
    // uncovered.
    for (auto* overlay : std::initializer_list<juce::Component*> { voiceBankSelector.get(), &infoComponent,
                                                                   &scanningComponent, &dataUseAgreementComponent,
                                                                   alertBackdrop.get() })
        overlay->setBounds (0, 28, 780, 292);
    // Reads the backdrop's size, so the backdrop must have its bounds already. In 780 by 292 the
    // alert starts at x = 120 and y = 56.
    alertComponent->setBounds ((alertBackdrop->getWidth() - 540) / 2, (alertBackdrop->getHeight() - 180) / 2, 540, 180);
    // An alert shown from the stored state was laid out before the panel had a size (no room at all): lay its
    // text and button out again in the room it has now, growing it only where its text needs more.
    alertComponent->updateLayout (true);
    processor.getDialogHost().getHostComponent().setBounds (0, 28, 780, 292);
    voiceBankStepButton.setBounds (24, 54, 140, 30);
    airSlider.setBounds (32, 108, 48, 54);
    airLabel.setBounds (32, 162, 48, 16);
    attackSlider.setBounds (69, 182, 48, 54);
    attackLabel.setBounds (69, 234, 48, 16);
    formantSlider.setBounds (106, 108, 48, 54);
    formantLabel.setBounds (106, 162, 48, 16);
    vibratoSlider.setBounds (143, 182, 48, 54);
    vibratoLabel.setBounds (143, 234, 48, 16);
    powerSlider.setBounds (192, 42, 130, 144);
    pitchSlider.setBounds (336, 50, 46, 118);
    pitchLabel.setBounds (336, 164, 46, 16);
    fuzzySlider.setBounds (382, 50, 46, 118);
    fuzzyLabel.setBounds (382, 164, 46, 16);
    presenceSlider.setBounds (428, 50, 46, 118);
    presenceLabel.setBounds (425, 164, 56, 16);
    keroSlider.setBounds (474, 50, 46, 118);
    keroLabel.setBounds (474, 164, 46, 16);
    outputSlider.setBounds (520, 50, 46, 118);
    outputLabel.setBounds (520, 164, 46, 16);
    timingSlider.setBounds (214, 204, 110, 40);
    timingLabel.setBounds (214, 238, 110, 16);
    // The five key buttons are 21 wide and 24 apart, so the row runs from 358 to 475; the caption
    // below spans the same 117 pixels. A button that moves takes the minus and plus labels and the
    // caption with it.
    octaveDownButton.setBounds (358, 204, 21, 21);
    keyDownButton.setBounds (382, 204, 21, 21);
    keyZeroButton.setBounds (406, 204, 21, 21);
    keyUpButton.setBounds (430, 204, 21, 21);
    octaveUpButton.setBounds (454, 204, 21, 21);
    keySlider.setBounds (401, 228, 30, 22);
    keyLabel.setBounds (358, 238, 117, 16);
    keyMinusLabel.setBounds (358, 224, 21, 16);
    keyPlusLabel.setBounds (454, 224, 21, 16);
    // The two buttons run from 504 to 549 and the slider from 494 to 559, so both are centred on
    // the same point.
    tuningDownButton.setBounds (504, 204, 21, 21);
    tuningUpButton.setBounds (528, 204, 21, 21);
    tuningSlider.setBounds (494, 228, 65, 22);
    tuningLabel.setBounds (494, 238, 65, 16);
    sequenceStepButton.setBounds (24, 270, 140, 30);
    reloadButton.setBounds (170, 278, 16, 16);

    // The strip that paint fills behind the track controls. The step button starts at 24, left of
    // the strip, and covers its left end.
    trackArea = { 39, 270, 526, 30 };

    loadingTrackLabel.setBounds (200, 274, 96, 22);
    trackNumberSlider.setBounds (296, 274, 48, 22);
    currentTrackLabel.setBounds (360, 274, 200, 22);
    levelMeter.setBounds (721, 50, 46, 124);
    levelLabel.setBounds (721, 164, 46, 16);
    keepVoicingButton.setBounds (737, 197, 14, 14);
    keepVoicingLabel.setBounds (720, 210, 46, 16);
    guideToneButton.setBounds (737, 235, 14, 14);
    guideToneLabel.setBounds (714, 248, 58, 16);
    visualizeButton.setBounds (737, 273, 14, 14);
    visualizeLabel.setBounds (720, 286, 46, 16);

    // Comes last because it works from titleArea and bodyArea, which are set at the top of this
    // method.
    QO::rebuildHandleAreas (handleablePane, getWidth(), getHeight(), titleArea, bodyArea);
}

//==============================================================================
void ControllerComponent::voiceBankScanStarted()
{
    // The scan callbacks move only the progress. Whether the component is visible follows
    // isShowScanningComponent, which the processor writes from its own scan callbacks.
    scanningComponent.setProgress (0.0);
}

void ControllerComponent::voiceBankScanProgress (double progress)
{
    scanningComponent.setProgress (progress);
}

void ControllerComponent::voiceBankScanFinished()
{
    scanningComponent.setProgress (1.0);
}

// Serves just the two buttons that registered the panel as a listener; the others have onClick
// handlers. The info button flips a stored value, and valueChanged shows or hides the component.
void ControllerComponent::buttonClicked (juce::Button* button)
{
    if (button == &reloadButton)
        reloadSequenceFile();
    else if (button == &infoButton)
        isShowInfoComponent = ! (bool) isShowInfoComponent.getValue();
}

// Writes to a bound value without valueChanged answering the write. A juce::Value tells its
// listeners later, by message, when a flag held only around the assignment would already be down
// again, so the panel takes itself off as a listener during the write.
void ControllerComponent::copyWithoutReacting (juce::Value& target, const juce::var& value)
{
    target.removeListener (this);
    target = value;
    target.addListener (this);
}

// The one place where stored state becomes visible. It finds out which value changed and updates
// the matching child or starts a load. It also runs once for each value while the constructor
// binds them, so each branch must cope with empty and default values.
void ControllerComponent::valueChanged (juce::Value& value)
{
    if (isSuppressingValueChanges)
        return;

    // A listener is handed a temporary juce::Value that refers to the same source, not the member
    // itself, so comparing addresses would fail. The comparison is therefore by source.
    const auto is = [&value] (const juce::Value& v) { return value.refersToSameSourceAs (v); };

    if (is (isShowVoiceBankSelector))
        voiceBankSelector->setVisible ((bool) value.getValue());
    else if (is (isShowInfoComponent))
        infoComponent.setVisible ((bool) value.getValue());
    else if (is (isShowScanningComponent))
        scanningComponent.setVisible ((bool) value.getValue());
    else if (is (isShowAlertComponent) || is (alertMessage))
        refreshAlert();
    else if (is (isEnableVisualize))
        visualizeButton.setToggleState ((bool) value.getValue(), juce::dontSendNotification);
    else if (is (requestingVdefGuid))
        requestVoiceBank();
    else if (is (requestingSingerStyleGuid))
        requestSingerStyle();
    else if (is (loadedSingerStyleImagePath))
        showSingerStylePicture();
    else if (is (loadedSingerStyleVmotPath))
        showAnimation();
    else if (is (loadedVoiceBankName))
    {
        voiceBankStepButton.bodyValueText = value.toString();
        voiceBankStepButton.repaint();
    }
    else if (is (loadedVoiceBankGuid))
    {
        // The request now matches what is loaded, and no new load starts from the copy. Written
        // the ordinary way, it would run requestVoiceBank and ask for the bank's first style in
        // place of the loaded one.
        copyWithoutReacting (requestingVdefGuid, value.toString());
        // An immediate answer to a loaded or unloaded voice; timerCallback sets the button again
        // at its next tick, with the build and host conditions added.
        sequenceStepButton.setEnabled (value.toString().isNotEmpty());
    }
    else if (is (loadedSingerStyleGuid))
        copyWithoutReacting (requestingSingerStyleGuid, value.toString());
    else if (is (loadedSequenceFileName))
    {
        const auto name = value.toString();
        // The host's own sequence has a marker for a path rather than a file name, so the button
        // shows no name for it.
        sequenceStepButton.bodyValueText = name == kHostInternalSourcePath ? juce::String() : name;
        sequenceStepButton.repaint();
    }
    else if (is (loadedSequenceTrackNumber) || is (loadedSequenceTrackName))
        updateCurrentTrackLabel();
    else if (is (isPlayingVmotPlayer))
        vmotPlayer.setPlaying ((bool) value.getValue());
    else if (is (loadingTrackNumber))
        trackNumberSlider.setValue ((double) value.getValue(), juce::dontSendNotification);
    else if (is (isShownDataUseAgreementDialog))
    {
        const auto shown = (bool) value.getValue();
        dataUseAgreementComponent.setVisible (shown);
        // The info button lies in the title bar, which the agreement overlay does not cover, so it
        // has to be hidden separately while the agreement is shown.
        infoButton.setVisible (! shown);
    }
}

// Turns the choice of a bank into a request for the bank's first singer style. The style request
// is what actually loads: writing requestingSingerStyleGuid leads through valueChanged to
// requestSingerStyle. An empty, unknown or styleless bank leaves the style request empty and loads
// nothing.
void ControllerComponent::requestVoiceBank()
{
    // Cleared first, so that writing the same style guid again below still counts as a change and
    // is acted on.
    requestingSingerStyleGuid = juce::String();
    const auto vdefGuid = requestingVdefGuid.toString();
    if (vdefGuid.isEmpty())
        return;
    juce::String styleGuid;
    {
        // The locked store lives only for this block. The guid is copied out, so the value is
        // written after the lock has been released.
        auto store = processor.getLoadingService().getLoadingProcessor().lockStore();
        const auto found = store->indexByVdefGuid.find (vdefGuid);
        if (found == store->indexByVdefGuid.end() || found->second == nullptr || found->second->singerStyles.isEmpty())
            return;
        styleGuid = found->second->singerStyles.getReference (0).guid;
    }
    requestingSingerStyleGuid = styleGuid;
}

// Asks the service to load the style from the bank being requested, or from the loaded bank when
// no bank is requested, as when only the style changes. Without either bank, or with an empty
// style, nothing is asked.
void ControllerComponent::requestSingerStyle()
{
    const auto style = requestingSingerStyleGuid.toString();
    if (style.isEmpty())
        return;
    const auto requested = requestingVdefGuid.toString();
    const auto loaded = loadedVoiceBankGuid.toString();
    if (requested.isNotEmpty())
        processor.getLoadingService().requestSingerStyle (requested, style);
    else if (loaded.isNotEmpty())
        processor.getLoadingService().requestSingerStyle (loaded, style);
}

// Shows the picture file of the loaded style. A file that is too large or cannot be decoded gives
// an empty image, so the former singer's picture does not stay. Without a file, the image is
// cleared only if there is one.
void ControllerComponent::showSingerStylePicture()
{
    const auto file = existingFileOrNone (loadedSingerStyleImagePath.toString());
    if (file.existsAsFile())
    {
        singerImage.setImage (decodeOutsidePicture (file));
    }
    else if (singerImage.getImage().isValid())
    {
        singerImage.setImage ({});
        singerImage.repaint();
    }
}

// Loads the style's animation, with the singer's picture shown while it loads. Without a file the
// player is emptied and hidden, and the next timer tick brings the still picture back.
void ControllerComponent::showAnimation()
{
    const auto file = existingFileOrNone (loadedSingerStyleVmotPath.toString());
    if (file.existsAsFile())
    {
        vmotPlayer.setLoadingImage (singerImage.getImage());
        vmotPlayer.load (file.getFullPathName());
        vmotPlayer.setVisible (true);
    }
    else
    {
        vmotPlayer.setLoadingImage ({});
        vmotPlayer.resetResource (nullptr);
        vmotPlayer.setVisible (false);
    }
}

// Brings the alert in line with both stored values at once, so it does not matter whether the
// message or the visibility changes first.
void ControllerComponent::refreshAlert()
{
    const auto shown = (bool) isShowAlertComponent.getValue();
    alertComponent->setName (QO::getLocalisedText (QO::alertDialogTitle));
    alertComponent->setMessage (alertMessage.toString());
    alertComponent->setVisible (shown);
    const juce::Component::SafePointer<ControllerComponent> safeThis (this);
    alertComponent->onButtonClicked = [safeThis]
    {
        // The button only writes the stored value; the alert disappears when valueChanged calls
        // this method again.
        if (safeThis != nullptr)
            safeThis->isShowAlertComponent = false;
    };
    // Follows setMessage, because the layout depends on the text.
    alertComponent->updateLayout (false);
    alertComponent->repaint();
    alertBackdrop->setVisible (shown);
}

// The track's name comes first, then its number, and 0 counts as no number. The name "Lead" gives
// "Current track: Lead"; no name and number 3 give "Current track: Track 3"; no name and 0 leave
// only the heading.
void ControllerComponent::updateCurrentTrackLabel()
{
    const auto name = loadedSequenceTrackName.toString();
    const auto number = loadedSequenceTrackNumber.toString();
    juce::String text ("Current track: ");
    if (name.isNotEmpty())
        text << name;
    else if (number.isNotEmpty() && number != "0")
        text << "Track " << number;
    currentTrackLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
int ControllerComponent::trackNumber() const
{
    // The slider moves in whole steps from 1 to 128, so the cast loses nothing.
    return (int) trackNumberSlider.getValue();
}

// The source that the engine's current resource was computed from, which can differ from the one
// last asked for while a build runs. Before there is a resource with precomputed data, it is an
// empty source.
SequenceSourceInfo ControllerComponent::currentSequenceSource() const
{
    auto& engine = processor.getEngine();
    const auto resource = engine.getCurrentResource();
    if (resource == nullptr || resource->preComputeData == nullptr)
        return {};
    return resource->preComputeData->source;
}

// Every song the panel asks for passes through here. The track in the given source is overwritten
// with the one on the slider, so callers need not fill it in.
void ControllerComponent::postSequenceSource (SequenceSourceInfo source)
{
    source.trackNumber = trackNumber();
    processor.askForSong (source);
}

// Posts the current song again, which also applies a loading track changed since the last post.
// Nothing is posted when the file has gone or cannot be read.
void ControllerComponent::reloadSequenceFile()
{
    auto source = currentSequenceSource();
    const auto file = existingFileOrNone (juce::String::fromUTF8 (source.filePath.c_str()));
    if (file.existsAsFile() && file.hasReadAccess())
        postSequenceSource (std::move (source));
    repaint();
}

void ControllerComponent::openSequenceFileChooser()
{
    static const juce::String title = QO::getLocalisedText (QO::chooseSequenceDialogTitle);
    const auto startFolder = readRememberedFolder (getScoreDirFile());
    // Held in a member because the chooser must outlive this call while its dialog is open.
    // Opening it again replaces the former chooser and so closes its dialog.
    sequenceFileChooser = std::make_unique<juce::FileChooser> (
        title, startFolder, "*.mpr;*.ccs;*.svp;*.mxl;*.musicxml;*.ust;*.msqx;*.ppsf;*.mid;*.midi;*.qof",
        QO::desktopFileDialogInstalled(), false, this);
    const juce::Component::SafePointer<ControllerComponent> safeThis (this);
    sequenceFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                      [safeThis] (const juce::FileChooser& chooser)
                                      {
                                          if (safeThis != nullptr)
                                              safeThis->sequenceFileChosen (chooser);
                                      });

    // Without a system dialog the framework's own one opens inside the panel; it is kept within the panel's
    // border bands.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (child))
        {
            const auto area = juce::Rectangle<int> (0, 0, designWidth, designHeight).reduced (12);
            // The box keeps its size where it fits; otherwise it shrinks to the area, and it is
            // centred either way.
            box->setBounds (area.withSizeKeepingCentre (std::min (box->getWidth(), area.getWidth()),
                                                        std::min (box->getHeight(), area.getHeight())));
        }
}

// A cancelled dialog gives an empty file and changes nothing. Otherwise the song is opened in the
// view first and then posted to be built; the track comes from the slider in postSequenceSource.
void ControllerComponent::sequenceFileChosen (const juce::FileChooser& chooser)
{
    const auto file = chooser.getResult();
    if (file == juce::File() || ! file.existsAsFile())
        return;
    SequenceSourceInfo source;
    source.type = SequenceSourceType::File;
    source.filePath = file.getFullPathName().toStdString();
    source.fileName = file.getFileName().toStdString();
    processor.openChosenSongInView (source.filePath);
    postSequenceSource (std::move (source));
    // Reached only for a file that exists, so a cancelled dialog leaves the remembered folder as
    // it was.
    writeRememberedFolder (getScoreDirFile(), file);
}

// Posts the song again when its file has been written since the last time seen. The source comes
// from the engine's current resource, so a song still being built is not watched yet. Sources of
// other types are left alone.
void ControllerComponent::watchSequenceFile()
{
    auto source = currentSequenceSource();
    if (source.type != SequenceSourceType::File)
        return;
    const auto file = existingFileOrNone (juce::String::fromUTF8 (source.filePath.c_str()));
    if (file == juce::File() || ! file.hasReadAccess())
        return;
    const auto modified = file.getLastModificationTime().toMilliseconds();
    // Equal times count as unchanged. Together with the assignment at the end, this gives one post
    // for each new modification time, not one at every check.
    if (modified <= lastSequenceFileTimeMs)
        return;
    if (file.existsAsFile() && file.hasReadAccess())
        postSequenceSource (std::move (source));
    lastSequenceFileTimeMs = modified;
}

// Runs about every 33 ms and refreshes what sends no notification of its own: the picture's
// visibility, the two knobs' inner marks, the watched file and the buttons that depend on the
// engine.
void ControllerComponent::timerCallback()
{
    singerImage.setVisible (! vmotPlayer.isVisible());

    auto& engine = processor.getEngine();
    // Relaxed loads are enough, because each number is used alone, only for drawing, and no other
    // data depends on its order.
    const auto expression = (float) engine.expression.load (std::memory_order_relaxed);
    const auto breath = (float) engine.breath.load (std::memory_order_relaxed);
    // Centred on 64: an expression of 0 gives -1, 64 gives 0 and 96 gives 0.5. Breath follows the
    // same line above 64 but only half of it below, so 0 gives -0.5.
    powerSlider.getProperties().set ("innerRelative", (double) ((expression - 64.0f) / 64.0f));
    airSlider.getProperties().set ("innerRelative", (double) (breath >= 64.0f ? (breath - 64.0f) / 64.0f
                                                                            : (breath - 64.0f) * 0.5f / 64.0f));

    const auto busy = engine.isBuilding();
    // Every eighth tick, about 264 ms apart, so the disk is not asked at every tick. During a
    // build the check waits, since the current resource may be about to be replaced.
    if (timerTickCount % 8 == 0 && ! busy)
        watchSequenceFile();

    // A song can be chosen or reloaded only when no build runs, the host's own sequence is not in
    // force and a voice is loaded.
    const auto enabled = ! busy && ! processor.isHostSequenceActive() && loadedVoiceBankGuid.toString().isNotEmpty();
    sequenceStepButton.setEnabled (enabled);
    reloadButton.setEnabled (enabled);

    // Setting a slider's properties does not redraw it. Repainting the whole panel does, and makes
    // the new inner marks visible.
    repaint();
    ++timerTickCount;
}
