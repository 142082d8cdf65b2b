#include "engine/dsp/Biquad.h"

#include <algorithm>
#include <cmath>

namespace Kesto
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double sqrt2 = 1.41421356237309504880;
constexpr double maxDesignFraction = 0.45;   // of the sample rate, i.e. 90 % of Nyquist

Biquad make (double b0, double b1, double b2, double c1, double c2) noexcept
{
    Biquad q;
    q.b0 = (float) b0;
    q.b1 = (float) b1;
    q.b2 = (float) b2;
    q.c1 = (float) c1;
    q.c2 = (float) c2;
    return q;
}

double prewarp (double frequency, double sampleRate) noexcept
{
    return std::tan (pi * clampDesignFrequency (frequency, sampleRate) / sampleRate);
}
}   // namespace

double clampDesignFrequency (double frequency, double sampleRate) noexcept
{
    return std::min (frequency, maxDesignFraction * sampleRate);
}

void Biquad::setCoefficientsFrom (const Biquad& other) noexcept
{
    b0 = other.b0;
    b1 = other.b1;
    b2 = other.b2;
    c1 = other.c1;
    c2 = other.c2;
    resetState();
}

Biquad Biquad::butterworthHighPass (int order, double frequency, double sampleRate) noexcept
{
    const double k = prewarp (frequency, sampleRate);
    if (order == 2)
    {
        const double n = 1.0 / (1.0 + sqrt2 * k + k * k);
        return make (n, -2.0 * n, n, 2.0 * (1.0 - k * k) * n, -(1.0 - sqrt2 * k + k * k) * n);
    }
    if (order == 1)
    {
        const double n = 1.0 / (1.0 + k);
        return make (n, -n, 0.0, (1.0 - k) * n, 0.0);
    }
    return identity();
}

Biquad Biquad::butterworthLowPass (double frequency, double sampleRate) noexcept
{
    const double k = prewarp (frequency, sampleRate);
    const double n = 1.0 / (1.0 + sqrt2 * k + k * k);
    return make (k * k * n, 2.0 * k * k * n, k * k * n, 2.0 * (1.0 - k * k) * n, -(1.0 - sqrt2 * k + k * k) * n);
}

Biquad Biquad::peaking (double gainDb, double frequency, double quality, double sampleRate) noexcept
{
    const double k = prewarp (frequency, sampleRate);
    const double v = std::pow (10.0, std::fabs (gainDb) / 20.0);
    if (gainDb > 0.0)
    {
        const double d = 1.0 / (1.0 + k / quality + k * k);
        return make ((1.0 + v * k / quality + k * k) * d, 2.0 * (k * k - 1.0) * d, (1.0 - v * k / quality + k * k) * d,
                     2.0 * (1.0 - k * k) * d, -(1.0 - k / quality + k * k) * d);
    }
    if (gainDb < 0.0)
    {
        const double d = 1.0 / (1.0 + v * k / quality + k * k);
        return make ((1.0 + k / quality + k * k) * d, 2.0 * (k * k - 1.0) * d, (1.0 - k / quality + k * k) * d,
                     2.0 * (1.0 - k * k) * d, -(1.0 - v * k / quality + k * k) * d);
    }
    return identity();
}

Biquad Biquad::highShelf (double gainDb, double frequency, double quality, double sampleRate) noexcept
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * clampDesignFrequency (frequency, sampleRate) / sampleRate;
    const double cw = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * quality);
    const double sa = 2.0 * std::sqrt (a) * alpha;

    const double b0 = a * ((a + 1.0) + (a - 1.0) * cw + sa);
    const double b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
    const double b2 = a * ((a + 1.0) + (a - 1.0) * cw - sa);
    const double a0 = (a + 1.0) - (a - 1.0) * cw + sa;
    const double a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
    const double a2 = (a + 1.0) - (a - 1.0) * cw - sa;
    return make (b0 / a0, b1 / a0, b2 / a0, -a1 / a0, -a2 / a0);
}

void OnePoleSmoother::setLowPass (double cornerHz, double sampleRate) noexcept
{
    const double k = prewarp (cornerHz, sampleRate);
    b0 = b1 = (float) (k / (1.0 + k));
    c1 = (float) ((1.0 - k) / (1.0 + k));
    x1 = y1 = 0.0f;
}

void BiquadCascade::setStage (int index, const Biquad& design) noexcept
{
    for (auto& channel : stages[index])
        channel.setCoefficientsFrom (design);
}

void BiquadCascade::resetState() noexcept
{
    for (auto& stage : stages)
        for (auto& channel : stage)
            channel.resetState();
}

void processBiquadCascade (BiquadCascade& cascade, const float* const* input, float* const* output,
                           int numSamples) noexcept
{
    for (int c = 0; c < std::min (cascade.numChannels, 2); ++c)
    {
        const float* in = input[c];
        float* out = output[c];
        for (int i = 0; i < numSamples; ++i)
        {
            float x = in[i];
            for (auto& stage : cascade.stages)
                x = stage[c].step (x);
            out[i] = x;
        }
    }
}
}   // namespace Kesto
