// The musical view as a component, in windows of their own with input through their peers: construction, the
// children's places, the controller floating and docked, the follow row, the follow switches' suspension, the
// range reset, and the controller's bounds kept across views.
#include "tests/plugin/editor/MusicalViewComponentSupport.h"
#include "tests/ui/PixelProbes.h"
#include "settings/DeveloperSettings.h"
#include "ui/BoundsText.h"


namespace
{
using qotest::notesAt;
using qotest::ViewFixture;
namespace Keys = QO::UiStateKeys;
using R = juce::Range<double>;
}   // namespace

// Compares the view's own record of the keys it handled while being built with one exact list, so
// a key that is missing, repeated or out of order fails alike. The rest reads the state those keys
// leave behind: the layout mode, both follow switches on and the controller floating.
TEST (GLMusicalViewComponent, EachKeyIsHandledOnceInOrderBeforeTheLayoutIsSet)
{
    ViewFixture f;
    auto& view = f.make (960, 500, false);
    const std::vector<juce::Identifier> expected {
        "IsEnableVisualize", "IsEnableVerticalFollow", "IsEnableHorizontalFollow", "IsIgnoreFollowFlag",
        "BoundsOfControllerOnVisualizeMode", "IsShouldInvokeResetScrollBarRange", "IsShouldInvokeLoadMusicalViewParam",
    };
    EXPECT_EQ (view.getKeysHandledBeforeLayout(), expected);
    EXPECT_EQ (view.getLayoutMode(), 2);   // "IsEnableVisualize" is true by default
    EXPECT_EQ (view.getVerticalFollowLabel().getText(), "Follow  |  ");
    EXPECT_EQ (view.getHorizontalFollowLabel().getText(), "Follow <-> ");
    EXPECT_EQ (view.getCopyButton().getButtonText(), "COPY");
    for (auto* b : { &view.getHorizontalZoomInButton(), &view.getVerticalZoomInButton() })
        EXPECT_EQ (b->getButtonText(), "+");
    for (auto* b : { &view.getHorizontalZoomOutButton(), &view.getVerticalZoomOutButton() })
        EXPECT_EQ (b->getButtonText(), "-");
    EXPECT_TRUE (view.getVerticalFollowToggle().getToggleState());
    EXPECT_TRUE (view.getHorizontalFollowToggle().getToggleState());
    EXPECT_TRUE (view.getController().isFloatingPanel());
}

// Lays the same view out at two sizes, the second too small to hold every child. Places are plain
// offsets from the edges and are not clamped, so a small view pushes some children above its top
// edge.
TEST (GLMusicalViewComponent, ChildrenTakeTheirPlacesFromTheBottomRightEvenWhenNegative)
{
    ViewFixture f;
    auto& view = f.make (960, 500, false);
    struct Place
    {
        juce::Component* child;
        juce::Rectangle<int> at960x500, at300x100;
    };
    // Going from 960x500 to 300x100 takes 660 off each x tied to the right edge and 400 off each y
    // tied to the bottom. The vertical zoom-in button goes from (924, 370) to (264, -30), outside
    // the view. The copy button and the follow row are tied to the left, so their x stays and only
    // y changes: 430 becomes 30.
    const Place places[] = {
        { &view.getVerticalScrollBar(), { 952, 0, 8, 500 }, { 292, 0, 8, 100 } },
        { &view.getHorizontalScrollBar(), { 0, 492, 960, 8 }, { 0, 92, 300, 8 } },
        { &view.getVerticalZoomInButton(), { 924, 370, 20, 20 }, { 264, -30, 20, 20 } },
        { &view.getVerticalZoomOutButton(), { 924, 394, 20, 20 }, { 264, -6, 20, 20 } },
        { &view.getHorizontalZoomInButton(), { 924, 464, 20, 20 }, { 264, 64, 20, 20 } },
        { &view.getHorizontalZoomOutButton(), { 900, 464, 20, 20 }, { 240, 64, 20, 20 } },
        { &view.getCopyButton(), { 40, 430, 60, 20 }, { 40, 30, 60, 20 } },
        { &view.getVerticalFollowToggle(), { 8, 464, 14, 14 }, { 8, 64, 14, 14 } },
        { &view.getVerticalFollowLabel(), { 26, 464, 100, 14 }, { 26, 64, 100, 14 } },
        { &view.getHorizontalFollowToggle(), { 106, 464, 14, 14 }, { 106, 64, 14, 14 } },
        { &view.getHorizontalFollowLabel(), { 122, 464, 100, 14 }, { 122, 64, 100, 14 } },
    };
    for (const auto& p : places)
        EXPECT_EQ (p.child->getBounds(), p.at960x500) << p.child->getName();
    // The table holds pointers to the children, so this resizes the same view instead of making a
    // second one; both columns describe one set of components.
    view.setSize (300, 100);
    for (const auto& p : places)
        EXPECT_EQ (p.child->getBounds(), p.at300x100);
    // The controller is placed by the layout mode, never by the view's size.
    EXPECT_EQ (view.getController().getBounds(), juce::Rectangle<int> (40, 40, 780, 320));
}

