#pragma once
// The circle constants the signal code shares, in the precisions it computes with.

namespace Dorn
{
inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kTwoPi = 6.28318530717958647692f;
inline constexpr double kTwoPiDouble = 6.28318530717958647692;
}   // namespace Dorn
