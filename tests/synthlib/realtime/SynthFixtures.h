#pragma once
// Timbre models filled in memory for the synthesizer tests: a description of settings and network shapes
// whose widths are derived consistently, loaded into a TimbreModel the way the loader leaves it,
// and synthesizers made from them.
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "synthlib/core/NetworkWeights.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/RealtimeSynth.h"
#include "tools/voicegen/NetworkBuilder.h"

namespace synthtest
{
struct ModelDeleter
{
    void operator() (TimbreModel* m) const { delete m; }
};
using ModelPtr = std::unique_ptr<TimbreModel, ModelDeleter>;

struct SynthDeleter
{
    void operator() (RealtimeSynth* s) const { RealtimeSynthDestroy (s); }
};
using SynthPtr = std::unique_ptr<RealtimeSynth, SynthDeleter>;

/** Everything a test chooses; the network widths follow from it. */
struct SynthSpec
{
    Dorn::NetworkConfig settings;
    Dorn::SignalModelConfig signal;
    std::vector<Dorn::AnalysisConfig> analysis;
    int32_t featureWidth = 6;
    int32_t groups = 2;   ///< decoder groups (embedding rows)
    float feedbackNoise = 0.0f;
    Dorn::TensorPair periodicRanges;    ///< envelope feedback: ranges of the periodic bands fed back
    Dorn::TensorPair aperiodicRanges;   ///< and of the aperiodic bands
    voicegen::NetworkShape main;
    std::vector<float> mainFinalBias;   ///< empty: zeros
    float weightScale = 0.0f;           ///< 0: zero weights, else seeded weights of this size
    uint32_t seed = 7;
    bool pre = false;
    voicegen::NetworkShape preShape;
    int32_t preOutputs = 4;
    int32_t kernelLevel = -1;   ///< the networks' kernel level (-1 the processor's)
    int64_t arenaBytes = 4 << 20;
};

inline voicegen::NetworkShape smallShape()
{
    voicegen::NetworkShape s;
    s.kind = Dorn::NetworkKind::causal;
    s.inputTaps = 1;
    s.kernelSize = 2;
    s.dilations = { 1, 2 };
    s.residualWidth = 4;
    s.skipWidth = 4;
    s.postWidth = 4;
    s.postLayerCount = 1;
    s.skipActivation = Dorn::Activation::tanh;
    s.postActivation = Dorn::Activation::leakyRelu;
    s.outputActivation = Dorn::Activation::none;
    return s;
}

/** The neutral set-up: one analysis setting of 512 points, harmonic count 9, no noise, cepstral
    phase, a causal main network with zero weights whose final bias decodes to -30 dB a harmonic. */
inline SynthSpec neutralSpec (float sampleRate = 32000.0f, int32_t hop = 160)
{
    SynthSpec s;
    s.settings.hopSize = hop;
    s.settings.sampleRate = sampleRate;
    s.settings.pitchRangeLow = -4800.0f;
    s.settings.pitchRangeHigh = 3600.0f;
    s.settings.featureKind = 2;
    s.settings.featureKindSize = 9;
    s.settings.conditioningMode = 1;
    s.settings.firstPitchColumnMode = 0;
    s.settings.secondPitchColumnMode = 2;
    s.signal.fftSize = 512;
    s.signal.outputSpectrumMode = 0;
    s.signal.noiseModelMode = 1;
    s.signal.subharmonicMode = 0;
    Dorn::AnalysisConfig a;
    a.sampleRate = sampleRate;
    a.hopSize = hop;
    a.fftSize = 512;
    a.windowLength = 512;
    a.bandCount = 40;
    a.maxFrequency = std::min (15000.0f, sampleRate * 0.5f - 500.0f);
    s.analysis = { a };
    s.main = smallShape();
    const int32_t N = s.signal.periodicBandCount, M = s.signal.aperiodicBandCount;
    s.mainFinalBias.assign (size_t (N + M + 8), 0.0f);
    std::fill_n (s.mainFinalBias.begin(), N, 0.5714286f);   // (v + 1) x 70 - 140 = -30 dB
    std::fill_n (s.mainFinalBias.begin() + N, M, -1.0f);
    return s;
}

/** Everything the frame step can do at once: shaped noise, the phase-model phase, two analysis
    settings (the second measured from the output), power, phase and pitch-context terms, a
    pre-network, seeded weights and the strong feedback floor. */
inline SynthSpec fullSpec (int32_t outputSpectrumMode = 1)
{
    SynthSpec s = neutralSpec();
    s.signal.noiseModelMode = -1;
    s.signal.outputSpectrumMode = outputSpectrumMode;
    s.signal.subharmonicMode = 1;
    Dorn::AnalysisConfig second = s.analysis[0];
    second.fftSize = 1024;
    second.windowLength = 1024;
    second.bandCount = 20;
    s.analysis.push_back (second);
    s.settings.controlColumn = 1;
    s.settings.phaseColumns = 1;
    s.settings.pitchContextCountFirst = 2;
    s.settings.pitchContextCountSecond = 2;
    s.feedbackNoise = 0.7f;
    s.weightScale = 0.05f;
    s.pre = true;
    s.preShape = smallShape();
    s.preShape.kind = Dorn::NetworkKind::centred;   // centred: two frames late
    s.preShape.dilations = { 2, 2 };
    return s;
}

/** The conditioning width that the fixture's settings ask for. */
inline int32_t conditioningWidth (const SynthSpec& s)
{
    return s.featureWidth - s.settings.trailingFeatureCount + 3 + (s.settings.controlColumn ? 1 : 0)
        + s.settings.pitchContextCountFirst + s.settings.pitchContextCountSecond + (s.settings.phaseColumns ? 2 : 0);
}

inline void loadNetwork (Dorn::Network& net, const voicegen::NetworkShape& shape,
                         const voicegen::NetworkTensors& tensors, Dorn::Arena& arena, int32_t kernelLevel)
{
    const auto doc = voicegen::NetworkDocument (shape, tensors);
    if (kernelLevel < 0)
    {
        Dorn::LoadNetworkWeights (net, doc, arena, 1);
        return;
    }
    Dorn::KernelTable table;
    Dorn::KernelTableInitForLevel (table, kernelLevel);
    Dorn::LoadNetworkWeightsWithKernels (net, doc, arena, 1, table);
}

inline voicegen::NetworkTensors tensorsFor (const voicegen::NetworkShape& shape, const SynthSpec& s, uint32_t salt)
{
    return s.weightScale != 0.0f ? voicegen::NetworkSeededTensors (shape, s.seed + salt, s.weightScale)
                                 : voicegen::NetworkZeroTensors (shape);
}

/** Builds the model that the fixture describes, as the loader would leave it. */
inline ModelPtr buildModel (SynthSpec s)
{
    ModelPtr m (new TimbreModel());
    Dorn::ArenaReserve (m->arena, s.arenaBytes);
    m->vocoderKind = 0;
    m->settings = s.settings;
    m->signalSettings = s.signal;
    m->signalOptionValue = s.feedbackNoise;
    m->groupAnalysisSettings = s.analysis;
    m->voiceCount = s.groups;
    m->optionalPairA = s.periodicRanges;
    m->optionalPairB = s.aperiodicRanges;

    // group ranges: -140 .. 0 dB per band
    for (const auto& a : s.analysis)
        m->pairList.push_back (
            { std::vector<float> (size_t (a.bandCount), -140.0f), std::vector<float> (size_t (a.bandCount), 0.0f) });

    // the phrase main network only tells the feature width
    voicegen::NetworkShape phrase = smallShape();
    phrase.groupInputWidths = { 1 };
    phrase.groupOutputWidths = { s.featureWidth };
    loadNetwork (m->sequence.mainNetwork, phrase, voicegen::NetworkZeroTensors (phrase), m->arena, s.kernelLevel);

    // the frame networks
    int32_t inputWidth = 0;
    if (s.settings.conditioningMode != 0)
        for (const auto& a : s.analysis)
            inputWidth += a.bandCount;
    else
    {
        const int32_t P = int32_t (m->optionalPairA.first.size()), Q = int32_t (m->optionalPairB.first.size());
        const int32_t Ls = int32_t (s.settings.coefficientList.size());
        inputWidth = P + Q + (Ls >= 2 && P - Ls + 1 > 0 ? P - Ls + 1 : 0);
    }
    s.main.groupInputWidths = { inputWidth };
    s.main.groupOutputWidths = { int32_t (s.mainFinalBias.size()) };
    s.main.embeddingWidth = s.groups > 0 ? 2 : 0;
    s.main.embeddingRows = s.groups;
    if (s.pre)
    {
        s.preShape.groupInputWidths = { conditioningWidth (s) };
        s.preShape.groupOutputWidths = { s.preOutputs };
        s.preShape.conditioningWidth = 0;
        s.main.conditioningWidth = s.preOutputs;
        auto t = tensorsFor (s.preShape, s, 11);
        loadNetwork (m->optionalNetwork, s.preShape, t, m->arena, s.kernelLevel);
        m->optionalNetworkPresent = 1;
    }
    else
    {
        s.main.conditioningWidth = conditioningWidth (s);
    }
    auto t = tensorsFor (s.main, s, 0);
    if (! s.mainFinalBias.empty())
        t.finals[0].bias = s.mainFinalBias;
    loadNetwork (m->extraNetwork1, s.main, t, m->arena, s.kernelLevel);

    Dorn::FftPlanSetInit (m->fftPlans, Dorn::kTimbreFftMinLength, Dorn::kTimbreFftMaxLength);
    return m;
}

/** A zero row of the model's stride with a sung phoneme id. */
inline std::vector<float> sungRow (const TimbreModel& m, float phonemeId = 2.0f)
{
    std::vector<float> row (size_t (m.featureWidth() + 7), 0.0f);
    row[0] = phonemeId;
    return row;
}

inline RealtimeSynthFrame frameOf (const std::vector<float>& row, float pitch = 0.0f)
{
    RealtimeSynthFrame f {};
    f.row = row.data();
    f.pitch = pitch;
    return f;
}

inline SynthPtr makeSynth (const TimbreModel& m, float pitch = 0.0f, std::string* whyNot = nullptr,
                           int32_t kernelLevel = -1)
{
    const auto row = sungRow (m);
    const auto initial = frameOf (row, pitch);
    VocoderModel* none = nullptr;
    Dorn::RealtimeSynthOptions options;
    options.kernelLevel = kernelLevel;
    return SynthPtr (Dorn::RealtimeSynthCreateWith (&m, &none, &initial, options, whyNot));
}

/** Runs frames of a steady row and pitch; answers the summed output. */
inline std::vector<float> render (RealtimeSynth& synth, const TimbreModel& m, int32_t frames, float pitch,
                                  float phonemeId = 2.0f)
{
    const auto row = sungRow (m, phonemeId);
    const auto frame = frameOf (row, pitch);
    const int32_t hop = m.settings.hopSize;
    std::vector<float> out;
    out.reserve (size_t (frames) * size_t (hop));
    float buffer[512];
    for (int32_t f = 0; f < frames; ++f)
    {
        RealtimeSynthProcess (&synth, &frame, buffer);
        for (int32_t i = 0; i < hop; ++i)
            out.push_back (buffer[i] + buffer[256 + i]);
    }
    return out;
}
}   // namespace synthtest
