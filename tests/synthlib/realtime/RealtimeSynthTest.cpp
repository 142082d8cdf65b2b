// The real-time synthesizer through its flat functions: the neutral voice sings the given pitch,
// creation refuses what the frame step cannot run, the step's counters, gate and window.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "SpectrumProbe.h"
#include "SynthFixtures.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tests/support/AllocationCounter.h"
#include "synthlib/core/SequenceInference.h"

namespace realtimeSynthTest
{

using namespace synthtest;

namespace
{
// ---- the neutral voice sings the given pitch ----------------------------------------------------

struct PitchCase
{
    float sampleRate;
    float pitch;
};

class NeutralPitch : public ::testing::TestWithParam<PitchCase>
{
};

TEST_P (NeutralPitch, SteadyEightHarmonicToneAtThePitch)
{
    const auto [rate, pitch] = GetParam();
    const auto model = buildModel (neutralSpec (rate));
    std::string why;
    const auto synth = makeSynth (*model, pitch, &why);
    ASSERT_NE (synth, nullptr) << why;

    const int32_t hop = model->settings.hopSize;
    (void) render (*synth, *model, 20, pitch);   // past the start-up
    const auto out = render (*synth, *model, 65536 / hop, pitch);

    const double f0 = 440.0 * std::exp2 (pitch / 1200.0);
    const double found = peakFrequency (out, rate, f0, 0.03 * f0);
    EXPECT_NEAR (cents (found, f0), 0.0, 1.0) << "found " << found << " Hz for " << f0 << " Hz";

    // Harmonics 1 .. 8 at -30 dB each, nothing at the ninth.
    const double binHz = rate / double (out.size());
    for (int k = 1; k <= 8; ++k)
    {
        const double level = 20.0 * std::log10 (hannMagnitude (out, k * found / binHz));
        EXPECT_NEAR (level, -30.0, 0.5) << "harmonic " << k;
    }
    EXPECT_LT (20.0 * std::log10 (hannMagnitude (out, 9.0 * found / binHz)), -70.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, NeutralPitch,
                          ::testing::Values (PitchCase { 32000.0f, 0.0f }, PitchCase { 32000.0f, -1200.0f },
                                             PitchCase { 32000.0f, 700.0f }, PitchCase { 44100.0f, 0.0f },
                                             PitchCase { 44100.0f, -500.0f }, PitchCase { 48000.0f, 0.0f },
                                             PitchCase { 48000.0f, 1000.0f }));

TEST (RealtimeSynth, ReportsAStepsWorkGrowingWithItsNetworksAndHarmonics)
{
    // The work a start's priming is measured by, whatever the machine: a wider main network, a pre-network and
    // more harmonics each add to it.
    auto wide = neutralSpec();
    wide.main.residualWidth = 32;
    wide.main.skipWidth = 32;
    wide.main.postWidth = 32;
    auto withPre = neutralSpec();
    withPre.pre = true;
    withPre.preShape = smallShape();
    auto moreHarmonics = neutralSpec();
    moreHarmonics.settings.featureKindSize = 90;
    std::vector<int64_t> works;
    for (const auto& spec : { neutralSpec(), wide, withPre, moreHarmonics })
    {
        const auto model = buildModel (spec);
        const auto synth = makeSynth (*model);
        ASSERT_NE (synth, nullptr);
        works.push_back (RealtimeSynthGetStepWork (synth.get()));
    }
    EXPECT_GT (works[0], 0);
    EXPECT_GT (works[1], works[0] + 8 * (32 * 32 - 4 * 4));   // two blocks of two 2R x R taps grow by this
    EXPECT_GT (works[2], works[0]);
    EXPECT_GE (works[3], works[0] + 160 * 81);   // per sample, one more oscillator a harmonic
    EXPECT_EQ (RealtimeSynthGetStepWork (nullptr), -1);
}

TEST (RealtimeSynth, NeutralLatencyIsFourHops)
{
    const auto model = buildModel (neutralSpec());
    const auto synth = makeSynth (*model);
    ASSERT_NE (synth, nullptr);
    // look-ahead ceil((126 + 256) / 160) = 3 frames, a causal network, plus one frame
    EXPECT_EQ (RealtimeSynthGetLatency (synth.get()), 640);
}
}   // namespace

namespace
{
// ---- creation refuses what the frame step cannot run ---------------------------------------------

struct RefusalCase
{
    const char* name;
    std::function<void (SynthSpec&)> spec;
    std::function<void (TimbreModel&)> model;
    const char* reason;
};

void setHop (SynthSpec& s, int32_t hop)
{
    s.settings.hopSize = hop;
    for (auto& a : s.analysis)
        a.hopSize = hop;
}

void addOutputAnalysis (SynthSpec& s, int32_t fftSize = 1024, int32_t bands = 20)
{
    Dorn::AnalysisConfig a = s.analysis[0];
    a.fftSize = fftSize;
    a.windowLength = fftSize;
    a.bandCount = bands;
    s.analysis.push_back (a);
}

const RefusalCase refusalCases[] = {
    { "no analysis settings", nullptr, [] (TimbreModel& m) { m.groupAnalysisSettings.clear(); },
      "no analysis settings" },
    { "hop 0", [] (SynthSpec& s) { setHop (s, 0); }, nullptr, "hop outside 1..256" },
    { "hop 257", [] (SynthSpec& s) { setHop (s, 257); }, nullptr, "hop outside 1..256" },
    { "hop unlike the model's", nullptr, [] (TimbreModel& m) { m.settings.hopSize = 161; }, "unlike the model's" },
    { "rate unlike the model's", nullptr, [] (TimbreModel& m) { m.settings.sampleRate = 44100.0f; },
      "unlike the model's" },
    { "analysis FFT not a power of two",
      [] (SynthSpec& s) { s.analysis[0].fftSize = s.analysis[0].windowLength = 500; }, nullptr,
      "analysis FFT length outside the plan range" },
    { "analysis FFT longer than the frame",
      [] (SynthSpec& s)
      {
          setHop (s, 100);
          s.signal.outputSpectrumMode = 1;
      },
      nullptr, "analysis FFT longer than the frame" },
    { "analysis window longer than its FFT", [] (SynthSpec& s) { s.analysis[0].windowLength = 600; }, nullptr,
      "window longer than its FFT" },
    { "analysis window summing to zero", [] (SynthSpec& s) { s.analysis[0].windowLength = 1; }, nullptr,
      "window that sums to zero" },
    { "signal FFT outside the plan range", [] (SynthSpec& s) { s.signal.fftSize = 4096; }, nullptr,
      "signal FFT length outside the plan range" },
    { "noise segment longer than the signal FFT", [] (SynthSpec& s) { s.signal.noiseSegmentLength = 513; }, nullptr,
      "noise segment longer" },
    { "cepstral phase with a 1024-point signal FFT", [] (SynthSpec& s) { s.signal.fftSize = 1024; }, nullptr,
      "cepstral phase" },
    { "cepstral phase with a 256-sample frame",
      [] (SynthSpec& s)
      {
          setHop (s, 100);
          s.analysis[0].fftSize = s.analysis[0].windowLength = 256;
      },
      nullptr, "cepstral phase" },
    { "phase model with a signal FFT shorter than the frame",
      [] (SynthSpec& s)
      {
          s.signal.outputSpectrumMode = 1;
          s.signal.fftSize = 256;
          s.analysis[0].fftSize = s.analysis[0].windowLength = 256;
      },
      nullptr, "signal FFT shorter than the frame" },
    { "output analysis of 512 points", [] (SynthSpec& s) { addOutputAnalysis (s, 512); }, nullptr,
      "output analysis FFT other than 1024" },
    { "output analysis band counts differ",
      [] (SynthSpec& s)
      {
          addOutputAnalysis (s);
          addOutputAnalysis (s, 1024, 21);
      },
      nullptr, "band counts unlike" },
    { "output analysis with a hop below 128",
      [] (SynthSpec& s)
      {
          setHop (s, 120);
          s.settings.featureKindSize = 0;
          addOutputAnalysis (s);
      },
      nullptr, "reading samples not yet written" },
    { "trapezoid ramp above the hop",
      [] (SynthSpec& s)
      {
          s.signal.outputWindowKind = 1;
          s.signal.outputWindowRamp = 161;
      },
      nullptr, "trapezoid ramp" },
    { "negative trapezoid ramp",
      [] (SynthSpec& s)
      {
          s.signal.outputWindowKind = 1;
          s.signal.outputWindowRamp = -1;
      },
      nullptr, "trapezoid ramp" },
    { "harmonics without the harmonic excitation", [] (SynthSpec& s) { s.settings.featureKind = 1; }, nullptr,
      "without the harmonic excitation" },
    { "phase terms without the harmonic excitation",
      [] (SynthSpec& s)
      {
          s.settings.featureKind = 1;
          s.settings.featureKindSize = 0;
          s.settings.phaseColumns = 1;
      },
      nullptr, "without the harmonic excitation" },
    { "no periodic band", nullptr, [] (TimbreModel& m) { m.signalSettings.periodicBandCount = 0; },
      "no periodic or aperiodic band" },
    { "no aperiodic band", nullptr, [] (TimbreModel& m) { m.signalSettings.aperiodicBandCount = 0; },
      "no periodic or aperiodic band" },
    { "equal band edges", [] (SynthSpec& s) { s.signal.bandLowFrequency = s.signal.bandHighFrequency = 1000.0f; },
      nullptr, "equal band-edge scale values" },
    { "equal pitch-range ends", [] (SynthSpec& s) { s.settings.pitchRangeHigh = s.settings.pitchRangeLow; }, nullptr,
      "equal pitch-range ends" },
    { "output period 0", [] (SynthSpec& s) { s.settings.tableDivisions = 0; }, nullptr, "output period below 1" },
    { "main input width", nullptr, [] (TimbreModel& m) { m.groupAnalysisSettings[0].bandCount = 39; },
      "input width unlike the analysis band count" },
    { "negative band count", nullptr, [] (TimbreModel& m) { m.groupAnalysisSettings[0].bandCount = -1; },
      "negative analysis band count" },
    { "conditioning width", nullptr, [] (TimbreModel& m) { m.settings.controlColumn = 1; },
      "conditioning width unlike the conditioning terms" },
    { "pre-network input width",
      [] (SynthSpec& s)
      {
          s.pre = true;
          s.preShape = smallShape();
      },
      [] (TimbreModel& m) { m.settings.controlColumn = 1; }, "pre-network input width" },
    { "pre-network output width",
      [] (SynthSpec& s)
      {
          s.pre = true;
          s.preShape = smallShape();
      },
      [] (TimbreModel& m) { m.optionalNetwork.groupOutputWidths[0] = 5; }, "pre-network output width" },
    { "trailing columns beyond the features", nullptr, [] (TimbreModel& m) { m.settings.trailingFeatureCount = 100; },
      "excluded trailing feature columns" },
    { "slice wider than output width / output period", nullptr, [] (TimbreModel& m) { m.settings.tableDivisions = 2; },
      "slice narrower" },
    { "aperiodic values past the slice", nullptr, [] (TimbreModel& m) { m.signalSettings.extraEnvelopeBlocks = 1; },
      "slice narrower" },
    { "phase model without its eight values", [] (SynthSpec& s) { s.signal.outputSpectrumMode = 1; },
      [] (TimbreModel& m) { m.signalSettings.aperiodicBandCount = 28; }, "slice narrower" },
    { "group ranges shorter than the bands", nullptr, [] (TimbreModel& m) { m.pairList[0].second.pop_back(); },
      "group range lists shorter" },
    { "no group ranges", nullptr, [] (TimbreModel& m) { m.pairList.clear(); }, "fewer group ranges" },
    { "envelope ranges of unequal length",
      [] (SynthSpec& s)
      {
          s.settings.conditioningMode = 0;
          s.periodicRanges = { std::vector<float> (4, -100.0f), std::vector<float> (3, 0.0f) };
      },
      nullptr, "envelope range lists of unequal length" },
    { "more envelope ranges than bands",
      [] (SynthSpec& s)
      {
          s.settings.conditioningMode = 0;
          s.periodicRanges = { std::vector<float> (41, -100.0f), std::vector<float> (41, 0.0f) };
      },
      nullptr, "more envelope ranges than envelope bands" },
    { "envelope feedback width",
      [] (SynthSpec& s)
      {
          s.settings.conditioningMode = 0;
          s.periodicRanges = { std::vector<float> (4, -100.0f), std::vector<float> (4, 0.0f) };
      },
      [] (TimbreModel& m) {
          m.settings.coefficientList = { 1.0f, 2.0f };
      },
      "input width unlike the envelope feedback" },
    { "pitch look-ahead past the newest sample", [] (SynthSpec& s) { s.settings.pitchContextCountFirst = 5; }, nullptr,
      "look-ahead past the newest sample" },
    { "pitch look-back beyond the ring", [] (SynthSpec& s) { s.settings.pitchContextCountSecond = 30; }, nullptr,
      "look-back beyond the ring" },
    { "negative pitch context", [] (SynthSpec& s) { s.settings.pitchContextCountSecond = -1; }, nullptr,
      "negative pitch context counts" },
    { "oscillator rows not yet written",
      [] (SynthSpec& s)
      {
          s.signal.delayLength = 0;
          s.analysis[0].windowLength = 64;
      },
      nullptr, "oscillator rows not yet written" },
    { "oscillator rows overwritten",
      [] (SynthSpec& s)
      {
          s.pre = true;
          s.preShape = smallShape();
          s.preShape.kind = Dorn::NetworkKind::centred;
          s.preShape.dilations = { 16, 32 };   // a centred pre-network 24 frames late
      },
      nullptr, "oscillator rows already overwritten" },
    { "negative look-ahead", [] (SynthSpec& s) { s.signal.delayLength = -2000; }, nullptr, "negative look-ahead" },
    { "look-ahead longer than the rings", [] (SynthSpec& s) { s.signal.delayLength = 1000000; }, nullptr,
      "look-ahead longer than the rings" },
    { "filterbank below 0 Hz", [] (SynthSpec& s) { s.analysis[0].minFrequency = -100.0f; }, nullptr, "below 0 Hz" },
    { "filterbank edges that do not ascend",
      [] (SynthSpec& s) { s.analysis[0].minFrequency = s.analysis[0].maxFrequency = 2000.0f; }, nullptr,
      "do not ascend" },
    { "no FFT plans", nullptr, [] (TimbreModel& m) { Dorn::FftPlanSetRelease (m.fftPlans); }, "no FFT plans" },
    { "no main frame network", nullptr, [] (TimbreModel& m) { m.extraNetwork1 = Dorn::Network {}; },
      "no main frame network" },
    { "network states of gigabytes",
      [] (SynthSpec& s)
      {
          s.main.residualWidth = 256;
          s.main.dilations = { 1 << 21 };
          s.arenaBytes = 16 << 20;
      },
      nullptr, "Failed to alloc memory." },
};

class Refusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P (Refusal, AnswersNullWithTheReason)
{
    const RefusalCase& c = GetParam();
    SynthSpec spec = neutralSpec();
    if (c.spec)
        c.spec (spec);
    const auto model = buildModel (spec);
    if (c.model)
        c.model (*model);
    std::string why;
    EXPECT_EQ (makeSynth (*model, 0.0f, &why), nullptr) << c.name;
    EXPECT_NE (why.find (c.reason), std::string::npos) << c.name << ": " << why;
    // Through the flat function as the engine calls it.
    const auto row = sungRow (*model);
    const auto initial = frameOf (row);
    VocoderModel* none = nullptr;
    EXPECT_EQ (RealtimeSynthCreate (model.get(), &none, &initial), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Cases, Refusal, ::testing::ValuesIn (refusalCases),
                          [] (const ::testing::TestParamInfo<RefusalCase>& info)
                          {
                              std::string n;
                              for (const char* p = info.param.name; *p; ++p)
                                  n += std::isalnum (static_cast<unsigned char> (*p)) ? *p : '_';
                              return n;
                          });

TEST (RealtimeSynth, RefusesMissingArgumentsAndVocoderModels)
{
    const auto model = buildModel (neutralSpec());
    const auto row = sungRow (*model);
    const auto initial = frameOf (row);
    VocoderModel* none = nullptr;
    EXPECT_EQ (RealtimeSynthCreate (nullptr, &none, &initial), nullptr);
    EXPECT_EQ (RealtimeSynthCreate (model.get(), &none, nullptr), nullptr);
    RealtimeSynthFrame noRow = initial;
    noRow.row = nullptr;
    EXPECT_EQ (RealtimeSynthCreate (model.get(), &none, &noRow), nullptr);

    // A kind-0 model never reads the handle; a vocoder model needs one.
    EXPECT_NE (SynthPtr (RealtimeSynthCreate (model.get(), nullptr, &initial)), nullptr);
    model->vocoderKind = 1;
    EXPECT_EQ (RealtimeSynthCreate (model.get(), nullptr, &initial), nullptr);
    EXPECT_EQ (RealtimeSynthCreate (model.get(), &none, &initial), nullptr);

    RealtimeSynthDestroy (nullptr);
    EXPECT_EQ (RealtimeSynthProcess (nullptr, &initial, nullptr), -1);
}

// ---- accepted set-ups -----------------------------------------------------------------------------

struct AcceptCase
{
    const char* name;
    std::function<void (SynthSpec&)> spec;
};

const AcceptCase acceptCases[] = {
    { "neutral", [] (SynthSpec&) {} },
    { "full, phase model", [] (SynthSpec& s) { s = fullSpec (1); } },
    { "full, cepstral", [] (SynthSpec& s) { s = fullSpec (0); } },
    { "three analysis settings",
      [] (SynthSpec& s)
      {
          addOutputAnalysis (s);
          addOutputAnalysis (s);
      } },
    { "envelope feedback with slopes",
      [] (SynthSpec& s)
      {
          s.settings.conditioningMode = 0;
          s.settings.coefficientList = { 1.0f, 2.0f, 3.0f };
          s.periodicRanges = { std::vector<float> (8, -100.0f), std::vector<float> (8, 0.0f) };
          s.aperiodicRanges = { std::vector<float> (3, -60.0f), std::vector<float> (3, 0.0f) };
      } },
    { "pre-network without latency",
      [] (SynthSpec& s)
      {
          s.pre = true;
          s.preShape = smallShape();
      } },
    { "trapezoid ramp of a whole hop",
      [] (SynthSpec& s)
      {
          s.signal.outputWindowKind = 1;
          s.signal.outputWindowRamp = 160;
      } },
    { "no harmonics, no spectral step",
      [] (SynthSpec& s)
      {
          s.settings.featureKind = 0;
          s.settings.featureKindSize = 0;
          s.signal.fftSize = 3;   // never used without the spectral step
      } },
    { "hop 256 at 48 kHz",
      [] (SynthSpec& s)
      {
          s = neutralSpec (48000.0f, 256);
          s.signal.outputSpectrumMode = 1;
          s.signal.fftSize = 512;
      } },
    { "network states of more than the 8 MiB a synthesizer once reserved",
      [] (SynthSpec& s)
      {
          s.main.residualWidth = 256;
          s.main.dilations = { 4096 };
          s.arenaBytes = 16 << 20;
      } },
};

class Accepted : public ::testing::TestWithParam<AcceptCase>
{
};

TEST_P (Accepted, RunsFramesWithFiniteOutput)
{
    SynthSpec spec = neutralSpec();
    GetParam().spec (spec);
    const auto model = buildModel (spec);
    std::string why;
    const auto synth = makeSynth (*model, 0.0f, &why);
    ASSERT_NE (synth, nullptr) << why;
    // The arena was measured while the synthesizer was made: it holds what its states took, no more.
    EXPECT_GT (synth->arena.used, 0);
    EXPECT_EQ (synth->arena.capacity, synth->arena.used);
    const auto out = render (*synth, *model, 40, 300.0f);
    for (float v : out)
        ASSERT_TRUE (std::isfinite (v));
    const int32_t hop = model->settings.hopSize;
    const auto& g = synth->signal;
    const int32_t look = g.lookaheadFrames;
    const int32_t mainLatency = Dorn::NetworkLatency (model->extraNetwork1);
    const int32_t preLatency = model->optionalNetworkPresent ? Dorn::NetworkLatency (model->optionalNetwork) : 0;
    EXPECT_EQ (RealtimeSynthGetLatency (synth.get()), (look + mainLatency + preLatency + 1) * hop);
    // The output analysis exists exactly when there is a second analysis setting.
    const bool analysed = model->groupAnalysisSettings.size() >= 2;
    EXPECT_EQ (g.outputAnalysis.fft.table != nullptr, analysed);
    EXPECT_EQ (g.outputAnalysis.filterbank.edges.empty(), ! analysed);
}

INSTANTIATE_TEST_SUITE_P (Cases, Accepted, ::testing::ValuesIn (acceptCases),
                          [] (const ::testing::TestParamInfo<AcceptCase>& info)
                          {
                              std::string n;
                              for (const char* p = info.param.name; *p; ++p)
                                  n += std::isalnum (static_cast<unsigned char> (*p)) ? *p : '_';
                              return n;
                          });
}   // namespace

namespace
{
// ---- the frame step --------------------------------------------------------------------------------

/** A row sequence that moves: a phoneme id, features that change per frame, a pitch glide and
    formant, power and group changes. */
struct Script
{
    std::vector<float> row;
    RealtimeSynthFrame frame {};

