/*
 * Checks the log-message model and the label that shows its current message. Messages are pushed
 * straight into the model's list, which is then told to choose the current one again; a listener
 * counts the notifications and keeps the message it saw. The label tests drive the same model and
 * read the text, colour and visibility of the inner juce::Label. Text and colour are read at once,
 * while visibility is awaited by pumping messages.
 */
#include "ui/LogMessageLabel.h"
#include "ui/LogMessageModel.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

using QO::LogMessageModel;

namespace
{
// Registers itself for its whole lifetime, so the model must outlive it; the tests declare the
// model first for that reason.
struct CountingListener : LogMessageModel::Listener
{
    explicit CountingListener (LogMessageModel& m)
        : model (m)
    {
        model.addListener (this);
    }
    ~CountingListener() override { model.removeListener (this); }
    void currentLogMessageChanged() override
    {
        ++calls;
        seen = model.getCurrentMessage();
        // Runs last, once the count and the message are stored, and no member is touched
        // afterwards. The callback may therefore delete another listener or take this one off the
        // list.
        if (onCall)
            onCall();
    }
    LogMessageModel& model;
    int calls = 0;
    std::shared_ptr<LogMessageModel::LogMessage> seen;
    std::function<void()> onCall;
};

// The push alone does not choose a current message; updateCurrentMessage does that and may notify
// before post returns. The list and the returned handle share ownership, so a caller may drop the
// handle and the message stays posted.
std::shared_ptr<LogMessageModel::LogMessage> post (LogMessageModel& model, uint8_t priority, const char* text,
                                                   uint8_t kind = 0)
{
    auto message = std::make_shared<LogMessageModel::LogMessage>();
    message->priority = priority;
    message->kind = kind;
    message->text = text;
    model.messages.push_back (message);
    model.updateCurrentMessage();
    return message;
}
}   // namespace

// A lower number is more important: 64 is current at first, 10 takes its place, and 200 sorts
// behind both, so the third post leaves the count at 2.
TEST (LogMessageModel, TheMostImportantMessageIsCurrentAndOnlyFrontChangesNotify)
{
    LogMessageModel model;
    CountingListener listener (model);
    EXPECT_EQ (model.getCurrentMessage(), nullptr);
    model.updateCurrentMessage();   // empty stays empty: no notification
    EXPECT_EQ (listener.calls, 0);

    auto loading = post (model, 64, "Loading...");
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.seen, loading);

    auto urgent = post (model, 10, "Urgent");
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (model.getCurrentMessage(), urgent);

    auto later = post (model, 200, "Later");   // re-sort, same front
    EXPECT_EQ (listener.calls, 2);

    model.removeMessage (later);   // not the current one
    EXPECT_EQ (later, nullptr);
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (model.messages.size(), 2u);

    // removeMessage clears the handle it is given even when the message is not in the list, and
    // leaves the list and the count alone.
    auto stranger = std::make_shared<LogMessageModel::LogMessage>();   // never posted
    model.removeMessage (stranger);
    EXPECT_EQ (stranger, nullptr);
    EXPECT_EQ (model.messages.size(), 2u);
    EXPECT_EQ (listener.calls, 2);

    model.removeMessage (urgent);
    EXPECT_EQ (listener.calls, 3);
    EXPECT_EQ (model.getCurrentMessage(), loading);

    // The copy is cleared by the removal, while loading keeps its own share of the message.
    auto handle = loading;
    model.removeMessage (handle);
    EXPECT_EQ (listener.calls, 4);
    EXPECT_EQ (model.getCurrentMessage(), nullptr);
    EXPECT_TRUE (model.messages.empty());
}

// The second addListener must not double the calls: one post gives first.calls == 1.
TEST (LogMessageModel, ListenersRegisterOnceAndMayLeaveWhileBeingTold)
{
    LogMessageModel model;
    CountingListener first (model);
    model.addListener (&first);   // already there
    auto second = std::make_unique<CountingListener> (model);
    auto third = std::make_unique<CountingListener> (model);

    // The first listener deletes the second while it is told; the third removes itself.
    first.onCall = [&] { second.reset(); };
    // Only the registration ends here; the object lives on, and its destructor calls
    // removeListener a second time for a listener already gone.
    third->onCall = [&] { model.removeListener (third.get()); };
    post (model, 1, "a");
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (third->calls, 1);

    first.onCall = nullptr;
    // Priority 0 goes ahead of the 1 posted before, so the front changes and the first listener is
    // told again.
    post (model, 0, "b");
    EXPECT_EQ (first.calls, 2);
    EXPECT_EQ (third->calls, 1);
}

TEST (LogMessageLabel, ShowsTheCurrentMessageAndTogglesItsVisibility)
{
    LogMessageModel model;
    auto loading = post (model, 64, "Loading...");

    QO::LogMessageLabel label (model);   // created after the message was posted: shows it at once
    label.setSize (200, 20);
    auto& inner = label.getLabel();
    EXPECT_EQ (inner.getBounds(), label.getLocalBounds());
    EXPECT_EQ (inner.getText(), "Loading...");
    EXPECT_EQ (inner.findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
    EXPECT_TRUE (inner.isVisible());
    // Both start as true, so a false below can only come from the call.
    bool innerTakesClicks = true, innerChildrenTakeClicks = true;
    inner.getInterceptsMouseClicks (innerTakesClicks, innerChildrenTakeClicks);
    EXPECT_FALSE (innerTakesClicks);
    EXPECT_FALSE (innerChildrenTakeClicks);

    auto alert = post (model, 1, "Broken", 1);
    EXPECT_EQ (inner.getText(), "Broken");
    EXPECT_EQ (inner.findColour (juce::Label::textColourId).getARGB(), 0xffff0000u);
    // The alert is current, so taking the waiting message out first leaves nothing to fall back
    // on, and the second removal empties the text.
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
    // The property is read without pumping, so the click must have written it by the time mouseUp
    // returns.
    EXPECT_EQ (model.getState()["IsShowLogMessageLabel"], juce::var (false));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! inner.isVisible(); }, qotest::kPatientWaitMs));
    label.mouseDown (click);
    label.mouseUp (click);
    EXPECT_EQ (model.getState()["IsShowLogMessageLabel"], juce::var (true));
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return inner.isVisible(); }, qotest::kPatientWaitMs));

    // Set from elsewhere: the text hides after the message loop has run.
    model.getState().setProperty ("IsShowLogMessageLabel", false, nullptr);
    // The wait before ended with the text visible, so this one cannot pass on a leftover hidden
    // state.
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! inner.isVisible(); }, qotest::kPatientWaitMs));
}

TEST (LogMessageLabel, AClickOnTheComponentReachesItThroughTheInnerLabel)
{
    LogMessageModel model;
    QO::LogMessageLabel label (model);
    label.setBounds (0, 0, 200, 20);
    label.setVisible (true);
    // getComponentAt skips invisible components and those that refuse clicks. The inner label
    // covers the whole area but takes no clicks, so the outer one is returned.
    EXPECT_EQ (label.getComponentAt (juce::Point<int> (100, 10)), &label);
}
