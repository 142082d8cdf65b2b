#include "synthlib/realtime/GaussianNoise.h"

#include <atomic>
#include <cpuid.h>

namespace Dorn
{
namespace
{
std::atomic<bool> forceScalar { false };

inline uint32_t xorshift128 (GaussianNoiseState& s) noexcept
{
    const uint32_t t = s.x ^ (s.x << 11);
    s.x = s.y;
    s.y = s.z;
    s.z = s.w;
    s.w = s.w ^ (s.w >> 19) ^ t ^ (t >> 8);
    return s.w;
}
}   // namespace

void GaussianNoiseSeed (GaussianNoiseState& state) noexcept
{
    state = { 0xA1D31F49u, 0x857194D4u, 0x4A82AB01u, 0xE3B21AF0u };
}

void GaussianNoiseSeed (GaussianNoiseLanes& lanes) noexcept
{
    for (uint32_t k = 0; k < 32; ++k)
        lanes.lane[k] = 0x92D68CA2u + k;
}

void GaussianNoiseSourceInit (GaussianNoiseSource& source) noexcept
{
    GaussianNoiseSeed (source.lanes);
    GaussianNoiseSeed (source.scalar);
    source.noAvx2 = GaussianNoiseProbeNoAvx2();
}

double GaussianNoiseNext (GaussianNoiseState& state, double mean, double deviation) noexcept
{
    uint64_t sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += xorshift128 (state);
    return mean + ((static_cast<double> (sum) - 25769803770.0) * deviation) / 4294967295.0;
}

void GaussianNoiseFill (GaussianNoiseLanes& lanes, float* out, int32_t count) noexcept
{
    detail::gaussianNoiseFillAvx2 (lanes, out, count);
}

void GaussianNoiseSourceFill (GaussianNoiseSource& source, float* out, int32_t count) noexcept
{
    if (source.noAvx2 == 0)
    {
        detail::gaussianNoiseFillAvx2 (source.lanes, out, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        out[i] = static_cast<float> (GaussianNoiseNext (source.scalar, 0.0, 1.0));
}

int32_t GaussianNoiseNoAvx2FromCpuid (uint32_t highestLeaf, uint32_t leaf7Ebx) noexcept
{
    if (highestLeaf < 7)
        return 1;
    return (leaf7Ebx & (1u << 5)) != 0 ? 0 : 1;
}

int32_t GaussianNoiseProbeNoAvx2() noexcept
{
    if (forceScalar.load (std::memory_order_relaxed))
        return 1;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid (0, eax, ebx, ecx, edx);
    const uint32_t highest = eax;
    uint32_t leaf7Ebx = 0;
    if (highest >= 7)
    {
        __cpuid_count (7, 0, eax, ebx, ecx, edx);
        leaf7Ebx = ebx;
    }
    return GaussianNoiseNoAvx2FromCpuid (highest, leaf7Ebx);
}

void GaussianNoiseForceScalarForTesting (bool force) noexcept
{
    forceScalar.store (force, std::memory_order_relaxed);
}
}   // namespace Dorn
