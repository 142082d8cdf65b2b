/*
 * Checks phrase timing in stages: notes become feature rows, rows plus network outputs become
 * phoneme spans, and the flat functions run the whole chain on a loaded model. The stage tests
 * feed one builder's result into the next, with zeros standing for the network output, so expected
 * times can be worked out by hand. The run tests load models from generated documents and compare
 * spans, breaths, capacities and error codes, and one recomputes the network in double precision.
 * The loading tests compare storage forms of the same weights and expect null for damaged
 * documents.
 */
#include "tests/synthlib/models/TimingFixtures.h"
#include "synthlib/core/Base64.h"
#include "synthlib/models/TimingAssembly.h"
#include "synthlib/models/TimingContext.h"
#include "synthlib/models/TimingModel.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <memory>

namespace timingModelTest
{

using namespace Dorn;

using namespace timingtest;

namespace
{
// Lets unique_ptr release a model through the flat API that created it. unique_ptr skips the
// deleter when it holds null, so a refused create needs no special case in the tests.
struct ModelDeleter
{
    void operator() (TimingModel* m) const { TimingModelDestroy (m); }
};
using ModelPtr = std::unique_ptr<TimingModel, ModelDeleter>;

// Passes the byte count separately, so the text is taken by length and not up to a terminator. The
// holder is null when the document is refused, which the loading tests compare against.
ModelPtr create (const std::string& text)
{
    return ModelPtr (TimingModelCreate (text.data(), (int32_t) text.size()));
}

// The input width is 82 because the context builder writes 82 features per row. With zero weights
// and biases the network output does not depend on the notes, so timings follow from the notes and
// the fixture's duration table alone. The default C of 2 admits singers 0 and 1.
ModelPtr zeroModel (int W = 8, int C = 2)
{
    return create (modelText (zeroWeights (82, W, C), 82, W, C));
}

// Follows the order a caller needs: ask for the count, size the buffer, then run. The list's count
// goes in as the capacity and comes back as the number written. The checks are EXPECT because
// gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<PhonemeTiming> run (const TimingModel* model, const std::vector<DornNote>& notes, bool postProcess,
                                float shiftScale = 0.0f, int singer = 0)
{
    TimingModelInput in { notes.data(), (int32_t) notes.size(), singer, (uint8_t) (postProcess ? 1 : 0), shiftScale };
    const int32_t count = TimingModelGetOutputCount (model, &in);
    EXPECT_GT (count, 0);
    // A refused input answers -1, which would become a huge size once cast to size_t, so it is
    // raised to 0 first.
    std::vector<PhonemeTiming> out ((size_t) std::max (count, 0));
    PhonemeTimingList list { out.data(), count };
    EXPECT_EQ (TimingModelRun (model, &in, &list), 0);
    EXPECT_EQ (list.count, count);
    return out;
}

// A symbol of eight characters fills its field and leaves no room for a terminator, so the length
// is bounded by the field.
std::string sym (const PhonemeTiming& t)
{
    return std::string (t.symbol, strnlen (t.symbol, 8));
}

// One wanted span, with its times in seconds.
struct Expected
{
    const char* symbol;
    double start, end;
};

// Returns void so that ASSERT_EQ can leave early: on a size mismatch the loop is skipped and
// got[i] stays in range. Only this helper is left then; the calling test carries on.
void expectTimings (const std::vector<PhonemeTiming>& got, std::initializer_list<Expected> want)
{
    ASSERT_EQ (got.size(), want.size());
    size_t i = 0;
    for (const auto& w : want)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (sym (got[i]), w.symbol);
        EXPECT_NEAR (got[i].start, w.start, 1e-6);
        EXPECT_NEAR (got[i].end, w.end, 1e-6);
        ++i;
    }
}

// The phrase shape the engine builds: a leading rest without phonemes, sung notes, a closing rest.
std::vector<DornNote> phrase (std::initializer_list<DornNote> sung, double closingStart, double closingEnd)
{
    // Needs at least one sung note, because the first one's start is read to end the leading rest.
    // A first note at 3.0 gives a rest from 0.0 to 3.0.
    std::vector<DornNote> notes { note (0.0, sung.begin()->start, 0.0f, "", true) };
    notes.insert (notes.end(), sung);
    // Unlike the leading rest, this one has a "sil" symbol and a pitch of -10000. The pitch checks
    // below show that this value does not reach the output.
    notes.push_back (note (closingStart, closingEnd, -10000.0f, "sil", true));
    return notes;
}
}   // namespace

// ---- context builder ---------------------------------------------------------------------

