#include "engine/resampler/BesselI0.h"

#include <cmath>

namespace Kesto
{
namespace
{
// Power series of I0 in t = x^2/16, truncated after (x^2/4)^12/(12!)^2, highest degree first.
constexpr float seriesRow[13] = { 8.52468235e-11f,
                                  2.59666e-09f,
                                  7.96899968e-08f,
                                  1.99067108e-06f,
                                  4.03124686e-05f,
                                  0.000644998741f,
                                  0.00790123455f,
                                  0.0711111128f,
                                  0.444444448f,
                                  1.77777779f,
                                  4.0f,
                                  4.0f,
                                  1.0f };

// Beyond the window's range: the full series in double while it converges quickly, then the
// asymptotic expansion exp(a)/sqrt(2 pi a) * sum of ((2k-1)!!)^2 / (k! (8a)^k).
double seriesI0 (double a) noexcept
{
    const double q = a * a / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k)
    {
        term *= q / ((double) k * k);
        sum += term;
    }
    return sum;
}

double asymptoticI0 (double a) noexcept
{
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 12; ++k)
    {
        const double odd = 2.0 * k - 1.0;
        term *= odd * odd / (k * 8.0 * a);
        sum += term;
    }
    return std::exp (a) / std::sqrt (2.0 * 3.14159265358979323846 * a) * sum;
}
}   // namespace

float besselI0 (float x) noexcept
{
    const float a = std::fabs (x);
    if (a < 4.0f)   // t < 1: the truncated series row, exact to float precision here
    {
        const float t = x * x / 16.0f;
        float r = seriesRow[0];
        for (int i = 1; i < 13; ++i)
            r = r * t + seriesRow[i];
        return r;
    }
    if (a < 30.0f)
        return (float) seriesI0 (a);
    return (float) asymptoticI0 (a);
}
}   // namespace Kesto
