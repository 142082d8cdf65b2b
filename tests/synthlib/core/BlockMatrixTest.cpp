/*
 * Checks products of matrices stored in panels of up to 96 rows, with the row count padded to a
 * multiple of 32, in half or float form. The geometry tests pin panel sizes, element order, the
 * form chosen for a level and the errors for bad sizes. The parameterized tests run per kernel
 * level and compare products bit for bit with a plain loop, and products over several frames with
 * single products. Matrices and their elements come from an arena, so each test needs one large
 * enough for what it creates.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/synthlib/core/KernelTestSupport.h"
#include "synthlib/core/BlockMatrix.h"

using namespace Dorn;

using namespace kerneltest;

namespace
{
// Runs each test at one kernel level: the level picks the kernel table and the storage form, and
// the arena starts fresh per test.
class BlockMatrices : public ::testing::TestWithParam<int>
{
protected:
    int level = GetParam();
    KernelTable t = tableFor (GetParam());
    // The random-shape test draws 38 rounds from this block. At most 416 x 300 elements a round,
    // in half and float form together, stay under 29 million of these 67 million bytes.
    ScopedArena scope { 64 << 20 };
    Arena& arena = scope.arena;
};

// Naive product over the stored elements, columns in order with the level's step.
template <typename M>
std::vector<float> naive (int level, const M& m, const std::vector<float>& x, int n, std::vector<float> y,
                          bool accumulate)
{
    // Covers the padding rows too, since the products write them: 33 rows give 64 outputs, and
    // rows 33 to 63 are taken as zeros.
    for (int64_t r = 0; r < m.outputCount(); ++r)
    {
        float acc = accumulate ? y[size_t (r)] : 0.0f;
        // Float sums depend on their order, so a different column order could change the last bits
        // that sameBits compares.
        for (int c = 0; c < n; ++c)
            acc = step (level, acc, r < m.rows ? m.getFloat (int32_t (r), c) : 0.0f, x[size_t (c)]);
        y[size_t (r)] = acc;
    }
    return y;
}
}   // namespace

TEST (BlockMatrixGeometry, PanelsAndLayout)
{
    struct Case
    {
        int rows, panels, lastStart, lastWidth;
    };
    // Rows left after the whole panels round up to 32: 161 is 96 + 65, and 65 becomes 96. An exact
    // multiple such as 192 ends in a full panel, not an empty one.
    const Case cases[] = { { 96, 1, 0, 96 },   { 97, 2, 96, 32 },  { 160, 2, 96, 64 }, { 161, 2, 96, 96 },
                           { 1, 1, 0, 32 },    { 32, 1, 0, 32 },   { 33, 1, 0, 64 },   { 65, 1, 0, 96 },
                           { 192, 2, 96, 96 }, { 400, 5, 384, 32 } };
    ScopedArena scope (1 << 20);
    for (const auto& c : cases)
    {
        Dorn::BlockMatrix32 m;
        m.allocate (c.rows, 5, scope.arena);
        EXPECT_EQ (m.panelCount, c.panels) << c.rows;
        EXPECT_EQ (m.lastPanelStart, c.lastStart) << c.rows;
        EXPECT_EQ (m.lastPanelWidth, c.lastWidth) << c.rows;
        EXPECT_EQ (m.elementCount(), (96 * (c.panels - 1) + c.lastWidth) * 5);
        // Panels follow each other, column by column inside a panel.
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < 5; ++col)
            {
                const int p = r / 96;
                const int width = p + 1 == c.panels ? c.lastWidth : 96;
                // Columns are stored with the panel's own width as stride. With 97 rows, row 96 of
                // column 2 is in panel 1 of width 32: 96 * 1 * 5 + 0 + 2 * 32 = 544.
                ASSERT_EQ (m.elementIndex (r, col), 96 * p * 5 + (r - 96 * p) + col * width);
            }
    }
}

TEST (BlockMatrixGeometry, FactoryFollowsTheLevel)
{
    ScopedArena scope (4096);
    for (const int level : { 0, 2 })
        EXPECT_NE (dynamic_cast<Dorn::BlockMatrix16*> (BlockMatrixCreate (level, scope.arena)), nullptr) << level;
    for (const int level : { 1, 3 })
        EXPECT_NE (dynamic_cast<Dorn::BlockMatrix32*> (BlockMatrixCreate (level, scope.arena)), nullptr) << level;
    EXPECT_EQ (scope.arena.used % 32, 0);
    EXPECT_EQ (BlockMatrixCreate (1, scope.arena)->cols, 0);
}

TEST (BlockMatrixGeometry, ExhaustionAndBadSizes)
{
    ScopedArena scope (4096);
    Dorn::BlockMatrix16 m16;
    m16.allocate (32, 32, scope.arena);   // 2048 bytes exactly, no rounding
    EXPECT_EQ (scope.arena.used, 2048);
    Dorn::BlockMatrix32 m;
    // 96 x 10 floats need 3840 bytes and 2048 are left.
    EXPECT_THROW (m.allocate (96, 10, scope.arena), std::runtime_error);
    // Negative sizes raise another type than exhaustion, so a caller can tell the two apart.
    EXPECT_THROW (m.allocate (-1, 10, scope.arena), std::length_error);
    EXPECT_THROW (m.allocate (10, -1, scope.arena), std::length_error);
    ScopedArena big (4096);
    // Padded to 2^31 rows, this would take nearly 2^64 bytes, past int64_t; it has to fail like
    // exhaustion, not wrap to a small size.
    EXPECT_THROW (m.allocate (INT32_MAX, INT32_MAX, big.arena), std::runtime_error);
    ScopedArena tiny (64);
    ArenaAllocate (tiny.arena, 64);
    EXPECT_THROW (BlockMatrixCreate (1, tiny.arena), std::runtime_error);
}

TEST_P (BlockMatrices, FreshMatrixIsZeroAndZeroRowsTouchNothing)
{
    Dorn::BlockMatrix* m = BlockMatrixCreate (level, arena);
    m->allocate (161, 7, arena);
    // The 9s show that multiply overwrites: 161 rows give 192 outputs, and all must turn to 0.
    std::vector<float> x (7, 1.5f), y (m->outputCount(), 9.0f);
    m->multiply (t, x.data(), 7, 7, y.data());
    EXPECT_EQ (y, std::vector<float> (192, 0.0f));

    Dorn::BlockMatrix* empty = BlockMatrixCreate (level, arena);
    empty->allocate (0, 10, arena);
    EXPECT_EQ (empty->outputCount(), 0);
    std::vector<float> xs (10, 1.0f), ys (4, 3.0f);
    // Pointing into the middle of ys would reveal a write on either side.
    empty->multiply (t, xs.data(), 10, 10, ys.data() + 2);
    empty->multiplyAccumulate (t, xs.data(), 10, 10, ys.data() + 2);
    EXPECT_EQ (ys, std::vector<float> (4, 3.0f));
}

TEST_P (BlockMatrices, LargeStorageIsZeroFilledAndMultiplies)
{
    // Storage of several megabytes is advised onto large pages before it is first touched: it must still
    // come zero-filled from the arena, in the same place, and multiply like any other.
    Dorn::BlockMatrix* m = BlockMatrixCreate (level, arena);
    const int64_t usedBefore = arena.used;
    m->allocate (2100, 1024, arena);
    // 2100 rows pad to 2112; at level 0 that makes 2112 * 1024 * 2 = 4325376 bytes.
    EXPECT_EQ (arena.used - usedBefore, m->elementCount() * (level == 0 ? 2 : 4));
    // 2, -3 and 0.5 are exact in half precision, and x is all ones, so each of these rows sums to
    // its one entry in either storage form.
    m->setFloat (t, 0, 0, 2.0f);
    m->setFloat (t, 2099, 1023, -3.0f);
    m->setFloat (t, 1000, 500, 0.5f);
    std::vector<float> x (1024, 1.0f), y (size_t (m->outputCount()), 7.0f);
    m->multiply (t, x.data(), 1024, 1024, y.data());
    for (size_t r = 0; r < y.size(); ++r)
    {
        const float expected = r == 0 ? 2.0f : r == 2099 ? -3.0f : r == 1000 ? 0.5f : 0.0f;
        ASSERT_EQ (y[r], expected) << r;
    }
}

TEST_P (BlockMatrices, RandomShapesEqualTheNaiveProduct)
{
    // A fixed seed per level makes a failing round repeatable.
    std::mt19937 rng (77u + unsigned (level));
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_int_distribution<int> rowsDist (1, 400), colsDist (1, 300);
    for (int round = 0; round < 38; ++round)
    {
        // Fixed shapes first: one panel, a part beyond it, and each width of last panel after whole ones.
        const std::vector<int> fixedRows { 1, 96, 97, 400, 32, 64, 128, 160, 192, 224, 256, 288 };
        const int rows = round < int (fixedRows.size()) ? fixedRows[size_t (round)] : rowsDist (rng);
        const int cols = colsDist (rng);
        // Every third round draws n from 0 to cols, so products over part of the columns, or
        // possibly none, come up too.
        const int n = round % 3 == 0 ? std::uniform_int_distribution<int> (0, cols) (rng) : cols;
        SCOPED_TRACE (testing::Message() << rows << "x" << cols << " n " << n);

        // Both storage forms run at level 0; the others use float storage.
        std::vector<Dorn::BlockMatrix*> forms = { BlockMatrixCreate (level, arena) };
        if (level == 0)
            forms.push_back (BlockMatrixCreate (1, arena));
        for (Dorn::BlockMatrix* m : forms)
        {
            m->allocate (rows, cols, arena);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    m->setFloat (t, r, c, value (rng));
            std::vector<float> x (static_cast<size_t> (cols));
            for (auto& e : x)
                e = value (rng);
            std::vector<float> y0 (static_cast<size_t> (m->outputCount()));
            for (auto& e : y0)
                e = value (rng);

            // y does not receive y0: a plain product must not depend on what the output held.
            FilledBuffer<float> y (y0.size());
            FilledBuffer<float> ya (y0.size());
            std::copy (y0.begin(), y0.end(), ya.data);
            {
                qotest::ScopedAllocationCount count;   // products run on the audio thread
                m->multiply (t, x.data(), cols, n, y.data);
                m->multiplyAccumulate (t, x.data(), cols, n, ya.data);
                EXPECT_EQ (count.allocations(), 0u);
            }

            if (auto* m16 = dynamic_cast<Dorn::BlockMatrix16*> (m))
            {
                // naive reads the elements back with getFloat, so in half form both sides use the
                // values as rounded in storage.
                EXPECT_TRUE (sameBits (y.vec(), naive (level, *m16, x, n, y0, false)));
                EXPECT_TRUE (sameBits (ya.vec(), naive (level, *m16, x, n, y0, true)));
            }
            else
            {
                auto* m32 = dynamic_cast<Dorn::BlockMatrix32*> (m);
                EXPECT_TRUE (sameBits (y.vec(), naive (level, *m32, x, n, y0, false)));
                EXPECT_TRUE (sameBits (ya.vec(), naive (level, *m32, x, n, y0, true)));
            }
        }
    }
}

TEST_P (BlockMatrices, ElementsReadBackInTheirStorageForm)
{
    Dorn::BlockMatrix* m = BlockMatrixCreate (level, arena);
    m->allocate (100, 3, arena);
    // 0.1 has no exact half value, so the half form reads back the rounded one and the float form
    // reads 0.1f itself.
    m->setFloat (t, 99, 2, 0.1f);
    m->setHalf (t, 5, 1, 0x3555);   // 0.333251953125
    if (auto* m16 = dynamic_cast<Dorn::BlockMatrix16*> (m))
    {
        EXPECT_EQ (m16->getFloat (99, 2), HalfToFloatPortable (FloatToHalfPortable (0.1f)));
        EXPECT_NE (m16->getFloat (99, 2), 0.1f);
        EXPECT_EQ (m16->data[m16->elementIndex (5, 1)], 0x3555);
    }
    else
    {
        auto* m32 = dynamic_cast<Dorn::BlockMatrix32*> (m);
        EXPECT_EQ (m32->getFloat (99, 2), 0.1f);
        EXPECT_EQ (m32->getFloat (5, 1), 0.333251953125f);
    }
    m->release();
    // 100 rows fill one panel of 96 and start a second, and release leaves that panel count in
    // place.
    EXPECT_EQ (m->panelCount, 2);
}

TEST_P (BlockMatrices, ProductsOverFramesGiveTheBitsOfSingleProducts)
{
    // Row counts across the panel widths, frame counts across the groups of six the multi-frame kernels
    // take, fewer columns than the matrix holds, both storage forms where the level has them.
    std::mt19937 rng (5u + unsigned (level));
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    // 13 frames make two groups of six and 1 left over, 5 stay below one group, and n = 23 of 40
    // leaves columns unused.
    const struct
    {
        int rows, cols, n, frames;
    } cases[] = { { 1, 5, 5, 1 },       { 32, 17, 17, 6 },     { 33, 40, 23, 7 },
                  { 96, 128, 128, 13 }, { 97, 64, 64, 5 },     { 160, 33, 33, 12 },
                  { 161, 129, 100, 2 }, { 256, 128, 128, 96 }, { 200, 300, 300, 11 } };
    for (const auto& c : cases)
    {
        std::vector<Dorn::BlockMatrix*> forms = { BlockMatrixCreate (level, arena) };
        if (level == 0)
            forms.push_back (BlockMatrixCreate (1, arena));
        for (Dorn::BlockMatrix* m : forms)
        {
            SCOPED_TRACE (testing::Message() << c.rows << "x" << c.cols << " n " << c.n << ", " << c.frames
                                             << " frames, " << (dynamic_cast<BlockMatrix16*> (m) ? "half" : "float"));
            m->allocate (c.rows, c.cols, arena);
            for (int r = 0; r < c.rows; ++r)
                for (int col = 0; col < c.cols; ++col)
                    m->setFloat (t, r, col, value (rng));
            const size_t out = size_t (m->outputCount());
            std::vector<std::vector<float>> x (size_t (c.frames), std::vector<float> (size_t (c.cols)));
            std::vector<std::vector<float>> start (size_t (c.frames), std::vector<float> (out));
            for (size_t f = 0; f < x.size(); ++f)
            {
                for (auto& e : x[f])
                    e = value (rng);
                for (auto& e : start[f])
                    e = value (rng);
            }
            for (bool accumulate : { false, true })
            {
                // Both modes start from the same values; the copy comes before its pointers are
                // collected.
                auto y = start;
                std::vector<const float*> xs;
                std::vector<float*> ys;
                for (size_t f = 0; f < x.size(); ++f)
                {
                    xs.push_back (x[f].data());
                    ys.push_back (y[f].data());
                }
                BlockMatrixMultiplyFrames (*m, t, xs.data(), c.n, ys.data(), c.frames, accumulate);
                for (size_t f = 0; f < x.size(); ++f)
                {
                    FilledBuffer<float> single (out);
                    // The same start as the frame had, which the accumulating product adds to.
                    std::copy (start[f].begin(), start[f].end(), single.data);
                    if (accumulate)
                        m->multiplyAccumulate (t, x[f].data(), c.cols, c.n, single.data);
                    else
                        m->multiply (t, x[f].data(), c.cols, c.n, single.data);
                    EXPECT_TRUE (sameBits (y[f], single.vec())) << "frame " << f << (accumulate ? " accumulating" : "");
                }
            }
        }
    }

    // No frames, and a matrix without rows, touch nothing.
    Dorn::BlockMatrix* empty = BlockMatrixCreate (level, arena);
    empty->allocate (0, 4, arena);
    std::vector<float> x (4, 1.0f), y (4, 3.0f);
    const float* xs[1] = { x.data() };
    float* ys[1] = { y.data() };
    BlockMatrixMultiplyFrames (*empty, t, xs, 4, ys, 1, false);
    Dorn::BlockMatrix* some = BlockMatrixCreate (level, arena);
    some->allocate (8, 4, arena);
    // One frame would give 32 outputs and y has room for 4, so 0 frames must really write nothing.
    BlockMatrixMultiplyFrames (*some, t, xs, 4, ys, 0, false);
    EXPECT_EQ (y, std::vector<float> (4, 3.0f));
}

INSTANTIATE_TEST_SUITE_P (AllLevels, BlockMatrices, ::testing::ValuesIn (availableLevels()), levelName);