// The button is a child of the view in each case and the switch decides only its visibility. A
// missing entry counts as false, as the empty object shows.
TEST (GLMusicalViewComponent, TheCopyButtonShowsOnlyWithTheDeveloperSwitch)
{
    for (const auto& [settings, shown] : { std::pair { "{}", false },
                                           std::pair { "{\"enable_musical_view_hud\": false}", false },
                                           std::pair { "{\"enable_musical_view_hud\": true}", true } })
    {
        // The settings are read before the view is made, so the view finds the switch already set
        // when it is built.
        DeveloperSettings::getInstance().readFromText (settings);
        {
            // This inner scope destroys the fixture and its view before the settings singleton is
            // deleted below.
            ViewFixture f;
            auto& view = f.make (960, 500, false);
            EXPECT_EQ (view.getCopyButton().isVisible(), shown) << settings;
            EXPECT_EQ (view.getCopyButton().getParentComponent(), &view);
        }
        // Drops the singleton so that the text of this round reaches neither the next round nor a
        // later test.
        DeveloperSettings::deleteInstance();
    }
}

// Follows each key to three places: the toggle's state, the atomic flag and the pixels drawn. The
// two keys get opposite values in each round, so a switch wired to the other's key would be
// caught.
TEST (GLMusicalViewComponent, TheFollowSwitchesShowTheirKeys)
{
    ViewFixture f;
    auto& view = f.make();
    // Draws the component into an image and returns the brightness of its middle pixel, which lies
    // in the inner square and not in the frame around it.
    const auto centreBrightness = [] (juce::Component& c)
    {
        const auto image = qotest::snapshotOf (c);
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2).getBrightness();
    };
    for (bool on : { false, true, false })
    {
        f.write (Keys::isEnableVerticalFollow, on);
        f.write (Keys::isEnableHorizontalFollow, ! on);
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return view.getVerticalFollowToggle().getToggleState() == on; }, qotest::kPatientWaitMs));
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return view.getHorizontalFollowToggle().getToggleState() == ! on; }, qotest::kPatientWaitMs));
        EXPECT_EQ (view.verticalFollowEnabled.load(), on);
        EXPECT_EQ (view.horizontalFollowEnabled.load(), ! on);
        // "on" is a light square in a dark frame; "off" a dark square in a light border.
        const float vertical = centreBrightness (view.getVerticalFollowToggle());
        const float horizontal = centreBrightness (view.getHorizontalFollowToggle());
        // The switch that is on must be the brighter one by more than 0.3. With on true that is
        // the vertical one, otherwise the horizontal one, so one line covers both directions
        // without fixing absolute colours.
        EXPECT_GT (on ? vertical : horizontal, (on ? horizontal : vertical) + 0.3f) << on;
    }
}

