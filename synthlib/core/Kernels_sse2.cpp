// Level 1: SSE2 kernels, four rows per 128-bit operation. Products are rounded, then added;
// every output element visits its columns in order.
#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "synthlib/core/KernelLevels.h"

namespace Dorn
{
namespace
{
// ROWS rows (a multiple of 4) for M input vectors over the same weights; output m at ys[m].
// At most 12 accumulators are live, so the registers never spill.
template <int M, int ROWS, bool Accumulate>
inline void chunk (const float* W, const float* const* xs, float* const* ys, int32_t n, int32_t stride)
{
    // With V registers per input, M * V accumulators are live; callers choose ROWS to keep that
    // within the stated limit.
    constexpr int V = ROWS / 4;
    __m128 acc[M][V];
    // All M outputs are loaded before the column loop and stored after it, so they must not
    // overlap: a later store would overwrite the sums of an earlier one. Unaligned loads and
    // stores let pointers have any float alignment.
    for (int m = 0; m < M; ++m)
        for (int v = 0; v < V; ++v)
            acc[m][v] = Accumulate ? _mm_loadu_ps (ys[m] + 4 * v) : _mm_setzero_ps();
    for (int32_t j = 0; j < n; ++j)
    {
        const float* column = W + static_cast<int64_t> (j) * stride;
        __m128 w[V];
        // The column is loaded once and reused for all M inputs, which is the gain over running
        // one input at a time.
        for (int v = 0; v < V; ++v)
            w[v] = _mm_loadu_ps (column + 4 * v);
        for (int m = 0; m < M; ++m)
        {
            const __m128 xj = _mm_set1_ps (xs[m][j]);
            for (int v = 0; v < V; ++v)
                acc[m][v] = _mm_add_ps (acc[m][v], _mm_mul_ps (w[v], xj));
        }
    }
    for (int m = 0; m < M; ++m)
        for (int v = 0; v < V; ++v)
            _mm_storeu_ps (ys[m] + 4 * v, acc[m][v]);
}

// R rows split into chunks of at most CH rows.
template <int M, int R, int CH, bool Accumulate>
inline void rows (const float* W, const float* const* xs, float* const* ys, int32_t n, int32_t stride)
{
    // The test must be made at compile time, since otherwise the recursive branch would be
    // instantiated without end. For R = 64 and CH = 48 the rows split into 48 and 16; for R = 96,
    // into 48 and 48.
    if constexpr (R <= CH)
    {
        chunk<M, R, Accumulate> (W, xs, ys, n, stride);
    }
    else
    {
        chunk<M, CH, Accumulate> (W, xs, ys, n, stride);
        float* rest[M];
        for (int m = 0; m < M; ++m)
            rest[m] = ys[m] + CH;
        // Moving W by CH floats steps down the rows inside each column; the stride stays the same,
        // and the inputs are read again from their start.
        rows<M, R - CH, CH, Accumulate> (W + CH, xs, rest, n, stride);
    }
}

template <int R, bool Accumulate>
void strip (const float* W, const float* x, float* y, int32_t n, int32_t stride)
{
    const float* xs[1] = { x };
    float* ys[1] = { y };
    // One input with 48 rows uses 48 / 4 = 12 accumulators, the full limit.
    rows<1, R, 48, Accumulate> (W, xs, ys, n, stride);
}

void accF32R32Pair (const float* W, const float* x1, const float* x2, float* y, int32_t n, int32_t stride)
{
    const float* xs[2] = { x1, x2 };
    // Both results share one buffer: x1 fills rows 0 to 31 and x2 rows 32 to 63, so y must hold 64
    // floats. Chunks of 16 rows for two inputs need 8 accumulators.
    float* ys[2] = { y, y + 32 };
    rows<2, 32, 16, true> (W, xs, ys, n, stride);
}

void accF32R16Quad (const float* W, const float* x1, const float* x2, const float* x3, const float* x4, float* y,
                    int32_t n, int32_t stride)
{
    const float* xs[4] = { x1, x2, x3, x4 };
    // The four results lie back to back, 16 floats each, so y must hold 64 floats.
    float* ys[4] = { y, y + 16, y + 32, y + 48 };
    rows<4, 16, 8, true> (W, xs, ys, n, stride);
}

void accF32R16Five (const float* W, const float* x1, const float* x2, const float* x3, const float* x4, const float* x5,
                    float* y1, float* y2, float* y3, float* y4, float* y5, int32_t n, int32_t stride)
{
    const float* xs[5] = { x1, x2, x3, x4, x5 };
    float* ys[5] = { y1, y2, y3, y4, y5 };
    // Five inputs with 8 rows each take 5 * 2 = 10 accumulators; chunks of 16 rows would need 20.
    // The outputs are separate pointers here, unlike the pair and quad forms.
    rows<5, 16, 8, true> (W, xs, ys, n, stride);
}

void dotLanes8 (const float* a, const float* b, float* out, int32_t n)
{
    // lo holds lanes 0 to 3 and hi lanes 4 to 7. Each lane adds its groups in the same order as
    // the portable loop, so splitting them changes no sum.
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int32_t g = 0; g < n; ++g)
    {
        const float* pa = a + 8 * static_cast<int64_t> (g);
        const float* pb = b + 8 * static_cast<int64_t> (g);
        lo = _mm_add_ps (lo, _mm_mul_ps (_mm_loadu_ps (pa), _mm_loadu_ps (pb)));
        hi = _mm_add_ps (hi, _mm_mul_ps (_mm_loadu_ps (pa + 4), _mm_loadu_ps (pb + 4)));
    }
    _mm_storeu_ps (out, lo);
    _mm_storeu_ps (out + 4, hi);
}

void harmonicCosines (float* out, int32_t n, float x)
{
    const __m128 c1 = _mm_set1_ps (std::bit_cast<float> (kHarmonicC1Bits));
    const __m128 c3 = _mm_set1_ps (std::bit_cast<float> (kHarmonicC3Bits));
    const __m128 c5 = _mm_set1_ps (std::bit_cast<float> (kHarmonicC5Bits));
    const __m128 c7 = _mm_set1_ps (std::bit_cast<float> (kHarmonicC7Bits));
    const __m128 scale = _mm_set1_ps (std::bit_cast<float> (0x34800000u));
    const __m128 one = _mm_set1_ps (1.0f);
    // The masked value has at most 23 bits, so the signed conversion to float below sees no
    // negative number and is exact.
    const __m128i low23 = _mm_set1_epi32 (0x7FFFFF);
    const __m128i bit23 = _mm_set1_epi32 (0x800000);
    const uint32_t P = HarmonicPhaseWordNearest (x);
    // Q = P * h modulo 2^32, stepped by additions: lanes hold h = 1..4, then 5..8, ...
    __m128i Q = _mm_setr_epi32 (int (P), int (2 * P), int (3 * P), int (4 * P));
    const __m128i step = _mm_set1_epi32 (int (4 * P));
    // Each of the n groups gives eight outputs, hence two registers per group; zero or negative n
    // writes nothing.
    const int64_t quads = n > 0 ? int64_t (n) * 2 : 0;
    for (int64_t q = 0; q < quads; ++q)
    {
        const __m128 d = _mm_sub_ps (_mm_mul_ps (_mm_cvtepi32_ps (_mm_and_si128 (Q, low23)), scale), one);
        const __m128 s = _mm_mul_ps (d, d);
        // Evaluates the polynomial from the highest coefficient inward, in the same order as the
        // portable form; another order would round differently.
        __m128 t = _mm_add_ps (c5, _mm_mul_ps (s, c7));
        t = _mm_add_ps (c3, _mm_mul_ps (s, t));
        t = _mm_add_ps (c1, _mm_mul_ps (s, t));
        __m128 y = _mm_mul_ps (d, t);
        // Shifting bit 23 left by 8 puts it on bit 31, the float sign, so the XOR negates just the
        // lanes in the second half of the period, without a branch.
        y = _mm_xor_ps (y, _mm_castsi128_ps (_mm_slli_epi32 (_mm_and_si128 (Q, bit23), 8)));
        _mm_storeu_ps (out + 4 * q, y);
        Q = _mm_add_epi32 (Q, step);
    }
}

void ringRowDotF32 (const float* v, const float* rowsBase, int32_t first, int32_t rowStride, int32_t mask, float* out,
                    int32_t outStep, int32_t count)
{
    // The 16 weights stay in registers for the whole call, since each ring row is multiplied by
    // the same vector.
    const __m128 v0 = _mm_loadu_ps (v), v1 = _mm_loadu_ps (v + 4), v2 = _mm_loadu_ps (v + 8),
                 v3 = _mm_loadu_ps (v + 12);
    for (int32_t k = 0; k < count; ++k)
    {
        // Unsigned wrap and the mask take the row index around the ring, so the mask must be a
        // power of two minus one.
        const uint32_t index =
            (static_cast<uint32_t> (first) + static_cast<uint32_t> (k)) & static_cast<uint32_t> (mask);
        const float* row = rowsBase + static_cast<int64_t> (index) * rowStride;
        // Pairwise tree: lanes of the four quarter products, then the lanes of their sum.
        const __m128 p01 = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (row), v0), _mm_mul_ps (_mm_loadu_ps (row + 4), v1));
        const __m128 p23 =
            _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (row + 8), v2), _mm_mul_ps (_mm_loadu_ps (row + 12), v3));
        const __m128 s = _mm_add_ps (p01, p23);
        const __m128 pairs = _mm_add_ps (s, _mm_shuffle_ps (s, s, _MM_SHUFFLE (2, 3, 0, 1)));   // l0+l1, l2+l3
        // For s = (1, 2, 3, 4), pairs is (3, 3, 7, 7); the high half moves down and the lowest
        // lane becomes 3 + 7 = 10.
        const __m128 total = _mm_add_ss (pairs, _mm_movehl_ps (pairs, pairs));                  // (l0+l1)+(l2+l3)
        *out += _mm_cvtss_f32 (total);
        // Results are added to what out already holds, one element per row, outStep floats apart.
        out += outStep;
    }
}
}   // namespace

