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
