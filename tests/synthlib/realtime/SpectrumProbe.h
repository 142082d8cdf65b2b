#pragma once
// Measuring the synthesizer's output: the Hann-windowed spectrum at chosen frequencies in double
// precision, and the frequency of a peak by parabolic interpolation of its level.
#include <cmath>
#include <vector>

namespace synthtest
{
/** |X(f)| of the Hann-windowed signal at bin position k (k may be fractional), normalised so a
    sinusoid of amplitude A reads A. */
inline double hannMagnitude (const std::vector<float>& x, double k)
{
    const size_t n = x.size();
    const double pi = 3.14159265358979323846;
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * double (i) / double (n));
        const double a = 2.0 * pi * k * double (i) / double (n);
        re += w * x[i] * std::cos (a);
        im -= w * x[i] * std::sin (a);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

/** Frequency in Hz of the strongest bin within +-window Hz of `near`, refined by a parabola
    through the levels (dB) of it and its neighbours. */
inline double peakFrequency (const std::vector<float>& x, double sampleRate, double near, double window)
{
    const double binHz = sampleRate / double (x.size());
    const int lo = int ((near - window) / binHz), hi = int ((near + window) / binHz) + 1;
    int best = lo;
    double bestMag = -1.0;
    for (int k = lo; k <= hi; ++k)
    {
        const double m = hannMagnitude (x, k);
        if (m > bestMag)
        {
            bestMag = m;
            best = k;
        }
    }
    const double a = 20.0 * std::log10 (hannMagnitude (x, best - 1));
    const double b = 20.0 * std::log10 (bestMag);
    const double c = 20.0 * std::log10 (hannMagnitude (x, best + 1));
    const double delta = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + delta) * binHz;
}

inline double cents (double f, double reference)
{
    return 1200.0 * std::log2 (f / reference);
}
}   // namespace synthtest
