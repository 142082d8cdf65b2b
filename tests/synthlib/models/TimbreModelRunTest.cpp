// The timbre phrase run: the seven context columns frame by frame, the features against a direct
// whole-sequence inference, constant models, the caller's matrix limits and refusals.
#include "tests/synthlib/models/TimbreFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/NetworkStep.h"

namespace timbreModelRunTest
{

using namespace timbretest;
using voicegen::TimbreModelShape;
using voicegen::TimbreWeights;

namespace
{
// Runs whole phrases through created models and checks the matrix that the caller hands in. Each
// matrix starts out filled with one sentinel value, which shows afterwards which cells the run
// wrote. A row holds seven context columns followed by the features, and the tests check the two
// parts separately: features against a direct inference or known biases, context columns against a
// table of entries. The refusal tests expect -1 together with an unchanged matrix and frame count.
constexpr float kSentinel = -12345.0f;

/** A matrix of `frames` rows of `stride` floats, every value the sentinel. */
struct Matrix
{
    // The extra value keeps the buffer non-empty for a matrix without rows, so its data pointer
    // stays usable, and it guards the cell after the last row. Negative sizes count as 0 here but
    // reach the matrix record unchanged.
    Matrix (int32_t frames, int32_t stride)
        : values (size_t (std::max (frames, 0)) * size_t (std::max (stride, 0)) + 1, kSentinel)
        , matrix { values.data(), frames, stride }
    {
    }
    // The product is formed in 64 bits. The row index is not checked, so the caller has to stay
    // inside the allocated rows.
    const float* row (int32_t r) const { return values.data() + int64_t (r) * matrix.stride; }
    bool untouched() const
    {
        return std::all_of (values.begin(), values.end(), [] (float v) { return v == kSentinel; });
    }

