// Sequence model: note names, tempo list and tick/second conversion, time-signature list,
// record layout of DornNote.
#include "synthlib/models/ImportedNote.h"
#include "sequence/NoteNames.h"
#include "sequence/QOSequenceData.h"
#include "sequence/SequenceError.h"
#include "synthlib/synthlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>

using namespace QO;

// Pins down the sequence model by calling its functions on plain vectors and records and comparing
// exact results. After the note-name conversions come the tempo and time-signature lists, where an
// entry's position in seconds or ticks is derived from the entries before it, so an early
// insertion moves the later ones. The single-insert functions, checked first with worked numbers,
// then serve as the reference for the batch functions, which must give the same lists entry by
// entry. The remaining tests cover copying of the sequence record, field order and slot sizes of
// DornNote, and the recognition of silences and breaths. Each test builds its own data, so none
// depends on another having run.
TEST (NoteNames, NamesFromNumbers)
{
    // The expected octaves equal (number - 24) / 12 rounded toward zero: 60 gives 36 / 12 = 3, 11
    // gives -13 / 12 = -1 and 13 gives -11 / 12 = 0. 129 is the rest and has a name of its own.
    const struct
    {
        int32_t number;
        const char* name;
    } cases[] = {
        { 60, "C3" },  { 61, "C#3" }, { 69, "A3" }, { 0, "C-2" },  { 11, "B-1" }, { 12, "C-1" },
        { 13, "C#0" }, { 23, "B0" },  { 24, "C0" }, { 127, "G8" }, { 129, "xx" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteNameForNumber (c.number), c.name) << c.number;
    // A negative number throws; it does not fall back to the rest name.
    EXPECT_THROW (noteNameForNumber (-1), SequenceError);
}

TEST (NoteNames, NumbersFromNames)
{
    // For octaves from 0 up the number is (octave + 2) * 12 + semitone: F#4 gives 72 + 6 = 78. The
    // result is not limited to 127, so C10 gives 144, and A8 comes to 120 + 9 = 129, the same
    // number as a rest.
    const struct
    {
        const char* name;
        int32_t number;
    } cases[] = {
        { "C3", 60 },   { "A#3", 70 }, { "Bb3", 70 }, { "F#4", 78 }, { "C#-1", 37 },
        { "C#0", 25 },  { "xx", 129 }, { "XX", 129 }, { "xX", 129 }, { "A8", 129 },
        { "C10", 144 }, { "c3", 129 }, { "", 129 },   { "H3", 129 },   // no semitone value: read as a rest
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteNumberFromName (c.name), c.number) << c.name;

    // An unknown letter reads as a rest, but a known note without octave digits, or with an octave
    // too large for 32 bits, throws.
    for (const char* bad : { "C", "C#", "Bb", "C99999999999" })
        EXPECT_THROW (noteNumberFromName (bad), SequenceError) << bad;
}

TEST (NoteNames, PitchInCents)
{
    // Cents are counted from note 69 at 100 per semitone, so 78 gives 9 * 100 = 900.
    EXPECT_EQ (pitchCentsForNote (69), 0.0f);
    EXPECT_EQ (pitchCentsForNote (78), 900.0f);
    EXPECT_EQ (pitchCentsForNote (60), -900.0f);
    // The rest gets a fixed value; the semitone rule would give 60 * 100 = 6000 here.
    EXPECT_EQ (pitchCentsForNote (129), -10000.0f);
    EXPECT_EQ (pitchCentsForNote (0), -6900.0f);
}

TEST (TempoList, InsertionAndTickToSeconds)
{
    auto list = makeTempoList();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].tick, 0);
    EXPECT_EQ (list[0].seconds, 0.0);
    EXPECT_EQ (list[0].bpm, 120.0);

    // Tick 960 is two quarters in, each 0.5 s at the 120 bpm in force before it, so the entry
    // starts at 1.0 s. Its own 60 bpm counts only for the ticks after it.
    insertTempo (list, 480, 960, 60.0);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_DOUBLE_EQ (list[1].seconds, 1.0);

    // 959 and 960 lie on either side of the tempo change. Past it a quarter lasts 1 s, so 1440
    // gives 1.0 + 1.0 = 2.0.
    const struct
    {
        uint32_t tick;
        double seconds;
    } cases[] = {
        { 0, 0.0 }, { 480, 0.5 }, { 959, 959 * (60.0 / (120.0 * 480)) }, { 960, 1.0 }, { 1440, 2.0 }, { 1920, 3.0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ticksToSeconds (list, 480, c.tick), c.seconds) << c.tick;

    // An earlier change recomputes every later entry; a change at an existing tick goes after it
    // and governs from there on.
    insertTempo (list, 480, 480, 240.0);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_DOUBLE_EQ (list[1].seconds, 0.5);
    // The quarter from 480 to 960 now runs at 240 bpm and takes 0.25 s, so this entry moves from
    // 1.0 to 0.5 + 0.25.
    EXPECT_DOUBLE_EQ (list[2].seconds, 0.75);
    insertTempo (list, 480, 480, 60.0);
    ASSERT_EQ (list.size(), 4u);
    EXPECT_EQ (list[1].bpm, 240.0);
    EXPECT_EQ (list[2].bpm, 60.0);
    // The 240 bpm entry now spans no ticks, and the 60 bpm one behind it at the same tick governs:
    // 0.5 + 1.0 = 1.5.
    EXPECT_DOUBLE_EQ (ticksToSeconds (list, 480, 960), 1.5);
}