// Mode 1 docks the controller at the top left and mode 2 floats it at the stored bounds, or at
// (40, 40) if none are stored. The bounds are read straight after each mode change, without
// pumping messages, so setLayoutMode must place the controller before it returns.
TEST (GLMusicalViewComponent, LayoutModesFloatAtTheStoredBoundsOrDockAtTheCorner)
{
    ViewFixture f;
    auto& view = f.make (960, 500, false);
    auto& controller = view.getController();
    // Visualize mode with no stored bounds: its first place.
    EXPECT_EQ (controller.getBounds(), juce::Rectangle<int> (40, 40, 780, 320));

    view.setLayoutMode (1);
    EXPECT_EQ (controller.getBounds(), juce::Rectangle<int> (0, 0, 780, 320));
    EXPECT_FALSE (controller.isFloatingPanel());
    // Floating again with nothing stored: back at its first place, not left in the corner it docked in.
    f.write (Keys::boundsOfControllerOnVisualizeMode, juce::String());
    view.setLayoutMode (2);
    EXPECT_EQ (controller.getBounds(), juce::Rectangle<int> (40, 40, 780, 320));
    view.setLayoutMode (1);
    // Docked, a stored text does not move it.
    f.write (Keys::boundsOfControllerOnVisualizeMode, "120 60 780 320");
    // Gives a late reaction to the key time to arrive; without this wait the check below could
    // pass before the move it rules out had a chance to happen. The text stays stored and takes
    // effect when mode 2 returns.
    qotest::pumpMessages (50);
    EXPECT_EQ (controller.getBounds(), juce::Rectangle<int> (0, 0, 780, 320));

    view.setLayoutMode (2);
    EXPECT_TRUE (controller.isFloatingPanel());
    EXPECT_EQ (controller.getBounds(), juce::Rectangle<int> (120, 60, 780, 320));
    // Floating, a new text moves it.
    f.write (Keys::boundsOfControllerOnVisualizeMode, "-30 200 780 320");
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return controller.getPosition() == juce::Point<int> (-30, 200); }, qotest::kPatientWaitMs));
    // Any other mode is only stored.
    view.setLayoutMode (7);
    EXPECT_EQ (view.getLayoutMode(), 7);
    EXPECT_EQ (controller.getBounds(), juce::Rectangle<int> (-30, 200, 780, 320));
}

// Covers when the controller's position is saved: a drag while floating writes the key, and moves
// while docked and out of visualize mode leave the earlier text alone.
TEST (GLMusicalViewComponent, DraggingTheFloatingControllerWritesItsBoundsAndADockedOneNothing)
{
    ViewFixture f;
    auto& view = f.make();
    auto& controller = view.getController();
    qotest::RealInput input (view);
    // A press on the panel's left band, 5 pixels in, drags it while it floats.
    const auto band = controller.getPosition().toFloat() + juce::Point<float> (5.0f, 100.0f);
    // The panel starts at (40, 40), so the press lands at (45, 140) and a drag by (100, 50) ends
    // with the panel at (140, 90). The stored text is x, y, width and height separated by spaces.
    input.drag (view, band, band + juce::Point<float> (100.0f, 50.0f), 12);
    EXPECT_EQ (controller.getBounds(), juce::Rectangle<int> (140, 90, 780, 320));
    EXPECT_EQ (f.key (Keys::boundsOfControllerOnVisualizeMode).toString(), "140 90 780 320");

    // Docked, outside visualize mode: a move stores nothing.
    f.write (Keys::isEnableVisualize, false);
    // The view takes the key through the message loop, so the test waits for its flag before
    // docking and moving; otherwise the moves could run while visualize mode still counted as on.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! view.visualizeEnabled.load(); }, qotest::kPatientWaitMs));
    view.setLayoutMode (1);
    const auto docked = controller.getPosition().toFloat() + juce::Point<float> (5.0f, 100.0f);
    input.drag (view, docked, docked + juce::Point<float> (100.0f, 50.0f), 12);
    // Moves the panel directly as well, so its bounds do change here even if the drag had no
    // effect on a docked panel.
    controller.setTopLeftPosition (10, 20);
    EXPECT_EQ (f.key (Keys::boundsOfControllerOnVisualizeMode).toString(), "140 90 780 320");
}

