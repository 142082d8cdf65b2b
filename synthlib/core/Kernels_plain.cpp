// Level 3: the kernels in portable code. Each output element visits its columns in order;
// products are rounded, then added (the library is built without contraction).
#include <bit>
#include <cmath>
#include <cstring>

#include "synthlib/core/KernelLevels.h"

namespace Dorn
{
namespace
{
// Multiplies R rows of a matrix stored by column, with columns stride floats apart, by the vector
// x. The sums live in a local array, so y is read at most once before the column loop and written
// once after it. With Accumulate false the old y is never read, and n = 0 then writes R zeros;
// with true, n = 0 leaves y's values as they were.
template <int R, bool Accumulate>
void stripF32 (const float* W, const float* x, float* y, int32_t n, int32_t stride)
{
    float acc[R];
    for (int r = 0; r < R; ++r)
        acc[r] = Accumulate ? y[r] : 0.0f;
    for (int32_t j = 0; j < n; ++j)
    {
        // The index is widened before the multiply, so j * stride cannot overflow 32 bits on a
        // large matrix.
        const float* column = W + static_cast<int64_t> (j) * stride;
        const float xj = x[j];
        for (int r = 0; r < R; ++r)
            acc[r] = acc[r] + column[r] * xj;
    }
    for (int r = 0; r < R; ++r)
        y[r] = acc[r];
}

void accF32R16Five (const float* W, const float* x1, const float* x2, const float* x3, const float* x4, const float* x5,
                    float* y1, float* y2, float* y3, float* y4, float* y5, int32_t n, int32_t stride)
{
    // Each strip stores its output before the next one starts, so an output that overlapped a
    // later input would change that input.
    stripF32<16, true> (W, x1, y1, n, stride);
    stripF32<16, true> (W, x2, y2, n, stride);
    stripF32<16, true> (W, x3, y3, n, stride);
    stripF32<16, true> (W, x4, y4, n, stride);
    stripF32<16, true> (W, x5, y5, n, stride);
}

void dotLanes8 (const float* a, const float* b, float* out, int32_t n)
{
    // Eight independent sums over interleaved data: lane l adds a[8g + l] * b[8g + l]. n counts
    // groups of eight, so 8 * n floats are read from each input, and out is overwritten, not added
    // to.
    float acc[8] = {};
    for (int32_t g = 0; g < n; ++g)
        for (int l = 0; l < 8; ++l)
            acc[l] = acc[l] + a[8 * static_cast<int64_t> (g) + l] * b[8 * static_cast<int64_t> (g) + l];
    for (int l = 0; l < 8; ++l)
        out[l] = acc[l];
}

// The same pairwise tree as the SSE2 form: lanes l, 4+l, 8+l, 12+l, then the four lane sums.
void ringRowDotF32 (const float* v, const float* rows, int32_t first, int32_t rowStride, int32_t mask, float* out,
                    int32_t outStep, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
    {
        // The addition is unsigned so that passing the integer limit wraps instead of being
        // undefined. The mask acts as a modulo only when it is a power of two minus one: first = 6
        // with mask = 7 visits rows 6, 7, 0, 1.
        const uint32_t index =
            (static_cast<uint32_t> (first) + static_cast<uint32_t> (k)) & static_cast<uint32_t> (mask);
        const float* row = rows + static_cast<int64_t> (index) * rowStride;
        float lane[4];
        for (int l = 0; l < 4; ++l)
            lane[l] = (row[l] * v[l] + row[4 + l] * v[4 + l]) + (row[8 + l] * v[8 + l] + row[12 + l] * v[12 + l]);
        *out += (lane[0] + lane[1]) + (lane[2] + lane[3]);
        out += outStep;
    }
}

void harmonicCosines (float* out, int32_t n, float x)
{
    const float c1 = std::bit_cast<float> (kHarmonicC1Bits);
    const float c3 = std::bit_cast<float> (kHarmonicC3Bits);
    const float c5 = std::bit_cast<float> (kHarmonicC5Bits);
    const float c7 = std::bit_cast<float> (kHarmonicC7Bits);
    const float scale = std::bit_cast<float> (0x34800000u);   // 2^-22
    // The fraction of the phase word is cut off here, while the SSE2 form rounds it, so the two
    // levels can step by different words: a scaled phase of 2.75 gives 2 here and 3 there.
    const uint32_t P = HarmonicPhaseWordTruncate (x);
    const int64_t count = n > 0 ? int64_t (n) * 8 : 0;
    uint32_t Q = 0;
    for (int64_t k = 0; k < count; ++k)
    {
        // Only the low 24 bits are used below, and 2^32 is a whole number of 2^24 periods, so the
        // wrap loses nothing.
        Q += P;   // P * (k + 1) modulo 2^32
        // The low 23 bits place the phase within a half period and map to d in [-1, 1). For x =
        // 0.25, P is 2^22, so the first output has d = 2^22 * 2^-22 - 1 = 0.
        const float d = static_cast<float> (Q & 0x7FFFFFu) * scale - 1.0f;
        const float s = d * d;
        float y = d * (c1 + s * (c3 + s * (c5 + s * c7)));
        // Bit 23 tells which half of the period the phase is in; the second half is the first with
        // its sign flipped.
        if (Q & 0x800000u)
            y = -y;
        out[k] = y;
    }
}
}   // namespace

// Turns a phase counted in periods into a word with 2^24 steps per period, modulo 2^32. Negative
// phases wrap correctly: -0.25 becomes 0xFFC00000, whose low 24 bits are three quarters of a
// period.
uint32_t HarmonicPhaseWordTruncate (float x)
{
    const float p = x * 16777216.0f;
    // The cast to int32_t is defined only inside this range. NaN fails the comparison too and
    // falls through to the next test.
    if (std::fabs (p) < 2147483648.0f)
        return static_cast<uint32_t> (static_cast<int32_t> (p));
    // Also catches a finite x whose product overflowed to infinity.
    if (! std::isfinite (p))
        return 0;
    // |p| >= 2^31 is an integer; wrap it modulo 2^32 (exact in double).
    double wrapped = std::fmod (static_cast<double> (p), 4294967296.0);
    // fmod keeps the sign of its first argument, and a negative double must not be cast to an
    // unsigned type. For p = -3 * 2^31 the remainder is -2^31, which becomes 2^31.
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<uint32_t> (static_cast<uint64_t> (wrapped));
}

float HalfToFloatInteger (uint32_t half)
{
    const uint32_t sign = (half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    // Rebiasing adds 127 - 15 = 112, so 0x3C00 (exponent 15) becomes 1.0f. Exponent 31 gets no
    // special treatment here: 0x7C00 yields 65536. HalfToFloatPortable handles that exponent
    // before calling.
    if (exponent != 0)
        return std::bit_cast<float> (sign | ((exponent + 112u) << 23) | (mantissa << 13));
    const float magnitude = static_cast<float> (mantissa) * std::bit_cast<float> (0x33800000u);   // 2^-24
    // Negating the float rather than testing for zero keeps the sign of 0x8000, which becomes
    // -0.0f.
    return sign != 0 ? -magnitude : magnitude;
}

uint16_t FloatToHalfPortable (float value)
{
    const uint32_t bits = std::bit_cast<uint32_t> (value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u)   // infinity or NaN (NaN stays NaN, made quiet)
        return static_cast<uint16_t> (sign | 0x7C00u
                                      | (magnitude > 0x7F800000u ? 0x200u | ((magnitude >> 13) & 0x3FFu) : 0u));
    // The largest finite half is 65504; 65520 lies midway to 65536, and the tie goes to the even
    // side, which is infinity.
    if (magnitude >= 0x477FF000u)   // 65520 and above round to infinity
        return static_cast<uint16_t> (sign | 0x7C00u);
    if (magnitude < 0x38800000u)   // below 2^-14: a subnormal half (or zero)
    {
        const float scaled = std::bit_cast<float> (magnitude) * 16777216.0f;   // exact
        // The scaled value counts steps of 2^-24, so its rounded integer is the mantissa itself. A
        // value just under 2^-14 may round to 1024 = 0x400, which is already the correct encoding
        // of the smallest normal half.
        return static_cast<uint16_t> (sign | static_cast<uint32_t> (std::nearbyint (scaled)));
    }
    const uint32_t rebased = magnitude - 0x38000000u;   // exponent bias 127 -> 15
    // Rounds to nearest, ties to even, before 13 bits are dropped. With dropped bits of exactly
    // 0x1000, an even kept value reaches 0x1FFF and stays, while an odd one reaches 0x2000 and
    // carries up. A carry out of the mantissa correctly raises the exponent.
    const uint32_t rounded = rebased + 0xFFFu + ((rebased >> 13) & 1u);
    return static_cast<uint16_t> (sign | (rounded >> 13));
}

float HalfToFloatPortable (uint16_t half)
{
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    if (exponent == 31)
    {
        const uint32_t sign = (uint32_t (half) & 0x8000u) << 16;
        // The mantissa is carried over, so infinity stays infinity and NaN keeps its payload:
        // 0x7E00 becomes 0x7FC00000.
        return std::bit_cast<float> (sign | 0x7F800000u | ((uint32_t (half) & 0x3FFu) << 13));
    }
    return HalfToFloatInteger (half);
}

void KernelFillPlain (KernelTable& t)
{
    // Resetting the table first leaves entries not assigned below, such as accF32R32Pair and
    // accF32R16Quad, at their KernelTable defaults instead of values from an earlier fill.
    t = KernelTable {};
    t.accF32R16 = stripF32<16, true>;
    t.accF32R32 = stripF32<32, true>;
    t.accF32R64 = stripF32<64, true>;
    t.accF32R96 = stripF32<96, true>;
    t.accF32R16Five = accF32R16Five;   // portable form for the five-input users at this level
    t.setF32R32 = stripF32<32, false>;
    t.setF32R64 = stripF32<64, false>;
    t.setF32R96 = stripF32<96, false>;
    t.setF32R64Unaligned = stripF32<64, false>;
    t.dotLanes8 = dotLanes8;
    t.harmonicCosines = harmonicCosines;
    t.halfToFloat = HalfToFloatInteger;
    t.ringRowDotF32 = ringRowDotF32;   // portable form for the vocoder's output convolution at this level
    t.level = 3;
}
}   // namespace Dorn
