/*
 * Checks the storage behind the realtime signal path: ring-shaped rows of harmonic values,
 * overlap-add streams and cosine window tables. The banks take their rows from an arena, so a
 * ScopedArena is created first and outlives the bank's use. An overlap-add stream is initialised,
 * given a position and slots, then drained hop by hop. The block emission is compared bit for bit
 * with a one-sample loop over OlaStreamNext, run on copies of the same streams.
 */
#include "synthlib/realtime/SignalBanks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace signalBanksTest
{

using namespace Dorn;

namespace
{
// Compares by value, so -0.0f passes and a NaN fails; a count of 0 gives true.
bool allZero (const float* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (p[i] != 0.0f)
            return false;
    return true;
}
}   // namespace

TEST (SignalBanks, HarmonicBankRowsArePowerOfTwoRingsAtLeastAsWideAsTheyAreWritten)
{
    const struct
    {
        // The stride is the larger of 192 and width, rounded up to a multiple of 8 (201 gives
        // 208); rows is the next power of two from minRows (3 gives 4, 512 stays 512).
        int32_t width, minRows, stride, rows;
    } cases[] = {
        { 60, 1000, 192, 1024 },   // fewer harmonics than the step writes: rows stay 192 wide
        { 192, 512, 192, 512 },
        { 201, 3, 208, 4 },   // more: rounded up to a multiple of 8
        { 0, 1, 192, 1 },
    };
    for (const auto& c : cases)
    {
        ScopedArena scoped (8 << 20);
        HarmonicBank bank;
        HarmonicBankInit (bank, c.width, c.minRows, scoped.arena, 32000.0f);
        EXPECT_EQ (bank.maxHarmonics, 192);
        EXPECT_EQ (bank.width, c.width);
        EXPECT_EQ (bank.stride, c.stride) << c.width;
        EXPECT_EQ (bank.rows, c.rows) << c.minRows;
        // With a power-of-two row count, index & mask equals index modulo rows; a single row gives
        // mask 0.
        EXPECT_EQ (bank.mask, c.rows - 1);
        EXPECT_EQ (bank.sampleRate, 32000.0f);
        EXPECT_EQ (bank.phase, 0.0);
        EXPECT_EQ (bank.samplesWritten, 0u);
        EXPECT_EQ (bank.phaseHistory.size(), static_cast<size_t> (c.rows));
        // 32 bytes are eight floats, and the stride is a multiple of eight, so an aligned first
        // row makes the later rows aligned too.
        EXPECT_EQ (reinterpret_cast<uintptr_t> (bank.rowData) % 32, 0u);
        EXPECT_TRUE (allZero (bank.rowData, static_cast<size_t> (bank.rows) * bank.stride));
        ASSERT_NE (bank.kernels.harmonicCosines, nullptr);

        // The harmonic kernel can fill a whole row of maxHarmonics values in place.
        bank.kernels.harmonicCosines (bank.rowData, bank.maxHarmonics / 8, 0.01f);
        EXPECT_NEAR (bank.rowData[0], std::cos (2.0 * M_PI * 0.01), 1e-3);
    }
}

TEST (SignalBanks, SubharmonicBankAndArenaExhaustion)
{
    // The subharmonic rows take 1024 * 8 * 4 = 32768 bytes, half of these 64 KiB, while the
    // harmonic bank below asks for 1024 * 192 * 4 = 786432.
    ScopedArena scoped (64 << 10);
    SubharmonicBank sub;
    SubharmonicBankInit (sub, 700, scoped.arena, 48000.0f);
    EXPECT_EQ (sub.firstDivisor, 2);
    EXPECT_EQ (sub.lastDivisor, 3);
    EXPECT_EQ (sub.phases, (std::vector<double> { 0.0, 0.0 }));
    EXPECT_EQ (sub.width, 2);
    EXPECT_EQ (sub.stride, 8);
    EXPECT_EQ (sub.rows, 1024);
    EXPECT_EQ (sub.mask, 1023);
    EXPECT_TRUE (allZero (sub.rowData, 1024 * 8));

    HarmonicBank bank;   // 1024 x 192 floats do not fit into what is left
    try
    {
        HarmonicBankInit (bank, 96, 1000, scoped.arena, 48000.0f);
        FAIL() << "expected the arena to run out";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), "Failed to alloc memory.");
    }
}

