// AVX2 forms of the FFT stage routines, selected at run time by RealFftDispatch. One __m256 holds
// four complex points (re, im interleaved); twiddles are expanded to per-point duplicated real and
// imaginary vectors. The results equal the portable routines' within single-precision rounding.
#include "synthlib/realtime/RealFftDispatch.h"

#include <immintrin.h>

namespace Dorn::detail
{
namespace
{
struct Tw
{
    __m256 re, im;
};

inline __m256 load (const float* p)
{
    return _mm256_loadu_ps (p);
}
inline void store (float* p, __m256 v)
{
    _mm256_storeu_ps (p, v);
}
inline __m256 swapReIm (__m256 z)
{
    return _mm256_permute_ps (z, 0xB1);
}

// z * w for per-point twiddles w.
inline __m256 cmul (__m256 z, Tw w)
{
    return _mm256_fmaddsub_ps (w.re, z, _mm256_mul_ps (w.im, swapReIm (z)));
}
// x + i y and x - i y.
inline __m256 addI (__m256 x, __m256 y)
{
    return _mm256_addsub_ps (x, swapReIm (y));
}
inline __m256 subI (__m256 x, __m256 y)
{
    return _mm256_fmsubadd_ps (_mm256_set1_ps (1.0f), x, swapReIm (y));
}

inline __m256 conjugate (__m256 z)
{
    return _mm256_xor_ps (z, _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
}

// Reverses the order of the four complex points.
inline __m256 reversePoints (__m256 z)
{
    const __m256 halves = _mm256_permute2f128_ps (z, z, 0x01);
    return _mm256_permute_ps (halves, _MM_SHUFFLE (1, 0, 3, 2));
}

// Rotations of twiddles: w e^{i pi/4} and w e^{3 i pi/4}.
inline Tw rotate45 (Tw w, __m256 r)
{
    return { _mm256_mul_ps (r, _mm256_sub_ps (w.re, w.im)), _mm256_mul_ps (r, _mm256_add_ps (w.re, w.im)) };
}
inline Tw rotate135 (Tw w, __m256 r)
{
    return { _mm256_mul_ps (r, _mm256_sub_ps (_mm256_setzero_ps(), _mm256_add_ps (w.re, w.im))),
             _mm256_mul_ps (r, _mm256_sub_ps (w.re, w.im)) };
}

// Expands four table groups (cos t, sin t, cos 3t, -sin 3t), given as the 128-bit halves
// lo = [group of point 0 | group of point 2] and hi = [point 1 | point 3], into twiddles.
inline void expandGroups (__m256 lo, __m256 hi, Tw& w1, Tw& w3)
{
    const __m256 u = _mm256_unpacklo_ps (lo, hi);
    const __m256 v = _mm256_unpackhi_ps (lo, hi);
    w1.re = _mm256_permute_ps (u, _MM_SHUFFLE (1, 1, 0, 0));
    w1.im = _mm256_permute_ps (u, _MM_SHUFFLE (3, 3, 2, 2));
    w3.re = _mm256_permute_ps (v, _MM_SHUFFLE (1, 1, 0, 0));
    w3.im = _mm256_sub_ps (_mm256_setzero_ps(), _mm256_permute_ps (v, _MM_SHUFFLE (3, 3, 2, 2)));
}

// Four consecutive groups g..g+3 of a table; group 0 holds no twiddle and reads as angle 0.
inline void loadGroups (const float* w, int g, Tw& w1, Tw& w3)
{
    const __m256 a = load (w + 4 * g), b = load (w + 4 * g + 8);
    __m256 lo = _mm256_permute2f128_ps (a, b, 0x20);
    const __m256 hi = _mm256_permute2f128_ps (a, b, 0x31);
    if (g == 0)
        lo = _mm256_blend_ps (lo, _mm256_setr_ps (1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f), 0x0F);
    expandGroups (lo, hi, w1, w3);
}

template <bool conjugateInput = false>
inline void butterfly1 (float* a, int qf, Tw w1, Tw w3)
{
    __m256 q0 = load (a), q1 = load (a + qf), q2 = load (a + 2 * qf), q3 = load (a + 3 * qf);
    if constexpr (conjugateInput)
    {
        q0 = conjugate (q0);
        q1 = conjugate (q1);
        q2 = conjugate (q2);
        q3 = conjugate (q3);
    }
    const __m256 x0 = _mm256_add_ps (q0, q2), x1 = _mm256_sub_ps (q0, q2);
    const __m256 x2 = _mm256_add_ps (q1, q3), x3 = _mm256_sub_ps (q1, q3);
    store (a, _mm256_add_ps (x0, x2));
    store (a + qf, _mm256_sub_ps (x0, x2));
    store (a + 2 * qf, cmul (addI (x1, x3), w1));
    store (a + 3 * qf, cmul (subI (x1, x3), w3));
}

inline void butterfly2 (float* a, int qf, Tw wa, Tw wb, Tw wc, Tw wd)
{
    const __m256 q0 = load (a), q1 = load (a + qf), q2 = load (a + 2 * qf), q3 = load (a + 3 * qf);
    const __m256 t0 = cmul (addI (q0, q2), wa), t1 = cmul (subI (q0, q2), wb);
    const __m256 t2 = cmul (addI (q1, q3), wc), t3 = cmul (subI (q1, q3), wd);
    store (a, _mm256_add_ps (t0, t2));
    store (a + qf, _mm256_sub_ps (t0, t2));
    store (a + 2 * qf, _mm256_add_ps (t1, t3));
    store (a + 3 * qf, _mm256_sub_ps (t1, t3));
}

template <bool conjugateInput>
void firstStage (int32_t n, float* a, const float* w)
{
    const int qf = n / 4;   // quarter length in floats
    const int h = n / 16;   // points up to angle pi/4
    const __m256 r = _mm256_set1_ps (w[1]);
    const __m128 csc = _mm_setr_ps (w[2], w[2], w[3], w[3]);
    const __m128 groupPi4 = _mm_setr_ps (w[1], w[1], -w[1], -w[1]);
    for (int t = 0; t < h; t += 4)
    {
        const int q = t / 2;
        const __m128 g0 = q == 0 ? _mm_setr_ps (1.0f, 0.0f, 1.0f, 0.0f) : _mm_loadu_ps (w + 4 * q);
        const __m128 g1 = _mm_loadu_ps (w + 4 * q + 4);
        const __m128 g2 = q + 2 < h / 2 ? _mm_loadu_ps (w + 4 * q + 8) : groupPi4;
        const __m128 h01 = _mm_mul_ps (csc, _mm_add_ps (g0, g1));   // half-angle rule for odd points
        const __m128 h12 = _mm_mul_ps (csc, _mm_add_ps (g1, g2));
        Tw w1, w3;
        expandGroups (_mm256_setr_m128 (g0, g1), _mm256_setr_m128 (h01, h12), w1, w3);
        butterfly1<conjugateInput> (a + 2 * t, qf, w1, w3);
        butterfly1<conjugateInput> (a + 2 * (h + t), qf, rotate45 (w1, r), rotate135 (w3, r));
    }
}

// 4 x 4 complex transpose: vector k of the result holds point k of each input vector.
inline void transpose4 (__m256& r0, __m256& r1, __m256& r2, __m256& r3)
{
    const __m256d t0 = _mm256_unpacklo_pd (_mm256_castps_pd (r0), _mm256_castps_pd (r1));
    const __m256d t1 = _mm256_unpackhi_pd (_mm256_castps_pd (r0), _mm256_castps_pd (r1));
    const __m256d t2 = _mm256_unpacklo_pd (_mm256_castps_pd (r2), _mm256_castps_pd (r3));
    const __m256d t3 = _mm256_unpackhi_pd (_mm256_castps_pd (r2), _mm256_castps_pd (r3));
    r0 = _mm256_castpd_ps (_mm256_permute2f128_pd (t0, t2, 0x20));
    r1 = _mm256_castpd_ps (_mm256_permute2f128_pd (t1, t3, 0x20));
    r2 = _mm256_castpd_ps (_mm256_permute2f128_pd (t0, t2, 0x31));
    r3 = _mm256_castpd_ps (_mm256_permute2f128_pd (t1, t3, 0x31));
}

// The last stage of a 16-point kernel: four 4-point blocks, one per vector, of the kinds given by
// per-block multipliers (u, v2, v3) = (1, 1, i) for the first kind and (i, e^{i pi/4}, e^{3i pi/4})
// for the second kind.
inline void blocks4 (float* a, __m256 p0, __m256 p1, __m256 p2, __m256 p3, Tw u, Tw v2, Tw v3)
{
    transpose4 (p0, p1, p2, p3);
    const __m256 y2 = cmul (p2, u), y3 = cmul (p3, u);
    const __m256 x0 = _mm256_add_ps (p0, y2), x1 = _mm256_sub_ps (p0, y2);
    const __m256 x2 = cmul (_mm256_add_ps (p1, y3), v2), x3 = cmul (_mm256_sub_ps (p1, y3), v3);
    __m256 o0 = _mm256_add_ps (x0, x2), o1 = _mm256_sub_ps (x0, x2);
    __m256 o2 = _mm256_add_ps (x1, x3), o3 = _mm256_sub_ps (x1, x3);
    transpose4 (o0, o1, o2, o3);
    store (a, o0);
    store (a + 8, o1);
    store (a + 16, o2);
    store (a + 24, o3);
}

// Per-block multipliers for kinds (1, 2, 1, 1) and (1, 2, 1, 2).
inline void blockMultipliers (float r, bool lastIsSecond, Tw& u, Tw& v2, Tw& v3)
{
    const float l = lastIsSecond ? 1.0f : 0.0f;
    u = { _mm256_setr_ps (1, 1, 0, 0, 1, 1, 1 - l, 1 - l), _mm256_setr_ps (0, 0, 1, 1, 0, 0, l, l) };
    const float v2r3 = lastIsSecond ? r : 1.0f, v2i3 = lastIsSecond ? r : 0.0f;
    v2 = { _mm256_setr_ps (1, 1, r, r, 1, 1, v2r3, v2r3), _mm256_setr_ps (0, 0, r, r, 0, 0, v2i3, v2i3) };
    const float v3r3 = lastIsSecond ? -r : 0.0f, v3i3 = lastIsSecond ? r : 1.0f;
    v3 = { _mm256_setr_ps (0, 0, -r, -r, 0, 0, v3r3, v3r3), _mm256_setr_ps (1, 1, r, r, 1, 1, v3i3, v3i3) };
}

template <bool conjugateAll>
inline void bitReverseBlock (float* a, int stride, int baseA, int baseB)
{
    // Points (hi, mid, lo) with 2-bit hi and lo: a 4 x 4 transpose with rows and columns in
    // bit-reversed order moves the block of mid onto the block of rev(mid).
    __m256 a0 = load (a + baseA), a1 = load (a + baseA + 2 * stride), a2 = load (a + baseA + stride),
           a3 = load (a + baseA + 3 * stride);
    transpose4 (a0, a1, a2, a3);
    if (baseA != baseB)
    {
        __m256 b0 = load (a + baseB), b1 = load (a + baseB + 2 * stride), b2 = load (a + baseB + stride),
               b3 = load (a + baseB + 3 * stride);
        transpose4 (b0, b1, b2, b3);
        if constexpr (conjugateAll)
        {
            b0 = conjugate (b0), b1 = conjugate (b1), b2 = conjugate (b2), b3 = conjugate (b3);
        }
        store (a + baseA, b0);
        store (a + baseA + 2 * stride, b1);
        store (a + baseA + stride, b2);
        store (a + baseA + 3 * stride, b3);
    }
    if constexpr (conjugateAll)
    {
        a0 = conjugate (a0), a1 = conjugate (a1), a2 = conjugate (a2), a3 = conjugate (a3);
    }
    store (a + baseB, a0);
    store (a + baseB + 2 * stride, a1);
    store (a + baseB + stride, a2);
    store (a + baseB + 3 * stride, a3);
}

// Bit reversal of the bytes 0 .. 255.
constexpr auto kReversedBytes = []
{
    struct Table
    {
        uint8_t v[256];
    } t {};
    for (int i = 0; i < 256; ++i)
    {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            r |= ((i >> b) & 1) << (7 - b);
        t.v[i] = static_cast<uint8_t> (r);
    }
    return t;
}();

/** The low `bits` bits of x in reverse order (bits at most 16). */
inline int reverseBits (int x, int bits)
{
    const int r16 = (kReversedBytes.v[x & 0xFF] << 8) | kReversedBytes.v[(x >> 8) & 0xFF];
    return r16 >> (16 - bits);
}

template <bool conjugateAll>
void bitReverseAll (int32_t n, float* a)
{
    const int points = n / 2;   // at least 32 here
    const int bits = __builtin_ctz (static_cast<unsigned> (points));
    const int midBits = bits - 4;
    const int stride = 2 * (points / 4);   // floats between rows hi and hi + 1
    const int mids = 1 << midBits;
    for (int mid = 0; mid < mids; ++mid)
    {
        const int rev = reverseBits (mid, midBits);
        if (rev < mid)
            continue;
        bitReverseBlock<conjugateAll> (a, stride, 8 * mid, 8 * rev);
    }
}

// With halfSpectrum, the forward pass also negates every bin's imaginary part and the backward pass
// reads every bin conjugated and doubled (RealFft's layout), as the portable form does.
template <bool forward, bool halfSpectrum = false>
void postProcess (int32_t n, float* a, int32_t nc, const float* c)
{
    const int32_t m = n / 2;
    const int32_t ks = 2 * nc / m;
    const int quarter = n / 4;   // points 1 .. quarter - 1 pair with n/2 - p
    const __m256 doubledConjugate = _mm256_setr_ps (2.0f, -2.0f, 2.0f, -2.0f, 2.0f, -2.0f, 2.0f, -2.0f);
    int p = 1;
    if (ks == 1)
    {
        const __m256 half = _mm256_set1_ps (0.5f);
        const __m256i dup = _mm256_setr_epi32 (0, 0, 1, 1, 2, 2, 3, 3);
        for (; p + 3 < quarter; p += 4)
        {
            float* pa = a + 2 * p;
            float* pb = a + 2 * (n / 2 - p - 3);
            __m256 A = load (pa);
            __m256 B = reversePoints (load (pb));
            if constexpr (halfSpectrum && ! forward)
            {
                A = _mm256_mul_ps (A, doubledConjugate);
                B = _mm256_mul_ps (B, doubledConjugate);
            }
            const __m128 cf = _mm_loadu_ps (c + p);
            const __m128 cb =
                _mm_shuffle_ps (_mm_loadu_ps (c + nc - p - 3), _mm_loadu_ps (c + nc - p - 3), _MM_SHUFFLE (0, 1, 2, 3));
            Tw wk { _mm256_sub_ps (half, _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (cb), dup)),
                    _mm256_permutevar8x32_ps (_mm256_castps128_ps256 (cf), dup) };
            if constexpr (! forward)
                wk.im = _mm256_sub_ps (_mm256_setzero_ps(), wk.im);
            const __m256 x = _mm256_sub_ps (A, conjugate (B));
            const __m256 y = cmul (x, wk);
            __m256 outA = _mm256_sub_ps (A, y), outB = _mm256_add_ps (B, conjugate (y));
            if constexpr (halfSpectrum && forward)
            {
                outA = conjugate (outA);
                outB = conjugate (outB);
            }
            store (pa, outA);
            store (pb, reversePoints (outB));
        }
    }
    for (; p < quarter; ++p)
    {
        const int32_t j = 2 * p, k = n - j, kk = ks * p;
        const float wkr = 0.5f - c[nc - kk], wki = c[kk];
        float ar = a[j], ai = a[j + 1], br = a[k], bi = a[k + 1];
        if constexpr (halfSpectrum && ! forward)
        {
            ar *= 2.0f;
            ai *= -2.0f;
            br *= 2.0f;
            bi *= -2.0f;
        }
        const float xr = ar - br, xi = ai + bi;
        const float yr = forward ? wkr * xr - wki * xi : wkr * xr + wki * xi;
        const float yi = forward ? wkr * xi + wki * xr : wkr * xi - wki * xr;
        ar -= yr;
        ai -= yi;
        br += yr;
        bi -= yi;
        if constexpr (halfSpectrum && forward)
        {
            ai = -ai;
            bi = -bi;
        }
        a[j] = ar;
        a[j + 1] = ai;
        a[k] = br;
        a[k + 1] = bi;
    }
    if constexpr (halfSpectrum)
    {
        if constexpr (forward)
        {
            a[m + 1] = -a[m + 1];
        }
        else
        {
            a[m] *= 2.0f;
            a[m + 1] *= -2.0f;
        }
    }
}
}   // namespace

void firstStageForwardAvx2 (int32_t n, float* a, const float* w) noexcept
{
    firstStage<false> (n, a, w);
}
void firstStageBackwardAvx2 (int32_t n, float* a, const float* w) noexcept
{
    firstStage<true> (n, a, w);
}

void middleStage1Avx2 (int32_t m, float* a, const float* w) noexcept
{
    const int qf = m / 4, h = m / 16;
    const __m256 r = _mm256_set1_ps (w[1]);
    for (int t = 0; t < h; t += 4)
    {
        Tw w1, w3;
        loadGroups (w, t, w1, w3);
        butterfly1 (a + 2 * t, qf, w1, w3);
        butterfly1 (a + 2 * (h + t), qf, rotate45 (w1, r), rotate135 (w3, r));
    }
}

void middleStage2Avx2 (int32_t m, float* a, const float* w) noexcept
{
    const int qf = m / 4, qp = m / 8;
    const __m256 r = _mm256_set1_ps (w[1]);
    for (int t = 0; t < qp; t += 4)
    {
        Tw wa, wb;
        loadGroups (w, t, wa, wb);
        butterfly2 (a + 2 * t, qf, wa, wb, rotate45 (wa, r), rotate135 (wb, r));
    }
}

namespace
{
struct Kernel16Coefficients
{
    Tw w1, w3;           // first kind: stage twiddles of points 0..3
    Tw wa, wb, wc, wd;   // second kind
    Tw u1, v21, v31;     // last-stage multipliers, kinds 1, 2, 1, 1
    Tw u2, v22, v32;     // kinds 1, 2, 1, 2
};

Kernel16Coefficients kernel16Coefficients (const float* wFirst, const float* wSecond)
{
    Kernel16Coefficients k;
    const float r = wFirst[1], c = wFirst[2], s = wFirst[3];
    k.w1 = { _mm256_setr_ps (1, 1, c, c, r, r, s, s), _mm256_setr_ps (0, 0, s, s, r, r, c, c) };
    k.w3 = { _mm256_setr_ps (1, 1, s, s, -r, -r, -c, -c), _mm256_setr_ps (0, 0, c, c, r, r, -s, -s) };
    if (wSecond != nullptr)
    {
        const __m256 r2 = _mm256_set1_ps (wSecond[1]);
        loadGroups (wSecond, 0, k.wa, k.wb);
        k.wc = rotate45 (k.wa, r2);
        k.wd = rotate135 (k.wb, r2);
    }
    blockMultipliers (r, false, k.u1, k.v21, k.v31);
    blockMultipliers (r, true, k.u2, k.v22, k.v32);
    return k;
}

inline void kernel16First (float* a, const Kernel16Coefficients& k)
{
    const __m256 q0 = load (a), q1 = load (a + 8), q2 = load (a + 16), q3 = load (a + 24);
    const __m256 x0 = _mm256_add_ps (q0, q2), x1 = _mm256_sub_ps (q0, q2);
    const __m256 x2 = _mm256_add_ps (q1, q3), x3 = _mm256_sub_ps (q1, q3);
    blocks4 (a, _mm256_add_ps (x0, x2), _mm256_sub_ps (x0, x2), cmul (addI (x1, x3), k.w1), cmul (subI (x1, x3), k.w3),
             k.u1, k.v21, k.v31);
}

inline void kernel16Second (float* a, const Kernel16Coefficients& k)
{
    const __m256 q0 = load (a), q1 = load (a + 8), q2 = load (a + 16), q3 = load (a + 24);
    const __m256 t0 = cmul (addI (q0, q2), k.wa), t1 = cmul (subI (q0, q2), k.wb);
    const __m256 t2 = cmul (addI (q1, q3), k.wc), t3 = cmul (subI (q1, q3), k.wd);
    blocks4 (a, _mm256_add_ps (t0, t2), _mm256_sub_ps (t0, t2), _mm256_add_ps (t1, t3), _mm256_sub_ps (t1, t3), k.u2,
             k.v22, k.v32);
}
}   // namespace

void kernel16FirstAvx2 (float* a, const float* w) noexcept
{
    kernel16First (a, kernel16Coefficients (w, nullptr));
}

void kernel16SecondAvx2 (float* a, const float* w) noexcept
{
    // The second kind's last stage needs only cos pi/4, which both tables hold at [1].
    kernel16Second (a, kernel16Coefficients (w, w));
}

void kernel16BatchAvx2 (float* a, const float* wFirst, const float* wSecond, uint32_t secondKindMask,
                        int32_t count) noexcept
{
    const Kernel16Coefficients k = kernel16Coefficients (wFirst, wSecond);
    for (int32_t i = 0; i < count; ++i)
    {
        if (((secondKindMask >> i) & 1u) != 0)
            kernel16Second (a + 32 * i, k);
        else
            kernel16First (a + 32 * i, k);
    }
}

namespace
{
// Two 8-point kernels: kernel A (first kind) at a, kernel B at a + 16. Vectors hold one quarter
// (two points) of each kernel: [A | B]. Both kinds in one form: y0 = Q0 + u Q2, y1 = Q0 - u Q2,
// y2 = Q1 + u Q3, y3 = Q1 - u Q3; then Q0 = e y0 + z y2, Q1 = e y0 - z y2, Q2 = al y1 + be y3,
// Q3 = ga y1 - de y3, with the first kind's (u 1; e, z 1; al w1, be i w1, ga w3, de i w3) and the
// second kind's (u i; e wa, z wc; al, ga wb; be, de wd). Each quarter ends with a two-point block
// (z0 + v z1, z0 - v z1): v = 1 for the first kind, i for the second (quarter 1 of both kernels,
// quarter 3 of a second-kind kernel B).
struct Kernel8PairCoefficients
{
    Tw u, e, z, al, be, ga, de;
};

inline Tw pairOf (float a0r, float a0i, float a1r, float a1i, float b0r, float b0i, float b1r, float b1i)
{
    return Tw { _mm256_setr_ps (a0r, a0r, a1r, a1r, b0r, b0r, b1r, b1r),
                _mm256_setr_ps (a0i, a0i, a1i, a1i, b0i, b0i, b1i, b1i) };
}

// Per point (p = 0, 1) of the first kind: w1 = 1, e^{i pi/4}; w3 = 1, e^{3i pi/4}. Of the second
// kind: wa = 1, e^{i pi/8}; wb = 1, e^{3i pi/8}; wc = e^{i pi/4}, e^{3i pi/8}; wd = e^{3i pi/4}, e^{9i pi/8}.
Kernel8PairCoefficients kernel8PairCoefficients (const float* w, bool second)
{
    const float r = w[1], c = w[2], s = w[3];
    Kernel8PairCoefficients k;
    k.u = second ? pairOf (1, 0, 1, 0, 0, 1, 0, 1) : pairOf (1, 0, 1, 0, 1, 0, 1, 0);
    k.e = second ? pairOf (1, 0, 1, 0, 1, 0, c, s) : pairOf (1, 0, 1, 0, 1, 0, 1, 0);
    k.z = second ? pairOf (1, 0, 1, 0, r, r, s, c) : pairOf (1, 0, 1, 0, 1, 0, 1, 0);
    k.al = second ? pairOf (1, 0, r, r, 1, 0, s, c) : pairOf (1, 0, r, r, 1, 0, r, r);
    k.be = second ? pairOf (0, 1, -r, r, -r, r, -c, -s) : pairOf (0, 1, -r, r, 0, 1, -r, r);
    k.ga = second ? pairOf (1, 0, -r, r, 1, 0, s, c) : pairOf (1, 0, -r, r, 1, 0, -r, r);
    k.de = second ? pairOf (0, 1, -r, -r, -r, r, -c, -s) : pairOf (0, 1, -r, -r, 0, 1, -r, -r);
    return k;
}

// Two-point blocks (z0 + v z1, z0 - v z1) on both halves, v = 1 or v = i, through sign flips.
inline __m256 twoPointPlain (__m256 o)
{
    const __m256 z0 = _mm256_permute_ps (o, _MM_SHUFFLE (1, 0, 1, 0)),
                 z1 = _mm256_permute_ps (o, _MM_SHUFFLE (3, 2, 3, 2));
    return _mm256_add_ps (z0, _mm256_xor_ps (z1, _mm256_setr_ps (0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f)));
}

inline __m256 twoPointTurned (__m256 o)
{
    const __m256 z0 = _mm256_permute_ps (o, _MM_SHUFFLE (1, 0, 1, 0)),
                 z1 = _mm256_permute_ps (o, _MM_SHUFFLE (2, 3, 2, 3));
    return _mm256_add_ps (z0, _mm256_xor_ps (z1, _mm256_setr_ps (-0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f)));
}

template <bool secondKindB>
inline void kernel8Pair (float* a, const Kernel8PairCoefficients& k)
{
    const __m256 v0 = load (a), v1 = load (a + 8), v2 = load (a + 16), v3 = load (a + 24);
    const __m256 q0 = _mm256_permute2f128_ps (v0, v2, 0x20), q1 = _mm256_permute2f128_ps (v0, v2, 0x31);
    const __m256 q2 = _mm256_permute2f128_ps (v1, v3, 0x20), q3 = _mm256_permute2f128_ps (v1, v3, 0x31);
    __m256 o0, o1, o2, o3;
    if constexpr (secondKindB)
    {
        const __m256 uq2 = cmul (q2, k.u), uq3 = cmul (q3, k.u);
        const __m256 y0 = _mm256_add_ps (q0, uq2), y1 = _mm256_sub_ps (q0, uq2);
        const __m256 y2 = _mm256_add_ps (q1, uq3), y3 = _mm256_sub_ps (q1, uq3);
        const __m256 ey0 = cmul (y0, k.e), zy2 = cmul (y2, k.z);
        o0 = _mm256_add_ps (ey0, zy2);
        o1 = _mm256_sub_ps (ey0, zy2);
        o2 = _mm256_add_ps (cmul (y1, k.al), cmul (y3, k.be));
        o3 = _mm256_sub_ps (cmul (y1, k.ga), cmul (y3, k.de));
    }
    else
    {
        // Both kernels of the first kind: the plain radix-4 butterfly.
        const __m256 y0 = _mm256_add_ps (q0, q2), y1 = _mm256_sub_ps (q0, q2);
        const __m256 y2 = _mm256_add_ps (q1, q3), y3 = _mm256_sub_ps (q1, q3);
        o0 = _mm256_add_ps (y0, y2);
        o1 = _mm256_sub_ps (y0, y2);
        o2 = cmul (addI (y1, y3), k.al);
        o3 = cmul (subI (y1, y3), k.ga);
    }
    o0 = twoPointPlain (o0);
    o1 = twoPointTurned (o1);
    o2 = twoPointPlain (o2);
    if constexpr (secondKindB)
        o3 = _mm256_blend_ps (twoPointPlain (o3), twoPointTurned (o3), 0xF0);
    else
        o3 = twoPointPlain (o3);
    store (a, _mm256_permute2f128_ps (o0, o1, 0x20));
    store (a + 8, _mm256_permute2f128_ps (o2, o3, 0x20));
    store (a + 16, _mm256_permute2f128_ps (o0, o1, 0x31));
    store (a + 24, _mm256_permute2f128_ps (o2, o3, 0x31));
}
}   // namespace

void kernel8PairsAvx2 (float* a, const float* w, uint32_t secondKindMask, int32_t pairs) noexcept
{
    const Kernel8PairCoefficients firstFirst = kernel8PairCoefficients (w, false);
    const Kernel8PairCoefficients firstSecond = kernel8PairCoefficients (w, true);
    for (int32_t i = 0; i < pairs; ++i)
    {
        if (((secondKindMask >> i) & 1u) != 0)
            kernel8Pair<true> (a + 32 * i, firstSecond);
        else
            kernel8Pair<false> (a + 32 * i, firstFirst);
    }
}

void bitReverseAvx2 (int32_t n, const int32_t*, float* a) noexcept
{
    bitReverseAll<false> (n, a);
}
void bitReverseConjugateAvx2 (int32_t n, const int32_t*, float* a) noexcept
{
    bitReverseAll<true> (n, a);
}
void postProcessForwardAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<true> (n, a, nc, c);
}
void postProcessBackwardAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<false> (n, a, nc, c);
}
void postProcessToSpectrumAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<true, true> (n, a, nc, c);
}
void postProcessFromSpectrumAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<false, true> (n, a, nc, c);
}
}   // namespace Dorn::detail
