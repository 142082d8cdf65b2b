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

void firDotProductGeneric (const float* coefficients, const float* history, std::uint32_t taps, float* phaseOut,
                           std::uint32_t phases) noexcept;
}   // namespace Kesto
