// Level 0: AVX2 kernels with FMA and F16C, eight rows per 256-bit operation. Each step of an
// output element is one fused multiply-add, columns in order. Half weights are widened exactly.
// This file is the only one built with -mavx2 -mfma -mf16c: it includes nothing but intrinsics
// and plain declarations, so no inline function compiled here can stand in for another file's.
#include <immintrin.h>

#include "synthlib/core/KernelLevels.h"

namespace Dorn
{
namespace
{
inline __m256 loadWeights (const float* p)
{
    return _mm256_loadu_ps (p);
}
inline __m256 loadWeights (const uint16_t* p)
{
    return _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)));
}

// R rows (a multiple of 8, at most 96) for M (two or more) input vectors over the same weights; output m at
// ys[m]. M * R / 8 accumulators stay in registers while the columns stream by.
template <typename T, int M, int R, bool Accumulate>
inline void strips (const T* W, const float* const* xs, float* const* ys, int32_t n, int32_t stride)
{
    constexpr int V = R / 8;
    __m256 acc[M][V];
    for (int m = 0; m < M; ++m)
        for (int v = 0; v < V; ++v)
            acc[m][v] = Accumulate ? _mm256_loadu_ps (ys[m] + 8 * v) : _mm256_setzero_ps();
    for (int32_t j = 0; j < n; ++j)
    {
        const T* column = W + static_cast<int64_t> (j) * stride;
        __m256 w[V];
        for (int v = 0; v < V; ++v)
            w[v] = loadWeights (column + 8 * v);
        for (int m = 0; m < M; ++m)
        {
            const __m256 xj = _mm256_broadcast_ss (xs[m] + j);
            for (int v = 0; v < V; ++v)
                acc[m][v] = _mm256_fmadd_ps (w[v], xj, acc[m][v]);
        }
    }
    for (int m = 0; m < M; ++m)
        for (int v = 0; v < V; ++v)
            _mm256_storeu_ps (ys[m] + 8 * v, acc[m][v]);
}

// One input vector: R rows, U columns per pass of the loop. Each accumulator still takes its columns in
// order, one fused multiply-add each, so the bits are those of one column per pass; the unrolled loop
// issues the conversions and multiply-adds of several columns with the loop's own work paid once.
template <typename T, int R, bool Accumulate>
void strip (const T* W, const float* x, float* y, int32_t n, int32_t stride)
{
    constexpr int V = R / 8;
    constexpr int U = R > 64 ? 2 : 4;   // 96 rows: 12 accumulators leave room for two columns' inputs only
    __m256 acc[V];
#pragma GCC unroll 12
    for (int v = 0; v < V; ++v)
        acc[v] = Accumulate ? _mm256_loadu_ps (y + 8 * v) : _mm256_setzero_ps();
    int32_t j = 0;
    for (; j + U <= n; j += U)
    {
        const T* column = W + static_cast<int64_t> (j) * stride;
        for (int u = 0; u < U; ++u)
        {
            const __m256 xj = _mm256_broadcast_ss (x + j + u);
            for (int v = 0; v < V; ++v)
                acc[v] = _mm256_fmadd_ps (loadWeights (column + 8 * v), xj, acc[v]);
            column += stride;
        }
    }
    for (; j < n; ++j)
    {
        const T* column = W + static_cast<int64_t> (j) * stride;
        const __m256 xj = _mm256_broadcast_ss (x + j);
        for (int v = 0; v < V; ++v)
            acc[v] = _mm256_fmadd_ps (loadWeights (column + 8 * v), xj, acc[v]);
    }
#pragma GCC unroll 12
    for (int v = 0; v < V; ++v)
        _mm256_storeu_ps (y + 8 * v, acc[v]);
}

