/*
 * Replaces the global operator new and delete functions of the program it is linked into, so that
 * heap use through them ends in countedAlloc or countedFree. Those two raise per-thread totals
 * while the thread's flag is set. A ScopedAllocationCount sets the flag and reports how far the
 * totals have moved since it was built.
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so other threads cannot disturb a count and the operators need no locks or
// atomics.
thread_local bool counting = false;
thread_local std::size_t allocationCount = 0;
thread_local std::size_t releaseCount = 0;

void countedFree (void* p) noexcept
{
    if (counting && p != nullptr)
        ++releaseCount;
    std::free (p);
}

void* countedAlloc (std::size_t size, std::size_t alignment = 0)
{
    // Counted before the attempt, so a request that fails counts too.
    if (counting)
        ++allocationCount;
    // malloc (0) may return null, which operator new would take for a failure and throw.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    // malloc serves ordinary alignments. posix_memalign serves larger ones, and std::free accepts
    // memory from both.
    if (alignment > alignof (std::max_align_t))
    {
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc (size);
    }
    return p;
}
}   // namespace

namespace qotest
{
ScopedAllocationCount::ScopedAllocationCount()
    : startCount (allocationCount)
    , startReleases (releaseCount)
    , wasCounting (counting)
{
    counting = true;
}

ScopedAllocationCount::~ScopedAllocationCount()
{
    // Restores rather than clears the flag, so an inner scope's end leaves an outer one counting.
    counting = wasCounting;
}

std::size_t ScopedAllocationCount::allocations() const
{
    return allocationCount - startCount;
}

std::size_t ScopedAllocationCount::deallocations() const
{
    return releaseCount - startReleases;
}
}   // namespace qotest

void* operator new (std::size_t size)
{
    if (void* p = countedAlloc (size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size)
{
    // Counted once, by the operator it forwards to.
    return operator new (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAlloc (size);
}
void* operator new (std::size_t size, std::align_val_t al)
{
    if (void* p = countedAlloc (size, static_cast<std::size_t> (al)))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t size, std::align_val_t al)
{
    return operator new (size, al);
}
void* operator new (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return countedAlloc (size, static_cast<std::size_t> (al));
}
void* operator new[] (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return countedAlloc (size, static_cast<std::size_t> (al));
}
void operator delete (void* p) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p) noexcept
{
    countedFree (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    countedFree (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    countedFree (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    countedFree (p);
}
