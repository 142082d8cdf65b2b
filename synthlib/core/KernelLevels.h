#pragma once
// Internal to the kernel table: the per-level fill functions (one translation unit per level)
// and the helpers the level files share. Only Kernels_avx2.cpp is built with AVX2/FMA/F16C.
#include <cstdint>

#include "synthlib/core/KernelTable.h"

namespace Dorn
{
void KernelFillPlain (KernelTable& table);
void KernelFillSse2 (KernelTable& table);
void KernelFillAvx2 (KernelTable& table);

/** The 32-bit phase word x * 2^24 of the harmonic-cosine kernel. In range, the plain form
    truncates toward zero and the vector forms round to nearest even; a phase whose word does
    not fit in 32 bits is wrapped modulo 2^32 (only the low 24 bits matter), NaN and infinity
    give 0. */
uint32_t HarmonicPhaseWordTruncate (float x);
uint32_t HarmonicPhaseWordNearest (float x);

/** The integer form of half-to-float used at levels 1 and 3 (exponent 31 gives a finite value). */
float HalfToFloatInteger (uint32_t half);

// Single-precision constants of the harmonic-cosine polynomial, as bit patterns.
inline constexpr uint32_t kHarmonicC1Bits = 0xBFC90FAEu;
inline constexpr uint32_t kHarmonicC3Bits = 0x3F25593Cu;
inline constexpr uint32_t kHarmonicC5Bits = 0xBDA2AE79u;
inline constexpr uint32_t kHarmonicC7Bits = 0x3B8DFCA3u;
}   // namespace Dorn
