#pragma once
// The neural vocoder generator: frames of normalised acoustic features and a fundamental frequency
// in, 160 samples per frame at 32 kHz out, as a stream with a fixed latency. A harmonic-plus-noise
// excitation feeds a source branch of strided convolutions; the features pass an input convolution
// and four upsampling stages (transposed convolution, the source of the stage's rate, three residual
// units); an output convolution, tanh, a finiteness and loudness guard and a 20 Hz high-pass end it.
// Every convolution runs incrementally over power-of-two rings of rows addressed by absolute step,
// each layer writing a row once every input of its window exists. Everything is sized at creation;
// a frame allocates nothing.
#include <cstdint>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/VocoderModel.h"
#include "synthlib/realtime/GaussianNoise.h"

namespace Dorn
{
inline constexpr int32_t kVocoderMaxFrames = 16;                  ///< frames one call may hand over
inline constexpr int64_t kVocoderStateArenaBytes = 8388608;       ///< 8 MiB: rings, scratch, feature buffers
inline constexpr int64_t kVocoderHarmonicArenaBytes = 67108864;   ///< 64 MiB block of the harmonic rows
inline constexpr int32_t kVocoderHarmonicRows = 256;
inline constexpr int32_t kVocoderHarmonicWidth = 256;

/** Rows of one signal, one per absolute step: step t lives in row t & mask. Steps are counted in 32
    bits and wrap; rows never written read as zero. */
struct RowRing
{
    int32_t width = 0;
    int32_t stride = 0;   ///< width rounded up to a multiple of 8 (or wider for padded products)
    uint32_t writeCount = 0;
    int32_t rows = 0;
    int32_t mask = 0;
    float* data = nullptr;

    float* row (uint32_t step) const
    {
        return data + static_cast<int64_t> (step & static_cast<uint32_t> (mask)) * stride;
    }
};

/** The input and output step counters of a convolution. */
struct VocoderPosition
{
    uint32_t in = 0;
    uint32_t out = 0;
};

/** The rings and counters of one residual unit. */
struct VocoderUnitState
{
    RowRing middle;   ///< the first convolution's output (units with a second convolution)
    RowRing output;
    VocoderPosition first;
    VocoderPosition second;
    uint32_t residual = 0;
};

/** One call's input: frames 1 to 16, frames F0 values in Hz and frames x D normalised features. */
struct VocoderFrameInput
{
    int32_t frames = 0;
    const float* f0 = nullptr;
    const float* features = nullptr;
};

/** count: the capacity of samples on entry, frames x 160 on return. */
struct VocoderFrameOutput
{
    int32_t count = 0;
    float* samples = nullptr;
};

/** The generator's state; it borrows the model, which must outlive it. */
struct VocoderState
{
    Arena arena;
    const VocoderModel* model = nullptr;
    RowRing inputRing;
    RowRing upsampleRings[4];
    RowRing featureRing;
    RowRing sourceRing;
    RowRing downRings[3];
    RowRing excitationRing;
    VocoderUnitState units[12];
    VocoderPosition inputPosition;
    VocoderPosition sourcePosition;
    VocoderPosition downPositions[3];
    VocoderPosition upsamplePositions[4];
    float* scratchIn = nullptr;
    float* scratchOut = nullptr;
    uint32_t framePosition = 0;

    Arena arena2;
    GaussianNoiseSource noise {};
    float sampleRate = 32000.0f;
    double phase = 0.0;
    RowRing harmonicRows;
    KernelTable kernels {};
    int32_t hop = 160;
    float previousF0 = 220.0f;
    uint32_t harmonicWriteCount = 0;
    uint32_t harmonicReadCount = 0;
    float* excitation = nullptr;   ///< 16 x 160: the excitation of the last call's frames
    float* featureContext = nullptr;
    float* savedFeatures = nullptr;

    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    VocoderState() = default;
    ~VocoderState();
    VocoderState (const VocoderState&) = delete;
    VocoderState& operator= (const VocoderState&) = delete;
};

/** A state for a loaded model (whose loader refused layers that would read steps their input has not
    produced): rings sized for 16 frames a call from every reader's real look-back, never below the
    generator's standard sizes, all zeroed. Throws "Failed to alloc memory." when an arena is exhausted
    or cannot be reserved; nothing stays allocated after a throw. */
VocoderState* VocoderStateCreate (const VocoderModel& model);

/** Consumes I.frames frames and writes I.frames x 160 samples, guarded (non-finite samples become 0,
    a call whose mean square exceeds 0.25118864 becomes silent) and high-passed; O.count becomes
    I.frames x 160. Writes nothing for frames outside 1..16 or a capacity below frames x 160. The
    features reach the network one frame after their F0. Audio thread; allocates nothing. */
void VocoderFrame (VocoderState& state, const VocoderFrameInput& input, VocoderFrameOutput& output) noexcept;

/** One direct convolution over n input steps: gathers the window rows of X (through a leaky ReLU for
    a leaky-input layer), multiplies every tap and writes n / stride finished rows of Y. */
void VocoderDilatedConv (const VocoderConvLayer& layer, VocoderPosition& position, float* scratchIn, float* scratchOut,
                         const RowRing& X, RowRing& Y, int32_t n) noexcept;

/** One residual unit over n steps: the convolutions X -> M -> Y (or X -> Y), then Y += X. */
void VocoderResidualBlock (const VocoderResidualUnit& unit, VocoderUnitState& unitState, float* scratchIn,
                           float* scratchOut, const RowRing& X, int32_t n) noexcept;

/** Clears every ring descriptor except the harmonic rows, so nothing refers to the arenas. */
void VocoderStateReset (VocoderState& state) noexcept;

/** Frees the state with its arenas; null is ignored. The model is not touched. */
void VocoderStateRelease (VocoderState* state) noexcept;
}   // namespace Dorn
