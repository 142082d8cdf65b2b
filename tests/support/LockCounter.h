#pragma once
// Counts lock attempts and waits made by the calling thread while a ScopedLockCount is alive, so a
// test can show that a real-time path never takes a lock, never waits and never posts a message
// (posting one locks the message queue). The pthread mutex, read-write lock, spin lock, condition
// variable and semaphore functions are interposed for the whole executable; link the object
// library qo_lock_counter to get them. Attempts on addresses a scope allows (a specified try-lock)
// are not counted.
#include <cstddef>
#include <vector>

namespace qotest
{
class ScopedLockCount
{
public:
    ScopedLockCount();
    ~ScopedLockCount();
    ScopedLockCount (const ScopedLockCount&) = delete;
    ScopedLockCount& operator= (const ScopedLockCount&) = delete;

    /** Lock, try-lock and timed-lock calls on mutexes, read-write locks and spin locks, and
        semaphore waits, seen so far on this thread outside the allowed addresses. */
    std::size_t lockAttempts() const;

    /** Condition-variable waits seen so far on this thread outside the allowed addresses. */
    std::size_t conditionWaits() const;

    /** Attempts on the lock object at this address are not counted (at most eight addresses). */
    void allow (const void* lockObject);

    /** The distinct lock objects this thread attempted (and counted) since this scope began, the first eight. */
    std::vector<const void*> attemptedObjects() const;

private:
    std::size_t startAttempts, startWaits;
    bool wasCounting;
    int previousAllowed, previousSeen;
};
}   // namespace qotest
