#pragma once
// The voice converter's test set-ups: the synthesizer's neutral timbre model with an input analysis
// setting, encoder context counts, encoder ranges and a constant input encoder, and engines made from it.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SynthFixtures.h"
#include "synthlib/core/AuxNetworkModel.h"
#include "synthlib/core/VocoderModel.h"
#include "synthlib/realtime/AltRealtimeSynth.h"
#include "tools/voicegen/VocoderModelBuilder.h"

namespace synthtest
{
struct AltDeleter
{
    void operator() (AltRealtimeSynth* s) const { AltRealtimeSynthDestroy (s); }
};
using AltPtr = std::unique_ptr<AltRealtimeSynth, AltDeleter>;

struct AltSpec
{
    SynthSpec synth;
    Dorn::AnalysisConfig input;   ///< the input analysis setting
    int32_t extraContext = 0;     ///< C1
    int32_t context = 1;          ///< C2
    voicegen::NetworkShape encoder = smallShape();
    std::vector<float> encoderBias;    ///< output bias of the encoder (zero weights); empty: zeros
    float encoderWeightScale = 0.0f;   ///< 0: zero weights
    float rangeLow = -120.0f;
    float rangeHigh = 0.0f;
};

/** The synthesizer's neutral set-up at a rate, with the input analysis of its first setting. */
inline AltSpec neutralAltSpec (float sampleRate = 32000.0f, int32_t hop = 160)
{
    AltSpec s;
    s.synth = neutralSpec (sampleRate, hop);
    s.input = s.synth.analysis[0];
    return s;
}

inline void loadEncoder (TimbreModel& m, const AltSpec& s)
{
    voicegen::NetworkShape shape = s.encoder;
    shape.groupInputWidths = { s.input.bandCount * s.context };
    shape.groupOutputWidths = { s.synth.featureWidth };
    shape.conditioningWidth = 0;
    auto t = s.encoderWeightScale != 0.0f ? voicegen::NetworkSeededTensors (shape, 17, s.encoderWeightScale)
                                          : voicegen::NetworkZeroTensors (shape);
    if (! s.encoderBias.empty())
        t.finals[0].bias = s.encoderBias;
    m.extraNetwork2 = Dorn::Network {};
    loadNetwork (m.extraNetwork2, shape, t, m.arena, s.synth.kernelLevel);
}

inline ModelPtr buildAltModel (const AltSpec& s)
{
    ModelPtr m = buildModel (s.synth);
    m->analysisSettings = s.input;
    m->settings.altSynthSettingA = s.extraContext;
    m->settings.altSynthSettingB = s.context;
    const size_t bands = size_t (std::max (s.input.bandCount, 0));
    m->requiredPair = { std::vector<float> (bands, s.rangeLow), std::vector<float> (bands, s.rangeHigh) };
    loadEncoder (*m, s);
    return m;
}

inline AltRealtimeSynthParams trackerParams (float lowestF0 = 60.0f, float highestF0 = 1000.0f)
{
    AltRealtimeSynthParams p {};
    p.lowestF0 = lowestF0;
    p.highestF0 = highestF0;
    return p;
}

inline AltPtr makeAlt (const TimbreModel& m, const AltRealtimeSynthParams& params = trackerParams(),
                       std::string* whyNot = nullptr, int32_t kernelLevel = -1)
{
    Dorn::AltRealtimeSynthOptions options;
    options.kernelLevel = kernelLevel;
    return AltPtr (Dorn::AltRealtimeSynthCreateWith (&m, &params, options, whyNot));
}

// ---- the pitch network ------------------------------------------------------------------------------

/** An auxiliary model: analysis settings, band ranges and a small pitch network. */
struct AuxSpec
{
    float pitchLow = -4800.0f;
    float pitchHigh = 3600.0f;
    std::vector<Dorn::AnalysisConfig> settings;
    float rangeLow = -140.0f;
    float rangeHigh = 0.0f;
    voicegen::NetworkShape network = smallShape();
    int32_t outputs = 2;
    std::vector<float> outputBias;   ///< the network's output with zero weights
    float weightScale = 0.0f;        ///< 0: zero weights
};

/** One pitch analysis setting at the rate: a 512-point window every hop. */
inline AuxSpec auxSpec (float sampleRate = 32000.0f, int32_t hop = 160)
{
    AuxSpec a;
    Dorn::AnalysisConfig c;
    c.sampleRate = sampleRate;
    c.hopSize = hop;
    c.fftSize = 512;
    c.windowLength = 512;
    c.bandCount = 24;
    c.maxFrequency = 4000.0f;
    a.settings = { c };
    return a;
}

/** The first output that makes the network's estimate f0 Hz. */
inline float auxOutputFor (const AuxSpec& a, double f0)
{
    const double cents = 1200.0 * std::log2 (f0 / 440.0);
    return float ((cents - a.pitchLow) / ((a.pitchHigh - a.pitchLow) * 0.5) - 1.0);
}

struct AuxDeleter
{
    void operator() (AuxNetworkModel* m) const { AuxNetworkModelDestroy (m); }
};
using AuxPtr = std::unique_ptr<AuxNetworkModel, AuxDeleter>;

inline AuxPtr buildAux (const AuxSpec& a)
{
    AuxPtr m (new AuxNetworkModel());
    Dorn::ArenaReserve (m->arena, 4 << 20);
    m->firstSetting = a.pitchLow;
    m->secondSetting = a.pitchHigh;
    m->analysisSettings = a.settings;
    int32_t bands = 0;
    for (const auto& c : a.settings)
    {
        m->tensorPairs.push_back ({ std::vector<float> (size_t (c.bandCount), a.rangeLow),
                                    std::vector<float> (size_t (c.bandCount), a.rangeHigh) });
        bands += c.bandCount;
    }
    voicegen::NetworkShape shape = a.network;
    shape.groupInputWidths = { bands };
    shape.groupOutputWidths = { a.outputs };
    auto t = a.weightScale != 0.0f ? voicegen::NetworkSeededTensors (shape, 29, a.weightScale)
                                   : voicegen::NetworkZeroTensors (shape);
    if (! a.outputBias.empty())
        t.finals[0].bias = a.outputBias;
    loadNetwork (m->network, shape, t, m->arena, -1);
    return m;
}

inline AltRealtimeSynthParams networkParams (const AuxNetworkModel& aux)
{
    AltRealtimeSynthParams p {};
    p.pitchNetworkModel = &aux;
    return p;
}

// ---- the neural vocoder -----------------------------------------------------------------------------

/** Envelope n, aperiodicity B and five weights: N = n + B + 5 vocoder features. */
inline constexpr int32_t kVocoderEnvelope = 4, kVocoderBands = 3,
                         kVocoderFeatures = kVocoderEnvelope + kVocoderBands + 5;

struct VocoderDeleter
{
    void operator() (VocoderModel* m) const { delete m; }
};
using VocoderPtr = std::unique_ptr<VocoderModel, VocoderDeleter>;

/** A small vocoder model (rates 5, 4, 4, 2, kernel 3) whose statistics pass the features unchanged. */
inline VocoderPtr buildVocoder (int32_t features = kVocoderFeatures)
{
    voicegen::VocoderModelShape shape;
    shape.featureCount = features;
    shape.kernelSize = 3;
    shape.secondConvolutions = false;
    shape.writeSecondKernelSize = false;
    shape.upsampleKernelSizes = { 5, 4, 4, 2 };
    shape.dilationLists = { { 1, 2, 3 } };
    const std::string text =
        picojson::value (voicegen::VocoderModelDocument (shape, voicegen::VocoderSeededTensors (shape, 2, 1.0f)))
            .serialize();
    VocoderPtr m (Dorn::VocoderModelLoad (text.data(), int64_t (text.size())));
    m->featureMeans.assign (size_t (features), 0.0f);
    m->featureStds.assign (size_t (features), 1.0f);
    return m;
}

/** Turns a neutral converter model into one that needs a neural vocoder: a frame network of one chunk
    of vocoder features with a constant output, a pre-network reading the feature row and the pitch,
    the feature layout and ranges. */
inline void makeVocoderKind (TimbreModel& m, int32_t chunkCount = 1)
{
    const int32_t F = m.featureWidth(), N = kVocoderFeatures, conditioning = 6;
    voicegen::NetworkShape pre = smallShape();
    pre.groupInputWidths = { F + 2 };
    pre.groupOutputWidths = { conditioning };
    voicegen::NetworkShape main = smallShape();
    main.groupInputWidths = { N };
    main.groupOutputWidths = { N * chunkCount };
    main.conditioningWidth = conditioning;
    main.embeddingWidth = 2;
    main.embeddingRows = 2;
    auto mainTensors = voicegen::NetworkZeroTensors (main);
    const float row[kVocoderFeatures] = { 0.1f,   0.2f, 0.3f,  0.4f,   -10.0f,  -2.0f,
                                          -19.5f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.0625f };
    for (int32_t c = 0; c < chunkCount; ++c)
        mainTensors.finals[0].bias.insert (mainTensors.finals[0].bias.end(), row, row + N);
    m.extraNetwork1 = Dorn::Network {};
    m.optionalNetwork = Dorn::Network {};
    loadNetwork (m.extraNetwork1, main, mainTensors, m.arena, -1);
    loadNetwork (m.optionalNetwork, pre, voicegen::NetworkSeededTensors (pre, 4, 0.3f), m.arena, -1);
    m.optionalNetworkPresent = 1;
    m.vocoderKind = 1;
    m.vocoderStages = { { 1, kVocoderEnvelope }, { 3, kVocoderBands } };
    m.vocoderIntSetting = chunkCount;
    m.pairList = { { std::vector<float> (size_t (N), -1.0f), std::vector<float> (size_t (N), 1.0f) } };
    m.groupAnalysisSettings.clear();
}

/** A frame with the creation's control values and the given samples (hop of them). */
inline AltRealtimeSynthFrame initialFrame()
{
    AltRealtimeSynthFrame f {};
    f.followPitch = 1;
    f.voicingThreshold = 0.5f;
    f.voicingMode = -1;
    f.inputGain = 1.0f;
    return f;
}

/** A sine of amplitude 0.5 at f Hz, n samples from sample `first` on. */
inline std::vector<float> sine (double f, double rate, size_t n, size_t first = 0, double amplitude = 0.5)
{
    std::vector<float> x (n);
    const double pi = 3.14159265358979323846;
    for (size_t i = 0; i < n; ++i)
        x[i] = float (amplitude * std::sin (2.0 * pi * f * double (first + i) / rate));
    return x;
}

/** What a run of Process calls gave: the summed output and each block's report. */
struct AltRun
{
    std::vector<float> out;
    std::vector<float> cents;
    std::vector<float> voiced;
    std::vector<float> loudness;
};

/** Feeds `input` block by block with the frame's controls; the input's length is rounded down to hops. */
inline AltRun process (AltRealtimeSynth& synth, const std::vector<float>& input, AltRealtimeSynthFrame frame)
{
    const int32_t H = synth.engine.hop;
    AltRun run;
    AltRealtimeSynthOutput out {};
    for (size_t at = 0; at + size_t (H) <= input.size(); at += size_t (H))
    {
        std::copy (input.begin() + int64_t (at), input.begin() + int64_t (at) + H, frame.samples);
        EXPECT_EQ (AltRealtimeSynthProcess (&synth, &frame, &out), 0);
        for (int32_t i = 0; i < H; ++i)
            run.out.push_back (out.harmonic[i] + out.noise[i]);
        run.cents.push_back (out.inputPitchCents);
        run.voiced.push_back (out.voiced);
        run.loudness.push_back (out.inputLoudness);
    }
    return run;
}
}   // namespace synthtest
