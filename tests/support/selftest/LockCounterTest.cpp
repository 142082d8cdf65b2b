/*
 * Exercises a counter of lock attempts and condition waits that covers the thread and the scope it
 * was made in and leaves out mutexes it was told to allow. Each test takes locks during the
 * counter's lifetime and compares the total with the number it expects.
 */
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

TEST (LockCounter, CountsEveryKindOfLockAndWaitOnItsOwnThread)
{
    std::mutex m;
    std::recursive_timed_mutex timed;
    std::shared_mutex shared;
    std::condition_variable cv;
    qotest::ScopedLockCount count;
    {
        const std::lock_guard<std::mutex> lock (m);
    }
    if (m.try_lock())
        m.unlock();
    if (timed.try_lock_for (std::chrono::milliseconds (1)))
        timed.unlock();
    shared.lock_shared();
    shared.unlock_shared();
    // One each from lock_guard, try_lock, try_lock_for and lock_shared; the unlocks add nothing.
    EXPECT_EQ (count.lockAttempts(), 4u);

    std::unique_lock<std::mutex> lock (m);   // one more attempt
    cv.wait_for (lock, std::chrono::microseconds (10));
    EXPECT_GE (count.conditionWaits(), 1u);

    // Another thread's locks are not this thread's.
    const auto before = count.lockAttempts();
    std::mutex other;
    // Joining here means the other thread's lock has already happened when the count is read
    // again.
    std::thread ([&other] { const std::lock_guard<std::mutex> l (other); }).join();
    EXPECT_EQ (count.lockAttempts(), before);
}

TEST (LockCounter, AllowedAddressesAndScopesAreKeptApart)
{
    std::mutex allowed, counted;
    {
        qotest::ScopedLockCount count;
        count.allow (&allowed);
        if (allowed.try_lock())
            allowed.unlock();
        const std::lock_guard<std::mutex> lock (counted);
        // Two mutexes were taken, but allowed is exempt, which leaves 1.
        EXPECT_EQ (count.lockAttempts(), 1u);
    }
    qotest::ScopedLockCount fresh;
    if (allowed.try_lock())
        allowed.unlock();   // the allowance ended with its scope
    EXPECT_EQ (fresh.lockAttempts(), 1u);
}
