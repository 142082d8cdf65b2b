/*
 * Exercises an arena that hands out pieces rounded to 32 bytes from one block by advancing an
 * offset. A block is either fixed at creation or reserved at a large limit, filled, and then
 * shrunk to the pages in use. The tests follow the used and capacity fields through exhaustion,
 * shrinking, moving and release, and ask the kernel whether pages are really mapped. Exhaustion
 * lasts: after a request has overrun the block, even a request of 0 bytes fails.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "synthlib/core/Arena.h"
#include "synthlib/core/platform/PageMapping.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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
        // FAIL returns from this helper only, so the calling test carries on; an exception of an
        // unrelated type is not caught here and reaches the test.
        ArenaAllocate (a, size);
        FAIL() << "request of " << size << " succeeded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Failed to alloc memory.");
    }
}
/** Whether every page of [p, p + bytes) is mapped in this process. */
bool isMapped (const void* p, size_t bytes)
{
    const size_t page = PageBytes();
    const auto begin = reinterpret_cast<uintptr_t> (p) & ~(uintptr_t (page) - 1);
    // Rounding the start down can add a page, hence the extra entry: 2 bytes that straddle a
    // boundary touch 2 pages, while 2 bytes alone round up to 1.
    std::vector<unsigned char> residency ((bytes + page - 1) / page + 1);
    // mincore fails when part of the range is unmapped, so a result of 0 speaks for the whole
    // range; the residency bytes themselves are not looked at.
    return mincore (reinterpret_cast<void*> (begin), reinterpret_cast<uintptr_t> (p) + bytes - begin, residency.data())
        == 0;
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
    // 33 bytes take 64, so the next piece starts at 32 + 64 = 96.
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
    // The failed byte still advanced used by its rounded 32, from 64 to 96, past the capacity of
    // 64. That is why the 0-byte request below fails.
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

TEST (Arena, AMeasuredBlockKeepsWhatItsOwnerTookAndGivesTheRestBack)
{
    const int64_t page = int64_t (PageBytes());
    const std::vector<int64_t> cases[] = {
        {},                                // nothing taken: one page stays
        { 1, 33 },                         // inside the first page
        { 100, 5000, page },               // a few pages
        { 3 << 20, 1 },                    // past the megabytes a fixed block once held
        { 40 << 20, 64 << 20, 32 },        // tens of megabytes, written only where touched below
    };
    for (const auto& pieces : cases)
    {
        SCOPED_TRACE (pieces.size());
        Arena a;
        ArenaReserveForLoad (a);
        EXPECT_EQ (a.capacity, kArenaLoadLimitBytes);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (a.base) % 32, 0u);
        std::vector<std::pair<unsigned char*, int64_t>> taken;
        for (const int64_t size : pieces)
        {
            auto* p = static_cast<unsigned char*> (ArenaAllocate (a, size));
            p[size - 1] = 0x5b;
            // Order matters for a size of 1, where both writes hit the same byte and 0x5a is what
            // remains.
            p[0] = 0x5a;
            taken.emplace_back (p, size);
        }
        const int32_t used = a.used;
        const size_t reserved = a.mappedBytes;
        ArenaShrinkToFit (a);
        EXPECT_EQ (a.capacity, used);
        EXPECT_EQ (a.used, used);
        for (const auto& [p, size] : taken)   // the pieces stay where they are, with what was written
        {
            EXPECT_EQ (p[0], 0x5a);
            EXPECT_EQ (p[size - 1], size > 1 ? 0x5b : 0x5a);
        }
        // Nothing taken still keeps 1 page. With 4096-byte pages, 100, 5000 and 4096 take 128 +
        // 5024 + 4096 = 9248 bytes, so 12288 stay mapped.
        const size_t keep = size_t (roundUp (std::max<int64_t> (used, 1), page));
        EXPECT_EQ (a.mappedBytes, keep);
        EXPECT_TRUE (isMapped (a.base, a.mappedBytes));
        EXPECT_FALSE (isMapped (static_cast<char*> (a.base) + keep, size_t (page)));
        EXPECT_FALSE (isMapped (static_cast<char*> (a.base) + reserved - size_t (page), size_t (page)));
        // Has to come before the failing request, which leaves the arena spent and would make this
        // one throw.
        EXPECT_EQ (ArenaAllocate (a, 0), static_cast<char*> (a.base) + used);   // the top, as before
        expectExhausted (a, 1);
        void* base = a.base;
        ArenaRelease (a);
        EXPECT_EQ (a.base, nullptr);
        EXPECT_EQ (a.mappedBytes, 0u);
        EXPECT_FALSE (isMapped (base, size_t (page)));
    }

    // Past the limit: refused, and spent like any exhausted arena.
    Arena big;
    ArenaReserveForLoad (big);
    ArenaAllocate (big, 64);
    // The 64 bytes already taken make a request of the full limit too large.
    expectExhausted (big, kArenaLoadLimitBytes);
    expectExhausted (big, 0);
    ArenaShrinkToFit (big);   // spent: left as it is
    EXPECT_EQ (big.capacity, kArenaLoadLimitBytes);

    // A fixed block shrinks its capacity only; an arena without a block stays empty.
    ScopedArena fixed (256);
    ArenaAllocate (fixed.arena, 40);
    ArenaShrinkToFit (fixed.arena);
    EXPECT_EQ (fixed.arena.capacity, 64);
    expectExhausted (fixed.arena, 1);
    Arena none;
    ArenaShrinkToFit (none);
    EXPECT_EQ (none.capacity, 0);
}

TEST (Arena, AMeasuredBlockMovesWithItsArenaAndGoesWithIt)
{
    Arena a;
    ArenaReserveForLoad (a);
    void* base = a.base;
    static_cast<char*> (ArenaAllocate (a, 64))[0] = 7;
    ArenaShrinkToFit (a);
    Arena b (std::move (a));
    EXPECT_EQ (a.base, nullptr);
    EXPECT_EQ (a.mappedBytes, 0u);
    EXPECT_EQ (b.base, base);
    EXPECT_EQ (static_cast<char*> (b.base)[0], 7);
    Arena c;
    ArenaReserveForLoad (c);
    void* replaced = c.base;
    c = std::move (b);   // the block c had goes back to the system
    EXPECT_FALSE (isMapped (replaced, PageBytes()));
    EXPECT_EQ (c.base, base);
    {
        // gone takes over the block and unmaps it when this scope ends.
        Arena gone (std::move (c));
    }
    EXPECT_FALSE (isMapped (base, PageBytes()));
}
