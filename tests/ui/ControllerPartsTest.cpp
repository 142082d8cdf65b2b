/*
 * Probes which points of a pane take a press and what a double-click does to a label tied to a
 * slider. The pane tests share one geometry, a panel of 780 x 320 with a title strip 28 high and
 * the body under it, and hit areas exist only after rebuildHandleAreas has run. The label tests
 * feed in a made-up mouse event; the slider's value changes at once, but its listener is reached
 * through the message queue.
 */
#include "ui/ControllerParts.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
const juce::Rectangle<int> titleArea (0, 0, 780, 28);
const juce::Rectangle<int> bodyArea (0, 28, 780, 292);

// The expected answer, worked out apart from the pane: bands 12 wide on the left, right and bottom
// of the body. The ends are exclusive, so at y = 100 the left band holds x = 11 but not x = 12.
// The title strip belongs to none.
bool inBands (int x, int y)
{
    const bool left = x >= 0 && x < 12, right = x >= 768 && x < 780, body = y >= 28 && y < 320;
    const bool bottom = x >= 12 && x < 768 && y >= 308 && y < 320;
    return (body && (left || right)) || bottom;
}

juce::MouseEvent doubleClickAt (juce::Component& target)
{
    const auto where = target.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             where,
             juce::ModifierKeys::leftButtonModifier,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &target,
             &target,
             now,
             where,
             now,
             2,
             false };
}
}   // namespace

TEST (HandleablePane, TakesPressesOnlyInTheThreeBorderBandsAfterEveryRebuild)
{
    QO::HandleablePane pane;
    for (int x = 0; x < 20; x += 7)
        EXPECT_FALSE (pane.hitTest (x, 100)) << "no handles yet";

    for (int rebuild = 1; rebuild <= 3; ++rebuild)
    {
        QO::rebuildHandleAreas (pane, 780, 320, titleArea, bodyArea);
        EXPECT_EQ (pane.getBounds(), juce::Rectangle<int> (0, 0, 780, 320));
        int mismatches = 0;
        // The scan goes past each edge, so a band that reaches outside the pane shows up too.
        // Mismatches are counted because about 255,000 separate expectations could bury the log.
        for (int y = -2; y < 323; ++y)
            for (int x = -2; x < 783; ++x)
                mismatches += pane.hitTest (x, y) != inBands (x, y) ? 1 : 0;
        EXPECT_EQ (mismatches, 0) << "after rebuild " << rebuild;
    }
}

TEST (HandleablePane, PressesOutsideTheBandsReachTheControlBehind)
{
    juce::Component panel;
    panel.setSize (780, 320);
    panel.setVisible (true);
    juce::TextButton control ("behind");
    control.setBounds (300, 100, 200, 100);
    QO::HandleablePane pane;
    panel.addAndMakeVisible (control);
    panel.addAndMakeVisible (pane);   // in front
    QO::rebuildHandleAreas (pane, 780, 320, titleArea, bodyArea);

    EXPECT_EQ (panel.getComponentAt (5, 100), &pane);
    EXPECT_EQ (panel.getComponentAt (400, 150), &control);
    EXPECT_EQ (panel.getComponentAt (400, 314), &pane);
    EXPECT_EQ (panel.getComponentAt (400, 10), &panel) << "the title strip is no handle";
    panel.removeAllChildren();
}

TEST (HandleablePane, ANarrowOrLowBodyIsAllHandle)
{
    struct Case
    {
        juce::Rectangle<int> body;
        juce::Point<int> inside;
    };
    // The inner area is empty once the body is less than 25 wide or 13 high, so the whole body is a handle.
    const Case cases[] = { { { 0, 28, 24, 292 }, { 12, 100 } }, { { 0, 28, 780, 12 }, { 400, 30 } } };
    for (const auto& c : cases)
    {
        QO::HandleablePane pane;
        QO::rebuildHandleAreas (pane, 780, 320, titleArea, c.body);
        // In a wider body x = 12 would be the first column beside the left band, and in a higher
        // one y = 30 would lie above the bottom band. Here the two side bands use up a width of
        // 24, and the bottom band a height of 12.
        EXPECT_TRUE (pane.hitTest (c.inside.x, c.inside.y)) << c.body.toString();
    }
}

TEST (SliderEditableLabel, DoubleClickReturnsTheSliderToItsDefaultAsynchronously)
{
    juce::Slider slider;
    slider.setRange (0.0, 100.0);
    slider.setValue (80.0, juce::dontSendNotification);
    int changes = 0;
    slider.onValueChange = [&] { ++changes; };

    QO::SliderEditableLabel label;
    EXPECT_EQ (label.getText(), juce::String());
    EXPECT_EQ (label.getName(), juce::String());
    label.setSize (60, 16);
    label.slider = &slider;
    label.defaultValue = 25.0f;

    label.mouseDoubleClick (doubleClickAt (label));
    EXPECT_EQ (slider.getValue(), 25.0) << "the value itself is set at once";
    EXPECT_EQ (changes, 0) << "listeners hear of it asynchronously";
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return changes == 1; }, qotest::kPatientWaitMs));
    // A second notification would arrive in this pause.
    qotest::pumpMessages (20);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (label.getCurrentTextEditor(), nullptr) << "a caption that is not editable opens no editor";
}

TEST (SliderEditableLabel, EditableLabelStillOpensItsEditorAndWithoutASliderOnlyThat)
{
    juce::Component parent;
    parent.setSize (100, 40);
    QO::SliderEditableLabel label;
    parent.addAndMakeVisible (label);
    label.setBounds (0, 0, 60, 16);
    // The first argument is for a single click, the second for a double-click, so only the
    // double-click opens the editor.
    label.setEditable (false, true);
    label.mouseDoubleClick (doubleClickAt (label));   // no slider set
    EXPECT_NE (label.getCurrentTextEditor(), nullptr);
    label.hideEditor (true);

    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    slider.setValue (0.9, juce::dontSendNotification);
    label.slider = &slider;
    label.defaultValue = 0.5f;
    label.mouseDoubleClick (doubleClickAt (label));
    EXPECT_NE (label.getCurrentTextEditor(), nullptr);
    // The reset does not stand in for editing: one double-click does both.
    EXPECT_EQ (slider.getValue(), 0.5);
    label.hideEditor (true);
    parent.removeAllChildren();
}
