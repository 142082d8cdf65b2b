#pragma once
// Internal: the FFT stage routines chosen once, at load time, between the portable forms and the
// AVX2 forms (RealFft_avx2.cpp). Not part of the library's interface.
#include <cstdint>

namespace Dorn
{
namespace detail
{
void firstStageForwardPlain (int32_t n, float* a, const float* w) noexcept;
void firstStageBackwardPlain (int32_t n, float* a, const float* w) noexcept;
void middleStage1Plain (int32_t m, float* a, const float* w) noexcept;
void middleStage2Plain (int32_t m, float* a, const float* w) noexcept;
void kernel16FirstPlain (float* a, const float* w) noexcept;
void kernel16SecondPlain (float* a, const float* w) noexcept;
void kernel8PairsPlain (float* a, const float* w, uint32_t secondKindMask, int32_t pairs) noexcept;
void kernel16BatchPlain (float* a, const float* wFirst, const float* wSecond, uint32_t secondKindMask,
                         int32_t count) noexcept;
void bitReversePlain (int32_t n, const int32_t* ip, float* a) noexcept;
void bitReverseConjugatePlain (int32_t n, const int32_t* ip, float* a) noexcept;
void postProcessForwardPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept;
void postProcessBackwardPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept;
void postProcessToSpectrumPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept;
void postProcessFromSpectrumPlain (int32_t n, float* a, int32_t nc, const float* c) noexcept;

void firstStageForwardAvx2 (int32_t n, float* a, const float* w) noexcept;
void firstStageBackwardAvx2 (int32_t n, float* a, const float* w) noexcept;
void middleStage1Avx2 (int32_t m, float* a, const float* w) noexcept;
void middleStage2Avx2 (int32_t m, float* a, const float* w) noexcept;
void kernel16FirstAvx2 (float* a, const float* w) noexcept;
void kernel16SecondAvx2 (float* a, const float* w) noexcept;
void kernel8PairsAvx2 (float* a, const float* w, uint32_t secondKindMask, int32_t pairs) noexcept;
void kernel16BatchAvx2 (float* a, const float* wFirst, const float* wSecond, uint32_t secondKindMask,
                        int32_t count) noexcept;
void bitReverseAvx2 (int32_t n, const int32_t* ip, float* a) noexcept;
void bitReverseConjugateAvx2 (int32_t n, const int32_t* ip, float* a) noexcept;
void postProcessForwardAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept;
void postProcessBackwardAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept;
void postProcessToSpectrumAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept;
void postProcessFromSpectrumAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept;

struct FftRoutines
{
    void (*firstStageForward) (int32_t, float*, const float*) noexcept;
    void (*firstStageBackward) (int32_t, float*, const float*) noexcept;
    void (*middleStage1) (int32_t, float*, const float*) noexcept;
    void (*middleStage2) (int32_t, float*, const float*) noexcept;
    void (*kernel16First) (float*, const float*) noexcept;
    void (*kernel16Second) (float*, const float*) noexcept;
    // Pairs of 8-point kernels at a + 32i (first kind) and a + 32i + 16 (second kind when bit i is set).
    void (*kernel8Pairs) (float*, const float*, uint32_t, int32_t) noexcept;
    // 16-point kernels at a + 32i, of the second kind when bit i is set.
    void (*kernel16Batch) (float*, const float*, const float*, uint32_t, int32_t) noexcept;
    void (*bitReverse) (int32_t, const int32_t*, float*) noexcept;
    void (*bitReverseConjugate) (int32_t, const int32_t*, float*) noexcept;
    void (*postProcessForward) (int32_t, float*, int32_t, const float*) noexcept;
    void (*postProcessBackward) (int32_t, float*, int32_t, const float*) noexcept;
    // The same passes for RealFft's half spectrum: the forward one also negates every bin's imaginary
    // part; the backward one reads every bin conjugated and doubled.
    void (*postProcessToSpectrum) (int32_t, float*, int32_t, const float*) noexcept;
    void (*postProcessFromSpectrum) (int32_t, float*, int32_t, const float*) noexcept;
};

/** The routines in use (AVX2 forms when the processor has AVX2 and FMA). */
const FftRoutines& fftRoutines() noexcept;

/** Test hook: forces the portable routines (true) or restores the probed choice (false). */
void fftForcePortableForTesting (bool portable) noexcept;
}   // namespace detail

namespace dispatch
{
inline void firstStageForward (int32_t n, float* a, const float* w) noexcept
{
    detail::fftRoutines().firstStageForward (n, a, w);
}
inline void firstStageBackward (int32_t n, float* a, const float* w) noexcept
{
    detail::fftRoutines().firstStageBackward (n, a, w);
}
inline void middleStage1 (int32_t m, float* a, const float* w) noexcept
{
    detail::fftRoutines().middleStage1 (m, a, w);
}
inline void middleStage2 (int32_t m, float* a, const float* w) noexcept
{
    detail::fftRoutines().middleStage2 (m, a, w);
}
inline void kernel16First (float* a, const float* w) noexcept
{
    detail::fftRoutines().kernel16First (a, w);
}
inline void kernel16Second (float* a, const float* w) noexcept
{
    detail::fftRoutines().kernel16Second (a, w);
}
inline void kernel8Pairs (float* a, const float* w, uint32_t mask, int32_t pairs) noexcept
{
    detail::fftRoutines().kernel8Pairs (a, w, mask, pairs);
}
inline void kernel16Batch (float* a, const float* w1, const float* w2, uint32_t mask, int32_t count) noexcept
{
    detail::fftRoutines().kernel16Batch (a, w1, w2, mask, count);
}
inline void bitReverse (int32_t n, const int32_t* ip, float* a) noexcept
{
    detail::fftRoutines().bitReverse (n, ip, a);
}
inline void bitReverseConjugate (int32_t n, const int32_t* ip, float* a) noexcept
{
    detail::fftRoutines().bitReverseConjugate (n, ip, a);
}
inline void postProcessForward (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    detail::fftRoutines().postProcessForward (n, a, nc, c);
}
inline void postProcessBackward (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    detail::fftRoutines().postProcessBackward (n, a, nc, c);
}
inline void postProcessToSpectrum (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    detail::fftRoutines().postProcessToSpectrum (n, a, nc, c);
}
inline void postProcessFromSpectrum (int32_t n, float* a, int32_t nc, const float* c) noexcept
{
    detail::fftRoutines().postProcessFromSpectrum (n, a, nc, c);
}
}   // namespace dispatch
}   // namespace Dorn