TEST (SignalBanks, OlaStreamStartsClearedAndCanBeClearedAgain)
{
    OlaStream stream;
    OlaStreamInit (stream, 320);
    EXPECT_EQ (stream.position, 0);
    EXPECT_EQ (stream.slotCount, 2);
    EXPECT_EQ (stream.slotLength, 320);
    ASSERT_EQ (stream.slotData.size(), 640u);
    ASSERT_EQ (stream.slots.size(), 2u);

    // Position, samples and a slot are made dirty, so the second init has to reset them rather
    // than find them already clear.
    stream.position = 77;
    stream.slotData[5] = 1.0f;
    stream.slots[1] = { true, 160, 320 };
    OlaStreamInit (stream, 320);
    EXPECT_EQ (stream.position, 0);
    EXPECT_TRUE (allZero (stream.slotData.data(), stream.slotData.size()));
    for (const OlaSlot& slot : stream.slots)
    {
        EXPECT_FALSE (slot.active);
        EXPECT_EQ (slot.start, 0);
        EXPECT_EQ (slot.length, 0);
    }
}

TEST (SignalBanks, CosineWindowTableRows)
{
    // The count is the number of cosine terms; row 15 has the four coefficients written out at the
    // end of this test.
    EXPECT_EQ (kCosineWindowTable[15].count, 4);
    EXPECT_EQ (kCosineWindowTable[18].count, 6);
    float w[8];
    FillCosineWindow (0, 8, w);
    for (float v : w)
        EXPECT_EQ (v, 1.0f);
    FillCosineWindow (1, 8, w);   // periodic Hann
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (w[k], 0.5 - 0.5 * std::cos (2.0 * M_PI * k / 8), 1e-7);
    FillCosineWindow (15, 8, w);   // Blackman-Nuttall: c0 - c1 + c2 - c3 at k = 0, c0 + c1 + c2 + c3 at L/2
    EXPECT_NEAR (w[0], 0.3635819 - 0.4891775 + 0.1365995 - 0.0106411, 1e-7);
    EXPECT_NEAR (w[4], 1.0, 1e-6);
}

namespace
{
/** The emission one position at a time, as the streams define it: the reference for OlaStreamsEmit. */
void emitOneByOne (OlaStream& harmonic, OlaStream& noise, OlaStream& windowPower, float* harmonicOut, float* noiseOut,
                   uint32_t ringMask, uint32_t first, int32_t hop)
{
    for (uint32_t t = 0; t < uint32_t (hop); ++t)
    {
        const float H = OlaStreamNext (harmonic);
        const float S = OlaStreamNext (noise);
        const float W = OlaStreamNext (windowPower);
        const uint32_t i = (first + t) & ringMask;
        harmonicOut[i] = H;
        // Only the noise is divided by the root of the summed window power: W = 0.25 divides by
        // 0.5. With the floor as its first argument, std::max also yields 0.01 when a negative
        // power makes the root NaN.
        noiseOut[i] = S / std::max (0.01f, std::sqrt (W));
    }
}

/** Slot data with signed zeros, infinities, NaN, subnormals, negative powers and ordinary values. */
void fillSlots (OlaStream& stream, uint32_t seed)
{
    const float specials[] = { 0.0f, -0.0f, INFINITY, -INFINITY, NAN, 1e-40f, -1e-40f, -2.0f, 1e30f };
    uint32_t v = seed;
    for (size_t i = 0; i < stream.slotData.size(); ++i)
    {
        // A linear congruential step: about one value in sixteen (top four bits zero) becomes a
        // special, the rest lie between 0 and 1.9999.
        v = v * 1664525u + 1013904223u;
        stream.slotData[i] = (v >> 28) == 0 ? specials[(v >> 8) % std::size (specials)]
                                            : float (int32_t (v >> 8) % 20000) * 0.0001f;
    }
}
}   // namespace

