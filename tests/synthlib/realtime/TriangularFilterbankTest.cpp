/*
 * Checks the filterbank's setup and its per-spectrum pass against known edges, known floors and a
 * double-precision recomputation. TriangularFilterbankInit fills config, edges and floor in fb;
 * TriangularFilterbankApply then reads a spectrum of 513 bins and writes one level per band, so
 * Init has to run first. referenceLevels takes its edges and floor from that same fb, so the level
 * comparison tests the weighting alone, and a separate test checks where the edges lie.
 */
#include "synthlib/realtime/TriangularFilterbank.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace triangularFilterbankTest
{

using namespace Dorn;

namespace
{
// With 1024 points at 32000 Hz the bins are 31.25 Hz apart and bin 512 sits at 16000 Hz, hence the
// spectra of 513 values below. Only scale 2 gets a non-zero warp coefficient.
AnalysisConfig config (int scale, float lo, float hi, int bands, bool power)
{
    AnalysisConfig c;
    c.sampleRate = 32000.0f;
    c.fftSize = 1024;
    c.minFrequency = lo;
    c.maxFrequency = hi;
    c.bandCount = bands;
    c.powerSpectrum = power;
    c.frequencyScale = scale;
    c.warpCoefficient = scale == 2 ? 0.45f : 0.0f;
    return c;
}

// The band formula in double precision over the filterbank's own edges.
std::vector<double> referenceLevels (const TriangularFilterbank& fb, const std::vector<float>& spectrum, bool addFloor)
{
    const AnalysisConfig& c = fb.config;
    std::vector<double> out;
    for (int i = 0; i < c.bandCount; ++i)
    {
        // Band i spans edges i to i + 2 and peaks at i + 1, so neighbouring bands overlap and
        // bandCount bands need bandCount + 2 edges.
        const double left = fb.edges[i], centre = fb.edges[i + 1], right = fb.edges[i + 2];
        // Edges become fractional bin positions: 50 Hz gives 50 * 1024 / 32000 = 1.6, so a band
        // starting there first reads bin 2.
        const double lb = left * c.fftSize / c.sampleRate, cb = centre * c.fftSize / c.sampleRate,
                     rb = right * c.fftSize / c.sampleRate;
        double sum = 0.0;
        // Rounding the left edge up and the right edge down keeps k inside the triangle, where
        // neither slope is negative. The smaller slope is the weight, and the factor 2 / width
        // gives the triangle unit area in Hz.
        for (int k = static_cast<int> (std::ceil (lb)); k <= static_cast<int> (rb); ++k)
            sum += std::min ((k - lb) / (cb - lb), 1.0 - (k - cb) / (rb - cb)) * 2.0 / (right - left) * spectrum[k];
        const double scale = c.powerSpectrum ? 10.0 : 20.0;
        // Adding the floor lifts even large sums a little, while the maximum changes only the sums
        // below it.
        out.push_back (addFloor ? scale * std::log10 (sum + fb.floor)
                                : scale * std::log10 (std::max<double> (fb.floor, sum)));
    }
    return out;
}
}   // namespace

TEST (TriangularFilterbank, EdgesSpanTheRangeEvenlyOnEachScale)
{
    TriangularFilterbank fb;
    TriangularFilterbankInit (fb, config (0, 0.0f, 8000.0f, 40, false));
    ASSERT_EQ (fb.edges.size(), 42u);
    EXPECT_FLOAT_EQ (fb.edges.front(), 0.0f);
    EXPECT_NEAR (fb.edges.back(), 8000.0f, 0.05f);
    // Slaney: linear below 1000 Hz, logarithmic above, so steps grow only past 1000 Hz.
    const float firstStep = fb.edges[1] - fb.edges[0];
    for (size_t i = 1; i + 1 < fb.edges.size(); ++i)
    {
        EXPECT_GT (fb.edges[i], fb.edges[i - 1]);
        if (fb.edges[i + 1] <= 1000.0f)
        {
            EXPECT_NEAR (fb.edges[i + 1] - fb.edges[i], firstStep, 1e-3f);
        }
    }
    EXPECT_GT (fb.edges[41] - fb.edges[40], 2.0f * firstStep);

    for (int scale : { 0, 1, 2 })
    {
        const AnalysisConfig c = config (scale, 50.0f, 12000.0f, 30, true);
        TriangularFilterbankInit (fb, c);
        // 30 bands make 32 edges and so 31 equal steps on the scale's own axis; each edge mapped
        // back to that axis must land on its step.
        const float lo = FilterbankScaleFromHz (c, 50.0f), hi = FilterbankScaleFromHz (c, 12000.0f);
        for (size_t i = 0; i < fb.edges.size(); ++i)
        {
            const float u = FilterbankScaleFromHz (c, fb.edges[i]);
            EXPECT_NEAR (u, lo + i * (hi - lo) / 31.0f, 1e-3f * std::abs (hi)) << "scale " << scale << " edge " << i;
        }
        EXPECT_NEAR (fb.edges.front(), 50.0f, 0.05f);
        EXPECT_NEAR (fb.edges.back(), 12000.0f, 1.0f);
    }
}

TEST (TriangularFilterbank, FloorFollowsTheSpectrumKind)
{
    TriangularFilterbank fb;
    TriangularFilterbankInit (fb, config (0, 50.0f, 8000.0f, 10, true));
    // Both floors mean -140 dB: 10 * log10 (1e-14) for power and 20 * log10 (1e-7) for magnitudes.
    EXPECT_FLOAT_EQ (fb.floor, 1e-14f);
    TriangularFilterbankInit (fb, config (0, 50.0f, 8000.0f, 10, false));
    EXPECT_FLOAT_EQ (fb.floor, 1e-7f);
}

TEST (TriangularFilterbank, EdgesPastHalfTheSampleRateAreClampedAndEqualEdgesRefused)
{
    TriangularFilterbank fb;
    // The last edge lies above 16 kHz: clamped, so the last band reads no bin past 512.
    TriangularFilterbankInit (fb, config (0, 50.0f, 17000.0f, 20, true));
    EXPECT_FLOAT_EQ (fb.edges.back(), 16000.0f);
    // The edge before the clamped one must stay below 16000 Hz, or the last band would have no
    // falling slope.
    EXPECT_LT (fb.edges[fb.edges.size() - 2], 16000.0f);

    // Several edges above 16 kHz would collapse into one point; a zero band is refused.
    EXPECT_THROW (TriangularFilterbankInit (fb, config (0, 50.0f, 40000.0f, 20, true)), std::runtime_error);
    // So is a range of no width.
    EXPECT_THROW (TriangularFilterbankInit (fb, config (1, 300.0f, 300.0f, 4, true)), std::runtime_error);
}

TEST (TriangularFilterbank, LevelsMatchADoublePrecisionReference)
{
    std::mt19937 rng (5);
    std::exponential_distribution<float> power (1.0f);
    std::vector<float> spectrum (513);
    for (float& v : spectrum)
        v = power (rng);
    for (int scale : { 0, 1, 2 })
        for (bool isPower : { true, false })
            for (bool addFloor : { true, false })
            {
                TriangularFilterbank fb;
                TriangularFilterbankInit (fb, config (scale, 50.0f, 15000.0f, 80, isPower));
                std::vector<float> levels (80);
                TriangularFilterbankApply (fb, spectrum.data(), levels.data(), addFloor);
                const std::vector<double> ref = referenceLevels (fb, spectrum, addFloor);
                for (int i = 0; i < 80; ++i)
                    ASSERT_NEAR (levels[i], ref[i], 1e-3) << "scale " << scale << " power " << isPower << " band " << i;
            }
}

TEST (TriangularFilterbank, FloorsZeroBandsAndBinWeights)
{
    TriangularFilterbank fb;
    AnalysisConfig c = config (1, 100.0f, 8000.0f, 24, true);
    TriangularFilterbankInit (fb, c);
    std::vector<float> zeros (513, 0.0f), levels (24, 1.0f);
    for (bool addFloor : { true, false })
    {
        TriangularFilterbankApply (fb, zeros.data(), levels.data(), addFloor);
        for (float v : levels)
            EXPECT_FLOAT_EQ (v, 10.0f * std::log10 (fb.floor));
    }

    // A tiny positive sum: exactly the floor level without addFloor, slightly above it with.
    std::vector<float> tiny (513, 2e-14f);   // band sums well below the floor of 1e-14
    // A band's weights add up to about 1 / 31.25 = 0.032, so these bins sum to roughly 6.4e-16;
    // added to 1e-14 that gives about -139.7 dB.
    TriangularFilterbankApply (fb, tiny.data(), levels.data(), false);
    EXPECT_FLOAT_EQ (levels[5], -140.0f);
    TriangularFilterbankApply (fb, tiny.data(), levels.data(), true);
    EXPECT_GT (levels[5], -140.0f);

    // Hand-placed edges on bins: left and right edges weigh 0, the centre weighs 2 / width.
    fb.edges = { 31.25f * 4, 31.25f * 8, 31.25f * 12 };
    fb.config.bandCount = 1;
    fb.config.powerSpectrum = true;
    // With no floor a zero weight gives log10 (0), minus infinity, and cannot pass for a merely
    // small one.
    fb.floor = 0.0f;
    // The width is 250 Hz, so the peak weight is 0.008; bin 6 lies halfway up the rising slope and
    // gets 0.004.
    const double norm = 2.0 / (31.25 * 8);
    for (int bin : { 4, 8, 12, 6 })
    {
        std::vector<float> impulse (513, 0.0f);
        impulse[bin] = 1.0f;
        float level = 0.0f;
        TriangularFilterbankApply (fb, impulse.data(), &level, true);
        const double weight = bin == 8 ? norm : bin == 6 ? norm / 2 : 0.0;
        if (weight == 0.0)
            EXPECT_EQ (level, -INFINITY) << bin;
        else
            EXPECT_NEAR (level, 10.0 * std::log10 (weight), 1e-4) << bin;
    }

    // No bands: nothing written.
    c.bandCount = 0;
    TriangularFilterbankInit (fb, c);
    float untouched = 123.0f;
    TriangularFilterbankApply (fb, zeros.data(), &untouched, false);
    EXPECT_EQ (untouched, 123.0f);
}

TEST (TriangularFilterbank, ApplyAllocatesNothing)
{
    TriangularFilterbank fb;
    TriangularFilterbankInit (fb, config (0, 50.0f, 15000.0f, 80, false));
    std::vector<float> spectrum (513, 0.5f), levels (80);
    // Counting starts after Init and the vectors have allocated, so only the two Apply calls are
    // measured.
    qotest::ScopedAllocationCount count;
    TriangularFilterbankApply (fb, spectrum.data(), levels.data(), false);
    TriangularFilterbankApply (fb, spectrum.data(), levels.data(), true);
    EXPECT_EQ (count.allocations(), 0u);
}

}   // namespace triangularFilterbankTest
