#include "synthlib/realtime/SignalBanks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using namespace Dorn;

namespace
{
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
        EXPECT_EQ (bank.mask, c.rows - 1);
        EXPECT_EQ (bank.sampleRate, 32000.0f);
        EXPECT_EQ (bank.phase, 0.0);
        EXPECT_EQ (bank.samplesWritten, 0u);
        EXPECT_EQ (bank.phaseHistory.size(), static_cast<size_t> (c.rows));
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
