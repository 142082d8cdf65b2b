/*
 * Holds one table of portable and one of AVX2 routines and hands out a reference to the one in
 * use. The first request stores the choice in an atomic pointer that later calls just read, and
 * the test hook overwrites that pointer.
 */
#include "synthlib/realtime/RealFftDispatch.h"

#include <atomic>

namespace Dorn::detail
{
namespace
{
// Entries are matched to FftRoutines by position; swapping two of equal signature would still
// compile.
constexpr FftRoutines portable {
    firstStageForwardPlain,     firstStageBackwardPlain,      middleStage1Plain,
    middleStage2Plain,          kernel16FirstPlain,           kernel16SecondPlain,
    kernel8PairsPlain,          kernel16BatchPlain,           bitReversePlain,
    bitReverseConjugatePlain,   postProcessForwardPlain,      postProcessBackwardPlain,
    postProcessToSpectrumPlain, postProcessFromSpectrumPlain,
};

constexpr FftRoutines vector256 {
    firstStageForwardAvx2,     firstStageBackwardAvx2,      middleStage1Avx2,
    middleStage2Avx2,          kernel16FirstAvx2,           kernel16SecondAvx2,
    kernel8PairsAvx2,          kernel16BatchAvx2,           bitReverseAvx2,
    bitReverseConjugateAvx2,   postProcessForwardAvx2,      postProcessBackwardAvx2,
    postProcessToSpectrumAvx2, postProcessFromSpectrumAvx2,
};

bool probeAvx2() noexcept
{
    // Prepares the processor data, since this probe runs during static initialization.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
}

const bool hasAvx2 = probeAvx2();
std::atomic<const FftRoutines*> current { nullptr };
}   // namespace

const FftRoutines& fftRoutines() noexcept
{
    // Relaxed order is enough: both tables are compile-time constants.
    const FftRoutines* r = current.load (std::memory_order_relaxed);
    if (r == nullptr)
    {
        r = hasAvx2 ? &vector256 : &portable;
        current.store (r, std::memory_order_relaxed);
    }
    return *r;
}

void fftForcePortableForTesting (bool forcePortable) noexcept
{
    current.store (forcePortable ? &portable : (hasAvx2 ? &vector256 : &portable), std::memory_order_relaxed);
}
}   // namespace Dorn::detail
