#pragma once
// Writes timbre models of both vocoder kinds: the configuration object and phoneme map, voices
// with their metadata (pitch mean, deviation, a small PNG icon), the signal-model sections, the
// analysis settings, range pairs and vocoder stages, the sequence part and the three frame
// networks, with zero, seeded or constant weights. The widths of all networks follow from the
// shape, so every document the builder writes loads and runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/NetworkBuilder.h"

namespace voicegen
{
/** One decoder group (voice): its name and index, and the metadata written for it. */
struct TimbreVoice
{
    std::string name;
    int32_t index = 0;
    double pitchMean = 0.0;        ///< cents relative to A4
    double pitchDeviation = 0.0;   ///< cents
};

/** One entry of the vocoder feature layout, by stage name: 1 cepstrum, 2 envelope, 3 aperiodicity. */
struct TimbreVocoderStage
{
    int32_t code = 1;
    int32_t size = 16;
};

enum class TimbreWeights
{
    zero,      ///< every weight and bias 0
    seeded,    ///< uniform values drawn from the seed
    constant   ///< weights 0, output biases as the shape chooses: every network gives a fixed vector
};

/** Everything a timbre model file holds, by size. The builder derives every network's input,
    output, conditioning and embedding widths from these; set a network shape's other members
    (residual width, dilations, kernel, skip and post widths) to choose its size. */
struct TimbreModelShape
{
    int32_t vocoderKind = 0;   ///< 0 signal model, 1 neural vocoder

    // configuration object
    float sampleRate = 32000.0f;
    int32_t hopSize = 160;
    float pitchRangeLow = -4800.0f;   ///< cents that map to -1
    float pitchRangeHigh = 3600.0f;   ///< cents that map to +1
    float minPhonemeDuration = 0.01f;
    float maxPhonemeDuration = 2.0f;
    int32_t excitationMode = 2;         ///< featureKind: 2 the harmonic bank, 1 the spectral form
    int32_t harmonicCount = 9;          ///< featureKindSize (written for excitation mode 2)
    bool analysisFeedback = true;       ///< conditioningMode 1; false writes envelope feedback (0)
    bool powerOffsetColumn = false;     ///< controlColumn
    int32_t trailingFeatureCount = 0;   ///< features not fed to the frame network
    int32_t featureWidth = 24;          ///< W: the phrase main network's output width

    /** Phoneme symbol to id: silence 0 and breath 1, sung phonemes from 2 (id 0 is silence to the
        synthesizer's gate). */
    std::map<std::string, int32_t> phonemes { { "sil", 0 }, { "br", 1 }, { "a", 2 },  { "i", 3 }, { "u", 4 },
                                              { "e", 5 },   { "o", 6 },  { "k", 7 },  { "s", 8 }, { "t", 9 },
                                              { "n", 10 },  { "m", 11 }, { "r", 12 }, { "h", 13 } };
    std::vector<TimbreVoice> voices { { "alpha", 0, -300.0, 150.0 }, { "beta", 1, 200.0, 180.0 } };
    bool writeMetadata = true;

    // analysis settings: the input record and the list (one record per group)
    int32_t inputBandCount = 40;
    std::vector<int32_t> groupBandCounts { 40 };   ///< groups after the first get 1024-point records
    int32_t analysisFftSize = 512;
    int32_t analysisWindowLength = 512;
    int32_t encoderExtraContext = 0;   ///< C1: band-level frames counted only in the voice converter's delays
    int32_t encoderContext = 1;        ///< C2: band-level frames the input encoder reads

    // signal-model sections (kind 0)
    int32_t periodicBandCount = 40;
    int32_t aperiodicBandCount = 20;
    int32_t signalFftSize = 512;
    int32_t noiseModelMode = 1;       ///< 1 or more: no noise part (the neutral voice); below 1 shaped noise
    bool noiseVariant = false;        ///< noise at a bin gain of 1 (0 dB is unit variance), not 2 / FFT length
    int32_t outputSpectrumMode = 0;   ///< 0 cepstral phase; 1 the phase model (8 more frame outputs)
    float feedbackNoise = 0.0f;       ///< the feedback noise setting

