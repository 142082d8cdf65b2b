// The peer path of the UI tests' input helper: events reach components through the framework's dispatch, with
// the pointer, buttons and focus the process keeps for itself.
#include "tests/support/RealInput.h"
#include "tests/support/MessagePump.h"
#include "tests/support/selftest/RealInputProbe.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef KeyPress

using qotest::RealInput;

namespace
{
struct PeerInput : ::testing::Test
{
    qotest::InputBoard board;
    qotest::TestWindow window { board, { 40, 40 } };
    RealInput input { board };
};
}   // namespace

TEST_F (PeerInput, ClickOnAButtonClicksItOnceAndTheButtonSeesThePointerOverIt)
{
    input.click (board.button);
    EXPECT_EQ (board.clicks, 1);
    // The button decides on release whether the pointer is still over it: the framework asks the pointer's
    // position, which must be where the events went.
    EXPECT_TRUE (board.button.isMouseOver());
    input.click (board.button, { 2.0f, 2.0f });
    EXPECT_EQ (board.clicks, 2);
}

TEST_F (PeerInput, PressOnAButtonAndReleaseOutsideItDoesNotClick)
{
    input.press (board.button, { 50.0f, 15.0f });
    input.dragTo (board.probe, { 80.0f, 70.0f });
    input.release();
    EXPECT_EQ (board.clicks, 0);
}

TEST_F (PeerInput, DragMovesASliderByWhereThePointerWent)
{
    // A linear slider follows the pointer: the press jumps to the pressed value, the drag to the end point.
    input.drag (board.slider, { 20.0f, 15.0f }, { 180.0f, 15.0f });
    EXPECT_GT (board.slider.getValue(), 80.0);
    input.drag (board.slider, { 180.0f, 15.0f }, { -50.0f, 15.0f });
    EXPECT_DOUBLE_EQ (board.slider.getValue(), 0.0);
}

TEST_F (PeerInput, ClicksAndDoubleClicksAreCountedAsTheFrameworkCountsThem)
{
    input.click (board.probe, { 10.0f, 10.0f });
    input.click (board.probe, { 10.0f, 10.0f });
    EXPECT_EQ (board.probe.count ("down"), 2);
    EXPECT_EQ (board.probe.count ("double"), 0) << "two separate clicks";

    board.probe.events.clear();
    input.doubleClick (board.probe, { 30.0f, 40.0f });
    ASSERT_EQ (board.probe.count ("double"), 1);
    const auto dbl = std::find_if (board.probe.events.begin(), board.probe.events.end(),
                                   [] (const auto& e) { return e.kind == "double"; });
    EXPECT_EQ (dbl->clicks, 2);
    EXPECT_EQ (dbl->position, juce::Point<float> (30.0f, 40.0f));
}

TEST_F (PeerInput, DragReportsPositionsInTheTargetsCoordinatesAndModifiersReachTheEvent)
{
    input.drag (board.probe, { 10.0f, 10.0f }, { 60.0f, 90.0f }, 5, juce::ModifierKeys::altModifier);
    ASSERT_GE (board.probe.count ("drag"), 1);
    EXPECT_EQ (board.probe.events.back().kind, "up");
    EXPECT_EQ (board.probe.events.back().position, juce::Point<float> (60.0f, 90.0f));
    EXPECT_TRUE (board.probe.events.front().altDown);
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyModifierKeyDown()) << "modifiers are let go";
}

TEST_F (PeerInput, WheelNotchesArriveAsTheX11LoopMakesThem)
{
    input.wheel (board.probe, { 20.0f, 20.0f }, 3);
    input.wheel (board.probe, { 20.0f, 20.0f }, -1);
    ASSERT_EQ (board.probe.count ("wheel"), 4);
    EXPECT_FLOAT_EQ (board.probe.events[0].wheelDeltaY, 50.0f / 256.0f);
    EXPECT_FLOAT_EQ (board.probe.events[3].wheelDeltaY, -50.0f / 256.0f);
}

TEST_F (PeerInput, TextTypedAfterAClickReachesTheEditorAndReturnIsAKey)
{
    input.click (board.editor);
    ASSERT_TRUE (board.editor.hasKeyboardFocus (true));
    input.type ("Ab 1.5");
    input.key (juce::KeyPress (juce::KeyPress::backspaceKey));
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (board.editor.getText(), "Ab 1.");
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return board.returns == 1; }, qotest::kPatientWaitMs)) << "the editor posts Return";
}

TEST_F (PeerInput, AFocusOutFromTheServerDoesNotTakeTheFocusAnotherProcessTook)
{
    // Under a shared display another test process taking the focus sends this window a FocusOut. The process
    // keeps its own focus, so the editor keeps the keyboard.
    input.click (board.editor);
    ASSERT_TRUE (board.editor.hasKeyboardFocus (true));

    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XEvent ev {};
    ev.xfocus.type = FocusOut;
    ev.xfocus.display = display;
    ev.xfocus.window = (::Window) board.getPeer()->getNativeHandle();
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    XSendEvent (display, ev.xfocus.window, False, FocusChangeMask, &ev);
    XSync (display, False);
    XCloseDisplay (display);
    qotest::pumpMessages (100);

    input.type ("7");
    EXPECT_EQ (board.editor.getText(), "7");
}

TEST (PeerInputLifetime, AWindowClosedByAClickEndsTheGestureWithoutTouchingTheGoneWindow)
{
    auto board = std::make_unique<qotest::InputBoard>();
    auto window = std::make_unique<qotest::TestWindow> (*board, juce::Point<int> { 60, 60 });
    RealInput input (*board);
    board->button.onClick = [&] { window.reset(); };
    input.click (board->button);
    EXPECT_FALSE (board->isOnDesktop());
}
