/*
 * Checks a set of FFT plans, kept in a table whose index is the log2 of the length, and the work
 * buffer that goes with it. Initialising a set builds an owned table for a range of lengths, while
 * borrowing points the set at another set's table and gives it a work buffer of its own. The tests
 * look at the built tables value by value, then at refused and empty ranges, and last at who frees
 * what. Each set is released by hand at the end of its test, and a lent table has to outlive its
 * borrowers.
 */
#include "synthlib/realtime/FftPlanSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fftPlanSetTest
{

using namespace Dorn;

namespace
{
// Copies the integers out, so the result can still be read after the plan is released. The count
// is worked out from the plan's length.
std::vector<int32_t> bitReversalOf (const FftPlan& plan)
{
    return { plan.bitReversal.data(), plan.bitReversal.data() + FftBitReversalCount (plan.length) };
}

// Gives the text of the error thrown, or an empty string when the call succeeds. Exceptions of
// other types pass through and fail the test.
std::string messageOfInit (FftPlanSet& set, uint32_t lo, uint32_t hi)
{
    try
    {
        FftPlanSetInit (set, lo, hi);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}
}   // namespace

// The index is the exponent: 256 is 2^8 and 2048 is 2^11, so the table has 12 slots, 0 to 11.
// Slots 0 to 7 lie below the range and stay empty.
TEST (FftPlanSet, BuildsEveryPowerOfTwoInRangeWithAWorkBufferForTheLongest)
{
    FftPlanSet set;
    FftPlanSetInit (set, 256, 2048);
    ASSERT_NE (set.table, nullptr);
    EXPECT_TRUE (set.ownsTable);
    EXPECT_EQ (set.table->minLog2, 8);
    EXPECT_EQ (set.table->maxLog2, 11);
    ASSERT_EQ (set.table->plans.size(), 12u);
    for (uint32_t i = 0; i < 12; ++i)
    {
        const FftPlan& plan = set.table->plans[i];
        if (i < 8)
        {
            EXPECT_EQ (plan.length, 0u);
            EXPECT_EQ (plan.bitReversal.data(), nullptr);
            EXPECT_EQ (plan.twiddles.data(), nullptr);
        }
        else
        {
            EXPECT_EQ (plan.length, 1u << i);
            EXPECT_EQ (reinterpret_cast<uintptr_t> (plan.bitReversal.data()) % 32, 0u);
            EXPECT_EQ (reinterpret_cast<uintptr_t> (plan.twiddles.data()) % 32, 0u);
        }
    }
    EXPECT_EQ (set.work.length, 2048u);
    ASSERT_NE (set.work.data(), nullptr);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (set.work.data()) % 32, 0u);
    // Two floats beyond the length of 2048 are read as well: 2050 floats are the room for 2048 / 2
    // + 1 = 1025 complex bins. The whole buffer has to start at zero.
    for (int i = 0; i < 2050; ++i)
        ASSERT_EQ (set.work.data()[i], 0.0f);
    FftPlanSetRelease (set);
}

TEST (FftPlanSet, TableSizesAndBitReversalOffsets)
{
    const struct
    {
        // These counts equal 2 plus the whole part of sqrt (length / 2): for 512 that is 2 + 16 =
        // 18, for 1024 it is 2 + 22 = 24.
        uint32_t length, ints;
    } sizes[] = { { 256, 13 }, { 512, 18 }, { 1024, 24 }, { 2048, 34 } };
    for (const auto& s : sizes)
        EXPECT_EQ (FftBitReversalCount (s.length), s.ints) << s.length;

    // Equal ends are a valid range and give exactly one plan, here in slot 9 for 512.
    FftPlanSet single;
    FftPlanSetInit (single, 512, 512);
    int built = 0;
    for (const FftPlan& plan : single.table->plans)
        built += plan.length != 0 ? 1 : 0;
    EXPECT_EQ (built, 1);
    const std::vector<int32_t> ip512 = bitReversalOf (single.table->plans[9]);
    // The first two integers are a quarter of the length, 512 / 4 = 128. The last four are 0, 2,
    // 1, 3 times 32, which is two-bit reversed order.
    EXPECT_EQ (std::vector<int32_t> (ip512.begin(), ip512.begin() + 8),
               (std::vector<int32_t> { 128, 128, 0, 16, 0, 64, 32, 96 }));
    FftPlanSetRelease (single);

    FftPlan plan1024;
    // The second argument is the log2 of the length, so 10 gives 1024 points.
    FftPlanBuild (plan1024, 10);
    const std::vector<int32_t> ip1024 = bitReversalOf (plan1024);
    ASSERT_EQ (ip1024.size(), 24u);
    EXPECT_EQ (std::vector<int32_t> (ip1024.begin(), ip1024.begin() + 12),
               (std::vector<int32_t> { 256, 256, 0, 16, 0, 64, 32, 96, 0, 256, 128, 384 }));
}

TEST (FftPlanSet, ShortPlansHoldTheListedTwiddles)
{
    FftPlan p16, p8;
    FftPlanBuild (p16, 4);
    FftPlanBuild (p8, 3);
    // The last three values are halved: 0.5 x cos (pi/8) = 0.46194, 0.5 x cos (pi/4) = 0.35355 and
    // 0.5 x sin (pi/8) = 0.19134.
    const float expected16[] = { 1.0f, 0.70710677f, 0.0f, 0.0f, 0.70710677f, 0.46193975f, 0.35355338f, 0.19134173f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (p16.twiddles[i], expected16[i], 1e-7f) << i;
    const float expected8[] = { 0.0f, 0.0f, 0.70710677f, 0.35355338f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (p8.twiddles[i], expected8[i], 1e-7f) << i;
    EXPECT_EQ (p16.bitReversal[0], 4);
    EXPECT_EQ (p16.bitReversal[1], 4);
    EXPECT_EQ (p8.bitReversal[0], 2);
    EXPECT_EQ (p8.bitReversal[1], 2);
}

TEST (FftPlanSet, NonPowerOfTwoIsRefusedAndChangesNothing)
{
    FftPlanSet set;
    FftPlanSetInit (set, 256, 1024);
    FftPlanTable* const table = set.table;
    float* const data = set.work.data();
    // A bad lower end is refused even though the upper end, 2048, is a power of two. The next
    // check does the reverse with 1536.
    for (uint32_t lo : { 384u, 3u })
        EXPECT_EQ (messageOfInit (set, lo, 2048), "DFT length must be power of two.");
    EXPECT_EQ (messageOfInit (set, 256, 1536), "DFT length must be power of two.");
    EXPECT_EQ (set.table, table);
    EXPECT_EQ (set.work.data(), data);
    // The length is still that of the first call; a refused call that had already resized the
    // buffer would show 2048 or 1536 here.
    EXPECT_EQ (set.work.length, 1024u);
    EXPECT_TRUE (set.ownsTable);
    FftPlanSetRelease (set);
}

TEST (FftPlanSet, EmptyRangesBuildNoPlan)
{
    const struct
    {
        // A low end above the high end, a low end of 0 with a usable high end, and 0 for both.
        uint32_t lo, hi;
    } cases[] = { { 2048, 256 }, { 0, 1024 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        FftPlanSet set;
        FftPlanSetInit (set, c.lo, c.hi);
        ASSERT_NE (set.table, nullptr);
        for (const FftPlan& plan : set.table->plans)
            EXPECT_EQ (plan.length, 0u) << c.lo << ".." << c.hi;
        // The buffer's length follows the upper end even when there is no plan to use it.
        EXPECT_EQ (set.work.length, c.hi);
        FftPlanSetRelease (set);
    }
}

TEST (FftPlanSet, BorrowingNeverFreesTheLentTableAndReleaseIsIdempotent)
{
    FftPlanSet owner;
    FftPlanSetInit (owner, 256, 2048);
    // A copy of the 1024-point twiddles, compared at the end to show that the lent table came
    // through the borrower's calls unchanged.
    const std::vector<float> twiddles1024 (owner.table->plans[10].twiddles.data(),
                                           owner.table->plans[10].twiddles.data() + 512);

    FftPlanSet borrower;
    FftPlanSetBorrow (borrower, owner.table);
    EXPECT_EQ (borrower.table, owner.table);
    EXPECT_FALSE (borrower.ownsTable);
    // The buffer is sized for the longest lent plan, 2^11 = 2048 points, and is separate, so the
    // two sets don't overwrite each other's work.
    EXPECT_EQ (borrower.work.length, 2048u);
    EXPECT_NE (borrower.work.data(), owner.work.data());

    FftPlanSetInit (borrower, 512, 512);   // replaces the borrowed pointer, frees nothing of the owner's
    EXPECT_TRUE (borrower.ownsTable);
    FftPlanSetInit (borrower, 256, 256);        // re-initialising an owning set frees its previous table
    FftPlanSetBorrow (borrower, owner.table);   // and borrowing frees the owned one
    FftPlanSetRelease (borrower);
    // The second release finds the pointers already cleared and has nothing left to free.
    FftPlanSetRelease (borrower);
    EXPECT_EQ (borrower.table, nullptr);
    EXPECT_EQ (borrower.work.data(), nullptr);

    ASSERT_NE (owner.table, nullptr);
    EXPECT_EQ (
        std::vector<float> (owner.table->plans[10].twiddles.data(), owner.table->plans[10].twiddles.data() + 512),
        twiddles1024);
    FftPlanSetRelease (owner);
    FftPlanSetRelease (owner);
    EXPECT_EQ (owner.table, nullptr);
}

}   // namespace fftPlanSetTest