// Sixteen rows of a panel for M frames: ys[m][yOffset + r] (+)= sum over j of W[r + j*stride] * xs[m][j].
// Every element follows the single-frame strips' arithmetic (its columns in order, one fused
// multiply-add each, from its old value or from zero), so the bits are those of one strip call per
// frame; the two weight vectors of a column serve all M frames.
template <typename T, int M, bool Accumulate>
inline void frameTile16 (const T* W, const float* const* xs, float* const* ys, int32_t yOffset, int32_t n,
                         int32_t stride)
{
    // Named accumulators (frames beyond M unused): an array of vectors is kept in memory by the compiler.
    __m256 a0, b0, a1, b1, a2, b2, a3, b3, a4, b4, a5, b5;
    const float* x0 = xs[0];
    const float* x1 = M > 1 ? xs[1] : x0;
    const float* x2 = M > 2 ? xs[2] : x0;
    const float* x3 = M > 3 ? xs[3] : x0;
    const float* x4 = M > 4 ? xs[4] : x0;
    const float* x5 = M > 5 ? xs[5] : x0;
    auto start = [&] (int m, __m256& a, __m256& b)
    {
        a = Accumulate && m < M ? _mm256_loadu_ps (ys[m] + yOffset) : _mm256_setzero_ps();
        b = Accumulate && m < M ? _mm256_loadu_ps (ys[m] + yOffset + 8) : _mm256_setzero_ps();
    };
    start (0, a0, b0);
    start (1, a1, b1);
    start (2, a2, b2);
    start (3, a3, b3);
    start (4, a4, b4);
    start (5, a5, b5);
    for (int32_t j = 0; j < n; ++j)
    {
        const T* column = W + static_cast<int64_t> (j) * stride;
        const __m256 w0 = loadWeights (column), w1 = loadWeights (column + 8);
        __m256 xj = _mm256_broadcast_ss (x0 + j);
        a0 = _mm256_fmadd_ps (w0, xj, a0);
        b0 = _mm256_fmadd_ps (w1, xj, b0);
        if constexpr (M > 1)
        {
            xj = _mm256_broadcast_ss (x1 + j);
            a1 = _mm256_fmadd_ps (w0, xj, a1);
            b1 = _mm256_fmadd_ps (w1, xj, b1);
        }
        if constexpr (M > 2)
        {
            xj = _mm256_broadcast_ss (x2 + j);
            a2 = _mm256_fmadd_ps (w0, xj, a2);
            b2 = _mm256_fmadd_ps (w1, xj, b2);
        }
        if constexpr (M > 3)
        {
            xj = _mm256_broadcast_ss (x3 + j);
            a3 = _mm256_fmadd_ps (w0, xj, a3);
            b3 = _mm256_fmadd_ps (w1, xj, b3);
        }
        if constexpr (M > 4)
        {
            xj = _mm256_broadcast_ss (x4 + j);
            a4 = _mm256_fmadd_ps (w0, xj, a4);
            b4 = _mm256_fmadd_ps (w1, xj, b4);
        }
        if constexpr (M > 5)
        {
            xj = _mm256_broadcast_ss (x5 + j);
            a5 = _mm256_fmadd_ps (w0, xj, a5);
            b5 = _mm256_fmadd_ps (w1, xj, b5);
        }
    }
    auto finish = [&] (int m, __m256 a, __m256 b)
    {
        if (m < M)
        {
            _mm256_storeu_ps (ys[m] + yOffset, a);
            _mm256_storeu_ps (ys[m] + yOffset + 8, b);
        }
    };
    finish (0, a0, b0);
    finish (1, a1, b1);
    finish (2, a2, b2);
    finish (3, a3, b3);
    finish (4, a4, b4);
    finish (5, a5, b5);
}

// One panel (stride = its width: 32, 64 or 96 rows) for any number of frames: the rows in tiles of 16,
// each tile's weights kept in the first-level cache while the frames pass by in groups of six.
template <typename T, bool Accumulate>
void framePanel (const T* W, const float* const* xs, float* const* ys, int32_t yOffset, int32_t frames, int32_t n,
                 int32_t stride)
{
    for (int32_t r = 0; r < stride; r += 16)
    {
        int32_t f = 0;
        for (; f + 6 <= frames; f += 6)
            frameTile16<T, 6, Accumulate> (W + r, xs + f, ys + f, yOffset + r, n, stride);
        switch (frames - f)
        {
            case 5: frameTile16<T, 5, Accumulate> (W + r, xs + f, ys + f, yOffset + r, n, stride); break;
            case 4: frameTile16<T, 4, Accumulate> (W + r, xs + f, ys + f, yOffset + r, n, stride); break;
            case 3: frameTile16<T, 3, Accumulate> (W + r, xs + f, ys + f, yOffset + r, n, stride); break;
            case 2: frameTile16<T, 2, Accumulate> (W + r, xs + f, ys + f, yOffset + r, n, stride); break;
            case 1: frameTile16<T, 1, Accumulate> (W + r, xs + f, ys + f, yOffset + r, n, stride); break;
            default: break;
        }
    }
}

