#pragma once
// Internal to the output compressor: its per-sample arithmetic on vector lanes (the level in dB
// from a magnitude, the static curve, the gain-reduction follower, the gain from dB) and the two
// block kernels built from it, instantiated once per instruction-set level
// (OutputCompressorKernels.cpp with four lanes, OutputCompressorKernels_avx2.cpp with eight).
// Every lane computes exactly what a lone lane would, with no contraction of multiply and add,
// so one sample, a block of one compressor and four compressors side by side give the same bits
// at every level.
//
// The logarithm and the power come from the float's exponent and a polynomial on the mantissa
// (near-minimax fits, no library call, no division):
//   level:  20*log10(x) = 20*log10(2) * e + t * P(t), x = 2^e * (1 + t), 0 <= t < 1, P of degree 7
//           fitted to 20*log10(1 + t)/t: at most 1.9e-6 dB from the exact curve.
//   gain:   10^(g/20) = 2^n * (1 + f * Q(f)), n the nearest integer to g*log2(10)/20, |f| <= 1/2, Q of
//           degree 4 fitted to (2^f - 1)/f: at most 2.3e-7 relative (2e-6 dB); a gain of 0 dB is exact.
// Single-precision rounding adds at most a few steps of the float holding the level (as the library
// call's result does): well below 1e-4 dB at levels above -100 dBFS. Gains below 2^-126 (reductions
// of more than 758 dB) are held at 2^-126.
#include <cstdint>

namespace Kesto
{
namespace compressormath
{
typedef float Float4 __attribute__ ((vector_size (16)));
typedef std::int32_t Int4 __attribute__ ((vector_size (16)));
typedef float Float8 __attribute__ ((vector_size (32)));
typedef std::int32_t Int8 __attribute__ ((vector_size (32)));

template <typename F>
struct IntLanes;
template <>
struct IntLanes<Float4>
{
    using type = Int4;
};
template <>
struct IntLanes<Float8>
{
    using type = Int8;
};

#define KESTO_COMPRESSOR_INLINE __attribute__ ((always_inline)) inline

template <typename F>
KESTO_COMPRESSOR_INLINE F splat (float v) noexcept
{
    return F {} + v;
}

template <typename F>
KESTO_COMPRESSOR_INLINE F absolute (F x) noexcept
{
    using I = typename IntLanes<F>::type;
    return (F) ((I) x & 0x7fffffff);
}

/** 20*log10(x) for positive, finite, normal x. */
template <typename F>
KESTO_COMPRESSOR_INLINE F levelDb (F x) noexcept
{
    using I = typename IntLanes<F>::type;
    constexpr float dbPerOctave = 6.02059991327962390f;   // 20*log10(2)
    const I bits = (I) x;
    const F exponent = __builtin_convertvector((bits >> 23) - 127, F);
    const F t = (F) ((bits & 0x007fffff) | 0x3f800000) - 1.0f;
    F p = -7.271090895e-02f * t + 3.777832091e-01f;
    p = p * t - 9.280875325e-01f;
    p = p * t + 1.536314726e+00f;
    p = p * t - 2.125851870e+00f;
    p = p * t + 2.889962912e+00f;
    p = p * t - 4.342699528e+00f;
    p = p * t + 8.685887337e+00f;
    return exponent * dbPerOctave + t * p;
}

/** 10^(db/20). */
template <typename F>
KESTO_COMPRESSOR_INLINE F gainFromDb (F db) noexcept
{
    using I = typename IntLanes<F>::type;
    constexpr float octavesPerDb = 0.166096404744368118f;   // log2(10)/20
    constexpr float roundingShift = 12582912.0f;   // 1.5 * 2^23: adding and subtracting it rounds to an integer
    F t = db * octavesPerDb;
    t = t < -126.0f ? splat<F> (-126.0f) : t;
    t = t > 126.0f ? splat<F> (126.0f) : t;
    const F n = (t + roundingShift) - roundingShift;
    const F f = t - n;
    F q = 1.338130212e-03f * f + 9.666368365e-03f;
    q = q * f + 5.550381169e-02f;
    q = q * f + 2.402234972e-01f;
    q = q * f + 6.931471825e-01f;
    const F scale = (F) ((__builtin_convertvector(n, I) + 127) << 23);
    return (1.0f + f * q) * scale;
}

/** One compressor's settings as the kernels read them. */
struct CompressorSettings
{
    float threshold, ratio, knee, makeUp, attack, release;
};

/** The static curve's constants lane by lane: the settings and the reciprocals the curve uses. */
template <typename F>
struct CurveLanes
{
    F threshold, knee, halfKnee, inverseRatio, ratioTerm, inverseTwiceKnee, makeUp;