TEST (SignalBanks, OverlapAddEmissionGivesTheOneByOneBitsAndSlotStates)
{
    struct Case
    {
        const char* what;
        int32_t hop;
        int32_t position;
        OlaSlot slot0, slot1;
        uint32_t ringMask, first;
    };
    // Far outside any slot's length, yet 64 + far and 64 - far still fit into int32_t.
    const int32_t far = 1 << 30;
    // Slots are { active, start, length }. In the case ending within the hop, slot 0 covers 250 to
    // 569 and so stops 70 samples after position 500. The sign-change case starts 128 samples
    // before 2^31, the wrap case 100 samples before 0.
    const Case cases[] = {
        { "both slots idle", 160, 0, { false, 0, 0 }, { false, 0, 0 }, 1023, 0 },
        { "steady overlap", 160, 4800, { true, 4640, 320 }, { true, 4800, 320 }, 1023, 4640 },
        { "the first frame alone", 160, 0, { false, 0, 0 }, { true, 0, 320 }, 1023, 1000 },
        { "a slot ending within the hop", 160, 500, { true, 250, 320 }, { true, 500, 320 }, 2047, 300 },
        { "a slot starting within the hop", 160, 500, { true, 340, 320 }, { true, 550, 320 }, 1023, 0 },
        { "positions across the sign change", 160, 0x7FFFFF80, { true, 0x7FFFFF80 - 160, 320 },
          { true, 0x7FFFFF80, 320 }, 1023, 1020 },
        { "positions across the 32-bit wrap", 160, -100, { true, -260, 320 }, { true, -100, 320 }, 511, 500 },
        { "a slot far ahead", 160, 64, { true, 64 + far, 320 }, { true, 64, 320 }, 1023, 64 },
        { "a slot far behind", 160, 64, { true, 64 - far, 320 }, { true, 64, 320 }, 1023, 64 },
        { "a hop of several runs wrapping the ring", 600, 1200, { true, 600, 1200 }, { true, 1200, 1200 }, 1023, 900 },
        { "a hop of one", 1, 7, { true, 6, 2 }, { true, 7, 2 }, 3, 3 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        OlaStream streams[3], reference[3];
        for (int s = 0; s < 3; ++s)
        {
            OlaStreamInit (streams[s], std::max (c.slot0.length, c.slot1.length));
            // A different seed for each stream makes a mix-up of the three streams visible.
            fillSlots (streams[s], 17u + uint32_t (s));
            streams[s].position = c.position;
            streams[s].slots[0] = c.slot0;
            streams[s].slots[1] = c.slot1;
            // Copied after the position and slots are set, so both sides start from equal states.
            reference[s] = streams[s];
        }
        const size_t ring = size_t (c.ringMask) + 1;
        // 5.0f marks ring cells that no hop writes; comparing the whole ring then catches stray
        // writes.
        std::vector<float> harmonic (ring, 5.0f), noise (ring, 5.0f);
        std::vector<float> harmonicRef (harmonic), noiseRef (noise);
        // Two hops in a row, so that a slot retired in the first is seen retired in the second.
        for (int hop = 0; hop < 2; ++hop)
        {
            const uint32_t first = c.first + uint32_t (hop * c.hop);
            OlaStreamsEmit (streams[0], streams[1], streams[2], harmonic.data(), noise.data(), c.ringMask, first, c.hop);
            emitOneByOne (reference[0], reference[1], reference[2], harmonicRef.data(), noiseRef.data(), c.ringMask,
                          first, c.hop);
        }
        // Bytes rather than values: a NaN would fail an == check, and -0.0f would pass for 0.0f.
        ASSERT_EQ (std::memcmp (harmonic.data(), harmonicRef.data(), ring * sizeof (float)), 0);
        ASSERT_EQ (std::memcmp (noise.data(), noiseRef.data(), ring * sizeof (float)), 0);
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_EQ (streams[s].position, reference[s].position);
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ (streams[s].slots[size_t (k)].active, reference[s].slots[size_t (k)].active) << s << k;
        }
    }
}

}   // namespace signalBanksTest
