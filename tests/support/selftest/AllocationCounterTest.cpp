/*
 * Checks that a scoped counter sees the allocations and releases made during its lifetime and not
 * those made before it.
 */
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

TEST (AllocationCounter, SeesAllocationsOnlyInsideItsScope)
{
    std::vector<int> outside (16);
    qotest::ScopedAllocationCount count;
    EXPECT_EQ (count.allocations(), 0u);
    auto p = std::make_unique<int> (3);
    std::vector<int> v (100);
    EXPECT_EQ (count.allocations(), 2u);
}

TEST (AllocationCounter, SeesReleasesOnlyInsideItsScope)
{
    auto kept = std::make_unique<int> (1);
    auto dropped = std::make_unique<int> (2);
    asm volatile("" : : "g"(kept.get()), "g"(dropped.get()) : "memory");   // keeps both allocations
    qotest::ScopedAllocationCount count;
    dropped.reset();
    std::unique_ptr<int> empty;
    // Resetting an empty pointer has nothing to free, so only the release of dropped is counted.
    empty.reset();
    EXPECT_EQ (count.deallocations(), 1u);
}
