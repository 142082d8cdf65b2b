/*
 * Turns a stretch of two output rings into band levels: the samples are summed, windowed and
 * transformed, and the magnitudes, warped or not, pass through one filterbank. Init builds the
 * plan, window and buffers that Run then reuses without allocating, so Run needs a completed Init
 * and cannot follow a Release. The plan's work buffer holds first the samples and then the
 * spectrum, so two calls must not share a record at the same time.
 */
#include "synthlib/realtime/OutputAnalysis.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

#include "synthlib/core/MathConstants.h"
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/SpectralFrameStep.h"

namespace Dorn
{
namespace
{
}

void OutputAnalysisInit (OutputAnalysis& a, const std::vector<AnalysisConfig>& configs)
{
    a.settings = configs.size();
    a.firstBands = configs.front().bandCount;
    TriangularFilterbankInit (a.filterbank, configs[1]);
    FftPlanSetInit (a.fft, uint32_t (configs[1].fftSize), uint32_t (configs[1].fftSize));
    a.window.assign (size_t (kOutputAnalysisLength), 0.0f);
    float sum = 0.0f;
    for (int32_t j = 0; j < kOutputAnalysisLength; ++j)
    {
        const float h = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (j) / 1024.0f);
        a.window[size_t (j)] = h;
        sum += h;
    }
    // The Hann weights sum to about 512, so this is about 256; dividing by it makes a sine of
    // amplitude 1 centred on an inner bin read as magnitude 1.
    a.windowHalfSum = sum / 2.0f;
    a.magnitudes.assign (size_t (kOutputAnalysisLength / 2 + 1), 0.0f);
    a.levels.assign (size_t (kOutputAnalysisLength / 2 + 1), 0.0f);
}

void OutputAnalysisRelease (OutputAnalysis& a) noexcept
{
    a.settings = 0;
    a.firstBands = 0;
    a.filterbank = TriangularFilterbank {};
    FftPlanSetRelease (a.fft);
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<float>().swap (a.window);
    std::vector<float>().swap (a.magnitudes);
    std::vector<float>().swap (a.levels);
}

void OutputAnalysisRun (OutputAnalysis& a, const float* harmonicOut, const float* noiseOut, uint32_t ringMask,
                        uint32_t from, float formantShift, float* bandLevels) noexcept
{
    float* x = a.fft.work.data();
    const float* window = a.window.data();
    const float halfSum = a.windowHalfSum;
    // The window's reach in contiguous pieces of the rings; each value is windowed, then divided.
    for (uint32_t j = 0; j < uint32_t (kOutputAnalysisLength);)
    {
        // The mask wraps the position, which needs a power-of-two ring. With ringMask 4095 and
        // from 3584, the first piece is 512 samples up to the ring's end and the second is 512
        // from index 0.
        const uint32_t i = (from + j) & ringMask;
        const uint32_t piece = std::min (uint32_t (kOutputAnalysisLength) - j, ringMask + 1u - i);
        const float* h = harmonicOut + i;
        const float* n = noiseOut + i;
        for (uint32_t q = 0; q < piece; ++q)
            x[j + q] = ((h[q] + n[q]) * window[j + q]) / halfSum;
        j += piece;
    }
    // The transform works in place: from here x holds 513 pairs of real and imaginary parts.
    RealFft (*a.fft.table, a.fft.work, uint32_t (kOutputAnalysisLength), 0);

    constexpr int32_t last = kOutputAnalysisLength / 2;
    float* A = a.magnitudes.data();
    if (formantShift == 0.0f)
    {
        // Without a formant shift the warp is the identity: the magnitudes themselves, four bins at a
        // time (a square root that is not a number stays so, as std::max keeps it).
        const __m128 least = _mm_set1_ps (kSmallestNormal);
        int32_t k = 0;
        for (; k + 4 <= last; k += 4)
        {
            const __m128 p = _mm_loadu_ps (x + 2 * k), q = _mm_loadu_ps (x + 2 * k + 4);
            const __m128 re = _mm_shuffle_ps (p, q, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps (p, q, _MM_SHUFFLE (3, 1, 3, 1));
            const __m128 power = _mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im));
            // The order of operands matters: _mm_max_ps returns its second one when either is not
            // a number.
            _mm_storeu_ps (A + k, _mm_max_ps (least, _mm_sqrt_ps (power)));
        }
        // The vector loop ends after bin 511, which leaves bin 512 for this one.
        for (; k <= last; ++k)
            A[k] = std::max (std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]), kSmallestNormal);
    }
    else
    {
        float* level = a.levels.data();
        for (int32_t k = 0; k <= last; ++k)
        {
            const float mag = std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
            // The floor is 20 log10 of the smallest normal float; it keeps minus infinity out of
            // the interpolation below, where a difference of two infinities would not be a number.
            level[k] = mag < kSmallestNormal ? -758.59558f : 20.0f * std::log10 (mag);
        }
        const float alpha = formantShift;
        for (int32_t k = 0; k <= last; ++k)
        {
            const float w = kTwoPi * static_cast<float> (k) / 1024.0f;
            // Bin k takes its level from place theta, which stays at k for bins 0 and 512. With
            // alpha 0.1, bin 256 reads at about 288.5, so a positive shift moves spectral features
            // down.
            const float theta =
                (w + 2.0f * std::atan (alpha * std::sin (w) / (1.0f - alpha * std::cos (w)))) * 1024.0f / kTwoPi;
            float r = std::floor (theta);
            // Rounding may push theta just past the ends, and a theta that is not a number becomes
            // 0, so the cast and the index stay valid.
            r = r >= 0.0f ? (r <= float (last) ? r : float (last)) : 0.0f;
            const int32_t i = static_cast<int32_t> (r);
            const float v = i == last ? level[last] : level[i] + (theta - r) * (level[i + 1] - level[i]);
            A[k] = std::pow (10.0f, 0.05f * v);
        }
    }

    // bandLevels must hold firstBands + (settings - 1) * bands floats; those before firstBands are
    // left untouched.
    const int32_t b = a.firstBands;
    const int32_t bands = a.filterbank.config.bandCount;
    float* out = bandLevels + b;
    TriangularFilterbankApply (a.filterbank, A, out, false);
    // Every further setting uses the second setting's filterbank on the same spectrum.
    for (size_t c = 2; c < a.settings; ++c)
        std::copy (out, out + bands, out + int64_t (c - 1) * bands);
}
}   // namespace Dorn
