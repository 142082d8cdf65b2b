#pragma once
// Polyphase FIR dot products: for every phase p < phases,
// phaseOut[p] = sum over j < taps of coefficients[j*phases + p] * history[j], summed in
// increasing j with one single-precision accumulator per phase (so every variant gives the
// same bits). Specialised for 8, 16 and 32 phases; a generic loop serves any other count.
#include <cstdint>
#include <functional>

namespace Kesto
{
using FirDotProductKernel = std::function<void (const float* coefficients, const float* history, std::uint32_t taps,
                                                float* phaseOut, std::uint32_t phases)>;

/** The kernel for a phase count: the 8-, 16- or 32-phase member, else the generic one. */
FirDotProductKernel makeFirDotProductKernel (std::uint32_t phases);

/** The 8-phase kernel over four history windows at once: phaseOut[8*w + p] is the kernel's
    phaseOut[p] for histories[w], with the same bits as four separate calls. */
void firDotProduct8x4 (const float* coefficients, const float* const* histories, std::uint32_t taps,
                       float* phaseOut) noexcept;

/** out[i] = the sum over r < taps (a multiple of 8) of filters[i][r] * samples[i][r] for i < count, in a
    fixed order that every instruction set gives the same bits for: lane l = r mod 8 sums its products in
    increasing r (multiply, then add), then the lanes are added as ((l0 + l4) + (l2 + l6)) + ((l1 + l5) +
    (l3 + l7)). Several sums run side by side, so their additions overlap. */
using FirDotLanes8Kernel = void (*) (const float* const* filters, const float* const* samples, std::uint32_t taps,
                                     float* out, std::uint32_t count) noexcept;

/** The form for this processor (AVX when it has it; the same bits either way). */
FirDotLanes8Kernel firDotLanes8Kernel() noexcept;

void firDotProductGeneric (const float* coefficients, const float* history, std::uint32_t taps, float* phaseOut,
                           std::uint32_t phases) noexcept;
}   // namespace Kesto
