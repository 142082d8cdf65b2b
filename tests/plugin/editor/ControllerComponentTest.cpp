// The controller panel built on the processor: its children and their stacking, the layout and painting of the
// fixed design, the controls driven by input through the window, the host gestures they give, refused
// non-finite text, and the reactions to the editor's state keys.
#include "tests/plugin/editor/ControllerPanelSupport.h"
#include "tests/ui/PixelProbes.h"
#include "ui/Localisation.h"
#include "ui/UiPalette.h"

using qotest::GestureRecorder;
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;
namespace Palette = QO::UiPalette;

namespace
{
using ControllerPanel = qotest::PanelFixture;
using qotest::parameterSliders;
}   // namespace

//==============================================================================
TEST_F (ControllerPanel, OverlaysStackInFrontOfTheControlsWithTheLogLineFrontmost)
{
    // A child's index in its parent is its place in the stacking: a higher index is painted later
    // and so lies nearer the front. Comparing indices therefore compares depth. The index is -1
    // for a component that is not a direct child of the panel.
    const auto indexOf = [&] (juce::Component& c) { return panel->getIndexOfChildComponent (&c); };
    const int selector = indexOf (child ("voiceBankSelector"));
    const int host = indexOf (processor->getDialogHost().getHostComponent());
    const int backdrop = indexOf (child ("alertBackdrop"));
    const int info = indexOf (child ("infoComponent"));
    const int scanning = indexOf (child ("scanningComponent"));
    const int dataUse = indexOf (child ("dataUseAgreementComponent"));
    const int log = indexOf (child ("logMessageLabel"));
    EXPECT_GT (selector, indexOf (child ("infoButton")));
    EXPECT_LT (selector, host);
    EXPECT_LT (host, backdrop);
    EXPECT_LT (backdrop, info);
    EXPECT_LT (info, scanning);
    EXPECT_LT (scanning, dataUse);
    // Indices start at 0, so the frontmost child has the number of children less one. A child
    // added in front of the log line moves the log line off that place and fails here.
    EXPECT_EQ (log, panel->getNumChildComponents() - 1);
    // The alert is a child of its backdrop, not of the panel. It has no index of its own in the
    // stacking above, it shows only while the backdrop does, and its bounds count from the
    // backdrop's corner, which is why later tests add the backdrop's position.
    EXPECT_EQ (child ("alertComponent").getParentComponent(), &child ("alertBackdrop"));

    for (const auto* id : { "voiceBankSelector", "infoComponent", "scanningComponent", "dataUseAgreementComponent",
                            "alertBackdrop", "vmotPlayer" })
        EXPECT_FALSE (child (id).isVisible()) << id;
    // Unlike the overlays in the loop, the dialog host's component is visible from the start. It
    // must also have a parent, since a visible component that sits in nothing would show no
    // dialog.
    EXPECT_TRUE (processor->getDialogHost().getHostComponent().isVisible());
    EXPECT_FALSE (processor->getDialogHost().getHostComponent().getParentComponent() == nullptr);
}

TEST_F (ControllerPanel, SlidersHaveTheirStylesTextBoxesCaptionsAndDefaults)
{
    struct Row
    {
        const char* slider;
        juce::Slider::SliderStyle style;
        int textBoxHeight;
        const char* caption;   // component id of the caption, or null
        const char* text;
    };
    using S = juce::Slider::SliderStyle;
    // Two rows have no caption: the power knob carries its name in its InnerText property and the
    // singer style slider is laid out with no area. Both are checked after the loop, and the null
    // keeps the caption checks away from them.
    const Row rows[] = {
        { "airSlider", S::RotaryHorizontalVerticalDrag, 20, "airLabel", "Air" },
        { "formantSlider", S::RotaryHorizontalVerticalDrag, 20, "formantLabel", "Formant" },
        { "attackSlider", S::RotaryHorizontalVerticalDrag, 20, "attackLabel", "Attack" },
        { "vibratoSlider", S::RotaryHorizontalVerticalDrag, 20, "vibratoLabel", "Vibrato" },
        { "powerSlider", S::RotaryHorizontalVerticalDrag, 20, nullptr, nullptr },
        { "pitchSlider", S::LinearVertical, 4, "pitchLabel", "Pitch" },
        { "fuzzySlider", S::LinearVertical, 4, "fuzzyLabel", "Fuzzy" },
        { "presenceSlider", S::LinearVertical, 4, "presenceLabel", "Presence" },
        { "keroSlider", S::LinearVertical, 4, "keroLabel", "Kero" },
        { "outputSlider", S::LinearVertical, 4, "outputLabel", "Output" },
        { "timingSlider", S::LinearHorizontal, 20, "timingLabel", "Timing" },
        { "keySlider", S::LinearBar, 20, "keyLabel", "Key" },
        { "tuningSlider", S::LinearBar, 20, "tuningLabel", "Tuning" },
        { "singerStyleSlider", S::LinearBar, 20, nullptr, nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.slider);
        auto& slider = child<juce::Slider> (row.slider);
        EXPECT_EQ (slider.getSliderStyle(), row.style);
        EXPECT_EQ (slider.getTextBoxHeight(), row.textBoxHeight);
        EXPECT_TRUE (slider.isTextBoxEditable());
        if (row.caption != nullptr)
        {
            auto& caption = child<QO::SliderEditableLabel> (row.caption);
            EXPECT_EQ (caption.getText(), row.text);
            EXPECT_EQ (caption.slider, &slider);
            // The slider names its parameter in its own properties, so the default is looked up
            // through the same link and not through a second table in the test.
            auto& p = parameter (slider.getProperties()["parameterId"].toString());
            // getDefaultValue() is normalised to 0..1, while the caption keeps its default in the
            // parameter's own units, so the value has to go through convertFrom0to1 before the two
            // can be compared.
            EXPECT_FLOAT_EQ (caption.defaultValue, p.convertFrom0to1 (p.getDefaultValue()));
            // The attachment made after the set-up gives the knob's double-click the same default.
            EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), (double) caption.defaultValue);
        }
    }
    EXPECT_EQ (child ("powerSlider").getProperties()["InnerText"].toString(), "Power");
    // The singer style slider exists and is set up like the others but has empty bounds. Tests
    // that drive sliders with the mouse or the keyboard have to pass over it.
    EXPECT_TRUE (child ("singerStyleSlider").getBounds().isEmpty());
}

