#pragma once
// Branch-free single-precision approximations of 2^x, the logistic sigmoid and tanh used by the
// network frame step (and the recurrent encoder's gates), plus the leaky ReLU forms. Every
// operation is rounded as written, so results are bit-exact across builds.
#include <bit>
#include <cstdint>

namespace FastActivation
{
inline constexpr float kPow2Bias = std::bit_cast<float> (0x42F28C51u);      // 121.2740575
inline constexpr float kPow2Num = std::bit_cast<float> (0x41DDD2FEu);       // 27.7280233
inline constexpr float kPow2Den = std::bit_cast<float> (0x409AF5F8u);       // 4.84252568
inline constexpr float kPow2Lin = std::bit_cast<float> (0x3FBEBC8Du);       // 1.49012907
inline constexpr float kNegLog2e = std::bit_cast<float> (0xBFB8AA3Bu);      // -1.442695040
inline constexpr float kLog2e = std::bit_cast<float> (0x3FB8AA3Bu);         // 1.442695040
inline constexpr float kLeakySlope = std::bit_cast<float> (0x3C23D70Au);    // 0.01
inline constexpr float kLeakyCap = 4.0f;
inline constexpr float kLargestBelow2p32 = 4294967040.0f;
} // namespace FastActivation

/** 2^p by the fast exponent-field construction. Arguments whose result pattern would leave
    [0, 2^32) saturate instead of converting out of range. */
inline float fastPow2 (float p)
{
    using namespace FastActivation;
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float c = p > -126.0f ? p : -126.0f;                // NaN reads as -126
    const float cw = c < 1.0e9f ? c : 1.0e9f;                 // keeps the integer conversion defined
    const int32_t w = static_cast<int32_t> (cw);
    const float z = (c - static_cast<float> (w)) + offset;
    const float v = ((c + kPow2Bias) + kPow2Num / (kPow2Den - z)) - kPow2Lin * z;
    float scaled = v * 8388608.0f;
    scaled = scaled > 0.0f ? scaled : 0.0f;
    scaled = scaled < kLargestBelow2p32 ? scaled : kLargestBelow2p32;
    return std::bit_cast<float> (static_cast<uint32_t> (scaled));
}

inline float fastSigmoid (float x)
{
    return 1.0f / (1.0f + fastPow2 (x * FastActivation::kNegLog2e));
}

inline float fastTanh (float x)
{
    return 2.0f / (1.0f + fastPow2 ((x * -2.0f) * FastActivation::kLog2e)) - 1.0f;
}

inline float leaky (float x)
{
    return 0.0f <= x ? x : FastActivation::kLeakySlope * x;
}

inline float clippedLeaky (float x)
{
    const float y = leaky (x);
    return y < FastActivation::kLeakyCap ? y : FastActivation::kLeakyCap;
}
