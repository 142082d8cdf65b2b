// Split-radix FFT (radix-4 decimation in frequency with split-radix sub-blocks) on the tables of
// an FftPlan. A block of M points is transformed either with the plain kernel e^{2 pi i jk/M}
// (first kind) or as an odd-frequency transform e^{pi i j(2k+1)/M} (second kind, the odd branches
// of the split-radix tree); every stage leaves its output in bit-reversed order.
#include "synthlib/realtime/RealFft.h"

#include "synthlib/realtime/RealFftDispatch.h"

#include <emmintrin.h>

namespace Dorn
{
namespace
{
// A complex point whose two floats sit in the same order as in the interleaved data arrays, so at
// and put map a point index p to floats 2p and 2p + 1.
struct Cx
{
    float re, im;
};

inline Cx operator+ (Cx a, Cx b)
{
    return { a.re + b.re, a.im + b.im };
}
inline Cx operator- (Cx a, Cx b)
{
    return { a.re - b.re, a.im - b.im };
}
// Multiplies by i with no product: i(x + iy) = -y + ix, a quarter turn.
inline Cx mulI (Cx a)
{
    return { -a.im, a.re };
}
inline Cx conj (Cx a)
{
    return { a.re, -a.im };
}
inline Cx cmul (Cx a, Cx w)
{
    return { w.re * a.re - w.im * a.im, w.re * a.im + w.im * a.re };
}
inline Cx scale (float s, Cx a)
{
    return { s * a.re, s * a.im };
}
inline Cx at (const float* d, int p)
{
    return { d[2 * p], d[2 * p + 1] };
}
inline void put (float* d, int p, Cx v)
{
    d[2 * p] = v.re;
    d[2 * p + 1] = v.im;
}

// e^{i(pi/2 - t)} and e^{3i(pi/2 - t)} from e^{it} and e^{3it}: the twiddles of the mirrored position.
inline Cx mirror1 (Cx w1)
{
    // Swapping sine and cosine lets one table entry serve two positions. With t = 0, (1, 0)
    // becomes (0, 1), which is e^{i pi/2}.
    return { w1.im, w1.re };
}
inline Cx mirror3 (Cx w3)
{
    // The factor e^{3i pi/2} is -i, and -i times the conjugate of w3 gives this pair. With t = 0,
    // (1, 0) becomes (0, -1).
    return { -w3.im, -w3.re };
}

// First-kind butterfly on the four quarters (quarter length qp points) at position p.
template <bool conjugateInput = false>
inline void butterfly1 (float* a, int p, int qp, Cx w1, Cx w3)
{
    // All four points are read before the first one is written, so the butterfly can work in
    // place.
    Cx q0 = at (a, p), q1 = at (a, p + qp), q2 = at (a, p + 2 * qp), q3 = at (a, p + 3 * qp);
    // The stages know only the e^+ kernel. Conjugating the input here and the output in the
    // conjugating bit reversal gives conj(F(conj x)), which is the e^- transform; one conjugation
    // without the other gives a wrong result.
    if constexpr (conjugateInput)
    {
        q0 = conj (q0);
        q1 = conj (q1);
        q2 = conj (q2);
        q3 = conj (q3);
    }
    const Cx x0 = q0 + q2, x1 = q0 - q2, x2 = q1 + q3, x3 = q1 - q3;
    // The quarters receive the bins k = 0, 2, 1, 3 mod 4 in that order, which is how the
    // bit-reversed order builds up. The second quarter is stored without a twiddle: its factor
    // e^{4 pi i p/M} is left to the second-kind transform that must follow on that quarter. The
    // other three continue as first kind.
    put (a, p, x0 + x2);
    put (a, p + qp, x0 - x2);
    put (a, p + 2 * qp, cmul (x1 + mulI (x3), w1));
    put (a, p + 3 * qp, cmul (x1 - mulI (x3), w3));
}

// butterfly1 for position 0, where both twiddles are 1 and the two complex products can be
// dropped.
inline void butterfly1Plain (float* a, int p, int qp)
{
    const Cx q0 = at (a, p), q1 = at (a, p + qp), q2 = at (a, p + 2 * qp), q3 = at (a, p + 3 * qp);
    const Cx x0 = q0 + q2, x1 = q0 - q2, x2 = q1 + q3, x3 = q1 - q3;
    put (a, p, x0 + x2);
    put (a, p + qp, x0 - x2);
    put (a, p + 2 * qp, x1 + mulI (x3));
    put (a, p + 3 * qp, x1 - mulI (x3));
}

// Second-kind butterfly: x0 = Q0 + iQ2, x1 = Q0 - iQ2, x2 = Q1 + iQ3, x3 = Q1 - iQ3, each with its twiddle.
inline void butterfly2 (float* a, int p, int qp, Cx wa, Cx wb, Cx wc, Cx wd)
{
    const Cx q0 = at (a, p), q1 = at (a, p + qp), q2 = at (a, p + 2 * qp), q3 = at (a, p + 3 * qp);
    // With t = pi p/M the twiddles are wa = e^{it} and wb = e^{3it}, while wc and wd are these
    // turned on by pi/4 and 3 pi/4. The two quarters sharing a sum and difference share their
    // twiddle too, and the four results continue as kinds 1, 2, 1, 2.
    const Cx t0 = cmul (q0 + mulI (q2), wa), t1 = cmul (q0 - mulI (q2), wb);
    const Cx t2 = cmul (q1 + mulI (q3), wc), t3 = cmul (q1 - mulI (q3), wd);
    put (a, p, t0 + t2);
    put (a, p + qp, t0 - t2);
    put (a, p + 2 * qp, t1 + t3);
    put (a, p + 3 * qp, t1 - t3);
}

// Four-point blocks (the last stage of a 16-point kernel): first kind, and second kind at p = 0.
inline void block4First (float* a)
{
    butterfly1Plain (a, 0, 1);
}

inline void block4Second (float* a, float r)
{
    // At p = 0 only the fixed turns by pi/4 and 3 pi/4 remain, so r must be cos pi/4.
    butterfly2 (a, 0, 1, { 1.0f, 0.0f }, { 1.0f, 0.0f }, { r, r }, { -r, r });
}

// Two-point blocks (the last stage of an 8-point kernel).
inline void block2First (float* a)
{
    const Cx z0 = at (a, 0), z1 = at (a, 1);
    put (a, 0, z0 + z1);
    put (a, 1, z0 - z1);
}

inline void block2Second (float* a)
{
    const Cx z0 = at (a, 0), z1 = at (a, 1);
    // For two points the odd-frequency factor of z1 is e^{i pi/2} = i at bin 0 and e^{3i pi/2} =
    // -i at bin 1.
    put (a, 0, z0 + mulI (z1));
    put (a, 1, z0 - mulI (z1));
}

// 8-point kernels: w is the table at nw - 8 ([1] = cos pi/4, [2], [3] = cos, sin pi/8).
inline void kernel8First (float* a, const float* w)
{
    const float r = w[1];
    butterfly1Plain (a, 0, 2);
    butterfly1 (a, 1, 2, { r, r }, { -r, r });
    // Each two-point block takes 4 floats. The kinds 1, 2, 1, 1 are those a first-kind butterfly
    // leaves behind; only the second block still lacks its twiddle.
    block2First (a);
    block2Second (a + 4);
    block2First (a + 8);
    block2First (a + 12);
}

inline void kernel8Second (float* a, const float* w)
{
    const float r = w[1], c = w[2], s = w[3];
    butterfly2 (a, 0, 2, { 1.0f, 0.0f }, { 1.0f, 0.0f }, { r, r }, { -r, r });
    // Position 1 of 8 has t = pi/8, so wa = e^{i pi/8}, wb and wc are both e^{3i pi/8}, and wd =
    // e^{9i pi/8} = (-c, -s).
    butterfly2 (a, 1, 2, { c, s }, { s, c }, { s, c }, { -c, -s });
    block2First (a);
    block2Second (a + 4);
    block2First (a + 8);
    block2Second (a + 12);
}

template <bool conjugate>
void bitReverseAll (int32_t n, float* a)
{
    const int points = n / 2;
    int r = 0;
    for (int p = 0; p < points; ++p)
    {
        // Swapping only when p < r exchanges each pair once; without the test the second visit
        // would undo the first.
        if (p < r)
        {
            Cx x = at (a, p), y = at (a, r);
            if constexpr (conjugate)
            {
                x = conj (x);
                y = conj (y);
            }
            put (a, p, y);
            put (a, r, x);
        }
        else if (conjugate && p == r)
        {
            // A point that is its own mirror is never swapped but still needs its conjugation.
            a[2 * p + 1] = -a[2 * p + 1];
        }
        // Counts r up in mirrored binary, the carry running from the top bit down. For 8 points r
        // takes the values 0, 4, 2, 6, 1, 5, 3, 7. After the last point bit reaches 0, which ends
        // the carry loop.
        int bit = points >> 1;
        while ((r & bit) != 0)
        {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
}

constexpr int rev16[16] = { 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15 };
constexpr int rev8[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };

// Reorders a small kernel's output through a copy, since the negated order is not made of plain
// swaps. Negating the bin index turns the e^+ result into the e^- one, so the small backward
// transforms need no conjugation.
template <int points, bool negated>
void fixedReverse (float* a, const int* rev)
{
    float t[2 * points];
    for (int i = 0; i < 2 * points; ++i)
        t[i] = a[i];
    for (int k = 0; k < points; ++k)
    {
        // For 8 points and k = 1 the plain order reads rev[1] = 4 and the negated one rev[7] = 7.
        // The modulo keeps k = 0 at bin 0 rather than at index 8.
        const int src = rev[negated ? (points - k) % points : k];
        a[2 * k] = t[2 * src];
        a[2 * k + 1] = t[2 * src + 1];
    }
}

// Four-point DFT written straight in natural order, so no bit reversal follows. The direction only
// decides which of bins 1 and 3 gets +i.
template <bool forward>
inline void dft4 (float* a)
{
    const Cx z0 = at (a, 0), z1 = at (a, 1), z2 = at (a, 2), z3 = at (a, 3);
    const Cx s02 = z0 + z2, d02 = z0 - z2, s13 = z1 + z3, d13 = z1 - z3;
    put (a, 0, s02 + s13);
    put (a, 2, s02 - s13);
    put (a, 1, forward ? d02 + mulI (d13) : d02 - mulI (d13));
    put (a, 3, forward ? d02 - mulI (d13) : d02 + mulI (d13));
}

// With two points the factors are just 1 and -1, so both directions share this form.
inline void dft2 (float* a)
{
    const Cx z0 = at (a, 0), z1 = at (a, 1);
    put (a, 0, z0 + z1);
    put (a, 1, z0 - z1);
}

// Opening radix-4 pass over all n/2 points, with a table that holds twiddles for the even
// positions only. Odd positions are interpolated, and positions above the middle h of the quarter
// come from mirroring. For n = 64 the quarter has 8 points: position 0 goes first, then 1 and 7, 2
// and 6, 3 and 5, and last 4.
template <bool conjugateInput>
void firstStage (int32_t n, float* a, const float* w)
{
    const int qp = n / 8, h = n / 16;
    // Position 0 has the twiddle 1 and needs no table entry, so its four-float slot carries these
    // constants instead.
    const float r = w[1], csc1 = w[2], csc3 = w[3];
    const Cx r1 { r, r }, r3 { -r, r };
    butterfly1<conjugateInput> (a, 0, qp, { 1.0f, 0.0f }, { 1.0f, 0.0f });
    Cx prev1 { 1.0f, 0.0f }, prev3 { 1.0f, 0.0f };
    for (int p = 1; p < h; p += 2)
    {
        // When p + 1 reaches the middle h, the neighbour is the pi/4 position, whose twiddles are
        // already known as r1 and r3.
        Cx next1 = r1, next3 = r3;
        if (p + 1 < h)
        {
            const float* g = w + 2 * (p + 1);
            next1 = { g[0], g[1] };
            // The table stores the sine of 3t negated, hence the sign change.
            next3 = { g[2], -g[3] };
        }
        // The sum of two unit twiddles at equal angles on either side points at the angle between
        // them; csc1 and csc3 bring its length back to 1.
        const Cx w1 = scale (csc1, prev1 + next1), w3 = scale (csc3, prev3 + next3);
        butterfly1<conjugateInput> (a, p, qp, w1, w3);
        butterfly1<conjugateInput> (a, qp - p, qp, mirror1 (w1), mirror3 (w3));
        if (p + 1 < h)
        {
            butterfly1<conjugateInput> (a, p + 1, qp, next1, next3);
            butterfly1<conjugateInput> (a, qp - p - 1, qp, mirror1 (next1), mirror3 (next3));
        }
        prev1 = next1;
        prev3 = next3;
    }
    // The middle position is its own mirror, so it is done once, outside the loop.
    butterfly1<conjugateInput> (a, h, qp, r1, r3);
}

// Applies one radix-4 stage of the wanted kind to a block of m floats. The second kind steps its
// angle half as fast and does not mirror within the quarter, so its twiddles start further from
// the table's end: nw - m against nw - m / 2.
inline void middleStage (int isFirstKind, int32_t m, float* a, int32_t nw, const float* w)
{
    if (isFirstKind != 0)
        dispatch::middleStage1 (m, a, w + nw - m / 2);
    else
        dispatch::middleStage2 (m, a, w + nw - m);
}

// Runs the pending stages for blocks ending at float j, where k numbers the m-float blocks
// backwards from the end of the data. The result is the kind of the m-float block itself, which
// FftLeafStages needs for its last quarter.
int treeStages (int32_t m, int32_t j, int32_t k, float* a, int32_t nw, const float* w)
{
    if ((k & 3) != 0)
    {
        // Counted from the end, k mod 4 = 1, 2, 3 are the third, second and first quarters of
        // their parent, with kinds 1, 2, 1, so the low bit is the kind.
        const int split = k & 1;
        middleStage (split, m, a + j - m, nw, w);
        return split;
    }
    int32_t g = m;
    int32_t i = k;
    // A multiple of 4 is the last quarter of a larger block whose own stage has not run yet; climb
    // until the block is not a last quarter. With m = 256 and k = 4 this gives g = 1024 and i = 1.
    while ((i & 3) == 0)
    {
        g *= 4;
        i /= 4;
    }
    const int split = i & 1;
    // Parents go before children. All these blocks end at j, and a last quarter inherits its
    // parent's kind, so one split value serves every level. For g = 1024 the stages run on 1024
    // and then 256 floats.
    while (g > 128)
    {
        middleStage (split, g, a + j - g, nw, w);
        g /= 4;
    }
    return split;
}

// Picks the path by length; n counts floats, so there are n / 2 points. Above 32 floats the first
// stage must come first and the bit reversal last, and the backward form conjugates in both. For n
// = 2 nothing is done, as one point is its own transform.
template <bool forward>
void complexTransform (int32_t n, float* a, const int32_t* ip, const float* w)
{
    const int32_t nw = ip[0];
    if (n > 32)
    {
        if constexpr (forward)
            dispatch::firstStageForward (n, a, w + nw - n / 4);
        else
            dispatch::firstStageBackward (n, a, w + nw - n / 4);
        if (n > 512)
            FftRecursiveStages (n, a, nw, w);
        else if (n > 128)
            FftLeafStages (n, 1, a, nw, w);
        else
            FftShortStages (n, a, nw, w);
        if constexpr (forward)
            dispatch::bitReverse (n, ip, a);
        else
            dispatch::bitReverseConjugate (n, ip, a);
    }
    else if (n == 32)
    {
        dispatch::kernel16First (a, w + nw - 8);
        fixedReverse<16, ! forward> (a, rev16);
    }
    else if (n == 16)
    {
        kernel8First (a, w);
        fixedReverse<8, ! forward> (a, rev8);
    }
    else if (n == 8)
    {
        dft4<forward> (a);
    }
    else if (n == 4)
    {
        dft2 (a);
    }
}

// Post-processing between the half-length complex transform and the real spectrum. With halfSpectrum
// it also turns the packed layout into RealFft's (forward: every bin's imaginary part negated, the e^-
// sign; backward: reads every bin conjugated and doubled), so RealFft needs no pass of its own for it.
// Doubling and negating are exact, so the values are those of the separate passes.
template <bool forward, bool halfSpectrum = false>
void postProcess (int32_t n, float* a, int32_t nc, const float* c)
{
    const int32_t m = n / 2;
    // Stride through the cosine table, so a table built for a longer length also serves. For n =
    // 16, nc = 4 gives a step of 1 and nc = 8 a step of 2.
    const int32_t ks = 2 * nc / m;
    int32_t kk = 0;
    for (int32_t j = 2; j < m; j += 2)
    {
        // Bins j / 2 and (n - j) / 2 are computed together because each depends on both. For n =
        // 16 the float pairs are 2 and 14, 4 and 12, 6 and 10, leaving bin 4 at float 8.
        const int32_t k = n - j;
        kk += ks;
        const float wkr = 0.5f - c[nc - kk];
        const float wki = c[kk];
        float ar = a[j], ai = a[j + 1], br = a[k], bi = a[k + 1];
        if constexpr (halfSpectrum && ! forward)
        {
            ar *= 2.0f;
            ai *= -2.0f;
            br *= 2.0f;
            bi *= -2.0f;
        }
        // The difference of one bin and the conjugate of its partner; the twiddled value is then
        // taken from one and, conjugated, added to the other. The backward branch uses the
        // conjugate twiddle.
        const float xr = ar - br;
        const float xi = ai + bi;
        float yr, yi;
        if constexpr (forward)
        {
            yr = wkr * xr - wki * xi;
            yi = wkr * xi + wki * xr;
        }
        else
        {
            yr = wkr * xr + wki * xi;
            yi = wkr * xi - wki * xr;
        }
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
        // the middle bin (N/4), which the pairs above do not reach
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

// ---- portable stage routines (the dispatch may replace them with vector forms) ---------------

namespace detail
{
void firstStageForwardPlain (int32_t n, float* a, const float* w) noexcept
{
    firstStage<false> (n, a, w);
}
void firstStageBackwardPlain (int32_t n, float* a, const float* w) noexcept
{
    firstStage<true> (n, a, w);
}

void middleStage1Plain (int32_t m, float* a, const float* w) noexcept
{
    // A quarter holds m / 8 points and h is its middle. Unlike in firstStage every position up to
    // h has its own table entry, so only the mirroring is needed.
    const int qp = m / 8, h = m / 16;
    const float r = w[1];
    butterfly1Plain (a, 0, qp);
    for (int p = 1; p < h; ++p)
    {
        const float* g = w + 4 * p;
        const Cx w1 { g[0], g[1] }, w3 { g[2], -g[3] };
        butterfly1 (a, p, qp, w1, w3);
        butterfly1 (a, qp - p, qp, mirror1 (w1), mirror3 (w3));
    }
    butterfly1 (a, h, qp, { r, r }, { -r, r });
}

void middleStage2Plain (int32_t m, float* a, const float* w) noexcept
{
    const int qp = m / 8;
    const float r = w[1];
    butterfly2 (a, 0, qp, { 1.0f, 0.0f }, { 1.0f, 0.0f }, { r, r }, { -r, r });
    for (int p = 1; p < qp; ++p)
    {
        const float* g = w + 4 * p;
        // The entry at qp - p belongs to the angle pi/4 - t. Swapping its sine and cosine gives
        // pi/4 + t, the turned twiddle wc, and the same step on its tripled angle gives wd. For 16
        // points and p = 1, t is pi/16, the entry read is 3 pi/16 and wc has 5 pi/16.
        const float* h = w + 4 * (qp - p);
        butterfly2 (a, p, qp, { g[0], g[1] }, { g[2], -g[3] }, { h[1], h[0] }, { h[3], -h[2] });
    }
}

void kernel16FirstPlain (float* a, const float* w) noexcept
{
    const float r = w[1], c = w[2], s = w[3];
    butterfly1Plain (a, 0, 4);
    // Positions 1, 2 and 3 of 16 have the angles pi/8, pi/4 and 3 pi/8, so three constants cover
    // the whole stage.
    butterfly1 (a, 1, 4, { c, s }, { s, c });
    butterfly1 (a, 2, 4, { r, r }, { -r, r });
    butterfly1 (a, 3, 4, { s, c }, { -c, -s });
    block4First (a);
    block4Second (a + 8, r);
    block4First (a + 16);
    block4First (a + 24);
}

void kernel16SecondPlain (float* a, const float* w) noexcept
{
    // 32 floats are 16 points; w must be the second-kind table start nw - 32, not the nw - 8 used
    // by the first-kind kernel.
    middleStage2Plain (32, a, w);
    const float r = w[1];
    block4First (a);
    block4Second (a + 8, r);
    block4First (a + 16);
    block4Second (a + 24, r);
}

void kernel8PairsPlain (float* a, const float* w, uint32_t secondKindMask, int32_t pairs) noexcept
{
    for (int32_t i = 0; i < pairs; ++i)
    {
        // A pair spans 32 floats, 16 for each kernel. The first is of the first kind in every
        // pair, so one mask bit per pair is enough.
        kernel8First (a + 32 * i, w);
        if (((secondKindMask >> i) & 1u) != 0)
            kernel8Second (a + 32 * i + 16, w);
        else
            kernel8First (a + 32 * i + 16, w);
    }
}

void kernel16BatchPlain (float* a, const float* wFirst, const float* wSecond, uint32_t secondKindMask,
                         int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        // The kinds read different parts of the table, which is why two twiddle pointers are
        // passed.
        if (((secondKindMask >> i) & 1u) != 0)
            kernel16SecondPlain (a + 32 * i, wSecond);
        else
            kernel16FirstPlain (a + 32 * i, wFirst);
    }
}

// The index table goes unused, since bitReverseAll counts the reversed index itself; the parameter
// keeps the signature FftRoutines expects.
void bitReversePlain (int32_t n, const int32_t*, float* a) noexcept
{
    bitReverseAll<false> (n, a);
}
void bitReverseConjugatePlain (int32_t n, const int32_t*, float* a) noexcept
{
    bitReverseAll<true> (n, a);
}
void postProcessForwardPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<true> (n, a, nc, c);
}
void postProcessBackwardPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<false> (n, a, nc, c);
}
void postProcessToSpectrumPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<true, true> (n, a, nc, c);
}
void postProcessFromSpectrumPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    postProcess<false, true> (n, a, nc, c);
}
}   // namespace detail

// ---- public routines ---------------------------------------------------------------------------

void FftFirstStageForward (int32_t n, float* data, const float* twiddles) noexcept
{
    dispatch::firstStageForward (n, data, twiddles);
}
void FftFirstStageBackward (int32_t n, float* data, const float* twiddles) noexcept
{
    dispatch::firstStageBackward (n, data, twiddles);
}
void FftMiddleStage1 (int32_t m, float* data, const float* twiddles) noexcept
{
    dispatch::middleStage1 (m, data, twiddles);
}
void FftMiddleStage2 (int32_t m, float* data, const float* twiddles) noexcept
{
    dispatch::middleStage2 (m, data, twiddles);
}
void FftKernel16First (float* data, const float* twiddles) noexcept
{
    dispatch::kernel16First (data, twiddles);
}
void FftKernel16Second (float* data, const float* twiddles) noexcept
{
    dispatch::kernel16Second (data, twiddles);
}
void FftBitReverse (int32_t n, const int32_t* ip, float* data) noexcept
{
    dispatch::bitReverse (n, ip, data);
}
void FftBitReverseConjugate (int32_t n, const int32_t* ip, float* data) noexcept
{
    dispatch::bitReverseConjugate (n, ip, data);
}

// Handles blocks above 512 floats once the first stage has run. It first descends along the last
// quarters, all of the first kind, down to 256 or 512 floats, then walks back through the
// remaining blocks of that size. For n = 4096 the descent covers 1024 and 256 floats, and k then
// runs from 1 to 15.
void FftRecursiveStages (int32_t n, float* a, int32_t nw, const float* w) noexcept
{
    int32_t m = n;
    while (m > 512)
    {
        m /= 4;
        dispatch::middleStage1 (m, a + n - m, w + nw - m / 2);
    }
    FftLeafStages (m, 1, a + n - m, nw, w);
    int32_t k = 0;
    for (int32_t j = n - m; j > 0; j -= m)
    {
        ++k;
        // The stages of the enclosing blocks must be finished before the leaf pass reads this one.
        const int split = treeStages (m, j, k, a, nw, w);
        FftLeafStages (m, split, a + j - m, nw, w);
    }
}

// Finishes a block of 256 or 512 floats whose own radix-4 stage has already run; split is non-zero
// when that block is of the first kind.
void FftLeafStages (int32_t n, int32_t split, float* a, int32_t nw, const float* w) noexcept
{
    // The four quarter blocks get their radix-4 stage first (kinds 1, 2, 1 and the split flag's),
    // then every kernel below them runs in one batch; the blocks are independent, so the order of
    // the two passes does not change the result.
    const int32_t q = n / 4;
    const int32_t m = q;   // stage length in floats
    dispatch::middleStage1 (m, a, w + nw - m / 2);
    dispatch::middleStage2 (m, a + q, w + nw - m);
    dispatch::middleStage1 (m, a + 2 * q, w + nw - m / 2);
    if (split != 0)
        dispatch::middleStage1 (m, a + 3 * q, w + nw - m / 2);
    else
        dispatch::middleStage2 (m, a + 3 * q, w + nw - m);
    // Kernel kinds per quarter block: after a first-kind stage 1, 2, 1, 1; after a second-kind one 1, 2, 1, 2.
    const uint32_t lastBlock = split != 0 ? 0x2u : 0xAu;
    // 512 floats make 16 kernels of 32 floats, four mask bits per quarter. With split set the mask
    // is 0x22A2, otherwise 0xA2A2.
    if (n == 512)
        dispatch::kernel16Batch (a, w + nw - 8, w + nw - 32, 0x2u | (0xAu << 4) | (0x2u << 8) | (lastBlock << 12), 16);
    else
    {
        // 8-point kernels two at a time: bit i set when the second kernel of pair i is of the second kind.
        const uint32_t lastPair = split != 0 ? 0x1u : 0x3u;
        // 256 floats make 16 kernels of 16 floats. Kinds 1, 2, 1, 1 pair up as (1, 2) and (1, 1),
        // giving bits 01, and kinds 1, 2, 1, 2 give 11.
        dispatch::kernel8Pairs (a, w + nw - 8, 0x1u | (0x3u << 2) | (0x1u << 4) | (lastPair << 6), 8);
    }
}

// Finishes 128 or 64 floats directly after the first stage, which left quarters of kinds 1, 2, 1,
// 1: four 16-point kernels, or four 8-point ones as two pairs.
void FftShortStages (int32_t n, float* a, int32_t nw, const float* w) noexcept
{
    if (n == 128)
        dispatch::kernel16Batch (a, w + nw - 8, w + nw - 32, 0x2u, 4);
    else
        dispatch::kernel8Pairs (a, w + nw - 8, 0x1u, 2);
}

void ComplexFftForward (int32_t n, float* data, const int32_t* ip, const float* w) noexcept
{
    complexTransform<true> (n, data, ip, w);
}

void ComplexFftBackward (int32_t n, float* data, const int32_t* ip, const float* w) noexcept
{
    complexTransform<false> (n, data, ip, w);
}

void RealFftCore (int32_t n, int32_t sign, float* a, const int32_t* ip, const float* w) noexcept
{
    // ip[0] is the length of the twiddle part of w and ip[1] that of the cosine table right behind
    // it.
    const int32_t nw = ip[0];
    const int32_t nc = ip[1];
    if (sign >= 0)
    {
        if (n > 4)
        {
            ComplexFftForward (n, a, ip, w);
            dispatch::postProcessForward (n, a, nc, w + nw);
        }
        else if (n == 4)
        {
            ComplexFftForward (4, a, ip, w);
        }
        // Bin 0 and bin N/2 are the sum and difference of the real and imaginary parts of the
        // complex bin 0. From (3, 1) they become 4 and 2.
        const float t = a[0] - a[1];
        a[0] += a[1];
        a[1] = t;
    }
    else
    {
        // Undoes that sum and difference, so 4 and 2 give back 1 and then 4 - 1 = 3. a[1] has to
        // be computed first, as a[0] is derived from it.
        a[1] = 0.5f * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4)
        {
            dispatch::postProcessBackward (n, a, nc, w + nw);
            ComplexFftBackward (n, a, ip, w);
        }
        else if (n == 4)
        {
            ComplexFftBackward (4, a, ip, w);
        }
    }
}

