// The X-server path of the UI tests' input helper: XTest events through the display and screen grabs. This
// executable says x_input, so each of its tests runs on an X screen of its own: the pointer, focus and screen are its alone.
#include "tests/support/RealInput.h"
#include "tests/support/MessagePump.h"
#include "tests/support/selftest/RealInputProbe.h"

#include <gtest/gtest.h>

using qotest::RealInput;

namespace
{
struct XInput : ::testing::Test
{
    qotest::InputBoard board;
    qotest::TestWindow window { board, qotest::TestWindow::Path::xServer, { 20, 20 } };
    RealInput input { board, RealInput::Path::xServer };
};
}   // namespace

TEST_F (XInput, ClickDragAndWheelGoThroughTheServer)
{
    input.click (board.button);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return board.clicks == 1; }, qotest::kPatientWaitMs));

    input.drag (board.slider, { 20.0f, 15.0f }, { 190.0f, 15.0f });
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return board.slider.getValue() > 80.0; }, qotest::kPatientWaitMs));

    input.wheel (board.probe, { 20.0f, 20.0f }, 2);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return board.probe.count ("wheel") == 2; }, qotest::kPatientWaitMs));
    EXPECT_FLOAT_EQ (board.probe.events.back().wheelDeltaY, 50.0f / 256.0f);
}

TEST_F (XInput, KeysTypedThroughTheServerReachTheFocusedEditor)
{
    input.click (board.editor);
    input.type ("Ab1.");
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return board.returns == 1; }, qotest::kPatientWaitMs));
    EXPECT_EQ (board.editor.getText(), "Ab1.");
}

TEST_F (XInput, AGrabReadsWhatTheWindowPainted)
{
    board.probe.colour = juce::Colour (0xff20c040);
    board.probe.repaint();
    const auto painted = [&]
    {
        input.settle();
        const auto image = input.grab (board.probe);
        return image.getPixelAt (80, 70) == juce::Colour (0xff20c040);
    };
    EXPECT_TRUE (qotest::pumpMessagesUntil (painted, qotest::kPatientWaitMs));
    const auto wholeWindow = input.grab (board);
    EXPECT_EQ (wholeWindow.getPixelAt (5, 195), juce::Colours::black);
}