TEST (ControllerPanelFresh, AStoredAlertAndScanAreShownByANewPanel)
{
    // Locals are destroyed in reverse order, so the panel declared further down goes first, then
    // the processor it refers to, and these scoped settings last. They stay in force for as long
    // as either of the two exists.
    qotest::ScopedUserFolder user;
    qotest::ScopedQuietAnalytics quiet;
    qotest::ScopedDataUseAnswer answered { true, false };
    auto processor = qotest::makeProcessor();
    auto& tree = processor->getEditorStateTree();
    // These keys are written before the panel is built, so no change notice can bring them to it.
    // The panel has to read the stored state while it is being constructed, which is what this
    // test is about.
    tree.setProperty (Keys::isShowAlertComponent.name, true, nullptr);
    tree.setProperty (Keys::alertMessage.name, "The voice could not be read.", nullptr);
    tree.setProperty (Keys::isShowScanningComponent.name, true, nullptr);
    tree.setProperty (Keys::dornLoadedVoiceBankName.name, "Neutral", nullptr);

    ControllerComponent panel (*processor, QO::TypefaceRegistry::getInstance()->getTypeface (2));
    EXPECT_TRUE (panel.findChildWithID ("alertBackdrop")->isVisible());
    // findChildWithID looks only at direct children, so the alert is reached in two steps, through
    // its backdrop.
    auto* alert = dynamic_cast<QO::AlertComponent*> (panel.findChildWithID ("alertBackdrop")->findChildWithID ("alertComponent"));
    // This has to be an ASSERT, because the lines below dereference the pointer and a failed cast
    // must end the test here.
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alert->isVisible());
    EXPECT_EQ (alert->getMessage(), "The voice could not be read.");
    EXPECT_EQ (alert->getName(), QO::getLocalisedText (QO::alertDialogTitle));
    EXPECT_TRUE (panel.findChildWithID ("scanningComponent")->isVisible());

    // Laid out before the panel had a size, the alert gets its text and button laid out once it has one.
    panel.setSize (780, 320);
    // The bounds are relative to the backdrop, which starts at y 28, so in the panel the box
    // begins at (120, 84). It is centred in the 780 by 292 backdrop: 120 + 540 + 120 = 780 and 56
    // + 180 + 56 = 292.
    EXPECT_EQ (alert->getBounds(), juce::Rectangle<int> (120, 56, 540, 180));
    EXPECT_GT (alert->getTextArea().getWidth(), 400);
    ASSERT_EQ (alert->getNumButtons(), 1);
    EXPECT_TRUE (alert->getLocalBounds().contains (alert->getButton (0)->getBounds()));
    EXPECT_EQ (dynamic_cast<QO::KokeshiButton*> (panel.findChildWithID ("voiceBankStepButton"))->bodyValueText, "Neutral");
}