    explicit Script (const TimbreModel& m)
        : row (sungRow (m))
    {
        frame.row = row.data();
    }

    const RealtimeSynthFrame& at (int32_t f)
    {
        for (size_t c = 7; c < row.size(); ++c)
            row[c] = 0.5f * std::sin (0.05f * float (f) + float (c));
        frame.pitch = -300.0f + 400.0f * std::sin (0.01f * float (f));
        frame.power = 0.5f * std::sin (0.02f * float (f));
        frame.formant = f % 200 < 100 ? 0.0f : 0.2f;
        frame.group = (f / 50) % 2;
        return frame;
    }
};

std::vector<float> runScript (RealtimeSynth& synth, const TimbreModel& m, int32_t frames)
{
    Script script (m);
    std::vector<float> out;
    float buffer[512];
    const int32_t hop = m.settings.hopSize;
    for (int32_t f = 0; f < frames; ++f)
    {
        EXPECT_EQ (RealtimeSynthProcess (&synth, &script.at (f), buffer), 0);
        out.insert (out.end(), buffer, buffer + hop);
        out.insert (out.end(), buffer + 256, buffer + 256 + hop);
    }
    return out;
}

TEST (RealtimeSynth, SynthesizersMadeAlikeGiveIdenticalOutput)
{
    for (int32_t form : { 0, 1 })
    {
        const auto model = buildModel (fullSpec (form));
        const auto a = makeSynth (*model);
        const auto b = makeSynth (*model);
        ASSERT_NE (a, nullptr);
        const auto outA = runScript (*a, *model, 300);
        const auto outB = runScript (*b, *model, 300);
        EXPECT_EQ (outA, outB) << "phase form " << form;
        double energy = 0.0;
        for (float v : outA)
            energy += double (v) * v;
        EXPECT_GT (energy, 0.0);
    }
}

TEST (RealtimeSynth, OutputRingsHoldWhatTheStepReadsBack)
{
    // Rings of what the step reads back sing what rings of 2^20 samples sing, long past their own length;
    // rings too short for the reads are refused.
    for (const auto& spec : { neutralSpec(), fullSpec (0), fullSpec (1) })
    {
        const auto model = buildModel (spec);
        const auto measured = makeSynth (*model);
        ASSERT_NE (measured, nullptr);
        const int32_t size = measured->signal.outRingSize;
        EXPECT_LE (size, 4096);
        EXPECT_EQ (measured->signal.harmonicOut.size(), size_t (size));
        const auto row = sungRow (*model);
        const auto initial = frameOf (row);
        VocoderModel* none = nullptr;
        Dorn::RealtimeSynthOptions full;
        full.outRingSize = Dorn::kOutputRingSize;
        const SynthPtr reference (Dorn::RealtimeSynthCreateWith (model.get(), &none, &initial, full, nullptr));
        ASSERT_NE (reference, nullptr);
        const int32_t frames = std::max (300, 12 * size / model->settings.hopSize);
        EXPECT_EQ (runScript (*measured, *model, frames), runScript (*reference, *model, frames));

        Dorn::RealtimeSynthOptions shorter;
        shorter.outRingSize = size / 2;
        std::string why;
        EXPECT_EQ (Dorn::RealtimeSynthCreateWith (model.get(), &none, &initial, shorter, &why), nullptr);
        EXPECT_EQ (why, "output rings shorter than the step's reach");
    }
}

TEST (RealtimeSynth, OscillatorBanksHoldWhatTheFramesReadBack)
{
    // Banks of the rows the frames read back sing what banks as long as the pitch ring sing, long past
    // their own length; banks too short for the reads are refused.
    bool anyShorter = false;
    for (const auto& spec : { neutralSpec(), fullSpec (0), fullSpec (1) })
    {
        const auto model = buildModel (spec);
        const auto measured = makeSynth (*model);
        ASSERT_NE (measured, nullptr);
        const int32_t rows = measured->signal.harmonicBank.rows;
        const int32_t ringSize = measured->signal.pitchRingSize;
        EXPECT_LE (rows, ringSize);
        const auto row = sungRow (*model);
        const auto initial = frameOf (row);
        VocoderModel* none = nullptr;
        Dorn::RealtimeSynthOptions full;
        full.bankRows = ringSize;
        const SynthPtr reference (Dorn::RealtimeSynthCreateWith (model.get(), &none, &initial, full, nullptr));
        ASSERT_NE (reference, nullptr);
        EXPECT_EQ (reference->signal.harmonicBank.rows, ringSize);
        const int32_t frames = std::max (300, 12 * ringSize / model->settings.hopSize);
        EXPECT_EQ (runScript (*measured, *model, frames), runScript (*reference, *model, frames));

        if (rows < ringSize)
        {
            anyShorter = true;
            Dorn::RealtimeSynthOptions shorter;
            shorter.bankRows = rows / 2;
            std::string why;
            EXPECT_EQ (Dorn::RealtimeSynthCreateWith (model.get(), &none, &initial, shorter, &why), nullptr);
            EXPECT_EQ (why, "oscillator banks shorter than the frames' reach");
        }
    }
    EXPECT_TRUE (anyShorter);
}

TEST (RealtimeSynth, HopsStayAlignedWhenTheCountersWrap)
{
    // The sample counter passes 2^32 five frames in (2^32 is no multiple of the hop), the frame
    // counter three frames in; the output must not notice.
    const auto model = buildModel (fullSpec (1));
    const auto fresh = makeSynth (*model);
    const auto wrapped = makeSynth (*model);
    ASSERT_NE (fresh, nullptr);
    const uint32_t hop = uint32_t (model->settings.hopSize);
    const uint32_t aligned = uint32_t ((uint64_t (1) << 32) / hop * hop);   // the last hop start before 2^32
    Dorn::RealtimeSynthSetCountersForTesting (*wrapped, aligned - 5 * hop, 0xFFFFFFFDu);
    EXPECT_EQ (runScript (*fresh, *model, 40), runScript (*wrapped, *model, 40));
}

TEST (RealtimeSynth, FramesAllocateNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    const int32_t frames = 1000;   // the same path, fewer times, where every step is instrumented
#else
    const int32_t frames = 10000;
#endif
    for (int32_t form : { 0, 1 })
    {
        const auto model = buildModel (fullSpec (form));
        const auto synth = makeSynth (*model);
        ASSERT_NE (synth, nullptr);
        Script script (*model);
        float buffer[512];
        qotest::ScopedAllocationCount count;
        for (int32_t f = 0; f < frames; ++f)
            RealtimeSynthProcess (synth.get(), &script.at (f), buffer);
        EXPECT_EQ (count.allocations(), 0u) << "phase form " << form;
    }
}

TEST (RealtimeSynth, FirstFrameAndBufferTail)
{
    const auto model = buildModel (neutralSpec());
    const auto synth = makeSynth (*model);
    const auto row = sungRow (*model);
    const auto frame = frameOf (row);
    float buffer[512];
    std::fill (std::begin (buffer), std::end (buffer), 7.0f);
    ASSERT_EQ (RealtimeSynthProcess (synth.get(), &frame, buffer), 0);
    for (int i = 0; i < 512; ++i)
    {
        const bool written = i < 160 || (i >= 256 && i < 256 + 160);
        // The first hop comes from rings that are still zero; the rest is the caller's.
        EXPECT_EQ (buffer[i], written ? 0.0f : 7.0f) << i;
    }
}

TEST (RealtimeSynth, PitchThatIsNotANumberKeepsTheStoredOne)
{
    const auto model = buildModel (neutralSpec());
    const auto a = makeSynth (*model, 200.0f);
    const auto b = makeSynth (*model, 200.0f);
    const auto row = sungRow (*model);
    float stored = 200.0f;   // what b is given wherever a gets no number
    for (int f = 0; f < 60; ++f)
    {
        float p = f < 30 ? 200.0f + float (f) : 250.0f;
        if (f % 7 == 3)
            p = std::numeric_limits<float>::quiet_NaN();
        if (f % 11 == 5)
            p = -std::numeric_limits<float>::infinity();
        const auto fa = frameOf (row, p);
        const auto fb = frameOf (row, std::isfinite (p) ? p : stored);
        stored = fb.pitch;
        float bufA[512] = {}, bufB[512] = {};
        RealtimeSynthProcess (a.get(), &fa, bufA);
        RealtimeSynthProcess (b.get(), &fb, bufB);
        ASSERT_EQ (std::vector<float> (bufA, bufA + 512), std::vector<float> (bufB, bufB + 512)) << f;
    }
}

TEST (RealtimeSynth, ExtremePitchesStayFinite)
{
    const auto model = buildModel (fullSpec (1));
    const auto synth = makeSynth (*model);
    const auto row = sungRow (*model);
    float buffer[512];
    for (float p : { 1e30f, -1e30f, 4800.0f, -5400.0f, std::numeric_limits<float>::max(), 0.0f })
        for (int f = 0; f < 10; ++f)
        {
            const auto frame = frameOf (row, p);
            ASSERT_EQ (RealtimeSynthProcess (synth.get(), &frame, buffer), 0);
            for (int i = 0; i < 160; ++i)
                ASSERT_TRUE (std::isfinite (buffer[i]) && std::isfinite (buffer[256 + i])) << p;
        }
}

// ---- the silence gate ------------------------------------------------------------------------------

struct GateCase
{
    const char* name;
    float duration;
    float position;
    float firstGain;   ///< gain of sample 0
    float lastGain;    ///< gain of sample hop - 1, extrapolated to sample hop
};

const GateCase gateCases[] = {
    { "before the fade", 0.5f, 0.085f, 1.0f, 1.0f },
    { "first fade frame", 0.5f, 0.0925f, 1.0f, 0.5f },
    { "second fade frame", 0.5f, 0.0975f, 0.5f, 0.0f },
    { "silent from 0.1", 0.5f, 0.1f, 0.0f, 0.0f },
    { "silent up to duration - 0.1", 0.5f, 0.3975f, 0.0f, 0.0f },
    { "first fade-in frame at duration - 0.1", 0.5f, 0.4025f, 0.0f, 0.5f },
    { "second fade-in frame", 0.5f, 0.4075f, 0.5f, 1.0f },
    { "after the fade-in", 0.5f, 0.4125f, 1.0f, 1.0f },
    { "after the sequence's end", 1000000.0f, 500.0f, 0.0f, 0.0f },
    { "short rest is not gated", 0.2f, 0.1f, 1.0f, 1.0f },
};

class Gate : public ::testing::TestWithParam<GateCase>
{
};

TEST_P (Gate, ScalesTheFrameAfterASilentRow)
{
    const GateCase& c = GetParam();
    const auto model = buildModel (neutralSpec());
    const auto gated = makeSynth (*model);
    const auto open = makeSynth (*model);
    (void) render (*gated, *model, 30, 0.0f);
    (void) render (*open, *model, 30, 0.0f);

    auto silentRow = sungRow (*model, 0.0f);
    silentRow[5] = c.duration;
    silentRow[6] = c.position;
    auto sungLike = silentRow;
    sungLike[0] = 2.0f;
    const auto silent = frameOf (silentRow), sung = frameOf (sungLike);
    float g[512], o[512];
    // The gate of a frame follows the row given one call earlier.
    RealtimeSynthProcess (gated.get(), &silent, g);
    RealtimeSynthProcess (open.get(), &sung, o);
    RealtimeSynthProcess (gated.get(), &silent, g);
    RealtimeSynthProcess (open.get(), &sung, o);
    const int N = 160;
    for (int i = 0; i < N; ++i)
    {
        const float expected = c.firstGain + (c.lastGain - c.firstGain) * float (i) / float (N);
        ASSERT_NEAR (g[i], o[i] * expected, 1e-7f) << c.name << " sample " << i;
    }
    double level = 0.0;
    for (int i = 0; i < N; ++i)
        level += double (o[i]) * o[i];
    EXPECT_GT (level, 0.0);   // the comparison has something to compare
}

INSTANTIATE_TEST_SUITE_P (Cases, Gate, ::testing::ValuesIn (gateCases),
                          [] (const ::testing::TestParamInfo<GateCase>& info)
                          {
                              std::string n;
                              for (const char* p = info.param.name; *p; ++p)
                                  n += std::isalnum (static_cast<unsigned char> (*p)) ? *p : '_';
                              return n;
                          });

// ---- the synthesis window --------------------------------------------------------------------------

TEST (RealtimeSynth, SynthesisWindowKinds)
{
    struct Case
    {
        int32_t kind, ramp;
        std::vector<float> expected;   // for hop 4
    };
    const Case cases[] = {
        { 0, 0, { 0.0f, 0.14644662f, 0.5f, 0.8535534f, 1.0f, 0.8535534f, 0.5f, 0.14644662f } },
        { 1, 2, { 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f } },
        { 1, 3, { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f } },   // hop - R < 2
        { 1, 4, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f } },
        { 1, 0, { 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f } },
        { 5, 0, std::vector<float> (8, 0.0f) },
    };
    for (const auto& c : cases)
    {
        SynthSpec spec = neutralSpec (32000.0f, 4);
        spec.settings.featureKindSize = 0;   // a 4-sample hop renders no harmonics
        spec.signal.outputWindowKind = c.kind;
        spec.signal.outputWindowRamp = c.ramp;
        const auto model = buildModel (spec);
        std::string why;
        const auto synth = makeSynth (*model, 0.0f, &why);
        ASSERT_NE (synth, nullptr) << why;
        const auto& w = synth->signal.synthesisWindow;
        ASSERT_EQ (w.size(), 8u);
        for (size_t k = 0; k < 8; ++k)
            EXPECT_NEAR (w[k], c.expected[k], 1e-6f) << "kind " << c.kind << " ramp " << c.ramp << " at " << k;
    }
}
}   // namespace

namespace
{
// ---- models the voice generator writes --------------------------------------------------------------

struct LoadedDeleter
{
    void operator() (TimbreModel* m) const { TimbreModelDestroy (m); }
};
using LoadedPtr = std::unique_ptr<TimbreModel, LoadedDeleter>;

LoadedPtr written (voicegen::TimbreModelShape shape, voicegen::TimbreWeights weights)
{
    if (weights == voicegen::TimbreWeights::constant)
        shape.constantFrameOutputs = voicegen::NeutralFrameOutputs (shape);
    const auto blob = voicegen::TimbreModelFile (shape, weights, 3);
    return LoadedPtr (TimbreModelCreate (blob.data(), int32_t (blob.size())));
}

TEST (RealtimeSynth, TheVoiceGeneratorsDefaultGeometryIsAccepted)
{
    using voicegen::TimbreWeights;
    for (auto weights : { TimbreWeights::seeded, TimbreWeights::zero, TimbreWeights::constant })
        for (int32_t noise : { 1, -1 })
        {
            voicegen::TimbreModelShape shape;
            shape.noiseModelMode = noise;
            const auto model = written (shape, weights);
            ASSERT_NE (model, nullptr);
            std::string why;
            const auto synth = makeSynth (*model, 0.0f, &why);
            ASSERT_NE (synth, nullptr) << why;
            for (float v : render (*synth, *model, 20, 100.0f))
                ASSERT_TRUE (std::isfinite (v));
        }
}

TEST (RealtimeSynth, TheGeneratedNeutralVoiceSingsThePitch)
{
    for (float rate : { 32000.0f, 44100.0f, 48000.0f })
    {
        voicegen::TimbreModelShape shape;
        shape.sampleRate = rate;
        const auto model = written (shape, voicegen::TimbreWeights::constant);
        ASSERT_NE (model, nullptr);
        const float pitch = -300.0f;
        const auto synth = makeSynth (*model, pitch);
        ASSERT_NE (synth, nullptr);
        (void) render (*synth, *model, 20, pitch);
        const auto out = render (*synth, *model, 65536 / 160, pitch);
        const double f0 = 440.0 * std::exp2 (pitch / 1200.0);
        EXPECT_NEAR (cents (peakFrequency (out, rate, f0, 0.03 * f0), f0), 0.0, 1.0) << rate;
        const double binHz = rate / double (out.size());
        EXPECT_NEAR (20.0 * std::log10 (hannMagnitude (out, 3.0 * f0 / binHz)), -30.0, 0.5) << rate;
        EXPECT_EQ (RealtimeSynthGetLatency (synth.get()), 640);
    }
}
}   // namespace

namespace
{
TEST (RealtimeSynth, OscillatorGroupsFollowThePitchAndTheRingHoldsItWithoutJitter)
{
    struct Case
    {
        double f0;
        int32_t written;   // cosines per row: 8 per group
    };
    // At 44.1 kHz: 100 Hz gives min (24, trunc (28.56)) groups, 1000 Hz trunc (3.76) groups.
    for (const Case c : { Case { 100.0, 192 }, Case { 1000.0, 24 } })
    {
        const auto model = buildModel (neutralSpec (44100.0f));
        const float pitch = float (1200.0 * std::log2 (c.f0 / 440.0));
        const auto synth = makeSynth (*model, pitch);
        ASSERT_NE (synth, nullptr);
        (void) render (*synth, *model, 3, pitch);
        const auto& s = synth->signal;
        const auto& bank = s.harmonicBank;
        for (uint32_t back = 1; back <= 160; ++back)
        {
            const uint32_t z = s.sampleCount - back;
            const float* row = bank.rowData + int64_t (z & uint32_t (bank.mask)) * bank.stride;
            int32_t last = -1;
            for (int32_t k = 0; k < 192; ++k)
                if (row[k] != 0.0f)
                    last = k;
            ASSERT_EQ (last + 1, c.written) << c.f0 << " Hz, " << back << " samples back";
            // the jitter reaches the oscillator, not the ring
            ASSERT_EQ (s.pitchRing[z & uint32_t (s.pitchRingMask)], pitch);
        }
    }
}
}   // namespace

}   // namespace realtimeSynthTest