template <typename T>
void framePanelEither (const T* W, const float* const* xs, float* const* ys, int32_t yOffset, int32_t frames, int32_t n,
                       int32_t stride, bool accumulate)
{
    if (accumulate)
        framePanel<T, true> (W, xs, ys, yOffset, frames, n, stride);
    else
        framePanel<T, false> (W, xs, ys, yOffset, frames, n, stride);
}

void accF16R32Pair (const uint16_t* W, const float* x1, const float* x2, float* y, int32_t n, int32_t stride)
{
    const float* xs[2] = { x1, x2 };
    float* ys[2] = { y, y + 32 };
    strips<uint16_t, 2, 32, true> (W, xs, ys, n, stride);
}

void accF16R16Quad (const uint16_t* W, const float* x1, const float* x2, const float* x3, const float* x4, float* y,
                    int32_t n, int32_t stride)
{
    const float* xs[4] = { x1, x2, x3, x4 };
    float* ys[4] = { y, y + 16, y + 32, y + 48 };
    strips<uint16_t, 4, 16, true> (W, xs, ys, n, stride);
}

// Sixteen rows for five inputs, the ten accumulators as named values: kept in an array, they were
// written back to the stack on every column.
void accF16R16Five (const uint16_t* W, const float* x1, const float* x2, const float* x3, const float* x4,
                    const float* x5, float* y1, float* y2, float* y3, float* y4, float* y5, int32_t n, int32_t stride)
{
    __m256 a0 = _mm256_loadu_ps (y1), a1 = _mm256_loadu_ps (y1 + 8);
    __m256 b0 = _mm256_loadu_ps (y2), b1 = _mm256_loadu_ps (y2 + 8);
    __m256 c0 = _mm256_loadu_ps (y3), c1 = _mm256_loadu_ps (y3 + 8);
    __m256 d0 = _mm256_loadu_ps (y4), d1 = _mm256_loadu_ps (y4 + 8);
    __m256 e0 = _mm256_loadu_ps (y5), e1 = _mm256_loadu_ps (y5 + 8);
    for (int32_t j = 0; j < n; ++j)
    {
        const uint16_t* column = W + static_cast<int64_t> (j) * stride;
        const __m256 w0 = loadWeights (column), w1 = loadWeights (column + 8);
        __m256 x = _mm256_broadcast_ss (x1 + j);
        a0 = _mm256_fmadd_ps (w0, x, a0);
        a1 = _mm256_fmadd_ps (w1, x, a1);
        x = _mm256_broadcast_ss (x2 + j);
        b0 = _mm256_fmadd_ps (w0, x, b0);
        b1 = _mm256_fmadd_ps (w1, x, b1);
        x = _mm256_broadcast_ss (x3 + j);
        c0 = _mm256_fmadd_ps (w0, x, c0);
        c1 = _mm256_fmadd_ps (w1, x, c1);
        x = _mm256_broadcast_ss (x4 + j);
        d0 = _mm256_fmadd_ps (w0, x, d0);
        d1 = _mm256_fmadd_ps (w1, x, d1);
        x = _mm256_broadcast_ss (x5 + j);
        e0 = _mm256_fmadd_ps (w0, x, e0);
        e1 = _mm256_fmadd_ps (w1, x, e1);
    }
    _mm256_storeu_ps (y1, a0);
    _mm256_storeu_ps (y1 + 8, a1);
    _mm256_storeu_ps (y2, b0);
    _mm256_storeu_ps (y2 + 8, b1);
    _mm256_storeu_ps (y3, c0);
    _mm256_storeu_ps (y3 + 8, c1);
    _mm256_storeu_ps (y4, d0);
    _mm256_storeu_ps (y4 + 8, d1);
    _mm256_storeu_ps (y5, e0);
    _mm256_storeu_ps (y5 + 8, e1);
}

void dotLanes8 (const float* a, const float* b, float* out, int32_t n)
{
    __m256 acc = _mm256_setzero_ps();
    for (int32_t g = 0; g < n; ++g)
        acc = _mm256_fmadd_ps (_mm256_loadu_ps (a + 8 * static_cast<int64_t> (g)),
                               _mm256_loadu_ps (b + 8 * static_cast<int64_t> (g)), acc);
    _mm256_storeu_ps (out, acc);
}