TEST_F (ControllerPanel, EveryChildSitsWhereTheDesignPutsItAndStaysThereInALargerPanel)
{
    struct Row
    {
        const char* id;
        juce::Rectangle<int> bounds;
    };
    // Each rectangle counts from the child's own parent. For the alert that is the backdrop, for
    // the others listed it is the panel. The body overlays begin under the 28 pixel title bar and
    // are 292 high, which together make the design's 320.
    const Row rows[] = {
        { "headLogo", { 0, 0, 250, 28 } },          { "logMessageLabel", { 250, 0, 280, 28 } },
        { "infoButton", { 736, 6, 16, 16 } },       { "singerImage", { 582, 50, 125, 250 } },
        { "vmotPlayer", { 582, 50, 125, 250 } },    { "voiceBankSelector", { 0, 28, 780, 292 } },
        { "infoComponent", { 0, 28, 780, 292 } },   { "scanningComponent", { 0, 28, 780, 292 } },
        { "dataUseAgreementComponent", { 0, 28, 780, 292 } }, { "alertBackdrop", { 0, 28, 780, 292 } },
        { "alertComponent", { 120, 56, 540, 180 } }, { "voiceBankStepButton", { 24, 54, 140, 30 } },
        { "airSlider", { 32, 108, 48, 54 } },        { "airLabel", { 32, 162, 48, 16 } },
        { "attackSlider", { 69, 182, 48, 54 } },     { "attackLabel", { 69, 234, 48, 16 } },
        { "formantSlider", { 106, 108, 48, 54 } },   { "formantLabel", { 106, 162, 48, 16 } },
        { "vibratoSlider", { 143, 182, 48, 54 } },   { "vibratoLabel", { 143, 234, 48, 16 } },
        { "powerSlider", { 192, 42, 130, 144 } },    { "pitchSlider", { 336, 50, 46, 118 } },
        { "pitchLabel", { 336, 164, 46, 16 } },      { "fuzzySlider", { 382, 50, 46, 118 } },
        { "fuzzyLabel", { 382, 164, 46, 16 } },      { "presenceSlider", { 428, 50, 46, 118 } },
        { "presenceLabel", { 425, 164, 56, 16 } },   { "keroSlider", { 474, 50, 46, 118 } },
        { "keroLabel", { 474, 164, 46, 16 } },       { "outputSlider", { 520, 50, 46, 118 } },
        { "outputLabel", { 520, 164, 46, 16 } },     { "timingSlider", { 214, 204, 110, 40 } },
        { "timingLabel", { 214, 238, 110, 16 } },    { "octaveDownButton", { 358, 204, 21, 21 } },
        { "keyDownButton", { 382, 204, 21, 21 } },   { "keyZeroButton", { 406, 204, 21, 21 } },
        { "keyUpButton", { 430, 204, 21, 21 } },     { "octaveUpButton", { 454, 204, 21, 21 } },
        { "keySlider", { 401, 228, 30, 22 } },       { "keyLabel", { 358, 238, 117, 16 } },
        { "keyMinusLabel", { 358, 224, 21, 16 } },   { "keyPlusLabel", { 454, 224, 21, 16 } },
        { "tuningDownButton", { 504, 204, 21, 21 } }, { "tuningUpButton", { 528, 204, 21, 21 } },
        { "tuningSlider", { 494, 228, 65, 22 } },    { "tuningLabel", { 494, 238, 65, 16 } },
        { "sequenceStepButton", { 24, 270, 140, 30 } }, { "reloadButton", { 170, 278, 16, 16 } },
        { "loadingTrackLabel", { 200, 274, 96, 22 } }, { "trackNumberSlider", { 296, 274, 48, 22 } },
        { "currentTrackLabel", { 360, 274, 200, 22 } }, { "levelMeter", { 721, 50, 46, 124 } },
        { "levelLabel", { 721, 164, 46, 16 } },      { "keepVoicingButton", { 737, 197, 14, 14 } },
        { "keepVoicingLabel", { 720, 210, 46, 16 } }, { "guideToneButton", { 737, 235, 14, 14 } },
        { "guideToneLabel", { 714, 248, 58, 16 } },  { "visualizeButton", { 737, 273, 14, 14 } },
        { "visualizeLabel", { 720, 286, 46, 16 } },  { "singerStyleSlider", { 0, 0, 0, 0 } },
    };
    // The same table is checked at the design's size and at a larger one, so a child that scales,
    // centres or clings to the right or bottom edge passes the first round and fails the second.
    for (const auto size : { juce::Point<int> { 780, 320 }, juce::Point<int> { 1000, 500 } })
    {
        panel->setSize (size.x, size.y);
        for (const auto& row : rows)
            EXPECT_EQ (child (row.id).getBounds(), row.bounds) << row.id << " at " << size.x << " x " << size.y;
        EXPECT_EQ (processor->getDialogHost().getHostComponent().getBounds(), juce::Rectangle<int> (0, 28, 780, 292));
        // This pane is the exception to the fixed layout: it follows the panel's real size, while
        // the title, body and track areas below keep the design's numbers.
        EXPECT_EQ (child ("handleablePane").getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
        EXPECT_EQ (panel->getTitleArea(), juce::Rectangle<int> (0, 0, 780, 28));
        EXPECT_EQ (panel->getBodyArea(), juce::Rectangle<int> (0, 28, 780, 292));
        EXPECT_EQ (panel->getTrackArea(), juce::Rectangle<int> (39, 270, 526, 30));
    }
    // These are the amounts in pixels that must stay on screen when the window is pushed past an
    // edge: 200 at the sides, 100 at the top and bottom. They keep part of the window within reach
    // of the mouse.
    const auto& constrainer = panel->getBoundsConstrainer();
    EXPECT_EQ (constrainer.getMinimumWhenOffTheLeft(), 200);
    EXPECT_EQ (constrainer.getMinimumWhenOffTheRight(), 200);
    EXPECT_EQ (constrainer.getMinimumWhenOffTheTop(), 100);
    EXPECT_EQ (constrainer.getMinimumWhenOffTheBottom(), 100);
}

TEST_F (ControllerPanel, PaintsBorderTitleBarTrackBandAndBackgroundBeyondTheDesign)
{
    struct Probe
    {
        int x, y;
        juce::Colour colour;
        const char* what;
    };
    // The snapshot covers the panel's whole local bounds at the default scale of 1, so a pixel's
    // coordinates in the image are the same as in the panel.
    const auto snapshot = [&] { return panel->createComponentSnapshot (panel->getLocalBounds(), false); };
    // Colours are compared as text with their alpha included, so a failure prints two readable
    // colour values.
    const auto check = [] (const juce::Image& image, std::initializer_list<Probe> probes)
    {
        for (const auto& p : probes)
            EXPECT_EQ (image.getPixelAt (p.x, p.y).toDisplayString (true), p.colour.toDisplayString (true))
                << p.what << " at " << p.x << ", " << p.y;
    };

    // The probes are put where no child covers the panel's own painting. The title bar is read at
    // x 600, past the log line's end at 530 and before the info button at 736. The track band runs
    // from x 39 to 565 and is read at 562, just past the current track label, which ends at 560.
    check (snapshot(), {
                           { 0, 160, Palette::panel, "left border" },
                           { 1, 160, Palette::panel, "left border, second pixel" },
                           { 779, 160, Palette::panel, "right border" },
                           { 400, 319, Palette::panel, "bottom border" },
                           { 5, 100, Palette::background, "background beside the controls" },
                           { 600, 14, Palette::panel, "title bar" },
                           { 562, 285, Palette::panel, "track band" },
                           { 30, 310, Palette::background, "below the track band" },
                       });

    // The border has to move with the panel's edge: the last column is now 999 and the last row
    // 499. Column 779 held the border before and must have turned into background.
    panel->setSize (1000, 500);
    check (snapshot(), {
                           { 999, 250, Palette::panel, "right border of the larger panel" },
                           { 500, 499, Palette::panel, "bottom border of the larger panel" },
                           { 779, 160, Palette::background, "old right edge inside the larger panel" },
                           { 900, 400, Palette::background, "beyond the design" },
                       });

    // The message is stored before the alert is asked for, so the alert has its text when it
    // appears.
    setKey (Keys::alertMessage, "Check the voice bank.");
    setKey (Keys::isShowAlertComponent, true);
    panel->setSize (780, 320);
    auto& alert = child ("alertComponent");
    EXPECT_EQ (alert.getPosition(), juce::Point<int> (120, 56));
    const auto image = snapshot();
    // The box's corner is at (120, 84) in the panel, so (130, 94) lies ten pixels inside it each
    // way, while (60, 48) lies on the backdrop alone. Different colours show that the box is
    // painted over the shade.
    EXPECT_NE (image.getPixelAt (130, 28 + 66), image.getPixelAt (60, 28 + 20)) << "the alert box over the shade";
}

//==============================================================================
TEST_F (ControllerPanel, DraggingEverySliderButTheHiddenOneMovesItsParameter)
{
    for (const auto& [id, parameterId] : parameterSliders)
    {
        // This slider has no area, so there is no point on it where a drag could start.
        if (juce::String (id) == "singerStyleSlider")
            continue;
        SCOPED_TRACE (id);
        auto& slider = child<juce::Slider> (id);
        const auto before = valueOf (parameterId);
        // Away from the end the value is nearer to, on the slider's own track (not on its text box).
        const auto area = slider.getLookAndFeel().getSliderLayout (slider).sliderBounds.toFloat();
        const auto centre = area.getCentre();
        // The drag goes towards the farther end, so there is room for a change. A slider at
        // proportion 0 is pushed up; one at 0.5 or above is pushed down. A fixed direction could
        // push against an end already reached and change nothing.
        const bool upwards = slider.valueToProportionOfLength (slider.getValue()) < 0.5;
        switch (slider.getSliderStyle())
        {
            case juce::Slider::LinearVertical:
                // The y axis runs downwards, so raising the value means starting two pixels above
                // the bottom and ending two pixels below the top.
                input->drag (slider, { centre.x, upwards ? area.getBottom() - 2.0f : area.getY() + 2.0f },
                             { centre.x, upwards ? area.getY() + 2.0f : area.getBottom() - 2.0f });
                break;
            case juce::Slider::RotaryHorizontalVerticalDrag:
                // This style adds rightward and upward motion, so both offsets must have the same
                // sense. Right 60 and up 80 work together as 140 pixels; right and down would
                // partly cancel each other.
                input->drag (slider, centre, centre + juce::Point<float> (upwards ? 60.0f : -60.0f, upwards ? -80.0f : 80.0f));
                break;
            default:   // horizontal and bar sliders, along their top edge (a bar's text box fills the rest)
            {
                const auto whole = slider.getLocalBounds().toFloat();
                input->drag (slider, { upwards ? whole.getX() + 2.0f : whole.getRight() - 2.0f, 3.0f },
                             { upwards ? whole.getRight() - 2.0f : whole.getX() + 2.0f, 3.0f });
                break;
            }
        }
        pumpMessages (10);
        EXPECT_NE (valueOf (parameterId), before);
    }
}

TEST_F (ControllerPanel, TheTrackBoxKeepsWholeTracksFromOneTo128)
{
    auto& box = child<juce::Slider> ("trackNumberSlider");
    struct Row
    {
        const char* typed;
        double expected;
    };
    // The rows run in order on one box. Values outside the range go to its nearest end and 2.7
    // rounds to 3. "abc" follows that 3 and is expected to give 1, so it does not keep the old
    // value, as the non-finite texts in a later test do.
    const Row rows[] = { { "5", 5.0 }, { "0", 1.0 }, { "129", 128.0 }, { "2.7", 3.0 }, { "abc", 1.0 }, { "64", 64.0 } };
    for (const auto& row : rows)
    {
        typeInto (box, row.typed);
        EXPECT_DOUBLE_EQ (box.getValue(), row.expected) << row.typed;
        // The box itself is right at once, but the state key may follow only when messages are
        // handled, so the test waits for it. Each row expects a different number from the row
        // before, except that 129 and 2.7 also leave values the next row must replace.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return (int) state()[Keys::loadingTrackNumber.name] == (int) row.expected; }, qotest::kPatientWaitMs))
            << row.typed;
    }
}

//==============================================================================
TEST_F (ControllerPanel, EveryUserChangeReachesTheHostInsideOneGesture)
{
    GestureRecorder recorder;
    // The recorder listens on the processor, where gestures and changes arrive as a host would get
    // them, and not on the sliders.
    processor->addListener (&recorder);
    auto& air = child<juce::Slider> ("airSlider");
    const auto airCentre = air.getLookAndFeel().getSliderLayout (air).sliderBounds.getCentre().toFloat();

    struct Row
    {
        const char* what;
        const char* parameterId;
        std::function<void()> act;
        std::string expectedKinds;   // empty: at least one begin-change-end
    };
    // The rows build on each other. "key 12 at key 10" leaves the key at 12, which gives "key 0"
    // something to change, and the plus click on the tuning leaves it a step away for the minus
    // click. A reordering can leave a control with no change to report.
    const std::vector<Row> rows = {
        { "drag", "air", [&] { input->drag (air, airCentre, airCentre + juce::Point<float> (30.0f, -60.0f)); }, {} },
        { "wheel", "air", [&] { input->wheel (air, airCentre, 2); }, {} },
        { "knob double-click", "air", [&] { input->doubleClick (air, airCentre); }, {} },
        { "caption double-click", "air",
          [&]
          {
              // The parameter is first moved to 0.9 of its range, so the reset to the default is a
              // real change. The pump and the take() then clear what this preparation recorded,
              // and only the double-click is left to be compared with "bce".
              parameter ("air").setValueNotifyingHost (0.9f);
              pumpMessages (30);
              recorder.take();
              input->doubleClick (child ("airLabel"));
          },
          "bce" },
        { "typed value", "air", [&] { typeInto (air, "12"); }, {} },
        { "key 12 at key 10", "key",
          [&]
          {
              // convertTo0to1 is needed because the host call takes a normalised value. From 10
              // the octave button asks for 22, which stops at 12, and even so the row expects one
              // begin, one change and one end.
              parameter ("key").setValueNotifyingHost (parameter ("key").convertTo0to1 (10.0f));
              pumpMessages (30);
              recorder.take();
              input->click (child ("octaveUpButton"));
          },
          "bce" },
        { "key 0", "key", [&] { input->click (child ("keyZeroButton")); }, "bce" },
        { "tuning +", "tuning", [&] { input->click (child ("tuningUpButton")); }, "bce" },
        { "tuning -", "tuning", [&] { input->click (child ("tuningDownButton")); }, "bce" },
        { "Keep", "keepVoicing", [&] { input->click (child ("keepVoicingButton")); }, "bce" },
        { "Guide Tone", "guideTone", [&] { input->click (child ("guideToneButton")); }, "bce" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        recorder.take();
        row.act();
        const int index = parameter (row.parameterId).getParameterIndex();
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        {
                                            // The events are read here without being taken, since
                                            // the full list is needed after the wait. The lock
                                            // guards the list against a callback that adds to it
                                            // meanwhile.
                                            const std::lock_guard<std::mutex> lock (recorder.mutex);
                                            return GestureRecorder::kindsOf (recorder.events, index).find ('e')
                                                != std::string::npos;
                                        },
                                        qotest::kPatientWaitMs));
        // The wait ends at the first 'e'. This extra time lets a late second gesture arrive, so
        // that it lands in the list and breaks the exact match with "bce".
        pumpMessages (30);
        const auto events = recorder.take();
        EXPECT_TRUE (GestureRecorder::everyChangeInsideAGesture (events));
        const auto kinds = GestureRecorder::kindsOf (events, index);
        // Drags, wheel turns and typed values may send any number of changes, so for them it is
        // enough that there was a change and that no change lay outside a gesture.
        if (! row.expectedKinds.empty())
            EXPECT_EQ (kinds, row.expectedKinds);
        else
            EXPECT_NE (kinds.find ('c'), std::string::npos);
    }
    EXPECT_FLOAT_EQ (valueOf ("key"), 0.0f);
    // The recorder is a local object and the fixture's processor lives on after the test body, so
    // the processor must not keep a listener that is about to be destroyed.
    processor->removeListener (&recorder);
}

