#pragma once
// In-place single-precision FFTs of power-of-two length on the tables of an FftPlanSet:
// the real transform used by the synthesizers (half spectrum, unscaled inverse) and the
// split-radix complex transforms of half the length it is built on. No allocation, no state.
#include "synthlib/realtime/FftPlanSet.h"

#include <cstdint>

namespace Dorn
{
/** Real FFT of length N in work.data: forward (inverse 0) turns N samples into bins 0..N/2
    (re, im pairs; N + 2 floats) with e^-; inverse (non-zero) turns bins back into N samples
    times N (imaginary parts of bins 0 and N/2 ignored). The table must hold the plan of N. */
void RealFft (const FftPlanTable& table, FftWorkBuffer& work, uint32_t n, int32_t inverse) noexcept;

/** Real transform in the packed layout: sign +1 gives R(0), R(N/2), R(1), I(1), ... with +sin;
    sign -1 is its inverse times N/2. */
void RealFftCore (int32_t n, int32_t sign, float* data, const int32_t* bitReversal, const float* twiddles) noexcept;

/** Complex DFT of n / 2 points (n floats, interleaved) with kernel e^{+2 pi i jk/M}, natural order, unscaled. */
void ComplexFftForward (int32_t n, float* data, const int32_t* bitReversal, const float* twiddles) noexcept;

/** Complex DFT of n / 2 points with kernel e^{-2 pi i jk/M}, natural order, unscaled. */
void ComplexFftBackward (int32_t n, float* data, const int32_t* bitReversal, const float* twiddles) noexcept;

// Stage routines of the complex transforms (in place; twiddle pointers as the callers pass them).
void FftFirstStageForward (int32_t n, float* data, const float* twiddles) noexcept;
void FftFirstStageBackward (int32_t n, float* data, const float* twiddles) noexcept;
void FftRecursiveStages (int32_t n, float* data, int32_t nw, const float* twiddles) noexcept;
void FftLeafStages (int32_t n, int32_t splitFlag, float* data, int32_t nw, const float* twiddles) noexcept;
void FftShortStages (int32_t n, float* data, int32_t nw, const float* twiddles) noexcept;
void FftMiddleStage1 (int32_t m, float* data, const float* twiddles) noexcept;
void FftMiddleStage2 (int32_t m, float* data, const float* twiddles) noexcept;
void FftKernel16First (float* data, const float* twiddles) noexcept;
void FftKernel16Second (float* data, const float* twiddles) noexcept;
void FftBitReverse (int32_t n, const int32_t* bitReversal, float* data) noexcept;
void FftBitReverseConjugate (int32_t n, const int32_t* bitReversal, float* data) noexcept;
}   // namespace Dorn
