#pragma once
// The single-precision constants of the fast activations, as bit patterns. Kept apart from the
// functions so that the AVX2 translation unit can read them without compiling any inline function
// that another file's callers could end up linked to.
#include <bit>

namespace Dorn::FastActivation
{
inline constexpr float kPow2Bias = std::bit_cast<float> (0x42F28C51u);     // 121.2740575
inline constexpr float kPow2Num = std::bit_cast<float> (0x41DDD2FEu);      // 27.7280233
inline constexpr float kPow2Den = std::bit_cast<float> (0x409AF5F8u);      // 4.84252568
inline constexpr float kPow2Lin = std::bit_cast<float> (0x3FBEBC8Du);      // 1.49012907
inline constexpr float kNegLog2e = std::bit_cast<float> (0xBFB8AA3Bu);     // -1.442695040
inline constexpr float kLog2e = std::bit_cast<float> (0x3FB8AA3Bu);        // 1.442695040
inline constexpr float kLeakySlope = std::bit_cast<float> (0x3C23D70Au);   // 0.01
inline constexpr float kLeakyCap = 4.0f;
inline constexpr float kLargestBelow2p32 = 4294967040.0f;
}   // namespace Dorn::FastActivation