TEST_F (ControllerPanel, OctaveUpAtKeyTenStopsAtTheTopInOneGesture)
{
    GestureRecorder recorder;
    // The key is set before the recorder is added, so this preparation leaves no events in the
    // list. A single change then shows that the step from 10 to 12 was made at once and not
    // semitone by semitone.
    parameter ("key").setValueNotifyingHost (parameter ("key").convertTo0to1 (10.0f));
    pumpMessages (30);
    processor->addListener (&recorder);
    input->click (child ("octaveUpButton"));
    pumpMessages (30);
    processor->removeListener (&recorder);
    EXPECT_FLOAT_EQ (valueOf ("key"), 12.0f);
    EXPECT_EQ (GestureRecorder::kindsOf (recorder.take(), parameter ("key").getParameterIndex()), "bce");
}

TEST_F (ControllerPanel, APanelClosedMidDragEndsTheGestureItBegan)
{
    GestureRecorder recorder;
    processor->addListener (&recorder);
    auto& timing = child<juce::Slider> ("timingSlider");
    // The button goes down and the mouse moves, but no release follows. The gesture is still open
    // when the panel is closed.
    input->press (timing, { 10.0f, 10.0f });
    input->dragTo (timing, { 90.0f, 10.0f });
    const int index = parameter ("timing").getParameterIndex();
    {
        // The lock is held only within this block. It has to be free before close(), because the
        // closing produces events that the recorder must be able to store.
        const std::lock_guard<std::mutex> lock (recorder.mutex);
        juce::String all;
        for (const auto& e : recorder.events)
            all << juce::String::charToString ((juce::juce_wchar) e.kind) << e.index << " ";
        // substr gives an empty string when nothing was recorded, so the comparison fails with its
        // message and does not read past the end. The rest of the test makes sense only if a
        // gesture has begun, hence the ASSERT.
        ASSERT_EQ (GestureRecorder::kindsOf (recorder.events, index).substr (0, 1), "b")
            << all << " timing " << timing.getValue() << " down " << timing.isMouseButtonDown();
    }
    // Nothing after this line uses the slider: the parameter's index was read beforehand. What
    // remains is to see that the last event for that parameter is the end of its gesture.
    close();
    pumpMessages (30);
    processor->removeListener (&recorder);
    const auto events = recorder.take();
    EXPECT_TRUE (GestureRecorder::everyChangeInsideAGesture (events));
    EXPECT_EQ (GestureRecorder::kindsOf (events, index).back(), 'e');
}