TEST (TimingContext, NamesSymbolsAndNuclei)
{
    // C3 is 60, so octave o and semitone s give 12 * (o + 2) + s: A#8 is 120 + 10 = 130 and Bb3 is
    // 60 + 10 = 70. "xx" stands for 129 in either case.
    const struct
    {
        const char* name;
        int32_t number;
    } names[] = { { "C3", 60 }, { "A#8", 130 }, { "Bb3", 70 }, { "xx", 129 }, { "XX", 129 }, { "C#-1", 37 } };
    for (const auto& n : names)
        EXPECT_EQ (Dorn::NoteNameToNumber (n.name), n.number) << n.name;
    // A name without an octave and a letter outside the scale are both errors, not a default
    // number.
    EXPECT_THROW (Dorn::NoteNameToNumber ("C"), std::invalid_argument);
    EXPECT_THROW (Dorn::NoteNameToNumber ("H3"), std::invalid_argument);

    // The expected values fit a ranking in which the more vowel-like symbol wins and the last of
    // equals is taken: "i" beats the earlier "a" at index 4, the second "n" beats "k", and "s"
    // beats the stops after it. An empty list has no nucleus and gives -1.
    const struct
    {
        std::vector<std::string> symbols;
        int32_t nucleus;
    } nuclei[] = { { { "k", "a" }, 1 },
                   { { "s", "t", "r", "a", "i", "k" }, 4 },
                   { { "n", "n", "k" }, 1 },
                   { { "k", "t" }, 1 },
                   { { "s", "k", "p" }, 0 },
                   { { "ia+0", "ia+1" }, 1 },
                   { {}, -1 } };
    for (const auto& c : nuclei)
        EXPECT_EQ (Dorn::FindNucleusIndex (c.symbols, (int32_t) c.symbols.size()), c.nucleus);

    // Case is ignored, but the whole symbol must match: "sill" merely starts with a silence.
    EXPECT_TRUE (Dorn::IsSilenceOrBreathSymbol ("SIL"));
    EXPECT_TRUE (Dorn::IsSilenceOrBreathSymbol ("Br"));
    EXPECT_FALSE (Dorn::IsSilenceOrBreathSymbol ("sill"));
    EXPECT_EQ (Dorn::TimingPhonemeClass ("x"), 14);
    // A word that is no known phoneme gets its own class, 13, apart from the 14 that silence and
    // "x" share.
    EXPECT_EQ (Dorn::TimingPhonemeClass ("junk"), 13);
    EXPECT_EQ (Dorn::TimingPhonemeClass ("sIL"), 14);
}

// Compares single slots of the rows, so moving a feature block breaks this test. A trained model
// depends on the same slot positions, because its first layer has one weight column per slot.
TEST (TimingContext, FeatureRows)
{
    const std::vector<DornNote> notes = {
        note (0.0, 3.0, 0.0f, "", true),   // leading rest: "xx", number 69, not silent
        note (3.0, 3.3, 200.0f, "k-a"),    // 0.3 s
        note (3.3, 3.35, 5950.0f, "s-t-r-a-i-k", false, 0.5f),
        note (3.35, 5.5, 6049.9f, "a", false, 0.125f),
        note (5.5, 6.0, 6050.0f, "a", false, 0.0625f),
        note (6.0, 6.5, -50.0f, "a"),
    };
    const auto ctx = Dorn::BuildTimingContext (notes.data(), (int32_t) notes.size());
    // Three boundary rows are added before the notes and three after, so note i sits in row i + 3.
    // Three convolutions of three taps use up one row per side each, which leaves results for
    // exactly the real notes.
    ASSERT_EQ (ctx.notes.size(), notes.size() + 6);
    ASSERT_EQ (ctx.features.size(), ctx.notes.size() * 82);
    auto row = [&] (size_t r) { return ctx.features.data() + r * 82; };
    // Lists the non-zero slots in [from, to), so a check catches a stray extra slot as well as a
    // missing one.
    auto setSlots = [&] (size_t r, int from, int to)
    {
        std::vector<int> s;
        for (int i = from; i < to; ++i)
            if (row (r)[i] != 0.0f)
                s.push_back (i);
        return s;
    };

    // Working notes: naming and numbering.
    EXPECT_EQ (ctx.notes[3].noteName, "xx");
    // The name is "xx" although the number is still the one for pitch 0, which is 69. Name and
    // number of a working note can therefore disagree.
    EXPECT_EQ (ctx.notes[3].noteNumber, 69);
    // The rest flag alone does not make a note silent.
    EXPECT_FALSE (QO::IsSilenceOrBreathNote (ctx.notes[3]));
    // Cents count from number 69, so 200 gives 71, which is B3. Halves round away from zero: 5950
    // is 59.5, rounded to 60 and so 129; 6049.9 also gives 60; 6050 gives 61 and so 130; -50 gives
    // -1 and so 68. Number 129 is named "xx".
    EXPECT_EQ (ctx.notes[4].noteName, "B3");
    EXPECT_EQ (ctx.notes[5].noteName, "xx");
    EXPECT_EQ (ctx.notes[5].noteNumber, 129);
    EXPECT_EQ (ctx.notes[6].noteNumber, 129);
    EXPECT_EQ (ctx.notes[7].noteName, "A#8");
    EXPECT_EQ (ctx.notes[7].noteNumber, 130);
    EXPECT_EQ (ctx.notes[8].noteNumber, 68);
    EXPECT_EQ (ctx.notes[4].phonemes, "k-a");
    // The fixture numbers the phonemes of a note 10, 20, 30 and so on, so a value found later
    // tells which phoneme it came from.
    EXPECT_EQ (ctx.notes[4].phonemeValues, (std::vector<int32_t> { 10, 20 }));

    // Boundary row: silent, nucleus 0, after 0, class 14 everywhere, 2 s long, on every grid.
    EXPECT_EQ (setSlots (0, 0, 66), (std::vector<int> { 0, 3, 20, 35, 50, 65 }));
    for (int s : { 69, 70, 71, 77, 78, 79, 80, 81 })
        EXPECT_EQ (row (0)[s], 1.0f) << s;

    // "k-a": nucleus 1, after 0, first and before "k" (class 9), after-classes 14.
    EXPECT_EQ (setSlots (4, 0, 66), (std::vector<int> { 1, 3, 15, 30, 50, 65 }));
    // The leading rest ("xx", not silent) gives the next note an interval of 71 - 129.
    EXPECT_EQ (row (4)[72], 1.0f);
    EXPECT_EQ (row (4)[73], 0.0f);
    // The length is scaled on a logarithm from 0.05 s to 2 s: 2.9957 is -ln 0.05 and 3.6889 is ln
    // (2 / 0.05). For 0.3 s that is 1 - (-1.204 + 2.996) / 3.689 = 0.514. At 0.05 s the slot is 1.
    EXPECT_NEAR (row (4)[76], 1.0f - (std::log (0.3f) + 2.9957323f) / 3.6888795f, 1e-5);
    EXPECT_NEAR (row (4)[76], 0.514f, 1e-3);

    // s-t-r-a-i-k: nucleus 4 spills into the after block, the after count 1 sets slot 4 too.
    EXPECT_EQ (setSlots (5, 0, 6), (std::vector<int> { 4 }));
    // Four blocks of 15 classes start at slots 6, 21, 36 and 51, for the first symbol, the one
    // before the nucleus, the one after it and the last. Here "s" is class 10, "a" class 2 and "k"
    // class 9. The nucleus is "i", so "a" counts as the symbol before it.
    EXPECT_EQ (row (5)[6 + 10], 1.0f);                                     // first "s"
    EXPECT_EQ (row (5)[21 + 2], 1.0f);                                     // before nucleus "a"
    EXPECT_EQ (row (5)[36 + 9], 1.0f);                                     // after nucleus "k"
    EXPECT_EQ (row (5)[51 + 9], 1.0f);                                     // last "k"
    EXPECT_EQ (row (5)[76], 1.0f);                                         // 0.05 s
    // Slots 78 to 81 test the place in the measure against ever finer grids. 0.5 misses just the
    // coarsest, 0.125 fits the last two and 0.0625 fits the last alone.
    EXPECT_EQ (setSlots (5, 78, 82), (std::vector<int> { 79, 80, 81 }));   // place 0.5
    EXPECT_EQ (setSlots (6, 78, 82), (std::vector<int> { 80, 81 }));       // place 0.125
    EXPECT_EQ (row (6)[77], 1.0f);                                         // 2.15 s
    EXPECT_EQ (setSlots (7, 78, 82), (std::vector<int> { 81 }));           // place 0.0625
}

