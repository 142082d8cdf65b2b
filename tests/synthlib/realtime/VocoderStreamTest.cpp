#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/AllocationCounter.h"
#include "tests/synthlib/core/VocoderFixtures.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/VocoderStream.h"

namespace vocoderStreamTest
{

using namespace Dorn;
using namespace Dorn::vocodertest;

namespace
{
/** Envelope n, aperiodicity B and the five weights: N = n + B + 5 vocoder features. */
constexpr int kEnvelope = 4, kBands = 3, kFeatures = kEnvelope + kBands + 5;
constexpr int kFeatureWidth = 10;   // the timbre model's feature width (the row after its context columns)

/** Sizes and contents of one stream's networks and settings. */
struct Setting
{
    int chunkCount = 1;
    int chunk = kFeatures;           ///< G / e: the main network's output is chunkCount x chunk values
    int mainInput = -1;              ///< the main network's input width (-1: one chunk)
    std::vector<float> mainOutput;   ///< a constant main output of chunkCount x chunk values (zero weights)
    bool seededMain = false;
    int preInputs = kFeatureWidth + 2;
    int preOutputs = 6;
    int mainConditioning = 6;
    bool preConditioning = false;
    Dorn::NetworkKind preKind = Dorn::NetworkKind::causal;
    std::vector<VocoderStage> layout { { 1, kEnvelope }, { 3, kBands } };
    int rangeCount = kFeatures;
    int highCount = kFeatures;
    bool noRanges = false;
    bool noPre = false;
    float gainDb = 0.0f;
    int hop = 160;
    int vocoderFeatures = kFeatures;
    int vocoderKernel = 3;
};

voicegen::NetworkShape networkShape (int inputs, int outputs, int conditioning)
{
    voicegen::NetworkShape s;
    s.groupInputWidths = { inputs };
    s.groupOutputWidths = { outputs };
    s.conditioningWidth = conditioning;
    s.embeddingWidth = 2;
    s.embeddingRows = 3;
    s.residualWidth = 8;
    s.skipWidth = 8;
    s.postWidth = 8;
    s.kernelSize = 2;
    s.dilations = { 1, 2 };
    return s;
}

/** A vocoder model of the small shape with the given features and kernel, loaded once (streams only
    read it), whose statistics pass the features unchanged. */
const VocoderModel& sharedModel (int features, int kernel)
{
    static std::map<std::pair<int, int>, std::unique_ptr<VocoderModel>> models;
    auto& model = models[{ features, kernel }];
    if (model == nullptr)
    {
        auto shape = smallShape();
        shape.featureCount = features;
        shape.kernelSize = kernel;
        model = load (voicegen::VocoderModelDocument (shape, voicegen::VocoderSeededTensors (shape, 2, 1.0f)),
                      kerneltest::availableLevels().front());
        model->featureMeans.assign (size_t (features), 0.0f);
        model->featureStds.assign (size_t (features), 1.0f);
    }
    return *model;
}

/** The vocoder model, the owner's arena, the two networks and the stream made from a setting. */
struct Rig
{
    explicit Rig (const Setting& s)
    {
        model = &sharedModel (s.vocoderFeatures, s.vocoderKernel);

        const int G = s.chunkCount * s.chunk;
        auto mainShape = networkShape (s.mainInput >= 0 ? s.mainInput : s.chunk, G, s.mainConditioning);
        auto mainTensors = s.seededMain ? voicegen::NetworkSeededTensors (mainShape, 3, 0.3f)
                                        : voicegen::NetworkZeroTensors (mainShape);
        if (! s.mainOutput.empty())
            mainTensors.finals[0].bias = s.mainOutput;
        mainDocument = voicegen::NetworkDocument (mainShape, mainTensors);
        LoadNetworkWeights (main, mainDocument, arena.arena, 0);

        auto preShape = networkShape (s.preInputs, s.preOutputs, s.preConditioning ? 2 : 0);
        preShape.kind = s.preKind;
        preShape.kernelSize = 3;
        preDocument = voicegen::NetworkDocument (preShape, voicegen::NetworkSeededTensors (preShape, 4, 0.3f));
        LoadNetworkWeights (pre, preDocument, arena.arena, 0);

        if (! s.noRanges)
            ranges.push_back (
                { std::vector<float> (size_t (s.rangeCount), -1.0f), std::vector<float> (size_t (s.highCount), 1.0f) });
        VocoderStreamSetup (stream, main, s.noPre ? nullptr : &pre, arena.arena, *model, ranges, s.gainDb, s.layout,
                            s.chunkCount, s.hop, kFeatureWidth);
    }
    ~Rig() { VocoderStreamRelease (stream); }

