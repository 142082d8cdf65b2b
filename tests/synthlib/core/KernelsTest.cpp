/*
 * Checks each arithmetic kernel of a KernelTable against a plain scalar reference, mostly bit for
 * bit. A level-parameterised fixture supplies the table and repeatable random data; each test runs
 * one kernel family, recomputes the result with the same order of additions and the same rounding
 * per step, then compares bits. The order matters because float addition is not associative: a
 * reference that sums differently would fail against a correct kernel. Slots that a level leaves
 * empty are skipped by a null check before the call, and sentinel values around the outputs reveal
 * stray writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "tests/synthlib/core/KernelTestSupport.h"
#include "synthlib/core/KernelTable.h"

using namespace Dorn;

using namespace kerneltest;

namespace
{
// One instance is built per test and level, so each test starts from the same generator state
// whatever ran before it. Random values are drawn in sequence, so adding a draw early in a test
// changes all the data after it.
class Kernels : public ::testing::TestWithParam<int>
{
protected:
    int level = GetParam();
    KernelTable t = tableFor (GetParam());
    // The seed depends only on the level, which makes a failure repeatable: level 0 uses 1234,
    // level 3 uses 1237.
    std::mt19937 rng { 1234u + unsigned (GetParam()) };

    float random() { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng); }
    // Scaling to -4..4 gives halves with varied exponents while staying far from infinity and NaN,
    // whose half patterns the levels widen differently (see HalfConversions).
    uint16_t randomHalf() { return FloatToHalfPortable (4.0f * random()); }
};

// Reference: y[r] (+)= sum over j in order, with the level's step.
template <typename T>
std::vector<float> reference (int level, const T* W, const float* x, std::vector<float> y, int R, int n, int stride,
                              bool accumulate)
{
    // W is stored by columns: row r of input j sits at r + j * stride, so with stride 40, row 2 of
    // input 3 is element 122. Rows from R up to the stride are padding and are not read.
    for (int r = 0; r < R; ++r)
    {
        // A setting kind starts from zero and ignores y, so n = 0 yields zeros; an accumulating
        // kind with n = 0 returns y unchanged.
        float acc = accumulate ? y[size_t (r)] : 0.0f;
        for (int j = 0; j < n; ++j)
        {
            // The element type selects the conversion at compile time: two-byte elements are
            // halves and are widened before the product, so rounding happens in float only.
            float w;
            if constexpr (sizeof (T) == 2)
                w = HalfToFloatPortable (W[r + j * stride]);
            else
                w = W[r + j * stride];
            // One product is added at a time in input order. Grouping products first would round
            // differently and break the bit comparison.
            acc = step (level, acc, w, x[j]);
        }
        y[size_t (r)] = acc;
    }
    return y;
}

// One row of the strip table. The type-erased call lets float and half kernels share a single test
// loop.
struct StripCase
{
    // Must match a string in slotOf exactly; an unmatched name gives null there, and the test then
    // skips the kernel.
    const char* name;
    // Rows written per call, which is also the smallest legal stride.
    int R;
    bool accumulate;
    bool half;
    // Arguments after the table: weights, input, output, input count n, stride. The weights
    // pointer must address the element type that the half flag announces.
    std::function<void (const KernelTable&, const void*, const float*, float*, int, int)> call;
};

// Wraps a member pointer rather than a function pointer, so the slot is read from the table given
// at call time and one static list serves all levels. The slot must be filled when the wrapper is
// called.
template <typename K>
std::function<void (const KernelTable&, const void*, const float*, float*, int, int)> f32 (K KernelTable::*slot)
{
    return [slot] (const KernelTable& t, const void* W, const float* x, float* y, int n, int stride)
    { (t.*slot) (static_cast<const float*> (W), x, y, n, stride); };
}
template <typename K>
std::function<void (const KernelTable&, const void*, const float*, float*, int, int)> f16 (K KernelTable::*slot)
{
    return [slot] (const KernelTable& t, const void* W, const float* x, float* y, int n, int stride)
    { (t.*slot) (static_cast<const uint16_t*> (W), x, y, n, stride); };
}

const StripCase kStrips[] = {
    { "accF32R16", 16, true, false, f32 (&KernelTable::accF32R16) },
    { "accF32R32", 32, true, false, f32 (&KernelTable::accF32R32) },
    { "accF32R64", 64, true, false, f32 (&KernelTable::accF32R64) },
    { "accF32R96", 96, true, false, f32 (&KernelTable::accF32R96) },
    { "setF32R32", 32, false, false, f32 (&KernelTable::setF32R32) },
    { "setF32R64", 64, false, false, f32 (&KernelTable::setF32R64) },
    { "setF32R96", 96, false, false, f32 (&KernelTable::setF32R96) },
    { "setF32R64Unaligned", 64, false, false, f32 (&KernelTable::setF32R64Unaligned) },
    { "accF16R16", 16, true, true, f16 (&KernelTable::accF16R16) },
    { "accF16R32", 32, true, true, f16 (&KernelTable::accF16R32) },
    { "accF16R64", 64, true, true, f16 (&KernelTable::accF16R64) },
    { "accF16R96", 96, true, true, f16 (&KernelTable::accF16R96) },
    { "setF16R32", 32, false, true, f16 (&KernelTable::setF16R32) },
    { "setF16R64", 64, false, true, f16 (&KernelTable::setF16R64) },
    { "setF16R96", 96, false, true, f16 (&KernelTable::setF16R96) },
};

// Finds a slot by name so that the strip test can tell whether the level provides it. The position
// in the array is the slot number given to KernelTableSlot, so the order here has to follow the
// table's numbering.
const void* slotOf (const KernelTable& t, const char* name)
{
    const char* names[kKernelSlotCount] = {
        "accF32R16",     "accF32R32",   "accF32R32Pair", "accF32R16Quad",      "accF32R64", "accF32R96",
        "accF16R16",     "accF16R32",   "accF16R32Pair", "accF16R16Quad",      "",          "accF32R16Five",
        "accF16R16Five", "accF16R64",   "accF16R96",     "setF32R32",          "setF32R64", "setF32R96",
        "setF16R32",     "setF16R64",   "setF16R96",     "setF32R64Unaligned", "dotLanes8", "harmonicCosines",
        "floatToHalf",   "halfToFloat", "ringRowDotF32", "ringRowDotF16"
    };
    for (int s = 0; s < kKernelSlotCount; ++s)
        if (std::string (names[s]) == name)
            return KernelTableSlot (t, s);
    return nullptr;
}
}   // namespace

TEST_P (Kernels, StripKindsEqualTheReference)
{
    for (const auto& c : kStrips)
    {
        if (slotOf (t, c.name) == nullptr)
            continue;
        SCOPED_TRACE (c.name);
        // Covers no input, one, and counts that are not multiples of a small unroll factor, such
        // as 7 and 33.
        for (const int n : { 0, 1, 2, 7, 33, 100 })
            for (const int extra : { 0, 8, 24 })
            {
                // R and the padding are multiples of 8, so each float column starts on a 32-byte
                // boundary like the buffer itself. Padding above zero shows whether a kernel steps
                // by the stride instead of by R.
                const int stride = c.R + extra;
                // At least one element is allocated, so n = 0 still passes valid pointers.
                FilledBuffer<float> x (size_t (std::max (n, 1)));
                for (int j = 0; j < n; ++j)
                    x[size_t (j)] = random();
                FilledBuffer<float> Wf (size_t (stride) * size_t (std::max (n, 1)));
                FilledBuffer<uint16_t> Wh (Wf.size);
                for (size_t i = 0; i < Wf.size; ++i)
                {
                    Wf[i] = random();
                    Wh[i] = randomHalf();
                }
                // Outputs: random for accumulating kinds, NaN for setting kinds (must be overwritten).
                // The unaligned kind writes at an odd offset.
                const size_t offset = std::string (c.name) == "setF32R64Unaligned" ? 3 : 0;
                // Eight elements beyond the strip serve as guards. With offset 3 they split into
                // three before the strip and five after it.
                FilledBuffer<float> y (size_t (c.R) + 8, std::numeric_limits<float>::quiet_NaN());
                for (int r = 0; r < c.R; ++r)
                    if (c.accumulate)
                        y[offset + size_t (r)] = random();
                // Taken before the call, because the kernel overwrites y in place and the
                // reference needs the starting values.
                std::vector<float> before (y.data + offset, y.data + offset + c.R);
                const std::vector<float> expected = c.half
                    ? reference (level, Wh.data, x.data, before, c.R, n, stride, c.accumulate)
                    : reference (level, Wf.data, x.data, before, c.R, n, stride, c.accumulate);
                // The cast gives both branches of the conditional a common type; uint16_t and
                // float pointers have none otherwise.
                c.call (t, c.half ? static_cast<const void*> (Wh.data) : Wf.data, x.data, y.data + offset, n, stride);
                // A setting kernel that read the old output would carry the NaN fill into its
                // result and differ from the reference, which starts at zero.
                EXPECT_TRUE (sameBits (std::vector<float> (y.data + offset, y.data + offset + c.R), expected))
                    << "n " << n << " stride " << stride;
                // Nothing past the strip is written.
                for (size_t i = offset + size_t (c.R); i < y.size; ++i)
                    EXPECT_TRUE (std::isnan (y[i]));
                for (size_t i = 0; i < offset; ++i)
                    EXPECT_TRUE (std::isnan (y[i]));
            }
    }
}

TEST_P (Kernels, MultiInputKindsEqualSingleInputReferences)
{
    // The stride exceeds the 32 rows of the widest kind here, and the odd input count leaves a
    // remainder for loops that take several inputs at once.
    const int n = 37, stride = 40;
    FilledBuffer<float> Wf (size_t (stride) * n);
    FilledBuffer<uint16_t> Wh (Wf.size);
    for (size_t i = 0; i < Wf.size; ++i)
    {
        Wf[i] = random();
        Wh[i] = randomHalf();
    }
    // The buffers cannot be copied; growing the vector relies on their move constructor, which
    // leaves the old element with a null pointer to delete.
    std::vector<FilledBuffer<float>> xs;
    for (int k = 0; k < 5; ++k)
    {
        xs.emplace_back (size_t (n));
        for (int j = 0; j < n; ++j)
            xs.back()[size_t (j)] = random();
    }
    auto initial = [&] (size_t count)
    {
        std::vector<float> v (count);
        for (auto& e : v)
            e = random();
        return v;
    };

    for (const bool half : { false, true })
    {
        SCOPED_TRACE (half ? "half" : "float");
        // Gives what a single-input accumulating kernel would produce for input vector k, using
        // the first R rows of the shared matrix. y is taken by value, so the caller's starting
        // values survive.
        auto ref = [&] (int k, int R, std::vector<float> y)
        {
            return half ? reference (level, Wh.data, xs[size_t (k)].data, y, R, n, stride, true)
                        : reference (level, Wf.data, xs[size_t (k)].data, y, R, n, stride, true);
        };
        auto slice = [] (const std::vector<float>& v, size_t from, size_t count)
        { return std::vector<float> (v.begin() + long (from), v.begin() + long (from + count)); };

        // The half flag picks which of the two slots must be present; the level decides which are
        // filled.
        if (half ? t.accF16R32Pair != nullptr : t.accF32R32Pair != nullptr)
        {
            const auto start = initial (64);
            FilledBuffer<float> y (64);
            std::copy (start.begin(), start.end(), y.data);
            if (half)
                t.accF16R32Pair (Wh.data, xs[0].data, xs[1].data, y.data, n, stride);
            else
                t.accF32R32Pair (Wf.data, xs[0].data, xs[1].data, y.data, n, stride);
            // A pair kernel uses one output block: rows 0 to 31 belong to the first input vector
            // and rows 32 to 63 to the second.
            auto expected = ref (0, 32, slice (start, 0, 32));
            const auto second = ref (1, 32, slice (start, 32, 32));
            expected.insert (expected.end(), second.begin(), second.end());
            EXPECT_TRUE (sameBits (y.vec(), expected)) << "pair";
        }
        if (half ? t.accF16R16Quad != nullptr : t.accF32R16Quad != nullptr)
        {
            const auto start = initial (64);
            FilledBuffer<float> y (64);
            std::copy (start.begin(), start.end(), y.data);
            if (half)
                t.accF16R16Quad (Wh.data, xs[0].data, xs[1].data, xs[2].data, xs[3].data, y.data, n, stride);
            else
                t.accF32R16Quad (Wf.data, xs[0].data, xs[1].data, xs[2].data, xs[3].data, y.data, n, stride);
            // Same idea with four vectors and 16 rows each, so vector 2 owns outputs 32 to 47.
            std::vector<float> expected;
            for (int k = 0; k < 4; ++k)
            {
                const auto part = ref (k, 16, slice (start, size_t (16 * k), 16));
                expected.insert (expected.end(), part.begin(), part.end());
            }
            EXPECT_TRUE (sameBits (y.vec(), expected)) << "quad";
        }
        if (half ? t.accF16R16Five != nullptr : t.accF32R16Five != nullptr)
        {
            // The five-input kind takes a separate output pointer per vector, so each result gets
            // its own buffer and its own starting values.
            std::vector<std::vector<float>> starts;
            std::vector<FilledBuffer<float>> ys;
            for (int k = 0; k < 5; ++k)
            {
                starts.push_back (initial (16));
                ys.emplace_back (16);
                std::copy (starts.back().begin(), starts.back().end(), ys.back().data);
            }
            if (half)
                t.accF16R16Five (Wh.data, xs[0].data, xs[1].data, xs[2].data, xs[3].data, xs[4].data, ys[0].data,
                                 ys[1].data, ys[2].data, ys[3].data, ys[4].data, n, stride);
            else
                t.accF32R16Five (Wf.data, xs[0].data, xs[1].data, xs[2].data, xs[3].data, xs[4].data, ys[0].data,
                                 ys[1].data, ys[2].data, ys[3].data, ys[4].data, n, stride);
            for (int k = 0; k < 5; ++k)
                EXPECT_TRUE (sameBits (ys[size_t (k)].vec(), ref (k, 16, starts[size_t (k)]))) << "five " << k;
        }
    }
}

// Each of the eight lanes is an independent running sum over n groups: lane 3 of group 2
// multiplies element 19 of both inputs. The lanes are not added together here.
TEST_P (Kernels, DotLanes8)
{
    for (const int n : { 0, 1, 5, 64 })
    {
        FilledBuffer<float> a (size_t (8 * std::max (n, 1))), b (a.size);
        for (size_t i = 0; i < a.size; ++i)
        {
            a[i] = random();
            b[i] = random();
        }
        std::vector<float> expected (8, 0.0f);
        for (int g = 0; g < n; ++g)
            for (int l = 0; l < 8; ++l)
                expected[size_t (l)] = step (level, expected[size_t (l)], a[size_t (8 * g + l)], b[size_t (8 * g + l)]);
        // The fill of 7 shows that the kernel sets its outputs rather than adding to them; with n
        // = 0 they have to become zero.
        FilledBuffer<float> out (8, 7.0f);
        t.dotLanes8 (a.data, b.data, out.data, n);
        EXPECT_TRUE (sameBits (out.vec(), expected)) << n;
    }
}

// Rows of a ring read from anywhere: the row sums equal the level's dot-product lanes added in lane order,
// for row counts that fill groups of eight and leave some over, and for reads that wrap the ring.
TEST_P (Kernels, DotLanes8RowSumsEqualEachRowsLaneSum)
{
    const int rowStride = 200, ringRows = 32;   // rows wider than the groups read; the ring's mask is 31
    FilledBuffer<float> rows (size_t (rowStride) * ringRows);
    FilledBuffer<float> a (static_cast<size_t> (rowStride));
    for (size_t i = 0; i < rows.size; ++i)
        rows[i] = random();
    for (size_t i = 0; i < a.size; ++i)
        a[i] = random();
    struct Case
    {
        int groups, count;
        uint32_t first;
    };
    // Count 29 is three groups of eight plus five, and starting at row 27 it wraps after five
    // rows. The last case starts at a counter near the 32-bit limit: 0xFFFFFFF5 masks to row 21,
    // and eleven rows later the counter overflows to 0 just as the row index passes from 31 to 0.
    const Case cases[] = { { 24, 16, 0 }, { 24, 29, 27 }, { 1, 8, 3 }, { 0, 9, 30 }, { 5, 7, 0 }, { 24, 0, 0 },
                           { 17, 64, 0xFFFFFFF5u } };
    for (const auto& c : cases)
    {
        std::vector<float> expected;
        for (int k = 0; k < c.count; ++k)
        {
            // The sum is formed unsigned, so counter overflow is well defined, and it agrees with
            // the mask because 32 divides 2^32.
            const float* row = rows.data + int64_t ((c.first + uint32_t (k)) & uint32_t (ringRows - 1)) * rowStride;
            FilledBuffer<float> lanes (8);
            t.dotLanes8 (a.data, row, lanes.data, c.groups);
            // Lanes are added strictly from 0 to 7; a pairwise sum could differ in the last bit.
            float sum = lanes[0];
            for (size_t l = 1; l < 8; ++l)
                sum += lanes[l];
            expected.push_back (sum);
        }
        FilledBuffer<float> out (size_t (c.count) + 4, -5.0f);
        KernelDotLanes8RowSums (t, a.data, rows.data, c.first, uint32_t (ringRows - 1), rowStride, c.groups, out.data,
                                c.count);
        EXPECT_TRUE (sameBits (std::vector<float> (out.data, out.data + c.count), expected))
            << "groups " << c.groups << " count " << c.count << " first " << c.first;
        for (size_t i = size_t (c.count); i < out.size; ++i)
            EXPECT_EQ (out[i], -5.0f) << "written past the end";
    }
}

namespace
{
// The harmonic-cosine recipe written out per element.
std::vector<float> harmonicReference (int level, int n, float x)
{
    const float c1 = std::bit_cast<float> (0xBFC90FAEu), c3 = std::bit_cast<float> (0x3F25593Cu),
                c5 = std::bit_cast<float> (0xBDA2AE79u), c7 = std::bit_cast<float> (0x3B8DFCA3u);
    // One cycle is 2^24 units, so whole cycles live above bit 23 and can be dropped by masking.
    // The cast below holds for x within about ±128, beyond which p leaves the int32 range, so call
    // this only with smaller phases.
    const float p = x * 16777216.0f;
    // Level 3 truncates the phase and the other levels round it to nearest; the signed step turns
    // a negative phase into its two's complement equivalent.
    const uint32_t P = level == 3 ? uint32_t (int32_t (p)) : uint32_t (int32_t (std::nearbyint (p)));
    std::vector<float> out;
    for (uint32_t h = 1; h <= uint32_t (8 * n); ++h)
    {
        // Unsigned overflow discards only whole cycles, since 2^32 is a multiple of 2^24. For x =
        // 0.25, P is 0x400000 and harmonic 2 gives 0x800000, exactly half a cycle.
        const uint32_t Q = P * h;
        // The low 23 bits, a position within the half cycle, are mapped to -1..1. Position
        // 0x400000 gives d = 0, which is the zero of the cosine at a quarter cycle.
        const float d = float (Q & 0x7FFFFF) * std::bit_cast<float> (0x34800000u) - 1.0f;
        const float s = d * d;
        // An odd polynomial in d, evaluated from the highest term inwards. Level 0 fuses each
        // inner step and the other levels round product and sum separately, so the two forms are
        // not interchangeable.
        float y = level == 0 ? d * std::fma (s, std::fma (s, std::fma (s, c7, c5), c3), c1)
                             : d * (c1 + s * (c3 + s * (c5 + s * c7)));
        // Bit 23 marks the second half of the cycle, where the cosine repeats with opposite sign.
        if (Q & 0x800000)
            y = -y;
        out.push_back (y);
    }
    return out;
}

// Runs the kernel with eight guard elements after the 8 * n results. Element k of the returned
// vector holds harmonic k + 1.
std::vector<float> harmonics (const KernelTable& t, int n, float x)
{
    FilledBuffer<float> out (size_t (8 * n) + 8, -5.0f);
    t.harmonicCosines (out.data, n, x);
    for (size_t i = size_t (8 * n); i < out.size; ++i)
        EXPECT_EQ (out[i], -5.0f) << "written past the end";
    return std::vector<float> (out.data, out.data + 8 * n);
}
}   // namespace

TEST_P (Kernels, HarmonicCosinesFollowTheRecipe)
{
    for (const float x : { 0.0f, 0.25f, 0.5f, 0.1234567f, 0.999f, 0.3333333f, 1.0e-7f + 0.7f, 0.0000000298f })
        EXPECT_TRUE (sameBits (harmonics (t, 3, x), harmonicReference (level, 3, x))) << x;

    // At phase 0 the polynomial lands slightly below 1, and this pins the exact bits so that a
    // changed coefficient or evaluation order shows up at any level.
    for (const float v : harmonics (t, 2, 0.0f))
        EXPECT_EQ (bitsOf (v), 0x3F7FFFF6u);
    const auto quarter = harmonics (t, 1, 0.25f);
    const float expectedQuarter[] = { 0, -1, 0, 1, 0, -1, 0, 1 };
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR (quarter[k], expectedQuarter[k], 2e-6f) << k;
    const auto half = harmonics (t, 1, 0.5f);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_NEAR (half[k], k % 2 == 0 ? -1.0f : 1.0f, 2e-6f) << k;
    // Over a cycle the values follow cos(2 pi h x) closely.
    for (const float x : { 0.01f, 0.2f, 0.77f })
    {
        const auto v = harmonics (t, 2, x);
        for (size_t k = 0; k < v.size(); ++k)
            EXPECT_NEAR (v[k], std::cos (2.0 * M_PI * double (k + 1) * x), 2e-4) << x << " " << k;
    }
    EXPECT_EQ (harmonics (t, 3, 0.1f).size(), 24u);
    // Zero and negative block counts must leave the output alone.
    FilledBuffer<float> untouched (8, 3.0f);
    t.harmonicCosines (untouched.data, 0, 0.3f);
    t.harmonicCosines (untouched.data, -2, 0.3f);
    EXPECT_EQ (untouched.vec(), std::vector<float> (8, 3.0f));
}

TEST_P (Kernels, HarmonicPhasesOutsideTheConversionRangeWrap)
{
    // Phases congruent to 0.25 cycles give the values of 0.25, however large; NaN and infinity
    // give phase 0. None of them may reach an undefined conversion.
    const auto quarter = harmonics (t, 2, 0.25f);
    // These inputs are exact in binary, so equality can be bitwise. For -0.75 the scaled phase is
    // -12582912, which modulo 2^24 is 4194304, the same as for 0.25.
    for (const float x : { -0.75f, 127.25f, 128.25f, 300.25f, -299.75f, 1.0e6f + 0.25f, 2097152.25f })
        EXPECT_TRUE (sameBits (harmonics (t, 2, x), quarter)) << x;
    const auto zero = harmonics (t, 2, 0.0f);
    // 4096 is a whole number of cycles, and so is 1e30, because floats of that size have no
    // fractional bits.
    for (const float x : { 1.0e30f, -1.0e30f, 4096.0f, std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        EXPECT_TRUE (sameBits (harmonics (t, 2, x), zero)) << x;
}

TEST_P (Kernels, HalfConversions)
{
    EXPECT_EQ (t.halfToFloat (0x3C00), 1.0f);
    EXPECT_EQ (t.halfToFloat (0xBC00), -1.0f);
    // The smallest subnormal half; a conversion that flushed subnormals to zero would fail here.
    EXPECT_EQ (t.halfToFloat (0x0001), std::ldexp (1.0f, -24));
    EXPECT_EQ (bitsOf (t.halfToFloat (0x8000)), 0x80000000u);
    EXPECT_EQ (t.halfToFloat (0x7BFF), 65504.0f);
    // Level 0 treats exponent 31 as infinity or NaN. The other levels widen it like any other
    // exponent, so 0x7C00 becomes 2^16 = 65536.
    if (level == 0)
    {
        EXPECT_EQ (t.halfToFloat (0x7C00), std::numeric_limits<float>::infinity());
        EXPECT_TRUE (std::isnan (t.halfToFloat (0x7E00)));
    }
    else
    {
        EXPECT_EQ (t.halfToFloat (0x7C00), 65536.0f);
        EXPECT_EQ (t.halfToFloat (0xFC01), -65536.0f * (1.0f + 1.0f / 1024.0f));
    }
    // Every finite pattern widens exactly (the portable conversion is the reference).
    for (uint32_t h = 0; h < 0x10000; ++h)
    {
        // Exponent 31 is left out because the levels differ there, as checked above.
        if (((h >> 10) & 0x1F) != 0x1F)
        {
            ASSERT_EQ (bitsOf (t.halfToFloat (h)), bitsOf (HalfToFloatPortable (uint16_t (h)))) << h;
        }
    }

    // 65520 lies midway between the largest half, 65504, and 65536; the tie goes to the even
    // pattern, which is infinity. The next line stays just below the midpoint and rounds down.
    EXPECT_EQ (FloatToHalfPortable (65520.0f), 0x7C00);
    EXPECT_EQ (FloatToHalfPortable (65519.99f), 0x7BFF);
    EXPECT_EQ (FloatToHalfPortable (1.0f), 0x3C00);
    EXPECT_EQ (FloatToHalfPortable (-0.0f), 0x8000);
    EXPECT_EQ (FloatToHalfPortable (std::ldexp (1.0f, -25)), 0x0000);          // tie to even: 0
    EXPECT_EQ (FloatToHalfPortable (std::ldexp (3.0f, -25)), 0x0002);          // tie to even: 2
    EXPECT_EQ (FloatToHalfPortable (1.0f + std::ldexp (1.0f, -11)), 0x3C00);   // tie to even
    EXPECT_EQ (FloatToHalfPortable (1.0f + std::ldexp (3.0f, -11)), 0x3C02);
    // A NaN must keep all exponent bits and a nonzero fraction; with a zero fraction it would read
    // as infinity.
    EXPECT_EQ ((FloatToHalfPortable (std::numeric_limits<float>::quiet_NaN()) & 0x7C00), 0x7C00);
    EXPECT_NE ((FloatToHalfPortable (std::numeric_limits<float>::quiet_NaN()) & 0x03FF), 0);

    if (t.floatToHalf == nullptr)
        return;
    EXPECT_EQ (t.floatToHalf (65520.0f), 0x7C00);
    EXPECT_EQ (t.floatToHalf (1.0f), 0x3C00);
    // The processor's conversion and the portable one agree on edge and random values.
    std::vector<float> values = { 0.0f,
                                  -0.0f,
                                  65504.0f,
                                  65519.0f,
                                  65520.0f,
                                  1e-8f,
                                  -3e-5f,
                                  6.1e-5f,
                                  6.0e-5f,
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::denorm_min() };
    // A separate generator with a fixed seed, independent of the level. Raw bit patterns spread
    // over all exponents, including subnormals, infinities and NaNs, which uniform values would
    // hardly reach.
    std::mt19937 bits (99);
    for (int i = 0; i < 200000; ++i)
        values.push_back (std::bit_cast<float> (uint32_t (bits())));
    // Results are compared as integers, so the two conversions must also agree on the fraction
    // bits kept from a NaN.
    for (const float v : values)
        ASSERT_EQ (t.floatToHalf (v), FloatToHalfPortable (v)) << v << " bits " << std::hex << bitsOf (v);
}

TEST_P (Kernels, RingRowDots)
{
    // The kernels read 16 values of each 24-wide row, so using the wrong stride picks up other
    // data. The row count is a power of two because the kernels wrap with a mask.
    const int rowStride = 24, rowCount = 8;
    FilledBuffer<float> rows (size_t (rowStride * rowCount));
    for (size_t i = 0; i < rows.size; ++i)
        rows[i] = random();
    FilledBuffer<float> v (16);
    FilledBuffer<uint16_t> vh (16);
    for (size_t i = 0; i < 16; ++i)
    {
        vh[i] = randomHalf();
        v[i] = random();
    }

    // Row sums in each form's order: pairwise tree (level 1), lane pairs then a running sum (level 0).
    auto treeSum = [&] (const float* row)
    {
        float p[16];
        for (int i = 0; i < 16; ++i)
            p[i] = row[i] * v[size_t (i)];
        float s[4];
        for (int l = 0; l < 4; ++l)
            s[l] = (p[l] + p[4 + l]) + (p[8 + l] + p[12 + l]);
        return (s[0] + s[1]) + (s[2] + s[3]);
    };
    auto laneSum = [&] (const float* row)
    {
        float sum = 0.0f;
        for (int l = 0; l < 8; ++l)
        {
            // The product of the lower half is rounded first and the upper one is then fused onto
            // it; swapping the two would change the last bit.
            const float pair = std::fma (row[8 + l], HalfToFloatPortable (vh[size_t (8 + l)]),
                                         row[l] * HalfToFloatPortable (vh[size_t (l)]));
            sum = l == 0 ? pair : sum + pair;
        }
        return sum;
    };

    const int first = 6, count = 3, outStep = 2;
    // Takes the kernel call and its matching row sum, so both forms share one check. Output and
    // expectation start from equal random values, which proves that the kernel adds to its output
    // and leaves the gaps between steps untouched.
    auto run = [&] (auto&& kernel, auto&& rowSum)
    {
        FilledBuffer<float> out (8);
        std::vector<float> expected (8);
        for (size_t i = 0; i < 8; ++i)
            out[i] = expected[i] = random();
        kernel (out.data);
        for (int k = 0; k < count; ++k)
        {
            const int row = (first + k) & (rowCount - 1);   // rows 6, 7, 0
            // With step 2, rows 6, 7 and 0 add into outputs 0, 2 and 4.
            expected[size_t (k * outStep)] += rowSum (rows.data + row * rowStride);
        }
        EXPECT_TRUE (sameBits (out.vec(), expected));
    };
    if (t.ringRowDotF32 != nullptr)
    {
        run ([&] (float* out)
             { t.ringRowDotF32 (v.data, rows.data, first, rowStride, rowCount - 1, out, outStep, count); },
             treeSum);
    }
    if (t.ringRowDotF16 != nullptr)
    {
        run ([&] (float* out)
             { t.ringRowDotF16 (vh.data, rows.data, first, rowStride, rowCount - 1, out, outStep, count); },
             laneSum);
    }

    // A count of zero or below must write nothing.
    FilledBuffer<float> out (4, 2.0f);
    if (t.ringRowDotF32 != nullptr)
        t.ringRowDotF32 (v.data, rows.data, 0, rowStride, 7, out.data, 1, 0);
    if (t.ringRowDotF16 != nullptr)
        t.ringRowDotF16 (vh.data, rows.data, 0, rowStride, 7, out.data, 1, -3);
    EXPECT_EQ (out.vec(), std::vector<float> (4, 2.0f));
}

// The list is built from what the processor can run, so a machine without AVX2, FMA and F16C
// simply gets no level 0 tests instead of failures.
INSTANTIATE_TEST_SUITE_P (AllLevels, Kernels, ::testing::ValuesIn (availableLevels()), levelName);
