#pragma once
// Counts heap allocations and releases made by the calling thread while a ScopedAllocationCount
// is alive, so a test can show that a real-time path allocates and frees nothing.
#include <cstddef>

namespace qotest
{
class ScopedAllocationCount
{
public:
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

    /** Allocations (operator new and malloc-family calls through operator new) seen so far. */
    std::size_t allocations() const;

    /** Releases (operator delete of a non-null pointer) seen so far. */
    std::size_t deallocations() const;

private:
    std::size_t startCount, startReleases;
    bool wasCounting;
};
}   // namespace qotest