TEST (TempoList, TicksAreUnsigned)
{
    auto list = makeTempoList (60.0);
    const uint32_t far = 0x90000000u;   // negative as i32, still after tick 0
    insertTempo (list, 480, far, 120.0);
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (static_cast<uint32_t> (list[1].tick), far);
    // At 60 bpm a quarter lasts one second, so the seconds equal the number of quarters.
    EXPECT_DOUBLE_EQ (list[1].seconds, far / 480.0);
    // Addresses are compared because the lookup returns a reference into the list. An entry
    // governs from its own tick on, so the tick just before it still belongs to the previous
    // entry.
    EXPECT_EQ (&tempoEntryAt (list, far - 1), &list[0]);
    EXPECT_EQ (&tempoEntryAt (list, far), &list[1]);
}

TEST (TempoList, ZeroTempoOrResolutionIsRefused)
{
    auto list = makeTempoList();
    EXPECT_THROW (insertTempo (list, 480, 960, 0.0), SequenceError);
    EXPECT_THROW (insertTempo (list, 480, 960, -10.0), SequenceError);
    EXPECT_THROW (insertTempo (list, 480, 960, std::numeric_limits<double>::infinity()), SequenceError);
    // The resolution is a divisor in the conversion to seconds, so zero is refused both on
    // insertion and on conversion.
    EXPECT_THROW (insertTempo (list, 0, 960, 90.0), SequenceError);
    EXPECT_EQ (list.size(), 1u);   // a refused change leaves the list as it was
    EXPECT_THROW (makeTempoList (0.0), SequenceError);
    EXPECT_THROW (ticksToSeconds (list, 0, 10), SequenceError);

    // A list built by hand with a zero tempo is refused where it would be divided by.
    std::vector<TempoEntry> handMade { { 0, 0.0, 0.0 } };
    EXPECT_THROW (ticksToSeconds (handMade, 480, 10), SequenceError);
    EXPECT_THROW (ticksToSeconds ({}, 480, 10), SequenceError);
    // Tick 10 lies before the first entry at 100, so no tempo governs it, just as in an empty
    // list.
    EXPECT_THROW (ticksToSeconds ({ { 100, 0.0, 120.0 } }, 480, 10), SequenceError);
}

