/*
 * Takes the framework's message lock from another thread within a time limit: a helper thread
 * aborts the attempt at the bound, and the lock is kept only if the attempt succeeded.
 */
#include "plugin/MessageThreadHold.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

void MessageThreadHold::acquireIfElsewhere (int boundMilliseconds)
{
    // Asking without creating keeps this call from making a message manager as a side effect.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (lock != nullptr || messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager())
        return;

    auto candidate = std::make_unique<juce::MessageManager::Lock>();

    // A watcher ends the wait at the bound; the framework's lock gives up cleanly when told to abort.
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::thread watcher (
        [&]
        {
            std::unique_lock<std::mutex> guard (mutex);
            // The predicate also covers an attempt that ended before the watcher began to wait,
            // when the notification has already passed.
            if (! answered.wait_for (guard, std::chrono::milliseconds (boundMilliseconds), [&] { return done; }))
                candidate->abort();
        });
    const bool gained = candidate->tryEnter();
    {
        const std::lock_guard<std::mutex> guard (mutex);
        done = true;
    }
    answered.notify_one();
    // Joined before the candidate is moved and the locals go, since the watcher uses them by
    // reference.
    watcher.join();

    if (gained)
        lock = std::move (candidate);
}

void MessageThreadHold::release() noexcept
{
    if (lock != nullptr)
        lock->exit();
    lock.reset();
}