//==============================================================================
TEST_F (ControllerPanel, NonFiniteTextTypedIntoAnyBoxLeavesEveryParameterFinite)
{
    // "1e999" looks like an ordinary number but is too large for a double and becomes infinite, so
    // a check on the words "nan" and "inf" alone would let it through.
    const char* const texts[] = { "nan", "inf", "-inf", "1e999", "" };
    for (const auto& [id, parameterId] : parameterSliders)
    {
        auto& slider = child<juce::Slider> (id);
        if (slider.getBounds().isEmpty())
            continue;
        for (const auto* text : texts)
        {
            const auto before = valueOf (parameterId);
            typeInto (slider, text);
            // After each text all the listed parameters are checked, not only the one typed into,
            // so a bad value that spreads is caught at once. The ASSERT stops there because a
            // non-finite value would spoil the comparisons that follow.
            for (const auto& [otherId, otherParameter] : parameterSliders)
                ASSERT_TRUE (std::isfinite (parameter (otherParameter).getValue())) << otherParameter << " after "
                                                                                   << text << " in " << id;
            // Text that is refused must leave the value exactly where it was. Empty text is held
            // to the finite check alone and may change the value.
            if (juce::String (text).isNotEmpty())
            {
                EXPECT_FLOAT_EQ (valueOf (parameterId), before) << text << " in " << id;
            }
        }
    }
    auto& track = child<juce::Slider> ("trackNumberSlider");
    // Starting from 7, away from both ends, tells a refusal from a clamp: infinity forced into the
    // range would give 128 and not 7. The empty text stands last in the list, so whatever it does
    // to the box cannot disturb the "still 7" checks.
    typeInto (track, "7");
    for (const auto* text : texts)
    {
        typeInto (track, text);
        EXPECT_GE (track.getValue(), 1.0) << text;
        EXPECT_LE (track.getValue(), 128.0) << text;
        if (juce::String (text).isNotEmpty())
        {
            EXPECT_DOUBLE_EQ (track.getValue(), 7.0) << text;
        }
    }
}