TEST (GLMusicalViewComponent, TheFollowRowIsInTheLargerBandBesideTheController)
{
    ViewFixture f;
    auto& view = f.make (960, 500, false);
    struct Case
    {
        juce::Rectangle<int> controller;
        float row;
    };
    // Only the panel's top and bottom matter. In the first case 40 pixels are free above and 140
    // below, so the row is at (360 + 500) / 2 = 430. In the last, 150 are free on both sides and
    // the lower band gives (350 + 500) / 2 = 425.
    const Case cases[] = {
        { { 40, 40, 780, 320 }, 430.0f },   // more room below: the middle of 360..500
        { { 40, 300, 780, 100 }, 150.0f },  // more room above: the middle of 0..300
        { { 0, 150, 780, 200 }, 425.0f },   // a tie: below
    };
    for (const auto& c : cases)
    {
        view.getController().setBounds (c.controller);
        EXPECT_FLOAT_EQ (view.verticalFollowOffset.load(), c.row) << c.controller.toString();
    }
    // The view's own size counts too.
    view.getController().setBounds (40, 40, 780, 320);
    // The panel still ends at 360, but the band below is now 440 high, so its middle is 220
    // further down, at 580.
    view.setSize (960, 800);
    EXPECT_FLOAT_EQ (view.verticalFollowOffset.load(), 360.0f + 220.0f);
}

TEST (GLMusicalViewComponent, AfterTheViewShrinksTheFloatingControllerIsConstrainedAgain)
{
    ViewFixture f;
    auto& view = f.make (960, 500, false);
    auto& controller = view.getController();
    // The amounts are in the order top, left, bottom, right: at least 64 pixels must stay visible
    // vertically and 156 horizontally. At (600, 300) in a 960x500 view 360 and 200 remain, so that
    // position is allowed until the view shrinks.
    controller.getBoundsConstrainer().setMinimumOnscreenAmounts (64, 156, 64, 156);
    controller.setTopLeftPosition (600, 300);
    view.setSize (400, 200);
    EXPECT_EQ (controller.getPosition(), juce::Point<int> (600, 300));   // the constrainer's call is posted
    // In a 400x200 view the limits become x at most 400 - 156 = 244 and y at most 200 - 64 = 136.
    // The panel is moved to meet them, not resized.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return controller.getX() <= 400 - 156; }, qotest::kPatientWaitMs));
    EXPECT_LE (controller.getY(), 200 - 64);
    EXPECT_EQ (controller.getWidth(), 780);
    // A view deleted before the posted call runs leaves it nothing to do.
    view.setSize (300, 150);
    // Destroys the view while the constraining call from the resize is still queued; the pumping
    // below then runs it. The references to the view and controller dangle from here on and must
    // not be used.
    f.view.reset();
    qotest::pumpMessages (50);
}

