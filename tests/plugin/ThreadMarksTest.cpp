// The marks that tell the processor's "singerStyle" listener a load's or a restore's own change from a request:
// each thread's mark is its own, whatever scopes other threads open and close meanwhile.
#include "plugin/ThreadMarks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace threadMarksTest
{
namespace
{
/** A thread that runs the steps it is given one at a time; run returns once the step has run there. */
class StepThread
{
public:
    StepThread()
        : thread ([this] { loop(); })
    {
    }
    ~StepThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }

    void run (std::function<void()> step)
    {
        std::unique_lock<std::mutex> lock (mutex);
        pending = std::move (step);
        changed.notify_all();
        changed.wait (lock, [this] { return ! pending; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            changed.wait (lock, [this] { return quit || pending; });
            if (! pending)
                return;
            pending();
            pending = nullptr;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> pending;
    bool quit = false;
    std::thread thread;
};
}   // namespace

TEST (ThreadMarks, OverlappingScopesOnTwoThreadsKeepEachThreadsOwnMark)
{
    // A restore on the host's thread and a load applied on the message thread, each in a scope, overlap; either
    // may end first. Between the steps, each thread asks whether it is marked.
    struct Case
    {
        const char* what;
        bool firstEndsFirst;
    };
    const Case cases[] = { { "the scope opened first ends first", true },
                           { "the scope opened last ends first", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ThreadMarks marks;
        StepThread other;
        std::optional<ThreadMarks::Scope> here, there;
        const auto marked = [&] (bool expectHere, bool expectThere, const char* when)
        {
            EXPECT_EQ (marks.isMarked(), expectHere) << "this thread, " << when;
            bool otherMarked = ! expectThere;
            other.run ([&] { otherMarked = marks.isMarked(); });
            EXPECT_EQ (otherMarked, expectThere) << "the other thread, " << when;
        };

        here.emplace (marks, true);
        marked (true, false, "after this thread's scope opened");
        other.run ([&] { there.emplace (marks, true); });
        marked (true, true, "with both scopes open");
        if (c.firstEndsFirst)
        {
            here.reset();
            marked (false, true, "after this thread's scope ended");
            other.run ([&] { there.reset(); });
        }
        else
        {
            other.run ([&] { there.reset(); });
            marked (true, false, "after the other thread's scope ended");
            here.reset();
        }
        marked (false, false, "after both scopes ended");
    }
}

TEST (ThreadMarks, NestedAndInactiveScopesOnOneThread)
{
    ThreadMarks marks;
    {
        const ThreadMarks::Scope inactive (marks, false);
        EXPECT_FALSE (marks.isMarked());
    }
    {
        const ThreadMarks::Scope outer (marks, true);
        {
            const ThreadMarks::Scope inner (marks, true);
            EXPECT_TRUE (marks.isMarked());
            const ThreadMarks::Scope inactive (marks, false);
            EXPECT_TRUE (marks.isMarked());
        }
        EXPECT_TRUE (marks.isMarked()) << "the inner scope's end leaves the outer one's mark";
    }
    EXPECT_FALSE (marks.isMarked());

    // Marks are per instance: another processor's scope marks nothing here.
    ThreadMarks another;
    const ThreadMarks::Scope scope (another, true);
    EXPECT_FALSE (marks.isMarked());
    EXPECT_TRUE (another.isMarked());
}

}   // namespace threadMarksTest