    /** One frame; answers the stored row (N features and the pitch). */
    std::vector<float> step (float pitch = 0.0f, float power = 0.0f, float formant = 0.0f, float air = 0.0f,
                             int group = 0)
    {
        std::vector<float> row (kFeatureWidth, 0.25f);
        VocoderStreamStep (stream, row.data(), group, samples, pitch, power, formant, air);
        const float* stored =
            stream.rowData + int64_t ((stream.rowCount - 1) & uint32_t (stream.rowMask)) * stream.rowStride;
        return std::vector<float> (stored, stored + stream.rowWidth);
    }

    const VocoderModel* model = nullptr;
    ScopedArena arena { 8 << 20 };
    picojson::object mainDocument, preDocument;
    Network main {}, pre {};
    std::vector<TensorPair> ranges;
    VocoderStream stream;
    float samples[160] = {};
};

/** A constant main output: chunk c holds values v + c, the envelope and bands within their ranges, the
    weights summing to 1. */
std::vector<float> constantChunks (int chunkCount)
{
    const float base[kFeatures] = {
        0.1f, 0.2f, 0.3f, 0.4f, -10.0f, -2.0f, -19.5f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.0625f
    };
    std::vector<float> out;
    for (int c = 0; c < chunkCount; ++c)
        for (int i = 0; i < kFeatures; ++i)
            out.push_back (i < kEnvelope ? base[i] + float (c) : base[i]);
    return out;
}

void expectRowNear (const std::vector<float>& row, const std::vector<float>& expected, int count, double tolerance)
{
    for (int i = 0; i < count; ++i)
        EXPECT_NEAR (row[size_t (i)], expected[size_t (i)], tolerance) << "feature " << i;
}
}   // namespace

TEST (VocoderStream, ChunksOverlapAddWithThePeriodicHannWindow)
{
    for (const int e : { 1, 2, 4 })
    {
        SCOPED_TRACE ("chunk count " + std::to_string (e));
        Setting s;
        s.chunkCount = e;
        s.mainOutput = constantChunks (e);
        Rig rig (s);
        ASSERT_EQ (rig.stream.window.size(), size_t (e));
        for (int frame = 0; frame < 3 * e; ++frame)
        {
            // Phase p's chunk: chunk p of the frame taken at phase 0 plus chunk (p + e/2) mod e of the
            // frame taken at phase e/2 (none before that frame), each times its window weight.
            const int p = frame % e, q = (p + e / 2) % e;
            auto weight = [&] (int c) { return e == 1 ? 1.0 : 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * c / e); };
            const bool secondTaken = e > 1 && frame >= e / 2;
            std::vector<float> expected (kFeatures);
            for (int i = 0; i < kEnvelope; ++i)
                expected[size_t (i)] =
                    float (s.mainOutput[size_t (p * kFeatures + i)] * weight (p)
                           + (secondTaken ? s.mainOutput[size_t (q * kFeatures + i)] * weight (q) : 0.0));
            const auto row = rig.step();
            SCOPED_TRACE ("frame " + std::to_string (frame));
            expectRowNear (row, expected, kEnvelope, 2e-6);
        }
    }
}

TEST (VocoderStream, PreNetworkInputs)
{
    Setting s;
    Rig rig (s);
    GaussianNoiseState noise;
    GaussianNoiseSeed (noise);
    struct Case
    {
        float pitch, power, mapped;
    };
    const Case cases[] = { { -6000.0f, 0.5f, -1.0f },
                           { -4800.0f, -1.0f, -1.0f },
                           { 0.0f, 0.0f, 4800.0f * 2 / 7800 - 1 },
                           { 3000.0f, 1.0f, 1.0f },
                           { 4000.0f, 0.25f, 1.0f } };
    for (const auto& c : cases)
    {
        rig.step (c.pitch, c.power);
        for (int i = 0; i < kFeatureWidth; ++i)
            EXPECT_EQ (rig.stream.preInput[size_t (i)], float (0.25 + 0.2 * GaussianNoiseNext (noise, 0.0, 1.0))) << i;
        for (int i = 0; i < kFeatures; ++i)
            GaussianNoiseNext (noise, 0.0, 1.0);   // the main network's input noise
        EXPECT_FLOAT_EQ (rig.stream.preInput[kFeatureWidth], c.mapped) << c.pitch;
        EXPECT_EQ (rig.stream.preInput[kFeatureWidth + 1], c.power);
    }
}