TEST (GLMusicalViewComponent, IgnoringFollowGreysTheSwitchesAndEachChangeResets)
{
    ViewFixture f;
    f.source.set (qotest::secondsOfData (2.0));
    auto& view = f.make();
    ASSERT_TRUE (f.settled());
    EXPECT_EQ (view.getHorizontalScrollBar().getRangeLimit(), R (0.0, 2.0));

    struct Step
    {
        bool ignore;
        double seconds;
    };
    // Each step has its own data length, 10 and then 20 after the initial 2, so a range limit left
    // over from an earlier step cannot pass for a new reset.
    for (const auto& step : { Step { true, 10.0 }, Step { false, 20.0 } })
    {
        // The data goes in before the key is written, so the reset that the key sets off finds the
        // new length.
        f.source.set (qotest::secondsOfData (step.seconds));
        f.write (Keys::isIgnoreFollowFlag, step.ignore);
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return view.getHorizontalScrollBar().getRangeLimit() == R (0.0, step.seconds); }, qotest::kPatientWaitMs));
        ASSERT_TRUE (f.settled());
        EXPECT_EQ (view.followSuspended.load(), step.ignore);
        for (juce::Component* c : { (juce::Component*) &view.getVerticalFollowToggle(), (juce::Component*) &view.getVerticalFollowLabel(),
                                    (juce::Component*) &view.getHorizontalFollowToggle(), (juce::Component*) &view.getHorizontalFollowLabel() })
            EXPECT_EQ (c->isEnabled(), ! step.ignore);
        // The request is a one-shot: once the reset has run, its key must be back to false.
        EXPECT_FALSE ((bool) f.key (Keys::isShouldInvokeResetScrollBarRange));
    }
}

