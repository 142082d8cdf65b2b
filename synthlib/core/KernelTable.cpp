/*
 * Picks the math-kernel set for the running processor and gives access to the filled table. CPUID
 * and XCR0 are read into a plain feature record, a pure function turns that record into a level,
 * and the level selects one of the three fill functions. Both init functions repeat this detection
 * on every call, as nothing is cached here. The row-sum helper and the slot lookup then work on a
 * table that has already been filled.
 */
#include "synthlib/core/KernelTable.h"

#include <cpuid.h>

#include "synthlib/core/KernelLevels.h"

namespace Dorn
{
namespace
{
constexpr uint32_t kLeaf1EcxFma = 1u << 12;
constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr uint32_t kLeaf1EcxF16c = 1u << 29;
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint64_t kXcr0SseAndAvxState = 0x6;   // XMM (bit 1) and YMM (bit 2) state saved by the system

// XGETBV returns the register selected by ECX (here 0) split over EDX:EAX, so the two halves are
// joined into one 64-bit value.
uint64_t readXcr0()
{
    uint32_t eax = 0, edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (uint64_t (edx) << 32) | eax;
}
}   // namespace

CpuFeatures KernelReadCpuFeatures()
{
    CpuFeatures f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid (0, eax, ebx, ecx, edx);
    f.highestLeaf = eax;
    if (f.highestLeaf >= 1)
    {
        __cpuid_count (1, 0, eax, ebx, ecx, edx);
        f.leaf1Ecx = ecx;
        f.leaf1Edx = edx;
    }
    // Leaf 7 is queried only when reported as supported, because some processors answer an
    // unsupported leaf with another leaf's data. Skipped leaves keep their zeros, which read as
    // "feature absent".
    if (f.highestLeaf >= 7)
    {
        __cpuid_count (7, 0, eax, ebx, ecx, edx);
        f.leaf7Ebx = ebx;
    }
    // XGETBV faults unless the system has enabled it (OSXSAVE), so test that first.
    if (f.leaf1Ecx & kLeaf1EcxOsxsave)
        f.xcr0 = readXcr0();
    return f;
}

int32_t KernelLevelForCpu (const CpuFeatures& f)
{
    // The XCR0 test needs both state bits: a value of 0x3 masks to 0x2, not 0x6, so such a system
    // falls through to SSE2 even if the processor reports AVX2.
    if (f.highestLeaf >= 7 && (f.leaf7Ebx & kLeaf7EbxAvx2) && (f.leaf1Ecx & kLeaf1EcxFma)
        && (f.leaf1Ecx & kLeaf1EcxF16c) && (f.leaf1Ecx & kLeaf1EcxOsxsave)
        && (f.xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState)
        return 0;
    if (f.leaf1Edx & kLeaf1EdxSse2)
        return 1;
    return 3;
}

void KernelTableInit (KernelTable& table)
{
    const int32_t level = KernelLevelForCpu (KernelReadCpuFeatures());
    // Only the chosen fill function runs; the AVX2 one is itself built with AVX2 instructions and
    // could fault on a lesser processor.
    if (level == 0)
        KernelFillAvx2 (table);
    else if (level == 1)
        KernelFillSse2 (table);
    else
        KernelFillPlain (table);
}

// Smaller numbers are more demanding levels, so a processor whose best is 1 accepts 1 and 3 but
// refuses 0. Level 2 lands in the default case and is refused too.
bool KernelTableInitForLevel (KernelTable& table, int32_t level)
{
    const int32_t best = KernelLevelForCpu (KernelReadCpuFeatures());
    switch (level)
    {
        case 0:
            if (best != 0)
                return false;
            KernelFillAvx2 (table);
            return true;
        case 1:
            if (best > 1)
                return false;
            KernelFillSse2 (table);
            return true;
        case 3: KernelFillPlain (table); return true;
        default: return false;
    }
}

void KernelDotLanes8RowSums (const KernelTable& t, const float* a, const float* rowsBase, uint32_t first,
                             uint32_t mask, int64_t rowStride, int32_t groups, float* out, int32_t count)
{
    // Compares the kernel pointer rather than the level, so the fast path is taken only when it
    // reproduces the bits of the slot actually installed.
    if (t.dotLanes8 == kRowSumsAvx2.dotLanes8)
    {
        kRowSumsAvx2.rowSums (a, rowsBase, first, mask, rowStride, groups, out, count);
        return;
    }
    for (int32_t k = 0; k < count; ++k)
    {
        // The mask wraps the row index, which needs a ring size that is a power of two: with first
        // 6, mask 7 and k 3, 9 & 7 gives row 1. Widening to 64 bits comes before the
        // multiplication by the stride, so large offsets do not overflow.
        const float* row = rowsBase + static_cast<int64_t> ((first + static_cast<uint32_t> (k)) & mask) * rowStride;
        float lanes[8];
        t.dotLanes8 (a, row, lanes, groups);
        // Float addition is not associative, so adding the lanes in another order could change the
        // last bits and break the match with the fast path.
        float sum = lanes[0];
        for (int l = 1; l < 8; ++l)
            sum += lanes[l];
        out[k] = sum;
    }
}

const void* KernelTableSlot (const KernelTable& t, int slot)
{
    // These numbers must stay in step with the member order of KernelTable.
    switch (slot)
    {
        case 0: return reinterpret_cast<const void*> (t.accF32R16);
        case 1: return reinterpret_cast<const void*> (t.accF32R32);
        case 2: return reinterpret_cast<const void*> (t.accF32R32Pair);
        case 3: return reinterpret_cast<const void*> (t.accF32R16Quad);
        case 4: return reinterpret_cast<const void*> (t.accF32R64);
        case 5: return reinterpret_cast<const void*> (t.accF32R96);
        case 6: return reinterpret_cast<const void*> (t.accF16R16);
        case 7: return reinterpret_cast<const void*> (t.accF16R32);
        case 8: return reinterpret_cast<const void*> (t.accF16R32Pair);
        case 9: return reinterpret_cast<const void*> (t.accF16R16Quad);
        case 10: return reinterpret_cast<const void*> (t.unused10);
        case 11: return reinterpret_cast<const void*> (t.accF32R16Five);
        case 12: return reinterpret_cast<const void*> (t.accF16R16Five);
        case 13: return reinterpret_cast<const void*> (t.accF16R64);
        case 14: return reinterpret_cast<const void*> (t.accF16R96);
        case 15: return reinterpret_cast<const void*> (t.setF32R32);
        case 16: return reinterpret_cast<const void*> (t.setF32R64);
        case 17: return reinterpret_cast<const void*> (t.setF32R96);
        case 18: return reinterpret_cast<const void*> (t.setF16R32);
        case 19: return reinterpret_cast<const void*> (t.setF16R64);
        case 20: return reinterpret_cast<const void*> (t.setF16R96);
        case 21: return reinterpret_cast<const void*> (t.setF32R64Unaligned);
        case 22: return reinterpret_cast<const void*> (t.dotLanes8);
        case 23: return reinterpret_cast<const void*> (t.harmonicCosines);
        case 24: return reinterpret_cast<const void*> (t.floatToHalf);
        case 25: return reinterpret_cast<const void*> (t.halfToFloat);
        case 26: return reinterpret_cast<const void*> (t.ringRowDotF32);
        case 27: return reinterpret_cast<const void*> (t.ringRowDotF16);
        default: return nullptr;
    }
}
}   // namespace Dorn
