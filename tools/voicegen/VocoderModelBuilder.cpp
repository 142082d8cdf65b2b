/*
 * Builds two kinds of model file: a vocoder with upsampling stages, and a smaller document that
 * wraps one network with its analysis settings. For the vocoder, the shape fixes the size of each
 * tensor, the tensors are then filled with zeros or seeded values and can be rounded to half
 * precision, and the document step nests them under their keys. Residual units lie in flat lists,
 * three per stage for four stages, and building and writing must agree on that order. Both kinds
 * end as serialized JSON packed into a container.
 */
#include "tools/voicegen/VocoderModelBuilder.h"

#include <cmath>
#include <numeric>

#include "synthlib/core/KernelTable.h"
#include "synthlib/core/ModelKeys.h"

namespace voicegen
{
namespace
{
using namespace modelkeys;

picojson::value intList (const std::vector<int32_t>& values)
{
    picojson::array a;
    for (const int32_t v : values)
        a.emplace_back (static_cast<double> (v));
    return picojson::value (a);
}

/** Deterministic uniform values in [-1, 1) (xorshift32). */
class Uniform
{
public:
    // Xorshift maps 0 to 0 for ever, so a zero seed is swapped for a nonzero constant.
    explicit Uniform (uint32_t seed)
        : state (seed != 0 ? seed : 0x2545F491u)
    {
    }
    // The top 24 bits fit a float exactly; dividing by 2^23 gives [0, 2), then 1 is taken off.
    // Seed 1 steps to 270369, whose top bits are 1056, so the first value is about -0.99987: small
    // seeds start near -1.
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

private:
    uint32_t state;
};

VocoderLayerTensors zeroLayer (int64_t outputs, int64_t inputs, int64_t taps)
{
    return { std::vector<float> (size_t (outputs * inputs * taps), 0.0f), std::vector<float> (size_t (outputs), 0.0f) };
}

// The visiting order decides which random draw lands in which weight, so reordering these calls
// changes every seeded model. All first convolutions come before all second ones. Callbacks also
// receive the empty layers of absent second convolutions. The means and deviations are not
// visited.
template <typename Fn>
void forEachLayer (VocoderTensors& t, Fn fn)
{
    fn (t.sourceInput);
    fn (t.input);
    for (auto& l : t.source)
        fn (l);
    for (auto& l : t.upsample)
        fn (l);
    for (auto& l : t.unitFirst)
        fn (l);
    for (auto& l : t.unitSecond)
        fn (l);
    fn (t.output);
}

// An empty bias leaves its key out, while the weight is written in either case.
picojson::value layerObject (const VocoderLayerTensors& layer, TensorForm form)
{
    KeyedObject o;
    o.set (kVocLayerWeight, TensorValue (layer.weight, form));
    if (! layer.bias.empty())
        o.set (kVocLayerBias, TensorValue (layer.bias, form));
    return o.value();
}
}   // namespace

// The channel count halves at each stage. With 256 channels the upsampling layers go 256 to 128,
// 64, 32 and 16, which meets the fixed 16 inputs of the output layer; other counts must also give
// 16 after four halvings. At least four upsampling kernel sizes are needed.
VocoderTensors VocoderZeroTensors (const VocoderModelShape& s)
{
    const int64_t M = s.channels, K = s.kernelSize, K2 = s.secondKernelSize;
    VocoderTensors t;
    t.sourceInput = zeroLayer (16, 1, K);
    t.input = zeroLayer (M, s.featureCount, K);
    for (int j = 0; j < 3; ++j)
    {
        // Runs 3, 2, 1, so the source layers widen while the upsampling ones narrow: for 256
        // channels 16 to 32, 32 to 64, 64 to 128. Each one's output width equals the input width
        // of upsampling stage i, whose kernel size it shares.
        const int i = 3 - j;
        t.source.push_back (zeroLayer (M >> i, M >> (i + 1), s.upsampleKernelSizes[size_t (i)]));
    }
    for (int st = 0; st < 4; ++st)
    {
        const int64_t in = M >> st, out = M >> (st + 1);
        t.upsample.push_back (zeroLayer (out, in, s.upsampleKernelSizes[size_t (st)]));
        for (int u = 0; u < 3; ++u)
        {
            t.unitFirst.push_back (zeroLayer (out, out, K));
            // An empty layer holds the place, so index 3 * st + u stays valid in both lists.
            t.unitSecond.push_back (s.secondConvolutions ? zeroLayer (out, out, K2) : VocoderLayerTensors {});
        }
    }
    t.output = zeroLayer (1, 16, K);
    // Means of 0 and deviations of 1 are the neutral pair: normalising with them changes nothing.
    t.means.assign (size_t (s.featureCount), 0.0f);
    t.stds.assign (size_t (s.featureCount), 1.0f);
    return t;
}

// Draws run through the layers first and the statistics last, from one generator, so a change to
// any layer's size shifts all values after it.
VocoderTensors VocoderSeededTensors (const VocoderModelShape& s, uint32_t seed, float gain, float biasScale)
{
    VocoderTensors t = VocoderZeroTensors (s);
    Uniform draw (seed);
    forEachLayer (t,
                  [&] (VocoderLayerTensors& layer)
                  {
                      // Skips absent layers, which would otherwise divide by zero below; they use
                      // up no draws.
                      if (layer.bias.empty())
                          return;
                      // Weights per output, that is inputs times taps. Dividing by its root keeps
                      // the output level similar across layer sizes: 64 inputs with 4 taps give
                      // 256, so weights stay within gain / 16.
                      const double fanIn = double (layer.weight.size()) / double (layer.bias.size());
                      const float scale = gain / static_cast<float> (std::sqrt (std::max (fanIn, 1.0)));
                      for (float& w : layer.weight)
                          w = scale * draw.next();
                      for (float& b : layer.bias)
                          b = biasScale * draw.next();
                  });
    for (float& m : t.means)
        m = 0.5f * draw.next();
    // Stays within 0.75 to 1.25, so a deviation is never zero or negative.
    for (float& d : t.stds)
        d = 1.0f + 0.25f * draw.next();
    return t;
}

// Sends each weight and bias through half precision and back, so the floats hold only values that
// a half can store. The statistics keep full precision, as they have a form of their own.
void VocoderTensorsRoundToHalf (VocoderTensors& t)
{
    auto round = [] (std::vector<float>& v)
    {
        for (float& x : v)
            x = Dorn::HalfToFloatPortable (Dorn::FloatToHalfPortable (x));
    };
    forEachLayer (t,
                  [&] (VocoderLayerTensors& layer)
                  {
                      round (layer.weight);
                      round (layer.bias);
                  });
}

// Expects tensors laid out as VocoderZeroTensors makes them for this shape, with twelve entries in
// both unit lists; sizes are not compared here.
picojson::object VocoderModelDocument (const VocoderModelShape& s, const VocoderTensors& t)
{
    KeyedObject hyper;
    hyper.set (kVocFeatureCount, NumberValue (s.featureCount))
        .set (kVocChannels, NumberValue (s.channels))
        .set (kVocKernelSize, NumberValue (s.kernelSize))
        .set (kVocUpsampleFactors, intList (s.upsampleFactors))
        .set (kVocUpsampleKernelSizes, intList (s.upsampleKernelSizes))
        .set (kVocStageList, intList (s.stageList));
    picojson::array dilations;
    for (const auto& list : s.dilationLists)
        dilations.push_back (intList (list));
    hyper.set (kVocDilationLists, picojson::value (dilations));
    // Depends on its own flag, not on whether second convolutions exist, so the key and the layers
    // can be present independently.
    if (s.writeSecondKernelSize)
        hyper.set (kVocSecondKernelSize, NumberValue (s.secondKernelSize));
    KeyedObject wrapper;
    wrapper.set (kVocHyperparameters, hyper.value());

    KeyedObject weights;
    weights.set (kVocSourceInput, layerObject (t.sourceInput, s.form)).set (kVocInput, layerObject (t.input, s.form));
    picojson::array source, upsample, groups;
    for (const auto& l : t.source)
        source.push_back (layerObject (l, s.form));
    for (const auto& l : t.upsample)
        upsample.push_back (layerObject (l, s.form));
    for (size_t st = 0; st < 4; ++st)
    {
        picojson::array units;
        for (size_t u = 0; u < 3; ++u)
        {
            KeyedObject unit;
            // Stage 2, unit 1 reads entry 7 of the flat lists.
            unit.set (kVocUnitFirst, layerObject (t.unitFirst[3 * st + u], s.form));
            // An empty weight marks an absent second convolution, and its key is then left out.
            if (! t.unitSecond[3 * st + u].weight.empty())
                unit.set (kVocUnitSecond, layerObject (t.unitSecond[3 * st + u], s.form));
            units.push_back (unit.value());
        }
        groups.push_back (picojson::value (units));
    }
    weights.set (kVocSourceLayers, picojson::value (source))
        .set (kVocUpsampleLayers, picojson::value (upsample))
        .set (kVocResidualGroups, picojson::value (groups))
        .set (kVocOutput, layerObject (t.output, s.form));

    KeyedObject root;
    root.set (kVocGenerator, wrapper.value()).set (kVocWeights, weights.value());
    if (s.statistics)
    {
        KeyedObject stats;
        stats.set (kVocMeans, TensorValue (t.means, s.statisticsForm))
            .set (kVocStds, TensorValue (t.stds, s.statisticsForm));
        root.set (kVocStatistics, stats.value());
    }
    return root.members;
}

std::vector<uint8_t> VocoderModelFile (const VocoderModelShape& shape, const VocoderTensors& tensors, uint32_t seed)
{
    return EncodeModelContainer (picojson::value (VocoderModelDocument (shape, tensors)).serialize(), "VHNV", seed);
}

NetworkShape AuxNetworkModelShape::smallAuxNetwork()
{
    NetworkShape n;
    n.kind = Dorn::NetworkKind::causal;
    n.inputTaps = 1;
    n.kernelSize = 2;
    n.residualWidth = 8;
    n.dilations = { 1, 2 };
    n.skipWidth = 8;
    n.postWidth = 8;
    n.postLayerCount = 1;
    n.outputActivation = Dorn::Activation::none;
    // Replaced by the sum of the band counts when the document is built; the output width of 2 is
    // kept.
    n.groupInputWidths = { 40 };
    n.groupOutputWidths = { 2 };
    return n;
}

// Each band count adds one analysis record and one pair of range tensors, -100 for the low end and
// 0 for the high end of every band.
picojson::object AuxNetworkModelDocument (const AuxNetworkModelShape& s, bool seeded, uint32_t seed)
{
    KeyedObject root;
    KeyedObject settings;
    settings.set (kAuxPitchLow, NumberValue (s.pitchLow)).set (kAuxPitchHigh, NumberValue (s.pitchHigh));
    root.set (kSigSection, settings.value());

    picojson::array analyses, low, high;
    for (const int32_t bands : s.bandCounts)
    {
        KeyedObject analysis;
        analysis.set (kAnaSampleRate, NumberValue (s.sampleRate))
            .set (kAnaHopSize, NumberValue (s.hopSize))
            .set (kAnaFftSize, NumberValue (s.fftSize))
            .set (kAnaWindowLength, NumberValue (s.windowLength))
            .set (kAnaBandCount, NumberValue (bands));
        analyses.push_back (analysis.value());
        low.push_back (TensorValue (std::vector<float> (size_t (bands), -100.0f), s.form));
        high.push_back (TensorValue (std::vector<float> (size_t (bands), 0.0f), s.form));
    }
    // Without the list only the first record is written, though the ranges and the network input
    // still cover all band counts, so that form suits a single count.
    if (s.analysisList)
        root.set (kAuxAnalysisList, picojson::value (analyses));
    else if (! analyses.empty())
        root.set (kAuxAnalysis, analyses.front());
    // The outer pair is low then high, and each holds one tensor per band count.
    root.set (kAuxBandRanges, picojson::value (picojson::array { picojson::value (low), picojson::value (high) }));

    NetworkShape network = s.network;
    network.form = s.form;
    // All bands enter as one input group: counts of 40 and 20 give a single width of 60. The
    // change is made on a copy, so the caller's shape stays as it was.
    network.groupInputWidths = { std::accumulate (s.bandCounts.begin(), s.bandCounts.end(), 0) };
    const NetworkTensors tensors = seeded ? NetworkSeededTensors (network, seed, 0.2f) : NetworkZeroTensors (network);
    root.set (kAuxNetwork, picojson::value (NetworkDocument (network, tensors)));
    return root.members;
}

// The one seed drives both the container and, when seeded is set, the weights.
std::vector<uint8_t> AuxNetworkModelFile (const AuxNetworkModelShape& shape, bool seeded, uint32_t seed)
{
    return EncodeModelContainer (picojson::value (AuxNetworkModelDocument (shape, seeded, seed)).serialize(), "VPNV",
                                 seed);
}
}   // namespace voicegen
