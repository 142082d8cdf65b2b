#pragma once
// Second-order, critically damped low-pass (direct form I, feedback stored negated) used to
// smooth control values such as pitch shift, air gain, output level and mix.
#include <cmath>

#include "engine/dsp/Biquad.h"

namespace Kesto
{
/** A biquad record whose coefficients start at zero (it passes nothing until designed). */
struct ParameterSmoother : Biquad
{
    ParameterSmoother() noexcept { b0 = 0.0f; }

    /** Two cascaded bilinear one-pole low-passes at cornerHz for stepRate steps per second,
        computed in single precision; the state is cleared. */
    void setCascadedOnePoleLowPass (float cornerHz, float stepRate) noexcept
    {
        const float t = std::tan (3.14159265f * cornerHz / stepRate);
        const float g = t / (1.0f + t);
        const float p = (1.0f - t) / (1.0f + t);
        b0 = g * g;
        b1 = 2.0f * g * g;
        b2 = g * g;
        c1 = 2.0f * p;
        c2 = -(p * p);
        resetState();
    }

    /** The fixed coefficients of a 10 Hz smoother stepped at 32000 Hz (the model rate). */
    void setFixedModelRateCoefficients() noexcept
    {
        b0 = 9.619397e-07f;
        b1 = 1.923879e-06f;
        b2 = 9.619397e-07f;
        c1 = 1.996077f;
        c2 = -0.9960807f;
        resetState();
    }
};
}   // namespace Kesto
