// The voice converter through its flat functions: it sings the input's pitch with the model's voice,
// reports the input's pitch, voicing and loudness, refuses what its steps cannot run, and block and
// batch processing agree.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "AltSynthFixtures.h"
#include "SpectrumProbe.h"
#include "synthlib/core/SequenceInference.h"
#include "tests/support/AllocationCounter.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/VocoderModelBuilder.h"

namespace altRealtimeSynthTest
{

using namespace synthtest;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string testName (const char* text)
{
    std::string n;
    for (const char* p = text; *p; ++p)
        n += std::isalnum (static_cast<unsigned char> (*p)) ? *p : '_';
    return n;
}

/** Magnitude of bin k of a frame, in double. */
double binMagnitudeOf (const std::vector<double>& frame, int32_t k)
{
    const double pi = 3.14159265358979323846;
    const size_t N = frame.size();
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < N; ++i)
    {
        const double a = 2.0 * pi * double (k) * double (i) / double (N);
        re += frame[i] * std::cos (a);
        im -= frame[i] * std::sin (a);
    }
    return std::sqrt (re * re + im * im);
}

/** The last `count` samples of a run. */
std::vector<float> tail (const std::vector<float>& x, size_t count)
{
    return std::vector<float> (x.end() - int64_t (std::min (count, x.size())), x.end());
}

// ---- it sings the input's pitch --------------------------------------------------------------------

struct SingCase
{
    const char* name;
    float rate;
    double inputHz;
    float pitch;
    uint8_t followPitch;
    double sungHz;
};

const SingCase singCases[] = {
    { "follows 220 Hz at 32 kHz", 32000.0f, 220.0, 0.0f, 1, 220.0 },
    { "an octave above the input", 32000.0f, 220.0, 1200.0f, 1, 440.0 },
    { "a fifth below the input", 32000.0f, 330.0, -702.0f, 1, 330.0 * std::exp2 (-702.0 / 1200.0) },
    { "without following, 440 Hz whatever the input", 32000.0f, 220.0, 0.0f, 0, 440.0 },
    { "without following, the pitch is relative to 440 Hz", 32000.0f, 220.0, -500.0f, 0,
      440.0 * std::exp2 (-500.0 / 1200.0) },
    { "follows 196 Hz at 44.1 kHz", 44100.0f, 196.0, 0.0f, 1, 196.0 },
    { "follows 523 Hz at 48 kHz", 48000.0f, 523.25, 0.0f, 1, 523.25 },
};

class AltSings : public ::testing::TestWithParam<SingCase>
{
};

