// The log line: the current message's text and colour, a click that hides and shows it, and clicks reaching the
// component through its inner label.
#include "ui/LogMessageLabel.h"
#include "ui/LogMessageModel.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/LogMessageSupport.h"

#include <gtest/gtest.h>

namespace logMessageLabelTest
{
using QO::LogMessageModel;
using qotest::postLogMessage;

TEST (LogMessageLabel, ShowsTheCurrentMessageAndTogglesItsVisibility)
{
    LogMessageModel model;
    auto loading = postLogMessage (model, 64, "Loading...");

    QO::LogMessageLabel label (model);   // created after the message was posted: shows it at once
    label.setSize (200, 20);
    auto& inner = label.getLabel();
    EXPECT_EQ (inner.getBounds(), label.getLocalBounds());
    EXPECT_EQ (inner.getText(), "Loading...");
    EXPECT_EQ (inner.findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
    EXPECT_TRUE (inner.isVisible());
    bool innerTakesClicks = true, innerChildrenTakeClicks = true;
    inner.getInterceptsMouseClicks (innerTakesClicks, innerChildrenTakeClicks);
    EXPECT_FALSE (innerTakesClicks);
    EXPECT_FALSE (innerChildrenTakeClicks);

    auto alert = postLogMessage (model, 1, "Broken", 1);
    EXPECT_EQ (inner.getText(), "Broken");
    EXPECT_EQ (inner.findColour (juce::Label::textColourId).getARGB(), 0xffff0000u);
    model.removeMessage (loading);
    model.removeMessage (alert);
    EXPECT_EQ (inner.getText(), "");
    EXPECT_EQ (inner.findColour (juce::Label::textColourId).getARGB(), 0xffff0000u);   // colour stays

    // A click hides the text and writes the choice to the tree; a second click shows it again.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &label, &label, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                  1, false);
    label.mouseDown (click);
    label.mouseUp (click);
    EXPECT_EQ (model.getState()["IsShowLogMessageLabel"], juce::var (false));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! inner.isVisible(); }, qotest::kPatientWaitMs));
    label.mouseDown (click);
    label.mouseUp (click);
    EXPECT_EQ (model.getState()["IsShowLogMessageLabel"], juce::var (true));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return inner.isVisible(); }, qotest::kPatientWaitMs));

    // Set from elsewhere: the text hides after the message loop has run.
    model.getState().setProperty ("IsShowLogMessageLabel", false, nullptr);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! inner.isVisible(); }, qotest::kPatientWaitMs));
}

TEST (LogMessageLabel, AClickOnTheComponentReachesItThroughTheInnerLabel)
{
    LogMessageModel model;
    QO::LogMessageLabel label (model);
    label.setBounds (0, 0, 200, 20);
    label.setVisible (true);
    EXPECT_EQ (label.getComponentAt (juce::Point<int> (100, 10)), &label);
}

}   // namespace logMessageLabelTest
