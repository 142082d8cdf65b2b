#include "engine/dsp/OutputLevelMeter.h"

#include "tests/engine/RefusedPrepares.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace outputLevelMeterTest
{

namespace
{
/** The meter's two values after every block of a signal cut into blocks of the given size. */
std::vector<std::pair<float, float>> meterInBlocks (const std::vector<float>& signal, int blockSize, double rate)
{
    Kesto::OutputLevelMeter meter;
    EXPECT_EQ (meter.prepare (rate), Kesto::PrepareResult::ready);
    std::vector<std::pair<float, float>> values;
    for (size_t start = 0; start < signal.size(); start += (size_t) blockSize)
    {
        const int n = (int) std::min<size_t> ((size_t) blockSize, signal.size() - start);
        meter.process (signal.data() + start, n);
        values.emplace_back (meter.getLevel(), meter.getPeak());
    }
    return values;
}
}   // namespace

TEST (OutputLevelMeter, RefusesRatesItCannotDesignFor)
{
    for (const auto& refused : enginetest::refusedByEveryProcessor())
    {
        if (refused.expected != Kesto::PrepareResult::invalidRate)
            continue;   // the meter has no block size
        Kesto::OutputLevelMeter meter;
        EXPECT_EQ (meter.prepare (refused.sampleRate), Kesto::PrepareResult::invalidRate);
        EXPECT_FALSE (meter.isPrepared());
        const float loud[4] = { 1.0f, -1.0f, 1.0f, -1.0f };
        meter.process (loud, 4);
        EXPECT_EQ (meter.getLevel(), 0.0f);
        EXPECT_EQ (meter.getPeak(), 0.0f);
    }
}

TEST (OutputLevelMeter, DesignFollowsTheRate)
{
    Kesto::OutputLevelMeter meter;
    ASSERT_EQ (meter.prepare (48000.0), Kesto::PrepareResult::ready);
    EXPECT_EQ (meter.getHoldSamples(), 144000u);
    EXPECT_FLOAT_EQ (meter.getPeakReleaseCoefficient(), 1.0f - std::exp (-1.0f / (0.1f * 48000.0f)));
    EXPECT_FLOAT_EQ (meter.getFollower().attackCoefficient, 1.0f - std::exp (-1.0f / (0.001f * 48000.0f)));
    EXPECT_FLOAT_EQ (meter.getFollower().releaseCoefficient, 1.0f - std::exp (-1.0f / (0.1f * 48000.0f)));
    EXPECT_TRUE (meter.getFollower().rectify);

    ASSERT_EQ (meter.prepare (44100.0), Kesto::PrepareResult::ready);
    EXPECT_EQ (meter.getHoldSamples(), 132300u);
}

TEST (OutputLevelMeter, PeakHoldsForThreeSecondsThenFalls)
{
    // A single negative spike in silence at a small rate, so the hold is short to walk through.
    const double rate = 100.0;   // hold: 300 samples
    Kesto::OutputLevelMeter meter;
    ASSERT_EQ (meter.prepare (rate), Kesto::PrepareResult::ready);

    std::vector<float> signal (400, 0.0f);
    signal[10] = -0.8f;
    float peakAt[400];
    for (size_t i = 0; i < signal.size(); ++i)
    {
        meter.process (&signal[i], 1);
        peakAt[i] = meter.getPeak();
    }
    EXPECT_EQ (peakAt[9], 0.0f);
    EXPECT_EQ (peakAt[10], 0.8f);    // rectified
    EXPECT_EQ (peakAt[310], 0.8f);   // 300 samples after the spike: still held
    EXPECT_LT (peakAt[311], 0.8f);   // the first sample past the hold releases
    const float c = meter.getPeakReleaseCoefficient();
    EXPECT_FLOAT_EQ (peakAt[311], 0.8f - 0.8f * c);
    EXPECT_LT (peakAt[399], peakAt[311]);

    // The level follows the spike and decays; it never exceeds the peak.
    EXPECT_GT (meter.getLevel(), 0.0f);
    EXPECT_LT (meter.getLevel(), 0.8f);
}

TEST (OutputLevelMeter, ALouderSampleRestartsTheHold)
{
    Kesto::OutputLevelMeter meter;
    ASSERT_EQ (meter.prepare (100.0), Kesto::PrepareResult::ready);
    std::vector<float> signal (501, 0.0f);
    signal[0] = 0.5f;
    signal[200] = 0.7f;   // inside the first hold
    for (float x : signal)
        meter.process (&x, 1);
    // 500 samples after the first peak, 300 after the louder one: still held at its value.
    EXPECT_EQ (meter.getPeak(), 0.7f);

    Kesto::OutputLevelMeter single;
    ASSERT_EQ (single.prepare (100.0), Kesto::PrepareResult::ready);
    signal[200] = 0.0f;
    for (float x : signal)
        single.process (&x, 1);
    EXPECT_LT (single.getPeak(), 0.5f);   // without it, the first peak has been falling
}

TEST (OutputLevelMeter, BlockSizeDoesNotChangeTheValues)
{
    std::vector<float> signal (48000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = (float) (std::sin ((double) i * 0.03) * std::exp (-(double) i / 9000.0));

    const auto whole = meterInBlocks (signal, (int) signal.size(), 48000.0);
    for (const int blockSize : { 1, 7, 512, 4096 })
    {
        const auto parts = meterInBlocks (signal, blockSize, 48000.0);
        EXPECT_EQ (parts.back(), whole.back()) << "block size " << blockSize;
    }
}

TEST (OutputLevelMeter, ResetGivesAFreshStartAndNothingAllocates)
{
    std::vector<float> signal (1000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = (float) std::sin ((double) i * 0.1);

    Kesto::OutputLevelMeter fresh, used;
    ASSERT_EQ (fresh.prepare (44100.0), Kesto::PrepareResult::ready);
    ASSERT_EQ (used.prepare (44100.0), Kesto::PrepareResult::ready);
    {
        qotest::ScopedAllocationCount count;
        used.process (signal.data(), 1000);
        used.reset();
        EXPECT_EQ (count.allocations(), 0u);
    }
    EXPECT_EQ (used.getLevel(), 0.0f);
    EXPECT_EQ (used.getPeak(), 0.0f);
    fresh.process (signal.data(), 1000);
    used.process (signal.data(), 1000);
    EXPECT_EQ (used.getLevel(), fresh.getLevel());
    EXPECT_EQ (used.getPeak(), fresh.getPeak());
}

TEST (OutputLevelMeter, MeteringKnownSilenceEqualsMeteringZeros)
{
    // From each state, a run of silent blocks metered without samples must leave the meter exactly where
    // metering the zeros leaves it: at rest, while the level falls, while the peak is held and as it falls.
    struct Case
    {
        const char* what;
        int loudSamples;     // a full-scale square wave first
        int silentSamples;   // then silence before the compared blocks
    };
    const Case cases[] = {
        { "fresh", 0, 0 },
        { "level falling, peak held", 4800, 480 },
        { "peak falling", 4800, 48000 * 3 + 960 },
        { "fallen to rest", 4800, 48000 * 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Kesto::OutputLevelMeter read, known;
        ASSERT_EQ (read.prepare (48000.0), Kesto::PrepareResult::ready);
        ASSERT_EQ (known.prepare (48000.0), Kesto::PrepareResult::ready);
        std::vector<float> lead ((size_t) (c.loudSamples + c.silentSamples), 0.0f);
        for (int i = 0; i < c.loudSamples; ++i)
            lead[(size_t) i] = (i & 1) != 0 ? 1.0f : -1.0f;
        for (size_t start = 0; start < lead.size(); start += 512)
        {
            const int n = (int) std::min<size_t> (512, lead.size() - start);
            read.process (lead.data() + start, n);
            known.process (lead.data() + start, n);
        }

        const std::vector<float> zeros (512, 0.0f);
        for (int block = 0; block < 400; ++block)   // past the three-second hold
        {
            const int n = block % 3 == 0 ? 512 : 100 + block;
            read.process (zeros.data(), std::min (n, 512));
            known.processSilence (std::min (n, 512));
            ASSERT_EQ (known.getLevel(), read.getLevel()) << "block " << block;
            ASSERT_EQ (known.getPeak(), read.getPeak()) << "block " << block;
        }
        // The counters went the same way: a loud sample now is held and released alike.
        const float loud[3] = { 0.5f, -0.25f, 0.0f };
        read.process (loud, 3);
        known.process (loud, 3);
        for (int block = 0; block < 300; ++block)
        {
            read.process (zeros.data(), 512);
            known.processSilence (512);
            ASSERT_EQ (known.getPeak(), read.getPeak()) << "block " << block;
        }
    }

    Kesto::OutputLevelMeter unprepared;
    unprepared.processSilence (512);
    EXPECT_EQ (unprepared.getLevel(), 0.0f);
}

}   // namespace outputLevelMeterTest