// Eight rows' dot products side by side: the shared vector is loaded once per group of eight and the eight
// chains of multiply-adds overlap, where one row alone waits on each multiply-add of its single chain.
// Each row's lanes are exactly those dotLanes8 gives; the lanes are transposed so that one vector holds
// the same lane of the eight rows, and added in lane order as a row's own sum adds them.
void dotLanes8RowSums (const float* a, const float* rowsBase, uint32_t first, uint32_t mask, int64_t rowStride,
                       int32_t groups, float* out, int32_t count)
{
    int32_t k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const float* r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = rowsBase + static_cast<int64_t> ((first + static_cast<uint32_t> (k + i)) & mask) * rowStride;
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        for (int32_t g = 0; g < groups; ++g)
        {
            const int64_t o = 8 * static_cast<int64_t> (g);
            const __m256 ag = _mm256_loadu_ps (a + o);
            s0 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[0] + o), s0);
            s1 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[1] + o), s1);
            s2 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[2] + o), s2);
            s3 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[3] + o), s3);
            s4 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[4] + o), s4);
            s5 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[5] + o), s5);
            s6 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[6] + o), s6);
            s7 = _mm256_fmadd_ps (ag, _mm256_loadu_ps (r[7] + o), s7);
        }
        // 8 x 8 transpose: tl holds lane l of rows 0..7.
        const __m256 u0 = _mm256_unpacklo_ps (s0, s1), u1 = _mm256_unpackhi_ps (s0, s1);
        const __m256 u2 = _mm256_unpacklo_ps (s2, s3), u3 = _mm256_unpackhi_ps (s2, s3);
        const __m256 u4 = _mm256_unpacklo_ps (s4, s5), u5 = _mm256_unpackhi_ps (s4, s5);
        const __m256 u6 = _mm256_unpacklo_ps (s6, s7), u7 = _mm256_unpackhi_ps (s6, s7);
        const __m256 v0 = _mm256_shuffle_ps (u0, u2, 0x44), v1 = _mm256_shuffle_ps (u0, u2, 0xEE);
        const __m256 v2 = _mm256_shuffle_ps (u1, u3, 0x44), v3 = _mm256_shuffle_ps (u1, u3, 0xEE);
        const __m256 v4 = _mm256_shuffle_ps (u4, u6, 0x44), v5 = _mm256_shuffle_ps (u4, u6, 0xEE);
        const __m256 v6 = _mm256_shuffle_ps (u5, u7, 0x44), v7 = _mm256_shuffle_ps (u5, u7, 0xEE);
        const __m256 t0 = _mm256_permute2f128_ps (v0, v4, 0x20), t4 = _mm256_permute2f128_ps (v0, v4, 0x31);
        const __m256 t1 = _mm256_permute2f128_ps (v1, v5, 0x20), t5 = _mm256_permute2f128_ps (v1, v5, 0x31);
        const __m256 t2 = _mm256_permute2f128_ps (v2, v6, 0x20), t6 = _mm256_permute2f128_ps (v2, v6, 0x31);
        const __m256 t3 = _mm256_permute2f128_ps (v3, v7, 0x20), t7 = _mm256_permute2f128_ps (v3, v7, 0x31);
        __m256 sum = _mm256_add_ps (t0, t1);
        sum = _mm256_add_ps (sum, t2);
        sum = _mm256_add_ps (sum, t3);
        sum = _mm256_add_ps (sum, t4);
        sum = _mm256_add_ps (sum, t5);
        sum = _mm256_add_ps (sum, t6);
        sum = _mm256_add_ps (sum, t7);
        _mm256_storeu_ps (out + k, sum);
    }
    for (; k < count; ++k)
    {
        const float* row = rowsBase + static_cast<int64_t> ((first + static_cast<uint32_t> (k)) & mask) * rowStride;
        alignas (32) float lanes[8];
        dotLanes8 (a, row, lanes, groups);
        float sum = lanes[0];
        for (int l = 1; l < 8; ++l)
            sum += lanes[l];
        out[k] = sum;
    }
}

