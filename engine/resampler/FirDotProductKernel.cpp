#include "engine/resampler/FirDotProductKernel.h"

namespace Kesto
{
namespace
{
// Lanes of one accumulator per phase; j ascends, multiply and add stay separate operations
// (this file is compiled without floating-point contraction).
template <std::uint32_t Phases>
__attribute__ ((always_inline)) inline void firFixed (const float* __restrict coefficients, const float* __restrict history, std::uint32_t taps,
                      float* __restrict phaseOut) noexcept
{
    float acc[Phases] = {};
    for (std::uint32_t j = 0; j < taps; ++j)
    {
        const float h = history[j];
        const float* c = coefficients + (std::size_t) j * Phases;
        for (std::uint32_t p = 0; p < Phases; ++p)
            acc[p] += c[p] * h;
    }
    for (std::uint32_t p = 0; p < Phases; ++p)
        phaseOut[p] = acc[p];
}

// The 8-phase case is the one the resampler runs; with AVX one register holds all eight sums.
__attribute__ ((target ("avx"))) void fir8Avx (const float* __restrict coefficients, const float* __restrict history,
                                               std::uint32_t taps, float* __restrict phaseOut) noexcept
{
    firFixed<8> (coefficients, history, taps, phaseOut);
}

void fir8Plain (const float* __restrict coefficients, const float* __restrict history, std::uint32_t taps,
                float* __restrict phaseOut) noexcept
{
    firFixed<8> (coefficients, history, taps, phaseOut);
}

bool cpuHasAvx() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx");
    return has;
}
} // namespace

void firDotProductGeneric (const float* coefficients, const float* history, std::uint32_t taps, float* phaseOut,
                           std::uint32_t phases) noexcept
{
    for (std::uint32_t p = 0; p < phases; ++p)
    {
        float acc = 0.0f;
        for (std::uint32_t j = 0; j < taps; ++j)
            acc += coefficients[(std::size_t) j * phases + p] * history[j];
        phaseOut[p] = acc;
    }
}

FirDotProductKernel makeFirDotProductKernel (std::uint32_t phases)
{
    switch (phases)
    {
        case 8:
            if (cpuHasAvx())
                return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t) { fir8Avx (c, h, taps, out); };
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t) { fir8Plain (c, h, taps, out); };
        case 16:
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t) { firFixed<16> (c, h, taps, out); };
        case 32:
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t) { firFixed<32> (c, h, taps, out); };
        default:
            return [] (const float* c, const float* h, std::uint32_t taps, float* out, std::uint32_t n) { firDotProductGeneric (c, h, taps, out, n); };
    }
}
} // namespace Kesto
