#pragma once
// The neural vocoder model: the weights and shape of a convolutional network that turns frames of
// acoustic features into 160 samples each at 32 kHz, through four transposed-convolution upsampling
// stages with three residual units each, a source branch of strided convolutions over a harmonic
// excitation and an output convolution. Loaded once from a model file, read-only afterwards; the
// real-time generator reads its layers, tap tables, statistics and delays on every frame.
#include <cstdint>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/VocoderLayers.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
inline constexpr int32_t kVocoderSampleRate = 32000;
inline constexpr int32_t kVocoderHopSize = 160;
inline constexpr int32_t kVocoderChannels = 256;   ///< the only channel count the fixed 16-channel ends fit
inline constexpr int32_t kVocoderSourceChannels = 16;

/** A down-sampling layer of the source branch and the shape it was loaded with. */
struct VocoderSourceLayer
{
    VocoderConvLayer conv;
    int32_t inChannels = 0;
    int32_t outChannels = 0;
    int32_t kernelSize = 0;
    int32_t stride = 0;
};

/** The output convolution (16 channels to one sample), also held as a table of tap rows. */
struct VocoderOutputLayer
{
    VocoderConvLayer conv;   ///< kernelSize one-row matrices of 16 columns, bias of one value
    int32_t inChannels = kVocoderSourceChannels;
    int32_t tapTableStride = kVocoderSourceChannels;   ///< floats per table row
    int32_t tapTableRows = 0;                          ///< smallest power of two not below kernelSize
    int32_t tapTableMask = 0;
    /** tapTableRows x 16 floats: row i holds the weights of conv.taps[i] (file tap kernelSize - 1 - i),
        rows from kernelSize on are zero. */
    float* tapTable = nullptr;
    /** The same rows as half bit patterns when the matrices keep halves (level 0 or 2), else null. */
    uint16_t* tapTableHalf = nullptr;
};
}   // namespace Dorn

/** The flat interface's vocoder model. Fields in load order. */
struct VocoderModel
{
    Dorn::Arena arena;
    /** Filled first; its level decides whether the matrices keep halves. Every layer points at it. */
    Dorn::KernelTable kernels {};
    Dorn::VocoderConvLayer sourceInput;   ///< 1 to 16 channels, kernelSize taps
    Dorn::VocoderConvLayer input;         ///< featureCount to channels, kernelSize taps
    /** The source branch: entry j brings the excitation to the rate of stage 2 - j; entry 3 is unused. */
    Dorn::VocoderSourceLayer sourceDown[4];
    /** The transposed convolutions of stages 0 to 3 (stride = the stage's factor). */
    Dorn::VocoderConvLayer upsample[4];
    /** Unit u of stage s at 3 s + u. */
    Dorn::VocoderResidualUnit residual[12];

    int32_t featureCount = 0;
    int32_t channels = 0;
    int32_t kernelSize = 0;
    int32_t secondKernelSize = 0;
    std::vector<int32_t> upsampleFactors;
    std::vector<int32_t> upsampleKernelSizes;
    std::vector<int32_t> extraStageList;   ///< kept, read by nothing
    /** Entries 0 to 2 of the first list are the dilations of units 0 to 2 of every stage. */
    std::vector<std::vector<int32_t>> dilationLists;
    Dorn::VocoderOutputLayer output;
    std::vector<float> featureMeans;
    std::vector<float> featureStds;
    /** Samples by which the network's output lags its input. */
    int32_t latency = 0;
    int32_t sampleRate = Dorn::kVocoderSampleRate;
    int32_t hopSize = Dorn::kVocoderHopSize;
    int32_t featureStatCount = 0;

    VocoderModel() = default;
    ~VocoderModel();
    VocoderModel (const VocoderModel&) = delete;
    VocoderModel& operator= (const VocoderModel&) = delete;
};

namespace Dorn
{
/** The 20 built-in means and standard deviations used when a file has no statistics. */
const std::vector<float>& VocoderBuiltInMeans();
const std::vector<float>& VocoderBuiltInStds();

/** Fills the delays of every layer from the loaded shape (each layer's kernel size, dilation, stride,
    padding and the stages' offsets) and the latency. Throws std::runtime_error for a delay beyond
    2^24 steps and for a shape whose layers or source additions would read steps their input has not
    finished. */
void VocoderModelComputeDelays (VocoderModel& model);

/** Builds a model from a blob with the processor's kernel table; throws on any failure (the flat
    create answers null). Refused besides the format's own errors: a layer tensor of another tag or
    form, a factor below 1 or factors whose product is not 160, a channel count other than 256,
    kernel sizes or dilations below 1, fewer means or deviations than features, and a shape whose
    layers would read steps their input has not produced. */
VocoderModel* VocoderModelLoad (const void* blob, int64_t length);
/** The same with a kernel table chosen by the caller (tests and benchmarks pin a level). */
VocoderModel* VocoderModelLoadWithKernels (const void* blob, int64_t length, const KernelTable& kernels);
}   // namespace Dorn
