// The kept frame arrays: what is kept, what a take gets back, the store's limit, and room made ahead.
#include "engine/records/FrameArrayPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>

namespace Pool = RozovAR::Resource::FrameArrayPool;

namespace
{
constexpr size_t kBig = Pool::kMinimumKeptValues;

std::vector<float> filled (size_t count)
{
    return std::vector<float> (count, 1.0f);
}

long minorFaults()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}
}   // namespace

TEST (FrameArrayPool, ATakeGetsAKeptArrayThatFitsAndNothingElse)
{
    struct Case
    {
        const char* name;
        size_t given, taken;
        bool same;   // the take gets the given array back
    };
    const Case cases[] = {
        { "the same size", kBig, kBig, true },
        { "a smaller take", 2 * kBig, kBig + kBig / 2, true },
        { "exactly half", 2 * kBig, kBig, true },
        { "less than half", 2 * kBig + 64, kBig, false },
        { "a larger take", kBig, kBig + 1, false },
        { "a small array is not kept", kBig - 1, kBig - 1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Pool::clear();
        auto array = filled (c.given);
        const float* memory = array.data();
        Pool::give (std::move (array));
        EXPECT_TRUE (array.empty());
        EXPECT_EQ (Pool::keptBytes(), c.given >= kBig ? c.given * sizeof (float) : 0u);

        auto taken = Pool::take (c.taken);
        EXPECT_TRUE (taken.empty());
        EXPECT_GE (taken.capacity(), c.taken);
        if (c.given >= kBig)   // (a freed array's memory may come back from the allocator itself)
        {
            EXPECT_EQ (taken.data() == memory, c.same);
        }
        EXPECT_EQ (Pool::keptBytes() == 0, c.same || c.given < kBig);
    }
    Pool::clear();
}

TEST (FrameArrayPool, TheStoreKeepsItsLimitByFreeingTheSmallestFirst)
{
    Pool::clear();
    Pool::setLimit (5 * kBig * sizeof (float));
    Pool::give (filled (kBig));
    Pool::give (filled (2 * kBig));
    Pool::give (filled (2 * kBig));
    EXPECT_EQ (Pool::keptBytes(), 5 * kBig * sizeof (float));   // at the limit: all kept
    auto newest = filled (2 * kBig + 1);
    const float* memory = newest.data();
    Pool::give (std::move (newest));   // past it: the small one goes, then one of the older two
    EXPECT_EQ (Pool::keptBytes(), (4 * kBig + 1) * sizeof (float));
    EXPECT_EQ (Pool::take (2 * kBig + 1).data(), memory);
    Pool::setLimit (Pool::kMaximumKeptBytes);
    Pool::clear();
    EXPECT_EQ (Pool::keptBytes(), 0u);
}

TEST (FrameArrayPool, RoomMadeAheadIsInPlaceAndNotMadeTwice)
{
    Pool::clear();
    const size_t a = 2 * kBig, b = 3 * kBig;
    Pool::keepRoomFor ({ a, b, b, kBig / 2 });   // the small size is left to the allocator
    const size_t room = Pool::keptBytes();
    EXPECT_EQ (room, (a + 2 * b) * sizeof (float));
    Pool::keepRoomFor ({ b, a, b });
    EXPECT_EQ (Pool::keptBytes(), room);

    // Three distinct arrays, written without faulting their pages in (writing them fresh would fault one
    // in for every 4 KiB).
    const long before = minorFaults();
    auto x = Pool::take (a), y = Pool::take (b), z = Pool::take (b);
    x.assign (a, 2.0f);
    y.assign (b, 2.0f);
    z.assign (b, 2.0f);
    const long faults = minorFaults() - before;
    EXPECT_EQ (Pool::keptBytes(), 0u);
    EXPECT_NE (y.data(), z.data());
    const long pages = (long) ((a + 2 * b) * sizeof (float) / 4096);
    EXPECT_LT (faults, pages / 8) << pages << " pages written";
    Pool::clear();
}