//==============================================================================
TEST_F (ControllerPanel, StateKeysDriveTheChildren)
{
    struct Row
    {
        const QO::EditorStateKey* key;
        juce::var value;
        std::function<bool()> shows;
        const char* what;
    };
    auto& kokeshi1 = child<QO::KokeshiButton> ("voiceBankStepButton");
    auto& kokeshi2 = child<QO::KokeshiButton> ("sequenceStepButton");
    // The state tree reports a property only when its value changes, so rows for one key follow
    // each other with differing values. The visual switch begins with false because it starts out
    // on, and the host track comes after "song.mid" so that the emptied text is a real change.
    const std::vector<Row> rows = {
        { &Keys::isShowVoiceBankSelector, true, [&] { return child ("voiceBankSelector").isVisible(); }, "selector shown" },
        { &Keys::isShowVoiceBankSelector, false, [&] { return ! child ("voiceBankSelector").isVisible(); }, "selector hidden" },
        { &Keys::isShowInfoComponent, true, [&] { return child ("infoComponent").isVisible(); }, "about box shown" },
        { &Keys::isShowInfoComponent, false, [&] { return ! child ("infoComponent").isVisible(); }, "about box hidden" },
        { &Keys::isShowScanningComponent, true, [&] { return child ("scanningComponent").isVisible(); }, "scan shown" },
        { &Keys::isShowScanningComponent, false, [&] { return ! child ("scanningComponent").isVisible(); }, "scan hidden" },
        { &Keys::isEnableVisualize, false, [&] { return ! child<juce::Button> ("visualizeButton").getToggleState(); }, "visual off" },
        { &Keys::isEnableVisualize, true, [&] { return child<juce::Button> ("visualizeButton").getToggleState(); }, "visual on" },
        { &Keys::dornLoadedVoiceBankName, "Alto", [&] { return kokeshi1.bodyValueText == "Alto"; }, "voice name" },
        { &Keys::dornLoadedSequenceFileName, "song.mid", [&] { return kokeshi2.bodyValueText == "song.mid"; }, "song name" },
        { &Keys::dornLoadedSequenceFileName, "__INTERNAL__", [&] { return kokeshi2.bodyValueText.isEmpty(); }, "host track" },
        { &Keys::loadingTrackNumber, 9, [&] { return child<juce::Slider> ("trackNumberSlider").getValue() == 9.0; }, "track box" },
        { &Keys::isShownDataUseAgreementDialog, true,
          [&] { return child ("dataUseAgreementComponent").isVisible() && ! child ("infoButton").isVisible(); }, "question shown" },
        { &Keys::isShownDataUseAgreementDialog, false,
          [&] { return ! child ("dataUseAgreementComponent").isVisible() && child ("infoButton").isVisible(); }, "question answered" },
        { &Keys::dornLoadedVoiceBankGUID, "", [&] { return ! kokeshi2.isEnabled(); }, "no voice: step 2 off" },
        { &Keys::isPlayingVmotPlayer, false, [&] { return ! child<VoiceBank::VmotPlayer> ("vmotPlayer").isTimerRunning(); }, "player stopped" },
        { &Keys::isPlayingVmotPlayer, true, [&] { return child<VoiceBank::VmotPlayer> ("vmotPlayer").isTimerRunning(); }, "player started" },
    };
    for (const auto& row : rows)
    {
        setKey (*row.key, row.value);
        // Some reactions may come only with a later message, so each row is given as a predicate
        // to wait on rather than a value to compare at once.
        EXPECT_TRUE (pumpMessagesUntil (row.shows, qotest::kPatientWaitMs)) << row.what;
    }
}

TEST_F (ControllerPanel, TheAlertFollowsItsKeysAndItsButtonHidesIt)
{
    setKey (Keys::alertMessage, "First");
    setKey (Keys::isShowAlertComponent, true);
    auto& alert = child<QO::AlertComponent> ("alertComponent");
    EXPECT_TRUE (alert.isVisible());
    EXPECT_TRUE (child ("alertBackdrop").isVisible());
    EXPECT_EQ (alert.getMessage(), "First");

    // The message changes while the alert is open. It must take the new text in place, without
    // being hidden and shown again.
    setKey (Keys::alertMessage, "Second");
    EXPECT_EQ (alert.getMessage(), "Second");
    EXPECT_TRUE (alert.isVisible());

    input->click (*alert.getButton (0));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! child ("alertBackdrop").isVisible(); }, qotest::kPatientWaitMs));
    // The button has to clear the state key too and not merely hide the box. Were the key still
    // true, setting it to true for the next alert would be no change and nothing would appear.
    EXPECT_FALSE ((bool) state()[Keys::isShowAlertComponent.name]);
}