    // vocoder (kind 1)
    std::vector<TimbreVocoderStage> vocoderStages { { 1, 16 }, { 3, 4 } };
    int32_t vocoderChunkCount = 4;
    float vocoderGainDb = 0.0f;

    // sequence part
    bool secondNetwork = false;
    int32_t secondNetworkOutputs = 16;
    bool recurrent = false;
    int32_t recurrentHidden = 8;
    int32_t recurrentOutputs = 16;
    NetworkShape secondNetworkShape = smallNetwork();
    NetworkShape mainNetwork = smallNetwork();

    // frame networks
    bool framePreNetwork = false;   ///< always written for kind 1
    int32_t framePreNetworkOutputs = 16;
    NetworkShape frameNetwork = smallNetwork();
    NetworkShape framePreNetworkShape = smallNetwork();
    NetworkShape inputEncoder = smallNetwork();
    int32_t embeddingWidth = 4;   ///< the frame network's decoder-group embedding

    TensorForm form = TensorForm::f32;

    /** Output biases for constant weights (missing values are 0): the phrase features (W values)
        and the frame network's outputs. */
    std::vector<float> constantFeatures;
    std::vector<float> constantFrameOutputs;

    /** Designed weights for the phrase main network and the frame network, used as they are whatever the weight
        mode: each must have the sizes of NetworkZeroTensors of TimbreMainNetworkShape or TimbreFrameNetworkShape. */
    std::optional<NetworkTensors> mainTensors;
    std::optional<NetworkTensors> frameTensors;

    /** Widths derived from the shape. */
    int32_t phonemeCount() const;
    int32_t entryFeatureWidth() const;
    int32_t frameNetworkOutputs() const;
    /** Kind 1: the vocoder features of one chunk (the two stages' sizes and five weights), also the
        frame network's input width and the length of the group ranges' one entry. */
    int32_t vocoderFeatureCount() const;
    int32_t frameConditioningWidth() const;
    int32_t voiceCount() const;

    static NetworkShape smallNetwork();
};

/** Narrows a shape to the smallest model that still plays: every network two wide with one dilation, eight
    input and periodic bands, four aperiodic ones (the vocoder stages of kind 1 stay as they are). */
void MakeSmall (TimbreModelShape& shape);

/** The frame network's output biases of the neutral voice: every periodic band at -30 dB (a harmonic
    each), every aperiodic band at -120 dB. With constant weights the synthesizer sings each note at
    its pitch as a steady tone of the harmonics below the harmonic count. */
std::vector<float> NeutralFrameOutputs (const TimbreModelShape& shape);

/** The phrase main network as the document holds it: the entry encodings (plus four position values) in, the W
    features out. */
NetworkShape TimbreMainNetworkShape (const TimbreModelShape& shape);
/** The frame network as the document holds it: the feedback (band levels, or the vocoder chunk of kind 1) in, the
    conditioning (features and the pitch columns, or the pre-network's outputs) and the decoder-group embedding
    beside it, the envelopes (or vocoder features) out. */
NetworkShape TimbreFrameNetworkShape (const TimbreModelShape& shape);

/** The model document as JSON. */
picojson::object TimbreModelDocument (const TimbreModelShape& shape, TimbreWeights weights, uint32_t seed = 1);

/** A ".vtbr" model file: the document in a container scrambled with `seed`. */
std::vector<uint8_t> TimbreModelFile (const TimbreModelShape& shape, TimbreWeights weights, uint32_t seed = 1);

/** A small opaque PNG (16 x 16 pixels) of a colour chosen by `index`, as base64 text. */
std::string TimbreIconBase64 (int32_t index);
}   // namespace voicegen
