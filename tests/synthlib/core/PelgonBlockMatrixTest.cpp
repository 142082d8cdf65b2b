/*
 * Checks a matrix stored in panels of rows: how its geometry and element positions follow from the
 * chosen width, how it converts between floats and halves, and whether its kernel products are
 * right. Geometry and storage come from allocate, which must precede element access. The product
 * tests fill a matrix from a fixed seed, run it at each available kernel level and compare bit for
 * bit with a plain loop that uses that level's own arithmetic step. The five-input product is
 * instead compared with five single accumulations. Matrices and their storage live in a test's
 * arena, so they end with it.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/synthlib/core/KernelTestSupport.h"
#include "synthlib/core/PelgonBlockMatrix.h"

using namespace Dorn;
using namespace Dorn::kerneltest;

namespace
{
/** A matrix of either storage filled with values drawn from seed (halves: values a half keeps). */
Pelgon::BlockMatrix& filled (bool half, int32_t rows, int32_t cols, int32_t width, const KernelTable& t, Arena& arena,
                             uint32_t seed)
{
    // The object is built in place in 64 arena bytes and never deleted, so the returned reference
    // is good only as long as the arena. The cast gives both branches of the conditional one
    // pointer type.
    Pelgon::BlockMatrix* m = half
        ? static_cast<Pelgon::BlockMatrix*> (new (ArenaAllocate (arena, 64)) Pelgon::BlockMatrix16())
        : new (ArenaAllocate (arena, 64)) Pelgon::BlockMatrix32();
    // Must come before setFloat, which needs the geometry and the storage.
    m->allocate (rows, cols, arena, width);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            m->setFloat (t, r, c, HalfToFloatPortable (FloatToHalfPortable (dist (rng))));
    return *m;
}

std::vector<float> randomVector (size_t n, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

/** Every row of every panel (padding rows read as zero), columns in order with the level's step. */
std::vector<float> naive (int level, const Pelgon::BlockMatrix& m, const float* x, std::vector<float> y,
                          bool accumulate)
{
    // Runs over outputCount() rows, because the kernels write the padding rows as well and the
    // comparison includes them.
    for (int64_t r = 0; r < m.outputCount(); ++r)
    {
        // Columns are added strictly in order from this start value. Float addition depends on
        // order, so another order could change the last bits and break the exact comparison.
        float acc = accumulate ? y[size_t (r)] : 0.0f;
        for (int32_t c = 0; c < m.cols; ++c)
            acc = step (level, acc, r < m.rows ? m.getFloat (int32_t (r), c) : 0.0f, x[c]);
        y[size_t (r)] = acc;
    }
    return y;
}

/** The storage forms a level runs: floats everywhere, halves where the table has half kernels. */
std::vector<bool> formsAt (int level)
{
    return level == 0 ? std::vector<bool> { false, true } : std::vector<bool> { false };
}
}   // namespace