TEST_F (ControllerPanel, TheAlertShowsTheWarningTriangleWithItsTextBesideItUnderTheTitleWarning)
{
    setKey (Keys::alertMessage, "The voice could not be read.");
    setKey (Keys::isShowAlertComponent, true);
    auto& alert = child<QO::AlertComponent> ("alertComponent");
    // isShowing() also needs the parents to be visible, the backdrop among them, which isVisible()
    // would not tell.
    ASSERT_TRUE (alert.isShowing());
    EXPECT_EQ (alert.getIconType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert.getName(), "Warning");
    EXPECT_TRUE (alert.getAccessibleMessageLabel().getText().startsWith ("Warning. "));

    // Drawn as the panel shows it: the triangle's colour over the alert's background away from its "!", the
    // title's ink starting right of the icon's space and as wide as "Warning" in the title font.
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    // The alert's position in its backdrop plus the backdrop's in the panel gives (120, 56) + (0,
    // 28) = (120, 84). The icon area counts from the alert's corner, so this offset turns its
    // points into image pixels.
    const auto at = alert.getBoundsInParent().getPosition() + alert.getParentComponent()->getPosition();
    const auto background = alert.findColour (juce::AlertWindow::backgroundColourId);
    const auto icon = alert.getIconArea();
    ASSERT_FALSE (icon.isEmpty());
    // The point lies low and to the left in the icon's area, where the triangle is wide and the
    // "!" in its middle is not in the way.
    const auto inTriangle = icon.getRelativePoint (0.3f, 0.85f);
    // The triangle's colour has alpha 0x66, that is 102 of 255 or 40 percent, so what is seen is
    // its blend with the background. The expected colour is worked out the same way, with 3
    // allowed for rounding.
    EXPECT_TRUE (qotest::pixelNear (image, at.x + inTriangle.x, at.y + inTriangle.y,
                                    qotest::composite (background, juce::Colour (0x66ff2a00)), 3));

    const auto textColour = alert.findColour (juce::AlertWindow::textColourId);
    const auto titleFont = alert.getLookAndFeel().getAlertWindowTitleFont();
    // The two start as an empty span, left at the image's width and right at -1. The first
    // matching pixel sets both, and right still below 0 afterwards means that no title was drawn.
    int left = image.getWidth(), right = -1;
    for (int y = at.y + 30; y < at.y + 30 + (int) titleFont.getHeight(); ++y)
        for (int x = at.x; x < at.x + alert.getWidth(); ++x)
            if (qotest::pixelNear (image, x, y, textColour, 40))
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    ASSERT_GE (right, 0) << "no title ink";
    EXPECT_NEAR (left - at.x, 81, 3) << "the text sits beside the icon, not centred";
    // Both columns belong to the ink, so the width needs the added 1: columns 201 to 260 are 60
    // pixels. The wide colour tolerance above counts the softened edges of the letters as well.
    EXPECT_NEAR (right - left + 1, titleFont.getStringWidthFloat ("Warning"), 4.0f);
}

