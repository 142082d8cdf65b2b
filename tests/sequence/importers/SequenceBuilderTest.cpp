// The running state the note-by-note readers share: time signatures given by tick or by measure, in
// any order and mixed, gathered and merged when the list is next used, against the rule each change
// follows when it is placed alone.
#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/SequenceBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace sequenceBuilderTest
{

using namespace QO;

namespace
{
constexpr int32_t kQ = 480;

// A change given by its tick, placed alone: at the measure its tick falls in under the list so far
// (0 before or at the first entry, an entry's own measure at its tick, else counted on from the entry
// before), then inserted by that measure.
void placeAlone (std::vector<TimeSignatureEntry>& list, uint32_t tick, int32_t numerator, int32_t denominator)
{
    uint32_t measure = 0;
    const auto it =
        std::find_if (list.begin(), list.end(), [tick] (const TimeSignatureEntry& e) { return e.tick >= tick; });
    if (it != list.begin() && it != list.end() && it->tick == tick)
        measure = it->measureIndex;
    else if (it != list.begin())
    {
        const auto& p = *(it - 1);
        measure = p.measureIndex + (tick - p.tick) / measureLengthTicks (kQ, p);
    }
    insertTimeSignature (list, kQ, { measure, numerator, denominator });
}

struct Change
{
    uint32_t at;   // tick or measure
    int32_t numerator, denominator;
};
}   // namespace

TEST (SequenceBuilder, SignaturesByTickGoInInTickOrderAndByMeasureAsGiven)
{
    // Rounds of batches: changes by measure go in one by one in file order; changes by tick go in in
    // tick order (file order at one tick), each placed alone. Small ranges make ties at one tick or
    // measure, changes inside measures and before the first entry common.
    std::mt19937 random (66);
    const auto pick = [&random] (uint32_t n) { return uint32_t (random() % n); };
    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        SequenceBuilder builder (kQ, "test");
        std::vector<TimeSignatureEntry> expected;
        bool lastByTick = false;
        for (uint32_t batch = 1 + pick (4); batch > 0; --batch)
        {
            const bool byTick = pick (3) != 0;
            // A change of kind reads the list by itself; otherwise the list is read between batches.
            if (byTick == lastByTick || pick (2) == 0)
                builder.timeSignatures();
            lastByTick = byTick;
            const uint32_t range = round % 2 == 0 ? 6 : 40;
            std::vector<Change> changes;
            for (uint32_t k = pick (10); k > 0; --k)
                changes.push_back ({ byTick ? pick (range) * (kQ / 2) + (pick (4) == 0 ? pick (kQ) : 0) : pick (range),
                                     int32_t (1 + pick (7)), int32_t (1u << pick (4)) });
            for (const auto& c : changes)
                byTick ? builder.insertTimeSignatureAtTick (c.at, c.numerator, c.denominator)
                       : builder.insertTimeSignatureAtMeasure (c.at, c.numerator, c.denominator);
            if (byTick)
            {
                std::stable_sort (changes.begin(), changes.end(),
                                  [] (const Change& a, const Change& b) { return a.at < b.at; });
                for (const auto& c : changes)
                    placeAlone (expected, c.at, c.numerator, c.denominator);
            }
            else
                for (const auto& c : changes)
                    insertTimeSignature (expected, kQ, { c.at, c.numerator, c.denominator });
        }

        // Notes find the signature in force as a walk over the list finds it.
        const auto tempo = makeTempoList();
        for (uint32_t k = 0; k < 6; ++k)
        {
            const uint32_t onset = builder.cursor + pick (3 * kQ);
            builder.appendNote (onset, 10, 60, "a", "a");
            ImportedNote walked;
            initImportedNote (walked, onset, onset + 10, 10, 60, { tempo, kQ, kQ, expected, kQ });
            EXPECT_EQ (builder.importedNotes().back().numerator, walked.numerator) << onset;
            EXPECT_EQ (builder.importedNotes().back().placeInMeasure, walked.placeInMeasure) << onset;
        }

        const auto& signatures = builder.timeSignatures();
        ASSERT_EQ (signatures.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (signatures[i].tick, expected[i].tick) << i;
            EXPECT_EQ (signatures[i].measureIndex, expected[i].measureIndex) << i;
            EXPECT_EQ (signatures[i].numerator, expected[i].numerator) << i;
            EXPECT_EQ (signatures[i].denominator, expected[i].denominator) << i;
        }
    }
}

TEST (SequenceBuilder, ImpossibleSignaturesAreRefusedWhenGiven)
{
    // Refused at once, in words that place the change, before any list is built.
    SequenceBuilder builder (kQ, "test");
    builder.insertTimeSignatureAtTick (0, 4, 4);
    const struct
    {
        bool byTick;
        uint32_t at;
        int32_t numerator, denominator;
        const char* message;
    } cases[] = {
        { true, 1920, 0, 4, "test: the time signature 0/4 at tick 1920 is not allowed" },
        { true, 1920, 1, 1 << 30, "test: the time signature 1/1073741824 at tick 1920 leaves a measure of no ticks" },
        { false, 2, 3, -4, "test: the time signature 3/-4 at measure 3 is not allowed" },
    };
    for (const auto& c : cases)
    {
        try
        {
            c.byTick ? builder.insertTimeSignatureAtTick (c.at, c.numerator, c.denominator)
                     : builder.insertTimeSignatureAtMeasure (c.at, c.numerator, c.denominator);
            ADD_FAILURE() << "no error: " << c.message;
        }
        catch (const SequenceError& e)
        {
            EXPECT_STREQ (e.what(), c.message);
        }
    }
    ASSERT_EQ (builder.timeSignatures().size(), 1u);
}

}   // namespace sequenceBuilderTest