TEST (PelgonBlockMatrixGeometry, PanelsFollowTheChosenWidth)
{
    struct Case
    {
        // The requested width and row count, then the geometry expected from them.
        int32_t width, rows, panels, lastStart, lastWidth;
    };
    // The last panel is rounded up to a kernel width. With width 96, 100 rows leave 4 for a panel
    // of 32, 160 leave 64 for one of 64, and 65 rows need the full 96. Width 16 uses 16
    // throughout. The last start is (panels - 1) * width, which is -96 when there are no rows.
    const Case cases[] = {
        { 96, 100, 2, 96, 32 }, { 96, 160, 2, 96, 64 }, { 96, 96, 1, 0, 96 },   { 96, 1, 1, 0, 32 },
        { 96, 65, 1, 0, 96 },   { 0, 100, 2, 96, 32 },  { -1, 160, 2, 96, 64 }, { 16, 40, 3, 32, 16 },
        { 16, 16, 1, 0, 16 },   { 16, 1, 1, 0, 16 },    { 32, 40, 2, 32, 32 },  { 64, 100, 2, 64, 64 },
        { 64, 70, 2, 64, 32 },  { 96, 0, 0, -96, 96 },
    };
    ScopedArena scope (1 << 20);
    const KernelTable t = tableFor (3);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("width " + std::to_string (c.width) + ", rows " + std::to_string (c.rows));
        Pelgon::BlockMatrix32 m;
        m.allocate (c.rows, 3, scope.arena, c.width);
        // A width of zero or less selects the default of 96.
        EXPECT_EQ (m.panelWidth, c.width > 0 ? c.width : 96);
        EXPECT_EQ (m.panelCount, c.panels);
        EXPECT_EQ (m.lastPanelStart, c.lastStart);
        EXPECT_EQ (m.lastPanelWidth, c.lastWidth);
        // Padding counts as output: 100 rows at width 96 give 96 + 32 = 128.
        EXPECT_EQ (m.outputCount(), c.rows == 0 ? 0 : c.lastStart + c.lastWidth);
        EXPECT_EQ (m.data() == nullptr, c.rows == 0);   // no rows, no storage
        // Panels follow each other column by column; padding rows read zero.
        for (int32_t r = 0; r < m.outputCount(); ++r)
            for (int32_t col = 0; col < 3; ++col)
            {
                const int32_t p = r / m.panelWidth;
                // The column stride is the panel's own width, so the last panel must use its
                // narrower one.
                const int32_t width = p + 1 == m.panelCount ? m.lastPanelWidth : m.panelWidth;
                // Skips the full panels before this one, then adds the row within the panel and
                // one stride per column.
                ASSERT_EQ (m.elementIndex (r, col),
                           int64_t (p) * m.panelWidth * 3 + (r - p * m.panelWidth) + col * width);
                ASSERT_EQ (m.getFloat (r, col), 0.0f);
            }
    }

    // Element (97, 3) of a 100-row matrix of width 96: 97 + 3 x 32 + 96 x (cols - 1).
    Pelgon::BlockMatrix32 m;
    m.allocate (100, 7, scope.arena, 96);
    // Panel 1 starts at 96 x 7 = 672. Row 97 is its row 1, and column 3 adds 3 x 32 = 96, giving
    // 769, the same as the sum written here.
    EXPECT_EQ (m.elementIndex (97, 3), 97 + 3 * 32 + 96 * 6);
    m.setFloat (t, 97, 3, 2.5f);
    EXPECT_EQ (static_cast<const float*> (m.data())[97 + 3 * 32 + 96 * 6], 2.5f);
}

TEST (PelgonBlockMatrixGeometry, RefusesWhatItCannotHold)
{
    ScopedArena scope (4096);
    Pelgon::BlockMatrix32 m;
    EXPECT_THROW (m.allocate (10, 3, scope.arena, 48), std::invalid_argument);   // no 48-row kernel
    // A negative count has its own exception type, distinct from that of an unsupported width.
    EXPECT_THROW (m.allocate (-1, 3, scope.arena, 96), std::length_error);
    m.allocate (2, 2, scope.arena, 16);
    const void* before = m.data();
    // 96 x 96 floats take 36864 bytes, while the arena has 4096. After such a failure the geometry
    // no longer describes the storage, so allocate must succeed before elements are used again.
    EXPECT_THROW (m.allocate (96, 96, scope.arena, 96), std::runtime_error);   // past the arena
    EXPECT_EQ (m.rows, 96);                                                    // new geometry kept,
    EXPECT_EQ (m.data(), before);                                              // previous storage kept
    m.release();
    EXPECT_EQ (m.data(), nullptr);
}

TEST (PelgonBlockMatrixGeometry, ConversionsBetweenForms)
{
    ScopedArena scope (1 << 16);
    const KernelTable t = tableFor (3);
    Pelgon::BlockMatrix32 wide;
    wide.allocate (2, 2, scope.arena, 16);
    // 0x3C00 is 1.0 in half precision. The float matrix widens it on the way in.
    wide.setHalf (t, 1, 1, 0x3C00);
    EXPECT_EQ (wide.getFloat (1, 1), 1.0f);
    EXPECT_FALSE (wide.isHalf());

    Pelgon::BlockMatrix16 narrow;
    narrow.allocate (2, 2, scope.arena, 16);
    narrow.setFloat (t, 1, 0, 1.0f);   // no floatToHalf at level 3: the portable rounding
    EXPECT_EQ (static_cast<const uint16_t*> (narrow.data())[narrow.elementIndex (1, 0)], 0x3C00);
    narrow.setHalf (t, 0, 1, 0xC100);            // -2.5
    EXPECT_EQ (narrow.getFloat (0, 1), -2.5f);   // read back widened, not 0
    EXPECT_EQ (narrow.getFloat (1, 0), 1.0f);
    EXPECT_TRUE (narrow.isHalf());

    // Taken before the two creations, so that their arena use can be measured below.
    const size_t used = size_t (scope.arena.used);
    EXPECT_NE (dynamic_cast<Pelgon::BlockMatrix32*> (Pelgon::BlockMatrixCreate (tableFor (3), scope.arena)), nullptr);
    // A copy of the table, so changing its level affects this matrix alone.
    KernelTable halves = tableFor (3);
    halves.level = 2;   // the reserved half level picks halves too
    EXPECT_NE (dynamic_cast<Pelgon::BlockMatrix16*> (Pelgon::BlockMatrixCreate (halves, scope.arena)), nullptr);
    // Creation takes space for the object only. Element storage is not reserved until allocate is
    // called.
    EXPECT_EQ (size_t (scope.arena.used), used + 128);   // one 64-byte block each
}

