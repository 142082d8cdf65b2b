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
    // Twelve steps taken four at a time. A step is w' = g (w) ^ u (x) with g (w) = w ^ (w >> 19) and
    // u (x) = t ^ (t >> 8), t = x ^ (x << 11); the four x of a group are the state's four words, so their
    // u are independent. g is linear and its own inverse (a second shift by 19 empties the word), so
    // w2 = w0 ^ g (u0) ^ u1, w3 = w1 ^ g (u1) ^ u2 and w4 = w2 ^ g (u2) ^ u3: the same words, with a
    // dependency chain a third as long.
    auto g = [] (uint32_t w) { return w ^ (w >> 19); };
    auto u = [] (uint32_t x)
    {
        const uint32_t t = x ^ (x << 11);
        return t ^ (t >> 8);
    };
    uint32_t x = state.x, y = state.y, z = state.z, w = state.w;
    uint64_t sum = 0;
    for (int group = 0; group < 3; ++group)
    {
        const uint32_t u0 = u (x), u1 = u (y), u2 = u (z), u3 = u (w);
        const uint32_t w1 = g (w) ^ u0;
        const uint32_t w2 = w ^ g (u0) ^ u1;
        const uint32_t w3 = w1 ^ g (u1) ^ u2;
        const uint32_t w4 = w2 ^ g (u2) ^ u3;
        sum += uint64_t (w1) + uint64_t (w2) + uint64_t (w3) + uint64_t (w4);
        x = w1;
        y = w2;
        z = w3;
        w = w4;
    }
    state = { x, y, z, w };
    return mean + ((static_cast<double> (sum) - 25769803770.0) * deviation) / 4294967295.0;
}

double GaussianNoiseNextStepwise (GaussianNoiseState& state, double mean, double deviation) noexcept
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
