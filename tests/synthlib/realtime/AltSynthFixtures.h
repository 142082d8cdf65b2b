#pragma once
// The voice converter's test set-ups: the synthesizer's neutral timbre model with an input analysis
// setting, encoder context counts, encoder ranges and a constant input encoder, and engines made from it.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SynthFixtures.h"
#include "synthlib/realtime/AltRealtimeSynth.h"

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
