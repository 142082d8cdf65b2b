/*
 * Computes band levels in two steps: the setup turns the configuration into band edges in Hz and a
 * linear floor, and the per-spectrum call weights the bins with triangles spanned by three
 * neighbouring edges. The edges are equally spaced on the configured scale and then mapped back to
 * Hz, so the two scale functions must stay inverses of each other. The setup has to succeed first,
 * because the per-spectrum call relies on ascending edges and checks nothing itself.
 */
#include "synthlib/realtime/TriangularFilterbank.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Dorn
{
namespace
{
constexpr float pi = 3.14159265358979323846f;
constexpr float slaneyLinearStep = 66.666664f;
// The linear and logarithmic pieces meet at this value: 1000 / 66.666664 is about 15.000001, which
// keeps the scale continuous at 1000 Hz.
constexpr float slaneyBreak = 15.000001f;
constexpr float slaneyLogStep = 0.068751775f;
}   // namespace

float FilterbankScaleFromHz (const AnalysisConfig& config, float f) noexcept
{
    if (config.frequencyScale == 1)
        return 2595.0f * std::log10 (1.0f + f / 700.0f);
    if (config.frequencyScale == 2)
    {
        // At half the sample rate w is pi and the sine vanishes, so the scale ends at 1. A
        // coefficient of 0 leaves it linear in frequency.
        const float a = config.warpCoefficient;
        const float w = 2.0f * pi * f / config.sampleRate;
        return (w + 2.0f * std::atan (a * std::sin (w) / (1.0f - a * std::cos (w)))) / pi;
    }
    if (f < 1000.0f)
        return f / slaneyLinearStep;
    return slaneyBreak + std::log (f / 1000.0f) / slaneyLogStep;
}

float FilterbankScaleToHz (const AnalysisConfig& config, float u) noexcept
{
    if (config.frequencyScale == 1)
        return 700.0f * (std::pow (10.0f, u / 2595.0f) - 1.0f);
    if (config.frequencyScale == 2)
    {
        // The inverse is the same warp with the sign of the coefficient flipped.
        const float a = config.warpCoefficient;
        const float t = pi * u;
        return config.sampleRate * 0.5f * (t + 2.0f * std::atan (-a * std::sin (t) / (1.0f + a * std::cos (t)))) / pi;
    }
    if (u < slaneyBreak)
        return u * slaneyLinearStep;
    return 1000.0f * std::exp ((u - slaneyBreak) * slaneyLogStep);
}

// The ascent check is written as a negated comparison so that a NaN edge fails it too. The config
// and the edges are already replaced when it throws while the floor keeps its former value, so a
// filterbank whose setup threw must not be applied.
void TriangularFilterbankInit (TriangularFilterbank& fb, const AnalysisConfig& config)
{
    fb.config = config;
    const int32_t bands = config.bandCount;
    fb.edges.assign (static_cast<size_t> (std::max (bands + 2, 0)), 0.0f);

    const float lo = FilterbankScaleFromHz (config, config.minFrequency);
    const float hi = FilterbankScaleFromHz (config, config.maxFrequency);
    const float nyquist = 0.5f * config.sampleRate;
    for (int32_t i = 0; i < bands + 2; ++i)
    {
        // With 3 bands, five edges split lo to hi into four equal steps, and band i spans edges i
        // to i + 2.
        const float u = static_cast<float> (i) * (hi - lo) / static_cast<float> (bands + 1) + lo;
        // A band reaching past half the sample rate would read bins the half spectrum lacks.
        fb.edges[static_cast<size_t> (i)] = std::min (FilterbankScaleToHz (config, u), nyquist);
    }
    // Equal neighbouring edges make a band of zero width (a division by zero in its weights).
    for (size_t i = 1; i < fb.edges.size(); ++i)
        if (! (fb.edges[i] > fb.edges[i - 1]))
            throw std::runtime_error ("Filterbank band edges must ascend.");

    // The floor is converted with the same factor the levels use: -100 dB becomes 1e-10 for power
    // and 1e-5 for magnitude.
    fb.floor =
        config.powerSpectrum ? std::pow (10.0f, config.floorDb / 10.0f) : std::pow (10.0f, config.floorDb / 20.0f);
}

void TriangularFilterbankApply (const TriangularFilterbank& fb, const float* spectrum, float* out,
                                bool addFloor) noexcept
{
    const int32_t bands = fb.config.bandCount;
    const float length = static_cast<float> (fb.config.fftSize);
    const float rate = fb.config.sampleRate;
    const float scale = fb.config.powerSpectrum ? 10.0f : 20.0f;
    const float* e = fb.edges.data();
    for (int32_t i = 0; i < bands; ++i)
    {
        const float left = e[i], centre = e[i + 1], right = e[i + 2];
        // Edges of 100, 200 and 300 Hz at 32 kHz with 1024 points fall on bins 3.2, 6.4 and 9.6,
        // so bins 4 to 9 are read. Bin 6 gets min (1.125, 0.875) = 0.875, times a norm of 2 / 200.
        const float lb = left * length / rate, cb = centre * length / rate, rb = right * length / rate;
        // Rounding inwards keeps both slopes from going negative, and the clamped edges keep last
        // within fftSize / 2.
        const int32_t first = static_cast<int32_t> (std::ceil (lb));
        const int32_t last = static_cast<int32_t> (rb);
        float sum = 0.0f;
        // A band narrower than the bin spacing may hold no bin; its sum stays 0 and its level
        // comes out at the configured floor.
        if (first <= last)
        {
            const float norm = 2.0f / (right - left);
            for (int32_t k = first; k <= last; ++k)
            {
                const float fk = static_cast<float> (k);
                const float rise = (fk - lb) / (cb - lb);
                const float fall = 1.0f - (fk - cb) / (rb - cb);
                sum = sum + std::min (fall, rise) * norm * spectrum[k];
            }
        }
        out[i] = addFloor ? scale * std::log10 (sum + fb.floor) : scale * std::log10 (std::max (fb.floor, sum));
    }
}
}   // namespace Dorn
