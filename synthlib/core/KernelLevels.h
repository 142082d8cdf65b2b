#pragma once
// Internal to the kernel table: the per-level fill functions (one translation unit per level)
// and the helpers the level files share. Only the *_avx2.cpp files are built with AVX2/FMA/F16C.
#include <cstdint>

#include "synthlib/core/KernelTable.h"

namespace Dorn
{
void KernelFillPlain (KernelTable& table);
void KernelFillSse2 (KernelTable& table);
void KernelFillAvx2 (KernelTable& table);

/** One panel of a block matrix times several frames: for f < frames,
    ys[f][yOffset + r] (+)= sum over j < n of W[r + j*stride] * xs[f][j] for the panel's `stride` rows,
    each element exactly as the level's single-frame strip kernels compute it. */
using FramePanelF32 = void (*) (const float* W, const float* const* xs, float* const* ys, int32_t yOffset,
                                int32_t frames, int32_t n, int32_t stride, bool accumulate);
using FramePanelF16 = void (*) (const uint16_t* W, const float* const* xs, float* const* ys, int32_t yOffset,
                                int32_t frames, int32_t n, int32_t stride, bool accumulate);

/** A level's multi-frame panel forms, and the 96-row strip kernels they give the bits of (a table whose
    slots hold those kernels may use them). Constant data, so reading it runs no code of the level. */
struct FramePanelKernels
{
    FramePanelF32 f32;
    FramePanelF16 f16;
    KernelStripF32 setF32R96;
    KernelStripF32 accF32R96;
    KernelStripF16 setF16R96;
    KernelStripF16 accF16R96;
};

extern const FramePanelKernels kFramePanelsAvx2;

/** Lane sums of several rows' dot products (see KernelDotLanes8RowSums), and the dot-product kernel whose
    bits they give (a table whose slot holds it may use them). */
using RowSumsKernel = void (*) (const float* a, const float* rowsBase, uint32_t first, uint32_t mask,
                                int64_t rowStride, int32_t groups, float* out, int32_t count);
struct RowSumKernels
{
    KernelDotLanes8 dotLanes8;
    RowSumsKernel rowSums;
};

extern const RowSumKernels kRowSumsAvx2;

/** A level's forms of the network's element-wise activations: out[j] = f (in[j]) for j < n (in may equal
    out), each value bit for bit the scalar form of FastActivations.h; the gate gives
    out[j] = tanh (in[j]) x sigmoid (in[R + j]) for j < R (out may equal in). */
using ActivationKernel = void (*) (const float* in, float* out, int32_t n);
struct ActivationKernels
{
    ActivationKernel pow2;
    ActivationKernel sigmoid;
    ActivationKernel tanh;
    ActivationKernel leaky;
    ActivationKernel clippedLeaky;
    ActivationKernel gate;
};

extern const ActivationKernels kActivationsAvx2;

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