uint32_t HarmonicPhaseWordNearest (float x)
{
    const float p = x * 16777216.0f;
    // The conversion gives a fixed error value outside the int32_t range, so the range is tested
    // first. Rounding cannot push p past it, because floats that large are already whole numbers.
    // Rounding follows the thread's SSE mode, which is to nearest even by default: 2.5 gives 2.
    if (std::fabs (p) < 2147483648.0f)
        return static_cast<uint32_t> (_mm_cvtss_si32 (_mm_set_ss (p)));   // round to nearest even
    return HarmonicPhaseWordTruncate (x);   // out of range: an integer already, wrapped the same way
}

void KernelFillSse2 (KernelTable& t)
{
    // Clears entries left from an earlier fill. Unlike KernelFillPlain, this one also sets the
    // pair and quad forms.
    t = KernelTable {};
    t.accF32R16 = strip<16, true>;
    t.accF32R32 = strip<32, true>;
    t.accF32R32Pair = accF32R32Pair;
    t.accF32R16Quad = accF32R16Quad;
    t.accF32R64 = strip<64, true>;
    t.accF32R96 = strip<96, true>;
    t.accF32R16Five = accF32R16Five;
    t.setF32R32 = strip<32, false>;
    t.setF32R64 = strip<64, false>;
    t.setF32R96 = strip<96, false>;
    t.setF32R64Unaligned = strip<64, false>;
    t.dotLanes8 = dotLanes8;
    t.harmonicCosines = harmonicCosines;
    // SSE2 has no half-precision conversion instruction, so the integer routine is shared with the
    // portable level.
    t.halfToFloat = HalfToFloatInteger;
    t.ringRowDotF32 = ringRowDotF32;
    t.level = 1;
}
}   // namespace Dorn