TEST (TimeSignatures, Insertion)
{
    std::vector<TimeSignatureEntry> list;
    insertTimeSignature (list, 480, { 5, 3, 4 });
    ASSERT_EQ (list.size(), 1u);
    // The first entry is put at tick 0 whatever its measure, here 5, and its measure becomes the
    // lower limit for later changes.
    EXPECT_EQ (list[0].tick, 0u);
    EXPECT_EQ (list[0].measureIndex, 5u);
    insertTimeSignature (list, 480, { 3, 4, 4 });   // before the first entry: dropped
    insertTimeSignature (list, 480, { 5, 4, 4 });   // at the first entry's measure: dropped
    EXPECT_EQ (list.size(), 1u);

    list.clear();
    insertTimeSignature (list, 480, { 0, 3, 8 });
    insertTimeSignature (list, 480, { 2, 4, 4 });
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[1].tick, 1440u);   // 2 * (480 * 3 * 4 / 8)

    // Same measure as an existing later entry: goes before it, both at one tick.
    insertTimeSignature (list, 480, { 2, 6, 8 });
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[1].numerator, 6);
    // The older 4/4 stays last at this measure, so later positions are derived from it. The tempo
    // list does the reverse and puts the newest change last at a shared tick.
    EXPECT_EQ (list[2].numerator, 4);
    EXPECT_EQ (list[1].tick, 1440u);
    EXPECT_EQ (list[2].tick, 1440u);

    // An earlier change moves every later entry.
    insertTimeSignature (list, 480, { 1, 2, 4 });
    ASSERT_EQ (list.size(), 4u);
    EXPECT_EQ (list[1].tick, 720u);
    // Measure 1 starts after one 3/8 measure of 720 ticks; the 2/4 measure from there takes 480 *
    // 2 * 4 / 4 = 960.
    EXPECT_EQ (list[2].tick, 720u + 960u);
    EXPECT_EQ (list[3].tick, 720u + 960u);

    insertTimeSignature (list, 480, { 4, 4, 4 });   // after all: derived from the 4/4 at measure 2
    EXPECT_EQ (list.back().tick, 1680u + 2 * 1920u);
}

TEST (TimeSignatures, ZeroMetreIsRefused)
{
    std::vector<TimeSignatureEntry> list;
    // A zero denominator would be divided by, and a zero numerator would give measures of no
    // length.
    EXPECT_THROW (insertTimeSignature (list, 480, { 0, 4, 0 }), SequenceError);
    EXPECT_THROW (insertTimeSignature (list, 480, { 0, 0, 4 }), SequenceError);
    EXPECT_TRUE (list.empty());
    EXPECT_THROW (measureLengthTicks (480, { 0, 0, 4, 0 }), SequenceError);
    EXPECT_EQ (measureLengthTicks (480, { 0, 0, 6, 8 }), 1440u);

    // An entry put in by hand with a zero denominator is refused where it would be divided by,
    // and the list stays as it was.
    list = { { 0, 0, 4, 0 } };
    // The new change is valid in itself; the failure comes from the stored entry it would be
    // measured from.
    EXPECT_THROW (insertTimeSignature (list, 480, { 2, 4, 4 }), SequenceError);
    EXPECT_EQ (list.size(), 1u);
}