    /** Lane i takes settings[i % period]. */
    static CurveLanes from (const CompressorSettings* settings, int period) noexcept
    {
        constexpr int width = (int) (sizeof (F) / sizeof (float));
        float lanes[7][width];
        for (int i = 0; i < width; ++i)
        {
            const auto& s = settings[i % period];
            lanes[0][i] = s.threshold;
            lanes[1][i] = s.knee;
            lanes[2][i] = s.knee * 0.5f;
            lanes[3][i] = 1.0f / s.ratio;
            lanes[4][i] = 1.0f / s.ratio - 1.0f;
            lanes[5][i] = s.knee > 0.0f ? 1.0f / (2.0f * s.knee) : 0.0f;   // 0: a hard knee
            lanes[6][i] = s.makeUp;
        }
        CurveLanes c;
        F* fields[7] = { &c.threshold,        &c.knee,  &c.halfKnee, &c.inverseRatio, &c.ratioTerm,
                         &c.inverseTwiceKnee, &c.makeUp };
        for (int f = 0; f < 7; ++f)
            __builtin_memcpy (fields[f], lanes[f], sizeof (F));
        return c;
    }
};

/** The static curve's gain reduction for levels in dB, lane by lane; OutputCompressor::staticReductionDb
    is the same arithmetic on one value. On a hard knee the middle branch is met only at the
    threshold itself, where its term is zero. */
template <typename F>
KESTO_COMPRESSOR_INLINE F staticReductionDb (F level, const CurveLanes<F>& c) noexcept
{
    const F over = level - c.threshold;
    const F twiceOver = 2.0f * over;
    const F d = over + c.halfKnee;
    const F inKnee = level + c.ratioTerm * d * d * c.inverseTwiceKnee;
    const F above = c.threshold + over * c.inverseRatio;
    const F compressed = twiceOver < -c.knee ? level : (twiceOver > c.knee ? above : inKnee);
    return absolute (level - compressed);
}

/** The reduction the follower is fed for side-chain samples s: the static curve at the level of |s|. */
template <typename F>
KESTO_COMPRESSOR_INLINE F reductionFor (F s, const CurveLanes<F>& c) noexcept
{
    constexpr float levelFloor = 1e-30f;   // keeps the level of silence finite
    return staticReductionDb (levelDb (absolute (s) + levelFloor), c);
}

/** One step of a rectifying follower per lane (LevelFollower::step with rectification). */
template <typename F>
KESTO_COMPRESSOR_INLINE F followerStep (F value, F input, F attack, F release) noexcept
{
    const F v = absolute (input);
    return value + (v - value) * (v > value ? attack : release);
}

KESTO_COMPRESSOR_INLINE float followerStep (float value, float input, float attack, float release) noexcept
{
    const float v = __builtin_fabsf (input);
    return value + (v - value) * (v > value ? attack : release);
}

/** The follower over a vector of consecutive reductions, one lane after the other; the values are
    gathered in registers (a vector assembled through memory would stall on the stores). */
template <typename F>
KESTO_COMPRESSOR_INLINE F followLanes (F r, float& value, float attack, float release) noexcept
{
    if constexpr (sizeof (F) == sizeof (Float4))
    {
        const float v0 = followerStep (value, r[0], attack, release);
        const float v1 = followerStep (v0, r[1], attack, release);
        const float v2 = followerStep (v1, r[2], attack, release);
        value = followerStep (v2, r[3], attack, release);
        return F { v0, v1, v2, value };
    }
    else
    {
        const Float4 low = followLanes (__builtin_shufflevector (r, r, 0, 1, 2, 3), value, attack, release);
        const Float4 high = followLanes (__builtin_shufflevector (r, r, 4, 5, 6, 7), value, attack, release);
        return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

/** Four followers side by side over a vector of whole frames of four, frame after frame. */
template <typename F>
KESTO_COMPRESSOR_INLINE F followFrames (F r, Float4& value, Float4 attack, Float4 release) noexcept
{
    if constexpr (sizeof (F) == sizeof (Float4))
    {
        value = followerStep (value, r, attack, release);
        return value;
    }
    else
    {
        const Float4 first = followerStep (value, __builtin_shufflevector (r, r, 0, 1, 2, 3), attack, release);
        value = followerStep (first, __builtin_shufflevector (r, r, 4, 5, 6, 7), attack, release);
        return __builtin_shufflevector (first, value, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}

/** One sample of one compressor with an identity side chain: the follower's value is updated
    and the output returned. */
inline float compressSample (const CompressorSettings& s, float& value, float x) noexcept
{
    const auto curve = CurveLanes<Float4>::from (&s, 1);
    value = followerStep (value, reductionFor (splat<Float4> (x), curve)[0], s.attack, s.release);
    return x * gainFromDb (splat<Float4> (s.makeUp - value))[0];
}

/** A one-channel compressor with an identity side chain over numSamples samples, F's width at a
    time (input may equal output); value is the follower's. */
template <typename F>
KESTO_COMPRESSOR_INLINE void compressBlock (const CompressorSettings& s, float& value, const float* input,
                                            float* output, int numSamples) noexcept
{
    constexpr int width = (int) (sizeof (F) / sizeof (float));
    const auto curve = CurveLanes<F>::from (&s, 1);
    float v = value;
    int i = 0;
    for (; i + width <= numSamples; i += width)
    {
        F x;
        __builtin_memcpy (&x, input + i, sizeof (x));
        const F reduction = followLanes (reductionFor (x, curve), v, s.attack, s.release);
        const F y = x * gainFromDb (curve.makeUp - reduction);
        __builtin_memcpy (output + i, &y, sizeof (y));
    }
    value = v;
    for (; i < numSamples; ++i)
        output[i] = compressSample (s, value, input[i]);
}

/** Four one-channel compressors with identity side chains over interleaved frames (compressor c's
    sample of frame i at 4 * i + c), F's width / 4 frames at a time (input may equal output). */
template <typename F>
KESTO_COMPRESSOR_INLINE void compressQuad (const CompressorSettings (&s)[4], float (&values)[4], const float* input,
                                           float* output, int numFrames) noexcept
{
    constexpr int width = (int) (sizeof (F) / sizeof (float));
    constexpr int frames = width / 4;
    const auto curve = CurveLanes<F>::from (s, 4);
    const Float4 attack { s[0].attack, s[1].attack, s[2].attack, s[3].attack };
    const Float4 release { s[0].release, s[1].release, s[2].release, s[3].release };
    Float4 value { values[0], values[1], values[2], values[3] };
    int i = 0;
    for (; i + frames <= numFrames; i += frames)
    {
        F x;
        __builtin_memcpy (&x, input + 4 * i, sizeof (x));
        const F reduction = followFrames (reductionFor (x, curve), value, attack, release);
        const F y = x * gainFromDb (curve.makeUp - reduction);
        __builtin_memcpy (output + 4 * i, &y, sizeof (y));
    }
    for (int c = 0; c < 4; ++c)
        values[c] = value[c];
    for (; i < numFrames; ++i)
        for (int c = 0; c < 4; ++c)
            output[4 * i + c] = compressSample (s[c], values[c], input[4 * i + c]);
}

#undef KESTO_COMPRESSOR_INLINE

// The kernels of each level (defined in the level files).
void compressBlockSse2 (const CompressorSettings& s, float& value, const float* input, float* output,
                        int numSamples) noexcept;
void compressQuadSse2 (const CompressorSettings (&s)[4], float (&values)[4], const float* input, float* output,
                       int numFrames) noexcept;
void compressBlockAvx2 (const CompressorSettings& s, float& value, const float* input, float* output,
                        int numSamples) noexcept;
void compressQuadAvx2 (const CompressorSettings (&s)[4], float (&values)[4], const float* input, float* output,
                       int numFrames) noexcept;
}   // namespace compressormath
}   // namespace Kesto
