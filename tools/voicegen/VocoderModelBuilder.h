#pragma once
// Writes neural vocoder models and auxiliary network models: the hyperparameters, every layer's
// tensors (any tensor form), the statistics, and for the auxiliary model the pitch bounds, analysis
// settings, band ranges and its network, from chosen, zero or seeded weights.
#include <cstdint>
#include <vector>

#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/NetworkBuilder.h"

namespace voicegen
{
/** Sizes of a vocoder model. The layer shapes follow from these the way the loader reads them. */
struct VocoderModelShape
{
    int32_t featureCount = 25;
    int32_t channels = 256;
    int32_t kernelSize = 3;
    bool writeSecondKernelSize = true;
    int32_t secondKernelSize = 3;
    bool secondConvolutions = true;   ///< every residual unit gets its second convolution
    std::vector<int32_t> upsampleFactors { 5, 4, 4, 2 };
    std::vector<int32_t> upsampleKernelSizes { 10, 8, 8, 4 };
    std::vector<int32_t> stageList { 0, 0, 0, 0 };
    std::vector<std::vector<int32_t>> dilationLists { { 1, 3, 5 } };
    bool statistics = true;              ///< means and deviations written; else the built-in ones apply
    TensorForm form = TensorForm::f32;   ///< every layer tensor
    TensorForm statisticsForm = TensorForm::f32;

    /** Channels at the output of stage s: channels / 2^(s + 1). */
    int32_t stageChannels (int s) const { return channels >> (s + 1); }
};

/** One layer's tensors in file order (weight outputs x inputs x taps, or inputs x outputs x taps for
    the transposed upsampling layers); an empty bias is left out of the document. */
struct VocoderLayerTensors
{
    std::vector<float> weight;
    std::vector<float> bias;
};

struct VocoderTensors
{
    VocoderLayerTensors sourceInput;               ///< 16 x 1 x K
    VocoderLayerTensors input;                     ///< M x D x K
    std::vector<VocoderLayerTensors> source;       ///< 3: layer j maps M / 2^(4 - j) to M / 2^(3 - j)
    std::vector<VocoderLayerTensors> upsample;     ///< 4, transposed: (M / 2^s) x (M / 2^(s+1)) x k_s
    std::vector<VocoderLayerTensors> unitFirst;    ///< 12, unit u of stage s at 3 s + u
    std::vector<VocoderLayerTensors> unitSecond;   ///< 12 (empty weights when absent)
    VocoderLayerTensors output;                    ///< 1 x 16 x K
    std::vector<float> means;                      ///< D
    std::vector<float> stds;                       ///< D
};

/** Tensors of the right sizes: every weight and bias 0, means 0 and deviations 1. */
VocoderTensors VocoderZeroTensors (const VocoderModelShape& shape);
/** Weights and biases drawn uniformly from [-gain / sqrt(fan-in), gain / sqrt(fan-in)] by a generator
    seeded with seed (biases with fan-in 1 times biasScale); means and deviations drawn near 0 and 1. */
VocoderTensors VocoderSeededTensors (const VocoderModelShape& shape, uint32_t seed, float gain, float biasScale = 0.1f);
/** Rounds every weight and bias to the nearest half (values that half storage keeps exactly). */
void VocoderTensorsRoundToHalf (VocoderTensors& tensors);

/** The model document as the vocoder loader reads it. */
picojson::object VocoderModelDocument (const VocoderModelShape& shape, const VocoderTensors& tensors);
/** A vocoder model file: the document in a container scrambled with `seed`. */
std::vector<uint8_t> VocoderModelFile (const VocoderModelShape& shape, const VocoderTensors& tensors,
                                       uint32_t seed = 1);

/** Sizes of an auxiliary network model: its network reads the bands of every analysis setting and
    writes the normalised pitch and the voicing logit. */
struct AuxNetworkModelShape
{
    float pitchLow = -4800.0f;
    float pitchHigh = 3600.0f;
    std::vector<int32_t> bandCounts { 40 };
    float sampleRate = 16000.0f;   ///< of every analysis setting
    int32_t hopSize = 80;          ///< the first gives the pitch network's step
    int32_t fftSize = 512;
    int32_t windowLength = 512;
    bool analysisList = true;   ///< the analysis settings as a list, else one object
    NetworkShape network = smallAuxNetwork();
    TensorForm form = TensorForm::f32;

    static NetworkShape smallAuxNetwork();
};

/** The auxiliary model document (weights zero, or drawn from seed when seeded). */
picojson::object AuxNetworkModelDocument (const AuxNetworkModelShape& shape, bool seeded, uint32_t seed = 1);
/** An auxiliary model file: the document in a container scrambled with `seed`. */
std::vector<uint8_t> AuxNetworkModelFile (const AuxNetworkModelShape& shape, bool seeded, uint32_t seed = 1);
}   // namespace voicegen