TEST (GLMusicalViewComponent, AResetTakesTheDataLimitsAndTheStoredWindowInsideThem)
{
    struct Case
    {
        const char* name;
        MusicalViewData data;
        R limits, time, pitch;
    };
    std::vector<Case> cases;
    cases.push_back ({ "no data", MusicalViewData {}, { 0.0, 1.0 }, { 0.0, 1.0 }, { -4800.0, 3600.0 } });
    // The rest at 2000 is left out of the pitch window, which spans the sung notes 0 to 700 with
    // 300 added on each side: -300 to 1000. With no sung note to go by, the window falls back to
    // the full limits, as in the other cases.
    cases.push_back ({ "notes 0..700", notesAt ({ { 0.0f, false }, { 700.0f, false }, { 2000.0f, true } }), { 0.0, 10.0 },
                       { 0.0, 10.0 }, { -300.0, 1000.0 } });
    cases.push_back ({ "rests only", notesAt ({ { 0.0f, true } }), { 0.0, 10.0 }, { 0.0, 10.0 }, { -4800.0, 3600.0 } });
    cases.push_back ({ "2000 records", qotest::secondsOfData (10.0), { 0.0, 10.0 }, { 0.0, 10.0 }, { -4800.0, 3600.0 } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ViewFixture f;
        // Vertical following is off, so the pitch window checked below comes from the reset and
        // not from following the notes.
        f.write (Keys::isEnableVerticalFollow, false);
        auto& view = f.make();
        ASSERT_TRUE (f.settled());
        // A new render: the stored window (all 0 for a new editor state) gives way to the data's.
        f.source.set (c.data);
        f.write (Keys::horizontalScrollRangeStart, 0.0);
        f.write (Keys::horizontalScrollRangeEnd, 0.0);
        f.write (Keys::verticalScrollRangeStart, 0.0);
        f.write (Keys::verticalScrollRangeEnd, 0.0);
        // Asked for only after the data and the zeroed window are in place, since the reset works
        // from both.
        QO::UiState::requestOneShot (f.tree(), Keys::isShouldInvokeResetScrollBarRange);
        ASSERT_TRUE (f.settled());
        EXPECT_EQ (view.getHorizontalScrollBar().getRangeLimit(), c.limits);
        EXPECT_EQ (view.getVerticalScrollBar().getRangeLimit(), R (-4800.0, 3600.0));
        EXPECT_EQ (view.getHorizontalRange(), c.time);
        EXPECT_EQ (view.getVerticalRange(), c.pitch);
        // The chosen window is also written back to the four keys, in the order time start, time
        // end, pitch start, pitch end.
        const auto keys = f.rangeKeys();
        EXPECT_EQ (keys, (std::array<double, 4> { c.time.getStart(), c.time.getEnd(), c.pitch.getStart(), c.pitch.getEnd() }));

        // A later request keeps a stored window that fits the limits.
        f.write (Keys::horizontalScrollRangeStart, 0.25);
        // The window 0.25 to 0.75 fits even the shortest limits, 0 to 1 with no data, so the same
        // numbers serve all the cases.
        f.write (Keys::horizontalScrollRangeEnd, 0.75);
        f.write (Keys::verticalScrollRangeStart, -100.0);
        f.write (Keys::verticalScrollRangeEnd, 200.0);
        QO::UiState::requestOneShot (f.tree(), Keys::isShouldInvokeResetScrollBarRange);
        ASSERT_TRUE (f.settled());
        EXPECT_EQ (view.getHorizontalRange(), R (0.25, 0.75));
        EXPECT_EQ (view.getVerticalRange(), R (-100.0, 200.0));
    }
}

TEST (GLMusicalViewComponent, TheFloatingControllersBoundsOutliveTheView)
{
    ViewFixture f;
    f.make (960, 500, false);
    f.view->getController().setBounds (150, 90, 780, 320);
    // Only the view goes; the fixture and its state tree stay. The second view must therefore take
    // the bounds from the stored key, as its own first place would be (40, 40).
    f.view.reset();
    auto& view = f.make (960, 500, false);
    EXPECT_EQ (view.getController().getBounds(), juce::Rectangle<int> (150, 90, 780, 320));
}

TEST (GLMusicalViewComponent, AHorizontalSwipeLargerThanItsVerticalPartZoomsTimeAndATieTakesTheVertical)
{
    ViewFixture f;
    f.write (Keys::isEnableVerticalFollow, false);
    f.source.set (qotest::secondsOfData (60.0));
    auto& view = f.make();
    ASSERT_TRUE (f.settled());
    qotest::RealInput input (view);
    struct Case
    {
        float deltaX, deltaY;
        double size;   // of 10 s after the swipe
    };
    // Deltas as the framework's peer gives them, a fifth of which the view takes on Linux.
    const Case cases[] = {
        { 50.0f / 256.0f, 10.0f / 256.0f, 8.4375 },    // deltaX wins: zoom in
        { -50.0f / 256.0f, 10.0f / 256.0f, 11.5625 },  // deltaX wins: zoom out
        { 50.0f / 256.0f, -50.0f / 256.0f, 11.5625 },  // a tie: deltaY, zoom out
        { 0.0f, 50.0f / 256.0f, 8.4375 },
    };
    // For 50/256 a fifth is 0.0390625, and the window changes by four times that, 0.15625: 10 s
    // becomes 8.4375 or 11.5625. Had the smaller deltaY of 10/256 been used, the first case would
    // give 9.6875; in the tie, deltaX would have zoomed in instead of out.
    for (const auto& c : cases)
    {
        // Each case starts again from 10 s, so the zooms do not add up. The window sits well
        // inside the 60 s of data, which keeps the limits from cutting off a zoom out.
        view.setViewRanges ({ 10.0, 20.0 }, { -1200.0, 1200.0 });
        ASSERT_TRUE (f.settled());
        juce::MouseWheelDetails wheel {};
        wheel.deltaX = c.deltaX;
        wheel.deltaY = c.deltaY;
        wheel.isSmooth = true;
        // The point lies below the floating panel, which ends at 360, so the wheel reaches the
        // view itself.
        input.wheel (view, { 480.0f, 420.0f }, wheel);
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return std::abs (view.getHorizontalRange().getLength() - c.size) < 1.0e-6; }, qotest::kPatientWaitMs));
        ASSERT_TRUE (f.settled());
        EXPECT_NEAR (view.getHorizontalRange().getLength(), c.size, 1.0e-6) << c.deltaX << " " << c.deltaY;
        // A vertical swipe zooms time here too, so the pitch range must stay as it was set.
        EXPECT_EQ (view.getVerticalRange(), R (-1200.0, 1200.0));
    }
}