namespace
{
// d[2k] *= s and d[2k + 1] *= -s for the bins k = 1 .. N/2 - 1 (floats 2 .. N - 1).
void scaleBins (float* d, int32_t n, float s) noexcept
{
    int32_t i = 2;
    if (n >= 8)
    {
        const __m128 f = _mm_setr_ps (s, -s, s, -s);
        float* p = d + 2;
        // Bin 1 goes through the low half of a register so that the loop can start at float 4; its
        // aligned loads need d on a 16-byte boundary.
        _mm_storel_pi (reinterpret_cast<__m64*> (p),
                       _mm_mul_ps (_mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (p)), f));
        for (i = 4; i + 4 <= n; i += 4)
            _mm_store_ps (d + i, _mm_mul_ps (_mm_load_ps (d + i), f));
    }
    for (; i < n; i += 2)
    {
        d[i] *= s;
        d[i + 1] *= -s;
    }
}
}   // namespace

void RealFft (const FftPlanTable& table, FftWorkBuffer& work, uint32_t n, int32_t inverse) noexcept
{
    // The plan is looked up by the base-2 logarithm of n, so n has to be a power of two.
    const FftPlan& plan = table.plans[static_cast<std::size_t> (FftLog2 (n))];
    float* d = work.data();
    const int32_t len = static_cast<int32_t> (n);
    const int32_t* ip = plan.bitReversal.data();
    const float* w = plan.twiddles.data();
    if (len < 8)
    {
        // The short lengths keep the plain sequence: the packed transform, then the layout.
        if (inverse == 0)
        {
            RealFftCore (len, 1, d, ip, w);
            // The packed form keeps bin N/2 in d[1]; it moves behind the other bins before d[1] is
            // cleared as the imaginary part of bin 0.
            d[len] = d[1];
            d[len + 1] = 0.0f;
            d[1] = 0.0f;
            scaleBins (d, len, 1.0f);
        }
        else
        {
            // The core inverse scales by N/2, so doubling every bin yields the factor N.
            scaleBins (d, len, 2.0f);
            d[0] *= 2.0f;
            d[1] = 2.0f * d[len];
            d[len] = 0.0f;
            d[len + 1] = 0.0f;
            RealFftCore (len, -1, d, ip, w);
        }
        return;
    }
    // RealFftCore's steps, with the layout change (the e^- sign, and the conjugated and doubled bins of
    // the inverse) done inside the post-processing pass.
    const int32_t nw = ip[0], nc = ip[1];
    if (inverse == 0)
    {
        ComplexFftForward (len, d, ip, w);
        dispatch::postProcessToSpectrum (len, d, nc, w + nw);
        const float t = d[0] - d[1];
        d[0] += d[1];
        // Two floats past the N samples are written here, so the buffer needs room for N + 2.
        d[len] = t;
        d[len + 1] = 0.0f;
        d[1] = 0.0f;
    }
    else
    {
        // Bins 0 and N/2 lie outside the pairs of the post-processing pass and are doubled here.
        // With values 4 and 2, d[0] and d[1] become 8 and 4, then 6 and 2.
        d[0] *= 2.0f;
        d[1] = 2.0f * d[len];
        d[len] = 0.0f;
        d[len + 1] = 0.0f;
        d[1] = 0.5f * (d[0] - d[1]);
        d[0] -= d[1];
        dispatch::postProcessFromSpectrum (len, d, nc, w + nw);
        ComplexFftBackward (len, d, ip, w);
    }
}
}   // namespace Dorn
