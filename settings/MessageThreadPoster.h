#pragma once
// The one way to run work on the message thread for an owner that may go before the work runs. The owner holds
// a poster as a member and revokes it first thing in its teardown, on the message thread or while holding it;
// from then on nothing it posted runs, so a posted call either ran whole before the teardown or never runs. A
// call may capture the owner's `this`: it is only called while the owner is there.
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace QO
{
class MessageThreadPoster
{
public:
    MessageThreadPoster() = default;
    ~MessageThreadPoster() { revoke(); }
    MessageThreadPoster (const MessageThreadPoster&) = delete;
    MessageThreadPoster& operator= (const MessageThreadPoster&) = delete;

    /** Runs the call at once when this is the message thread, else posts it. */
    void runOnMessageThread (std::function<void()> call) const
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (live->load())
                call();
            return;
        }
        post (std::move (call));
    }

    /** Posts the call, from the message thread too (a call that must not run inside its caller). Calls posted
        from one thread run in the order they were posted. Without a message manager nothing runs. */
    void post (std::function<void()> call) const
    {
        juce::MessageManager::callAsync (
            [flag = live, call = std::move (call)]
            {
                if (flag->load())
                    call();
            });
    }

    /** Nothing posted runs from here on. The message thread, or a thread holding it. */
    void revoke() noexcept { live->store (false); }
    bool isRevoked() const noexcept { return ! live->load(); }

private:
    const std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>> (true);
};
}   // namespace QO