TEST_F (ControllerPanel, TheAlertWrapsALongPathInsideItsBoxAndGrowsToItsLines)
{
    const juce::String folder = "/home/someone-with-a-long-name/.local/share/QOBeta/InstalledVoiceData/"
                                "028FBF77-31EB-4C37-C3AC-9809ECD224C8/voice/";
    struct Case
    {
        const char* what;
        juce::String message;
    };
    // The two texts fail in different ways: the path offers slashes at which a line may break,
    // while the second ends in 240 digits with no place to break and has to be split inside the
    // word.
    const Case cases[] = {
        { "a long path",
          "The singer style \"Second\" could not be loaded: the timbre model file '" + folder
              + "voice.vtbr' is damaged or is not a timbre model." },
        { "a word with neither spaces nor slashes", "Unreadable: " + juce::String::repeatedString ("0123456789", 24) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The alert is hidden first because the case before left the key true. Without this the
        // later true would be no change, and the new message would meet an open box and not a
        // fresh showing.
        setKey (Keys::isShowAlertComponent, false);
        setKey (Keys::alertMessage, c.message);
        setKey (Keys::isShowAlertComponent, true);
        auto& alert = child<QO::AlertComponent> ("alertComponent");
        ASSERT_TRUE (alert.isShowing());
        auto& backdrop = child ("alertBackdrop");
        const auto box = alert.getBounds() + backdrop.getPosition();   // in the panel
        // The button's bounds count from the alert and box is already in panel coordinates, so
        // adding the box's position puts all three rectangles into the same space as the image.
        const auto button = alert.getButton (0)->getBounds() + box.getPosition();
        EXPECT_TRUE (backdrop.getBounds().contains (box));

        // The text's ink (the alert's text colour) as the window shows it: inside the box, clear of its right edge
        // and of the button, down to the baseline of the layout's last line.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        const auto textColour = alert.findColour (juce::AlertWindow::textColourId);
        int right = -1, bottom = -1, outside = 0;
        // The search covers the whole backdrop and not just the box, so that text which spills
        // over is found and counted. The button's area is left out because its label may have the
        // same colour as the message.
        for (int y = backdrop.getY(); y < backdrop.getBottom(); ++y)
            for (int x = backdrop.getX(); x < backdrop.getRight(); ++x)
            {
                if (button.contains (x, y) || ! qotest::pixelNear (image, x, y, textColour, 40))
                    continue;
                // Text-coloured pixels in the box's outer two pixels count as outside too, so
                // writing that reaches the very rim is a failure.
                if (! box.reduced (2).contains (x, y))
                {
                    ++outside;
                    continue;
                }
                right = std::max (right, x);
                // Rows are visited from top to bottom, so the latest hit is the lowest. Columns
                // start over with each row, which is why right needs a max and bottom does not.
                bottom = y;
            }
        const auto& layout = alert.getTextLayout();
        // More than four lines means at least three for the message after the title and the blank
        // line. Fewer would mean that the text did not wrap and the checks below had tested
        // nothing.
        EXPECT_GT (layout.getNumLines(), 4) << "title, blank line and a message over several lines";
        // A line's origin is its baseline within the layout, so the drawing area's and the box's
        // offsets are added to find the row in the image. If the last line is cut off, the ink
        // ends above that row by more than the two pixels allowed.
        const int lastBaseline = box.getY() + alert.getTextDrawingArea().getY()
            + (int) layout.getLine (layout.getNumLines() - 1).lineOrigin.y;
        ASSERT_GE (right, 0) << "no text ink";
        EXPECT_EQ (outside, 0) << "text ink outside the box";
        EXPECT_LE (right, box.getRight() - 12)
            << "the text runs to the box's right edge at " << right << ", box " << box.toString();
        EXPECT_LT (bottom, button.getY()) << "the text runs into the button, box " << box.toString();
        EXPECT_GE (bottom, lastBaseline - 2) << "the last line is not drawn whole, box " << box.toString();
    }
}

TEST_F (ControllerPanel, TheAlertsWarningTriangleLiesWhollyInsideItsBoxBesideTheText)
{
    // The panel has one size in both layouts (the window's smallest included): its alert has the room it has here.
    const juce::String folder = "/home/someone-with-a-long-name/.local/share/QOBeta/InstalledVoiceData/"
                                "028FBF77-31EB-4C37-C3AC-9809ECD224C8/voice/";
    // A short and a long message are used because the box grows with its text, and the triangle
    // has to stay whole and beside the text in both.
    const juce::String messages[] = {
        "Bad voice.",
        "The singer style \"Second\" could not be loaded: the timbre model file '" + folder
            + "voice.vtbr' is damaged or is not a timbre model.",
    };
    for (const auto& message : messages)
    {
        SCOPED_TRACE (message.toStdString());
        setKey (Keys::isShowAlertComponent, false);
        setKey (Keys::alertMessage, message);
        setKey (Keys::isShowAlertComponent, true);
        auto& alert = child<QO::AlertComponent> ("alertComponent");
        ASSERT_TRUE (alert.isShowing());
        auto& backdrop = child ("alertBackdrop");
        const auto box = alert.getBounds() + backdrop.getPosition();   // in the panel

        // The triangle's ink (its colour over the alert's background) and the text's ink as the window shows them.
        const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
        const auto background = alert.findColour (juce::AlertWindow::backgroundColourId);
        const auto triangle = qotest::composite (background, juce::Colour (0x66ff2a00));
        const auto textColour = alert.findColour (juce::AlertWindow::textColourId);
        juce::Rectangle<int> iconInk, textInk;
        // The first pixel becomes the rectangle and later ones stretch it: (130, 90) followed by
        // (133, 94) gives x 130, y 90, width 4 and height 5.
        const auto add = [] (juce::Rectangle<int>& ink, int x, int y)
        {
            const juce::Rectangle<int> pixel (x, y, 1, 1);
            ink = ink.isEmpty() ? pixel : ink.getUnion (pixel);
        };
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                // A pixel is counted for one of the two at most, with the triangle tried first.
                // Its flat fill needs little tolerance, while the text's softened edges need the
                // wider 40.
                if (qotest::pixelNear (image, x, y, triangle, 6))
                    add (iconInk, x, y);
                else if (qotest::pixelNear (image, x, y, textColour, 40))
                    add (textInk, x, y);
            }
        ASSERT_FALSE (iconInk.isEmpty()) << "no triangle drawn";
        ASSERT_FALSE (textInk.isEmpty()) << "no text drawn";

        // The whole triangle: clear of the box's edges, as wide as it is high (nothing of it cut off), and left of
        // every line of the text.
        EXPECT_TRUE (box.reduced (6).contains (iconInk)) << "triangle " << iconInk.toString() << ", box "
                                                         << box.toString();
        // The triangle is about as wide as it is high, so a side cut off by the box or by a clip
        // shows as a difference of more than four pixels. The minimum width below rules out a
        // small remnant that happens to be square.
        EXPECT_NEAR (iconInk.getWidth(), iconInk.getHeight(), 4) << iconInk.toString();
        EXPECT_GE (iconInk.getWidth(), 32) << iconInk.toString();
        // getRight() is one past the last column, so the comparison asks for a clear column
        // between the two: with ink up to column 179 it gives 180, and the text may begin at 181
        // at the earliest.
        EXPECT_LT (iconInk.getRight(), textInk.getX()) << "text over the triangle: triangle " << iconInk.toString()
                                                        << ", text " << textInk.toString();
        // Its apex level with the title's top, its base above the button.
        EXPECT_NEAR (iconInk.getY(), box.getY() + alert.getTextDrawingArea().getY(), 4);
        EXPECT_LT (iconInk.getBottom(), alert.getButton (0)->getBounds().getY() + box.getY());
    }
}

TEST_F (ControllerPanel, CurrentTrackTextNamesTheTrackOrItsNumber)
{
    struct Row
    {
        const char* name;
        int number;
        const char* text;
    };
    // From one row to the next a single key changes: first the name goes and the number stays,
    // then the number goes. The label must therefore react to each key by itself. A name wins over
    // the number, and 0 counts as no number.
    const Row rows[] = { { "Verse", 3, "Current track: Verse" },
                         { "", 3, "Current track: Track 3" },
                         { "", 0, "Current track: " } };
    for (const auto& row : rows)
    {
        setKey (Keys::dornLoadedSequenceTrackName, row.name);
        setKey (Keys::dornLoadedSequenceTrackNumber, row.number);
        EXPECT_EQ (child<juce::Label> ("currentTrackLabel").getText(), row.text);
    }
}

TEST_F (ControllerPanel, StepOneAsksForTheSelectorThroughTheStateAndInfoTogglesTheAboutBox)
{
    input->click (child ("voiceBankStepButton"));
    EXPECT_TRUE ((bool) state()[Keys::isShowVoiceBankSelector.name]);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return child ("voiceBankSelector").isVisible(); }, qotest::kPatientWaitMs));

    // The selector covers the body, where the visual button lies, so it has to be closed before
    // that button is clicked at the end. The info button sits in the title bar above y 28 and
    // stays within reach while an overlay is open.
    setKey (Keys::isShowVoiceBankSelector, false);
    input->click (child ("infoButton"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return child ("infoComponent").isVisible(); }, qotest::kPatientWaitMs));
    input->click (child ("infoButton"));
    // The wait also clears the way for the next click, since the about box covers the visual
    // button for as long as it is open.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! child ("infoComponent").isVisible(); }, qotest::kPatientWaitMs));
    input->click (child ("visualizeButton"));
    // The switch starts out on, so one click must bring false into the state.
    EXPECT_EQ ((bool) state()[Keys::isEnableVisualize.name], false);
}