// -5000 cents is 69 - 50 = 19, below 24, the number of C0 when C3 is 60, so a name would need a
// negative octave. An infinite pitch has no number at all. Both are refused with an exception.
TEST (TimingContext, UnnameablePitchIsRefused)
{
    const DornNote low = note (0.0, 1.0, -5000.0f, "a");
    EXPECT_THROW (Dorn::BuildTimingContext (&low, 1), std::invalid_argument);
    const DornNote inf = note (0.0, 1.0, INFINITY, "a");
    EXPECT_THROW (Dorn::BuildTimingContext (&inf, 1), std::invalid_argument);
}

// ---- assembly ----------------------------------------------------------------------------

TEST (TimingAssembly, ClustersPitchesAndValues)
{
    // "k" and "p" are in the table with length zero, while "q" and "x" are left out of it. The two
    // cases reach the even split by different ways.
    const Dorn::PhonemeDurationTable durations { { "s", 0.08f }, { "t", 0.04f }, { "k", 0.0f }, { "p", 0.0f } };
    const auto notes = phrase ({ note (3.0, 3.5, 0.0f, "s-t-a-n-t"),        // onset s,t; coda n,t
                                 note (3.5, 4.0, -10000.0f, "sil", true),   // rest: carries the pitch
                                 note (4.0, 4.5, 100.0f, "k-p-a"),          // zero durations: even split
                                 note (4.5, 5.0, 100.0f, "q-x-a", false, 0.0f, true) },
                               5.0, 5.5);
    const auto ctx = Dorn::BuildTimingContext (notes.data(), (int32_t) notes.size());
    // The network gives three outputs per row, boundary rows included, so the array is sized by
    // the context's notes and not by the phrase's.
    const std::vector<float> y (ctx.notes.size() * 3, 0.0f);
    const auto spans = Dorn::AssemblePhonemeTimings (ctx.notes, y.data(), (int32_t) notes.size(), 0.0f, durations);

    std::vector<std::string> symbols;
    for (const auto& s : spans)
        symbols.push_back (s.symbol);
    // The leading rest has no phonemes but still yields a "sil" span. On the continuation note the
    // vowel is written "-", while its consonants keep their symbols.
    EXPECT_EQ (
        symbols,
        (std::vector<std::string> { "sil", "s", "t", "a", "n", "t", "sil", "k", "p", "a", "q", "x", "-", "sil" }));

    // Onset s,t over [2.835, 3.0] in proportion 2:1; noteStart on the first part only.
    EXPECT_NEAR (spans[1].start, 2.835, 1e-6);
    // With zero outputs the cluster lasts 0.165 s and ends where the note starts. The table gives
    // "s" 0.08 and "t" 0.04, so "s" takes 0.11 s and "t" starts at 2.945.
    EXPECT_NEAR (spans[2].start, 2.835 + 0.165 * 2.0 / 3.0, 1e-6);
    EXPECT_EQ (spans[1].noteStart, 1);
    EXPECT_EQ (spans[2].noteStart, 0);
    EXPECT_EQ (spans[3].noteStart, 0);   // vowel after an onset
    EXPECT_EQ (spans[3].vowel, 1);
    EXPECT_EQ (spans[1].values, (std::vector<int32_t> { 10 }));
    EXPECT_EQ (spans[2].values, (std::vector<int32_t> { 20 }));
    EXPECT_EQ (spans[3].values, (std::vector<int32_t> { 30 }));
    // Coda n,t: both carry the first coda symbol's integer, the coda has no vowel flags.
    EXPECT_EQ (spans[4].values, (std::vector<int32_t> { 40 }));
    EXPECT_EQ (spans[5].values, (std::vector<int32_t> { 40 }));
    // The flags are 0 or 1, so a sum of zero proves that all three are clear.
    EXPECT_EQ (spans[4].vowel + spans[5].vowel + spans[4].noteStart, 0);

    // Zero table durations and missing symbols both split evenly.
    const double kp = spans[9].start - spans[7].start;
    EXPECT_NEAR (spans[8].start - spans[7].start, kp / 2, 1e-9);
    const double qx = spans[12].start - spans[10].start;
    EXPECT_NEAR (spans[11].start - spans[10].start, qx / 2, 1e-9);
    EXPECT_EQ (spans[12].vowel, 1);

    // Pitches: the opening entry takes the first sung pitch, the rest carries the pitch before it.
    EXPECT_DOUBLE_EQ (spans[0].pitch, 0.0);
    EXPECT_DOUBLE_EQ (spans[6].pitch, 0.0);
    EXPECT_DOUBLE_EQ (spans[7].pitch, 100.0);
    EXPECT_DOUBLE_EQ (spans.back().pitch, 100.0);
    EXPECT_DOUBLE_EQ (spans.back().end, 5.5);
    // The spans tile the phrase: each one ends where the next starts, with no gap or overlap.
    for (size_t k = 0; k + 1 < spans.size(); ++k)
        EXPECT_DOUBLE_EQ (spans[k].end, spans[k + 1].start);

    // A single note cannot make a phrase. This stage throws; the flat functions answer -1 for the
    // same input.
    EXPECT_THROW (Dorn::AssemblePhonemeTimings (ctx.notes, y.data(), 1, 0.0f, durations), std::invalid_argument);
}

