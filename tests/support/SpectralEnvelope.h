#pragma once
// The spectral envelope of a sung stretch, for tests that check which vowel was sung: linear prediction
// (autocorrelation method, Levinson-Durbin) fitted to the power spectrum below a band limit, as if the stretch had
// been resampled to twice that limit, and the peaks of the all-pole envelope it gives. Independent of the product's
// own transforms (see SpectrumPeak.h).
#include "tests/support/SpectrumPeak.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace qotest
{
/** The envelope's peaks in hertz, lowest first, of the first length samples (a power of two) of signal: an
    all-pole model of `order` fitted to the spectrum from 0 Hz to bandTop, read every 5 Hz. */
inline std::vector<double> lpcEnvelopePeaks (const float* signal, std::size_t length, double sampleRate,
                                             int order = 12, double bandTop = 5000.0)
{
    const auto x = hannSpectrum (signal, length);
    const auto top = (std::size_t) (bandTop / sampleRate * (double) length);
    if (top < 2 || top >= length / 2 || order < 1)
        return {};

    // The autocorrelation of the band 0 .. bandTop (bins 0 .. top), read as the whole band of a signal at
    // 2 x bandTop: the cosine transform of its power spectrum.
    std::vector<double> r ((std::size_t) order + 1, 0.0);
    for (std::size_t lag = 0; lag < r.size(); ++lag)
        for (std::size_t k = 0; k <= top; ++k)
            r[lag] += std::norm (x[k]) * std::cos (M_PI * (double) k * (double) lag / (double) top)
                      * (k == 0 || k == top ? 0.5 : 1.0);
    if (! (r[0] > 0.0))
        return {};

    // Levinson-Durbin: the predictor a[0 .. order], a[0] = 1.
    std::vector<double> a ((std::size_t) order + 1, 0.0), previous;
    a[0] = 1.0;
    double error = r[0];
    for (int i = 1; i <= order; ++i)
    {
        double sum = r[(std::size_t) i];
        for (int j = 1; j < i; ++j)
            sum += a[(std::size_t) j] * r[(std::size_t) (i - j)];
        const double k = -sum / error;
        previous = a;
        for (int j = 1; j < i; ++j)
            a[(std::size_t) j] = previous[(std::size_t) j] + k * previous[(std::size_t) (i - j)];
        a[(std::size_t) i] = k;
        error *= 1.0 - k * k;
        if (! (error > 0.0))
            return {};
    }

    // The envelope 1 / |A| every 5 Hz, and its local maxima.
    std::vector<double> hz, level;
    for (double f = 50.0; f < bandTop - 50.0; f += 5.0)
    {
        std::complex<double> sum (0.0, 0.0);
        for (std::size_t j = 0; j < a.size(); ++j)
            sum += a[j] * std::polar (1.0, -M_PI * f / bandTop * (double) j);
        hz.push_back (f);
        level.push_back (-20.0 * std::log10 (std::abs (sum)));
    }
    std::vector<double> peaks;
    for (std::size_t i = 1; i + 1 < level.size(); ++i)
        if (level[i] > level[i - 1] && level[i] >= level[i + 1])
            peaks.push_back (hz[i]);
    return peaks;
}
}   // namespace qotest
