/*
 * Builds a timbre model file from a shape in one pass: settings, value ranges, networks and voice
 * metadata go into a JSON document, which is then serialized into a container. Two layouts share
 * the code, one for a signal vocoder (kind 0) and one for a neural vocoder, and they differ in
 * sections, ranges and frame network widths. Encoded entries feed the main network, whose features
 * condition the frame network, directly or through a pre-network. Weights are zero, seeded or
 * constant, but the main and frame networks can be given designed tensors instead. The width
 * helpers are shared by the shape functions and the document, so a change to one reaches both.
 */
#include "tools/voicegen/TimbreModelBuilder.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "synthlib/core/Base64.h"
#include "synthlib/core/ModelKeys.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace voicegen
{
namespace
{
using namespace modelkeys;

// The callers here keep the default form, so the value ranges are stored as 32-bit floats whatever
// form the shape picks for its network tensors.
picojson::value floats (const std::vector<float>& values, TensorForm form = TensorForm::f32)
{
    return TensorValue (values, form);
}

/** [first, second] as two tensors. */
picojson::value tensorPair (const std::vector<float>& first, const std::vector<float>& second)
{
    return picojson::value (picojson::array { floats (first), floats (second) });
}

/** One analysis record; the groups after the first are measured from the synthesizer's output, whose
    analysis is 1024 points long. */
picojson::object analysisRecord (const TimbreModelShape& s, int32_t bandCount, bool outputAnalysis = false)
{
    // Sample rate and hop are the same for both kinds of analysis, so their frames advance at the
    // same rate; just the FFT size and window length differ.
    KeyedObject o;
    o.set (kAnaSampleRate, NumberValue (s.sampleRate))
        .set (kAnaHopSize, NumberValue (s.hopSize))
        .set (kAnaFftSize, NumberValue (outputAnalysis ? 1024 : s.analysisFftSize))
        .set (kAnaWindowLength, NumberValue (outputAnalysis ? 1024 : s.analysisWindowLength))
        .set (kAnaBandCount, NumberValue (bandCount));
    return o.members;
}

/** One network's tensors by the weight mode; `bias` (padded with 0) becomes the output bias of
    constant weights. */
NetworkTensors tensorsFor (const NetworkShape& shape, TimbreWeights weights, uint32_t seed,
                           const std::vector<float>& bias)
{
    if (weights == TimbreWeights::seeded)
        return NetworkSeededTensors (shape, seed, 0.1f);
    // With all weights zero, the output layer has nothing but its bias to give, so a constant
    // network answers the same values for any input.
    auto tensors = NetworkZeroTensors (shape);
    if (weights == TimbreWeights::constant)
    {
        // A bias longer than the output is cut off. For four outputs, { 0.5, 1 } gives 0.5, 1, 0,
        // 0. The at() call throws if the network has no final layer.
        auto& out = tensors.finals.at (0).bias;
        std::fill (out.begin(), out.end(), 0.0f);
        std::copy_n (bias.begin(), std::min (bias.size(), out.size()), out.begin());
    }
    return tensors;
}

// A caller that passes no bias gets a network of zeros in constant mode, the same as in zero mode.
picojson::value networkValue (const NetworkShape& shape, TimbreWeights weights, uint32_t seed,
                              const std::vector<float>& bias = {})
{
    return picojson::value (NetworkDocument (shape, tensorsFor (shape, weights, seed, bias)));
}

/** Every tensor's and list's length, in one order: two networks' tensors fit the same shape when these agree. */
std::vector<size_t> sizesOf (const NetworkTensors& t)
{
    // The numbers of blocks, post groups and final layers go in beside the tensor lengths, so
    // networks of different depth cannot give equal lists.
    std::vector<size_t> sizes { t.embedding.size(), t.input.weight.size(), t.input.bias.size(),
                                t.conditioningSkip.weight.size(), t.blocks.size(), t.post.size(), t.finals.size() };
    for (const auto& b : t.blocks)
        sizes.insert (sizes.end(),
                      { b.dilated.weight.size(), b.dilated.bias.size(), b.conditioning.size(), b.skip.weight.size() });
    for (const auto& group : t.post)
    {
        sizes.push_back (group.size());
        for (const auto& l : group)
            sizes.insert (sizes.end(), { l.weight.size(), l.bias.size() });
    }
    for (const auto& l : t.finals)
        sizes.insert (sizes.end(), { l.weight.size(), l.bias.size() });
    return sizes;
}

/** A network of designed weights, which must fit the shape the document gives that network. */
picojson::value designedValue (const NetworkShape& shape, const NetworkTensors& tensors, const char* name)
{
    // A zero network is built just to learn which sizes the shape calls for. Checking here reports
    // a misfit by the network's name while the model is being written, not when it is loaded.
    if (sizesOf (tensors) != sizesOf (NetworkZeroTensors (shape)))
        throw std::invalid_argument (std::string ("the designed ") + name + " network's tensors do not fit its shape");
    return picojson::value (NetworkDocument (shape, tensors));
}

// A negative count gives an empty list; cast straight to size_t it would become a huge size.
std::vector<float> filled (int32_t count, float value)
{
    return std::vector<float> (size_t (std::max (count, 0)), value);
}
}   // namespace

NetworkShape TimbreMainNetworkShape (const TimbreModelShape& s)
{
    // The entries reach the main network as their features, or as the rows of the recurrent part or the second
    // network (the recurrent part wins when both are there).
    const int32_t encoded =
        s.recurrent ? s.recurrentOutputs : s.secondNetwork ? s.secondNetworkOutputs : s.entryFeatureWidth();
    // Four more columns join the encoded entry. After MakeSmall with the second network on, that
    // makes 4 + 4 = 8 inputs and 4 outputs. Designed main tensors must fit exactly this shape.
    return NetworkWithWidths (s.mainNetwork, s.form, encoded + 4, s.featureWidth);
}

NetworkShape TimbreFrameNetworkShape (const TimbreModelShape& s)
{
    const bool signalModel = s.vocoderKind == 0;
    // What the signal model reads back from its own past: the bands of all analysis groups, or the
    // envelopes themselves when analysis feedback is off. After MakeSmall that is 8 values with
    // feedback and 8 + 4 = 12 without.
    const int32_t feedbackWidth = s.analysisFeedback
        ? std::accumulate (s.groupBandCounts.begin(), s.groupBandCounts.end(), 0)
        : s.periodicBandCount + s.aperiodicBandCount;
    // The neural kind has a pre-network whatever the switch says. TimbreModelDocument repeats this
    // test to decide whether to write one, so the two must stay the same.
    const bool pre = s.framePreNetwork || ! signalModel;
    const int32_t conditioning = pre ? s.framePreNetworkOutputs : s.frameConditioningWidth();
    // kind 1: the frame network reads its own last chunk, the pre-network the features, pitch and power
    return NetworkWithWidths (s.frameNetwork, s.form, signalModel ? feedbackWidth : s.vocoderFeatureCount(),
                              s.frameNetworkOutputs(), conditioning, s.embeddingWidth, std::max (s.voiceCount(), 1));
}

// Dilations 1, 2 and 4 with kernel 2 let an output depend on 8 steps of input. The widths that
// depend on the neighbouring networks are filled in by NetworkWithWidths.
NetworkShape TimbreModelShape::smallNetwork()
{
    NetworkShape s;
    s.kind = Dorn::NetworkKind::causal;
    s.inputTaps = 1;
    s.kernelSize = 2;
    s.residualWidth = 16;
    s.dilations = { 1, 2, 4 };
    s.skipWidth = 16;
    s.postWidth = 16;
    s.postLayerCount = 1;
    s.outputActivation = Dorn::Activation::none;
    return s;
}

void MakeSmall (TimbreModelShape& shape)
{
    for (auto* network : { &shape.mainNetwork, &shape.secondNetworkShape, &shape.frameNetwork,
                           &shape.framePreNetworkShape, &shape.inputEncoder })
    {
        network->residualWidth = 2;
        network->skipWidth = 2;
        network->postWidth = 2;
        network->dilations = { 1 };
    }
    // The frame conditioning subtracts trailingFeatureCount from this width, and that count is not
    // changed here, so it has to be small enough for the narrow features.
    shape.featureWidth = 4;
    shape.harmonicCount = 3;
    shape.inputBandCount = 8;
    // One group remains, so the document holds a single analysis record, the one with the shape's
    // own FFT size and window.
    shape.groupBandCounts = { 8 };
    shape.periodicBandCount = 8;
    shape.aperiodicBandCount = 4;
    shape.secondNetworkOutputs = 4;
    shape.recurrentHidden = 2;
    shape.recurrentOutputs = 4;
    shape.framePreNetworkOutputs = 4;
    shape.embeddingWidth = 2;
}

std::vector<float> NeutralFrameOutputs (const TimbreModelShape& s)
{
    // Plain decoding: periodic (v + 1) x 70 - 140 dB, aperiodic (v + 1) x 120 - 120 dB.
    std::vector<float> out (size_t (std::max (s.frameNetworkOutputs(), 0)), 0.0f);
    // The periodic values come first, then the aperiodic ones. For the neural kind the output
    // count has nothing to do with these two numbers, so the fills below are also limited by the
    // size of the output.
    const size_t N = size_t (std::max (s.periodicBandCount, 0)), M = size_t (std::max (s.aperiodicBandCount, 0));
    // 110 / 70 - 1 is about 0.571, which decodes to 1.571 x 70 - 140 = -30 dB. The aperiodic value
    // -1 decodes to 0 x 120 - 120 = -120 dB. Whatever follows the envelopes stays 0.
    std::fill_n (out.begin(), std::min (N, out.size()), 110.0f / 70.0f - 1.0f);
    std::fill (out.begin() + std::ptrdiff_t (std::min (N, out.size())),
               out.begin() + std::ptrdiff_t (std::min (N + M, out.size())), -1.0f);
    return out;
}

// Sized by the largest id, so gaps in the ids still get a column. An empty map gives 1.
int32_t TimbreModelShape::phonemeCount() const
{
    int32_t largest = 0;
    for (const auto& entry : phonemes)
        largest = std::max (largest, entry.second);
    return largest + 1;
}

int32_t TimbreModelShape::entryFeatureWidth() const
{
    return phonemeCount() + 1;   // compact rows, no context entries, no flag columns
}

int32_t TimbreModelShape::frameNetworkOutputs() const
{
    // The neural network predicts several frames at once, each with the full set of vocoder
    // features.
    if (vocoderKind != 0)
        return vocoderFeatureCount() * vocoderChunkCount;
    // the four phase angles and four group delays of the phase-model form follow the envelopes
    return periodicBandCount + aperiodicBandCount + (outputSpectrumMode >= 1 ? 8 : 0);
}

int32_t TimbreModelShape::vocoderFeatureCount() const
{
    // Starts from the five weights that follow the stage values. The first two stages add their
    // sizes and later ones add nothing: sizes 40 and 5 give 50.
    int32_t count = 5;
    for (size_t i = 0; i < std::min<size_t> (vocoderStages.size(), 2); ++i)
        count += vocoderStages[i].size;
    return count;
}

int32_t TimbreModelShape::frameConditioningWidth() const
{
    // The trailing features are held back from the frame network and three other columns are
    // added, plus one more when the power offset is on. A feature width of 16 with 2 trailing
    // features gives 17, or 18 with the offset.
    return featureWidth - trailingFeatureCount + 3 + (powerOffsetColumn ? 1 : 0);
}

// The largest index plus one, so unused indices below it count too. Negative indices do not raise
// it, and no voices give 0.
int32_t TimbreModelShape::voiceCount() const
{
    int32_t count = 0;
    for (const auto& v : voices)
        count = std::max (count, v.index + 1);
    return count;
}

std::string TimbreIconBase64 (int32_t index)
{
    constexpr int side = 16;
    // The three colours repeat after 4, 3 and 2 steps, so twelve indices in a row look different
    // and index 12 has the colour of index 0. For indices from 0 up the values stay within a byte:
    // red reaches 210 and green falls to 120.
    const uint8_t r = uint8_t (60 + 50 * (index % 4)), g = uint8_t (200 - 40 * (index % 3)),
                  b = uint8_t (90 + 70 * (index % 2));
    std::vector<uint8_t> pixels (side * side * 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            // Doubled coordinates put the centre between the two middle pixels without fractions:
            // x = 7 gives -1 and x = 8 gives 1. The radius of 8 pixels becomes 16, so a corner at
            // 225 + 225 = 450 lies outside 256 and stays white.
            const int dx = 2 * x - side + 1, dy = 2 * y - side + 1;
            const bool inside = dx * dx + dy * dy <= side * side;
            uint8_t* p = &pixels[size_t ((y * side + x) * 3)];
            p[0] = inside ? r : 255;
            p[1] = inside ? g : 255;
            p[2] = inside ? b : 255;
        }
    // The encoder hands its bytes to the callback, which gets this vector as its context and
    // appends, so the result is right however many pieces arrive. The lambda captures nothing
    // because it has to convert to a plain function pointer.
    std::vector<uint8_t> png;
    const int ok = stbi_write_png_to_func (
        [] (void* context, void* data, int size)
        {
            auto* out = static_cast<std::vector<uint8_t>*> (context);
            const auto* bytes = static_cast<const uint8_t*> (data);
            out->insert (out->end(), bytes, bytes + size);
        },
        &png, side, side, 3, pixels.data(), side * 3);
    if (ok == 0)
        throw std::runtime_error ("the icon could not be encoded");
    return Dorn::Base64Encode (png.data(), png.size());
}

// Each network takes the seed plus its own offset from 1 to 6, so an optional network that is left
// out does not change the seeds of the others.
picojson::object TimbreModelDocument (const TimbreModelShape& s, TimbreWeights weights, uint32_t seed)
{
    const bool signalModel = s.vocoderKind == 0;
    KeyedObject root;

    // vocoder kind, layout and settings
    root.set (kTbrVocoderKind, OptionValue (signalModel ? kOptVocoderSignal : kOptVocoderNeural));
    if (! signalModel)
    {
        picojson::array stages;
        // Ordered by stage code, since the code minus one is the index. The range check in the
        // loop must come before the lookup, or a code of 0 or 4 would read outside the array.
        const FixedKey* names[] = { &kOptVocoderStageCepstrum, &kOptVocoderStageEnvelope,
                                    &kOptVocoderStageAperiodicity };
        for (const auto& stage : s.vocoderStages)
        {
            if (stage.code < 1 || stage.code > 3)
                throw std::invalid_argument ("a vocoder stage code is 1, 2 or 3");
            stages.push_back (
                picojson::value (picojson::array { OptionValue (*names[stage.code - 1]), NumberValue (stage.size) }));
        }
        KeyedObject vocoderSettings;
        vocoderSettings.set (kTbrVocoderChunkCount, NumberValue (s.vocoderChunkCount));
        root.set (kTbrVocoderStages, picojson::value (stages))
            .set (kTbrVocoderSettings, vocoderSettings.value())
            .set (kTbrVocoderGain, NumberValue (s.vocoderGainDb));
    }

    // configuration object and maps
    KeyedObject config;
    config.set (kNetPitchRangeLow, NumberValue (s.pitchRangeLow))
        .set (kNetPitchRangeHigh, NumberValue (s.pitchRangeHigh))
        .set (kNetMinPhonemeDuration, NumberValue (s.minPhonemeDuration))
        .set (kNetMaxPhonemeDuration, NumberValue (s.maxPhonemeDuration))
        .set (kNetHopSize, NumberValue (s.hopSize))
        .set (kNetSampleRate, NumberValue (s.sampleRate))
        .set (kNetFeatureKind, OptionValue (s.excitationMode == 2 ? kOptFeatureKindBands : kOptFeatureKindSpectral))
        .set (kNetControlColumn, picojson::value (s.powerOffsetColumn))
        .set (kNetTrailingFeatureCount, NumberValue (s.trailingFeatureCount));
    // The band count is written just for the band kind of features, the same condition that chose
    // the kind above.
    if (s.excitationMode == 2)
        config.set (kNetFeatureKindSize, NumberValue (s.harmonicCount));
    if (! s.analysisFeedback)
        config.set (kNetConditioningMode, OptionValue (kOptFeatureKindBands));
    // Written as a pair as soon as either differs from 0 and 1, so a shape with those values
    // produces a document without these keys.
    if (s.encoderExtraContext != 0 || s.encoderContext != 1)
        config.set (kNetAltSynthSettingA, NumberValue (s.encoderExtraContext))
            .set (kNetAltSynthSettingB, NumberValue (s.encoderContext));
    root.set (kNetConfig, config.value());
    root.set (kNetPhonemeMap, NameIndexObject ({ s.phonemes.begin(), s.phonemes.end() }));
    // The map takes names and indices; the pitch statistics of the voices go into the metadata at
    // the end.
    std::vector<std::pair<std::string, int32_t>> voices;
    for (const auto& v : s.voices)
        voices.emplace_back (v.name, v.index);
    root.set (kNetVoiceMap, NameIndexObject (voices));

    // signal-model sections, analysis settings and ranges
    if (signalModel)
    {
        KeyedObject signal, synthesis;
        signal.set (kSigPeriodicBandCount, NumberValue (s.periodicBandCount))
            .set (kSigAperiodicBandCount, NumberValue (s.aperiodicBandCount))
            .set (kSigFftSize, NumberValue (s.signalFftSize))
            .set (kSigNoiseModelMode, NumberValue (s.noiseModelMode))
            .set (kSigOutputSpectrumMode, NumberValue (s.outputSpectrumMode));
        if (s.noiseVariant)
            signal.set (kSigNoiseVariant, picojson::value (true));
        synthesis.set (kSigOutputWindowKind, OptionValue (kOptWindowHann))
            .set (kTbrFeedbackNoise, NumberValue (s.feedbackNoise))
            .set (kTbrOptionSwitch, picojson::value (false));
        root.set (kSigSection, signal.value()).set (kSigSynthesisSection, synthesis.value());

        // The first group is analysed with the shape's own FFT size and window, later groups with
        // the output analysis.
        picojson::array list;
        for (size_t g = 0; g < s.groupBandCounts.size(); ++g)
            list.push_back (picojson::value (analysisRecord (s, s.groupBandCounts[g], g > 0)));
        root.set (kTbrGroupAnalysis, picojson::value (list));
        root.set (kTbrPeriodicRanges,
                  tensorPair (filled (s.periodicBandCount, -100.0f), filled (s.periodicBandCount, 0.0f)));
        root.set (kTbrAperiodicRanges,
                  tensorPair (filled (s.aperiodicBandCount, -100.0f), filled (s.aperiodicBandCount, 0.0f)));
    }
    root.set (kTbrInputAnalysis, picojson::value (analysisRecord (s, s.inputBandCount)));
    // The ranges are stored as all lows followed by all highs, not as a pair per group, so both
    // lists must grow together and in group order.
    picojson::array lows, highs;
    if (signalModel)
        for (int32_t bands : s.groupBandCounts)
        {
            lows.push_back (floats (filled (bands, -120.0f)));
            highs.push_back (floats (filled (bands, 0.0f)));
        }
    else
    {
        // kind 1: one entry over the vocoder features: the envelope block, the aperiodicity bands
        // (-20 .. 0 dB) and the five weights (0 .. 1)
        const int32_t n = s.vocoderStages.empty() ? 0 : s.vocoderStages[0].size;
        const int32_t B = s.vocoderStages.size() < 2 ? 0 : s.vocoderStages[1].size;
        std::vector<float> low (size_t (std::max (s.vocoderFeatureCount(), 0)), 0.0f), high (low.size(), 1.0f);
        for (size_t i = 0; i < low.size(); ++i)
        {
            // With stage sizes 40 and 5, values 0 to 39 range over -4 .. 4, 40 to 44 over -20 ..
            // 0, and 45 to 49 over 0 .. 1.
            const bool envelope = int32_t (i) < n, band = ! envelope && int32_t (i) < n + B;
            low[i] = envelope ? -4.0f : band ? -20.0f : 0.0f;
            high[i] = envelope ? 4.0f : band ? 0.0f : 1.0f;
        }
        lows.push_back (floats (low));
        highs.push_back (floats (high));
    }
    root.set (kTbrGroupRanges, picojson::value (picojson::array { picojson::value (lows), picojson::value (highs) }));
    root.set (kTbrEncoderRanges, tensorPair (filled (s.inputBandCount, -120.0f), filled (s.inputBandCount, 0.0f)));

    // sequence part
    if (s.secondNetwork)
    {
        const auto shape =
            NetworkWithWidths (s.secondNetworkShape, s.form, s.entryFeatureWidth(), s.secondNetworkOutputs);
        picojson::object section = NetworkDocument (shape, tensorsFor (shape, weights, seed + 1, {}));
        // The second network's section also carries an empty settings object for a recurrent part.
        // NetworkDocument returns a plain object, so the key's digest is used directly.
        section[kNetRecurrentSettings.digest] = picojson::value (picojson::object {});
        root.set (kNetSecondNetwork, picojson::value (section));
    }
    if (s.recurrent)
    {
        RecurrentShape shape;
        shape.inputSize = s.entryFeatureWidth();
        shape.hiddenSize = s.recurrentHidden;
        shape.outputSize = s.recurrentOutputs;
        // The recurrent part reads 32-bit tensors only: half precision is for the networks.
        shape.form = s.form == TensorForm::array ? TensorForm::array : TensorForm::f32;
        // The recurrent part has no constant form, so constant weights leave it at zero.
        const auto tensors = weights == TimbreWeights::seeded ? RecurrentSeededTensors (shape, seed + 2, 0.1f)
                                                              : RecurrentZeroTensors (shape);
        root.set (kNetRecurrentSection, picojson::value (RecurrentSectionDocument (shape, tensors)));
    }
    const auto main = TimbreMainNetworkShape (s);
    // Designed tensors take precedence over the weight mode, and then neither the seed nor the
    // constant features are used for this network.
    root.set (kNetMainNetwork, s.mainTensors ? designedValue (main, *s.mainTensors, "main")
                                             : networkValue (main, weights, seed + 3, s.constantFeatures));

    // frame networks
    const bool pre = s.framePreNetwork || ! signalModel;
    const auto frame = TimbreFrameNetworkShape (s);
    root.set (kTbrFrameNetwork, s.frameTensors ? designedValue (frame, *s.frameTensors, "frame")
                                               : networkValue (frame, weights, seed + 4, s.constantFrameOutputs));
    if (pre)
    {
        // The pre-network's input depends on the kind: the signal model passes the full frame
        // conditioning, the neural one the features without the trailing ones plus two columns.
        // Its output must match the conditioning width that TimbreFrameNetworkShape gave the frame
        // network.
        const auto shape =
            NetworkWithWidths (s.framePreNetworkShape, s.form,
                               signalModel ? s.frameConditioningWidth() : s.featureWidth - s.trailingFeatureCount + 2,
                               s.framePreNetworkOutputs);
        root.set (kTbrFramePreNetwork, networkValue (shape, weights, seed + 5));
    }
    // Reads encoderContext frames of input bands side by side and gives rows as wide as the main
    // network's, so either can supply the features.
    const auto encoder =
        NetworkWithWidths (s.inputEncoder, s.form, s.inputBandCount * s.encoderContext, s.featureWidth);
    root.set (kTbrInputEncoder, networkValue (encoder, weights, seed + 6));

    // metadata: one element per decoder group
    if (s.writeMetadata)
    {
        // Sized by the largest index, so an index that no voice uses still gets an icon, with mean
        // and deviation 0. When two voices share an index, the later one's statistics stay.
        const size_t count = size_t (s.voiceCount());
        picojson::array means (count, NumberValue (0.0)), deviations (count, NumberValue (0.0)), icons (count);
        for (size_t g = 0; g < count; ++g)
            icons[g] = picojson::value (TimbreIconBase64 (int32_t (g)));
        for (const auto& v : s.voices)
            if (v.index >= 0)
            {
                means[size_t (v.index)] = NumberValue (v.pitchMean);
                deviations[size_t (v.index)] = NumberValue (v.pitchDeviation);
            }
        KeyedObject metadata;
        metadata.setPlain ("decoder_group_pitch_mean", picojson::value (means))
            .setPlain ("decoder_group_pitch_std", picojson::value (deviations))
            .setPlain ("decoder_group_icon", picojson::value (icons));
        root.set (kTbrMetadata, metadata.value());
    }
    return root.members;
}

std::vector<uint8_t> TimbreModelFile (const TimbreModelShape& shape, TimbreWeights weights, uint32_t seed)
{
    return EncodeModelContainer (picojson::value (TimbreModelDocument (shape, weights, seed)).serialize(), "VTBR",
                                 seed);
}
}   // namespace voicegen
