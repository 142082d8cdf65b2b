#pragma once
// Per-frame state records of the signal model that are sized once, when their owner is built:
// harmonic and subharmonic cosine banks (rows from the owner's arena), overlap-add streams, and
// the generalised cosine window table the analysis windows are made from.
#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"

#include <cstdint>
#include <vector>

namespace Dorn
{
/** Per-sample cosine rows of the fundamental's harmonics, kept in a power-of-two ring. */
struct HarmonicBank
{
    int32_t maxHarmonics = 192;   // 24 groups of 8: the most a row is ever written with
    float sampleRate = 0.0f;
    double phase = 0.0;   // cycles, in [0, 1]
    std::vector<float> phaseHistory;
    int32_t width = 0;    // the model's harmonic count
    int32_t stride = 0;   // floats per row: width rounded up to 8, and never below maxHarmonics
    uint32_t samplesWritten = 0;
    int32_t rows = 0;
    int32_t mask = 0;
    float* rowData = nullptr;   // rows x stride floats from the owner's arena
    KernelTable kernels;
};

/** Per-sample cosine rows of the fundamental divided by 2 and by 3. */
struct SubharmonicBank
{
    int32_t firstDivisor = 2;
    int32_t lastDivisor = 3;
    float sampleRate = 0.0f;
    std::vector<double> phases;
    int32_t width = 2;
    int32_t stride = 8;
    uint32_t samplesWritten = 0;
    int32_t rows = 0;
    int32_t mask = 0;
    float* rowData = nullptr;   // rows x 8 floats from the owner's arena
};

struct OlaSlot
{
    bool active = false;
    int32_t start = 0;   // output position of the slot's first sample
    int32_t length = 0;
};

/** Two overlap-add slots of twice the owner's hop. */
struct OlaStream
{
    int32_t position = 0;
    int32_t slotCount = 2;
    int32_t slotLength = 0;
    std::vector<OlaSlot> slots;
    std::vector<float> slotData;   // slot k at k x slotLength
};

/** Sets up a harmonic bank; throws "Failed to alloc memory." when the arena is too small. */
void HarmonicBankInit (HarmonicBank& bank, int32_t width, int32_t minRows, Arena& arena, float sampleRate);

/** Sets up a subharmonic bank (divisors 2 and 3); throws when the arena is too small. */
void SubharmonicBankInit (SubharmonicBank& bank, int32_t minRows, Arena& arena, float sampleRate);

/** Clears a stream to position 0 with two inactive slots of slotLength zeroed floats. */
void OlaStreamInit (OlaStream& stream, int32_t slotLength);

/** Starts frame `frame` in slot (frame AND 1) of the harmonic, noise and window-power streams of a
    synthesizer: the middle 2 x hop samples of the two frames (frameLength each) and the window's
    square, each times the synthesis window (2 x hop values). The slot begins at output position
    frame x hop. */
void OlaStreamsStartFrame (OlaStream& harmonic, OlaStream& noise, OlaStream& windowPower, const float* window,
                           const float* harmonicFrame, const float* noiseFrame, int32_t frameLength, int32_t hop,
                           uint32_t frame) noexcept;

/** The sum of a stream's active slots at its position; the position moves on by one and slots that
    end there become inactive. Positions and starts wrap at 2^32. */
float OlaStreamNext (OlaStream& stream) noexcept;

/** Overlap-adds one hop of the three streams into two output rings from ring position `first` on:
    the harmonic sum, and the noise sum normalised by the root of the window power (at least 0.01). */
void OlaStreamsEmit (OlaStream& harmonic, OlaStream& noise, OlaStream& windowPower, float* harmonicOut, float* noiseOut,
                     uint32_t ringMask, uint32_t first, int32_t hop) noexcept;

/** One row of the generalised cosine window table: w[k] = c0 - c1 cos(2 pi k/L) + c2 cos(4 pi k/L) - ... */
struct CosineWindowRow
{
    int32_t count;
    float c[6];
};

inline constexpr int32_t kCosineWindowKinds = 19;
extern const CosineWindowRow kCosineWindowTable[kCosineWindowKinds];

/** Fills length values of the window of the given kind (row of the table). */
void FillCosineWindow (int32_t kind, int32_t length, float* out) noexcept;
}   // namespace Dorn
