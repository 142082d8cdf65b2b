// The message-thread poster: a posted call runs on the message thread while its owner is there, and never once
// the owner has revoked it or gone (the sanitizer build reports a call that reaches a freed owner).
#include "settings/MessageThreadPoster.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** An owner whose calls write into its own memory, so a call after it has gone is a use after free. */
struct Owner
{
    explicit Owner (std::vector<int>& log)
        : calls (log)
    {
    }
    ~Owner() { poster.revoke(); }
    void record (int value)
    {
        stamp = value;   // touches the owner
        calls.push_back (stamp);
    }
    std::vector<int>& calls;
    int stamp = 0;
    QO::MessageThreadPoster poster;
};
}   // namespace

TEST (MessageThreadPoster, PostedCallsRunOnlyWhileTheirOwnerIsThere)
{
    enum class End
    {
        kept,      // the owner stays until the calls have had their chance
        revoked,   // the owner revokes before the message loop runs
        gone       // the owner is destroyed before the message loop runs
    };
    struct Case
    {
        const char* what;
        bool fromOtherThread;
        End end;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { "posted from another thread, owner kept", true, End::kept, { 1, 2, 3 } },
        { "posted from the message thread, owner kept", false, End::kept, { 1, 2, 3 } },
        { "posted from another thread, owner revoked", true, End::revoked, {} },
        { "posted from another thread, owner gone", true, End::gone, {} },
        { "posted from the message thread, owner gone", false, End::gone, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        qotest::pumpMessages (5);   // nothing of an earlier case left
        std::vector<int> calls;
        auto owner = std::make_unique<Owner> (calls);
        const auto postThree = [&owner]
        {
            auto* o = owner.get();
            for (int i = 1; i <= 3; ++i)
                o->poster.post ([o, i] { o->record (i); });
        };
        if (c.fromOtherThread)
            std::thread (postThree).join();
        else
            postThree();
        EXPECT_TRUE (calls.empty());   // posted, never run inside the poster

        if (c.end == End::revoked)
            owner->poster.revoke();
        else if (c.end == End::gone)
            owner.reset();
        // Every call posted before this marker has had its turn once the marker has run.
        std::atomic<bool> marker { false };
        juce::MessageManager::callAsync ([&marker] { marker = true; });
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return marker.load(); }, qotest::kPatientWaitMs));
        EXPECT_EQ (calls, c.expected);
    }
}

TEST (MessageThreadPoster, RunOnMessageThreadIsImmediateThereAndPostedElsewhere)
{
    std::vector<int> calls;
    Owner owner (calls);

    owner.poster.runOnMessageThread ([&] { owner.record (1); });
    EXPECT_EQ (calls, std::vector<int> { 1 });   // at once, on the message thread

    std::thread ([&] { owner.poster.runOnMessageThread ([&] { owner.record (2); }); }).join();
    EXPECT_EQ (calls, std::vector<int> { 1 });   // posted
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return calls.size() == 2; }, qotest::kPatientWaitMs));
    EXPECT_EQ (calls.back(), 2);

    owner.poster.revoke();
    EXPECT_TRUE (owner.poster.isRevoked());
    owner.poster.runOnMessageThread ([&] { owner.record (3); });   // revoked: not even at once
    std::thread ([&] { owner.poster.runOnMessageThread ([&] { owner.record (4); }); }).join();
    qotest::pumpMessages (20);
    EXPECT_EQ (calls, (std::vector<int> { 1, 2 }));
}

TEST (MessageThreadPoster, AnOwnerDestroyedOnAHostThreadHoldingTheMessageThreadIsNeverReached)
{
    // As the processor does on a host's own thread: made, posted to and destroyed while the message thread is
    // held, so its calls can only come up once it has gone.
    std::vector<int> calls;
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> done { false };
        std::thread host (
            [&]
            {
                {
                    const juce::MessageManagerLock hold;
                    auto owner = std::make_unique<Owner> (calls);
                    auto* o = owner.get();
                    o->poster.post ([o] { o->record (1); });
                    owner.reset();
                }
                done = true;
            });
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return done.load(); }, qotest::kPatientWaitMs));
        host.join();
    }
    qotest::pumpMessages (20);
    EXPECT_TRUE (calls.empty());
}
