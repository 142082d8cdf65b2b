#pragma once
// Writes pitch models: the settings, the singer table, the sequence part (phoneme map, network
// configuration, main network and optionally a second network and a recurrent part), the frame
// network with its two dense layers, and the real-time network, with zero, seeded or neutral
// weights. Every dependent width follows from the shape, so each model written loads and runs.
// The neutral model sings every note at its written pitch.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/voicegen/ModelWriter.h"
#include "tools/voicegen/NetworkBuilder.h"

namespace voicegen
{
enum class PitchWeights
{
    zero,     ///< every weight and bias 0
    seeded,   ///< uniform values drawn from the seed
    neutral   ///< the real-time network predicts the note pitch; every other network is zero
};

/** Everything a pitch model file holds, by size. Set a network shape's residual width, dilations,
    kernel, skip and post widths to choose its size; the builder sets its input, output,
    conditioning and embedding widths. */
struct PitchModelShape
{
    // network configuration (sequence part)
    float sampleRate = 48000.0f;
    int32_t hopSize = 240;
    float minPhonemeDuration = 0.01f;
    float maxPhonemeDuration = 2.0f;

    // settings
    int32_t pitchBinCount = 16;
    float minPitch = -4800.0f;
    float maxPitch = 4800.0f;
    float slopeSpan = 0.05f;
    bool powerInput = true;
    bool notePitchInput = true;
    bool zeroInput = false;
    bool gateInput = true;
    int32_t framesPerStep = 24;
    bool writeFramesPerStep = true;
    bool vibrato = true;   ///< the real-time network predicts pitch and vibrato pairs (2n outputs)

    /** Phoneme symbol to id: silence 0 and breath 1, sung phonemes after. */
    std::map<std::string, int32_t> phonemes { { "sil", 0 }, { "br", 1 }, { "a", 2 },  { "i", 3 },
                                              { "u", 4 },   { "e", 5 },  { "o", 6 },  { "k", 7 },
                                              { "s", 8 },   { "t", 9 },  { "n", 10 }, { "m", 11 } };
    /** Singer name and index; the engine's default pitch singer is 6, so at least seven. */
    std::vector<std::pair<std::string, int32_t>> singers = DefaultSingers (7);
    bool writeSingers = true;

    // sequence part
    bool secondNetwork = false;
    int32_t secondNetworkOutputs = 16;
    bool recurrent = false;
    int32_t recurrentHidden = 8;
    int32_t recurrentOutputs = 16;
    NetworkShape secondNetworkShape = SmallNetwork();
    NetworkShape mainNetwork = SmallNetwork();
    int32_t sequenceWidth = 16;   ///< W: the main network's output width

    // frame network
    int32_t denseInputWidth = -1;   ///< -1: all W values
    int32_t spareWidth = 0;
    int32_t hiddenWidth = 16;
    int32_t featureWidth = 16;
    NetworkShape frameNetwork = SmallNetwork();
    int32_t curveWidth = 8;   ///< feature columns of a curve row

    // real-time network
    NetworkShape realtimeNetwork = SmallNetwork();
    int32_t singerEmbeddingWidth = 4;

    TensorForm form = TensorForm::f32;        ///< network tensors
    TensorForm denseForm = TensorForm::f32;   ///< the frame network's dense tensors: f32 or array

    int32_t phonemeCount() const;
    int32_t entryFeatureWidth() const;
    int32_t singerCount() const;
    int32_t switchCount() const;

    static NetworkShape SmallNetwork();
    static std::vector<std::pair<std::string, int32_t>> DefaultSingers (int32_t count);
};

/** The shape of the neutral model: note-pitch input only, 24 predictions per step, pitch range
    -8192 .. 8192 cents (every step exact for whole cents), `singers` singers. */
PitchModelShape PitchNeutralShape (int32_t singers = 7);

/** Every tensor of a model and the network shapes with their derived widths, so tests can evaluate
    the networks themselves. */
struct PitchModelParts
{
    NetworkShape secondShape, mainShape, frameShape, realtimeShape;
    RecurrentShape recurrentShape;
    NetworkTensors second, main, frame, realtime;
    RecurrentTensors recurrent;
    std::vector<float> hiddenWeights;    ///< hiddenWidth x denseInputWidth, output-major
    std::vector<float> hiddenBias;       ///< hiddenWidth
    std::vector<float> featureWeights;   ///< featureWidth x hiddenWidth, output-major
    std::vector<float> featureBias;      ///< featureWidth
};

PitchModelParts PitchModelTensors (const PitchModelShape& shape, PitchWeights weights, uint32_t seed = 1);

/** The model document as JSON. */
picojson::object PitchModelDocument (const PitchModelShape& shape, const PitchModelParts& parts);

/** A ".vpit" model file: the document in a container scrambled with `seed`. */
std::vector<uint8_t> PitchModelFile (const PitchModelShape& shape, PitchWeights weights, uint32_t seed = 1);
std::vector<uint8_t> PitchModelFile (const PitchModelShape& shape, const PitchModelParts& parts, uint32_t seed = 1);

/** The voicegen "pitch" command: pitch [--seed N] [--zero|--neutral] [--singers C] OUT.vpit. args[0]
    is "pitch". */
int RunPitchCommand (const std::vector<std::string>& args, std::ostream& out);
/** Narrows a shape to the smallest model that still runs: every network two wide with one dilation and
    narrow sequence, feature and curve widths. */
void MakeSmall (PitchModelShape& shape);
}   // namespace voicegen
