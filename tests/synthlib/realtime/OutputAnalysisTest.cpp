#include "synthlib/realtime/OutputAnalysis.h"

#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/SpectralFrameStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace outputAnalysisTest
{

using namespace Dorn;

namespace
{
/** The analysis of the identity warp one sample and one bin at a time: window, then divide, the
    transform, the magnitudes kept at least the smallest normal, the second setting's filterbank. */
void referenceAnalysis (OutputAnalysis& a, const float* harmonicOut, const float* noiseOut, uint32_t ringMask,
                        uint32_t from, float* bandLevels)
{
    float* x = a.fft.work.data();
    for (uint32_t j = 0; j < uint32_t (kOutputAnalysisLength); ++j)
    {
        const uint32_t i = (from + j) & ringMask;
        x[j] = (harmonicOut[i] + noiseOut[i]) * a.window[j];
    }
    for (int32_t j = 0; j < kOutputAnalysisLength; ++j)
        x[j] /= a.windowHalfSum;
    RealFft (*a.fft.table, a.fft.work, uint32_t (kOutputAnalysisLength), 0);
    float* A = a.magnitudes.data();
    for (int32_t k = 0; k <= kOutputAnalysisLength / 2; ++k)
        A[k] = std::max (std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]), kSmallestNormal);
    float* out = bandLevels + a.firstBands;
    TriangularFilterbankApply (a.filterbank, A, out, false);
    for (size_t c = 2; c < a.settings; ++c)
        std::copy (out, out + a.filterbank.config.bandCount, out + int64_t (c - 1) * a.filterbank.config.bandCount);
}

/** How many values differ in their bits; a NaN matches any NaN, since its sign and payload follow the operand
    order the compiler picks for a commutative operation, which the language leaves open. */
size_t differingBits (const std::vector<float>& a, const std::vector<float>& b)
{
    size_t differing = a.size() == b.size() ? 0 : std::max (a.size(), b.size());
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0 && ! (std::isnan (a[i]) && std::isnan (b[i])))
            ++differing;
    return differing;
}
}   // namespace

TEST (OutputAnalysis, IdentityWarpGivesTheOneByOneBitsAcrossTheRingsEnd)
{
    // Three settings (the first measured elsewhere), rings of 2048 and 1024 samples read from every kind
    // of start: at the beginning, across the end, ending on it. The signal holds silence, subnormals,
    // signed zeros, a large value and an infinity in one case, so that magnitudes at and below the
    // smallest normal, infinities and NaN all take their branch.
    std::vector<AnalysisConfig> configs (3);
    configs[0].bandCount = 40;
    for (size_t c = 1; c < 3; ++c)
        configs[c].bandCount = 24;
    struct Case
    {
        const char* what;
        uint32_t ringMask, from;
        int signal;   // 0 ordinary, 1 mostly silent with subnormals and signed zeros, 2 with an infinity
    };
    const Case cases[] = {
        { "from the ring's start", 2047, 0, 0 },     { "across the ring's end", 2047, 1500, 0 },
        { "ending on the ring's end", 2047, 1024, 0 }, { "a ring of the window's length", 1023, 700, 0 },
        { "near silence", 2047, 2000, 1 },           { "an infinity", 2047, 300, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        OutputAnalysis fast, slow;
        OutputAnalysisInit (fast, configs);
        OutputAnalysisInit (slow, configs);
        const size_t ring = size_t (c.ringMask) + 1;
        std::vector<float> harmonic (ring), noise (ring);
        uint32_t v = 99;
        for (size_t i = 0; i < ring; ++i)
        {
            v = v * 1664525u + 1013904223u;
            const float h = float (int32_t (v >> 8) % 20000) * 0.00005f, n = float (int32_t (v >> 12) % 300) * 0.0001f;
            harmonic[i] = c.signal == 1 ? ((v >> 20) % 3 == 0 ? 1e-41f : -0.0f) : h;
            noise[i] = c.signal == 1 ? 0.0f : n;
        }
        if (c.signal == 2)
            harmonic[(c.from + 37) & c.ringMask] = INFINITY;
        std::vector<float> levels (40 + 2 * 24, 7.0f), expected (levels);
        OutputAnalysisRun (fast, harmonic.data(), noise.data(), c.ringMask, c.from, 0.0f, levels.data());
        referenceAnalysis (slow, harmonic.data(), noise.data(), c.ringMask, c.from, expected.data());
        EXPECT_EQ (differingBits (fast.magnitudes, slow.magnitudes), 0u);
        EXPECT_EQ (differingBits (levels, expected), 0u);
        OutputAnalysisRelease (fast);
        OutputAnalysisRelease (slow);
    }
}

}   // namespace outputAnalysisTest
