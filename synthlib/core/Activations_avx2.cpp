// Level 0: the network's element-wise activations eight lanes at a time. Every operation is one of
// the IEEE-rounded operations of the 4-lane forms in FastActivations.h, in the same order, so each
// value is bit for bit the scalar form's. Like every *_avx2.cpp file, this one compiles no inline
// function that another file's callers could be linked to: it reads only constants.
#include <immintrin.h>

#include "synthlib/core/FastActivationConstants.h"
#include "synthlib/core/KernelLevels.h"

namespace Dorn
{
namespace
{
using namespace FastActivation;

inline __m256 pow2x8 (__m256 p)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 offset = _mm256_and_ps (_mm256_cmp_ps (p, zero, _CMP_LT_OQ), _mm256_set1_ps (1.0f));
    const __m256 c = _mm256_max_ps (p, _mm256_set1_ps (-126.0f));   // NaN reads as -126
    const __m256 cw = _mm256_min_ps (c, _mm256_set1_ps (1.0e9f));
    const __m256 w = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (cw));
    const __m256 z = _mm256_add_ps (_mm256_sub_ps (c, w), offset);
    const __m256 v = _mm256_sub_ps (
        _mm256_add_ps (_mm256_add_ps (c, _mm256_set1_ps (kPow2Bias)),
                       _mm256_div_ps (_mm256_set1_ps (kPow2Num), _mm256_sub_ps (_mm256_set1_ps (kPow2Den), z))),
        _mm256_mul_ps (_mm256_set1_ps (kPow2Lin), z));
    __m256 scaled = _mm256_mul_ps (v, _mm256_set1_ps (8388608.0f));
    scaled = _mm256_max_ps (scaled, zero);   // NaN and negatives give 0
    scaled = _mm256_min_ps (scaled, _mm256_set1_ps (kLargestBelow2p32));
    // unsigned truncation: values from 2^31 on are shifted down, converted and given the top bit back
    const __m256 twoTo31 = _mm256_set1_ps (2147483648.0f);
    const __m256 high = _mm256_cmp_ps (scaled, twoTo31, _CMP_GE_OQ);
    const __m256i low = _mm256_cvttps_epi32 (_mm256_sub_ps (scaled, _mm256_and_ps (high, twoTo31)));
    return _mm256_castsi256_ps (
        _mm256_xor_si256 (low, _mm256_and_si256 (_mm256_castps_si256 (high), _mm256_set1_epi32 (int (0x80000000u)))));
}

inline __m256 sigmoidx8 (__m256 x)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    return _mm256_div_ps (one, _mm256_add_ps (one, pow2x8 (_mm256_mul_ps (x, _mm256_set1_ps (kNegLog2e)))));
}

inline __m256 tanhx8 (__m256 x)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 e = pow2x8 (_mm256_mul_ps (_mm256_mul_ps (x, _mm256_set1_ps (-2.0f)), _mm256_set1_ps (kLog2e)));
    return _mm256_sub_ps (_mm256_div_ps (_mm256_set1_ps (2.0f), _mm256_add_ps (one, e)), one);
}

inline __m256 leakyx8 (__m256 x)
{
    const __m256 keep = _mm256_cmp_ps (_mm256_setzero_ps(), x, _CMP_LE_OQ);
    return _mm256_blendv_ps (_mm256_mul_ps (_mm256_set1_ps (kLeakySlope), x), x, keep);
}

inline __m256 clippedLeakyx8 (__m256 x)
{
    const __m256 y = leakyx8 (x);
    const __m256 cap = _mm256_set1_ps (kLeakyCap);
    return _mm256_blendv_ps (cap, y, _mm256_cmp_ps (y, cap, _CMP_LT_OQ));
}

/** The values left over after the full groups of eight: a partial group is computed in a padded
    group and only its live lanes are stored. Lanes never mix, so the padding changes no value. */
inline __m256 loadPart (const float* p, int32_t count)
{
    alignas (32) float lanes[8] = {};
    for (int32_t i = 0; i < count; ++i)
        lanes[i] = p[i];
    return _mm256_load_ps (lanes);
}

inline void storePart (float* p, __m256 v, int32_t count)
{
    alignas (32) float lanes[8];
    _mm256_store_ps (lanes, v);
    for (int32_t i = 0; i < count; ++i)
        p[i] = lanes[i];
}

template <__m256 (*F) (__m256)>
void applyEach (const float* in, float* out, int32_t n)
{
    int32_t j = 0;
    for (; j + 8 <= n; j += 8)
        _mm256_storeu_ps (out + j, F (_mm256_loadu_ps (in + j)));
    if (j < n)
        storePart (out + j, F (loadPart (in + j, n - j)), n - j);
}

void gate (const float* in, float* out, int32_t R)
{
    int32_t j = 0;
    for (; j + 8 <= R; j += 8)
        _mm256_storeu_ps (out + j,
                          _mm256_mul_ps (tanhx8 (_mm256_loadu_ps (in + j)), sigmoidx8 (_mm256_loadu_ps (in + R + j))));
    if (j < R)
    {
        const int32_t rest = R - j;
        storePart (out + j, _mm256_mul_ps (tanhx8 (loadPart (in + j, rest)), sigmoidx8 (loadPart (in + R + j, rest))),
                   rest);
    }
}
}   // namespace

// Constant-initialised (addresses only), so no code of this file runs before the level is chosen.
constinit const ActivationKernels kActivationsAvx2 {
    applyEach<pow2x8>, applyEach<sigmoidx8>, applyEach<tanhx8>, applyEach<leakyx8>, applyEach<clippedLeakyx8>, gate,
};
}   // namespace Dorn
