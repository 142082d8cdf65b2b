#pragma once
// Branch-free single-precision approximations of 2^x, the logistic sigmoid and tanh used by the
// network frame step (and the recurrent encoder's gates), plus the leaky ReLU forms. Every
// operation is rounded as written, so results are bit-exact across builds.
#include <bit>
#include <cstdint>
#include <emmintrin.h>

#include "synthlib/core/FastActivationConstants.h"

namespace Dorn
{
/** 2^p by the fast exponent-field construction. Arguments whose result pattern would leave
    [0, 2^32) saturate instead of converting out of range. */
inline float fastPow2 (float p)
{
    using namespace FastActivation;
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float c = p > -126.0f ? p : -126.0f;   // NaN reads as -126
    const float cw = c < 1.0e9f ? c : 1.0e9f;    // keeps the integer conversion defined
    const int32_t w = static_cast<int32_t> (cw);
    const float z = (c - static_cast<float> (w)) + offset;
    const float v = ((c + kPow2Bias) + kPow2Num / (kPow2Den - z)) - kPow2Lin * z;
    float scaled = v * 8388608.0f;
    scaled = scaled > 0.0f ? scaled : 0.0f;
    scaled = scaled < kLargestBelow2p32 ? scaled : kLargestBelow2p32;
    return std::bit_cast<float> (static_cast<uint32_t> (scaled));
}

inline float fastSigmoid (float x)
{
    return 1.0f / (1.0f + fastPow2 (x * FastActivation::kNegLog2e));
}

inline float fastTanh (float x)
{
    return 2.0f / (1.0f + fastPow2 ((x * -2.0f) * FastActivation::kLog2e)) - 1.0f;
}

inline float leaky (float x)
{
    return 0.0f <= x ? x : FastActivation::kLeakySlope * x;
}

inline float clippedLeaky (float x)
{
    const float y = leaky (x);
    return y < FastActivation::kLeakyCap ? y : FastActivation::kLeakyCap;
}

// ---- 4-lane forms (SSE2, part of every x86-64): bit-identical to the scalar forms above. The 8-lane
// forms of the AVX2 level (ActivationKernels) repeat them operation for operation. ----

namespace FastActivation
{
inline __m128 pow2x4 (__m128 p)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 offset = _mm_and_ps (_mm_cmplt_ps (p, zero), _mm_set1_ps (1.0f));
    const __m128 c = _mm_max_ps (p, _mm_set1_ps (-126.0f));   // NaN reads as -126, as in fastPow2
    const __m128 cw = _mm_min_ps (c, _mm_set1_ps (1.0e9f));
    const __m128 w = _mm_cvtepi32_ps (_mm_cvttps_epi32 (cw));
    const __m128 z = _mm_add_ps (_mm_sub_ps (c, w), offset);
    const __m128 v =
        _mm_sub_ps (_mm_add_ps (_mm_add_ps (c, _mm_set1_ps (kPow2Bias)),
                                _mm_div_ps (_mm_set1_ps (kPow2Num), _mm_sub_ps (_mm_set1_ps (kPow2Den), z))),
                    _mm_mul_ps (_mm_set1_ps (kPow2Lin), z));
    __m128 scaled = _mm_mul_ps (v, _mm_set1_ps (8388608.0f));
    scaled = _mm_max_ps (scaled, zero);   // NaN and negatives give 0
    scaled = _mm_min_ps (scaled, _mm_set1_ps (kLargestBelow2p32));
    // unsigned truncation: values from 2^31 on are shifted down, converted and given the top bit back
    const __m128 twoTo31 = _mm_set1_ps (2147483648.0f);
    const __m128 high = _mm_cmpge_ps (scaled, twoTo31);
    const __m128i low = _mm_cvttps_epi32 (_mm_sub_ps (scaled, _mm_and_ps (high, twoTo31)));
    return _mm_castsi128_ps (
        _mm_xor_si128 (low, _mm_and_si128 (_mm_castps_si128 (high), _mm_set1_epi32 (int (0x80000000u)))));
}

inline __m128 sigmoidx4 (__m128 x)
{
    const __m128 one = _mm_set1_ps (1.0f);
    return _mm_div_ps (one, _mm_add_ps (one, pow2x4 (_mm_mul_ps (x, _mm_set1_ps (kNegLog2e)))));
}

inline __m128 tanhx4 (__m128 x)
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 e = pow2x4 (_mm_mul_ps (_mm_mul_ps (x, _mm_set1_ps (-2.0f)), _mm_set1_ps (kLog2e)));
    return _mm_sub_ps (_mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (one, e)), one);
}

inline __m128 leakyx4 (__m128 x)
{
    const __m128 keep = _mm_cmple_ps (_mm_setzero_ps(), x);
    return _mm_or_ps (_mm_and_ps (keep, x), _mm_andnot_ps (keep, _mm_mul_ps (_mm_set1_ps (kLeakySlope), x)));
}

inline __m128 clippedLeakyx4 (__m128 x)
{
    const __m128 y = leakyx4 (x);
    const __m128 cap = _mm_set1_ps (kLeakyCap);
    const __m128 below = _mm_cmplt_ps (y, cap);
    return _mm_or_ps (_mm_and_ps (below, y), _mm_andnot_ps (below, cap));
}
}   // namespace FastActivation
}   // namespace Dorn
