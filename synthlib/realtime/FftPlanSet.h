#pragma once
// Precomputed tables of the split-radix real FFT for every power-of-two length between a minimum
// and a maximum, plus one work buffer for the longest transform. Built once when the owner is
// created, so transforms on the audio thread only read tables. A set may borrow another set's table.
#include <cstdint>
#include <vector>

#include "synthlib/core/AlignedBuffer.h"

namespace Dorn
{
/** The tables of one length N = 2^i (empty: length 0, no arrays). */
struct FftPlan
{
    uint32_t length = 0;
    AlignedBuffer<int32_t> bitReversal;   // [0] twiddle count nw, [1] cosine count nc, [2..] bit-reversal offsets
    AlignedBuffer<float> twiddles;        // N / 2 floats: complex twiddles, then the real-transform cosines
};

/** Plans indexed by log2 of their length; entries below minLog2 stay empty. */
struct FftPlanTable
{
    int32_t minLog2 = -1;
    int32_t maxLog2 = -1;
    std::vector<FftPlan> plans;
};

/** Data of N + 2 floats (32-byte aligned) for transforms of up to N points. */
struct FftWorkBuffer
{
    uint32_t length = 0;
    AlignedBuffer<float> values;

    float* data() noexcept { return values.data(); }
    const float* data() const noexcept { return values.data(); }
};

struct FftPlanSet
{
    FftPlanTable* table = nullptr;
    FftWorkBuffer work;
    bool ownsTable = false;
};

/** Builds the plans of every power of two from minLength to maxLength and a work buffer for maxLength.
    Throws std::runtime_error "DFT length must be power of two." (nothing changed) or "malloc failed.". */
void FftPlanSetInit (FftPlanSet& set, uint32_t minLength, uint32_t maxLength);

/** Frees an owned table and the work buffer; harmless on a released set. */
void FftPlanSetRelease (FftPlanSet& set) noexcept;

/** Makes the set use another set's table (never freed here) and sizes its work buffer for it. */
void FftPlanSetBorrow (FftPlanSet& set, FftPlanTable* table);

/** Replaces the buffer's data by N + 2 zeroed floats. Throws "malloc failed.". */
void FftWorkBufferResize (FftWorkBuffer& work, uint32_t length);

/** log2 of a length: 31 minus its leading zero bits, -1 for 0. */
int32_t FftLog2 (uint32_t length) noexcept;

/** Fills a plan of length 2^log2 (used by the init; exposed for tests). Throws "malloc failed.". */
void FftPlanBuild (FftPlan& plan, uint32_t log2Length);

/** Count of bit-reversal integers a plan of this length holds. */
uint32_t FftBitReversalCount (uint32_t length) noexcept;
}   // namespace Dorn
