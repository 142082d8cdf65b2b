#pragma once
// The neural-vocoder path of a synthesizer whose timbre model needs a vocoder: once per frame the
// timbre model's pre-network reads the frame's features, pitch and power; the main network,
// conditioned on it and on the decoder group, yields windowed chunks that overlap-add into one row of
// vocoder features; the row is mapped back to its physical ranges, formant-shifted, given the air
// control and normalised, and the generator turns it with the fundamental into 160 samples at
// 32 kHz, scaled by the model's output gain. Set up off the audio thread; a step allocates nothing.
#include <cstdint>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/core/TensorPair.h"
#include "synthlib/core/VocoderModel.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/GaussianNoise.h"
#include "synthlib/realtime/VocoderGenerator.h"

namespace Dorn
{
inline constexpr int32_t kVocoderStreamMaxRow =
    256;   ///< floats a chunk, a feature row with its pitch, an envelope hold

/** One frame's control values, kept until the pre-network's output for that frame is ready. */
struct VocoderControl
{
    float pitch = 0.0f;   ///< cents relative to 440 Hz
    float power = 0.0f;
    float air = 0.0f;
    int32_t group = 0;
};

/** The stream; its owner clears it (a default-constructed record) before set-up. */
struct VocoderStream
{
    const Network* mainNetwork = nullptr;
    const Network* preNetwork = nullptr;
    uint32_t preDelay = 0;                     ///< the pre-network's frame delay
    int32_t chunkCount = 0;                    ///< e: chunks in one main-network output
    std::vector<VocoderControl> controlRing;   ///< the smallest power of two above preDelay
    uint32_t controlMask = 0;
    NetworkState mainState {};
    NetworkState preState {};
    int32_t frameWidth = 0;   ///< G, the main network's output width
    int32_t frameStride = 0;
    int32_t frameRows = 0;
    int32_t frameMask = 0;
    float* frameData = nullptr;    ///< frameRows x frameStride floats in the owner's arena
    std::vector<float> overlapA;   ///< the windowed output taken at phase 0
    std::vector<float> overlapB;   ///< the windowed output taken at phase e / 2
    std::vector<float> window;     ///< one periodic Hann weight per chunk ({1} for e = 1)
    std::vector<float> preInput;
    std::vector<float> preHidden;
    std::vector<float> mainInput;   ///< the previous frame's overlap-added chunk
    std::vector<float> mainConditioning;
    std::vector<float> mainHidden;
    uint32_t frameCount = 0;
    uint32_t phase = 0;   ///< frameCount mod e
    GaussianNoiseState inputNoise {};
    std::vector<TensorPair> ranges;     ///< entry 0: the levels that map to -1 and +1; N = its low list's size
    std::vector<VocoderStage> layout;   ///< pair 0 the envelope block, pair 1's size the aperiodicity bands
    int32_t hop = 0;
    float gain = 1.0f;
    VocoderState* generator = nullptr;     ///< owned
    const VocoderModel* model = nullptr;   ///< borrowed: the statistics and the latency
    std::vector<float> rowWeights;
    uint32_t rowWidth = 0;   ///< N + 1
    int32_t rowStride = 0;
    uint32_t rowCount = 0;
    int32_t rowSlots = 0;
    int32_t rowMask = 0;
    float* rowData = nullptr;   ///< the last normalised feature rows, each with its pitch appended

    VocoderStream();
};

/** Sets up a cleared stream: the networks' states and the rows in the owner's arena, the generator
    (warmed up for an envelope block of kind 2). Throws std::runtime_error unless the sizes hold: e at
    least 1; the main network's output G with G / e at most 256 and equal to its input width; the
    layout's two pairs (sizes n, B not negative) and range entry 0 (N values, at least N high ones)
    with n + B + 5 <= N <= G / e and N + 1 <= 256; N equal to the model's feature count; a
    pre-network without conditioning whose input width P is at least 2, with P - 2 at most the
    timbre model's feature width and an output width equal to the main network's conditioning width;
    and a hop equal to the model's 160. The owner checks that its rate is the model's 32 kHz. Also
    throws when an arena is exhausted. The networks and the model are borrowed. */
void VocoderStreamSetup (VocoderStream& stream, const Network& mainNetwork, const Network* preNetwork, Arena& arena,
                         const VocoderModel& model, const std::vector<TensorPair>& groupRanges, float gainDb,
                         const std::vector<VocoderStage>& layout, int32_t chunkCount, int32_t hop,
                         int32_t featureWidth);

/** One frame: the feature row (after its 7 context columns), the decoder group, 160 output samples,
    the pitch in cents, the power control, the formant shift (an all-pass warp coefficient) and the
    air amount. The group, the pitch that sets F0 and the air act preDelay frames late, with the
    features they belong to. Audio thread; allocates nothing. */
void VocoderStreamStep (VocoderStream& stream, const float* featureRow, int32_t group, float* output, float pitch,
                        float power, float formantShift, float air) noexcept;

/** Samples by which the stream's output lags its input at the model rate: preDelay x hop + the
    model's latency. */
int32_t VocoderStreamLatency (const VocoderStream& stream) noexcept;

/** Releases the generator and the heap parts and clears the stream; harmless on a cleared stream.
    Arena blocks go with the owner's arena. */
void VocoderStreamRelease (VocoderStream& stream) noexcept;

/** The formant shift of one envelope block in place: a cepstral block (layout kind 1) is warped by
    the all-pass coefficient alpha; any other block is resampled at the warped bins by Catmull-Rom
    interpolation. Does nothing for |alpha| <= 0.00001; n at most 256. */
void VocoderWarpEnvelope (float* values, int32_t n, int32_t kind, float alpha) noexcept;
}   // namespace Dorn
