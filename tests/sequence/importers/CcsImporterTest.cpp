// ccs reader: the sample files, the unit, tempo, metre and note rules, and malformed input.

#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/importers/CcsImporter.h"

namespace ccsImporterTest
{

namespace
{
using namespace QO;
using namespace qotest;

// The track counts units from 1. The record starts out holding the untouched sequence and a
// caller's name, so a test can tell what the reader replaced.
Imported importFile (const std::string& path, int track)
{
    return importWith (importCcs, path, track);
}

// The temporary file lives until the return, long enough for the read, and the returned record
// owns its data.
Imported importText (const std::string& text, int track = 1)
{
    TempFile file ("score.ccs", text);
    return importFile (file.path(), track);
}

// The pieces are pasted in without escaping, which lets a test pass odd or broken markup straight
// to the reader. The group value must equal the Id of a Group element for the unit to take that
// group's name.
std::string unit (const std::string& group, const std::string& tempo, const std::string& beat, const std::string& score)
{
    return "<Unit Category=\"SingerSong\" Group=\"" + group + "\"><Song><Tempo>" + tempo + "</Tempo><Beat>" + beat
        + "</Beat><Score>" + score + "</Score></Song></Unit>";
}

std::string scenario (const std::string& units, const std::string& groups = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Scenario><Sequence><Scene><Units>" + units + "</Units><Groups>"
        + groups + "</Groups></Scene></Sequence></Scenario>";
}

// At 120 beats a minute and 960 ticks a quarter, a Clock of 960 is half a second and a 4/4 measure
// is 3840 ticks.
const std::string kTempo = "<Sound Clock=\"0\" Tempo=\"120\"/>";
const std::string kBeat = "<Time Clock=\"0\" Beats=\"4\" BeatType=\"4\"/>";

TEST (CcsImporter, KaeruSample)
{
    const auto r = importFile (fixture ("ccs/InuInu2022-LibSasara/kaeru.ccs"), 1);
    EXPECT_EQ (r.name, "ケロケロ");
    // 29 notes, a rest before the first (Clock 3840), rests in six gaps, the closing rest.
    size_t sung = 0;
    for (const auto& n : r.sequence.notes)
        sung += n.noteNumber != kRestNoteNumber ? 1 : 0;
    EXPECT_EQ (sung, 29u);
    // The count is 29 notes + 1 leading rest + 6 gap rests + 1 closing rest = 37. It has to hold
    // before the fixed indices up to 36 are read.
    ASSERT_EQ (r.notes.size(), 37u);
    EXPECT_EQ (r.sequence.notes.size(), r.notes.size());

    EXPECT_EQ (r.sequence.notes[0].noteNumber, kRestNoteNumber);
    EXPECT_EQ (r.sequence.notes[0].lengthTicks, 960);   // a gap rest carries the next note's length
    // The rest's time does span the whole gap: 3840 ticks are 4 quarters of 0.5 s, so it ends at
    // 2.0 s, although its tick length above is only 960.
    EXPECT_DOUBLE_EQ (r.notes[0].end, 2.0);

    const auto& first = r.sequence.notes[1];
    EXPECT_EQ (first.startTick, 3840);
    EXPECT_EQ (first.noteNumber, 60);   // PitchOctave 4, PitchStep 0: middle C
    EXPECT_EQ (first.lyric, "さ");
    EXPECT_EQ (first.phonemes, "s-a");

    const auto& last = r.sequence.notes[35];
    EXPECT_EQ (last.startTick, 32640);
    EXPECT_EQ (last.lyric, "クヮ");
    // The closing rest starts where the last note ends, 32640 + 960 = 33600, and lasts one 4/4
    // measure.
    EXPECT_EQ (r.sequence.notes[36].startTick, 33600);
    EXPECT_EQ (r.sequence.notes[36].lengthTicks, 3840);

    ASSERT_EQ (r.sequence.tempoList.size(), 2u);   // the default entry and the file's Sound at 0
    EXPECT_EQ (r.sequence.tempoList[1].bpm, 120.0);
    ASSERT_EQ (r.sequence.timeSignatures.size(), 1u);
    EXPECT_EQ (r.sequence.timeSignatures[0].numerator, 4);
    EXPECT_EQ (r.sequence.ticksPerQuarter, 960);
}

TEST (CcsImporter, SampleUnitsOfOtherEditorGenerations)
{
    const std::string ai = fixture ("ccs/InuInu2022-LibSasara/test_ai8_5_project.ccs");
    const auto song1 = importFile (ai, 1);
    ASSERT_EQ (song1.sequence.notes.size(), 6u);   // lead-in rest, four notes, closing rest
    EXPECT_EQ (song1.sequence.notes[1].lyric, "ファ");
    EXPECT_EQ (song1.sequence.notes[4].lyric, "シ");
    EXPECT_EQ (song1.sequence.notes[4].noteNumber, 65);
    // Units of every kind are counted, so a song's track number is its place among all units and
    // not among the songs.
    const auto song2 = importFile (ai, 4);
    ASSERT_GE (song2.sequence.notes.size(), 2u);
    EXPECT_EQ (song2.sequence.notes[1].lyric, "ド＠");
    EXPECT_EQ (song2.sequence.notes[1].startTick, 7680);

    const std::string cs7 = fixture ("ccs/InuInu2022-LibSasara/test_cs7_project.ccs");
    const auto song = importFile (cs7, 3);
    EXPECT_EQ (song.sequence.tempoList.back().bpm, 123.0);
    ASSERT_EQ (song.sequence.timeSignatures.size(), 1u);
    EXPECT_EQ (song.sequence.timeSignatures[0].numerator, 8);
    EXPECT_EQ (song.sequence.timeSignatures[0].denominator, 8);
    EXPECT_EQ (song.sequence.notes[1].lyric, "ド");
    EXPECT_EQ (song.sequence.notes[1].noteNumber, 64);
    // A talk unit has no song to sing.
    EXPECT_THROW (importFile (cs7, 1), SequenceError);

    // An empty project has no unit: an empty list, no error.
    const auto empty = importFile (fixture ("ccs/InuInu2022-LibSasara/dist.ccs"), 1);
    EXPECT_TRUE (empty.notes.empty());
    // The smallest skeleton: only the closing rest.
    const auto skeleton = importFile (fixture ("ccs/sdercolin-utaformatix3/template.ccs"), 1);
    ASSERT_EQ (skeleton.sequence.notes.size(), 1u);
    EXPECT_EQ (skeleton.sequence.notes[0].lengthTicks, 3840);
    EXPECT_EQ (skeleton.name, "ソング 1");
}

TEST (CcsImporter, UnitsGroupsAndNoteRules)
{
    // The second unit holds the edge cases: a note that starts inside the one before it, an octave
    // low enough to make a rest, and a Clock given twice. A repeated attribute is not well-formed
    // XML, yet the reader accepts it, and 8640 replaces 9000.
    const std::string text =
        scenario (unit ("g1", kTempo, kBeat, "<Note Clock=\"0\" PitchStep=\"0\" PitchOctave=\"4\" Lyric=\"か\"/>")
                      + unit ("g2", "<Sound Clock=\"0\" Tempo=\"150\"/>",
                              kBeat + "<Time Clock=\"7680\" Beats=\"3\" BeatType=\"4\"/>",
                              "<Note Clock=\"960\" PitchStep=\"2\" PitchOctave=\"5\" Duration=\"960\" Lyric=\"き\"/>"
                              "<Note Clock=\"1440\" PitchStep=\"0\" PitchOctave=\"-2\" Duration=\"480\" Lyric=\"く\"/>"
                              "<Note Clock=\"9000\" Clock=\"8640\" PitchStep=\"4\" PitchOctave=\"5\" Lyric=\"け\"/>"),
                  "<Group Id=\"g1\" Name=\"one\"/><Group Id=\"g2\" Name=\"two\"/>");

    const auto one = importText (text, 1);
    EXPECT_EQ (one.name, "one");
    // The note starts at 0, so no rest precedes it; the second entry is the closing rest.
    ASSERT_EQ (one.sequence.notes.size(), 2u);
    EXPECT_EQ (one.sequence.notes[0].noteNumber, 60);     // octave 4, step 0
    EXPECT_EQ (one.sequence.notes[0].lengthTicks, 960);   // no Duration: a quarter note

    const auto two = importText (text, 2);
    EXPECT_EQ (two.name, "two");
    ASSERT_EQ (two.sequence.tempoList.size(), 2u);   // two entries at tick 0; 150 governs
    EXPECT_EQ (two.sequence.tempoList[1].bpm, 150.0);
    ASSERT_EQ (two.sequence.timeSignatures.size(), 2u);
    EXPECT_EQ (two.sequence.timeSignatures[1].measureIndex, 2u);   // Clock 7680 after 4/4: bar 2
    // gap rest, き, く (a rest by its octave, overlapping き: no rest before it), gap rest, け, closing rest
    ASSERT_EQ (two.sequence.notes.size(), 6u);
    // (-2 + 1) * 12 + 0 = -12 is below 0, so this becomes a rest. It keeps its lyric and its own
    // start, but its phonemes turn into "sil".
    EXPECT_EQ (two.sequence.notes[2].noteNumber, kRestNoteNumber);
    EXPECT_EQ (two.sequence.notes[2].lyric, "く");
    EXPECT_EQ (two.notes[2].phonemes, "sil");
    EXPECT_EQ (two.sequence.notes[2].startTick, 1440);
    EXPECT_EQ (two.sequence.notes[4].startTick, 8640);   // the later Clock attribute wins
    // The note at 8640 lies after the change at 7680, so it carries the 3/4 metre.
    EXPECT_EQ (two.notes[4].numerator, 3);
    // 960 ticks at 150 beats a minute are 0.4 s; the default tempo entry that shares tick 0 has no
    // effect.
    EXPECT_DOUBLE_EQ (two.notes[1].start, 960 * 60.0 / (150.0 * 960));

    // A track number past the last unit, or 0, gives an empty list and no error.
    EXPECT_TRUE (importText (text, 3).notes.empty());
    EXPECT_TRUE (importText (text, 0).notes.empty());
}

TEST (CcsImporter, PitchNumbering)
{
    // (PitchOctave + 1) * 12 + PitchStep; below 0 a rest.
    const struct
    {
        // The cases sit on the edges: 0 and 127 are still notes, while octave -2 with step 11
        // gives -1, the first value that turns into a rest.
        int octave, step, noteNumber;
    } cases[] = { { 4, 0, 60 }, { 4, 9, 69 }, { -1, 0, 0 }, { 9, 7, 127 }, { -2, 11, kRestNoteNumber } };
    for (const auto& c : cases)
    {
        const auto r = importText (scenario (unit ("g", kTempo, kBeat,
                                                   "<Note Clock=\"0\" PitchStep=\"" + std::to_string (c.step)
                                                       + "\" PitchOctave=\"" + std::to_string (c.octave) + "\"/>")));
        ASSERT_EQ (r.sequence.notes.size(), 2u);
        EXPECT_EQ (r.sequence.notes[0].noteNumber, c.noteNumber) << c.octave << " " << c.step;
    }
}

TEST (CcsImporter, TempoChangesInAnyOrderMatchOneByOneInsertion)
{
    // The changes are out of order and two share Clock 960, so the test covers sorting as well as
    // which duplicate governs.
    const auto r =
        importText (scenario (unit ("g",
                                    "<Sound Clock=\"1920\" Tempo=\"60\"/><Sound Clock=\"960\" Tempo=\"240\"/>"
                                    "<Sound Clock=\"0\" Tempo=\"150\"/><Sound Clock=\"960\" Tempo=\"90\"/>",
                                    kBeat, "<Note Clock=\"2880\" PitchOctave=\"5\"/>")));
    // The reference list is built with insertTempo in the file's order. The importer may work
    // differently, but must end with the same entries.
    auto expected = makeTempoList();
    for (const auto& [tick, bpm] :
         std::vector<std::pair<uint32_t, double>> { { 1920, 60 }, { 960, 240 }, { 0, 150 }, { 960, 90 } })
        insertTempo (expected, 960, tick, bpm);
    ASSERT_EQ (r.sequence.tempoList.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (r.sequence.tempoList[i].tick, expected[i].tick) << i;
        EXPECT_EQ (r.sequence.tempoList[i].bpm, expected[i].bpm) << i;
        // Compared exactly and not within a tolerance, so the importer has to reach the very same
        // rounding as the reference.
        EXPECT_EQ (r.sequence.tempoList[i].seconds, expected[i].seconds) << i;
    }
    // Index 1 follows the rest that fills the gap before Clock 2880. The three stretches take 0.4
    // s at 150, 0.667 s at 90 and 1 s at 60; 90 counts for the middle one because it comes after
    // 240 in the file.
    EXPECT_DOUBLE_EQ (r.notes[1].start,
                      960 * 60.0 / (150.0 * 960) + 960 * 60.0 / (90.0 * 960) + 0 * 1.0 + 960 * 60.0 / (60.0 * 960));
}

TEST (CcsImporter, TimeSignaturesInAnyOrderStandAtTheirOwnClocks)
{
    // Placed in clock order whatever their order in the file: each at the measure its clock falls in
    // under the ones before it (a 2/4 at 3840 in measure 1, a 3/4 at 7680 two 2/4 measures later).
    const std::vector<std::string> times { "<Time Clock=\"0\" Beats=\"4\" BeatType=\"4\"/>",
                                           "<Time Clock=\"3840\" Beats=\"2\" BeatType=\"4\"/>",
                                           "<Time Clock=\"7680\" Beats=\"3\" BeatType=\"4\"/>" };
    for (const auto& order : std::vector<std::vector<int>> { { 0, 1, 2 }, { 2, 0, 1 }, { 1, 2, 0 }, { 2, 1, 0 } })
    {
        SCOPED_TRACE (::testing::PrintToString (order));
        std::string beat;
        for (int i : order)
            beat += times[size_t (i)];
        const auto r = importText (scenario (unit ("g", kTempo, beat, "<Note Clock=\"8640\" PitchOctave=\"5\"/>")));
        // 3840 ticks of 4/4 make one measure. The next 3840 ticks hold two 2/4 measures of 1920,
        // so the 3/4 starts at measure 1 + 2 = 3.
        expectSignatures (r.sequence.timeSignatures, { { 0, 0, 4, 4 }, { 3840, 1, 2, 4 }, { 7680, 3, 3, 4 } });
        ASSERT_EQ (r.notes.size(), 3u);
        EXPECT_EQ (r.notes[1].numerator, 3);
        // The note is 960 ticks into a 3/4 measure of 2880, so its place is one third.
        EXPECT_DOUBLE_EQ (r.notes[1].placeInMeasure, 960.0 * 4 / (960 * 3 * 4));
    }
}

// A reader that recursed for each level could run out of stack on this. The elements are never
// closed either, so the only acceptable outcome is an error.
std::string deepNesting()
{
    std::string s;
    for (int i = 0; i < 100000; ++i)
        s += "<a>";
    return s;
}

TEST (CcsImporter, MalformedInputIsAClearError)
{
    const std::string good =
        scenario (unit ("g", kTempo, kBeat, "<Note Clock=\"0\" PitchStep=\"0\" PitchOctave=\"5\"/>"));
    // Each input must raise a SequenceError whose message begins with "ccs: " and must leave the
    // caller's sequence unchanged. The zero tempo and zero BeatType come with an empty score, so
    // they have to be refused even when no note uses them. Octave 11 gives (11 + 1) * 12 = 144.
    // The Clock 2147483000 fits 32 signed bits by itself, but adding the default length of 960
    // passes 2147483647.
    expectEachRefused (
        importCcs, "bad.ccs", "ccs",
        {
            { "truncated XML", good.substr (0, good.size() / 2) },
            { "no Units", "<Scenario><Sequence><Scene/></Sequence></Scenario>" },
            { "no Score", scenario ("<Unit><Song><Tempo/><Beat/></Song></Unit>") },
            { "Clock of letters", scenario (unit ("g", kTempo, kBeat, "<Note Clock=\"x\" PitchOctave=\"5\"/>")) },
            { "a tempo of 0", scenario (unit ("g", "<Sound Clock=\"0\" Tempo=\"0\"/>", kBeat, "")) },
            { "a BeatType of 0", scenario (unit ("g", kTempo, "<Time Clock=\"0\" Beats=\"4\" BeatType=\"0\"/>", "")) },
            { "a negative Duration",
              scenario (unit ("g", kTempo, kBeat, "<Note Clock=\"0\" PitchOctave=\"5\" Duration=\"-5\"/>")) },
            { "a note above 127", scenario (unit ("g", kTempo, kBeat, "<Note Clock=\"0\" PitchOctave=\"11\"/>")) },
            { "a note beyond the tick range",
              scenario (unit ("g", kTempo, kBeat, "<Note Clock=\"2147483000\" PitchOctave=\"5\"/>")) },
            { "nesting deeper than any score", deepNesting() },
        });
    // A file that cannot be opened raises the same exception type; its message is not checked
    // here.
    EXPECT_THROW (importFile ("/nonexistent/score.ccs", 1), SequenceError);
}
}   // namespace

}   // namespace ccsImporterTest