    // Has to be declared before the matrix record: members are initialised in this order, and the
    // record takes its pointer from this vector.
    std::vector<float> values;
    FrameMatrix matrix;
};

// The run replaces the matrix's frame count by the number of rows it wrote, so callers read
// m.matrix.frames afterwards; the stride and the buffer size stay those of the constructor.
int32_t run (const TimbreModel* model, const std::vector<PhonemeTiming>& timings, Matrix& m)
{
    const PhonemeTimingList list { const_cast<PhonemeTiming*> (timings.data()), int32_t (timings.size()) };
    return TimbreModelRun (model, &list, &m.matrix);
}

int32_t frameCount (const TimbreModel* model, const std::vector<PhonemeTiming>& timings)
{
    const PhonemeTimingList list { const_cast<PhonemeTiming*> (timings.data()), int32_t (timings.size()) };
    return TimbreModelGetFrameCount (model, &list);
}

int32_t stride (const TimbreModel& model)
{
    return model.featureWidth() + 7;
}

// The phrase ends at 1.4013 s, which is 280.26 periods of 0.005 s and so 280 rows. It has one
// continuation and both spellings of the silence symbol.
const std::vector<PhonemeTiming> kPhrase {
    timing ("sil", 0.0, 0.3013, -1),    timing ("k", 0.3013, 0.3513, 2), timing ("a", 0.3513, 0.6013, 2),
    timing ("-", 0.6013, 0.7013, 3),    timing ("s", 0.7013, 0.7813, 4), timing ("i", 0.7813, 1.1013, 4),
    timing ("SIL", 1.1013, 1.4013, -1),
};
}   // namespace

// Repeats the inference by hand on the same loaded model and compares the feature columns bit for
// bit, so a difference comes from how the run prepares entries, states or rows and not from the
// weights.
TEST (TimbreModelRun, FeatureColumnsEqualADirectWholeSequenceRun)
{
    TimbreModelShape second = kindShape (0), recurrent = kindShape (0), both = kindShape (0);
    second.secondNetwork = true;
    recurrent.recurrent = true;
    both.secondNetwork = both.recurrent = true;
    both.form = voicegen::TensorForm::f16;
    struct Case
    {
        const char* name;
        TimbreModelShape shape;
    } const cases[] = { { "main network only", kindShape (0) },
                        { "second network", second },
                        { "recurrent part", recurrent },
                        { "both, half-precision tensors", both },
                        { "kind 1", kindShape (1) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ModelPtr model = create (c.shape, TimbreWeights::seeded, 11);
        ASSERT_NE (model, nullptr);
        const int32_t W = model->featureWidth();

        // The same phrase straight through whole-sequence inference, continuations dropped.
        std::vector<Dorn::SequenceEntry> entries, kept;
        // strnlen stops at 8 because a symbol that fills its field has no terminator.
        for (const auto& t : kPhrase)
            entries.push_back ({ t.start, t.end, std::string (t.symbol, strnlen (t.symbol, 8)), t.phonemeValue });
        Dorn::CopyRecordsExceptName (kept, entries, "-");
        // The network states are placed in this arena, so it has to stay in scope until the
        // inference below is done.
        Dorn::ScopedArena scratch (Dorn::kTimbreRunScratchBytes);
        // Slot 0 belongs to the second network and stays zeroed when the model has none; slot 1
        // belongs to the main network.
        Dorn::NetworkState states[2] {};
        if (model->sequence.secondNetworkPresent)
            Dorn::NetworkStateCreate (model->sequence.secondNetwork, states[0], scratch.arena);
        Dorn::NetworkStateCreate (model->sequence.mainNetwork, states[1], scratch.arena);
        std::vector<float> direct;
        int32_t frames = 0;
        Dorn::SequenceForward (direct, model->sequence, kept.data(), int32_t (kept.size()), frames, states);
        ASSERT_EQ (frames, 280);   // trunc (1.4013 / 0.005)

        // Room for 400 rows where 280 are expected, so the row after the last one exists and can
        // be checked for the sentinel.
        Matrix m (400, stride (*model));
        ASSERT_EQ (run (model.get(), kPhrase, m), 0);
        ASSERT_EQ (m.matrix.frames, frames);
        EXPECT_EQ (frameCount (model.get(), kPhrase), frames);
        // The direct result is packed W floats to a row, while the matrix rows start with seven
        // context columns.
        for (int32_t r = 0; r < frames; ++r)
            ASSERT_EQ (
                std::memcmp (m.row (r) + 7, direct.data() + size_t (r) * size_t (W), sizeof (float) * size_t (W)), 0)
                << "row " << r;
        EXPECT_EQ (m.row (frames)[0], kSentinel);
        // The features change along the phrase (a seeded network is no constant).
        EXPECT_NE (std::memcmp (m.row (10) + 7, m.row (100) + 7, sizeof (float) * size_t (W)), 0);
    }
}

TEST (TimbreModelRun, ConstantModelFeaturesAreItsBiases)
{
    for (int32_t kind : { 0, 1 })
    {
        TimbreModelShape shape = kindShape (kind);
        // Both optional parts are switched on to show that they add nothing to the output of a
        // constant model.
        shape.secondNetwork = shape.recurrent = true;
        // The biases run 0.375, 0.3125, 0.25 and so on. Multiples of 1/16 are exact in float,
        // which is why the comparison below can ask for equality.
        for (int32_t i = 0; i < shape.featureWidth; ++i)
            shape.constantFeatures.push_back (0.375f - 0.0625f * float (i));
        const ModelPtr model = create (shape, TimbreWeights::constant);
        ASSERT_NE (model, nullptr);
        Matrix m (300, stride (*model));
        ASSERT_EQ (run (model.get(), kPhrase, m), 0);
        ASSERT_EQ (m.matrix.frames, 280);
        for (int32_t r = 0; r < m.matrix.frames; ++r)
            for (int32_t i = 0; i < shape.featureWidth; ++i)
                ASSERT_EQ (m.row (r)[7 + i], shape.constantFeatures[size_t (i)]) << "row " << r << " feature " << i;
    }
}

// Each kept entry takes the frames from the end frame of the one before (frame 0 for the first) up to
// ceil (end / T); continuations and gaps go to the entry before them.
TEST (TimbreModelRun, ContextColumnsFollowTheKeptEntries)
{
    TimbreModelShape shape = kindShape (0);
    shape.sampleRate = 48000.0f;
    shape.hopSize = 240;
    // The inventory has "sil" with id 4 and no "SIL", so the first two rows of the table tell a
    // lookup from the fixed id 0 of the pause.
    shape.phonemes = { { "sil", 4 }, { "br", 1 }, { "a", 2 }, { "i", 3 }, { "k", 5 } };
    const ModelPtr model = create (shape, TimbreWeights::zero);
    ASSERT_NE (model, nullptr);
    const float T = 240.0f / 48000.0f;   // just below 0.005
    // The odd 0.0013 s keeps the ends away from whole frames: 0.1013 / T is about 20.26, so the
    // first entry takes rows 0 to 20 and the next one starts at row 21.
    const std::vector<PhonemeTiming> timings {
        timing ("sil", 0.0213, 0.1013), timing ("SIL", 0.1013, 0.2013), timing ("-", 0.2013, 0.2513),
        timing ("Br", 0.2513, 0.3013),  timing ("!a", 0.3513, 0.4013),  timing ("zz", 0.4013, 0.5013),
        timing ("k", 0.5013, 0.6013),
    };
    struct Entry
    {
        // Both rows are inclusive. The last entry would reach up to row 120 by its ceiling, but
        // the phrase has just 120 rows, so it stops at row 119.
        int32_t firstRow, lastRow;
        float id, vowelOrPause;
        double start, end;   // after the continuation and the gap went to the entry before
    } const expected[] = {
        { 0, 20, 4, 0, 0.0213, 0.1013 },      // lower-case "sil" takes its id from the inventory
        { 21, 50, 0, 1, 0.1013, 0.2513 },     // "SIL": id 0, a pause; covers the dropped continuation
        { 51, 70, 1, 1, 0.2513, 0.3513 },     // "Br": id 1, a pause; covers the gap
        { 71, 80, 2, 0, 0.3513, 0.4013 },     // "!" is removed for the id, kept for the vowel test
        { 81, 100, 0, 0, 0.4013, 0.5013 },    // a symbol missing from the inventory: 0
        { 101, 119, 5, 0, 0.5013, 0.6013 },   // trunc (0.6013 / T) = 120 rows
    };
    Matrix m (200, stride (*model));
    ASSERT_EQ (run (model.get(), timings, m), 0);
    ASSERT_EQ (m.matrix.frames, 120);
    EXPECT_EQ (frameCount (model.get(), timings), 120);
    for (const auto& e : expected)
    {
        // The position column starts at the part of the start time that lies inside its frame:
        // 0.1013 s is frame 20 plus 0.0013 s. The product is formed in float and then widened;
        // another order of rounding could break the exact comparison below.
        const float q = float (std::trunc (e.start / double (T)));
        const float base = float (e.start - double (q * T));
        for (int32_t r = e.firstRow; r <= e.lastRow; ++r)
        {
            SCOPED_TRACE ("row " + std::to_string (r));
            const float* row = m.row (r);
            EXPECT_EQ (row[0], e.id);
            EXPECT_EQ (row[1], 0.0f);
            EXPECT_EQ (row[2], 0.0f);
            EXPECT_EQ (row[3], e.vowelOrPause);
            EXPECT_EQ (row[4], 0.0f);
            // The length includes what the entry took over: "SIL" gets 0.2513 - 0.1013, about 0.15
            // s.
            EXPECT_EQ (row[5], float (e.end - e.start));
            EXPECT_EQ (row[6], base + float (r - e.firstRow) * T);
        }
    }
    EXPECT_NEAR (m.row (0)[6], 0.0013, 1e-6);   // the first entry's frames start at 0
}

TEST (TimbreModelRun, MatrixLimitsAndRefusals)
{
    TimbreModelShape shape = kindShape (0);
    shape.sampleRate = 48000.0f;
    shape.hopSize = 240;
    const ModelPtr model = create (shape, TimbreWeights::seeded);
    ASSERT_NE (model, nullptr);
    const int32_t S = stride (*model);
    // Two entries that together last one second, which is 200 rows at this rate and hop.
    const std::vector<PhonemeTiming> second { timing ("sil", 0.0, 0.5), timing ("a", 0.5, 1.0) };

    struct Case
    {
        const char* name;
        std::vector<PhonemeTiming> timings;
        int32_t frames, stride;   // the matrix offered
        // A refusal has to leave the frame count as it was offered; a successful run sets it to
        // the smaller of the phrase's rows and the offered rows.
        int32_t result, rows;     // rows: the matrix's frame count afterwards
    };
    const Case cases[] = {
        { "one second at 48 kHz, hop 240", second, 300, S, 0, 200 },
        { "room for fewer rows", second, 50, S, 0, 50 },
        { "no room", second, 0, S, 0, 0 },
        { "a wider stride", second, 300, S + 5, 0, 200 },
        { "ends before the first frame period", { timing ("a", 0.0, 0.0049) }, 10, S, 0, 0 },
        { "an empty list", {}, 10, S, 0, 0 },
        { "continuations only", { timing ("-", 0.0, 0.5), timing ("-", 0.5, 1.0) }, 10, S, 0, 0 },
        { "a stride below W + 7", second, 300, S - 1, -1, 300 },
        { "a negative frame count", second, -1, S, -1, -1 },
        { "a negative end", { timing ("a", 0.0, -1.0) }, 10, S, -1, 10 },
        { "an end beyond 32-bit frame counts", { timing ("a", 0.0, 1e12) }, 10, S, -1, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One row more than offered is allocated as a guard, and the record is then set back to
        // the offered count, which may be 0 or -1.
        Matrix m (std::max (c.frames, 0) + 1, c.stride);
        m.matrix.frames = c.frames;
        EXPECT_EQ (run (model.get(), c.timings, m), c.result);
        EXPECT_EQ (m.matrix.frames, c.rows);
        // After success a cell has to hold the sentinel exactly when it lies below the written
        // rows or to the right of column S. The check runs both ways, so it also finds cells that
        // were left out.
        if (c.result != 0)
            EXPECT_TRUE (m.untouched());
        else
            for (int32_t r = 0; r <= std::max (c.frames, 0); ++r)
                for (int32_t col = 0; col < c.stride; ++col)
                    ASSERT_EQ (m.row (r)[col] == kSentinel, r >= c.rows || col >= S) << "row " << r << " col " << col;
    }

    Matrix m (10, S);
    PhonemeTimingList list { const_cast<PhonemeTiming*> (second.data()), 2 }, noEntries { nullptr, 2 },
        negative { const_cast<PhonemeTiming*> (second.data()), -1 };
    FrameMatrix noData { nullptr, 10, S };
    EXPECT_EQ (TimbreModelRun (nullptr, &list, &m.matrix), -1);
    EXPECT_EQ (TimbreModelRun (model.get(), nullptr, &m.matrix), -1);
    EXPECT_EQ (TimbreModelRun (model.get(), &list, nullptr), -1);
    EXPECT_EQ (TimbreModelRun (model.get(), &noEntries, &m.matrix), -1);
    EXPECT_EQ (TimbreModelRun (model.get(), &negative, &m.matrix), -1);
    EXPECT_EQ (TimbreModelRun (model.get(), &list, &noData), -1);
    // One matrix serves the refused calls above, so a write by one of them would show here.
    EXPECT_TRUE (m.untouched());
    EXPECT_EQ (m.matrix.frames, 10);
}

TEST (TimbreModelRun, StatesBeyondTheScratchArenaAnswerMinusOne)
{
    TimbreModelShape shape = kindShape (0);
    shape.mainNetwork.residualWidth = 128;
    shape.mainNetwork.dilations = { 512, 512 };   // two block rings of 1024 rows x 128 floats: 1 MiB
    // The model itself loads; its states are too large just for the run, which has to refuse
    // before it writes the first row.
    const ModelPtr model = create (shape, TimbreWeights::zero);
    ASSERT_NE (model, nullptr);
    Matrix m (300, stride (*model));
    EXPECT_EQ (run (model.get(), kPhrase, m), -1);
    EXPECT_EQ (m.matrix.frames, 300);
    EXPECT_TRUE (m.untouched());
}

}   // namespace timbreModelRunTest