TEST (ListsInBatches, InsertingAllChangesAtOnceEqualsInsertingThemOneByOne)
{
    // Lists of many changes are built in one merge; the result must be what inserting the changes one
    // after another gives, ties at one tick or measure, changes before the list's first entry and
    // ticks past 32 bits included.
    std::mt19937 random (66);
    // The fixed seed gives the same generator output on each run, so a failing round can be
    // repeated. Results lie between 0 and n - 1, and n must not be zero.
    const auto pick = [&random] (uint32_t n) { return uint32_t (random() % n); };
    for (int round = 0; round < 300; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // Eight ticks force ties, 20000 spread the changes out, and the full range brings ticks
        // that are negative when stored as int32_t.
        const uint32_t tickRange = round % 3 == 0 ? 8 : round % 3 == 1 ? 20000 : 0xFFFFFFFFu;

        std::vector<TempoEntry> tempo = makeTempoList (100.0 + pick (100));
        for (uint32_t k = pick (5); k > 0; --k)
            insertTempo (tempo, 480, pick (tickRange), 30.0 + pick (300));
        std::vector<TempoEntry> tempoChanges;
        // The count can be zero, so empty batches are tried too. The seconds of a change are only
        // filler: the single insert takes no such value, so the batch has to compute them itself
        // to match.
        for (uint32_t k = pick (12); k > 0; --k)
            tempoChanges.push_back ({ int32_t (pick (tickRange)), 0.0, 30.0 + pick (300) });
        // Copied before the batch call alters tempo, so both ways start from the same list.
        auto oneByOne = tempo;
        for (const auto& c : tempoChanges)
            insertTempo (oneByOne, 480, uint32_t (c.tick), c.bpm);
        insertTempoChanges (tempo, 480, tempoChanges);
        // Stops the test on a mismatch, as the loop below would otherwise index past a shorter
        // list.
        ASSERT_EQ (tempo.size(), oneByOne.size());
        for (size_t i = 0; i < tempo.size(); ++i)
        {
            EXPECT_EQ (tempo[i].tick, oneByOne[i].tick) << i;
            // Exact equality, without the tolerance of EXPECT_DOUBLE_EQ: the batch has to arrive
            // at the same rounding as repeated single inserts.
            EXPECT_EQ (tempo[i].seconds, oneByOne[i].seconds) << i;
            EXPECT_EQ (tempo[i].bpm, oneByOne[i].bpm) << i;
        }

        // Six measures give many ties. The full range takes ticks past 32 bits, since even a 1/8
        // measure has 480 * 1 * 4 / 8 = 240 ticks.
        const uint32_t measureRange = round % 3 == 2 ? 0xFFFFFFFFu : round % 3 == 1 ? 40 : 6;
        const auto change = [&] {
            // Numerators run from 1 to 7 and denominators are 1, 2, 4 or 8, so no change is
            // refused and each measure length is a whole number of ticks.
            return TimeSignatureChange { pick (measureRange), int32_t (1 + pick (7)), int32_t (1u << pick (4)) };
        };
        // May stay empty. The first change of the batch then sets the lowest measure, and later
        // ones at or before it are dropped, so the batch must respect the order in which changes
        // are given.
        std::vector<TimeSignatureEntry> signatures;
        for (uint32_t k = pick (4); k > 0; --k)
            insertTimeSignature (signatures, 480, change());
        std::vector<TimeSignatureChange> signatureChanges;
        for (uint32_t k = pick (12); k > 0; --k)
            signatureChanges.push_back (change());
        auto signaturesOneByOne = signatures;
        for (const auto& c : signatureChanges)
            insertTimeSignature (signaturesOneByOne, 480, c);
        insertTimeSignatures (signatures, 480, signatureChanges);
        ASSERT_EQ (signatures.size(), signaturesOneByOne.size());
        for (size_t i = 0; i < signatures.size(); ++i)
        {
            EXPECT_EQ (signatures[i].tick, signaturesOneByOne[i].tick) << i;
            EXPECT_EQ (signatures[i].measureIndex, signaturesOneByOne[i].measureIndex) << i;
            EXPECT_EQ (signatures[i].numerator, signaturesOneByOne[i].numerator) << i;
            EXPECT_EQ (signatures[i].denominator, signaturesOneByOne[i].denominator) << i;
        }

        // The search over the running maximum finds what a walk from the front finds.
        std::vector<uint32_t> reach;
        // The running maximum never falls, so it can be searched by halving even where the ticks
        // are not ascending. The first place where it reaches t is also the first entry whose own
        // tick does.
        updateSignatureReach (reach, signatures);
        for (uint32_t t : { 0u, 1u, pick (tickRange), pick (0xFFFFFFFFu), 0xFFFFFFFFu })
        {
            // If no entry reaches t, the walk ends at end(), and the search must answer the list's
            // size.
            const auto walked = std::find_if (signatures.begin(), signatures.end(),
                                              [t] (const TimeSignatureEntry& e) { return e.tick >= t; });
            EXPECT_EQ (firstSignatureFrom (reach, t), size_t (walked - signatures.begin())) << t;
        }
    }

    // A refused change leaves the list as it was.
    std::vector<TimeSignatureEntry> list { { 0, 0, 4, 4 } };
    // The valid change stands ahead of the refused one, so applying changes before all are checked
    // would leave an extra entry behind.
    EXPECT_THROW (insertTimeSignatures (list, 480, { { 2, 3, 4 }, { 3, 0, 4 } }), SequenceError);
    EXPECT_EQ (list.size(), 1u);
    auto tempo = makeTempoList();
    EXPECT_THROW (insertTempoChanges (tempo, 480, { { 960, 0.0, 90.0 }, { 1920, 0.0, 0.0 } }), SequenceError);
    EXPECT_EQ (tempo.size(), 1u);
}

