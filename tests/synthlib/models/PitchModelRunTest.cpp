// The pitch model's phrase run: the leading columns of every row, breath merging and the gate, the
// note-pitch encoding, the frame counts, the caller's matrix, and the features against a plain
// evaluation of the frame network.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/SequenceInference.h"
#include "tests/synthlib/core/KernelTestSupport.h"
#include "tests/synthlib/core/ReferenceNetwork.h"
#include "tests/synthlib/models/PitchFixtures.h"

namespace pitchModelRunTest
{

using namespace Dorn;
using namespace Dorn::pitchtest;

namespace
{
/** A frame period that binary fractions hold exactly: 256 samples at 32768 Hz = 1/128 s. */
constexpr double P = 1.0 / 128.0;

// With this shape each frame time is a multiple of 1/128, which float and double both hold
// exactly. Durations and frame positions can then be compared with plain equality, which the
// default period of 240 / 48000 would not allow.
voicegen::PitchModelShape exactPeriodShape()
{
    voicegen::PitchModelShape s;
    s.sampleRate = 32768.0f;
    s.hopSize = 256;
    return s;
}

// The eight timings become six entries, since two breaths are absorbed, and the last end of 20 x P
// gives 20 rows. The test covers the nine leading columns; the feature columns behind them have
// their own test.
TEST (PitchModelRun, LeadingColumnsFollowTheMergedTimings)
{
    const auto shape = exactPeriodShape();
    const auto model = create (voicegen::PitchModelFile (shape, voicegen::PitchWeights::seeded));
    ASSERT_NE (model, nullptr);
    // symbol ids: sil 0, a 2, k 7, n 10
    const std::vector<PhonemeTiming> list {
        timing (0 * P, 4 * P, 0.0f, "sil", 1, 0),       timing (4 * P, 6 * P, 0.0f, "br", 0, 0),
        timing (6 * P, 8 * P, 6100.0f, "k", 1, 0),      timing (8 * P, 12 * P, 6100.0f, "a", 0, 1),
        timing (12 * P, 14 * P, 6000.0f, "n", 0, 0),    timing (14 * P, 16 * P, 6000.0f, "-", 0, 1),
        timing (16 * P, 18 * P, -10000.0f, "br", 1, 1), timing (18 * P, 20 * P, 0.0f, "br", 0, 0),
    };
    int32_t frames = 0;
    const auto rows = runCurve (model.get(), list, frames);
    ASSERT_EQ (frames, 20);

    // Expected per merged entry: first frame, frame count, then columns 0 to 7 (column 8 is j x P).
    const struct
    {
        // A merged entry keeps the pitch and flags of its first part. The last entry shows it:
        // pitch -10000, note start 1 and vowel 1 come from the first breath, not the zeros of the
        // second. Its gate is still 0, because silence closes the gate even when the vowel flag is
        // set.
        int first, count;
        float pitch, gate, symbol, noteStart, vowel, special, continuation, duration;
    } entries[] = {
        { 0, 6, 0.0f, 0, 0, 1, 0, 0, 0, float (6 * P) },         // sil + br
        { 6, 2, 6100.0f, 0, 7, 1, 0, 0, 0, float (2 * P) },      // k
        { 8, 4, 6100.0f, 1, 2, 0, 1, 1, 0, float (4 * P) },      // a
        { 12, 2, 6000.0f, 1, 10, 0, 0, 0, 0, float (2 * P) },    // n after a 100-cent drop
        { 14, 2, 6000.0f, 1, 10, 0, 1, 0, 1, float (2 * P) },    // "-" repeats the symbol
        { 16, 4, -10000.0f, 0, 0, 1, 1, 0, 0, float (4 * P) },   // br + br as one sil
    };
    // A row is the 8 feature columns of this model behind the 9 leading ones.
    const int stride = 8 + 9;
    for (const auto& e : entries)
        for (int j = 0; j < e.count; ++j)
        {
            const float* row = rows.data() + (e.first + j) * stride;
            SCOPED_TRACE (e.first + j);
            // The last column restarts at 0 with each entry. Row 19 is the fourth row of the entry
            // starting at 16, so it expects 3 x P, or 0.0234375 s.
            const float expected[] = { e.pitch,   e.gate,         e.symbol,   e.noteStart,  e.vowel,
                                       e.special, e.continuation, e.duration, float (j * P) };
            for (int c = 0; c < 9; ++c)
                EXPECT_EQ (row[c], expected[c]) << "column " << c;
        }
}

// A breath directly after "sil" extends that entry to the breath's end. Any other breath turns
// into a new "sil", which the breaths after it then extend. Both spellings must match exactly, so
// "Br", "BR" and "SIL" take no part in the merging.
TEST (PitchModelRun, BreathsMergeIntoSilence)
{
    // MergeBreaths accepts this local type, so symbol, start and end are the fields it needs from
    // an entry.
    struct Entry
    {
        std::string symbol;
        double start, end;
    };
    const struct
    {
        const char* what;
        std::vector<Entry> in, out;
    } cases[] = {
        { "two breaths after a silence",
          { { "sil", 0, 1 }, { "br", 1, 2 }, { "br", 2, 3 }, { "a", 3, 4 } },
          { { "sil", 0, 3 }, { "a", 3, 4 } } },
        { "a leading breath", { { "br", 0, 1 }, { "a", 1, 2 } }, { { "sil", 0, 1 }, { "a", 1, 2 } } },
        { "breaths after a sound",
          { { "a", 0, 1 }, { "br", 1, 2 }, { "br", 2, 3 } },
          { { "a", 0, 1 }, { "sil", 1, 3 } } },
        { "only lower-case breaths merge",
          { { "sil", 0, 1 }, { "Br", 1, 2 }, { "BR", 2, 3 } },
          { { "sil", 0, 1 }, { "Br", 1, 2 }, { "BR", 2, 3 } } },
        { "a breath after SIL stands alone",
          { { "SIL", 0, 1 }, { "br", 1, 2 } },
          { { "SIL", 0, 1 }, { "sil", 1, 2 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto merged = MergeBreaths (c.in);
        // The sizes must agree before the loop, which indexes both lists by the merged size.
        ASSERT_EQ (merged.size(), c.out.size());
        for (size_t i = 0; i < merged.size(); ++i)
        {
            EXPECT_EQ (merged[i].symbol, c.out[i].symbol);
            EXPECT_EQ (merged[i].start, c.out[i].start);
            EXPECT_EQ (merged[i].end, c.out[i].end);
        }
    }
}

// The cases fix the rule for an entry's gate. Exact "sil" gives 0, and a set vowel flag otherwise
// gives 1. An unflagged nasal, glide or liquid gives 1 when the pitch falls by at least 50 cents
// from a vowel, a voiced plosive or a voiced affricate. Other spellings of silence and breath give
// 1, unlike the lower-case "sil".
TEST (PitchModelRun, GateFollowsSilenceStepsDownAndVowels)
{
    // Fills the three fields that the cases vary and leaves the rest of the span at its initial
    // values.
    auto span = [] (const char* symbol, double pitch, int vowel)
    {
        PhonemeSpan s;
        s.symbol = symbol;
        s.pitch = pitch;
        s.vowel = uint8_t (vowel);
        return s;
    };
    // Several cases differ from a neighbour in one respect. A drop of 40 cents gives 0 until the
    // vowel flag is set, and a drop of exactly 50 cents already counts. After "k" or "sil" the
    // same nasal stays at 0 in spite of a 100-cent drop.
    const struct
    {
        const char* what;
        PhonemeSpan previous, entry;
        float gate;
    } cases[] = {
        { "SIL", span ("a", 0, 1), span ("SIL", 0, 0), 1.0f },
        { "Sil", span ("a", 0, 1), span ("Sil", 0, 0), 1.0f },
        { "BR", span ("a", 0, 1), span ("BR", 0, 0), 1.0f },
        { "Br", span ("a", 0, 1), span ("Br", 0, 0), 1.0f },
        { "sil even with its vowel flag", span ("a", 0, 1), span ("sil", 0, 1), 0.0f },
        { "nasal 100 cents below a vowel", span ("a", 6100, 1), span ("n", 6000, 0), 1.0f },
        { "nasal 40 cents below a vowel", span ("a", 6040, 1), span ("n", 6000, 0), 0.0f },
        { "nasal 40 cents below a vowel, flagged", span ("a", 6040, 1), span ("n", 6000, 1), 1.0f },
        { "exactly 50 cents down", span ("a", 6050, 1), span ("n", 6000, 0), 1.0f },
        { "glide after a voiced plosive", span ("g", 6100, 0), span ("y", 6000, 0), 1.0f },
        { "liquid after a voiced affricate", span ("jh", 6100, 0), span ("r", 6000, 0), 1.0f },
        { "nasal after a voiceless plosive", span ("k", 6100, 0), span ("n", 6000, 0), 0.0f },
        { "voiced fricative after a vowel", span ("a", 6100, 1), span ("z", 6000, 0), 0.0f },
        { "nasal after silence", span ("sil", 6100, 0), span ("n", 6000, 0), 0.0f },
        { "vowel", span ("k", 0, 0), span ("a", 0, 1), 1.0f },
        { "consonant", span ("k", 0, 0), span ("s", 0, 0), 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The previous entry sits at index 0 and the entry under test at index 1, since the gate
        // depends on both.
        EXPECT_EQ (PitchGateValue ({ c.previous, c.entry }, 1), c.gate);
    }
    EXPECT_EQ (PitchGateValue ({ span ("n", 6000, 0) }, 0), 0.0f);   // no previous entry
}

TEST (PitchModelRun, NoteEncodingIsAGaussianOverTheBins)
{
    PitchModelConfig c;
    c.pitchBinCount = 4;
    c.minPitch = 0.0f;
    c.maxPitch = 400.0f;
    float encoding[4] = {};
    PitchNoteEncoding (c, 100.0f, encoding);
    // Four bins over 0 to 400 have their centres at 0, 100, 200 and 300, so none sits on the
    // maximum. The deviation is 100 cents: bins 100 away from the note give exp(-0.5), and the bin
    // 200 away gives exp(-2).
    const float expected[] = { std::exp (-0.5f), 1.0f, std::exp (-0.5f), std::exp (-2.0f) };
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ (encoding[k], expected[k]) << k;
}

TEST (PitchModelRun, WritesAtMostTheRowsTheCallerHasRoomFor)
{
    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded));
    ASSERT_NE (model, nullptr);
    // One silence over 1.0 s at 240 / 48000 Hz: 200 frames, 201 table frames.
    std::vector<PhonemeTiming> list { timing (0.0, 1.0, 250.0f, "sil") };
    PhonemeTimingList timings { list.data(), 1 };
    const int stride = 8 + 9;
    // The row counts cover no room, one row, a cut phrase, an exact fit and spare room. The value
    // 201 also checks that the extra table frame is not handed out as a row.
    for (int32_t room : { 0, 1, 150, 200, 201, 300 })
    {
        SCOPED_TRACE (room);
        // One row more than the model is told about acts as a guard, and it keeps the buffer
        // non-empty when the room is 0. The fill value -7 is one that the untouched part must
        // still hold afterwards.
        std::vector<float> rows (size_t (room + 1) * stride, -7.0f);
        FrameMatrix curve { rows.data(), room, stride };
        ASSERT_EQ (PitchModelRun (model.get(), &timings, &curve), 0);
        // The frame count in the matrix is capacity on the way in and rows written on the way out.
        // With room for 150 the run still succeeds and reports 150, and with room for 300 it
        // reports 200.
        const int32_t written = std::min (room, 200);
        EXPECT_EQ (curve.frames, written);
        for (int32_t r = 0; r < written; ++r)
            EXPECT_EQ (rows[size_t (r) * stride], 250.0f);
        for (size_t i = size_t (written) * stride; i < rows.size(); ++i)
            ASSERT_EQ (rows[i], -7.0f) << "past the rows written, at " << i;
    }
}

TEST (PitchModelRun, RowsStayWidthPlusNineApartAndABadMatrixIsRefused)
{
    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded));
    ASSERT_NE (model, nullptr);
    std::vector<PhonemeTiming> list { timing (0.0, 0.05, 100.0f, "sil"), timing (0.05, 0.1, 200.0f, "a", 1, 1) };
    PhonemeTimingList timings { list.data(), 2 };
    int32_t frames = 0;
    // The reference run uses the model's own stride of 17.
    const auto packed = runCurve (model.get(), list, frames);
    ASSERT_EQ (frames, 20);

    std::vector<float> rows (20 * 40, -7.0f);
    // A stride of 40 is accepted, yet row r still begins at r x 17 and not at r x 40. The 20 rows
    // therefore fill the first 340 floats, as the comparison with the packed run requires.
    FrameMatrix wide { rows.data(), 20, 40 };
    ASSERT_EQ (PitchModelRun (model.get(), &timings, &wide), 0);
    EXPECT_EQ (std::vector<float> (rows.begin(), rows.begin() + 20 * 17), packed);

    const struct
    {
        const char* what;
        FrameMatrix curve;
    } refused[] = {
        { "a stride below width + 9", { rows.data(), 20, 16 } },
        { "a negative row count", { rows.data(), -1, 17 } },
        { "rows without data", { nullptr, 20, 17 } },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        // The wide run left values in this buffer, so it is filled again before each case.
        // Otherwise the check that a refused call writes nothing would compare against old rows.
        std::fill (rows.begin(), rows.end(), -7.0f);
        // The run may change the frame count, so it gets a copy and the original stays available
        // for comparison. A refusal must leave the count as it was, even when it is -1.
        FrameMatrix curve = c.curve;
        EXPECT_EQ (PitchModelRun (model.get(), &timings, &curve), -1);
        EXPECT_EQ (curve.frames, c.curve.frames);
        EXPECT_EQ (rows, std::vector<float> (rows.size(), -7.0f));
    }
    // This matrix is valid, so each of the remaining refusals comes from the one bad argument in
    // its call.
    FrameMatrix curve { rows.data(), 20, 17 };
    EXPECT_EQ (PitchModelRun (nullptr, &timings, &curve), -1);
    EXPECT_EQ (PitchModelRun (model.get(), nullptr, &curve), -1);
    EXPECT_EQ (PitchModelRun (model.get(), &timings, nullptr), -1);
    PhonemeTimingList negative { list.data(), -1 };
    EXPECT_EQ (PitchModelRun (model.get(), &negative, &curve), -1);
}

// A phrase without frames is a success: the run returns 0, sets the row count from 4 to 0 and
// leaves the buffer alone. A phrase of 0.004 s is 0.8 of a 0.005 s frame, which truncates to none.
// Continuations with no symbol before them to repeat also give no rows.
TEST (PitchModelRun, PhrasesWithoutFramesWriteNoRows)
{
    const auto model = create (voicegen::PitchModelFile ({}, voicegen::PitchWeights::seeded));
    ASSERT_NE (model, nullptr);
    const struct
    {
        const char* what;
        std::vector<PhonemeTiming> list;
    } cases[] = {
        { "an empty list", {} },
        { "continuations only", { timing (0.0, 0.1, 0.0f, "-"), timing (0.1, 0.2, 0.0f, "-") } },
        { "shorter than a frame", { timing (0.0, 0.004, 0.0f, "sil") } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto list = c.list;
        PhonemeTimingList timings { list.data(), int32_t (list.size()) };
        std::vector<float> rows (17 * 4, -7.0f);
        FrameMatrix curve { rows.data(), 4, 17 };
        EXPECT_EQ (PitchModelRun (model.get(), &timings, &curve), 0);
        EXPECT_EQ (curve.frames, 0);
        EXPECT_EQ (rows, std::vector<float> (rows.size(), -7.0f));
    }
}

/** The features recomputed apart from the run: the dense layers in double precision, the frame
    network through the reference evaluation, aligned by its latency. */
std::vector<float> referenceFeatures (const voicegen::PitchModelShape& shape, const voicegen::PitchModelParts& parts,
                                      const PitchModel& model, const std::vector<SequenceEntry>& cleaned,
                                      const std::vector<float>& notePitch, const std::vector<float>& gate)
{
    // SequenceForward expects the second network's state in the first slot and the main network's
    // in the second. Without a second network the first slot stays zeroed.
    NetworkState states[2] {};
    ScopedArena arena (16 << 20);
    if (model.sequence.secondNetworkPresent)
        NetworkStateCreate (model.sequence.secondNetwork, states[0], arena.arena);
    NetworkStateCreate (model.sequence.mainNetwork, states[1], arena.arena);
    std::vector<float> sequence;
    int32_t frames = 0;
    // This stage runs the library's own code, so the comparison covers the dense layers, the note
    // encoding and the frame network, but not the sequence output they start from.
    SequenceForward (sequence, model.sequence, cleaned.data(), int32_t (cleaned.size()), frames, states);

    const int W = shape.sequenceWidth, H = shape.hiddenWidth, Fw = shape.featureWidth, N = shape.pitchBinCount;
    const int width = shape.curveWidth;
    // Builds the frame network's input for one frame: the dense features, then the pitch bins,
    // then the gate if the shape has one. It reads all W columns of the sequence row, so it fits
    // shapes whose dense layer takes the full sequence width.
    auto inputRow = [&] (int f)
    {
        const float* row = sequence.data() + size_t (f) * size_t (W);
        std::vector<double> hidden (static_cast<size_t> (H));
        for (int c = 0; c < H; ++c)
        {
            // The builder's tensors are output-major: the weight from input r to output c is at c
            // x W + r.
            double sum = parts.hiddenBias[size_t (c)];
            for (int r = 0; r < W; ++r)
                sum += double (parts.hiddenWeights[size_t (c * W + r)]) * row[r];
            hidden[size_t (c)] = std::tanh (sum);
        }
        std::vector<float> input;
        for (int c = 0; c < Fw; ++c)
        {
            double sum = parts.featureBias[size_t (c)];
            for (int r = 0; r < H; ++r)
                sum += double (parts.featureWeights[size_t (c * H + r)]) * hidden[size_t (r)];
            input.push_back (float (std::tanh (sum)));
        }
        for (int k = 0; k < N; ++k)
        {
            // The centres start at the minimum and stop one step short of the maximum. For 16 bins
            // over -4800 to 4800 the step is 600 and the last centre is 4200.
            const double centre = double (k) * (double (shape.maxPitch) - shape.minPitch) / N + shape.minPitch;
            const double x = centre - notePitch[size_t (f)];
            // The gate scales every bin, so a closed gate removes the note pitch from the input
            // altogether.
            input.push_back (float (std::exp (-x * x / 20000.0) * gate[size_t (f)]));
        }
        if (shape.gateInput)
            input.push_back (gate[size_t (f)]);
        return input;
    };

    reference::Network net (parts.frameShape, parts.frame, true);
    const std::vector<float> none;
    // The network is stepped on the first frame's input until its history is filled, so frame 0
    // does not see an empty past. The step count comes from the loaded model, to warm up as long
    // as that network needs.
    const auto first = inputRow (0);
    for (int s = 0; s < NetworkWarmupSteps (model.frame.network); ++s)
        net.step (first, none, 0);
    std::vector<float> features (size_t (frames) * size_t (width));
    const int D = net.latency();
    // Output for frame i appears D steps later, so the loop runs D steps beyond the phrase and
    // repeats the last input row. With 60 frames and a latency of 2, steps 0 and 1 are dropped and
    // step 61 yields frame 59.
    for (int i = 0; i < frames + D; ++i)
    {
        const auto skip = net.step (inputRow (std::min (i, frames - 1)), none, 0);
        const auto out = net.output (skip);
        if (i >= D)
            std::copy (out.begin(), out.end(), features.begin() + (i - D) * width);
    }
    return features;
}

TEST (PitchModelRun, FeaturesMatchAPlainEvaluationOfTheFrameNetwork)
{
    const struct
    {
        const char* what;
        Dorn::NetworkKind kind;
        std::vector<int> dilations;
        int latency;
    } networks[] = {
        { "causal", Dorn::NetworkKind::causal, { 1, 2, 4 }, 0 },
        { "centred, two frames late", Dorn::NetworkKind::centred, { 2, 2 }, 2 },
    };
    // sil, br (merged), k, a, "-", a, n after a drop (gate 1), a: gates 0 and 1 both occur
    const std::vector<PhonemeTiming> list {
        timing (0.0, 0.03, 6200.0f, "sil"),      timing (0.03, 0.05, 6200.0f, "br"),
        timing (0.05, 0.08, 6200.0f, "k", 1),    timing (0.08, 0.12, 6200.0f, "a", 0, 1),
        timing (0.12, 0.16, 6200.0f, "-", 0, 1), timing (0.16, 0.2, 6200.0f, "a", 1, 1),
        timing (0.2, 0.23, 6000.0f, "n"),        timing (0.23, 0.3, 6000.0f, "a", 0, 1),
    };
    // The timings above as the sequence stage receives them: "sil" and "br" are one entry ending
    // at 0.05, and "-" has extended the "a" before it to 0.16. This list is written by hand and
    // must follow any change to the timings.
    const std::vector<SequenceEntry> cleaned { { 0.0, 0.05, "sil", 0 }, { 0.05, 0.08, "k", 0 }, { 0.08, 0.16, "a", 0 },
                                               { 0.16, 0.2, "a", 0 },   { 0.2, 0.23, "n", 0 },  { 0.23, 0.3, "a", 0 } };
    for (const auto& n : networks)
    {
        SCOPED_TRACE (n.what);
        voicegen::PitchModelShape shape;
        shape.frameNetwork.kind = n.kind;
        shape.frameNetwork.dilations = n.dilations;
        auto parts = voicegen::PitchModelTensors (shape, voicegen::PitchWeights::seeded, 21);
        // Weights that half-precision storage keeps exactly, so every kernel level computes the same.
        voicegen::NetworkTensorsRoundToHalf (parts.frame);
        voicegen::NetworkTensorsRoundToHalf (parts.main);
        for (int level : kerneltest::availableLevels())
        {
            SCOPED_TRACE (level);
            const auto model = loadAtLevel (shape, parts, level);
            ASSERT_NE (model, nullptr);
            // Confirms that the second case really has a delay, so that the alignment by latency
            // is put to use.
            ASSERT_EQ (NetworkLatency (model->frame.network), n.latency);
            int32_t frames = 0;
            const auto rows = runCurve (model.get(), list, frames);
            ASSERT_EQ (frames, 60);

            // Note pitch and gate are taken from the run's own columns 0 and 1. The features can
            // then be judged apart from how those two were derived, and the four gate checks below
            // make sure both gate values occur.
            std::vector<float> notePitch, gate;
            for (int f = 0; f < frames; ++f)
            {
                notePitch.push_back (rows[size_t (f) * 17]);
                gate.push_back (rows[size_t (f) * 17 + 1]);
            }
            EXPECT_EQ (gate[0], 0.0f);
            EXPECT_EQ (gate[17], 1.0f);
            EXPECT_EQ (gate[12], 0.0f);   // "k"
            EXPECT_EQ (gate[42], 1.0f);   // "n" after a 200-cent drop from a vowel
            const auto expected = referenceFeatures (shape, parts, *model, cleaned, notePitch, gate);
            // Run rows are 17 floats wide with the features from column 9, while reference rows
            // hold the 8 features alone. The tolerance allows for the dense layers being summed in
            // double precision here.
            for (int f = 0; f < frames; ++f)
                for (int c = 0; c < 8; ++c)
                    ASSERT_NEAR (rows[size_t (f) * 17 + 9 + size_t (c)], expected[size_t (f) * 8 + size_t (c)], 1e-5)
                        << "frame " << f << " feature " << c;
        }
    }
}
}   // namespace

}   // namespace pitchModelRunTest
