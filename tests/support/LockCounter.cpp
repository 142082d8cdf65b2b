/*
 * Counts the lock attempts and condition waits that the current thread makes while a
 * ScopedLockCount exists. Definitions of the pthread and semaphore functions in the executable
 * take the place of the library's: each one passes its object to a counter, then forwards the call
 * to the next definition. All counting state is thread-local, so a scope sees only its own
 * thread's calls and must be created, read and destroyed on that thread. Scopes may nest, provided
 * the inner one ends first.
 */
#include "tests/support/LockCounter.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>

namespace
{
// Thread-local state of the executable: plain TLS, so reading it neither locks nor allocates.
thread_local bool counting = false;
// Running totals that no scope resets; each scope subtracts the values it found at its start.
thread_local std::size_t attemptCount = 0;
thread_local std::size_t waitCount = 0;
constexpr int maxAllowed = 8;
// Both lists are fixed arrays used as stacks: a scope notes the count at its start and its
// destructor cuts back to it.
thread_local const void* allowed[maxAllowed] {};
thread_local int allowedCount = 0;
constexpr int maxSeen = 8;
thread_local const volatile void* seen[maxSeen] {};
thread_local int seenCount = 0;

bool isAllowed (const volatile void* object) noexcept
{
    for (int i = 0; i < allowedCount; ++i)
        if (allowed[i] == object)
            return true;
    return false;
}

// Runs before the real call, so a trylock that fails or a timed lock that expires counts too.
void countAttempt (const volatile void* object) noexcept
{
    if (counting && ! isAllowed (object))
    {
        ++attemptCount;
        bool known = false;
        for (int i = 0; i < seenCount && ! known; ++i)
            known = seen[i] == object;
        // Repeats raise the total but are listed once: locking one mutex three times gives three
        // attempts and one object. With all eight slots taken, a further object is still counted
        // but not listed.
        if (! known && seenCount < maxSeen)
            seen[seenCount++] = object;
    }
}

// The object here is the condition variable, so exempting a wait takes its address, not the
// mutex's.
void countWait (const volatile void* object) noexcept
{
    if (counting && ! isAllowed (object))
        ++waitCount;
}

/** The next definition of a function after this executable's (the C library's, or a sanitizer's
    interceptor), looked up once. */
template <typename Function>
Function next (std::atomic<void*>& cache, const char* name) noexcept
{
    void* f = cache.load (std::memory_order_acquire);
    if (f == nullptr)
    {
        // RTLD_NEXT skips this executable's own definition, which would otherwise call itself
        // without end. Threads racing here may each do the lookup.
        f = dlsym (RTLD_NEXT, name);
        cache.store (f, std::memory_order_release);
    }
    return reinterpret_cast<Function> (f);
}
}   // namespace

namespace qotest
{
ScopedLockCount::ScopedLockCount()
    : startAttempts (attemptCount)
    , startWaits (waitCount)
    , wasCounting (counting)
    , previousAllowed (allowedCount)
    , previousSeen (seenCount)
{
    counting = true;
}

ScopedLockCount::~ScopedLockCount()
{
    // The totals are not rewound, so an outer scope's result includes what an inner one counted.
    counting = wasCounting;
    allowedCount = previousAllowed;
    seenCount = previousSeen;
}

std::size_t ScopedLockCount::lockAttempts() const
{
    // If the total was 5 at the start and is 7 now, this scope saw 2.
    return attemptCount - startAttempts;
}

std::size_t ScopedLockCount::conditionWaits() const
{
    return waitCount - startWaits;
}

std::vector<const void*> ScopedLockCount::attemptedObjects() const
{
    std::vector<const void*> objects;
    for (int i = previousSeen; i < seenCount; ++i)
        objects.push_back (const_cast<const void*> (seen[i]));
    return objects;
}

// The exemption covers this thread until the scope ends, inner scopes included; attempts already
// counted stay counted.
void ScopedLockCount::allow (const void* lockObject)
{
    if (allowedCount < maxAllowed)
        allowed[allowedCount++] = lockObject;
}
}   // namespace qotest

// Each interposed function counts, then calls the next definition with the same arguments.
#define QO_INTERPOSE(ret, name, counter, params, args)                                                                 \
    extern "C" ret name params                                                                                         \
    {                                                                                                                  \
        static std::atomic<void*> cache { nullptr };                                                                   \
        counter (object);                                                                                              \
        return next<ret (*) params> (cache, #name) args;                                                               \
    }

// The first parameter must be called object, because the macro body passes that name to the
// counter.
QO_INTERPOSE (int, pthread_mutex_lock, countAttempt, (pthread_mutex_t * object), (object))
QO_INTERPOSE (int, pthread_mutex_trylock, countAttempt, (pthread_mutex_t * object), (object))
QO_INTERPOSE (int, pthread_mutex_timedlock, countAttempt, (pthread_mutex_t * object, const timespec* t), (object, t))
QO_INTERPOSE (int, pthread_mutex_clocklock, countAttempt, (pthread_mutex_t * object, clockid_t c, const timespec* t),
              (object, c, t))
QO_INTERPOSE (int, pthread_rwlock_rdlock, countAttempt, (pthread_rwlock_t * object), (object))
QO_INTERPOSE (int, pthread_rwlock_wrlock, countAttempt, (pthread_rwlock_t * object), (object))
QO_INTERPOSE (int, pthread_rwlock_tryrdlock, countAttempt, (pthread_rwlock_t * object), (object))
QO_INTERPOSE (int, pthread_rwlock_trywrlock, countAttempt, (pthread_rwlock_t * object), (object))
QO_INTERPOSE (int, pthread_rwlock_timedrdlock, countAttempt, (pthread_rwlock_t * object, const timespec* t),
              (object, t))
QO_INTERPOSE (int, pthread_rwlock_timedwrlock, countAttempt, (pthread_rwlock_t * object, const timespec* t),
              (object, t))
QO_INTERPOSE (int, pthread_spin_lock, countAttempt, (pthread_spinlock_t * object), (object))
QO_INTERPOSE (int, pthread_spin_trylock, countAttempt, (pthread_spinlock_t * object), (object))
QO_INTERPOSE (int, sem_wait, countAttempt, (sem_t * object), (object))
QO_INTERPOSE (int, sem_trywait, countAttempt, (sem_t * object), (object))
QO_INTERPOSE (int, sem_timedwait, countAttempt, (sem_t * object, const timespec* t), (object, t))
QO_INTERPOSE (int, pthread_cond_wait, countWait, (pthread_cond_t * object, pthread_mutex_t* m), (object, m))
QO_INTERPOSE (int, pthread_cond_timedwait, countWait, (pthread_cond_t * object, pthread_mutex_t* m, const timespec* t),
              (object, m, t))
QO_INTERPOSE (int, pthread_cond_clockwait, countWait,
              (pthread_cond_t * object, pthread_mutex_t* m, clockid_t c, const timespec* t), (object, m, c, t))