class PelgonProducts : public ::testing::TestWithParam<int>
{
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so member initialisers may
    // read it.
    int level = GetParam();
    KernelTable t = tableFor (GetParam());
    // The tests never rewind the arena between shapes, so it must hold the matrices of all the
    // loops together.
    ScopedArena scope { 16 << 20 };
};

TEST_P (PelgonProducts, EqualTheNaiveProductForEveryShape)
{
    for (const bool half : formsAt (level))
        for (const int32_t width : { 16, 96 })
            for (const int32_t rows : { 1, 16, 40, 48, 100, 160 })
                for (const int32_t cols : { 1, 3, 17 })
                {
                    SCOPED_TRACE ((half ? "halves" : "floats") + std::string (", width ") + std::to_string (width)
                                  + ", rows " + std::to_string (rows) + ", cols " + std::to_string (cols));
                    const auto& m = filled (half, rows, cols, width, t, scope.arena, uint32_t (rows * 31 + cols));
                    const auto x = randomVector (size_t (cols), 7);
                    const auto start = randomVector (size_t (m.outputCount()), 11);

                    // The fill value 99 would show up in the result if multiply added to the
                    // output or left a row unwritten.
                    std::vector<float> y (size_t (m.outputCount()), 99.0f);
                    m.multiply (t, x.data(), rows, cols, y.data());
                    EXPECT_TRUE (sameBits (y, naive (level, m, x.data(), start, false)));

                    // Restores the start values, since the accumulating product adds to what y
                    // already holds.
                    y = start;
                    m.multiplyAccumulate (t, x.data(), rows, cols, y.data());
                    EXPECT_TRUE (sameBits (y, naive (level, m, x.data(), start, true)));
                }
}

// One call handles a 16-row block for five inputs at once. Walking it over the blocks must leave
// the same bits as five separate products.
TEST_P (PelgonProducts, FiveColumnPanelEqualsFiveAccumulations)
{
    for (const bool half : formsAt (level))
        for (const int32_t width : { 16, 96 })
            for (const int32_t rows : { 16, 48, 100, 160 })
            {
                SCOPED_TRACE ((half ? "halves" : "floats") + std::string (", width ") + std::to_string (width)
                              + ", rows " + std::to_string (rows));
                const int32_t cols = 17;
                const auto& m = filled (half, rows, cols, width, t, scope.arena, uint32_t (rows + width));
                std::vector<std::vector<float>> xs, ys, expected;
                for (uint32_t j = 0; j < 5; ++j)
                {
                    xs.push_back (randomVector (size_t (cols), 100 + j));
                    ys.push_back (randomVector (size_t (m.outputCount()), 200 + j));
                    // Copied before the accumulation, so both ways start from the same nonzero
                    // values.
                    expected.push_back (ys.back());
                    m.multiplyAccumulate (t, xs.back().data(), rows, cols, expected.back().data());
                }
                // Every 16-row block, the last panel's (stride lastPanelWidth) included.
                for (int32_t startRow = 0; startRow < m.outputCount(); startRow += 16)
                {
                    // The kernel takes arrays of pointers, one per input. The inputs are passed
                    // whole for each block.
                    const float* x[5] = { xs[0].data(), xs[1].data(), xs[2].data(), xs[3].data(), xs[4].data() };
                    float* y[5];
                    // The outputs are already moved on to the block, while startRow tells the
                    // matrix which rows to read. Both must name the same block.
                    for (int j = 0; j < 5; ++j)
                        y[j] = ys[size_t (j)].data() + startRow;
                    m.multiplyPanel5 (t, x, y, startRow, rows, cols);
                }
                // Compared after the last block, so a block that wrote outside its 16 rows would
                // be caught too.
                for (size_t j = 0; j < 5; ++j)
                    EXPECT_TRUE (sameBits (ys[j], expected[j])) << "input " << j;
            }
}

// One run per level that this machine offers, so a level it lacks is not listed at all.
INSTANTIATE_TEST_SUITE_P (Levels, PelgonProducts, ::testing::ValuesIn (availableLevels()), levelName);
