#pragma once
// The frequency of the strongest spectral peak of a signal, for tests that check a tone's pitch: a plain
// radix-2 FFT of a Hann-windowed stretch (kept here, apart from the product's own transforms, so the
// check does not lean on the code under test) and a parabolic fit over the peak's three bins.
#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace qotest
{
/** In-place radix-2 transform (e^(-i) convention) of x, whose size is a power of two. */
inline void fftInPlace (std::vector<std::complex<double>>& x)
{
    const std::size_t length = x.size();
    for (std::size_t i = 1, j = 0; i < length; ++i)
    {
        std::size_t bit = length >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (std::size_t size = 2; size <= length; size <<= 1)
    {
        const auto step = std::polar (1.0, -2.0 * M_PI / (double) size);
        for (std::size_t start = 0; start < length; start += size)
        {
            std::complex<double> w (1.0, 0.0);
            for (std::size_t k = 0; k < size / 2; ++k)
            {
                const auto a = x[start + k];
                const auto b = x[start + k + size / 2] * w;
                x[start + k] = a + b;
                x[start + k + size / 2] = a - b;
                w *= step;
            }
        }
    }
}

/** The first length samples (a power of two) of signal, Hann-windowed and transformed. */
inline std::vector<std::complex<double>> hannSpectrum (const float* signal, std::size_t length)
{
    std::vector<std::complex<double>> x (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (length - 1));
        x[i] = (double) signal[i] * w;
    }
    fftInPlace (x);
    return x;
}

/** The peak frequency in hertz of the first length samples (a power of two) of signal. */
inline double spectrumPeakHz (const float* signal, std::size_t length, double sampleRate)
{
    const auto x = hannSpectrum (signal, length);

    std::size_t best = 1;
    for (std::size_t k = 1; k < length / 2; ++k)
        if (std::abs (x[k]) > std::abs (x[best]))
            best = k;
    const double a = std::log (std::abs (x[best - 1]) + 1e-30);
    const double b = std::log (std::abs (x[best]) + 1e-30);
    const double c = std::log (std::abs (x[best + 1]) + 1e-30);
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) best + offset) * sampleRate / (double) length;
}

/** The pitch in cents from one frequency to another. */
inline double centsBetween (double fromHz, double toHz)
{
    return 1200.0 * std::log2 (toHz / fromHz);
}
}   // namespace qotest
