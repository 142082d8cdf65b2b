#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "synthlib/core/KernelTable.h"

using namespace Dorn;

namespace
{
CpuFeatures avx2Machine()
{
    CpuFeatures f;
    f.highestLeaf = 13;
    f.leaf1Ecx = (1u << 12) | (1u << 27) | (1u << 29);   // FMA, OSXSAVE, F16C
    f.leaf1Edx = 1u << 26;                               // SSE2
    f.leaf7Ebx = 1u << 5;                                // AVX2
    f.xcr0 = 0x7;
    return f;
}

std::set<int> emptySlots (const KernelTable& t)
{
    std::set<int> empty;
    for (int s = 0; s < kKernelSlotCount; ++s)
        if (KernelTableSlot (t, s) == nullptr)
            empty.insert (s);
    return empty;
}
}   // namespace

TEST (KernelTable, LevelFollowsTheProcessorReport)
{
    EXPECT_EQ (KernelLevelForCpu (avx2Machine()), 0);

    auto noF16c = avx2Machine();
    noF16c.leaf1Ecx &= ~(1u << 29);
    EXPECT_EQ (KernelLevelForCpu (noF16c), 1);

    auto noFma = avx2Machine();
    noFma.leaf1Ecx &= ~(1u << 12);
    EXPECT_EQ (KernelLevelForCpu (noFma), 1);

    auto leaf6 = avx2Machine();
    leaf6.highestLeaf = 6;
    EXPECT_EQ (KernelLevelForCpu (leaf6), 1);

    // AVX2 reported but the system does not save the YMM state: AVX code would fault.
    auto noOsxsave = avx2Machine();
    noOsxsave.leaf1Ecx &= ~(1u << 27);
    noOsxsave.xcr0 = 0;
    EXPECT_EQ (KernelLevelForCpu (noOsxsave), 1);
    auto noYmmState = avx2Machine();
    noYmmState.xcr0 = 0x3;
    EXPECT_EQ (KernelLevelForCpu (noYmmState), 1);

    CpuFeatures bare;
    bare.highestLeaf = 1;
    EXPECT_EQ (KernelLevelForCpu (bare), 3);
}

TEST (KernelTable, InitPicksTheMachineLevel)
{
    KernelTable t;
    KernelTableInit (t);
    EXPECT_EQ (t.level, KernelLevelForCpu (KernelReadCpuFeatures()));
    EXPECT_NE (t.level, 2);
}

TEST (KernelTable, SlotsOfEachLevel)
{
    const std::set<int> everyLevel = { 0, 1, 4, 5, 15, 16, 17, 21, 22, 23, 25 };
    struct Case
    {
        int level;
        std::set<int> empty;
    };
    const Case cases[] = {
        { 0, { 2, 3, 10, 11, 26 } },
        { 1, { 6, 7, 8, 9, 10, 12, 13, 14, 18, 19, 20, 24, 27 } },
        // Slots 11 and 26 hold portable forms at level 3: the float Pelgon matrices call the
        // five-input kind and the vocoder's output convolution the float ring kind at every level.
        { 3, { 2, 3, 6, 7, 8, 9, 10, 12, 13, 14, 18, 19, 20, 24, 27 } },
    };
    for (const auto& c : cases)
    {
        KernelTable t;
        if (! KernelTableInitForLevel (t, c.level))
        {
            EXPECT_EQ (c.level, 0) << "levels 1 and 3 run on every x86-64";
            continue;   // no AVX2 on this machine
        }
        EXPECT_EQ (t.level, c.level);
        EXPECT_EQ (emptySlots (t), c.empty) << "level " << c.level;
        for (int s : everyLevel)
            EXPECT_NE (KernelTableSlot (t, s), nullptr) << "slot " << s << " level " << c.level;
    }
    KernelTable t;
    EXPECT_FALSE (KernelTableInitForLevel (t, 2));
    EXPECT_FALSE (KernelTableInitForLevel (t, 7));
}