TEST (VocoderStream, ControlsFollowThePreNetworkDelay)
{
    Setting s;
    s.preKind = Dorn::NetworkKind::centred;
    s.mainOutput = constantChunks (1);
    Rig rig (s);
    const int delay = NetworkLatency (rig.pre);
    ASSERT_GT (delay, 0);
    EXPECT_EQ (rig.stream.preDelay, uint32_t (delay));
    EXPECT_EQ (VocoderStreamLatency (rig.stream), delay * 160 + rig.model->latency);
    for (int frame = 0; frame < 3 * delay + 2; ++frame)
    {
        // The pitch that sets F0 and the air are the ones given preDelay frames earlier (zero before).
        const auto row = rig.step (100.0f * float (frame), 0.0f, 0.0f, frame % 2 == 0 ? -1.0f : 0.0f);
        const int source = frame - delay;
        EXPECT_EQ (row[kFeatures], source >= 0 ? 100.0f * float (source) : 0.0f) << frame;
        const bool lowered = source >= 0 && source % 2 == 0;
        EXPECT_FLOAT_EQ (row[kEnvelope], lowered ? -20.0f : -10.0f) << frame;
    }

    // Without a pre-network delay the control ring holds one entry: the current values.
    Setting causal;
    causal.mainOutput = constantChunks (1);
    Rig now (causal);
    EXPECT_EQ (now.stream.controlRing.size(), 1u);
    EXPECT_EQ (now.step (250.0f)[kFeatures], 250.0f);
    EXPECT_EQ (VocoderStreamLatency (now.stream), now.model->latency);
}

