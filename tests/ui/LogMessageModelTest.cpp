// The log-message model: which message is current, when its listeners are told, and listeners that leave (or are
// deleted) while they are being told.
#include "ui/LogMessageModel.h"

#include "tests/ui/LogMessageSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace logMessageModelTest
{
using QO::LogMessageModel;
using qotest::postLogMessage;

namespace
{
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
        if (onCall)
            onCall();
    }
    LogMessageModel& model;
    int calls = 0;
    std::shared_ptr<LogMessageModel::LogMessage> seen;
    std::function<void()> onCall;
};

}   // namespace

TEST (LogMessageModel, TheMostImportantMessageIsCurrentAndOnlyFrontChangesNotify)
{
    LogMessageModel model;
    CountingListener listener (model);
    EXPECT_EQ (model.getCurrentMessage(), nullptr);
    model.updateCurrentMessage();   // empty stays empty: no notification
    EXPECT_EQ (listener.calls, 0);

    auto loading = postLogMessage (model, 64, "Loading...");
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.seen, loading);

    auto urgent = postLogMessage (model, 10, "Urgent");
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (model.getCurrentMessage(), urgent);

    auto later = postLogMessage (model, 200, "Later");   // re-sort, same front
    EXPECT_EQ (listener.calls, 2);

    model.removeMessage (later);   // not the current one
    EXPECT_EQ (later, nullptr);
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (model.messages.size(), 2u);

    auto stranger = std::make_shared<LogMessageModel::LogMessage>();   // never posted
    model.removeMessage (stranger);
    EXPECT_EQ (stranger, nullptr);
    EXPECT_EQ (model.messages.size(), 2u);
    EXPECT_EQ (listener.calls, 2);

    model.removeMessage (urgent);
    EXPECT_EQ (listener.calls, 3);
    EXPECT_EQ (model.getCurrentMessage(), loading);

    auto handle = loading;
    model.removeMessage (handle);
    EXPECT_EQ (listener.calls, 4);
    EXPECT_EQ (model.getCurrentMessage(), nullptr);
    EXPECT_TRUE (model.messages.empty());
}

TEST (LogMessageModel, ListenersRegisterOnceAndMayLeaveWhileBeingTold)
{
    LogMessageModel model;
    CountingListener first (model);
    model.addListener (&first);   // already there
    auto second = std::make_unique<CountingListener> (model);
    auto third = std::make_unique<CountingListener> (model);

    // The first listener deletes the second while it is told; the third removes itself.
    first.onCall = [&] { second.reset(); };
    third->onCall = [&] { model.removeListener (third.get()); };
    postLogMessage (model, 1, "a");
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (third->calls, 1);

    first.onCall = nullptr;
    postLogMessage (model, 0, "b");
    EXPECT_EQ (first.calls, 2);
    EXPECT_EQ (third->calls, 1);
}

}   // namespace logMessageModelTest