TEST_P (AltSings, ThePitchTheControlsAsk)
{
    const SingCase& c = GetParam();
    const auto model = buildAltModel (neutralAltSpec (c.rate));
    std::string why;
    const auto synth = makeAlt (*model, trackerParams(), &why);
    ASSERT_NE (synth, nullptr) << why;
    AltRealtimeSynthFrame frame = initialFrame();
    frame.pitch = c.pitch;
    frame.followPitch = c.followPitch;
    const auto run = process (*synth, sine (c.inputHz, c.rate, size_t (c.rate * 2.5)), frame);

    const auto out = tail (run.out, 65536);
    const double found = peakFrequency (out, c.rate, c.sungHz, 0.03 * c.sungHz);
    EXPECT_NEAR (cents (found, c.sungHz), 0.0, 2.0) << "sang " << found << " Hz";
    // The neutral voice's harmonics stand 30 dB below full scale.
    const double binHz = c.rate / double (out.size());
    EXPECT_NEAR (20.0 * std::log10 (hannMagnitude (out, found / binHz)), -30.0, 1.0);
    // The report: the input's pitch, voiced, whatever is sung.
    EXPECT_NEAR (run.cents.back(), cents (c.inputHz, 440.0), 1.0);
    EXPECT_EQ (run.voiced.back(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, AltSings, ::testing::ValuesIn (singCases),
                          [] (const ::testing::TestParamInfo<SingCase>& info) { return testName (info.param.name); });

TEST (AltRealtimeSynth, SilenceIsReportedUnvoicedWhileThePitchIsHeld)
{
    const auto model = buildAltModel (neutralAltSpec());
    const auto synth = makeAlt (*model);
    ASSERT_NE (synth, nullptr);
    const auto run = process (*synth, sine (330.0, 32000.0, 32000), initialFrame());
    (void) run;
    // Silence after a tone: unvoiced, and the sung pitch holds the last voiced estimate (near the
    // tone's, taken as the tone fades from the tracker's bands).
    const auto quiet = process (*synth, std::vector<float> (32000 * 2, 0.0f), initialFrame());
    EXPECT_EQ (quiet.cents.back(), -40000.0f);
    EXPECT_EQ (quiet.voiced.back(), 0.0f);
    EXPECT_EQ (quiet.loudness.back(), -1.0f);
    const double held = synth->engine.heldF0;
    EXPECT_NEAR (cents (held, 330.0), 0.0, 100.0);
    const double found = peakFrequency (tail (quiet.out, 32768), 32000.0, held, 10.0);
    EXPECT_NEAR (cents (found, held), 0.0, 2.0);
}

TEST (AltRealtimeSynth, StartsFromTheInitialPitchHistory)
{
    // A long encoder context puts the feature path behind the pitch path: the oscillators read
    // history positions the analysis has not written yet, whose pitch is 0 Hz.
    AltSpec spec = neutralAltSpec();
    spec.context = 16;
    const auto model = buildAltModel (spec);
    std::string why;
    const auto synth = makeAlt (*model, trackerParams(), &why);
    ASSERT_NE (synth, nullptr) << why;
    const auto& e = synth->engine;
    const int32_t H = e.hop;
    const uint32_t unwritten = e.synthesisDelay - uint32_t (e.harmonicLead) - uint32_t (e.pitchDelay);
    ASSERT_GT (unwritten, uint32_t (4 * H));

    const auto run = process (*synth, std::vector<float> (32000, 0.0f), initialFrame());
    // The first positions sing 0 Hz: no frame that reads only them renders anything.
    const size_t silent = unwritten + uint32_t (e.harmonicLead) - uint32_t (e.frameBufferLength / 2);
    for (size_t i = 0; i < silent; ++i)
        ASSERT_EQ (run.out[i], 0.0f) << "sample " << i;
    EXPECT_NE (run.out[silent + 2 * size_t (H)], 0.0f);
    // Until the report delay has passed the report carries the history's 220 Hz, voiced.
    EXPECT_NEAR (run.cents[0], -1200.0f, 1e-3f);
    EXPECT_EQ (run.voiced[0], 1.0f);
    // Then silence reads unvoiced, and the held 220 Hz is sung.
    EXPECT_EQ (run.cents.back(), -40000.0f);
    const double found = peakFrequency (tail (run.out, 16384), 32000.0, 220.0, 10.0);
    EXPECT_NEAR (cents (found, 220.0), 0.0, 2.0);
}

// ---- the voicing mode -----------------------------------------------------------------------------

struct VoicingCase
{
    int32_t mode;
    float cents;   ///< reported for a 220 Hz input
};

TEST (AltRealtimeSynth, VoicingModeScalesTheTrackedPitch)
{
    const VoicingCase cases[] = {
        { -1, -1200.0f }, { 1, -1200.0f }, { 2, 0.0f }, { 3, -1200.0f + 1901.955f }, { 0, -40000.0f }
    };
    const auto model = buildAltModel (neutralAltSpec());
    for (const auto& c : cases)
    {
        const auto synth = makeAlt (*model);
        ASSERT_NE (synth, nullptr);
        AltRealtimeSynthFrame frame = initialFrame();
        frame.voicingMode = c.mode;
        const auto run = process (*synth, sine (220.0, 32000.0, 32000), frame);
        EXPECT_NEAR (run.cents.back(), c.cents, 1.0f) << "mode " << c.mode;
        EXPECT_EQ (run.voiced.back(), c.mode == 0 ? 0.0f : 1.0f) << "mode " << c.mode;
    }
}

// ---- loudness ---------------------------------------------------------------------------------------

TEST (AltRealtimeSynth, LoudnessIsTheWeightedMeanPowerOnItsScale)
{
    // A sine of amplitude a at a bin frequency has a mean power of a^2 / 2; the level maps dB + 54
    // onto -1..1 over 60 dB, with the A-weighting's decibels counted 16 times.
    struct Case
    {
        double hz;
        double amplitude;
        double weightDb;
    };
    const Case cases[] = { { 1000.0, 0.01, 0.0 }, { 1000.0, 0.02, 0.0 }, { 2500.0, 0.01, 1.3 } };
    const auto model = buildAltModel (neutralAltSpec());
    for (const auto& c : cases)
    {
        const auto synth = makeAlt (*model);
        const auto run = process (*synth, sine (c.hz, 32000.0, 32000, 0, c.amplitude), initialFrame());
        const double expected =
            (10.0 * std::log10 (c.amplitude * c.amplitude / 2.0) + 16.0 * c.weightDb + 54.0) / 30.0 - 1.0;
        EXPECT_NEAR (run.loudness.back(), expected, 0.01) << c.hz << " Hz at " << c.amplitude;
    }
}

TEST (AltRealtimeSynth, LoudnessWeightsOnTheThirtyTwoKilohertzGrid)
{
    const auto model = buildAltModel (neutralAltSpec());
    const auto synth = makeAlt (*model);
    const auto& w = synth->engine.loudnessWeights;
    ASSERT_EQ (w.size(), 513u);
    EXPECT_EQ (w[0], 0.0f);                                      // 10^(1.6 x -73.7) underflows
    EXPECT_NEAR (w[32], 1.0f, 1e-6f);                            // 1 kHz
    EXPECT_NEAR (10.0 * std::log10 (w[80]) / 16.0, 1.3, 1e-4);   // 2.5 kHz
    EXPECT_EQ (w[1], 0.0f);                                      // -39.6 dB, 16 times, is below the smallest float
    EXPECT_NEAR (10.0 * std::log10 (w[512]) / 16.0, -6.6, 1e-4);
}

// ---- block and batch processing ---------------------------------------------------------------------

/** A voice-like input: a sine with vibrato and a little noise, silent for its first quarter second. */
std::vector<float> voiceLike (double rate, size_t n)
{
    std::vector<float> x (n, 0.0f);
    const double pi = 3.14159265358979323846;
    double phase = 0.0;
    uint32_t noise = 12345u;
    for (size_t i = size_t (rate / 4); i < n; ++i)
    {
        const double t = double (i) / rate;
        phase += 2.0 * pi * 180.0 * std::exp2 (0.5 / 12.0 * std::sin (2.0 * pi * 5.5 * t)) / rate;
        noise = noise * 1664525u + 1013904223u;
        x[i] = float (0.4 * std::sin (phase) + 0.01 * (double (noise >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

/** Block after block, twin engines agree, and one batch over a hop of silence and the same input gives
    the same samples. */
void expectBlocksEqualBatch (const TimbreModel& model, const AltRealtimeSynthParams& params)
{
    const auto blocks = makeAlt (model, params), twin = makeAlt (model, params), batched = makeAlt (model, params);
    ASSERT_NE (blocks, nullptr);
    const int32_t H = blocks->engine.hop;
    const auto input = voiceLike (32000.0, 32000);

    const auto a = process (*blocks, input, initialFrame());
    const auto b = process (*twin, input, initialFrame());
    EXPECT_EQ (a.out, b.out);
    EXPECT_EQ (a.cents, b.cents);
    EXPECT_EQ (a.loudness, b.loudness);

    std::vector<float> samples (size_t (H), 0.0f);
    samples.insert (samples.end(), input.begin(), input.end());
    const std::vector<float> pitch (samples.size(), 0.0f);
    AltRealtimeSynthBatch batch {};
    batch.samples = samples.data();
    batch.pitch = pitch.data();
    batch.count = int32_t (a.out.size());
    batch.followPitch = 1;
    batch.voicingThreshold = 0.5f;
    batch.voicingMode = -1;
    batch.inputGain = 1.0f;
    batch.lowerPitchBound = -4800.0f;
    batch.upperPitchBound = 3600.0f;
    std::vector<float> harmonic (samples.size()), noise (samples.size());
    const AltRealtimeSynthBatchOutput out { harmonic.data(), noise.data() };
    ASSERT_EQ (AltRealtimeSynthProcessBatch (batched.get(), &batch, &out), 0);
    size_t differing = 0;
    for (size_t i = 0; i < a.out.size(); ++i)
        differing += a.out[i] != harmonic[i] + noise[i];
    EXPECT_EQ (differing, 0u);
}

TEST (AltRealtimeSynth, BlocksEqualOneBatchOverAHopOfSilenceAndTheSameInput)
{
    AltSpec spec = neutralAltSpec();
    spec.synth.weightScale = 0.05f;   // a frame network that listens to its inputs
    spec.encoderWeightScale = 0.05f;
    spec.context = 2;
    const auto model = buildAltModel (spec);
    AuxSpec auxSpecSeeded = auxSpec();
    auxSpecSeeded.weightScale = 0.3f;   // a pitch network that listens too
    const auto aux = buildAux (auxSpecSeeded);
    for (const bool network : { false, true })
    {
        SCOPED_TRACE (network ? "pitch network" : "tracker");
        const AltRealtimeSynthParams params = network ? networkParams (*aux) : trackerParams();
        expectBlocksEqualBatch (*model, params);
    }
}

TEST (AltRealtimeSynth, ThePitchControlGlidesAcrossABlock)
{
    const auto model = buildAltModel (neutralAltSpec());
    const auto synth = makeAlt (*model);
    auto& e = synth->engine;
    const int32_t H = e.hop;
    AltRealtimeSynthFrame frame = initialFrame();
    frame.followPitch = 0;
    AltRealtimeSynthOutput out {};
    frame.pitch = 100.0f;
    ASSERT_EQ (AltRealtimeSynthProcess (synth.get(), &frame, &out), 0);   // glides 0 -> 100
    frame.pitch = 300.0f;
    const uint32_t n0 = e.sampleCounter;
    ASSERT_EQ (AltRealtimeSynthProcess (synth.get(), &frame, &out), 0);   // glides 100 -> 300
    for (int32_t i = 0; i < H; ++i)
    {
        const uint32_t s = n0 + uint32_t (i) - e.synthesisDelay + uint32_t (e.harmonicLead);
        const float sung = e.pitchHistory[s & uint32_t (e.pitchHistoryMask)].synthesis;
        const double expected = 440.0 * std::exp2 ((100.0 + 200.0 * i / H) / 1200.0);
        EXPECT_NEAR (sung, expected, 1e-3 * expected) << "sample " << i;
    }
}

TEST (AltRealtimeSynth, OutputDelayIsTheLatencyAndOneBlock)
{
    // The input's pitch steps from 220 to 330 Hz; the sung pitch follows one output delay later
    // (plus the few milliseconds the tracker needs to see the new periods).
    const auto model = buildAltModel (neutralAltSpec());
    const auto synth = makeAlt (*model);
    ASSERT_NE (synth, nullptr);
    const int32_t H = synth->engine.hop;
    const int32_t delay = AltRealtimeSynthGetOutputDelay (synth.get());
    EXPECT_EQ (delay - AltRealtimeSynthGetLatency (synth.get()), H);

    const double rate = 32000.0, pi = 3.14159265358979323846;
    const size_t step = 16000, n = 32000;
    std::vector<float> x (n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        phase += 2.0 * pi * (i < step ? 220.0 : 330.0) / rate;
        x[i] = float (0.5 * std::sin (phase));
    }
    const auto run = process (*synth, x, initialFrame());
    // Where the output is nearer 330 Hz than 220 Hz: the level at 330 Hz passes the level at 220 Hz
    // in sliding windows of 20 ms.
    const size_t window = 640;
    size_t crossing = 0;
    for (size_t at = step; at + window <= run.out.size(); at += 16)
    {
        const std::vector<float> piece (run.out.begin() + int64_t (at), run.out.begin() + int64_t (at + window));
        const double k = double (window) / rate;
        if (hannMagnitude (piece, 330.0 * k) > hannMagnitude (piece, 220.0 * k))
        {
            crossing = at + window / 2;
            break;
        }
    }
    ASSERT_GT (crossing, step);
    const double lateMs = (double (crossing - step) - delay) / rate * 1000.0;
    EXPECT_GT (lateMs, -2.0);
    EXPECT_LT (lateMs, 4.0);
}

// ---- creation ---------------------------------------------------------------------------------------

TEST (AltRealtimeSynth, TrackerLagFollowsTheEncoderDelay)
{
    struct Case
    {
        std::vector<int32_t> dilations;
        int32_t latency;
        int32_t lag;
    };
    const Case cases[] = { { { 2, 16 }, 9, 4 }, { { 4, 16 }, 10, 30 } };
    for (const auto& c : cases)
    {
        AltSpec spec = neutralAltSpec();
        spec.encoder.kind = Dorn::NetworkKind::centred;
        spec.encoder.dilations = c.dilations;
        const auto model = buildAltModel (spec);
        ASSERT_EQ (Dorn::NetworkLatency (model->extraNetwork2), c.latency);
        std::string why;
        const auto synth = makeAlt (*model, trackerParams(), &why);
        ASSERT_NE (synth, nullptr) << why;
        EXPECT_EQ (synth->engine.pitchTracker->lag, c.lag);
        EXPECT_EQ (synth->engine.encoderDelay, c.latency * 160);
    }
}

TEST (AltRealtimeSynth, InputWindowsSumToTwoAndAPeakAtTheMiddleIsTheHann)
{
    std::vector<std::vector<float>> windows;
    for (int32_t peak : { -1, 256, 100 })
    {
        AltSpec spec = neutralAltSpec();
        spec.input.windowPeak = peak;
        const auto model = buildAltModel (spec);
        const auto synth = makeAlt (*model);
        ASSERT_NE (synth, nullptr);
        const auto& w = synth->engine.inputAnalysis.window;
        ASSERT_EQ (w.size(), 512u);
        double sum = 0.0;
        for (float v : w)
            sum += v;
        EXPECT_NEAR (sum, 2.0, 1e-4) << "peak " << peak;
        windows.push_back (w);
    }
    for (size_t k = 0; k < 512; ++k)
        ASSERT_NEAR (windows[0][k], windows[1][k], 1e-6f) << k;
    // A peak elsewhere: the largest value sits there.
    const auto& split = windows[2];
    EXPECT_EQ (std::max_element (split.begin(), split.end()) - split.begin(), 512 - 100);
}

TEST (AltRealtimeSynth, OutputAnalysisOnlyWithASecondSetting)
{
    for (bool second : { false, true })
    {
        AltSpec spec = neutralAltSpec();
        if (second)
        {
            Dorn::AnalysisConfig c = spec.synth.analysis[0];
            c.fftSize = c.windowLength = 1024;
            c.bandCount = 20;
            spec.synth.analysis.push_back (c);
        }
        const auto model = buildAltModel (spec);
        std::string why;
        const auto synth = makeAlt (*model, trackerParams(), &why);
        ASSERT_NE (synth, nullptr) << why;
        const auto& e = synth->engine;
        EXPECT_EQ (e.outputAnalysis.fft.table != nullptr, second);
        EXPECT_EQ (e.outputAnalysis.filterbank.edges.empty(), ! second);
        EXPECT_EQ (e.measuredBands.size(), second ? 60u : 40u);
        // It runs, and the further levels come from the output.
        const auto run = process (*synth, sine (220.0, 32000.0, 8000), initialFrame());
        for (float v : e.measuredBands)
            ASSERT_TRUE (std::isfinite (v));
        if (second)
        {
            EXPECT_GT (*std::max_element (e.measuredBands.begin() + 40, e.measuredBands.end()), -100.0f);
        }
    }
}

TEST (AltRealtimeSynth, InputAlignmentDelayOnlyWhenThePitchPathIsLonger)
{
    struct Case
    {
        int32_t context;
        bool delayed;
    };
    for (const Case c : { Case { 1, true }, Case { 16, false } })
    {
        AltSpec spec = neutralAltSpec();
        spec.context = c.context;
        const auto model = buildAltModel (spec);
        const auto synth = makeAlt (*model);
        ASSERT_NE (synth, nullptr);
        const auto& e = synth->engine;
        const int32_t lead = e.harmonicLead + e.pitchDelay;
        const int32_t lag = 256 + (c.context - 1) * 160;
        EXPECT_EQ (e.inputDelay, c.delayed ? lead - lag : 0);
        EXPECT_EQ (e.inputDelayRing.empty(), ! c.delayed);
        EXPECT_EQ (e.synthesisDelay, uint32_t (std::max (lead, lag)));
    }
}

struct AltRefusalCase
{
    const char* name;
    std::function<void (AltSpec&)> spec;
    std::function<void (TimbreModel&)> model;
    std::function<void (AltRealtimeSynthParams&)> params;
    const char* reason;
};

const AltRefusalCase altRefusalCases[] = {
    { "rate outside the tracker's thirteen", [] (AltSpec& s) { s = neutralAltSpec (30000.0f); }, nullptr, nullptr,
      "unsupported sample rate" },
    { "lowest F0 not finite", nullptr, nullptr, [] (AltRealtimeSynthParams& p) { p.lowestF0 = kNaN; }, "F0 bounds" },
    { "highest F0 infinite", nullptr, nullptr, [] (AltRealtimeSynthParams& p) { p.highestF0 = kInf; }, "F0 bounds" },
    { "lowest F0 not positive", nullptr, nullptr, [] (AltRealtimeSynthParams& p) { p.lowestF0 = 0.0f; }, "F0 bounds" },
    { "bounds the wrong way round", nullptr, nullptr,
      [] (AltRealtimeSynthParams& p)
      {
          p.lowestF0 = 500.0f;
          p.highestF0 = 400.0f;
      },
      "F0 bounds" },
    { "highest F0 above half the decimated rate", nullptr, nullptr,
      [] (AltRealtimeSynthParams& p) { p.highestF0 = 4001.0f; }, "F0 bounds" },
    { "lowest F0 below the period range", nullptr, nullptr, [] (AltRealtimeSynthParams& p) { p.lowestF0 = 15.0f; },
      "lowest F0 below" },
    { "hop 0", [] (AltSpec& s) { s.input.hopSize = 0; }, nullptr, nullptr, "hop outside 1..256" },
    { "hop 257", [] (AltSpec& s) { s.input.hopSize = 257; }, nullptr, nullptr, "hop outside 1..256" },
    { "hop unlike the model's", [] (AltSpec& s) { s.input.hopSize = 128; }, nullptr, nullptr, "unlike the model's" },
    { "rate unlike the model's", [] (AltSpec& s) { s.input.sampleRate = 48000.0f; }, nullptr, nullptr,
      "unlike the model's" },
    { "hop unlike the first analysis setting's", nullptr,
      [] (TimbreModel& m) { m.groupAnalysisSettings[0].hopSize = 80; }, nullptr,
      "unlike the first analysis setting's" },
    { "window peak past the window", [] (AltSpec& s) { s.input.windowPeak = 513; }, nullptr, nullptr,
      "peak past its length" },
    { "window unlike the FFT", [] (AltSpec& s) { s.input.windowLength = 400; }, nullptr, nullptr,
      "window unlike its FFT" },
    { "window not a power of two", [] (AltSpec& s) { s.input.windowLength = s.input.fftSize = 384; }, nullptr, nullptr,
      "powers of two" },
    { "window below 256", [] (AltSpec& s) { s.input.windowLength = s.input.fftSize = 128; }, nullptr, nullptr,
      "powers of two" },
    { "window above 2048", [] (AltSpec& s) { s.input.windowLength = s.input.fftSize = 4096; }, nullptr, nullptr,
      "powers of two" },
    { "input filterbank below 0 Hz", [] (AltSpec& s) { s.input.minFrequency = -100.0f; }, nullptr, nullptr,
      "below 0 Hz" },
    { "input filterbank edges that do not ascend",
      [] (AltSpec& s) { s.input.minFrequency = s.input.maxFrequency = 2000.0f; }, nullptr, nullptr, "do not ascend" },
    { "encoder context 0", nullptr, [] (TimbreModel& m) { m.settings.altSynthSettingB = 0; }, nullptr,
      "context count below 1" },
    { "negative extra context", [] (AltSpec& s) { s.extraContext = -1; }, nullptr, nullptr, "negative extra context" },
    { "no encoder", nullptr, [] (TimbreModel& m) { m.extraNetwork2 = Dorn::Network {}; }, nullptr, "no input encoder" },
    { "encoder not bands x context wide", nullptr, [] (TimbreModel& m) { m.settings.altSynthSettingB = 2; }, nullptr,
      "not as wide as the band count times its context" },
    { "encoder output unlike the feature width", [] (AltSpec& s) { s.synth.featureWidth = 7; },
      [] (TimbreModel& m)
      {
          AltSpec other = neutralAltSpec();   // an encoder for the feature width 6
          loadEncoder (m, other);
      },
      nullptr, "output unlike the feature width" },
    { "encoder taking conditioning", nullptr,
      [] (TimbreModel& m)
      {
          AltSpec s = neutralAltSpec();
          voicegen::NetworkShape shape = s.encoder;
          shape.groupInputWidths = { 40 };
          shape.groupOutputWidths = { 6 };
          shape.conditioningWidth = 3;
          m.extraNetwork2 = Dorn::Network {};
          loadNetwork (m.extraNetwork2, shape, voicegen::NetworkZeroTensors (shape), m.arena, -1);
      },
      nullptr, "expects conditioning" },
    { "encoder ranges short", nullptr, [] (TimbreModel& m) { m.requiredPair.second.resize (39); }, nullptr,
      "shorter than the band count" },
    { "encoder ranges with equal ends", nullptr, [] (TimbreModel& m) { m.requiredPair.second[7] = -120.0f; }, nullptr,
      "equal or non-finite ends" },
    { "encoder range not a number", nullptr, [] (TimbreModel& m) { m.requiredPair.first[3] = kNaN; }, nullptr,
      "equal or non-finite ends" },
    { "delays beyond the pitch history", [] (AltSpec& s) { s.extraContext = 210; }, nullptr, nullptr,
      "longer than the pitch history" },
    { "conditioning terms wider than the network takes", nullptr, [] (TimbreModel& m) { m.settings.controlColumn = 1; },
      nullptr, "conditioning width unlike" },
    { "output analysis other than 1024 points",
      [] (AltSpec& s)
      {
          Dorn::AnalysisConfig c = s.synth.analysis[0];
          c.bandCount = 20;
          s.synth.analysis.push_back (c);
      },
      nullptr, nullptr, "other than 1024 points" },
    { "oscillator rows overwritten",
      [] (AltSpec& s)
      {
          s.synth.pre = true;
          s.synth.preShape = smallShape();
          s.synth.preShape.kind = Dorn::NetworkKind::centred;
          s.synth.preShape.dilations = { 4, 8 };   // a centred pre-network 6 frames late
      },
      nullptr, nullptr, "oscillator rows already overwritten" },
    { "no FFT plans", nullptr, [] (TimbreModel& m) { Dorn::FftPlanSetRelease (m.fftPlans); }, nullptr, "no FFT plans" },
    { "a model that needs a neural vocoder, and none given", nullptr, [] (TimbreModel& m) { m.vocoderKind = 1; },
      nullptr, "none given" },
};

class AltRefusal : public ::testing::TestWithParam<AltRefusalCase>
{
};

TEST_P (AltRefusal, AnswersNullWithTheReason)
{
    const AltRefusalCase& c = GetParam();
    AltSpec spec = neutralAltSpec();
    if (c.spec)
        c.spec (spec);
    const auto model = buildAltModel (spec);
    if (c.model)
        c.model (*model);
    AltRealtimeSynthParams params = trackerParams();
    if (c.params)
        c.params (params);
    std::string why;
    EXPECT_EQ (makeAlt (*model, params, &why), nullptr) << c.name;
    EXPECT_NE (why.find (c.reason), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ (AltRealtimeSynthCreate (model.get(), &params), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Cases, AltRefusal, ::testing::ValuesIn (altRefusalCases),
                          [] (const ::testing::TestParamInfo<AltRefusalCase>& info)
                          { return testName (info.param.name); });

TEST (AltRealtimeSynth, AcceptsWhatTheConditioningCanHold)
{
    // The engine writes no pitch context terms and feeds no envelope levels back: a model asking
    // for them still runs, with those inputs left at zero.
    struct Case
    {
        const char* name;
        std::function<void (AltSpec&)> spec;
    };
    const Case cases[] = {
        { "pitch context terms", [] (AltSpec& s) { s.synth.settings.pitchContextCountFirst = 2; } },
        { "an output period of 3",
          [] (AltSpec& s)
          {
              s.synth.settings.tableDivisions = 3;
              s.synth.mainFinalBias.resize (s.synth.mainFinalBias.size() * 3, 0.0f);
          } },
        { "envelope feedback",
          [] (AltSpec& s)
          {
              s.synth.settings.conditioningMode = 0;
              s.synth.periodicRanges = { std::vector<float> (4, -100.0f), std::vector<float> (4, 0.0f) };
          } },
        { "a log spectrum of three frames",
          [] (AltSpec& s)
          {
              s.input.bandCount = 257;
              s.context = 3;
          } },
        { "an extra context", [] (AltSpec& s) { s.extraContext = 3; } },
    };
    for (const auto& c : cases)
    {
        AltSpec spec = neutralAltSpec();
        c.spec (spec);
        const auto model = buildAltModel (spec);
        std::string why;
        const auto synth = makeAlt (*model, trackerParams(), &why);
        ASSERT_NE (synth, nullptr) << c.name << ": " << why;
        const auto run = process (*synth, sine (220.0, 32000.0, 16000), initialFrame());
        for (float v : run.out)
            ASSERT_TRUE (std::isfinite (v)) << c.name;
    }
}

TEST (AltRealtimeSynth, RefusesMissingArgumentsAndVocoderModels)
{
    const auto model = buildAltModel (neutralAltSpec());
    const AltRealtimeSynthParams params = trackerParams();
    EXPECT_EQ (AltRealtimeSynthCreate (nullptr, &params), nullptr);
    EXPECT_EQ (AltRealtimeSynthCreate (model.get(), nullptr), nullptr);
    AltRealtimeSynthDestroy (nullptr);

    // A model that needs a neural vocoder: refused without a handle, with an empty one, with a hop
    // other than the vocoder's and with a vocoder of other features.
    makeVocoderKind (*model);
    const auto vocoder = buildVocoder();
    VocoderModel* held = vocoder.get();
    VocoderModel* empty = nullptr;
    struct Case
    {
        VocoderModel* const* handle;
        const char* reason;
    };
    for (const Case& c : { Case { nullptr, "none given" }, Case { &empty, "none given" } })
    {
        AltRealtimeSynthParams p = params;
        p.vocoderModel = c.handle;
        std::string why;
        EXPECT_EQ (makeAlt (*model, p, &why), nullptr);
        EXPECT_NE (why.find (c.reason), std::string::npos) << why;
    }
    AltSpec hop80 = neutralAltSpec (32000.0f, 80);
    const auto other = buildAltModel (hop80);
    makeVocoderKind (*other);
    AltRealtimeSynthParams p = params;
    p.vocoderModel = &held;
    std::string why;
    EXPECT_EQ (makeAlt (*other, p, &why), nullptr);
    EXPECT_NE (why.find ("160 samples at 32 kHz"), std::string::npos) << why;
    const auto wider = buildVocoder (kVocoderFeatures + 2);
    VocoderModel* widerHeld = wider.get();
    p.vocoderModel = &widerHeld;
    EXPECT_EQ (makeAlt (*model, p, &why), nullptr);
    EXPECT_NE (why.find ("feature count differs"), std::string::npos) << why;
}

// ---- the pitch network -------------------------------------------------------------------------------

struct NetworkVoicingCase
{
    const char* name;
    int32_t outputs;   ///< 1: no voicing output (always voiced)
    float logit;       ///< the second output: voicing probability sigmoid(logit)
    int32_t mode;
    float threshold;
    bool voiced;
};

const NetworkVoicingCase networkVoicingCases[] = {
    { "probability above the threshold", 2, 2.0f, -1, 0.5f, true },
    { "probability below the threshold", 2, -2.0f, -1, 0.5f, false },
    { "threshold above the probability", 2, 2.0f, -1, 0.95f, false },
    { "mode 2 lets the threshold decide", 2, -2.0f, 2, 0.5f, false },
    { "mode 1 voices", 2, -2.0f, 1, 0.5f, true },
    { "mode 0 silences", 2, 2.0f, 0, 0.5f, false },
    { "without a voicing output", 1, 0.0f, -1, 0.99f, true },
};

class AltNetworkVoicing : public ::testing::TestWithParam<NetworkVoicingCase>
{
};

TEST_P (AltNetworkVoicing, TheNetworksPitchIsSungAndReportedWhenVoiced)
{
    const NetworkVoicingCase& c = GetParam();
    const auto model = buildAltModel (neutralAltSpec());
    AuxSpec a = auxSpec();
    a.outputs = c.outputs;
    a.outputBias = { auxOutputFor (a, 330.0) };
    if (c.outputs >= 2)
        a.outputBias.push_back (c.logit);
    const auto aux = buildAux (a);
    std::string why;
    const auto synth = makeAlt (*model, networkParams (*aux), &why);
    ASSERT_NE (synth, nullptr) << why;
    EXPECT_EQ (synth->engine.pitchTracker, nullptr);
    AltRealtimeSynthFrame frame = initialFrame();
    frame.voicingMode = c.mode;
    frame.voicingThreshold = c.threshold;
    const auto run = process (*synth, sine (220.0, 32000.0, 48000), frame);   // the network ignores it
    if (c.voiced)
    {
        EXPECT_NEAR (run.cents.back(), cents (330.0, 440.0), 0.1);
        EXPECT_EQ (run.voiced.back(), 1.0f);
        const double found = peakFrequency (tail (run.out, 32768), 32000.0, 330.0, 10.0);
        EXPECT_NEAR (cents (found, 330.0), 0.0, 2.0);
    }
    else
    {
        EXPECT_EQ (run.cents.back(), -40000.0f);
        EXPECT_EQ (run.voiced.back(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, AltNetworkVoicing, ::testing::ValuesIn (networkVoicingCases),
                          [] (const ::testing::TestParamInfo<NetworkVoicingCase>& info)
                          { return testName (info.param.name); });

TEST (AltRealtimeSynth, PitchNetworkReadsTheWindowedBandsOfItsInput)
{
    // A Blackman window of 400 samples in a 512-point transform, every 160 samples; the network's input
    // holds the band levels of the windowed input (gain applied) mapped from their ranges to -1..1.
    const auto model = buildAltModel (neutralAltSpec());
    AuxSpec a = auxSpec();
    Dorn::AnalysisConfig& c = a.settings[0];
    c.windowLength = 400;
    c.windowKind = 2;
    a.rangeLow = -100.0f;
    a.rangeHigh = 20.0f;
    const auto aux = buildAux (a);
    const auto synth = makeAlt (*model, networkParams (*aux));
    ASSERT_NE (synth, nullptr);
    const auto& e = synth->engine;
    EXPECT_EQ (e.analysisInterval, 160);
    EXPECT_EQ (e.pitchDelay, 200 / 2 + 160 * (Dorn::NetworkWarmupSteps (aux->network) / 2));

    const float gain = 0.5f;
    std::vector<float> x (1600);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float (0.4 * std::sin (0.07 * double (i)) + 0.3 * std::sin (0.31 * double (i) + 0.5));
    x[1300] += 2.0f;   // a click on the window's slope: its level tells where the window lies
    AltRealtimeSynthBatch batch {};
    const std::vector<float> pitch (x.size(), 0.0f);
    std::vector<float> h (x.size()), z (x.size());
    const AltRealtimeSynthBatchOutput out { h.data(), z.data() };
    batch.samples = x.data();
    batch.pitch = pitch.data();
    batch.count = 1441;   // the last run sees samples 1040 .. 1439
    batch.inputGain = gain;
    ASSERT_EQ (AltRealtimeSynthProcessBatch (synth.get(), &batch, &out), 0);

    const double pi = 3.14159265358979323846;
    std::vector<double> w (400);
    double sum = 0.0;
    for (size_t k = 0; k < 400; ++k)
        sum += w[k] =
            0.42 - 0.5 * std::cos (2.0 * pi * double (k) / 400.0) + 0.08 * std::cos (4.0 * pi * double (k) / 400.0);
    std::vector<double> frame (512, 0.0);
    for (size_t k = 0; k < 400; ++k)
        frame[k] = double (x[1040 + k]) * gain * w[k] / (sum / 2.0);
    std::vector<float> magnitudes (257);
    for (int32_t k = 0; k <= 256; ++k)
        magnitudes[size_t (k)] = float (binMagnitudeOf (frame, k));
    std::vector<float> levels (24);
    Dorn::TriangularFilterbankApply (e.pitchFilterbanks[0], magnitudes.data(), levels.data(), false);
    for (size_t b = 0; b < 24; ++b)
        EXPECT_NEAR (e.pitchNetworkInput[b], 2.0 * (levels[b] + 100.0) / 120.0 - 1.0, 2e-4) << "band " << b;
}

TEST (AltRealtimeSynth, PitchNetworkWindowsByTheirPeak)
{
    // A peak in the middle takes the setting's cosine window, any other the split window; both sum to 2.
    const auto model = buildAltModel (neutralAltSpec());
    struct Case
    {
        int32_t peak;
        int32_t kind;
        size_t top;   ///< where the window is largest
    };
    for (const Case& c : { Case { -1, 1, 256 }, Case { 256, 6, 256 }, Case { 100, 6, 412 } })
    {
        AuxSpec a = auxSpec();
        a.settings[0].windowPeak = c.peak;
        a.settings[0].windowKind = c.kind;
        const auto aux = buildAux (a);
        const auto synth = makeAlt (*model, networkParams (*aux));
        ASSERT_NE (synth, nullptr);
        const auto& w = synth->engine.pitchWindows[0];
        double sum = 0.0;
        for (float v : w)
            sum += v;
        EXPECT_NEAR (sum, 2.0, 1e-4) << c.peak;
        EXPECT_EQ (size_t (std::max_element (w.begin(), w.end()) - w.begin()), c.top) << c.peak;
        if (c.peak == 256)
        {
            EXPECT_NEAR (w[100] / w[256],
                         0.35875 - 0.48829 * std::cos (2.0 * 3.14159265358979323846 * 100.0 / 512.0)
                             + 0.14128 * std::cos (4.0 * 3.14159265358979323846 * 100.0 / 512.0)
                             - 0.01168 * std::cos (6.0 * 3.14159265358979323846 * 100.0 / 512.0),
                         1e-5);
        }
    }
}

struct NetworkRefusalCase
{
    const char* name;
    std::function<void (AuxSpec&)> spec;
    std::function<void (AuxNetworkModel&)> model;
    const char* reason;
};

const NetworkRefusalCase networkRefusalCases[] = {
    { "no analysis settings", nullptr,
      [] (AuxNetworkModel& m)
      {
          m.analysisSettings.clear();
          m.tensorPairs.clear();
      },
      "without analysis settings" },
    { "an FFT length without a plan", [] (AuxSpec& a) { a.settings[0].fftSize = a.settings[0].windowLength = 4096; },
      nullptr, "without a plan" },
    { "an FFT length not a power of two", [] (AuxSpec& a) { a.settings[0].fftSize = 500; }, nullptr, "without a plan" },
    { "an FFT below its window", [] (AuxSpec& a) { a.settings[0].windowLength = 1024; }, nullptr, "below its window" },
    { "a window peak past the window", [] (AuxSpec& a) { a.settings[0].windowPeak = 600; }, nullptr,
      "peak past its length" },
    { "a filterbank below 0 Hz", [] (AuxSpec& a) { a.settings[0].minFrequency = -50.0f; }, nullptr, "below 0 Hz" },
    { "band ranges short", nullptr, [] (AuxNetworkModel& m) { m.tensorPairs[0].first.resize (10); },
      "shorter than their band count" },
    { "band ranges missing for a setting", nullptr, [] (AuxNetworkModel& m) { m.tensorPairs.clear(); },
      "shorter than their band count" },
    { "band ranges with equal ends", nullptr, [] (AuxNetworkModel& m) { m.tensorPairs[0].second[3] = -140.0f; },
      "equal or non-finite ends" },
    { "a network wider than the bands", nullptr, [] (AuxNetworkModel& m) { m.analysisSettings[0].bandCount = 20; },
      "not as wide as its analysis bands" },
    { "a network taking conditioning", nullptr,
      [] (AuxNetworkModel& m)
      {
          voicegen::NetworkShape shape = smallShape();
          shape.groupInputWidths = { 24 };
          shape.groupOutputWidths = { 2 };
          shape.conditioningWidth = 2;
          m.network = Dorn::Network {};
          loadNetwork (m.network, shape, voicegen::NetworkZeroTensors (shape), m.arena, -1);
      },
      "expects conditioning" },
    { "no network", nullptr, [] (AuxNetworkModel& m) { m.network = Dorn::Network {}; }, "no pitch network" },
    { "a hop of 0", [] (AuxSpec& a) { a.settings[0].hopSize = 0; }, nullptr, "hop outside the pitch history" },
    { "a delay past the pitch history", [] (AuxSpec& a) { a.settings[0].hopSize = 20000; }, nullptr,
      "longer than the pitch history" },
    { "a split window of one sample that sums to zero",
      [] (AuxSpec& a)
      {
          a.settings[0].windowLength = 1;
          a.settings[0].windowPeak = 0;
      },
      nullptr, "sums to zero" },
};

class AltNetworkRefusal : public ::testing::TestWithParam<NetworkRefusalCase>
{
};

TEST_P (AltNetworkRefusal, AnswersNullWithTheReason)
{
    const NetworkRefusalCase& c = GetParam();
    const auto model = buildAltModel (neutralAltSpec());
    AuxSpec a = auxSpec();
    if (c.spec)
        c.spec (a);
    const auto aux = buildAux (a);
    if (c.model)
        c.model (*aux);
    std::string why;
    EXPECT_EQ (makeAlt (*model, networkParams (*aux), &why), nullptr) << c.name;
    EXPECT_NE (why.find (c.reason), std::string::npos) << c.name << ": " << why;
}

INSTANTIATE_TEST_SUITE_P (Cases, AltNetworkRefusal, ::testing::ValuesIn (networkRefusalCases),
                          [] (const ::testing::TestParamInfo<NetworkRefusalCase>& info)
                          { return testName (info.param.name); });

TEST (AltRealtimeSynth, TheGeneratedAuxiliaryModelDrivesThePitch)
{
    voicegen::AuxNetworkModelShape shape;
    shape.sampleRate = 32000.0f;
    shape.hopSize = 160;
    shape.bandCounts = { 40, 20 };
    const auto file = voicegen::AuxNetworkModelFile (shape, true, 7);
    AuxNetworkModel* aux = AuxNetworkModelCreate (file.data(), int32_t (file.size()));
    ASSERT_NE (aux, nullptr);
    const auto model = buildAltModel (neutralAltSpec());
    AltRealtimeSynthParams params {};
    params.pitchNetworkModel = aux;
    AltRealtimeSynth* synth = AltRealtimeSynthCreate (model.get(), &params);
    ASSERT_NE (synth, nullptr);
    AltRealtimeSynthFrame frame = initialFrame();
    frame.voicingMode = 1;   // whatever the network's voicing says
    const auto run = process (*synth, voiceLike (32000.0, 32000), frame);
    for (float v : run.out)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_TRUE (std::isfinite (run.cents.back()));
    EXPECT_EQ (run.voiced.back(), 1.0f);
    AltRealtimeSynthDestroy (synth);
    AuxNetworkModelDestroy (aux);
}

// ---- the neural vocoder -------------------------------------------------------------------------------

TEST (AltRealtimeSynth, NeuralVocoderRendersTheHop)
{
    const auto model = buildAltModel (neutralAltSpec());
    makeVocoderKind (*model);
    const auto vocoder = buildVocoder();
    VocoderModel* held = vocoder.get();
    AltRealtimeSynthParams params = trackerParams();
    params.vocoderModel = &held;
    std::string why;
    const auto synth = makeAlt (*model, params, &why);
    ASSERT_NE (synth, nullptr) << why;
    const auto& e = synth->engine;
    ASSERT_EQ (e.vocoderPart, &synth->vocoder);
    // No conditioning, no output analysis; the report waits for the vocoder's latency in hops.
    EXPECT_EQ (e.conditioning.mainNetwork, nullptr);
    const int32_t Lv = Dorn::VocoderStreamLatency (synth->vocoder);
    EXPECT_EQ (e.reportDelayFrames, int32_t (std::lround (double (Lv) / 160.0)));
    const int32_t lead = e.harmonicLead + e.pitchDelay, lag = 256 + 0 * 160;
    EXPECT_NEAR (AltRealtimeSynthGetLatency (synth.get()), std::max (lead, lag) + Lv, 1);

    AltRealtimeSynthFrame frame = initialFrame();
    AltRealtimeSynthOutput out {};
    const auto input = sine (220.0, 32000.0, 160 * 60);
    double energy = 0.0;
    for (int32_t b = 0; b < 60; ++b)
    {
        std::copy_n (input.begin() + b * 160, 160, frame.samples);
        ASSERT_EQ (AltRealtimeSynthProcess (synth.get(), &frame, &out), 0);
        for (int32_t i = 0; i < 160; ++i)
        {
            ASSERT_EQ (out.noise[i], 0.0f);
            ASSERT_TRUE (std::isfinite (out.harmonic[i]));
            energy += double (out.harmonic[i]) * out.harmonic[i];
        }
    }
    EXPECT_GT (energy, 0.0);
    EXPECT_NEAR (out.inputPitchCents, -1200.0f, 1.0f);
}

// ---- the input's band levels ------------------------------------------------------------------------

TEST (AltRealtimeSynth, LogSpectrumRowsReachTheEncoderOldestFirst)
{
    // With windowLength / 2 + 1 bands the encoder reads the input's log spectrum itself; with three
    // context frames, the rows of the last three hops.
    AltSpec spec = neutralAltSpec();
    spec.input.bandCount = 257;
    spec.context = 3;
    const auto model = buildAltModel (spec);
    const auto synth = makeAlt (*model);
    ASSERT_NE (synth, nullptr);
    const auto& e = synth->engine;
    const int32_t H = e.hop, N = 512, D = e.inputDelay;

    // Input: three partials; the ring sees it D samples late.
    std::vector<float> x (32 * size_t (H));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float (0.3 * std::sin (0.11 * double (i)) + 0.2 * std::sin (0.53 * double (i) + 1.0)
                      + 0.05 * std::cos (1.7 * double (i)));
    AltRealtimeSynthBatch batch {};
    const std::vector<float> pitch (x.size(), 0.0f);
    std::vector<float> h (x.size()), z (x.size());
    const AltRealtimeSynthBatchOutput out { h.data(), z.data() };
    batch.samples = x.data();
    batch.pitch = pitch.data();
    batch.count = int32_t (x.size()) - H + 1;   // the last frame starts at the last sample
    batch.inputGain = 1.0f;
    ASSERT_EQ (AltRealtimeSynthProcessBatch (synth.get(), &batch, &out), 0);
    const uint32_t last = uint32_t (batch.count - 1);   // the sample whose step ran the last frame

    double hann = 0.0;
    std::vector<double> w (static_cast<size_t> (N));
    for (int32_t k = 0; k < N; ++k)
        hann += w[size_t (k)] = 0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * k / N);
    const double floor = std::pow (10.0, -140.0 / 20.0);
    for (int32_t t = 0; t < 3; ++t)
    {
        // Row t was measured (2 - t) hops before the last frame, over the N delayed samples before it.
        const int64_t end = int64_t (last) - int64_t (2 - t) * H - D;   // first sample not in the window
        std::vector<double> frame (static_cast<size_t> (N));
        for (int32_t i = 0; i < N; ++i)
        {
            const int64_t at = end - N + i;
            frame[size_t (i)] = (at >= 0 ? x[size_t (at)] : 0.0) * w[size_t (i)] / (hann / 2.0);
        }
        for (int32_t k : { 0, 9, 18, 43, 100, 138, 256 })
        {
            const double expected = 20.0 * std::log10 (binMagnitudeOf (frame, k) + floor);
            // Bins near the floor carry the transform's rounding.
            EXPECT_NEAR (e.encoderFrames[size_t (t) * 257 + size_t (k)], expected, expected > -90.0 ? 0.02 : 1.0)
                << "row " << t << " bin " << k;
        }
    }
}

// ---- what a step makes of odd input ----------------------------------------------------------------

/** Runs twin engines block by block, the second's frames changed by `change`; answers the outputs. */
std::pair<AltRun, AltRun> twins (const TimbreModel& model, const std::vector<float>& input,
                                 const std::function<void (size_t, AltRealtimeSynthFrame&)>& change)
{
    const auto a = makeAlt (model), b = makeAlt (model);
    const int32_t H = a->engine.hop;
    std::pair<AltRun, AltRun> runs;
    AltRealtimeSynthOutput out {};
    for (size_t block = 0; (block + 1) * size_t (H) <= input.size(); ++block)
    {
        AltRealtimeSynthFrame fa = initialFrame();
        std::copy_n (input.begin() + int64_t (block) * H, H, fa.samples);
        fa.pitch = 100.0f;
        AltRealtimeSynthFrame fb = fa;
        change (block, fb);
        EXPECT_EQ (AltRealtimeSynthProcess (a.get(), &fa, &out), 0);
        for (int32_t i = 0; i < H; ++i)
            runs.first.out.push_back (out.harmonic[i] + out.noise[i]);
        runs.first.cents.push_back (out.inputPitchCents);
        EXPECT_EQ (AltRealtimeSynthProcess (b.get(), &fb, &out), 0);
        for (int32_t i = 0; i < H; ++i)
            runs.second.out.push_back (out.harmonic[i] + out.noise[i]);
        runs.second.cents.push_back (out.inputPitchCents);
    }
    return runs;
}

TEST (AltRealtimeSynth, SamplesAndControlsThatAreNotFinite)
{
    const auto model = buildAltModel (neutralAltSpec());
    const auto input = sine (220.0, 32000.0, 16000);
    struct Case
    {
        const char* name;
        std::function<void (size_t, AltRealtimeSynthFrame&)> change;
    };
    const Case cases[] = {
        { "samples that are not finite count as silence",
          [] (size_t block, AltRealtimeSynthFrame& f)
          {
              if (block >= 30 && block < 40)
                  for (int32_t i = 0; i < 160; ++i)
                      f.samples[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : -kInf);
          } },
        { "a pitch that is not a number keeps the last one",
          [] (size_t block, AltRealtimeSynthFrame& f)
          {
              if (block == 40)
                  f.pitch = kNaN;
          } },
        { "controls that are not finite keep the last ones",
          [] (size_t block, AltRealtimeSynthFrame& f)
          {
              if (block >= 40 && block < 45)
              {
                  f.power = kInf;
                  f.formant = kNaN;
                  f.inputGain = -kInf;
                  f.voicingThreshold = kNaN;
              }
          } },
    };
    for (const auto& c : cases)
    {
        auto silence = input;   // the first case's reference: zeros where the second has non-finite samples
        const bool samples = c.name[0] == 's';
        if (samples)
            std::fill (silence.begin() + 30 * 160, silence.begin() + 40 * 160, 0.0f);
        const auto [a, b] = twins (*model, silence, c.change);
        EXPECT_EQ (a.out, b.out) << c.name;
        EXPECT_EQ (a.cents, b.cents) << c.name;
    }
}

TEST (AltRealtimeSynth, PitchesBeyondAnyOscillatorStayQuietAndRecover)
{
    const auto model = buildAltModel (neutralAltSpec());
    const auto synth = makeAlt (*model);
    AltRealtimeSynthFrame frame = initialFrame();
    frame.followPitch = 0;
    for (float pitch : { 1.0e6f, -1.0e6f, 3.0e38f, 0.0f })
    {
        frame.pitch = pitch;
        const auto run = process (*synth, sine (220.0, 32000.0, 8000), frame);
        for (float v : run.out)
            ASSERT_TRUE (std::isfinite (v)) << pitch;
    }
    const auto run = process (*synth, sine (220.0, 32000.0, 48000), frame);
    const double found = peakFrequency (tail (run.out, 32768), 32000.0, 440.0, 20.0);
    EXPECT_NEAR (cents (found, 440.0), 0.0, 2.0);
}

TEST (AltRealtimeSynth, LoudInputSaturatesForTheTracker)
{
    // Eight times full scale: the tracker sees a clipped sine, not a wrapped one.
    const auto model = buildAltModel (neutralAltSpec());
    const auto synth = makeAlt (*model);
    const auto run = process (*synth, sine (220.0, 32000.0, 32000, 0, 8.0), initialFrame());
    EXPECT_NEAR (run.cents.back(), -1200.0f, 2.0f);
    AltRealtimeSynthFrame loudGain = initialFrame();
    loudGain.inputGain = 40.0f;
    const auto synth2 = makeAlt (*model);
    const auto run2 = process (*synth2, sine (220.0, 32000.0, 32000), loudGain);
    EXPECT_NEAR (run2.cents.back(), -1200.0f, 2.0f);
}

TEST (AltRealtimeSynth, NullPointersAndEmptyBatches)
{
    const auto model = buildAltModel (neutralAltSpec());
    const auto synth = makeAlt (*model);
    AltRealtimeSynthFrame frame = initialFrame();
    AltRealtimeSynthOutput out {};
    EXPECT_EQ (AltRealtimeSynthProcess (nullptr, &frame, &out), -1);
    EXPECT_EQ (AltRealtimeSynthProcess (synth.get(), nullptr, &out), -1);
    EXPECT_EQ (AltRealtimeSynthProcess (synth.get(), &frame, nullptr), -1);
    EXPECT_EQ (synth->engine.sampleCounter, 0u);

    float sample = 0.25f, pitch = 0.0f, h = 7.0f, z = 7.0f;
    AltRealtimeSynthBatch batch {};
    batch.samples = &sample;
    batch.pitch = &pitch;
    batch.count = 1;
    const AltRealtimeSynthBatchOutput outputs { &h, &z };
    EXPECT_EQ (AltRealtimeSynthProcessBatch (nullptr, &batch, &outputs), -1);
    EXPECT_EQ (AltRealtimeSynthProcessBatch (synth.get(), nullptr, &outputs), -1);
    EXPECT_EQ (AltRealtimeSynthProcessBatch (synth.get(), &batch, nullptr), -1);
    for (int32_t which = 0; which < 4; ++which)
    {
        AltRealtimeSynthBatch b = batch;
        AltRealtimeSynthBatchOutput o = outputs;
        if (which < 2)
            (which == 0 ? b.samples : b.pitch) = nullptr;
        else
            (which == 2 ? o.harmonic : o.noise) = nullptr;
        EXPECT_EQ (AltRealtimeSynthProcessBatch (synth.get(), &b, &o), -1) << which;
    }
    for (int32_t count : { 0, -5 })
    {
        batch.count = count;
        EXPECT_EQ (AltRealtimeSynthProcessBatch (synth.get(), &batch, &outputs), 0);
    }
    EXPECT_EQ (h, 7.0f);
    EXPECT_EQ (z, 7.0f);
    EXPECT_EQ (synth->engine.sampleCounter, 0u);
    EXPECT_EQ (AltRealtimeSynthGetLatency (nullptr), 0);
    EXPECT_EQ (AltRealtimeSynthGetOutputDelay (nullptr), 0);
}

TEST (AltRealtimeSynth, FramesStayAlignedWhenTheCountersWrap)
{
    // A hop of 160 does not divide 2^32: frames must keep their cadence across the wrap.
    const auto model = buildAltModel (neutralAltSpec());
    const auto fresh = makeAlt (*model), late = makeAlt (*model);
    const uint32_t start = 0u - 7u * 160u - 3u;
    Dorn::AltRealtimeSynthSetCountersForTesting (*late, start, 0u - 5u);
    const auto input = voiceLike (32000.0, 16000);
    const auto a = process (*fresh, input, initialFrame());
    const auto b = process (*late, input, initialFrame());
    EXPECT_EQ (a.out, b.out);
    EXPECT_EQ (a.cents, b.cents);
}

TEST (AltRealtimeSynth, ProcessingAllocatesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    const int32_t calls = 1000;   // the same path, fewer times, where every step is instrumented
#else
    const int32_t calls = 10000;
#endif
    AltSpec spec = neutralAltSpec();
    Dorn::AnalysisConfig c = spec.synth.analysis[0];
    c.fftSize = c.windowLength = 1024;
    c.bandCount = 20;
    spec.synth.analysis.push_back (c);
    spec.context = 3;
    spec.synth.weightScale = 0.05f;
    const auto model = buildAltModel (spec);
    AuxSpec a = auxSpec();
    a.weightScale = 0.3f;
    const auto aux = buildAux (a);
    const auto vocoderModel = buildAltModel (neutralAltSpec());
    makeVocoderKind (*vocoderModel);
    const auto vocoder = buildVocoder();
    VocoderModel* held = vocoder.get();
    AltRealtimeSynthParams withVocoder = trackerParams();
    withVocoder.vocoderModel = &held;

    struct Case
    {
        const char* name;
        const TimbreModel* model;
        AltRealtimeSynthParams params;
        int32_t calls;
    };
    const Case cases[] = { { "tracker", model.get(), trackerParams(), calls },
                           { "pitch network", model.get(), networkParams (*aux), calls },
                           { "neural vocoder", vocoderModel.get(), withVocoder, calls / 10 } };
    const auto input = voiceLike (32000.0, 32000);
    for (const Case& k : cases)
    {
        std::string why;
        const auto synth = makeAlt (*k.model, k.params, &why);
        ASSERT_NE (synth, nullptr) << k.name << ": " << why;
        AltRealtimeSynthFrame frame = initialFrame();
        frame.followLoudness = 1;
        AltRealtimeSynthOutput out {};
        qotest::ScopedAllocationCount count;
        for (int32_t call = 0; call < k.calls; ++call)
        {
            const size_t at = (size_t (call) * 160) % (input.size() - 160);
            std::copy_n (input.begin() + int64_t (at), 160, frame.samples);
            frame.pitch = float (call % 7) * 50.0f;
            AltRealtimeSynthProcess (synth.get(), &frame, &out);
        }
        EXPECT_EQ (count.allocations(), 0u) << k.name;
    }
}

TEST (AltRealtimeSynth, TheGeneratedNeutralVoiceConvertsAVoice)
{
    voicegen::TimbreModelShape shape;
    shape.encoderContext = 2;
    shape.encoderExtraContext = 1;
    shape.constantFrameOutputs = voicegen::NeutralFrameOutputs (shape);
    const auto file = voicegen::TimbreModelFile (shape, voicegen::TimbreWeights::constant, 5);
    TimbreModel* model = TimbreModelCreate (file.data(), int32_t (file.size()));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->settings.altSynthSettingA, 1);
    EXPECT_EQ (model->settings.altSynthSettingB, 2);
    const AltRealtimeSynthParams params = trackerParams();
    AltRealtimeSynth* synth = AltRealtimeSynthCreate (model, &params);
    ASSERT_NE (synth, nullptr);
    const auto run = process (*synth, sine (247.0, 32000.0, 64000), initialFrame());
    const double found = peakFrequency (tail (run.out, 65536 / 2), 32000.0, 247.0, 10.0);
    EXPECT_NEAR (cents (found, 247.0), 0.0, 2.0);
    AltRealtimeSynthDestroy (synth);
    TimbreModelDestroy (model);
}
}   // namespace

}   // namespace altRealtimeSynthTest