// A coda is written on the first note of a syllable but sung at the end of its last held note.
// With "n-ow-t-s" at 3.0 held until 4.5, "t" starts at 4.335. When an onset follows at 4.0, "l"
// takes 3.835 to 4.0 and the coda moves ahead of it to 3.67.
TEST (TimingAssembly, ASyllableHeldOverContinuationNotesClosesAfterTheLastOfThem)
{
    // The held notes repeat the syllable's vowel with the continuation flag, as the importers write them.
    const Dorn::PhonemeDurationTable durations { { "s", 0.08f }, { "t", 0.04f } };
    auto held = [] (double start, float pitch) { return note (start, start + 0.5, pitch, "ow", false, 0.0f, true); };
    const struct
    {
        const char* name;
        std::vector<DornNote> sung;
        // A negative value means that no closing rest is added, so the last entry of sung becomes
        // the phrase's last note.
        double closingStart;
        std::vector<std::string> symbols;
        double codaStart;   // of the coda's first symbol; 0 for none
    } cases[] = {
        // The coda takes its place at the end of the last held note, before the rest.
        { "closed syllable held over two notes, then a rest",
          { note (3.0, 3.5, 0.0f, "n-ow-t-s"), held (3.5, 200.0f), held (4.0, 400.0f) },
          4.5,
          { "sil", "n", "ow", "-", "-", "t", "s", "sil" },
          4.5 - 0.165 },
        // Before the next note's onset, which takes the same 0.165 s before that note.
        { "closed syllable held over one note, then a note with an onset",
          { note (3.0, 3.5, 0.0f, "n-ow-t-s"), held (3.5, 200.0f), note (4.0, 4.5, 400.0f, "l-a") },
          4.5,
          { "sil", "n", "ow", "-", "t", "s", "l", "a", "sil" },
          4.0 - 0.33 },
        { "open syllable held over two notes",
          { note (3.0, 3.5, 0.0f, "l-a"), note (3.5, 4.0, 200.0f, "a", false, 0.0f, true),
            note (4.0, 4.5, 400.0f, "a", false, 0.0f, true) },
          4.5,
          { "sil", "l", "a", "-", "-", "sil" },
          0.0 },
        // A phrase's last note is never sung (the closing silence takes its place): the coda stays before it.
        { "held onto the phrase's last note",
          { note (3.0, 3.5, 0.0f, "n-ow-t-s"), held (3.5, 200.0f) },
          -1.0,
          { "sil", "n", "ow", "t", "s", "sil" },
          3.5 - 0.165 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<DornNote> notes { note (0.0, 3.0, 0.0f, "", true) };
        notes.insert (notes.end(), c.sung.begin(), c.sung.end());
        // Without a closing rest the second held note ends the phrase and comes out as "sil". The
        // coda then ends at 3.5, where that note starts.
        if (c.closingStart > 0.0)
            notes.push_back (note (c.closingStart, c.closingStart + 0.5, -10000.0f, "sil", true));
        const auto ctx = Dorn::BuildTimingContext (notes.data(), (int32_t) notes.size());
        const std::vector<float> y (ctx.notes.size() * 3, 0.0f);
        const auto spans = Dorn::AssemblePhonemeTimings (ctx.notes, y.data(), (int32_t) notes.size(), 0.0f, durations);
        std::vector<std::string> symbols;
        for (const auto& e : spans)
            symbols.push_back (e.symbol);
        EXPECT_EQ (symbols, c.symbols);
        // "t" is the first coda symbol in these phrases, and no onset contains it, so the first
        // match is the coda. Without a match k equals the size.
        const auto k = (size_t) (std::find (symbols.begin(), symbols.end(), "t") - symbols.begin());
        // The open syllable ends here. If a case wants a coda but no "t" was found, the check
        // inside fails, and the reads at k - 1 and k + 1 are skipped.
        if (c.codaStart <= 0.0 || k == symbols.size())
        {
            EXPECT_EQ (c.codaStart, 0.0) << "no coda";
            continue;
        }
        const auto& coda = spans[k];
        const auto& lastSung = spans[k - 1];
        EXPECT_NEAR (coda.start, c.codaStart, 1e-6);
        // The table gives "t" 0.04 and "s" 0.08, so "t" takes one third of 0.165 s, which is 0.055
        // s.
        EXPECT_NEAR (spans[k + 1].start - coda.start, 0.165 / 3.0, 1e-6);   // "t" and "s" in 1:2
        // The coda is sung at the pitch of the note it closes, with the integers of the note it is written on.
        EXPECT_DOUBLE_EQ (coda.pitch, lastSung.pitch);
        // "t" is the third phoneme of "n-ow-t-s", so its integer is 30, although the coda is sung
        // one or more notes later.
        EXPECT_EQ (coda.values, (std::vector<int32_t> { 30 }));
        EXPECT_EQ (coda.noteStart + coda.vowel, 0);
    }
}

TEST (TimingAssembly, RestsBeforeTheFirstSungNoteTakeItsPitch)
{
    // However many rests open the phrase, none carries a pitch the song never wrote.
    for (int rests : { 0, 1, 4 })
    {
        SCOPED_TRACE (rests);
        std::vector<DornNote> notes { note (0.0, 1.0, 0.0f, "", true) };
        for (int r = 0; r < rests; ++r)
            notes.push_back (note (1.0 + r, 2.0 + r, -10000.0f, "sil", true));
        // Each extra rest lasts one second after the leading one, so four of them put the sung
        // note at 5.0.
        const double sung = 1.0 + rests;
        // -900 differs from the 0 of the leading rest and the -10000 of the others, so a pitch
        // leaking out of a rest would show.
        notes.push_back (note (sung, sung + 0.5, -900.0f, "eh-m-p-t-iy"));
        notes.push_back (note (sung + 0.5, sung + 1.0, -10000.0f, "sil", true));
        notes.push_back (note (sung + 1.0, sung + 1.5, -10000.0f, "sil", true));
        const auto ctx = Dorn::BuildTimingContext (notes.data(), (int32_t) notes.size());
        const std::vector<float> y (ctx.notes.size() * 3, 0.0f);
        // An empty duration table is accepted; its clusters are split evenly.
        const auto spans = Dorn::AssemblePhonemeTimings (ctx.notes, y.data(), (int32_t) notes.size(), 0.0f, {});
        for (const auto& e : spans)
            EXPECT_DOUBLE_EQ (e.pitch, -900.0) << e.symbol << " at " << e.start << " s";
    }
}

// ---- the run through the flat functions ------------------------------------------------

TEST (TimingModelRun, ThreeNoteExampleWithZeroWeights)
{
    const auto model = zeroModel();
    ASSERT_NE (model, nullptr);
    const auto notes = phrase ({ note (3.0, 3.5, 0.0f, "k-a") }, 3.5, 4.0);

    const auto plain = run (model.get(), notes, false);
    expectTimings (plain, { { "sil", 0.0, 2.835 }, { "k", 2.835, 3.0 }, { "a", 3.0, 3.5 }, { "sil", 3.5, 4.0 } });
    // The leading rest has no phoneme to take an integer from, so its span carries -1.
    EXPECT_EQ (plain[0].phonemeValue, -1);
    EXPECT_EQ (plain[1].phonemeValue, 10);
    EXPECT_EQ (plain[2].phonemeValue, 20);
    EXPECT_EQ (plain[1].noteStart, 1);
    EXPECT_EQ (plain[2].noteStart, 0);
    EXPECT_EQ (plain[2].vowel, 1);
    EXPECT_FLOAT_EQ (plain[0].pitch, 0.0f);
    // The closing rest was written with -10000 but reports the pitch of the note before it.
    EXPECT_FLOAT_EQ (plain[3].pitch, 0.0f);

    // The long opening silence ends in a 0.6 s breath; the closing silence never changes.
    const auto breath = run (model.get(), notes, true);
    expectTimings (
        breath,
        { { "sil", 0.0, 2.235 }, { "br", 2.235, 2.835 }, { "k", 2.835, 3.0 }, { "a", 3.0, 3.5 }, { "sil", 3.5, 4.0 } });
    // The inserted breath counts as a unit of its own, with both the note start and the vowel flag
    // set.
    EXPECT_EQ (breath[1].noteStart, 1);
    EXPECT_EQ (breath[1].vowel, 1);
}

// The sung notes are bare vowels, so no onset cuts into the rests and they keep their written
// length. A rest of 0.5 s becomes a breath as a whole, while rests of 1.0 and 1.5 s keep a "sil"
// in front of it.
TEST (TimingModelRun, SilencesBeforeSungNotesBecomeBreaths)
{
    const auto model = zeroModel();
    const struct
    {
        double restLength;
        std::vector<std::string> symbols;
    } cases[] = {
        { 0.5, { "sil", "br", "a", "br", "a", "sil" } },
        { 1.0, { "sil", "br", "a", "sil", "br", "a", "sil" } },
        { 1.5, { "sil", "br", "a", "sil", "br", "a", "sil" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.restLength);
        // The second sung note starts where the rest ends, so restLength shifts everything after
        // 3.5.
        const double second = 3.5 + c.restLength;
        const auto notes = phrase ({ note (3.0, 3.5, 0.0f, "a"), note (3.5, second, -10000.0f, "sil", true),
                                     note (second, second + 0.5, 0.0f, "a") },
                                   second + 0.5, second + 1.0);
        const auto got = run (model.get(), notes, true);
        std::vector<std::string> symbols;
        for (const auto& t : got)
            symbols.push_back (sym (t));
        EXPECT_EQ (symbols, c.symbols);
        // Spans 3 and 4 are the split rest: of 1.0 s the breath takes the last 0.6 s, and 0.4 s of
        // silence is left.
        if (c.restLength == 1.0)
        {
            EXPECT_NEAR (got[3].end - got[3].start, 0.4, 1e-9);
            EXPECT_NEAR (got[4].end - got[4].start, 0.6, 1e-9);
        }
    }

    // A rest followed by another silence stays "sil"; an upper-case "SIL" is not converted.
    const auto notes = phrase ({ note (3.0, 3.5, 0.0f, "a"), note (3.5, 4.0, -10000.0f, "sil", true),
                                 note (4.0, 4.5, -10000.0f, "SIL", true), note (4.5, 5.0, 0.0f, "a") },
                               5.0, 5.5);
    std::vector<std::string> symbols;
    for (const auto& t : run (model.get(), notes, true))
        symbols.push_back (sym (t));
    EXPECT_EQ (symbols, (std::vector<std::string> { "sil", "br", "a", "sil", "SIL", "a", "sil" }));
}

TEST (TimingModelRun, CapacityAndFailures)
{
    const auto model = zeroModel();
    const auto notes = phrase ({ note (3.0, 3.5, 0.0f, "k-a") }, 3.5, 4.0);
    // Singer 1 is the last one a condition width of 2 allows; 2 is refused further down.
    TimingModelInput in { notes.data(), (int32_t) notes.size(), 1, 0, 0.0f };
    ASSERT_EQ (TimingModelGetOutputCount (model.get(), &in), 4);

    std::vector<PhonemeTiming> out (6);
    // Written is the smaller of the capacity and the four spans. A short buffer is not an error:
    // the run still answers 0 and count tells how many spans fit.
    for (const auto& [capacity, written] : { std::pair { 0, 0 }, { 2, 2 }, { 6, 4 } })
    {
        PhonemeTimingList list { out.data(), capacity };
        EXPECT_EQ (TimingModelRun (model.get(), &in, &list), 0);
        EXPECT_EQ (list.count, written);
    }

    // Impossible inputs answer -1 and leave the list alone.
    const TimingModelInput bad[] = {
        { notes.data(), 1, 0, 0, 0.0f },   // fewer than two notes
        { notes.data(), 0, 0, 0, 0.0f },
        { notes.data(), (int32_t) notes.size(), 2, 0, 0.0f },   // singer outside the conditioning
        { notes.data(), (int32_t) notes.size(), -1, 0, 0.0f },
    };
    for (const auto& b : bad)
    {
        // A count of 6 going in and still 6 afterwards shows that a refused run did not touch the
        // list.
        PhonemeTimingList list { out.data(), 6 };
        EXPECT_EQ (TimingModelGetOutputCount (model.get(), &b), -1);
        EXPECT_EQ (TimingModelRun (model.get(), &b, &list), -1);
        EXPECT_EQ (list.count, 6);
    }
    // The null model is refused although the list is null as well.
    EXPECT_EQ (TimingModelRun (nullptr, &in, nullptr), -1);
}

// The network pass against a double-precision reference: onset shifts come straight from the
// first output, so with a shift scale of 1 every vowel start shows it.
TEST (TimingModelRun, NetworkPassMatchesReference)
{
    for (const int W : { 5, 32 })   // 32: the panel kernels run the convolutions
    {
        SCOPED_TRACE (W);
        // Singer 2 is the last of three. The condition input is one-hot, so a condition layer
        // comes down to the singer's weight column plus its bias, and the reference adds just
        // these.
        const int C = 3, singer = 2;
        const auto weights = seededWeights (82, W, C, 7u + (unsigned) W, 0.2f);
        const auto model = create (modelText (weights, 82, W, C));
        ASSERT_NE (model, nullptr);
        // Bare vowels have no onset, so each span "a" starts at its note's start plus the
        // network's shift.
        const auto notes = phrase ({ note (1.0, 1.5, 0.0f, "a"), note (1.5, 2.0, 200.0f, "a", false, 0.25f),
                                     note (2.0, 2.5, -300.0f, "a", false, 0.5f) },
                                   2.5, 3.0);
        const auto got = run (model.get(), notes, false, 1.0f, singer);

        // The reference takes its features from the same builder as the model, so this test checks
        // the network and the shift, not the features.
        const auto ctx = Dorn::BuildTimingContext (notes.data(), (int32_t) notes.size());
        const int N = (int) ctx.notes.size();
        // Weights lie flat in the order output, input, tap. For 2 inputs and 3 taps, output 1,
        // input 0, tap 2 is at (1 * 2 + 0) * 3 + 2 = 8.
        auto w = [&] (const char* layer, int out, int in, int taps, int i, int j, int t)
        { return (double) weights.at (std::string (layer) + ".weight")[(size_t) (((i * in) + j) * taps + t)]; };
        auto b = [&] (const char* layer, int i)
        { return (double) weights.at (std::string (layer) + ".bias")[(size_t) i]; };
        // A and B take turns as source and target. A convolution leaves old values in the outer
        // rows, but the next one starts one row further in and does not read them.
        std::vector<std::vector<double>> A (N, std::vector<double> (W)), B = A;
        for (int r = 0; r < N; ++r)
        {
            for (int i = 0; i < W; ++i)
            {
                double s = b ("pre1", i);
                for (int c = 0; c < 82; ++c)
                    s += w ("pre1", W, 82, 1, i, c, 0) * ctx.features[(size_t) r * 82 + (size_t) c];
                A[r][i] = std::tanh (s);
            }
            for (int i = 0; i < W; ++i)
            {
                double s = b ("pre2", i);
                for (int c = 0; c < W; ++c)
                    s += w ("pre2", W, W, 1, i, c, 0) * A[r][c];
                B[r][i] = std::tanh (s);
            }
        }
        // Layer l fills rows l to N - l - 1 and reads one row more on each side, which is just
        // what layer l - 1 has filled. Calling the layers out of order would read values of an
        // earlier stage.
        auto conv = [&] (const char* convName, const char* condName, int l, const auto& in, auto& out)
        {
            for (int r = l; r < N - l; ++r)
                for (int j = 0; j < W; ++j)
                {
                    double z[2];
                    for (int half = 0; half < 2; ++half)
                    {
                        const int o = j + half * W;
                        double s = b (convName, o) + w (condName, 2 * W, C, 1, o, singer, 0) + b (condName, o);
                        // Tap 0 is the row before, tap 1 the row itself and tap 2 the row after.
                        for (int t = 0; t < 3; ++t)
                            for (int c = 0; c < W; ++c)
                                s += w (convName, 2 * W, W, 3, o, c, t) * in[r - 1 + t][c];
                        z[half] = s;
                    }
                    // Each layer has 2 * W outputs: the first half passes a sigmoid and acts as a
                    // gate on the tanh of the second half.
                    out[r][j] = 1.0 / (1.0 + std::exp (-z[0])) * std::tanh (z[1]);
                }
        };
        conv ("conv1", "cond1", 1, B, A);
        conv ("conv2", "cond2", 2, A, B);
        // Rows 3 to N - 4 remain, one for each note of the phrase. Here five notes give N = 11 and
        // rows 3 to 7. The result is in A.
        conv ("conv3", "cond3", 3, B, A);

        std::vector<double> vowelStarts;
        for (const auto& t : got)
            if (sym (t) == "a")
                vowelStarts.push_back (t.start);
        ASSERT_EQ (vowelStarts.size(), 3u);
        for (int i = 1; i <= 3; ++i)
        {
            // The three boundary rows come first, and i starts at 1 to pass over the leading rest.
            const int r = i + 3;
            double y0 = b ("linear", 0);
            for (int j = 0; j < W; ++j)
                y0 += w ("linear", 3, W, 1, 0, j, 0) * A[r][j];
            // Maps an output from -1 to 1 onto a shift of -0.16 to 0.16 s: 0.5 gives 1.5 * 0.5 *
            // 0.32 - 0.16 = 0.08.
            const double shift = (y0 + 1.0) * 0.5 * 0.32 - 0.16;
            // The tolerance leaves room for the model's float arithmetic against the reference in
            // doubles.
            EXPECT_NEAR (vowelStarts[(size_t) i - 1], notes[(size_t) i].start + shift, 2e-5) << "note " << i;
        }
    }
}

// ---- loading -----------------------------------------------------------------------------

TEST (TimingModelLoad, TensorFormsSizesAndDurations)
{
    const int W = 8, C = 2;
    const auto weights = seededWeights (82, W, C, 3u, 0.3f);
    const auto asArrays = create (modelText (weights, 82, W, C));
    ASSERT_NE (asArrays, nullptr);

    // The same values as "*F32" typed strings load the same weights.
    const auto asStrings = create (voicegen::TimingModelDocument (shape (82, W, C), weights));
    ASSERT_NE (asStrings, nullptr);
    // Compares one layer from the start, the middle and the end of the network, row by row.
    for (auto member : { &TimingModel::pre1, &TimingModel::conv2, &TimingModel::linear })
    {
        const auto& a = (*asArrays).*member;
        const auto& s = (*asStrings).*member;
        const auto& m = a.weights[0];
        for (int32_t r = 0; r < m.rows; ++r)   // padding past cols is never written
            EXPECT_EQ (0, std::memcmp (m.row (r), s.weights[0].row (r), (size_t) m.cols * 4));
    }
    EXPECT_EQ (asArrays->linear.weights[0].stride, 8);
    EXPECT_EQ (asArrays->conv1.weights[0].stride, 16);
    // 0.05 is written as a double and compared as a float, so equality holds only if the load
    // narrows it.
    EXPECT_EQ (asArrays->durations.at ("k"), 0.05f);

    // Sizes truncate toward zero; a scrambled container loads like plain text.
    const std::string plain = modelText (zeroWeights (82, W, 2), 82, W, 2);
    // Replaces one size in an otherwise good document. The member names in the document are the
    // keys' digests, so both lookups go through them.
    auto setSize = [&] (const modelkeys::FixedKey& key, double v)
    {
        return editDocument (plain,
                             [&] (picojson::object& root) {
                                 root[modelkeys::kTmSizes.digest].get<picojson::object>()[key.digest] =
                                     picojson::value (v);
                             });
    };
    // Starts from a value that no case expects, so a getter that answers 0 without writing would
    // fail the check.
    int32_t width = -7;
    // -0.5 becomes 0 and loads, whereas a whole negative width is refused in the damaged-model
    // test.
    for (const auto& [value, expected] : { std::pair { 2.9, 2 }, { -0.5, 0 } })
    {
        const auto m = create (setSize (modelkeys::kTmConditionWidth, value));
        ASSERT_NE (m, nullptr) << value;
        ASSERT_EQ (TimingModelGetConditionWidth (m.get(), &width), 0);
        EXPECT_EQ (width, expected);
    }
    const auto file = voicegen::TimingModelFile (shape (82, W, C), weights, 99u);
    EXPECT_EQ (std::string (file.begin(), file.begin() + 4), "VTMG");
    const ModelPtr scrambled (TimingModelCreate (file.data(), (int32_t) file.size()));
    ASSERT_NE (scrambled, nullptr);
    // The linear layer has three outputs and therefore three biases.
    EXPECT_EQ (0, std::memcmp (scrambled->linear.bias->data, asArrays->linear.bias->data, 3 * sizeof (float)));

    // Destroying null must be harmless.
    TimingModelDestroy (nullptr);
}

TEST (TimingModelLoad, TheArenaHoldsWhatTheWeightsTook)
{
    // The arena is measured at load: a small model keeps a few kilobytes, a wide one more than the 256 KiB
    // a timing model once reserved, and both sing (zero weights: the same timings at any width).
    const auto notes = phrase ({ note (3.0, 3.5, 0.0f, "k-a"), note (3.5, 4.0, 100.0f, "s-a-t") }, 4.0, 4.5);
    const auto small = zeroModel (8);
    ASSERT_NE (small, nullptr);
    const auto expected = run (small.get(), notes, true);
    for (const int W : { 8, 128 })
    {
        SCOPED_TRACE (W);
        const auto model = zeroModel (W);
        ASSERT_NE (model, nullptr);
        EXPECT_GT (model->arena.used, 0);
        // Equal values mean that the arena was sized to the weights, with nothing left over.
        EXPECT_EQ (model->arena.capacity, model->arena.used);
        // At width 128 one convolution has 128 inputs, 3 taps and 256 outputs: 98304 floats or
        // 393216 bytes, more than the limit by itself. At width 8 it has 384 floats.
        if (W == 128)
            EXPECT_GT (model->arena.used, 262144);
        else
            EXPECT_LT (model->arena.used, 65536);
        const auto timings = run (model.get(), notes, true);
        ASSERT_EQ (timings.size(), expected.size());
        for (size_t i = 0; i < timings.size(); ++i)
        {
            // Compares all eight bytes, so what follows a short symbol must agree as well. Times
            // are compared exactly, because with zero weights the width has no part in them.
            EXPECT_EQ (std::string (timings[i].symbol, 8), std::string (expected[i].symbol, 8)) << i;
            EXPECT_EQ (timings[i].start, expected[i].start) << i;
            EXPECT_EQ (timings[i].end, expected[i].end) << i;
        }
    }
}

TEST (TimingModelLoad, DamagedModelsGiveNull)
{
    const int W = 8, C = 2;
    // One document lacks a tensor and the other has one value too few, so both a lookup and a size
    // check are needed at load.
    auto missingTensor = zeroWeights (82, W, C);
    missingTensor.erase ("cond2.bias");
    auto shortTensor = zeroWeights (82, W, C);
    shortTensor["conv3.weight"].pop_back();
    const std::string good = modelText (zeroWeights (82, W, C), 82, W, C);

    // Covers empty text, cut JSON, a root that is not an object, a container with the right first
    // four bytes but a garbage body, the two faulty weight sets and a good document cut in half.
    const std::string damaged[] = {
        "",
        "{",
        "[1, 2]",
        "VTMG\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c garbage",
        modelText (missingTensor, 82, W, C),
        modelText (shortTensor, 82, W, C),
        good.substr (0, good.size() / 2),
    };
    for (const auto& text : damaged)
        EXPECT_EQ (create (text), nullptr) << text.substr (0, 40);

    // A duration that is not a number, a negative width and a missing section fail the create.
    const std::string edited[] = {
        editDocument (good,
                      [] (picojson::object& root)
                      { root[modelkeys::kTmDurations.digest].get<picojson::object>()["k"] = picojson::value ("x"); }),
        editDocument (good,
                      [] (picojson::object& root)
                      {
                          // -8 stays negative after truncation, unlike the -0.5 that loads as 0.
                          root[modelkeys::kTmSizes.digest].get<picojson::object>()[modelkeys::kTmHiddenWidth.digest] =
                              picojson::value (-8.0);
                      }),
        editDocument (good,
                      [] (picojson::object& root)
                      {
                          // 1e300 fits no integer width, and converting such a double to an
                          // integer is undefined in C++, so the range has to be checked first.
                          root[modelkeys::kTmSizes.digest].get<picojson::object>()[modelkeys::kTmInputWidth.digest] =
                              picojson::value (1e300);
                      }),
        editDocument (good, [] (picojson::object& root) { root.erase (modelkeys::kTmWeights.digest); }),
        editDocument (good, [] (picojson::object& root) { root[modelkeys::kTmSizes.digest] = picojson::value (3.0); }),
    };
    for (const auto& text : edited)
        EXPECT_EQ (create (text), nullptr);
}

}   // namespace timingModelTest
