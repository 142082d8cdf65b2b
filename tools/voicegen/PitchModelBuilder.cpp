/*
 * Turns a pitch model's shape into the bytes of a model file. PitchModelTensors works out the
 * width of each network from the shape and fills its tensors, PitchModelDocument lays settings and
 * tensors out as JSON, and PitchModelFile serializes that into a container. The parts struct
 * carries the derived shapes along with the tensors, so the document must be built from the same
 * shape as the parts. The command at the end parses its arguments, picks a shape and runs the
 * whole chain.
 */
#include "tools/voicegen/PitchModelBuilder.h"

#include <algorithm>
#include <stdexcept>

#include "synthlib/core/ModelKeys.h"

namespace voicegen
{
namespace
{
using namespace modelkeys;

// Anything but seeded gives zeros here, so a neutral network starts out as zeros and gets its few
// non-zero weights afterwards.
NetworkTensors tensorsFor (const NetworkShape& shape, PitchWeights weights, uint32_t seed)
{
    return weights == PitchWeights::seeded ? NetworkSeededTensors (shape, seed, 0.1f) : NetworkZeroTensors (shape);
}

// The dense layers are plain vectors rather than network tensors, so they are drawn separately,
// with 0.3 as the scale where the networks use 0.1.
std::vector<float> denseValues (size_t count, PitchWeights weights, uint32_t seed)
{
    return weights == PitchWeights::seeded ? SeededValues (count, seed, 0.3f) : std::vector<float> (count, 0.0f);
}

/** The neutral real-time network: the skip value is t + 1 (normalised note pitch plus the singer's
    embedding 1), passed through one unit post layer, and every output is that minus 1. */
void makeNeutral (const PitchModelShape& s, const NetworkShape& shape, NetworkTensors& t)
{
    // U counts the curve features plus the input switches. The design needs a single value to flow
    // from skip to output, hence the check that skip, post and embedding are one wide and that the
    // direct conditioning path exists. A pitch of t = 0.25 becomes 0.25 + 1 = 1.25 at the skip,
    // stays 1.25 through the post layer, and leaves as 1.25 - 1 = 0.25.
    const int32_t U = shape.conditioningWidth, E = shape.embeddingWidth;
    if (shape.skipWidth != 1 || shape.postWidth != 1 || shape.postLayerCount != 1 || E != 1 || ! shape.conditioningSkip
        || ! s.notePitchInput)
        throw std::invalid_argument ("the neutral real-time network needs the neutral shape");
    // The added 1 keeps the skip value from going negative for t down to -1, so a leaky ReLU
    // passes it on unchanged. The final bias takes the 1 away again.
    std::fill (t.embedding.begin(), t.embedding.end(), 1.0f);
    auto& projection = t.conditioningSkip.weight;   // 1 x (U + E)
    std::fill (projection.begin(), projection.end(), 0.0f);
    // The note pitch is the first switch column, so its index equals the curve width. With 8 curve
    // features and the note pitch alone, U is 9: index 8 takes the pitch and index 9 the
    // embedding.
    projection[size_t (s.curveWidth)] = 1.0f;   // the note pitch follows the curve features
    projection[size_t (U)] = 1.0f;              // the embedding follows the conditioning values
    t.post[0][0].weight = { 1.0f };
    t.post[0][0].bias = { 0.0f };
    // All outputs share the same weight and bias, so each frame of a step predicts the same pitch.
    std::fill (t.finals[0].weight.begin(), t.finals[0].weight.end(), 1.0f);
    std::fill (t.finals[0].bias.begin(), t.finals[0].bias.end(), -1.0f);
}
}   // namespace

// Input, output, conditioning and embedding widths stay unset here because NetworkWithWidths fills
// them in later. With kernel 2 and dilations 1, 2 and 4, an output depends on 1 + 1 + 2 + 4 = 8
// steps of input.
NetworkShape PitchModelShape::SmallNetwork()
{
    NetworkShape s;
    s.kind = Dorn::NetworkKind::causal;
    s.inputTaps = 1;
    s.kernelSize = 2;
    s.residualWidth = 8;
    s.dilations = { 1, 2, 4 };
    s.skipWidth = 8;
    s.postWidth = 8;
    s.postLayerCount = 1;
    s.skipActivation = Dorn::Activation::tanh;
    s.postActivation = Dorn::Activation::leakyRelu;
    s.outputActivation = Dorn::Activation::none;
    return s;
}

// Index and position agree, so a count of 7 gives singer_0 to singer_6. A count of zero or less
// gives an empty table.
std::vector<std::pair<std::string, int32_t>> PitchModelShape::DefaultSingers (int32_t count)
{
    std::vector<std::pair<std::string, int32_t>> singers;
    for (int32_t i = 0; i < count; ++i)
        singers.emplace_back ("singer_" + std::to_string (i), i);
    return singers;
}

// Counts from the largest id, not from the number of symbols, so ids may have gaps or be shared by
// several symbols. The default map ends at id 11 and gives 12; an empty map still gives 1.
int32_t PitchModelShape::phonemeCount() const
{
    int32_t largest = 0;
    for (const auto& entry : phonemes)
        largest = std::max (largest, entry.second);
    return largest + 1;
}

int32_t PitchModelShape::entryFeatureWidth() const
{
    return phonemeCount() + 1;   // no context entries, no flag columns
}

// The largest index plus one, as for phonemes, but an empty table gives 0. PitchModelTensors
// raises that to one row where it sizes the embedding.
int32_t PitchModelShape::singerCount() const
{
    int32_t count = 0;
    for (const auto& singer : singers)
        count = std::max (count, singer.second + 1);
    return count;
}

// Each input switched on adds one conditioning column to the real-time network. The gate is left
// out because it widens the frame network's input instead. The default shape has note pitch and
// power on, so its conditioning is 8 + 2 = 10 wide.
int32_t PitchModelShape::switchCount() const
{
    return int32_t (notePitchInput) + int32_t (zeroInput) + int32_t (powerInput);
}

PitchModelShape PitchNeutralShape (int32_t singers)
{
    PitchModelShape s;
    s.pitchBinCount = 8;
    // Half the range is a power of two, so a whole number of cents divided by it has an exact
    // float form: 700 / 8192 keeps all its bits, also after adding 1 and taking it away.
    s.minPitch = -8192.0f;
    s.maxPitch = 8192.0f;
    s.powerInput = false;
    s.notePitchInput = true;
    s.zeroInput = false;
    s.gateInput = false;
    s.framesPerStep = 24;
    s.vibrato = false;
    s.singers = PitchModelShape::DefaultSingers (singers);

    NetworkShape& rt = s.realtimeNetwork;
    rt.residualWidth = 4;
    rt.dilations = { 1, 2 };
    // makeNeutral carries the pitch over this direct path from conditioning to skip, and refuses a
    // shape without it or with wider skip, post or embedding layers.
    rt.conditioningSkip = true;
    rt.skipWidth = 1;
    rt.postWidth = 1;
    rt.postLayerCount = 1;
    rt.skipActivation = Dorn::Activation::leakyRelu;
    rt.postActivation = Dorn::Activation::leakyRelu;
    rt.outputActivation = Dorn::Activation::none;
    s.singerEmbeddingWidth = 1;
    return s;
}

// Each network draws from the seed plus its own fixed offset, so switching an optional network on
// does not move the seeds of the others. Parts that are switched off keep their default, empty
// shapes and tensors.
PitchModelParts PitchModelTensors (const PitchModelShape& s, PitchWeights weights, uint32_t seed)
{
    if (s.denseForm != TensorForm::f32 && s.denseForm != TensorForm::array)
        throw std::invalid_argument ("dense tensors are written as *F32 strings or arrays");
    // Neutral weights are special to the real-time network; the rest of the model is built as
    // zero.
    const PitchWeights others = weights == PitchWeights::neutral ? PitchWeights::zero : weights;
    PitchModelParts p;

    // Width of one encoded entry as the main network sees it. The second network replaces it, and
    // the recurrent part, coming later, wins when both are on.
    int32_t encoded = s.entryFeatureWidth();
    if (s.secondNetwork)
    {
        p.secondShape = NetworkWithWidths (s.secondNetworkShape, s.form, s.entryFeatureWidth(), s.secondNetworkOutputs);
        p.second = tensorsFor (p.secondShape, others, seed + 1);
        encoded = s.secondNetworkOutputs;
    }
    if (s.recurrent)
    {
        p.recurrentShape.inputSize = s.entryFeatureWidth();
        p.recurrentShape.hiddenSize = s.recurrentHidden;
        p.recurrentShape.outputSize = s.recurrentOutputs;
        // The recurrent part reads 32-bit tensors only.
        p.recurrentShape.form = s.form == TensorForm::array ? TensorForm::array : TensorForm::f32;
        p.recurrent = others == PitchWeights::seeded ? RecurrentSeededTensors (p.recurrentShape, seed + 2, 0.1f)
                                                     : RecurrentZeroTensors (p.recurrentShape);
        encoded = s.recurrentOutputs;
    }
    // Four more columns join the encoded entry. The default shape has 12 + 1 = 13 entry features,
    // so the main network reads 17 values; with the second network on it reads 16 + 4 = 20.
    p.mainShape = NetworkWithWidths (s.mainNetwork, s.form, encoded + 4, s.sequenceWidth);
    p.main = tensorsFor (p.mainShape, others, seed + 3);

    // A negative width stands for the whole sequence width. PitchModelDocument repeats this rule
    // when it writes the dimensions, and the two must agree or the written width will not match
    // the weights.
    const int32_t denseInputs = s.denseInputWidth < 0 ? s.sequenceWidth : s.denseInputWidth;
    p.hiddenWeights = denseValues (size_t (s.hiddenWidth) * size_t (denseInputs), others, seed + 4);
    p.hiddenBias = denseValues (size_t (s.hiddenWidth), others, seed + 5);
    p.featureWeights = denseValues (size_t (s.featureWidth) * size_t (s.hiddenWidth), others, seed + 6);
    p.featureBias = denseValues (size_t (s.featureWidth), others, seed + 7);
    p.frameShape = NetworkWithWidths (s.frameNetwork, s.form, s.featureWidth + s.pitchBinCount + (s.gateInput ? 1 : 0),
                                      s.curveWidth);
    p.frame = tensorsFor (p.frameShape, others, seed + 8);

    // With vibrato each frame needs a pair of values, so 24 frames per step take 48 outputs.
    const int32_t outputs = s.vibrato ? 2 * s.framesPerStep : s.framesPerStep;
    const int32_t embeddingRows = std::max (s.singerCount(), 1);
    p.realtimeShape = NetworkWithWidths (s.realtimeNetwork, s.form, 2, outputs, s.curveWidth + s.switchCount(),
                                         s.singerEmbeddingWidth, s.singerEmbeddingWidth > 0 ? embeddingRows : 0);
    p.realtime = tensorsFor (p.realtimeShape, others, seed + 9);
    // Runs after the tensors were made as zeros, since makeNeutral sets only the path it needs and
    // relies on the residual blocks adding nothing to the skip value.
    if (weights == PitchWeights::neutral)
        makeNeutral (s, p.realtimeShape, p.realtime);
    return p;
}

picojson::object PitchModelDocument (const PitchModelShape& s, const PitchModelParts& p)
{
    KeyedObject root;

    KeyedObject settings;
    settings.set (kPitPitchBinCount, NumberValue (s.pitchBinCount))
        .set (kPitMinPitch, NumberValue (s.minPitch))
        .set (kPitMaxPitch, NumberValue (s.maxPitch))
        .set (kPitSlopeSpan, NumberValue (s.slopeSpan))
        .set (kPitSpareReal1, NumberValue (0.0))
        .set (kPitSpareReal2, NumberValue (0.0))
        .set (kPitSpareReal3, NumberValue (0.0))
        .set (kPitPowerInput, picojson::value (s.powerInput))
        .set (kPitSpareSwitch1, picojson::value (false))
        .set (kPitNotePitchInput, picojson::value (s.notePitchInput))
        .set (kPitZeroInput, picojson::value (s.zeroInput))
        .set (kPitGateInput, picojson::value (s.gateInput));
    // The setting can be left out of the file, but the tensors are sized by framesPerStep either
    // way.
    if (s.writeFramesPerStep)
        settings.set (kPitFramesPerStep, NumberValue (s.framesPerStep));
    root.set (kPitSettings, settings.value());
    if (s.writeSingers)
        root.set (kNetVoiceMap, NameIndexObject (s.singers));

    // sequence part: its configuration items and sections live in one object
    KeyedObject sequence;
    KeyedObject config;
    config.set (kNetPitchRangeLow, NumberValue (s.minPitch))
        .set (kNetPitchRangeHigh, NumberValue (s.maxPitch))
        .set (kNetMinPhonemeDuration, NumberValue (s.minPhonemeDuration))
        .set (kNetMaxPhonemeDuration, NumberValue (s.maxPhonemeDuration))
        .set (kNetHopSize, NumberValue (s.hopSize))
        .set (kNetSampleRate, NumberValue (s.sampleRate))
        .set (kNetFeatureKind, OptionValue (kOptFeatureKindSpectral))
        .set (kNetControlColumn, picojson::value (false));
    sequence.set (kNetConfig, config.value());
    sequence.set (kNetPhonemeMap, NameIndexObject ({ s.phonemes.begin(), s.phonemes.end() }));
    if (s.secondNetwork)
        sequence.set (kNetSecondNetwork, picojson::value (NetworkDocument (p.secondShape, p.second)));
    if (s.recurrent)
        sequence.set (kNetRecurrentSection, picojson::value (RecurrentSectionDocument (p.recurrentShape, p.recurrent)));
    sequence.set (kNetMainNetwork, picojson::value (NetworkDocument (p.mainShape, p.main)));
    root.set (kPitSequenceNetwork, sequence.value());

    // frame network
    const int32_t denseInputs = s.denseInputWidth < 0 ? s.sequenceWidth : s.denseInputWidth;
    KeyedObject dims;
    dims.set (kPitDenseInputWidth, NumberValue (denseInputs))
        .set (kPitSpareWidth, NumberValue (s.spareWidth))
        .set (kPitHiddenWidth, NumberValue (s.hiddenWidth))
        .set (kPitFeatureWidth, NumberValue (s.featureWidth));
    KeyedObject frame;
    frame.set (kPitFrameDims, dims.value())
        .set (kPitHiddenWeights, TensorValue (p.hiddenWeights, s.denseForm))
        .set (kPitHiddenBias, TensorValue (p.hiddenBias, s.denseForm))
        .set (kPitFeatureWeights, TensorValue (p.featureWeights, s.denseForm))
        .set (kPitFeatureBias, TensorValue (p.featureBias, s.denseForm))
        .set (kPitFrameWeights, picojson::value (NetworkDocument (p.frameShape, p.frame)));
    root.set (kPitFrameNetwork, frame.value());

    root.set (kPitRealtimeNetwork, picojson::value (NetworkDocument (p.realtimeShape, p.realtime)));
    return root.members;
}

std::vector<uint8_t> PitchModelFile (const PitchModelShape& shape, const PitchModelParts& parts, uint32_t seed)
{
    return EncodeModelContainer (picojson::value (PitchModelDocument (shape, parts)).serialize(), "VPIT", seed);
}

std::vector<uint8_t> PitchModelFile (const PitchModelShape& shape, PitchWeights weights, uint32_t seed)
{
    // The same seed draws the weights and goes to the container.
    return PitchModelFile (shape, PitchModelTensors (shape, weights, seed), seed);
}

void MakeSmall (PitchModelShape& shape)
{
    // Pointers let the loop narrow the shape's own networks in place. Their input and output
    // widths follow later from the smaller widths set below.
    for (auto* network : { &shape.mainNetwork, &shape.secondNetworkShape, &shape.frameNetwork, &shape.realtimeNetwork })
    {
        network->residualWidth = 2;
        network->skipWidth = 2;
        network->postWidth = 2;
        network->dilations = { 1 };
    }
    shape.sequenceWidth = 4;
    shape.hiddenWidth = 4;
    shape.featureWidth = 4;
    shape.secondNetworkOutputs = 4;
    shape.recurrentHidden = 2;
    shape.recurrentOutputs = 4;
}

int RunPitchCommand (const std::vector<std::string>& args, std::ostream& out)
{
    uint32_t seed = 1;
    PitchWeights weights = PitchWeights::seeded;
    int32_t singers = 7;
    bool small = false;
    std::vector<std::string> paths;
    for (size_t i = 1; i < args.size(); ++i)
    {
        // Base 0 lets the seed be written in decimal, hex or octal, so 0x10 is 16. A missing value
        // makes at() throw rather than read past the end.
        if (args[i] == "--seed")
            seed = static_cast<uint32_t> (std::stoul (args.at (++i), nullptr, 0));
        else if (args[i] == "--zero")
            weights = PitchWeights::zero;
        else if (args[i] == "--neutral")
            weights = PitchWeights::neutral;
        else if (args[i] == "--singers")
            singers = std::stoi (args.at (++i));
        else if (args[i] == "--small")
            small = true;
        else
            paths.push_back (args[i]);
    }
    // An unknown option is collected as a path, so a mistyped flag next to the output name makes
    // two paths and ends here.
    if (paths.size() != 1)
        throw std::invalid_argument ("pitch needs OUT.vpit");
    if (singers < 7)
        throw std::invalid_argument ("a pitch model has at least 7 singers (the default pitch singer is 6)");
    PitchModelShape shape = weights == PitchWeights::neutral ? PitchNeutralShape (singers) : PitchModelShape {};
    shape.singers = PitchModelShape::DefaultSingers (singers);
    if (small)
        MakeSmall (shape);
    const auto blob = PitchModelFile (shape, weights, seed);
    // The file is written last, so a shape or option that throws leaves an existing file
    // untouched.
    WriteFile (paths[0], blob);
    out << "wrote " << blob.size() << " bytes to " << paths[0] << "\n";
    return 0;
}
}   // namespace voicegen