TEST (SequenceData, NewRecordAndDeepCopy)
{
    auto a = std::make_shared<QOSequenceData>();
    // Zero means not yet set: converting ticks with this resolution throws until it is given a
    // value.
    EXPECT_EQ (a->ticksPerQuarter, 0);
    EXPECT_EQ (a->timeSignatureTicksPerQuarter, 480);
    EXPECT_TRUE (a->tempoList.empty() && a->timeSignatures.empty() && a->notes.empty());
    EXPECT_TRUE (a->name.empty());
    EXPECT_EQ (a->memoryBlock.getSize(), 0u);

    a->tempoList = makeTempoList();
    a->notes.push_back ({ 0, 480, 60, "la", "l-a", 0 });
    a->name = "track";
    a->memoryBlock.append ("pitch", 5);
    // Copied before the original is edited, so any storage still shared between the two would show
    // up in b.
    QOSequenceData b (*a);
    a->notes[0].lyric = "changed";
    // Overwrites the bytes in place, so a copy that shared the buffer would lose its text.
    a->memoryBlock.fillWith (0);
    a->tempoList[0].bpm = 90;
    EXPECT_EQ (b.notes[0].lyric, "la");
    EXPECT_EQ (b.memoryBlock.toString(), "pitch");
    EXPECT_EQ (b.tempoList[0].bpm, 120.0);
}

TEST (DornNoteRecord, LayoutAndFixedSymbols)
{
    // Trivial copying allows the record to be moved as raw bytes, and standard layout makes the
    // offsetof checks below well defined. Those fix the order of fields, not their absolute
    // offsets.
    static_assert (std::is_trivially_copyable_v<DornNote>);
    static_assert (std::is_standard_layout_v<DornNote>);
    static_assert (offsetof (DornNote, pitch) < offsetof (DornNote, placeInMeasure));
    static_assert (offsetof (DornNote, restFlag) < offsetof (DornNote, continuation));
    static_assert (offsetof (DornNote, phonemeCount) < offsetof (DornNote, phonemes));
    static_assert (sizeof (DornNote::phonemes) == 64 && sizeof (DornNote::phonemeValues) == 32);

    DornNote a {}, b {};
    std::memcpy (a.phonemes[0], "abcdefgh", 8);   // fills the slot, no terminator
    std::memcpy (b.phonemes[3], "abcdefgh", 8);
    // Compared by length, since a string comparison would run on into the next slot when the
    // terminator is missing.
    EXPECT_EQ (std::memcmp (a.phonemes[0], b.phonemes[3], 8), 0);
}

TEST (SilenceOrBreath, Classification)
{
    // In these cases "sil" counts in any letter case and with any number, but must be the whole
    // text, so "sil-a" fails. "br" counts for a real note but not for number -1. The rest name
    // decides only when the number is -1: 129 with "a" is no silence, -1 with "a" is.
    const struct
    {
        int32_t number;
        const char* name;
        const char* phonemes;
        bool expected;
    } cases[] = {
        { 129, "xx", "sil", true }, { 129, "xx", "SIL", true }, { 60, "C3", "BR", true },     { 60, "C3", "br", true },
        { 129, "xx", "a", false },  { 129, "xx", "", false },   { 60, "C3", "sil-a", false }, { -1, "xx", "a", true },
        { -1, "XX", "", true },     { -1, "C3", "Sil", true },  { -1, "C3", "br", false },
    };
    for (const auto& c : cases)
    {
        ImportedNote n;
        n.noteNumber = c.number;
        n.noteName = c.name;
        n.phonemes = c.phonemes;
        EXPECT_EQ (IsSilenceOrBreathNote (n), c.expected) << c.number << " " << c.name << " " << c.phonemes;
    }
}