TEST (VocoderStream, AirRules)
{
    struct Case
    {
        float air;
        std::vector<float> bandsAndWeights;   // after the air: 3 bands, 5 weights
    };
    const Case cases[] = {
        { 0.0f, { -10.0f, -2.0f, -19.5f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.0625f } },
        // raised by 12 (first band) and 20 times the amount, capped at 0; weight 0 gives a quarter of
        // half its value times the amount to each other weight; their sum stays 1
        { 0.5f, { -4.0f, 0.0f, -9.5f, 0.375f, 0.28125f, 0.15625f, 0.09375f, 0.09375f } },
        { 1.0f, { 0.0f, 0.0f, 0.0f, 0.25f, 0.3125f, 0.1875f, 0.125f, 0.125f } },
        // lowered, floored at -20; the weights unchanged
        { -0.5f, { -16.0f, -12.0f, -20.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.0625f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("air " + std::to_string (c.air));
        Setting s;
        s.mainOutput = constantChunks (1);
        Rig rig (s);
        const auto row = rig.step (0.0f, 0.0f, 0.0f, c.air);
        for (int i = 0; i < kBands + 5; ++i)
            EXPECT_FLOAT_EQ (row[size_t (kEnvelope + i)], c.bandsAndWeights[size_t (i)]) << i;
    }

    // Weights that sum to zero are left as they are.
    Setting zero;
    zero.mainOutput = constantChunks (1);
    for (int j = 0; j < 5; ++j)
        zero.mainOutput[size_t (kEnvelope + kBands + j)] = 0.0f;
    Rig rig (zero);
    const auto row = rig.step (0.0f, 0.0f, 0.0f, -0.3f);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ (row[size_t (kEnvelope + kBands + j)], 0.0f);
}

TEST (VocoderWarp, TinyShiftsChangeNothing)
{
    std::vector<float> values { 0.5f, -1.25f, 2.0f, 0.125f, -0.75f, 1.5f };
    for (const int kind : { 1, 2, 3 })
        for (const float alpha : { 0.0f, 0.00001f, -0.00001f, std::numeric_limits<float>::quiet_NaN() })
        {
            auto warped = values;
            VocoderWarpEnvelope (warped.data(), int (warped.size()), kind, alpha);
            EXPECT_TRUE (kerneltest::sameBits (warped, values)) << kind << " " << alpha;
        }
    auto moved = values;
    VocoderWarpEnvelope (moved.data(), int (moved.size()), 2, 0.00002f);
    EXPECT_FALSE (kerneltest::sameBits (moved, values));
}

TEST (VocoderWarp, CepstrumFollowsTheWarpedLogSpectrum)
{
    // A smooth log spectrum of a few coefficients: the warped coefficients describe the same
    // spectrum on the all-pass warped frequency axis, sum c'_m cos(m beta(w)) = sum c_m cos(m w),
    // beta(w) = w + 2 atan(alpha sin w / (1 - alpha cos w)).
    const int n = 40;
    for (const float alpha : { 0.1f, -0.2f, 0.3f })
    {
        std::vector<float> c (n, 0.0f);
        c[0] = 1.0f;
        c[1] = 0.6f;
        c[2] = -0.3f;
        c[3] = 0.1f;
        auto warped = c;
        VocoderWarpEnvelope (warped.data(), n, 1, alpha);
        double worst = 0.0;
        for (int k = 0; k <= 64; ++k)
        {
            const double w = std::numbers::pi * k / 64.0;
            const double beta = w + 2.0 * std::atan (alpha * std::sin (w) / (1.0 - alpha * std::cos (w)));
            double original = 0.0, moved = 0.0;
            for (int m = 0; m < n; ++m)
            {
                original += double (c[size_t (m)]) * std::cos (m * w);
                moved += double (warped[size_t (m)]) * std::cos (m * beta);
            }
            worst = std::max (worst, std::fabs (original - moved));
        }
        EXPECT_LT (worst, 1e-4) << alpha;
    }
}

TEST (VocoderWarp, EnvelopeBinsReadTheWarpedPositionByCatmullRom)
{
    const int n = 32;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-3.0f, 3.0f);
    std::vector<float> values (n);
    for (auto& v : values)
        v = dist (rng);
    for (const float alpha : { 0.25f, -0.3f })
    {
        auto warped = values;
        VocoderWarpEnvelope (warped.data(), n, 2, alpha);
        auto y = [&] (int i) { return double (values[size_t (std::clamp (i, 0, n - 1))]); };
        for (int i = 0; i < n; ++i)
        {
            const double w0 = std::numbers::pi * i / n;
            const double pos =
                (w0 + 2.0 * std::atan (-alpha * std::sin (w0) / (1.0 + alpha * std::cos (w0)))) * n / std::numbers::pi;
            const int L = int (pos);
            const double t = pos - L;
            // Catmull-Rom through the neighbours (clamped at the block's ends)
            const double p0 = y (L - 1), p1 = y (L), p2 = y (L + 1), p3 = y (L + 2);
            const double expected = 0.5
                * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t
                   + (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
            EXPECT_NEAR (warped[size_t (i)], expected, 1e-4) << "bin " << i << ", alpha " << alpha;
        }
    }
    // Shifts past the unit circle keep every read inside the block.
    std::vector<float> wild (values);
    for (const float alpha : { 1.0f, -1.0f, 5.0f, std::numeric_limits<float>::infinity() })
    {
        wild = values;
        VocoderWarpEnvelope (wild.data(), n, 2, alpha);
    }
}

TEST (VocoderStream, FormantShiftWarpsTheEnvelopeBlock)
{
    for (const int kind : { 1, 2 })
    {
        SCOPED_TRACE ("layout kind " + std::to_string (kind));
        Setting s;
        s.mainOutput = constantChunks (1);
        s.layout[0].code = kind;
        Rig plain (s), shifted (s);
        const auto flat = plain.step();
        const auto row = shifted.step (0.0f, 0.0f, 0.2f);
        auto expected = flat;
        VocoderWarpEnvelope (expected.data(), kEnvelope, kind, 0.2f);
        expectRowNear (row, expected, kFeatures, 1e-6);
        EXPECT_NE (row[1], flat[1]);
    }
}

TEST (VocoderStream, GainAndWarmUp)
{
    Setting s;
    s.seededMain = true;
    Rig unity (s);
    s.gainDb = 6.0f;
    Rig louder (s);
    const float gain = float (std::pow (10.0, 6.0 / 20.0));
    for (int frame = 0; frame < 8; ++frame)
    {
        unity.step (float (frame));
        louder.step (float (frame));
        for (int i = 0; i < 160; ++i)
            ASSERT_EQ (louder.samples[i], unity.samples[i] * gain) << frame << " " << i;
    }

    // An envelope of levels (kind 2) starts the generator with (L + 1) / 160 silent frames.
    EXPECT_EQ (unity.stream.generator->framePosition, 8u);
    s.layout[0].code = 2;
    s.gainDb = 0.0f;
    Rig levels (s);
    EXPECT_EQ (levels.stream.generator->framePosition, uint32_t ((levels.model->latency + 1) / 160));
    EXPECT_GT (levels.stream.generator->framePosition, 0u);
}

TEST (VocoderStream, SetupRefusesSizesItCannotRun)
{
    using Edit = std::function<void (Setting&)>;
    struct Case
    {
        const char* name;
        Edit edit;
    };
    const Case cases[] = {
        { "chunk count 0", [] (Setting& s) { s.chunkCount = 0; } },
        { "hop 159", [] (Setting& s) { s.hop = 159; } },
        { "one layout pair", [] (Setting& s) { s.layout.pop_back(); } },
        { "a negative band count", [] (Setting& s) { s.layout[1].parameter = -1; } },
        { "layout past the features", [] (Setting& s) { s.layout[0].parameter = kEnvelope + 1; } },
        { "more features than a chunk", [] (Setting& s) { s.chunk = kFeatures - 1; } },
        { "a chunk of 257", [] (Setting& s) { s.chunk = 257; } },
        { "a chunk that is not the main input", [] (Setting& s) { s.mainInput = kFeatures + 1; } },
        { "the vocoder's feature count differs", [] (Setting& s) { s.vocoderFeatures = kFeatures + 1; } },
        { "no ranges", [] (Setting& s) { s.noRanges = true; } },
        { "high list shorter", [] (Setting& s) { s.highCount = kFeatures - 1; } },
        { "256 features",
          [] (Setting& s)
          {
              s.rangeCount = s.highCount = s.vocoderFeatures = 256;
              s.chunk = 256;
          } },
        { "no pre-network", [] (Setting& s) { s.noPre = true; } },
        { "a pre-network of one input", [] (Setting& s) { s.preInputs = 1; } },
        { "a pre-network reading past the feature row", [] (Setting& s) { s.preInputs = kFeatureWidth + 3; } },
        { "a conditioned pre-network", [] (Setting& s) { s.preConditioning = true; } },
        { "pre-network output is not the conditioning", [] (Setting& s) { s.preOutputs = 5; } },
    };
    {
        Setting valid;
        EXPECT_NO_THROW (Rig { valid });
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Setting s;
        c.edit (s);
        EXPECT_THROW (Rig { s }, std::runtime_error);
    }
}

TEST (VocoderStream, StepsAllocateNothing)
{
    Setting s;
    s.seededMain = true;
    s.preKind = Dorn::NetworkKind::centred;
    s.chunkCount = 2;
    s.layout[0].code = 2;
    s.vocoderKernel = 1;   // the cheapest vocoder: the allocations are the point
    Rig rig (s);
    std::vector<float> row (kFeatureWidth, 0.1f);
#if defined(__SANITIZE_ADDRESS__)
    const int steps = 1000;   // the sanitizer build runs a tenth
#else
    const int steps = 10000;
#endif
    qotest::ScopedAllocationCount count;
    for (int i = 0; i < steps; ++i)
        VocoderStreamStep (rig.stream, row.data(), i % 3, rig.samples, float (i % 2400) - 1200.0f, 0.1f,
                           0.2f * std::sin (float (i)), 0.5f * std::cos (float (i)));
    EXPECT_EQ (count.allocations(), 0u);
    for (const float sample : rig.samples)
        EXPECT_TRUE (std::isfinite (sample));
}

}   // namespace vocoderStreamTest
