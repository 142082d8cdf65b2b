#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "synthlib/core/Arena.h"

using namespace Dorn;

namespace
{
int64_t offsetOf (const Arena& a, void* p)
{
    return static_cast<char*> (p) - static_cast<char*> (a.base);
}

void expectExhausted (Arena& a, int64_t size)
{
    try
    {
        ArenaAllocate (a, size);
        FAIL() << "request of " << size << " succeeded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Failed to alloc memory.");
    }
}
}   // namespace

TEST (Arena, HandsOutRoundedAlignedPieces)
{
    ScopedArena s (256);
    Arena& a = s.arena;
    EXPECT_EQ (reinterpret_cast<uintptr_t> (a.base) % 32, 0u);
    EXPECT_EQ (offsetOf (a, ArenaAllocate (a, 0)), 0);
    EXPECT_EQ (a.used, 0);
    EXPECT_EQ (offsetOf (a, ArenaAllocate (a, 1)), 0);
    EXPECT_EQ (offsetOf (a, ArenaAllocate (a, 33)), 32);
    EXPECT_EQ (offsetOf (a, ArenaAllocate (a, 64)), 96);
    EXPECT_EQ (a.used, 160);
    EXPECT_EQ (offsetOf (a, ArenaAllocate (a, 96)), 160);   // ends exactly at the capacity
    EXPECT_EQ (a.used, 256);
}

TEST (Arena, StaysSpentAfterExhaustion)
{
    ScopedArena s (64);
    EXPECT_EQ (offsetOf (s.arena, ArenaAllocate (s.arena, 64)), 0);
    expectExhausted (s.arena, 1);
    EXPECT_EQ (s.arena.used, 96);
    expectExhausted (s.arena, 0);
    EXPECT_EQ (s.arena.used, 96);
}

TEST (Arena, RejectsNegativeAndHugeSizes)
{
    ScopedArena s (1024);
    expectExhausted (s.arena, -1);
    EXPECT_EQ (s.arena.used, 0);
    ScopedArena t (1024);
    expectExhausted (t.arena, int64_t (1) << 40);
    expectExhausted (t.arena, 0);
    ScopedArena u (1024);
    expectExhausted (u.arena, INT64_MAX);

    Arena none;
    expectExhausted (none, 0);   // no block: nothing is handed out
    EXPECT_THROW (ArenaReserve (none, -5), std::runtime_error);
    EXPECT_THROW (ArenaReserve (none, int64_t (1) << 32), std::runtime_error);
    EXPECT_EQ (none.base, nullptr);
}
