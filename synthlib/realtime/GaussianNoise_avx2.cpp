// Eight-lane form of the Gaussian noise fill; compiled with AVX2 and reached only after a probe.
#include "synthlib/realtime/GaussianNoise.h"

#include <immintrin.h>

namespace Dorn::detail
{
namespace
{
// Each draw is read as a signed integer, so after scaling it lies in about -0.5 to 0.5 with
// variance 1/12; twelve of them add up to mean near 0 and variance near 1 without a further
// correction.
inline void block32 (GaussianNoiseLanes& lanes, float* out32) noexcept
{
    __m256i v[4];
    __m256 acc[4];
    for (int g = 0; g < 4; ++g)
    {
        v[g] = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lanes.lane + 8 * g));
        acc[g] = _mm256_setzero_ps();
    }
    for (int step = 0; step < 12; ++step)
    {
        for (int g = 0; g < 4; ++g)
        {
            __m256i x = v[g];
            x = _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 13));
            x = _mm256_xor_si256 (x, _mm256_srli_epi32 (x, 17));
            x = _mm256_xor_si256 (x, _mm256_slli_epi32 (x, 5));
            v[g] = x;
            acc[g] = _mm256_add_ps (acc[g], _mm256_cvtepi32_ps (x));
        }
    }
    const __m256 scale = _mm256_set1_ps (0x1p-32f);   // 2^-32 = 2.3283064e-10
    for (int g = 0; g < 4; ++g)
    {
        // The advanced words go back so that the next block continues the sequence; the aligned
        // store relies on the struct's 32-byte alignment.
        _mm256_store_si256 (reinterpret_cast<__m256i*> (lanes.lane + 8 * g), v[g]);
        _mm256_storeu_ps (out32 + 8 * g, _mm256_mul_ps (acc[g], scale));
    }
}
}   // namespace

void gaussianNoiseFillAvx2 (GaussianNoiseLanes& lanes, float* out, int32_t count) noexcept
{
    if (count <= 0)
        return;
    const int32_t blocks = count / 32;
    for (int32_t b = 0; b < blocks; ++b)
        block32 (lanes, out + 32 * b);
    const int32_t rest = count - 32 * blocks;
    // A partial block still advances all 32 lanes by twelve steps and drops the surplus: a count
    // of 40 uses up as much of the sequence as 64.
    if (rest > 0)
    {
        alignas (32) float scratch[32];
        block32 (lanes, scratch);
        for (int32_t k = 0; k < rest; ++k)
            out[32 * blocks + k] = scratch[k];
    }
}
}   // namespace Dorn::detail
