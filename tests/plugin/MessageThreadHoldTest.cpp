// Instances built and destroyed on a host's own thread while the message thread runs beside them.
#include "plugin/MessageThreadHold.h"

#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace messageThreadHoldTest
{

TEST (MessageThreadHold, AnotherThreadHoldsTheMessageThreadUntilItReleases)
{
    MessageThreadHold onTheMessageThread;
    EXPECT_FALSE (onTheMessageThread.isHolding());

    std::atomic<int> order { 0 }, ran { -1 }, released { -1 };
    std::atomic<bool> wasHolding { false }, done { false };
    std::thread host (
        [&]
        {
            MessageThreadHold hold;
            wasHolding = hold.isHolding();
            hold.acquireIfElsewhere();   // held already: nothing more to take
            juce::MessageManager::callAsync ([&] { ran = order++; });
            std::this_thread::sleep_for (std::chrono::milliseconds (20));   // time for the step to run, were it free to
            released = order++;
            hold.release();
            EXPECT_FALSE (hold.isHolding());
            done = true;
        });
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return done && ran >= 0; }, qotest::kPatientWaitMs));
    host.join();
    EXPECT_TRUE (wasHolding);
    EXPECT_GT (ran.load(), released.load());
}

TEST (MessageThreadHold, NeverWaitsForGoodForAMessageThreadThatWaitsForTheCaller)
{
    // A host's message thread that waits for the call asking for it (here: this thread joins and dispatches
    // nothing): the hold gives up at its bound and the call goes on.
    std::atomic<bool> holding { true };
    std::thread host (
        [&]
        {
            MessageThreadHold hold (50);
            holding = hold.isHolding();
        });
    host.join();
    EXPECT_FALSE (holding);

    // The unanswered request left behind does nothing once the message thread runs again, and a later hold works.
    qotest::pumpMessages (20);
    std::thread later (
        [&]
        {
            MessageThreadHold hold;
            holding = hold.isHolding();
        });
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return holding.load(); }, qotest::kPatientWaitMs));
    later.join();
}

TEST (MessageThreadHold, InstancesBuiltAndDestroyedOnAHostThreadWhileTheMessageThreadRuns)
{
    // The instance's timers and posted steps start while it is being built; none may run halfway through its
    // construction or teardown. The sanitizer build sees a step that does.
    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::thread host (
        [&]
        {
            for (int i = 0; i < 4; ++i)
            {
                auto first = qotest::makeProcessor();
                auto second = qotest::makeProcessor();
                first->prepareToPlay (48000.0, 512);
                first.reset();
                second.reset();
                ++rounds;
            }
            done = true;
        });
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return done.load(); }, 60000));
    host.join();
    EXPECT_EQ (rounds.load(), 4);
}

}   // namespace messageThreadHoldTest
