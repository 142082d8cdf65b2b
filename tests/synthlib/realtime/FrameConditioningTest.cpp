// Frame conditioning: the feedback floor and dither, envelope feedback with its slope terms, the
// conditioning tail, the output period's slices, the pre-network's pitch delay, priming, and the
// analysis windows of the set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SpectralFixture.h"
#include "SynthFixtures.h"
#include "synthlib/realtime/FrameConditioning.h"

namespace frameConditioningTest
{

using namespace synthtest;
using namespace Dorn;

namespace
{
/** A conditioning state configured from a model, with the buffers one call needs. */
struct Conditioning
{
    ModelPtr model;
    // Declared before the state and the bank, which are set up with its memory, so it is destroyed
    // after them.
    ScopedArena arena { 8 << 20 };
    ConditioningState st;
    HarmonicBank bank;
    std::vector<float> measured, analysis, harmonic, noise, future, past;
    float level = 0.0f;

    explicit Conditioning (const SynthSpec& spec)
        : model (buildModel (spec))
    {
        const auto& m = *model;
        ConditioningStateReset (st);
        // The feature width handed over leaves out the model's trailing features.
        ConditioningStateConfigure (
            st, ConditioningSetupFor (m, m.featureWidth() - m.settings.trailingFeatureCount, arena.arena, -1));
        HarmonicBankInit (bank, m.settings.featureKindSize, 4096, arena.arena, m.settings.sampleRate);
        // 64 entries more than the feedback input, so that a test can see where writing stops. The
        // measurement starts at -140 dB, the floor.
        measured.assign (st.feedbackInput.size() + 64, -140.0f);
        // 123 is a marker: an entry that still holds it after a step was not written.
        analysis.assign (measured.size(), 123.0f);
        harmonic.assign (512, 0.0f);
        noise.assign (512, 0.0f);
        future.assign (8, 0.0f);
        past.assign (8, 0.0f);
    }
    ~Conditioning() { ConditioningStateRelease (st); }

