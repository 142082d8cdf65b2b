#pragma once
// Modified Bessel function of the first kind, order 0, in single precision (Kaiser windows).

namespace Kesto
{
float besselI0 (float x) noexcept;
}