void harmonicCosines (float* out, int32_t n, float x)
{
    const __m256 c1 = _mm256_castsi256_ps (_mm256_set1_epi32 (int (kHarmonicC1Bits)));
    const __m256 c3 = _mm256_castsi256_ps (_mm256_set1_epi32 (int (kHarmonicC3Bits)));
    const __m256 c5 = _mm256_castsi256_ps (_mm256_set1_epi32 (int (kHarmonicC5Bits)));
    const __m256 c7 = _mm256_castsi256_ps (_mm256_set1_epi32 (int (kHarmonicC7Bits)));
    const __m256 scale = _mm256_castsi256_ps (_mm256_set1_epi32 (0x34800000));
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256i low23 = _mm256_set1_epi32 (0x7FFFFF);
    const __m256i bit23 = _mm256_set1_epi32 (0x800000);
    const uint32_t P = HarmonicPhaseWordNearest (x);
    // Q = P * h modulo 2^32: lanes hold h = 1..8, then 9..16, ...
    __m256i Q = _mm256_mullo_epi32 (_mm256_set1_epi32 (int (P)), _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 8));
    const __m256i step = _mm256_set1_epi32 (int (8 * P));
    for (int32_t g = 0; g < n; ++g)
    {
        const __m256 d = _mm256_sub_ps (_mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (Q, low23)), scale), one);
        const __m256 s = _mm256_mul_ps (d, d);
        __m256 t = _mm256_fmadd_ps (s, c7, c5);
        t = _mm256_fmadd_ps (s, t, c3);
        t = _mm256_fmadd_ps (s, t, c1);
        __m256 y = _mm256_mul_ps (d, t);
        y = _mm256_xor_ps (y, _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_and_si256 (Q, bit23), 8)));
        _mm256_storeu_ps (out + 8 * static_cast<int64_t> (g), y);
        Q = _mm256_add_epi32 (Q, step);
    }
}

uint16_t floatToHalf (float value)
{
    return static_cast<uint16_t> (_cvtss_sh (value, _MM_FROUND_TO_NEAREST_INT));
}

float halfToFloat (uint32_t half)
{
    return _cvtsh_ss (static_cast<unsigned short> (half));
}

void ringRowDotF16 (const uint16_t* v, const float* rowsBase, int32_t first, int32_t rowStride, int32_t mask,
                    float* out, int32_t outStep, int32_t count)
{
    const __m256 v0 = loadWeights (v), v1 = loadWeights (v + 8);
    for (int32_t k = 0; k < count; ++k)
    {
        const uint32_t index =
            (static_cast<uint32_t> (first) + static_cast<uint32_t> (k)) & static_cast<uint32_t> (mask);
        const float* row = rowsBase + static_cast<int64_t> (index) * rowStride;
        // Lane pairs (l, l + 8), then a running sum over the eight lanes.
        const __m256 pairs = _mm256_fmadd_ps (_mm256_loadu_ps (row + 8), v1, _mm256_mul_ps (_mm256_loadu_ps (row), v0));
        alignas (32) float lanes[8];
        _mm256_store_ps (lanes, pairs);
        float sum = lanes[0];
        for (int l = 1; l < 8; ++l)
            sum += lanes[l];
        *out += sum;
        out += outStep;
    }
}
}   // namespace

// Constant-initialised (addresses only), so no code of this file runs before the level is chosen.
constinit const RowSumKernels kRowSumsAvx2 { dotLanes8, dotLanes8RowSums };

constinit const FramePanelKernels kFramePanelsAvx2 {
    framePanelEither<float>, framePanelEither<uint16_t>, strip<float, 96, false>,
    strip<float, 96, true>,  strip<uint16_t, 96, false>, strip<uint16_t, 96, true>,
};

void KernelFillAvx2 (KernelTable& t)
{
    t = KernelTable {};
    t.accF32R16 = strip<float, 16, true>;
    t.accF32R32 = strip<float, 32, true>;
    t.accF32R64 = strip<float, 64, true>;
    t.accF32R96 = strip<float, 96, true>;
    t.accF16R16 = strip<uint16_t, 16, true>;
    t.accF16R32 = strip<uint16_t, 32, true>;
    t.accF16R32Pair = accF16R32Pair;
    t.accF16R16Quad = accF16R16Quad;
    t.accF16R16Five = accF16R16Five;
    t.accF16R64 = strip<uint16_t, 64, true>;
    t.accF16R96 = strip<uint16_t, 96, true>;
    t.setF32R32 = strip<float, 32, false>;
    t.setF32R64 = strip<float, 64, false>;
    t.setF32R96 = strip<float, 96, false>;
    t.setF16R32 = strip<uint16_t, 32, false>;
    t.setF16R64 = strip<uint16_t, 64, false>;
    t.setF16R96 = strip<uint16_t, 96, false>;
    t.setF32R64Unaligned = strip<float, 64, false>;
    t.dotLanes8 = dotLanes8;
    t.harmonicCosines = harmonicCosines;
    t.floatToHalf = floatToHalf;
    t.halfToFloat = halfToFloat;
    t.ringRowDotF16 = ringRowDotF16;
    t.level = 0;
}
}   // namespace Dorn
