#pragma once
// One-pole envelope follower with separate attack and release times, used for level meters
// and for the compressors' gain-reduction smoothing.
#include <cmath>

namespace Kesto
{
struct LevelFollower
{
    float sampleRate = 0.0f;
    float attackSeconds = 0.0f;
    float releaseSeconds = 0.0f;
    bool rectify = false;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float value = 0.0f;

    /** Sets rate, times and rectification, computes both coefficients and clears the value. */
    void setup (float newSampleRate, float newAttackSeconds, float newReleaseSeconds, bool shouldRectify) noexcept
    {
        sampleRate = newSampleRate;
        attackSeconds = newAttackSeconds;
        releaseSeconds = newReleaseSeconds;
        rectify = shouldRectify;
        attackCoefficient = coefficientFor (attackSeconds, sampleRate);
        releaseCoefficient = coefficientFor (releaseSeconds, sampleRate);
        value = 0.0f;
    }

    float step (float x) noexcept
    {
        const float v = rectify ? std::fabs (x) : x;
        value += (v - value) * (v > value ? attackCoefficient : releaseCoefficient);
        return value;
    }

    static float coefficientFor (float seconds, float rate) noexcept
    {
        return 1.0f - std::exp (-1.0f / (seconds * rate));
    }
};
}   // namespace Kesto
