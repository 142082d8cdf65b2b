#pragma once
// The table of math-kernel entry points, filled once per owner with the forms that suit the
// processor: level 0 = AVX2 with FMA and F16C, 1 = SSE2, 3 = plain code (2 is reserved and is
// treated like 0 by weight loaders). Empty slots hold null and must not be called.
#include <cstdint>

namespace Dorn
{
// Kernel kinds (the argument lists of the slots).
using KernelStripF32 = void (*) (const float* W, const float* x, float* y, int32_t n, int32_t stride);
using KernelStripF16 = void (*) (const uint16_t* W, const float* x, float* y, int32_t n, int32_t stride);
using KernelPairF32 = void (*) (const float* W, const float* x1, const float* x2, float* y, int32_t n, int32_t stride);
using KernelPairF16 = void (*) (const uint16_t* W, const float* x1, const float* x2, float* y, int32_t n,
                                int32_t stride);
using KernelQuadF32 = void (*) (const float* W, const float* x1, const float* x2, const float* x3, const float* x4,
                                float* y, int32_t n, int32_t stride);
using KernelQuadF16 = void (*) (const uint16_t* W, const float* x1, const float* x2, const float* x3, const float* x4,
                                float* y, int32_t n, int32_t stride);
using KernelFiveF32 = void (*) (const float* W, const float* x1, const float* x2, const float* x3, const float* x4,
                                const float* x5, float* y1, float* y2, float* y3, float* y4, float* y5, int32_t n,
                                int32_t stride);
using KernelFiveF16 = void (*) (const uint16_t* W, const float* x1, const float* x2, const float* x3, const float* x4,
                                const float* x5, float* y1, float* y2, float* y3, float* y4, float* y5, int32_t n,
                                int32_t stride);
using KernelDotLanes8 = void (*) (const float* a, const float* b, float* out, int32_t n);
using KernelHarmonicCosines = void (*) (float* out, int32_t n, float x);
using KernelFloatToHalf = uint16_t (*) (float value);
using KernelHalfToFloat = float (*) (uint32_t half);
using KernelRingRowDotF32 = void (*) (const float* v, const float* rows, int32_t first, int32_t rowStride, int32_t mask,
                                      float* out, int32_t outStep, int32_t count);
using KernelRingRowDotF16 = void (*) (const uint16_t* v, const float* rows, int32_t first, int32_t rowStride,
                                      int32_t mask, float* out, int32_t outStep, int32_t count);

/** Plain record embedded by value in its owner; members in slot order 0 to 27, then the level. */
struct KernelTable
{
    KernelStripF32 accF32R16 = nullptr;                // 0
    KernelStripF32 accF32R32 = nullptr;                // 1
    KernelPairF32 accF32R32Pair = nullptr;             // 2
    KernelQuadF32 accF32R16Quad = nullptr;             // 3
    KernelStripF32 accF32R64 = nullptr;                // 4
    KernelStripF32 accF32R96 = nullptr;                // 5
    KernelStripF16 accF16R16 = nullptr;                // 6
    KernelStripF16 accF16R32 = nullptr;                // 7
    KernelPairF16 accF16R32Pair = nullptr;             // 8
    KernelQuadF16 accF16R16Quad = nullptr;             // 9
    void (*unused10)() = nullptr;                      // 10
    KernelFiveF32 accF32R16Five = nullptr;             // 11
    KernelFiveF16 accF16R16Five = nullptr;             // 12
    KernelStripF16 accF16R64 = nullptr;                // 13
    KernelStripF16 accF16R96 = nullptr;                // 14
    KernelStripF32 setF32R32 = nullptr;                // 15
    KernelStripF32 setF32R64 = nullptr;                // 16
    KernelStripF32 setF32R96 = nullptr;                // 17
    KernelStripF16 setF16R32 = nullptr;                // 18
    KernelStripF16 setF16R64 = nullptr;                // 19
    KernelStripF16 setF16R96 = nullptr;                // 20
    KernelStripF32 setF32R64Unaligned = nullptr;       // 21
    KernelDotLanes8 dotLanes8 = nullptr;               // 22
    KernelHarmonicCosines harmonicCosines = nullptr;   // 23
    KernelFloatToHalf floatToHalf = nullptr;           // 24
    KernelHalfToFloat halfToFloat = nullptr;           // 25
    KernelRingRowDotF32 ringRowDotF32 = nullptr;       // 26
    KernelRingRowDotF16 ringRowDotF16 = nullptr;       // 27
    int32_t level = 3;
};

inline constexpr int kKernelSlotCount = 28;

/** Fills the level and the slots for the running processor. */
void KernelTableInit (KernelTable& table);

/** Fills the table with the column of the given level (0, 1 or 3). Answers false, leaving the
    table untouched, when the level is unknown or the processor cannot run it. Lets tests and
    benchmarks cover every level on one machine. */
bool KernelTableInitForLevel (KernelTable& table, int32_t level);

/** The entry point in slot 0..27 (null when empty), type-erased for inspection. */
const void* KernelTableSlot (const KernelTable& table, int slot);

/** Lane sums of the dot products of one vector with rows of a ring: for k < count, with row k at
    rowsBase + ((first + k) AND mask) * rowStride, out[k] = the eight lanes of table.dotLanes8 (a, row k, groups)
    added in lane order (lane 0, plus lane 1, ... plus lane 7), bit for bit. Levels with a form for several
    rows at once overlap the rows' chains of multiply-adds; the others run the slot row by row. */
void KernelDotLanes8RowSums (const KernelTable& table, const float* a, const float* rowsBase, uint32_t first,
                             uint32_t mask, int64_t rowStride, int32_t groups, float* out, int32_t count);

/** What the processor reports, for the level choice. */
struct CpuFeatures
{
    uint32_t highestLeaf = 0;   ///< CPUID leaf 0 EAX
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;   ///< CPUID leaf 7 sub-leaf 0 EBX (0 when the leaf is not supported)
    uint64_t xcr0 = 0;       ///< XGETBV(0) when OSXSAVE is set, else 0
};

/** Reads the running processor's identification. */
CpuFeatures KernelReadCpuFeatures();

/** The level for the given features: 0 when AVX2, FMA and F16C are reported and the operating
    system saves the YMM state (OSXSAVE set and XCR0 bits 1 and 2); else 1 with SSE2; else 3. */
int32_t KernelLevelForCpu (const CpuFeatures& features);

/** Portable IEEE half conversions (round to nearest even; infinities, NaNs and subnormals kept).
    Used where no table slot serves, e.g. by tools that write half tensors. */
uint16_t FloatToHalfPortable (float value);
float HalfToFloatPortable (uint16_t half);
}   // namespace Dorn