    // Fills a frame with raw pointers into this object's vectors, so it must not outlive the
    // object, and the vectors must not be resized while it is in use. The two flags choose whether
    // the output step runs and whether the conditioning tail is built.
    ConditioningFrame frame (bool runOutput, bool buildTail, float pitch = 0.0f)
    {
        ConditioningFrame f;
        f.measuredBands = measured.data();
        // Static because the frame keeps just a pointer to it after this call returns.
        static const std::vector<float> features (64, 0.25f);
        f.featureRow = features.data();
        f.analysisOut = analysis.data();
        f.pitch = pitch;
        f.harmonicCount = model->settings.featureKindSize;
        f.sampleIndex = 2048;
        f.harmonicBank = &bank;
        f.synthesisOut = harmonic.data();
        f.synthesisOut2 = noise.data();
        f.buildTail = buildTail;
        f.runOutput = runOutput;
        f.futurePitch = future.data();
        f.pastPitch = past.data();
        f.levelOut = &level;
        return f;
    }
};

/** The draws the state's dither generator will make, from a twin seeded alike. */
std::vector<float> draws (int count)
{
    // The twin matches as long as the step under test is the first to draw from the state's
    // generator. The order of draws matters too: entry i here is the i-th value the step takes.
    GaussianNoiseState twin;
    GaussianNoiseSeed (twin);
    std::vector<float> n;
    for (int i = 0; i < count; ++i)
        n.push_back (float (GaussianNoiseNext (twin, 0.0, 1.0)));
    return n;
}

// ---- analysis feedback: floor in power, then dither ---------------------------------------------

struct FloorCase
{
    const char* name;
    // Becomes the model's feedback noise setting, which picks the weak or the strong floor.
    float setting;
    bool strong;
};

class Floor : public ::testing::TestWithParam<FloorCase>
{
};

// Works out each band anew: the level in dB becomes power, the floor's power is added, and the sum
// goes back to dB, is mapped from -140..0 to -1..1 and clamped, and then gets its dither.
TEST_P (Floor, AddedAsPowerThenDithered)
{
    const FloorCase& c = GetParam();
    SynthSpec spec = neutralSpec();
    spec.feedbackNoise = c.setting;
    Conditioning k (spec);
    // Zero power, a level equal to the floor, a middle one, the top of the range and one above it.
    // At -140 dB the weak floor doubles the power, giving about -137 dB; 20 dB is clamped to 1.
    const float measured[] = { -std::numeric_limits<float>::infinity(), -140.0f, -60.0f, 0.0f, 20.0f };
    std::copy (std::begin (measured), std::end (measured), k.measured.begin());
    FrameConditioningStep (k.st, k.frame (false, false));

    const auto n = draws (64);
    const float* in = k.st.feedbackInput.data();
    const float amount = c.strong ? 0.6f : 0.1f;
    const int first = c.strong ? 1 : 0;   // the strong floor draws once per group first
    // The strong floor is raised by 12 dB times the size of the first draw, so a draw of 0.5 gives
    // -134 dB. The absolute value keeps it from falling below -140 dB.
    const double floorDb = c.strong ? -140.0 + 12.0 * std::fabs (n[0]) : -140.0;
    // For example, -60 dB gives 2 x 80 / 140 - 1 = 0.143.
    auto normalised = [] (double x) { return std::clamp (2.0 * (x + 140.0) / 140.0 - 1.0, -1.0, 1.0); };
    const double floorPower = std::pow (10.0, floorDb / 10.0);
    for (int b = 0; b < 5; ++b)
    {
        const double m = std::pow (10.0, double (measured[b]) / 10.0);
        // Dither comes after the clamp, so a fed back value may lie outside -1..1.
        const double expected = normalised (10.0 * std::log10 (m + floorPower)) + amount * n[size_t (first + b)];
        EXPECT_NEAR (in[b], expected, 2e-5) << c.name << " band " << b;
    }
    // Compared without tolerance: zero power plus the weak floor must come back as exactly -1
    // before the dither, not as an infinity or NaN.
    if (! c.strong)
    {
        EXPECT_EQ (in[0], -1.0f + n[0] * 0.1f) << "-inf dB reads exactly as the -140 dB floor";
    }
}

// 0.599 and 0.6 pin down the threshold, which belongs to the strong side. Tests are named by index
// because the case names hold spaces and dots, which GoogleTest doesn't accept in test names.
INSTANTIATE_TEST_SUITE_P (Cases, Floor,
                          ::testing::Values (FloorCase { "weak", 0.0f, false },
                                             FloorCase { "0.599 is weak", 0.599f, false },
                                             FloorCase { "0.6 is strong", 0.6f, true },
                                             FloorCase { "strong", 0.9f, true }),
                          [] (const auto& info) { return std::to_string (info.index); });

// ---- envelope feedback ------------------------------------------------------------------------------

class EnvelopeFeedback : public ::testing::TestWithParam<int>
{
};

// In this mode the feedback is made of the envelope levels the state holds: first P periodic
// bands, then Q aperiodic ones, then any slope terms, with one dither draw for each in that order.
TEST_P (EnvelopeFeedback, SlopeTermsOnlyWhenTheSlopeListFits)
{
    const int L = GetParam();
    const int P = 4, Q = 2;
    SynthSpec spec = neutralSpec();
    spec.settings.conditioningMode = 0;
    spec.settings.coefficientList.assign (size_t (L), 1.0f);
    spec.settings.coefficientScale = 0.05f;
    spec.periodicRanges = { std::vector<float> (P, -100.0f), std::vector<float> (P, 0.0f) };
    spec.aperiodicRanges = { std::vector<float> (Q, -60.0f), std::vector<float> (Q, 0.0f) };
    Conditioning k (spec);
    // A list of L entries fits in P - L + 1 places: with P = 4, L = 2 gives 3 terms, L = 3 gives 2
    // and L = 5 gives none. Lists shorter than 2 give none either.
    const int slopes = L >= 2 && P - L + 1 > 0 ? P - L + 1 : 0;
    ASSERT_EQ (k.st.feedbackInput.size(), size_t (P + Q + slopes));

    // Band 0 is stored at index 1 of both level arrays, hence the offset.
    float* E = k.st.spectral.periodicLevels.data() + 1;
    float* A = k.st.spectral.aperiodicLevels.data() + 1;
    const float e[] = { -80.0f, -50.0f, -20.0f, -35.0f };
    std::copy (std::begin (e), std::end (e), E);
    A[0] = -30.0f;
    A[1] = 10.0f;   // clamped to +1
    // The levels are set by hand because the step reads them as the previous result. With the
    // output step off, nothing replaces them.
    FrameConditioningStep (k.st, k.frame (false, false));

    const auto n = draws (16);
    const float* in = k.st.feedbackInput.data();
    // Mapped over the range -100..0, so -80 dB gives 2 x 20 / 100 - 1 = -0.6 before dither.
    for (int i = 0; i < P; ++i)
        EXPECT_NEAR (in[i], 2.0 * (e[i] + 100.0) / 100.0 - 1.0 + 0.2 * n[size_t (i)], 1e-5) << i;
    EXPECT_NEAR (in[P], 2.0 * 30.0 / 60.0 - 1.0 + 0.2 * n[size_t (P)], 1e-5);
    EXPECT_NEAR (in[P + 1], 1.0 + 0.2 * n[size_t (P + 1)], 1e-5);
    // Slopes use the levels in dB, not the normalised ones: from -80 to -50 the term is tanh (0.05
    // x 30) = 0.905. Tanh keeps a steep step within -1..1.
    for (int i = 0; i < slopes; ++i)
        EXPECT_NEAR (in[P + Q + i], std::tanh (0.05 * (e[i + 1] - e[i])) + 0.2 * n[size_t (P + Q + i)], 1e-5) << i;
}

// 0 and 1 are too short for a slope, 2 and 3 fit, and 5 and 6 are longer than the four bands
// allow.
INSTANTIATE_TEST_SUITE_P (SlopeListLengths, EnvelopeFeedback, ::testing::Values (0, 1, 2, 3, 5, 6));

// ---- the conditioning tail ----------------------------------------------------------------------------

struct TailCase
{
    const char* name;
    // In cents relative to 440 Hz.
    float pitch;
    int32_t modeA, modeB;
    std::vector<float> expected;   ///< after the features: q, 1, q, power, future, past
};

class Tail : public ::testing::TestWithParam<TailCase>
{
};

// Turns on the power column and one future and one past pitch, then checks each term that follows
// the features, and the tail's length.
TEST_P (Tail, PitchTermsPowerAndContext)
{
    const TailCase& c = GetParam();
    SynthSpec spec = neutralSpec();
    spec.settings.controlColumn = 1;
    spec.settings.pitchContextCountFirst = 1;
    spec.settings.pitchContextCountSecond = 1;
    spec.settings.firstPitchColumnMode = c.modeA;
    spec.settings.secondPitchColumnMode = c.modeB;
    Conditioning k (spec);
    // The neighbours lie 300 cents above and below the pitch. A context term is tanh (difference /
    // 300), so they give tanh (1) and -tanh (1).
    k.future[0] = c.pitch + 300.0f;
    k.past[0] = c.pitch - 300.0f;
    auto f = k.frame (false, true, c.pitch);
    f.powerOffset = 0.7f;
    FrameConditioningStep (k.st, f);
    const float* tail = k.st.conditioningVector.data() + k.st.featureCount;
    ASSERT_EQ (k.st.conditioningVector.size(), size_t (k.st.featureCount) + c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i)
        EXPECT_NEAR (tail[i], c.expected[i], 1e-6) << c.name << " term " << i;
    EXPECT_EQ (k.st.conditioningVector[0], 0.25f);   // features first
}

const float t1 = float (std::tanh (1.0));

// A pitch of 5000 is clamped to 3600 and gives 1, and -6000 gives -1. Mode 2 writes 0 but keeps
// the column, so later terms don't move. Had the context been taken from the clamped pitch, the
// future term at 5000 would be tanh (1700 / 300), close to 1, and not tanh (1).
INSTANTIATE_TEST_SUITE_P (Cases, Tail,
                          ::testing::Values (
                              // range -4800..3600: 0 cents is 2 x 4800 / 8400 - 1
                              TailCase { "in range", 0.0f, 0, 2, { 1.0f / 7.0f, 1, 0, 0.7f, t1, -t1 } },
                              TailCase { "both pitch terms", -4800.0f, 0, 0, { -1, 1, -1, 0.7f, t1, -t1 } },
                              TailCase { "mode 2 drops a term", 0.0f, 2, 2, { 0, 1, 0, 0.7f, t1, -t1 } },
                              // clamped before normalising; the context terms use the pitch as given
                              TailCase { "above the clamp", 5000.0f, 0, 2, { 1, 1, 0, 0.7f, t1, -t1 } },
                              TailCase { "below the clamp", -6000.0f, 0, 2, { -1, 1, 0, 0.7f, t1, -t1 } }));

TEST (FrameConditioning, PhaseTermsTakeTwoPiTimesTheRingValue)
{
    SynthSpec spec = neutralSpec();
    spec.settings.phaseColumns = 1;
    Conditioning k (spec);
    // The slot is the sample index wrapped by the ring's mask; 2048 is the index that frame()
    // sets.
    k.bank.phaseHistory[2048 & uint32_t (k.bank.mask)] = 0.25f;   // 2 pi x 0.25: a quarter turn
    FrameConditioningStep (k.st, k.frame (false, true));
    // Skips the two pitch terms and the constant 1 between them. The phase then gives its cosine,
    // 0 at a quarter turn, and its sine, 1.
    const float* tail = k.st.conditioningVector.data() + k.st.featureCount + 3;
    EXPECT_NEAR (tail[0], 0.0f, 1e-6f);
    EXPECT_NEAR (tail[1], 1.0f, 1e-6f);
}

TEST (FrameConditioning, WithoutBuildingTheTailItKeepsItsContents)
{
    SynthSpec spec = neutralSpec();
    Conditioning k (spec);
    // At 1000 cents a built tail would start with 2 x 5800 / 8400 - 1 = 0.381 and then 1, so two
    // zeros show that it was left alone.
    FrameConditioningStep (k.st, k.frame (false, false, 1000.0f));
    const float* tail = k.st.conditioningVector.data() + k.st.featureCount;
    EXPECT_EQ (tail[0], 0.0f);
    EXPECT_EQ (tail[1], 0.0f);
}

// ---- output step, slices and the spectral step ---------------------------------------------------

TEST (FrameConditioning, OutputPeriodThreeReusesOneOutputForThreeSlices)
{
    SynthSpec spec = neutralSpec();
    // Weights other than zero make the output change from run to run; with constant output, the
    // check for whether the network ran could not tell.
    spec.weightScale = 0.05f;
    spec.settings.tableDivisions = 3;
    const auto width = spec.mainFinalBias.size();
    // The network now gives three frames' worth of values at once. The two added slices have a
    // bias of -0.5.
    spec.mainFinalBias.resize (3 * width, -0.5f);
    Conditioning k (spec);
    const int32_t O = int32_t (3 * width);
    std::vector<float> previous = k.st.networkOutput;
    for (int f = 0; f < 7; ++f)
    {
        FrameConditioningStep (k.st, k.frame (true, true));
        const bool ran = k.st.networkOutput != previous;
        // The network runs on frames 0, 3 and 6; the frames between keep its output and move on to
        // the next slice.
        EXPECT_EQ (ran, f % 3 == 0) << "frame " << f;
        previous = k.st.networkOutput;
        // Frame 4 has remainder 1 and so reads from O / 3 on.
        const int32_t offset = (f % 3) * O / 3;
        for (int i = 0; i < 5; ++i)
        {
            const float v = k.st.networkOutput[size_t (offset + i)];
            // Undoes the normalisation: -1..1 maps back to -140..0 dB, so 0 becomes -70 dB. Band i
            // is at index i + 1.
            EXPECT_NEAR (k.st.spectral.periodicLevels[size_t (i + 1)], (v + 1.0f) * 0.5f * 140.0f - 140.0f, 1e-4f)
                << "frame " << f << " band " << i;
        }
    }
}

TEST (FrameConditioning, NoHarmonicsAdvancesTheNetworksAndLeavesTheMeasurement)
{
    SynthSpec spec = neutralSpec();
    spec.weightScale = 0.05f;
    // With a harmonic count of 0 there is nothing to synthesize or measure, but the networks still
    // have to advance, so that their history stays in step with the frames.
    spec.settings.featureKindSize = 0;
    Conditioning k (spec);
    FrameConditioningStep (k.st, k.frame (true, true));
    EXPECT_NE (k.st.networkOutput, std::vector<float> (k.st.networkOutput.size(), 0.0f));
    for (float v : k.analysis)
        ASSERT_EQ (v, 123.0f);
    EXPECT_EQ (k.level, 0.0f);
}

TEST (FrameConditioning, WithoutTheOutputStepEveryBandReadsSilence)
{
    SynthSpec spec = neutralSpec();
    Dorn::AnalysisConfig second = spec.analysis[0];
    second.fftSize = second.windowLength = 1024;
    second.bandCount = 7;
    // Its 7 bands follow those of the first setting in the measurement.
    spec.analysis.push_back (second);
    Conditioning k (spec);
    std::vector<float> secondary (100, 5.0f);
    auto f = k.frame (false, false);
    f.secondaryOut = secondary.data();
    FrameConditioningStep (k.st, f);
    // 47 is both settings together, 40 + 7 bands. Entries from there on keep the marker, so
    // nothing is written past the end.
    for (size_t i = 0; i < k.analysis.size(); ++i)
        EXPECT_EQ (k.analysis[i], i < 47 ? -140.0f : 123.0f) << i;
    for (size_t i = 0; i < secondary.size(); ++i)
        EXPECT_EQ (secondary[i], i < 80 ? -140.0f : 5.0f) << i;   // the secondary setting's 80 bands
    EXPECT_EQ (k.level, 0.0f);
}

// Looks at a newly created synthesizer: its frame counter equals the main network's warm-up steps,
// and its levels read -140 dB. This model has no pre-network, so the pitch delay and the
// pre-network's buffers stay empty.
TEST (FrameConditioning, PrimingFillsTheHistoryAndMeasuresSilence)
{
    const auto model = buildModel (neutralSpec());
    const auto synth = makeSynth (*model);
    ASSERT_NE (synth, nullptr);
    const auto& s = synth->signal;
    for (float v : s.bandLevels)
        ASSERT_EQ (v, -140.0f);
    for (float v : s.secondaryScratch)
        ASSERT_EQ (v, -140.0f);
    EXPECT_EQ (s.conditioningScalar, 0.0f);
    EXPECT_EQ (s.conditioning.frameCounter, uint32_t (Dorn::NetworkWarmupSteps (model->extraNetwork1)));
    EXPECT_TRUE (s.conditioning.pitchDelayRing.empty());
    EXPECT_TRUE (s.conditioning.preHidden.empty() && s.conditioning.preOutput.empty());
}

// ---- the pre-network's pitch delay -----------------------------------------------------------------

class PreNetworkDelay : public ::testing::TestWithParam<int>
{
};

// A centred pre-network answers late, so the spectral step must use the pitch that belongs to that
// answer. The test reads the pitch in use from the number of harmonics that sound.
TEST_P (PreNetworkDelay, SpectralStepGetsThePitchOfItsLatencyEarlier)
{
    const int dilation = GetParam();   // 0: a causal pre-network without latency
    SynthSpec spec = neutralSpec();
    spec.settings.featureKindSize = 200;
    spec.pre = true;
    spec.preShape = smallShape();
    if (dilation > 0)
    {
        spec.preShape.kind = Dorn::NetworkKind::centred;
        spec.preShape.dilations = { dilation };
    }
    Conditioning k (spec);
    const int v = k.st.preLatency;
    // A dilation of 4 gives a latency of 2 frames. The ring is that latency rounded up to a power
    // of two, and is left out when there is no latency.
    EXPECT_EQ (v, dilation / 2);
    EXPECT_EQ (k.st.pitchDelayRing.size(), v > 0 ? size_t (Dorn::nextPowerOfTwo (v)) : size_t (0));

    // 3600 cents (3520 Hz) leaves 4 harmonics below 16 kHz, 0 cents (440 Hz) 36.
    const float pitches[] = { 0, 3600, 0, 0, 3600, 3600, 0, 3600, 0, 0 };
    // Counts harmonics up to the first silent one, stopping at 199 to stay within the 200 set
    // above. At 440 Hz the 36th lies at 15840 Hz and the 37th, at 16280 Hz, is over the limit.
    auto harmonics = [&]
    {
        int count = 0;
        while (count < 199 && k.st.spectral.harmonicAmplitudes.data()[count] > 0.0f)
            ++count;
        return count;
    };
    for (int f = 0; f < 10; ++f)
    {
        FrameConditioningStep (k.st, k.frame (true, true, pitches[f]));
        // With a latency of 2, frame 3 uses the pitch of frame 1, 3600 cents, and so has 4
        // harmonics.
        const float used = f >= v ? pitches[f - v] : 0.0f;   // the ring starts at 0 cents
        EXPECT_EQ (harmonics(), used == 0.0f ? 36 : 4) << "frame " << f << " latency " << v;
    }
}

// Dilations of 0, 2, 4 and 6 give latencies of 0, 1, 2 and 3 frames.
INSTANTIATE_TEST_SUITE_P (Latencies, PreNetworkDelay, ::testing::Values (0, 2, 4, 6));

// ---- analysis windows ---------------------------------------------------------------------------------

TEST (ConditioningSetUp, AnalysisWindowsSumToTwoInTheirFftLength)
{
    using spectraltest::analysisConfig;
    // Eight equal points in a 512-point FFT: centring puts them at (512 - 8) / 2 = 252 up to 259.
    auto rectangular = analysisConfig (32000.0f, 512);
    rectangular.windowKind = 0;
    rectangular.windowLength = 8;
    auto shortHann = analysisConfig (32000.0f, 4, 1);
    shortHann.windowLength = 4;
    shortHann.maxFrequency = 15000.0f;
    // A window shorter than its FFT: 400 points start at (512 - 400) / 2 = 56.
    auto placed = analysisConfig (32000.0f, 512);
    placed.windowLength = 400;
    spectraltest::Spectral s (spectraltest::bands (10, 5),
                              std::vector<AnalysisConfig> { analysisConfig(), rectangular, shortHann, placed }, 4);
    const auto& w = s.st.analysisWindows;
    ASSERT_EQ (w.size(), 4u);
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ (w[1][size_t (i)], i >= 252 && i < 260 ? 0.25f : 0.0f) << i;   // 2 / 8, centred
    // The periodic Hann of 4 points already sums to 2, so scaling leaves it as it is.
    const float hann4[] = { 0.0f, 0.5f, 1.0f, 0.5f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (w[2][size_t (i)], hann4[i], 1e-7f) << i;
    double sum = 0.0;
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ (w[3][size_t (i)] != 0.0f, i > 56 && i <= 455)
            << i;   // floats 56..455; the periodic Hann starts at 0
        sum += w[3][size_t (i)];
    }
    // A periodic Hann of 400 points sums to 200 and so is scaled by 0.01. With a sum of 2, the
    // level measured for a steady sine doesn't depend on the window's length.
    EXPECT_NEAR (sum, 2.0, 1e-5);
}
}   // namespace

}   // namespace frameConditioningTest
