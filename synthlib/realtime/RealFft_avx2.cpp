// AVX2 forms of the FFT stage routines (selected at run time by RealFftDispatch).
#include "realtime/RealFftDispatch.h"

namespace Dorn::detail
{
void firstStageForwardAvx2 (int32_t n, float* a, const float* w) noexcept { firstStageForwardPlain (n, a, w); }
void firstStageBackwardAvx2 (int32_t n, float* a, const float* w) noexcept { firstStageBackwardPlain (n, a, w); }
void middleStage1Avx2 (int32_t m, float* a, const float* w) noexcept { middleStage1Plain (m, a, w); }
void middleStage2Avx2 (int32_t m, float* a, const float* w) noexcept { middleStage2Plain (m, a, w); }
void kernel16FirstAvx2 (float* a, const float* w) noexcept { kernel16FirstPlain (a, w); }
void kernel16SecondAvx2 (float* a, const float* w) noexcept { kernel16SecondPlain (a, w); }
void bitReverseAvx2 (int32_t n, const int32_t* ip, float* a) noexcept { bitReversePlain (n, ip, a); }
void bitReverseConjugateAvx2 (int32_t n, const int32_t* ip, float* a) noexcept { bitReverseConjugatePlain (n, ip, a); }
void postProcessForwardAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept { postProcessForwardPlain (n, a, nc, c); }
void postProcessBackwardAvx2 (int32_t n, float* a, int32_t nc, const float* c) noexcept { postProcessBackwardPlain (n, a, nc, c); }
} // namespace Dorn::detail
