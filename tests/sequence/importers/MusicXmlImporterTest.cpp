// MusicXML reader: sample scores (pitches, lyrics, voices, staves, ties and slurs, grace notes, the
// compressed form), the track and voice choice, continuation rules, and malformed input.

#include "tests/sequence/importers/ImportTestSupport.h"

#include "extension/g2p/IG2P.h"
#include "sequence/importers/MusicXmlImporter.h"

#include <juce_core/juce_core.h>

#include <fstream>
#include <iterator>
#include <tuple>

namespace musicXmlImporterTest
{

namespace
{
using namespace QO;
using namespace qotest;

struct XmlResult : Imported
{
    std::vector<int> numbers() const
    {
        std::vector<int> v;
        for (const auto& n : sequence.notes)
            v.push_back (n.noteNumber);
        return v;
    }
    std::vector<bool> continuations() const
    {
        std::vector<bool> v;
        for (const auto& n : notes)
            v.push_back (n.continuation);
        return v;
    }
};

XmlResult importFile (const std::string& path, int track = 1, SequenceFileReader read = importMusicXmlFile)
{
    XmlResult r;
    r.notes = read (path.c_str(), track, r.name, r.sequence);
    return r;
}

XmlResult importSample (const char* file, int track = 1)
{
    return importFile (fixture (std::string ("musicxml/cuthbertLab-musicxmlTestSuite/") + file), track);
}

XmlResult importText (const std::string& text, int track = 1)
{
    TempFile file ("score.musicxml", text);
    return importFile (file.path(), track);
}

std::string score (const std::string& parts,
                   const std::string& partList = "<score-part id=\"P1\"><part-name>Voice</part-name></score-part>")
{
    return "<?xml version=\"1.0\"?><score-partwise><part-list>" + partList + "</part-list>" + parts
        + "</score-partwise>";
}

std::string note (const std::string& step, int octave, int duration, const std::string& extra = {}, int voice = 1)
{
    return "<note><pitch><step>" + step + "</step><octave>" + std::to_string (octave) + "</octave></pitch><duration>"
        + std::to_string (duration) + "</duration><voice>" + std::to_string (voice) + "</voice>" + extra + "</note>";
}

std::string lyric (const std::string& text)
{
    return "<lyric><text>" + text + "</text></lyric>";
}

TEST (MusicXmlImporter, PitchesSample)
{
    const auto r = importSample ("01a-Pitches-Pitches.xml");
    EXPECT_EQ (r.name, "MusicXML Part");
    ASSERT_EQ (r.notes.size(), 110u);
    EXPECT_EQ (r.sequence.notes.front().noteNumber, 43);   // G in octave 2
    EXPECT_EQ (r.sequence.notes[3].noteNumber, 48);        // C in octave 3
    EXPECT_EQ (r.sequence.notes.back().noteNumber, 73);    // C with a double sharp in octave 4
    EXPECT_EQ (r.sequence.notes.back().startTick, 109 * 960);
    EXPECT_EQ (r.sequence.ticksPerQuarter, 960);
    ASSERT_EQ (r.sequence.timeSignatures.size(), 1u);
    EXPECT_EQ (r.sequence.tempoList.size(), 1u);
}

TEST (MusicXmlImporter, LyricsSamples)
{
    const auto lyrics = importSample ("61a-Lyrics.xml");
    ASSERT_EQ (lyrics.notes.size(), 11u);
    std::vector<std::string> texts;
    for (const auto& n : lyrics.sequence.notes)
        texts.push_back (n.lyric);
    EXPECT_EQ (texts, (std::vector<std::string> { "Tra", "la", "li", "Ja!", "", "Tra", "", "ra!", "", "Bah!", "" }));
    EXPECT_EQ (lyrics.sequence.notes.back().lengthTicks, 1920);

    // Melisma: a slur from "Me" over four notes, a tie after "lis", a slur after "ma."; the two
    // chords keep their first notes.
    const auto melisma = importSample ("61d-Lyrics-Melisma.xml");
    EXPECT_EQ (melisma.continuations(), (std::vector<bool> { false, true, true, true, false, true, false, true }));

    const auto tie = importSample ("33b-Spanners-Tie.xml");
    ASSERT_EQ (tie.notes.size(), 2u);
    EXPECT_EQ (tie.numbers(), (std::vector<int> { 65, 65 }));
    EXPECT_TRUE (tie.notes[1].continuation);
}

TEST (MusicXmlImporter, VoicesStavesAndGraceNotes)
{
    // One staff, two voices: the track takes voice 1 (its rests included) and leaves voice 2 out.
    const auto voices = importSample ("42a-MultiVoice-TwoVoicesOnStaff-Lyrics.xml");
    ASSERT_EQ (voices.sequence.notes.size(), 8u);
    EXPECT_EQ (voices.sequence.notes[0].lyric, "This");
    EXPECT_EQ (voices.sequence.notes[6].lyric, "Voice1");
    EXPECT_EQ (voices.sequence.notes[7].noteNumber, kRestNoteNumber);
    EXPECT_TRUE (importSample ("42a-MultiVoice-TwoVoicesOnStaff-Lyrics.xml", 2).notes.empty());

    // Two staves: track 2 is the second staff, with the second voice to appear.
    const auto lower = importSample ("61c-Lyrics-Pianostaff.xml", 2);
    ASSERT_EQ (lower.notes.size(), 4u);
    EXPECT_EQ (lower.sequence.notes[0].lyric, "TRA");
    EXPECT_EQ (lower.sequence.notes[0].startTick, 0);
    EXPECT_EQ (lower.sequence.trackIndex, 1);

    // Grace notes have no duration: they are left out and take no time (as the chord's second note).
    const auto grace = importSample ("24a-GraceNotes.xml");
    EXPECT_EQ (grace.notes.size(), 12u);

    // A part without an id: no name, the notes still read.
    const auto noId = importSample ("41g-PartNoId.xml");
    EXPECT_EQ (noId.name, "");
    EXPECT_EQ (noId.notes.size(), 1u);
}

TEST (MusicXmlImporter, CompressedSample)
{
    const auto r =
        importFile (fixture ("musicxml/cuthbertLab-musicxmlTestSuite/90a-Compressed-MusicXML.mxl"), 1, importMxlFile);
    ASSERT_EQ (r.notes.size(), 4u);
    EXPECT_EQ (r.numbers(), (std::vector<int> { 61, 61, 61, 61 }));
}

TEST (MusicXmlImporter, TracksAcrossPartsAndVoiceOrder)
{
    const std::string parts = "<part id=\"P1\"><measure>" + note ("C", 4, 1)
        + "</measure></part>"
          "<part id=\"P2\"><measure><attributes><staves>2</staves></attributes>"
        + note ("E", 4, 1, lyric ("か"), 5) + note ("F", 4, 1, {}, 5) + "<backup><duration>2</duration></backup>"
        + note ("G", 3, 2, "<staff>2</staff>", 1) + "</measure></part>";
    const std::string list = "<score-part id=\"P1\"><part-name>Solo</part-name></score-part>"
                             "<score-part id=\"P2\"><part-name>Piano</part-name></score-part>";
    const std::string text = score (parts, list);

    const auto first = importText (text, 1);
    EXPECT_EQ (first.name, "Solo");
    EXPECT_EQ (first.numbers(), (std::vector<int> { 60 }));   // middle C, octave 4, is 60

    const auto staff1 = importText (text, 2);   // the first staff's first voice to appear: 5
    EXPECT_EQ (staff1.name, "Piano");
    EXPECT_EQ (staff1.numbers(), (std::vector<int> { 64, 65 }));
    EXPECT_EQ (staff1.notes[0].phonemes, "k-a");

    const auto staff2 = importText (text, 3);   // the second staff's voice 1, sung "a" without a lyric
    EXPECT_EQ (staff2.numbers(), (std::vector<int> { 55 }));
    EXPECT_EQ (staff2.notes[0].phonemes, "a");
    EXPECT_EQ (staff2.sequence.notes[0].lengthTicks, 1920);

    EXPECT_TRUE (importText (text, 4).notes.empty());
    EXPECT_EQ (importText (text, 4).name, "caller's");
}

TEST (MusicXmlImporter, MeasureRules)
{
    const std::string parts = "<part id=\"P1\">"
                              "<measure><attributes><divisions>2</divisions><time><beats>3</beats><beat-type>4</"
                              "beat-type></time></attributes>"
                              "<sound tempo=\"90\"/>"
        + note ("A", 3, 3)
        + "<note><pitch><step>B</step><alter>-1</alter><octave>3</octave></pitch><duration>1</duration></note>"
          "<note><rest/><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration></note>"
          "<note><unpitched><display-step>C</display-step><display-octave>4</display-octave></unpitched><duration>2</"
          "duration></note>"
          "</measure>"
          "<measure/><measure/>"
          "<measure><attributes><time><beats>2</beats><beat-type>4</beat-type></time></attributes>"
          "<direction><sound tempo=\"60\"/></direction>"
        + note ("C", 5, 2, lyric ("き") + "<notations><slur type=\"start\" number=\"1\"/></notations>")
        + note ("D", 5, 2, lyric ("く")) + note ("E", 5, 2, "<notations><slur type=\"stop\" number=\"1\"/></notations>")
        + note ("F", 5, 2, "<lyric><extend type=\"start\"/></lyric>") + note ("G", 5, 2)
        + note ("A", 5, 2, "<lyric><extend type=\"stop\"/></lyric>") + note ("B", 5, 2) + "</measure></part>";
    const auto r = importText (score (parts));

    // "divisions" 2, duration 3: 1440 ticks. A in octave 3 is 57, B flat 58.
    ASSERT_GE (r.sequence.notes.size(), 3u);
    EXPECT_EQ (r.sequence.notes[0].lengthTicks, 1440);
    EXPECT_EQ (r.sequence.notes[1].noteNumber, 58);
    EXPECT_EQ (r.sequence.notes[2].noteNumber, kRestNoteNumber);   // a pitched rest is a rest
    // The unpitched note is skipped, but its time passes: a gap rest fills it, and the empty
    // measures take no time.
    EXPECT_EQ (r.sequence.notes[3].startTick, 1440 + 480 + 960);
    EXPECT_EQ (r.sequence.notes[4].startTick, 1440 + 480 + 960 + 960);
    EXPECT_EQ (r.numbers(),
               (std::vector<int> { 57, 58, kRestNoteNumber, kRestNoteNumber, 72, 74, 76, 77, 79, 81, 83 }));

    ASSERT_EQ (r.sequence.tempoList.size(), 3u);
    EXPECT_EQ (r.sequence.tempoList[1].tick, 0);
    EXPECT_EQ (r.sequence.tempoList[1].bpm, 90.0);
    EXPECT_EQ (r.sequence.tempoList[2].tick, 3840u);
    EXPECT_EQ (r.sequence.tempoList[2].bpm, 60.0);
    ASSERT_EQ (r.sequence.timeSignatures.size(), 2u);
    EXPECT_EQ (r.sequence.timeSignatures[1].measureIndex, 3u);
    EXPECT_EQ (r.sequence.timeSignatures[1].tick, 3u * 2880);

    // き starts a slur; く brings its own text; the slur's last note continues く; the extend from
    // F runs to its stop on A; B is free again.
    EXPECT_EQ (r.continuations(),
               (std::vector<bool> { false, false, false, false, false, false, true, false, true, true, false }));
    EXPECT_EQ (r.notes[6].phonemes, "u");
}

TEST (MusicXmlImporter, ChordsVoicesHeldSyllablesAndUnmeasuredTime)
{
    const auto part = [] (const std::string& measures) { return score ("<part id=\"P1\">" + measures + "</part>"); };
    const auto chordNote = [] (const std::string& step, int octave, int duration)
    {
        return "<note><chord/><pitch><step>" + step + "</step><octave>" + std::to_string (octave)
            + "</octave></pitch><duration>" + std::to_string (duration) + "</duration><voice>1</voice></note>";
    };
    const auto unmarked = [] (const std::string& step, int duration)
    {
        return "<note><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>" + std::to_string (duration)
            + "</duration></note>";
    };
    const auto backup = [] (int duration)
    { return "<backup><duration>" + std::to_string (duration) + "</duration></backup>"; };
    // Voice 2, on the second staff, comes in on beat 2 of the first measure and fills the second.
    const std::string lower = "<staff>2</staff>";
    const std::string twoVoices = note ("C", 4, 2) + note ("D", 4, 2) + backup (3) + note ("E", 3, 1, lower, 2)
        + note ("F", 3, 2, lower, 2) + "</measure><measure>" + note ("E", 4, 4) + backup (4)
        + note ("G", 3, 4, lower, 2) + "</measure>";
    const struct
    {
        const char* what;
        std::string text;
        std::vector<int> numbers;
        std::vector<int> starts;
        std::vector<bool> continuations;   // not checked when empty
        int track = 1;
    } cases[] = {
        { "a chord of three between two single notes keeps its first note and takes its time once",
          part ("<measure>" + note ("C", 4, 1) + note ("E", 4, 2) + chordNote ("G", 4, 2) + chordNote ("C", 5, 2)
                + note ("D", 4, 1) + "</measure><measure>" + note ("F", 4, 2) + chordNote ("A", 4, 2) + note ("G", 4, 2)
                + "</measure>"),
          { 60, 64, 62, 65, 67 },
          { 0, 960, 2880, 3840, 5760 },
          {} },
        { "a second voice on the second staff after <backup> is left out and the first goes on where it stopped",
          part ("<measure><attributes><staves>2</staves></attributes>" + twoVoices),
          { 60, 62, 64 },
          { 0, 1920, 3840 },
          {} },
        { "the second staff's voice starts where <backup> puts it",
          part ("<measure><attributes><staves>2</staves></attributes>" + twoVoices),
          { kRestNoteNumber, 52, 53, 55 },
          { 0, 960, 1920, 3840 },
          {},
          2 },
        { "<forward> leaves a gap that a rest fills",
          part ("<measure>" + note ("C", 4, 1) + "<forward><duration>1</duration></forward>" + note ("D", 4, 2)
                + "</measure>"),
          { 60, kRestNoteNumber, 62 },
          { 0, 960, 1920 },
          {} },
        { "notes without <voice> belong to the first voice the part names",
          part ("<measure>" + unmarked ("C", 1) + note ("D", 4, 1, {}, 2) + unmarked ("E", 1) + "</measure>"),
          { 60, 62, 64 },
          { 0, 960, 1920 },
          {} },
        { "a bare <extend/> holds the syllable until the next lyric text",
          part ("<measure>" + note ("C", 4, 1, "<lyric><text>Me</text><extend/></lyric>") + note ("D", 4, 1)
                + note ("E", 4, 1) + note ("F", 4, 1, lyric ("lo")) + "</measure><measure>" + note ("G", 4, 4)
                + "</measure>"),
          { 60, 62, 64, 65, 67 },
          { 0, 960, 1920, 2880, 3840 },
          { false, true, true, false, false } },
        { "an unmeasured <time> keeps the metre in force",
          part ("<measure><attributes><time><beats>3</beats><beat-type>4</beat-type></time></attributes>"
                + note ("C", 4, 3) + "</measure><measure><attributes><time><senza-misura/></time></attributes>"
                + note ("D", 4, 5) + "</measure><measure><attributes><time><beats>2</beats></time></attributes>"
                + note ("E", 4, 1) + "</measure>"),
          { 60, 62, 64 },
          { 0, 2880, 7680 },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = importText (c.text, c.track);
        EXPECT_EQ (r.numbers(), c.numbers);
        std::vector<int> starts;
        for (const auto& n : r.sequence.notes)
            starts.push_back (n.startTick);
        EXPECT_EQ (starts, c.starts);
        if (! c.continuations.empty())
        {
            EXPECT_EQ (r.continuations(), c.continuations);
        }
    }
    // The unmeasured score keeps its one 3/4.
    const auto unmeasured = importText (cases[6].text);
    ASSERT_EQ (unmeasured.sequence.timeSignatures.size(), 1u);
    EXPECT_EQ (unmeasured.sequence.timeSignatures[0].numerator, 3);
}

TEST (MusicXmlImporter, TupletsKeepLaterNotesOnTheirBeats)
{
    // 17 notes in the time of 2 quarters and 7 in the time of 1 last no whole number of ticks
    // (1920 / 17 and 960 / 7); whatever the tuplets, every note after them starts on its beat.
    const auto notes = [] (int count, int duration)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += note (i % 2 ? "D" : "C", 4, duration);
        return text;
    };
    const auto divisions = [] (int d)
    { return "<attributes><divisions>" + std::to_string (d) + "</divisions></attributes>"; };
    const auto measures = [] (const std::vector<std::string>& contents)
    {
        std::string text = "<part id=\"P1\">";
        for (const auto& c : contents)
            text += "<measure>" + c + "</measure>";
        return score (text + "</part>");
    };
    const struct
    {
        const char* what;
        std::string text;
        std::vector<std::pair<size_t, int>> onsets;   // {note index, start tick}
    } cases[] = {
        { "a 17:2 tuplet, a half note and plain bars",
          measures ({ divisions (17) + notes (17, 2) + note ("E", 4, 34), note ("F", 4, 68), note ("G", 4, 68) }),
          { { 8, 904 }, { 17, 1920 }, { 18, 3840 }, { 19, 7680 } } },
        { "a 7:4 tuplet, a dotted half note and plain bars",
          measures ({ divisions (7) + notes (7, 1) + note ("E", 4, 21), note ("F", 4, 28), note ("G", 4, 28) }),
          { { 3, 411 }, { 7, 960 }, { 8, 3840 }, { 9, 7680 } } },
        { "both tuplets in one measure, then 17:2 again across a bar and a change of divisions",
          measures ({ divisions (119) + notes (17, 14) + notes (7, 17) + note ("E", 4, 119),
                      notes (17, 14) + note ("F", 4, 238), divisions (1) + note ("G", 4, 4), note ("A", 4, 4) }),
          { { 17, 1920 }, { 24, 2880 }, { 25, 3840 }, { 42, 5760 }, { 43, 7680 }, { 44, 11520 } } },
        { "a second voice after a tuplet keeps its beat when the tuplet's voice is the track",
          measures ({ divisions (17) + notes (17, 2) + "<backup><duration>34</duration></backup>"
                          + note ("E", 3, 17, {}, 2) + note ("F", 3, 17, {}, 2) + note ("G", 4, 34),
                      note ("A", 4, 68) }),
          { { 17, 1920 }, { 18, 3840 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = importText (c.text);
        const auto& n = r.sequence.notes;
        for (const auto& [index, start] : c.onsets)
        {
            ASSERT_LT (index, n.size());
            EXPECT_EQ (n[index].startTick, start) << "note " << index;
        }
        // Only lengths are rounded: each note ends where the next begins.
        for (size_t i = 0; i + 1 < n.size(); ++i)
            EXPECT_EQ (n[i].startTick + n[i].lengthTicks, n[i + 1].startTick) << "note " << i;
    }
}

// A one-part score around the given measures, the staff of a note, a backup and a later note of a chord.
std::string onePart (const std::string& measures, const std::string& head = "<?xml version=\"1.0\"?>")
{
    return head
        + "<score-partwise><part-list><score-part id=\"P1\"><part-name>Voice</part-name></score-part></part-list>"
          "<part id=\"P1\">"
        + measures + "</part></score-partwise>";
}

std::string on (int staff)
{
    return "<staff>" + std::to_string (staff) + "</staff>";
}

std::string backup (int duration)
{
    return "<backup><duration>" + std::to_string (duration) + "</duration></backup>";
}

std::string chordMember (const std::string& step, int octave, int staff)
{
    return "<note><chord/><pitch><step>" + step + "</step><octave>" + std::to_string (octave)
        + "</octave></pitch><duration>1</duration><voice>1</voice>" + on (staff) + "</note>";
}

std::vector<int> repeated (const std::vector<int>& pattern, int times)
{
    std::vector<int> all;
    for (int i = 0; i < times; ++i)
        all.insert (all.end(), pattern.begin(), pattern.end());
    return all;
}

// The starts of `count` notes one after another, each `ticks` long, from `first`.
std::vector<int> onBeats (int count, int ticks = 960, int first = 0)
{
    std::vector<int> starts;
    for (int i = 0; i < count; ++i)
        starts.push_back (first + i * ticks);
    return starts;
}

std::vector<int> joined (std::vector<int> a, const std::vector<int>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

TEST (MusicXmlImporter, EachStaffTakesTheLineAMusicianReadsThere)
{
    const auto fixtureText = [] (const std::string& name)
    {
        std::ifstream in (fixture ("musicxml/fixtures/" + name), std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    };
    const auto staves = [] { return std::string ("<attributes><staves>2</staves></attributes>"); };

    // Two staves, two voices on the first (voice 1 above voice 2), one on the second.
    const std::string pianoStaves = "<measure>" + staves() + note ("C", 5, 2, on (1), 1) + note ("D", 5, 2, on (1), 1)
        + backup (4) + note ("E", 4, 1, on (1), 2) + note ("F", 4, 3, on (1), 2) + backup (4)
        + note ("G", 3, 4, on (2), 3) + "</measure><measure>" + note ("A", 4, 4, on (1), 1) + backup (4)
        + note ("B", 3, 2, on (2), 3) + note ("C", 3, 2, on (2), 3) + "</measure>";
    // The upper staff's voice 1 with a chord that reaches into the lower staff before the lower staff's
    // own voice 5 comes in.
    const std::string chordIntoLowerStaff = "<measure>" + staves() + note ("C", 5, 2, on (1), 1)
        + chordMember ("E", 4, 2) + note ("D", 5, 2, on (1), 1) + backup (4) + note ("G", 3, 2, on (2), 5)
        + note ("A", 3, 2, on (2), 5) + "</measure>";
    // Both hands of a piano part: the right hand's first chord written lowest note first onto the lower staff
    // (also after an opening rest), and the left hand written first with its first note crossing up.
    const std::string leftHand = backup (4) + note ("G", 3, 2, on (2), 5) + note ("A", 3, 2, on (2), 5);
    const std::string chordFromBelow = "<measure>" + staves() + note ("C", 4, 2, on (2), 1) + chordMember ("E", 4, 1)
        + note ("D", 5, 2, on (1), 1) + leftHand + "</measure>";
    const std::string restThenChordFromBelow = "<measure>" + staves()
        + "<note><rest/><duration>1</duration><voice>1</voice>" + on (1) + "</note>" + note ("C", 4, 1, on (2), 1)
        + chordMember ("E", 4, 1) + note ("D", 5, 2, on (1), 1) + leftHand + "</measure>";
    const std::string leftHandFirstCrossingUp = "<measure>" + staves() + note ("F", 4, 1, on (1), 5)
        + note ("G", 3, 1, on (2), 5) + note ("A", 3, 2, on (2), 5) + backup (4) + note ("C", 5, 2, on (1), 1)
        + note ("D", 5, 2, on (1), 1) + "</measure>";
    // A piano part in 4/4 whose left hand, voice 5, plays C3 G2 E3 G2 on the lower staff in every bar after a
    // backup, under the right hand's bars, each given as the chords of its four quarters (a chord as its notes in
    // written order: step, octave, staff; a single note is a chord of one).
    using Chord = std::vector<std::tuple<const char*, int, int>>;
    const auto pianoPart = [] (const std::vector<std::vector<Chord>>& rightHandBars)
    {
        std::string measures;
        for (size_t bar = 0; bar < rightHandBars.size(); ++bar)
        {
            measures += "<measure>";
            if (bar == 0)
                measures += "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                            "<staves>2</staves></attributes>";
            for (const auto& chord : rightHandBars[bar])
                for (size_t i = 0; i < chord.size(); ++i)
                {
                    const auto& [step, octave, staff] = chord[i];
                    measures += "<note>" + std::string (i > 0 ? "<chord/>" : "") + "<pitch><step>" + step
                        + "</step><octave>" + std::to_string (octave) + "</octave></pitch><duration>1</duration>"
                        + "<voice>1</voice>" + on (staff) + "</note>";
                }
            measures += backup (4) + note ("C", 3, 1, on (2), 5) + note ("G", 2, 1, on (2), 5)
                + note ("E", 3, 1, on (2), 5) + note ("G", 2, 1, on (2), 5) + "</measure>";
        }
        return onePart (measures);
    };
    const std::vector<int> leftHandNotes = { 48, 43, 52, 43 };
    // The right hand sings C5 D5 E5 F5 on its staff for eight bars, then three bars of C3-E3-G3-C4 chords written
    // on the lower staff: more of its notes stand there than on its own staff.
    std::vector<std::vector<Chord>> lineThenLowChords (
        8, { { { "C", 5, 1 } }, { { "D", 5, 1 } }, { { "E", 5, 1 } }, { { "F", 5, 1 } } });
    lineThenLowChords.resize (11,
                              std::vector<Chord> (4, { { "C", 3, 2 }, { "E", 3, 2 }, { "G", 3, 2 }, { "C", 4, 2 } }));
    // The right hand's chords across the staves, written from their lowest note: E3 and G3 on the lower staff
    // under C5 on its own, every quarter of two bars.
    const std::vector<std::vector<Chord>> crossStaffChords (
        2, std::vector<Chord> (4, { { "E", 3, 2 }, { "G", 3, 2 }, { "C", 5, 1 } }));
    // Voice 1 over voice 2 on the upper staff, voice 1 ending its bar on the lower one, over voice 5.
    const std::string sopranoCrossingDown = "<measure>" + staves() + note ("C", 5, 1, on (1), 1)
        + note ("D", 5, 1, on (1), 1) + note ("B", 3, 2, on (2), 1) + backup (4) + note ("E", 4, 1, on (1), 2)
        + note ("F", 4, 1, on (1), 2) + note ("G", 4, 1, on (1), 2) + note ("A", 4, 1, on (1), 2) + backup (4)
        + note ("G", 2, 4, on (2), 5) + "</measure>";
    // The right hand's C5 D5 E5 over an alto, ending its bar on a C3-E3-G3-C4 chord written on the lower staff over
    // the left hand: counted note by note, that one chord would outweigh the melody and the alto, and hand the
    // lower staff to the right hand and the upper one to the alto.
    const std::string chordOnceAStaff = "<measure>" + staves() + note ("C", 5, 1, on (1), 1)
        + note ("D", 5, 1, on (1), 1) + note ("E", 5, 1, on (1), 1) + note ("C", 3, 1, on (2), 1)
        + chordMember ("E", 3, 2) + chordMember ("G", 3, 2) + chordMember ("C", 4, 2) + backup (4)
        + note ("E", 4, 1, on (1), 2) + note ("F", 4, 1, on (1), 2) + note ("G", 4, 1, on (1), 2)
        + note ("G", 4, 1, on (1), 2) + backup (4) + note ("C", 3, 1, on (2), 5) + note ("G", 2, 1, on (2), 5)
        + note ("E", 3, 1, on (2), 5) + note ("G", 2, 1, on (2), 5) + "</measure>";
    // Soprano and alto on the upper staff over a left hand that only rests; the soprano crosses down for a note
    // written before anything else on the lower staff, the alto writes two notes there.
    const std::string wholeRest = "<note><rest/><duration>4</duration><voice>5</voice>" + on (2) + "</note>";
    const std::string altoTakesFreeStaff = "<measure>" + staves() + note ("C", 5, 1, on (1), 1)
        + note ("D", 5, 1, on (1), 1) + note ("E", 5, 1, on (1), 1) + note ("B", 3, 1, on (2), 1) + backup (4)
        + note ("E", 4, 1, on (1), 2) + note ("F", 4, 1, on (1), 2) + note ("G", 4, 1, on (1), 2)
        + note ("G", 3, 1, on (2), 2) + backup (4) + wholeRest + "</measure><measure>" + note ("C", 5, 4, on (1), 1)
        + backup (4) + note ("A", 3, 4, on (2), 2) + backup (4) + wholeRest + "</measure>";

    // Voice 1's three grace notes on the upper staff before its two notes on the lower one, under voice 2's two
    // notes on the upper staff: counted, the grace notes would make the upper staff voice 1's home.
    const auto grace = [] (const char* step, int octave)
    {
        return "<note><grace/><pitch><step>" + std::string (step) + "</step><octave>" + std::to_string (octave)
            + "</octave></pitch><voice>1</voice>" + on (1) + "</note>";
    };
    const std::string graceNotesAbove = "<measure>" + staves() + grace ("G", 5) + grace ("A", 5) + grace ("B", 5)
        + note ("C", 3, 2, on (2), 1) + note ("D", 3, 2, on (2), 1) + backup (4) + note ("E", 4, 2, on (1), 2)
        + note ("F", 4, 2, on (1), 2) + "</measure>";
    // Voice 1 has one note on each staff, where voice 2 has one on the upper staff too: the first of voice 1's notes
    // on the upper staff, or on the lower one.
    const auto oneChordOnEachStaff = [&] (int firstStaff)
    {
        const auto upper = note ("C", 5, 2, on (1), 1), lower = note ("C", 3, 2, on (2), 1);
        return "<measure>" + staves() + (firstStaff == 1 ? upper + lower : lower + upper) + backup (4)
            + note ("E", 4, 4, on (1), 2) + "</measure>";
    };

    // Voices numbered per staff: voice 1 sings on the upper staff and, at the same time, plays the left hand's
    // quarters on the lower one, over voice 2's held bass.
    std::string perStaffNumbers;
    for (int bar = 0; bar < 2; ++bar)
        perStaffNumbers += "<measure>" + (bar == 0 ? staves() : std::string()) + note ("C", 5, 1, on (1), 1)
            + note ("D", 5, 1, on (1), 1) + note ("E", 5, 1, on (1), 1) + note ("F", 5, 1, on (1), 1) + backup (4)
            + note ("C", 3, 1, on (2), 1) + note ("G", 2, 1, on (2), 1) + note ("E", 3, 1, on (2), 1)
            + note ("G", 2, 1, on (2), 1) + backup (4) + note ("C", 2, 4, on (2), 2) + "</measure>";

    // Voices that appear before a staff's first voice: an alto singing a bar before the melody (voice 1) enters
    // over the left hand (voice 5); and, with voices numbered per staff, the lower staff's held bass (voice 2)
    // written a bar before the left hand (voice 1 there) comes in.
    const std::string melodyRest = "<note><rest/><duration>4</duration><voice>1</voice>" + on (1) + "</note>";
    const std::string melodyAfterAlto = "<measure>" + staves() + melodyRest + backup (4) + note ("E", 4, 2, on (1), 2)
        + note ("F", 4, 2, on (1), 2) + backup (4) + note ("C", 3, 4, on (2), 5) + "</measure><measure>"
        + note ("C", 5, 1, on (1), 1) + note ("D", 5, 1, on (1), 1) + note ("E", 5, 1, on (1), 1)
        + note ("F", 5, 1, on (1), 1) + backup (4) + note ("G", 4, 4, on (1), 2) + backup (4)
        + note ("G", 2, 4, on (2), 5) + "</measure>";
    std::string leftHandAfterBass;
    for (int bar = 0; bar < 2; ++bar)
        leftHandAfterBass += "<measure>" + (bar == 0 ? staves() : std::string()) + note ("C", 5, 1, on (1), 1)
            + note ("D", 5, 1, on (1), 1) + note ("E", 5, 1, on (1), 1) + note ("F", 5, 1, on (1), 1) + backup (4)
            + (bar == 0 ? std::string()
                        : note ("C", 3, 1, on (2), 1) + note ("G", 2, 1, on (2), 1) + note ("E", 3, 1, on (2), 1)
                              + note ("G", 2, 1, on (2), 1) + backup (4))
            + note ("C", 2, 4, on (2), 2) + "</measure>";

    // What each staff's track sings: its sung notes' numbers and starts (rests and gaps left out).
    struct Track
    {
        std::vector<int> numbers, starts;
    };
    const auto without = [] (std::vector<int> v, size_t index)
    {
        v.erase (v.begin() + long (index));
        return v;
    };
    const struct
    {
        const char* what;
        std::string text;
        Track upper, lower;
    } layouts[] = {
        { "two voices on the upper staff, the first of them its line, and one on the lower",
          onePart (pianoStaves),
          { { 72, 74, 69 }, { 0, 1920, 3840 } },
          { { 55, 59, 48 }, { 0, 3840, 5760 } } },
        { "a lower staff whose first note names no voice: that note joins the voice named there",
          onePart ("<measure>" + staves() + note ("C", 5, 4, on (1), 1) + backup (4)
                   + "<note><pitch><step>E</step><octave>3</octave></pitch><duration>2</duration>" + on (2) + "</note>"
                   + note ("F", 3, 2, on (2), 4) + "</measure>"),
          { { 72 }, { 0 } },
          { { 52, 53 }, { 0, 1920 } } },
        { "an upper chord reaching into the lower staff before the lower staff's own notes",
          onePart (chordIntoLowerStaff),
          { { 72, 74 }, { 0, 1920 } },
          { { 55, 57 }, { 0, 1920 } } },
        { "an upper note written across onto the lower staff before the lower staff's own notes",
          onePart ("<measure>" + staves() + note ("C", 5, 1, on (1), 1) + note ("B", 3, 1, on (2), 1)
                   + note ("D", 5, 2, on (1), 1) + backup (4) + note ("G", 3, 4, on (2), 5) + "</measure>"),
          { { 72, 74 }, { 0, 1920 } },
          { { 55 }, { 0 } } },
        { "one voice alone, with a chord across the staves: each staff gets its first note there",
          onePart ("<measure>" + staves() + note ("C", 3, 1, on (2), 1) + chordMember ("E", 4, 1)
                   + chordMember ("G", 4, 1) + note ("D", 3, 1, on (2), 1) + "</measure>"),
          { { 64 }, { 0 } },
          { { 48, 50 }, { 0, 960 } } },
        { "a right hand whose first chord is written from its note on the lower staff",
          onePart (chordFromBelow),
          { { 64, 74 }, { 0, 1920 } },
          { { 55, 57 }, { 0, 1920 } } },
        { "the same after an opening rest",
          onePart (restThenChordFromBelow),
          { { 64, 74 }, { 960, 1920 } },
          { { 55, 57 }, { 0, 1920 } } },
        { "a left hand written first whose first note crosses up",
          onePart (leftHandFirstCrossingUp),
          { { 72, 74 }, { 0, 1920 } },
          { { 55, 57 }, { 960, 1920 } } },
        { "a right hand whose last bars are chords written on the lower staff",
          pianoPart (lineThenLowChords),
          { repeated ({ 72, 74, 76, 77 }, 8), onBeats (32) },
          { repeated (leftHandNotes, 11), onBeats (44) } },
        { "a right hand of chords across the staves keeps its notes on the upper one",
          pianoPart (crossStaffChords),
          { repeated ({ 72 }, 8), onBeats (8) },
          { repeated (leftHandNotes, 2), onBeats (8) } },
        { "a first voice that crosses down keeps the upper staff from a second voice that never does",
          onePart (sopranoCrossingDown),
          { { 72, 74 }, { 0, 960 } },
          { { 43 }, { 0 } } },
        { "a chord counts once a staff",
          onePart (chordOnceAStaff),
          { { 72, 74, 76 }, { 0, 960, 1920 } },
          { leftHandNotes, onBeats (4) } },
        { "a voice left out of its staff takes a staff no line lives on, with its chords there",
          onePart (altoTakesFreeStaff),
          { { 72, 74, 76, 72 }, { 0, 960, 1920, 3840 } },
          { { 55, 57 }, { 2880, 3840 } } },
        { "grace notes never count",
          onePart (graceNotesAbove),
          { { 64, 65 }, { 0, 1920 } },
          { { 48, 50 }, { 0, 1920 } } },
        { "a line's home on a tie is the staff of its first chord",
          onePart (oneChordOnEachStaff (1)),
          { { 72 }, { 0 } },
          { { 48 }, { 1920 } } },
        { "the same with the first chord on the lower staff",
          onePart (oneChordOnEachStaff (2)),
          { { 64 }, { 0 } },
          { { 48 }, { 0 } } },
        { "voices numbered per staff, the lower staff's second voice a held bass",
          onePart (perStaffNumbers),
          { repeated ({ 72, 74, 76, 77 }, 2), onBeats (8) },
          { repeated (leftHandNotes, 2), onBeats (8) } },
        { "an alto that sings a bar before the melody, the staff's first voice, enters",
          onePart (melodyAfterAlto),
          { { 72, 74, 76, 77 }, onBeats (4, 960, 3840) },
          { { 48, 43 }, { 0, 3840 } } },
        { "voices numbered per staff, the held bass written a bar before the left hand comes in",
          onePart (leftHandAfterBass),
          { repeated ({ 72, 74, 76, 77 }, 2), onBeats (8) },
          { leftHandNotes, onBeats (4, 960, 3840) } },
        // Voice 1 is the melody on the upper staff and, sounding with it, the left hand on the lower one; voice 2
        // an alto above and one held bass note below.
        { "voices numbered per staff",
          fixtureText ("piano-voices-numbered-per-staff.musicxml"),
          { repeated ({ 76, 74, 72, 74 }, 12), onBeats (48, 480) },
          { repeated (leftHandNotes, 6), onBeats (24) } },
        // The melody has an alto under it for two bars and writes two notes on the lower staff, where the left hand
        // only rests.
        { "a silent left hand under a melody that crosses down",
          fixtureText ("piano-silent-left-hand-melody-crossing-down.musicxml"),
          { joined (joined (repeated ({ 76, 74, 72, 74 }, 3), { 76, 72 }), repeated ({ 76, 74, 72, 74 }, 2)),
            joined (onBeats (14), onBeats (8, 960, 16 * 960)) },
          { { 57, 53 }, { 14 * 960, 15 * 960 } } },
        // The right hand's two bars on the upper staff, then four bars of chords on the lower one; the left hand
        // writes one G4 on the upper staff.
        { "a right hand's chords on the lower staff, a left-hand note on the upper",
          fixtureText ("piano-low-chords-left-hand-note-on-upper-staff.musicxml"),
          { repeated ({ 72, 74, 76, 77 }, 2), onBeats (8) },
          { without (repeated ({ 36, 43, 40, 43 }, 6), 7), without (onBeats (24), 7) } },
        { "the same with an alto under the right hand's second bar",
          fixtureText ("piano-low-chords-with-alto.musicxml"),
          { repeated ({ 72, 74, 76, 77 }, 2), onBeats (8) },
          { repeated ({ 36, 43, 40, 43 }, 6), onBeats (24) } },
    };
    for (const auto& layout : layouts)
        for (const int track : { 1, 2 })
        {
            SCOPED_TRACE (std::string (layout.what) + ": track " + std::to_string (track));
            const auto r = importText (layout.text, track);
            std::vector<int> sung, starts;
            for (const auto& n : r.sequence.notes)
                if (n.noteNumber != kRestNoteNumber)
                {
                    sung.push_back (n.noteNumber);
                    starts.push_back (n.startTick);
                }
            const auto& want = track == 1 ? layout.upper : layout.lower;
            EXPECT_EQ (sung, want.numbers);
            EXPECT_EQ (starts, want.starts);
        }
}

TEST (MusicXmlImporter, DocumentTypesAndMelismasReadAsWritten)
{
    const auto syllable = [] (const std::string& kind, const std::string& text)
    { return "<lyric><syllabic>" + kind + "</syllabic><text>" + text + "</text></lyric>"; };
    // A word of three syllables over five notes, then a note after its end.
    const std::string word = "<measure>" + note ("C", 4, 1, syllable ("begin", "か")) + note ("D", 4, 1)
        + note ("E", 4, 1, syllable ("middle", "き")) + note ("F", 4, 1) + "</measure><measure>"
        + note ("G", 4, 1, syllable ("end", "く")) + note ("A", 4, 1) + note ("B", 4, 1, syllable ("single", "け"))
        + note ("C", 5, 1) + "</measure>";

    const struct
    {
        const char* what;
        std::string text;
        std::vector<int> numbers;
        std::vector<int> starts;
        std::vector<bool> continuations;   // not checked when empty
    } cases[] = {
        { "a document type whose quoted identifiers hold '>' and '<'",
          onePart ("<measure>" + note ("C", 4, 1) + "</measure>",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE score-partwise PUBLIC \"-//Example//DTD Score <1.0>//EN\"\n"
                   "  'http://example.org/score.dtd?a>b&amp;c<d'>\n"),
          { 60 },
          { 0 },
          {} },
        { "a document type with an internal subset whose literal and comment hold ']>'",
          onePart ("<measure>" + note ("C", 4, 1) + "</measure>",
                   "<!DOCTYPE score-partwise [<!ENTITY e \"]>\"><!-- ]> -->]>"),
          { 60 },
          { 0 },
          {} },
        { "notes inside a word continue its syllables; the note after its end does not",
          onePart (word),
          { 60, 62, 64, 65, 67, 69, 71, 72 },
          { 0, 960, 1920, 2880, 3840, 4800, 5760, 6720 },
          { false, true, false, true, false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = importText (c.text);
        std::vector<int> sung, starts;
        for (const auto& n : r.sequence.notes)
            if (n.noteNumber != kRestNoteNumber)
            {
                sung.push_back (n.noteNumber);
                starts.push_back (n.startTick);
            }
        EXPECT_EQ (sung, c.numbers);
        EXPECT_EQ (starts, c.starts);
        if (! c.continuations.empty())
        {
            EXPECT_EQ (r.continuations(), c.continuations);
        }
    }

    // The note after the word's end and the one after a single syllable are silent, not sung on.
    const auto r = importText (onePart (word));
    ASSERT_EQ (r.notes.size(), 8u);
    EXPECT_EQ (r.notes[5].phonemes, "sil");
    EXPECT_EQ (r.notes[7].phonemes, "sil");
}

TEST (MusicXmlImporter, EveryTestSuiteScoreImportsAndChordsAndVoicesKeepTheirTime)
{
    // Every score of the test suite imports, every staff of every part.
    const auto folder = juce::File (juce::String (fixture ("musicxml/cuthbertLab-musicxmlTestSuite")));
    int scores = 0;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.xml;*.musicxml;*.mxl"))
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        const auto read = file.hasFileExtension ("mxl") ? SequenceFileReader (importMxlFile) : importMusicXmlFile;
        ++scores;
        EXPECT_FALSE (importFile (file.getFullPathName().toStdString(), 1, read).notes.empty());
        for (int track = 2; track < 40; ++track)
        {
            XmlResult r;
            EXPECT_NO_THROW (r = importFile (file.getFullPathName().toStdString(), track, read));
            if (r.notes.empty())
                break;
        }
    }
    EXPECT_EQ (scores, 97);

    // Scores with chords and several voices: each track's last note lies where the score has it.
    const struct
    {
        const char* file;
        int track;
        int lastStart, lastEnd;
    } scoresInTime[] = {
        { "03b-Rhythm-Backup.xml", 1, 960, 1920 },   // two quarters; the second voice is no track of its own
        { "21a-Chord-Basic.xml", 1, 960, 1920 },
        { "21b-Chords-TwoNotes.xml", 1, 6720, 7680 },
        { "21d-Chords-SchubertStabatMater.xml", 1, 6720, 7680 },
        { "24b-ChordAsGraceNote.xml", 1, 1920, 2880 },
        { "61i-Lyrics-Chords.xml", 1, 0, 960 },
        { "42a-MultiVoice-TwoVoicesOnStaff-Lyrics.xml", 1, 7680, 11520 },
        // One voice crosses between the staves; the last chord has its first note on the second staff
        // and three on the first, which ends the first staff's track.
        { "43d-MultiStaff-StaffChange.xml", 1, 5280, 5760 },
        { "43d-MultiStaff-StaffChange.xml", 2, 5760, 7680 },
        { "61c-Lyrics-Pianostaff.xml", 1, 2880, 3840 },
        { "61c-Lyrics-Pianostaff.xml", 2, 2880, 3840 },
        { "23f-Tuplets-DurationButNoBracket.xml", 1, 3200, 3840 },
        { "23f-Tuplets-DurationButNoBracket.xml", 2, 3680, 3840 },
    };
    for (const auto& s : scoresInTime)
    {
        SCOPED_TRACE (std::string (s.file) + " track " + std::to_string (s.track));
        const auto r = importSample (s.file, s.track);
        ASSERT_FALSE (r.notes.empty());
        const auto& last = r.sequence.notes.back();
        EXPECT_EQ (last.startTick, s.lastStart);
        EXPECT_EQ (last.startTick + last.lengthTicks, s.lastEnd);
    }
}

// An archive whose container names a score inside a subfolder, beside another XML entry.
std::string writeArchive (const std::string& container, const std::string& entryName, const std::string& scoreText)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("qo-mxl-" + juce::String (::getpid()) + "-"
                                        + juce::String (juce::Random::getSystemRandom().nextInt()));
    dir.createDirectory();
    juce::ZipFile::Builder builder;
    const auto add = [&] (const std::string& name, const std::string& text)
    {
        const auto f = dir.getChildFile (juce::String (juce::Random::getSystemRandom().nextInt64()));
        f.replaceWithText (juce::String::fromUTF8 (text.c_str()));
        builder.addFile (f, 9, juce::String (name));
    };
    add ("decoy.xml", score ("<part id=\"P1\"><measure>" + note ("D", 4, 1) + "</measure></part>"));
    if (! container.empty())
        add ("META-INF/container.xml", container);
    add (entryName, scoreText);
    const auto zip = dir.getChildFile ("score.mxl");
    {
        juce::FileOutputStream out (zip);
        builder.writeToStream (out, nullptr);
    }
    return zip.getFullPathName().toStdString();
}

TEST (MusicXmlImporter, CompressedScoreInASubfolder)
{
    struct RemoveArchives
    {
        ~RemoveArchives()
        {
            for (const auto& d :
                 juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .findChildFiles (juce::File::findDirectories, false, "qo-mxl-" + juce::String (::getpid()) + "-*"))
                d.deleteRecursively();
        }
    } removeArchives;

    const std::string container =
        "<container><rootfiles><rootfile full-path=\"scores/song.xml\"/></rootfiles></container>";
    const auto path =
        writeArchive (container, "scores/song.xml",
                      score ("<part id=\"P1\"><measure>" + note ("A", 4, 1, lyric ("ら")) + "</measure></part>"));
    const auto r = importFile (path, 1, importMxlFile);
    EXPECT_EQ (r.numbers(), (std::vector<int> { 69 }));
    EXPECT_EQ (r.sequence.notes[0].lyric, "ら");

    for (const auto& [what, bad] : std::vector<std::pair<const char*, std::string>> {
             { "no container", writeArchive ({}, "scores/song.xml", score ("")) },
             { "no rootfile", writeArchive ("<container><rootfiles/></container>", "scores/song.xml", score ("")) },
             { "missing entry",
               writeArchive ("<container><rootfiles><rootfile full-path=\"x.xml\"/></rootfiles></container>", "y.xml",
                             score ("")) },
             { "malformed score", writeArchive (container, "scores/song.xml", "<score-partwise><part") },
             { "not an archive", fixture ("musicxml/cuthbertLab-musicxmlTestSuite/61a-Lyrics.xml") } })
    {
        XmlResult failed;
        EXPECT_THROW (failed.notes = importMxlFile (bad.c_str(), 1, failed.name, failed.sequence), SequenceError)
            << what;
        expectUntouched (failed.sequence);
    }
}

TEST (MusicXmlImporter, MalformedInputIsAClearError)
{
    const auto inPart = [] (const std::string& measure)
    { return score ("<part id=\"P1\"><measure>" + measure + "</measure></part>"); };
    expectEachRefused (
        importMusicXmlFile, "score.musicxml", "MusicXML",
        {
            { "truncated XML", inPart (note ("C", 4, 1)).substr (0, 120) },
            { "a duration of letters",
              inPart ("<note><pitch><step>C</step><octave>4</octave></pitch><duration>x</duration></note>") },
            { "a note without duration", inPart ("<note><pitch><step>C</step><octave>4</octave></pitch></note>") },
            { "a pitch without octave", inPart ("<note><pitch><step>C</step></pitch><duration>1</duration></note>") },
            { "a pitch without step", inPart ("<note><pitch><octave>4</octave></pitch><duration>1</duration></note>") },
            { "divisions of 0", inPart ("<attributes><divisions>0</divisions></attributes>" + note ("C", 4, 1)) },
            { "a tempo of 0", inPart ("<sound tempo=\"0\"/>") },
            { "a negative duration", inPart (note ("C", 4, -1)) },
            { "a note above 127", inPart (note ("C", 11, 1)) },
            { "a duration beyond the tick range", inPart (note ("C", 4, 3000000)) },
        });
    // A grace note without duration is left out; so is a document that is not a partwise score.
    EXPECT_EQ (
        importText (inPart ("<note><grace/><pitch><step>C</step><octave>4</octave></pitch></note>" + note ("D", 4, 1)))
            .numbers(),
        (std::vector<int> { 62 }));
    EXPECT_TRUE (importText ("<score-timewise/>").notes.empty());
    EXPECT_TRUE (importText (score ("")).notes.empty());
}
}   // namespace

TEST (MusicXmlImporter, AWordSplitOverNotesIsReadWhole)
{
    // A small dictionary: the whole words, and the syllables that are words of their own.
    const std::pair<const char*, IG2P::CMUDicEntry> entries[] = {
        { "lyrics", { "l ih . r ih k s", "ly . rics" } },
        { "major", { "m ey . jh er", "ma . jor" } },
        { "seventh", { "s eh . v ah n th", "se . venth" } },
        { "circle", { "s er . k ah l", "cir . cle" } },
        { "x", { "eh k s", "x" } },
        { "beautiful", { "b y uw . t ah . f ah l", "beau . ti . ful" } },
        { "beau", { "b ow", "beau" } },
        { "became", { "b ih . k ey m", "be . came" } },
        { "be", { "b iy", "be" } },
        { "came", { "k ey m", "came" } },
    };
    for (const auto& [word, entry] : entries)
        sCMUDic[word] = entry;

    auto syllable = [] (const std::string& text, const char* syllabic)
    { return "<lyric><syllabic>" + std::string (syllabic) + "</syllabic><text>" + text + "</text></lyric>"; };
    const std::string extendStart = "<lyric><syllabic>begin</syllabic><text>Ly</text><extend/></lyric>";
    struct Case
    {
        const char* name;
        std::string notes;
        std::vector<std::string> phonemes;
    };
    const Case cases[] = {
        { "two syllables",
          note ("C", 4, 1, syllable ("Ly", "begin")) + note ("D", 4, 1, syllable ("rics", "end")),
          { "l-ih", "r-ih-k-s" } },
        { "three, one of them a word of its own",
          note ("C", 4, 1, syllable ("beau", "begin")) + note ("D", 4, 1, syllable ("ti", "middle"))
              + note ("E", 4, 1, syllable ("ful", "end")),
          { "b-y-uw", "t-ah", "f-ah-l" } },
        { "hyphens and punctuation around the syllables",
          note ("C", 4, 1, syllable ("\"Ly-", "begin")) + note ("D", 4, 1, syllable ("rics,", "end")),
          { "l-ih", "r-ih-k-s" } },
        { "a syllable held over two notes, and the last one held after the word",
          note ("C", 4, 1, extendStart) + note ("D", 4, 1)
              + note ("E", 4, 1, "<lyric><syllabic>end</syllabic><text>rics</text><extend/></lyric>")
              + note ("F", 4, 1),
          { "l-ih", "ih", "r-ih-k-s", "ih" } },
        { "every syllable a word: each keeps its own reading",
          note ("C", 4, 1, syllable ("be", "begin")) + note ("D", 4, 1, syllable ("came", "end")),
          { "b-iy", "k-ey-m" } },
        { "more notes than the word's syllables: each keeps its own reading",
          note ("C", 4, 1, syllable ("Lyr", "begin")) + note ("D", 4, 1, syllable ("ic", "middle"))
              + note ("E", 4, 1, syllable ("s", "end")),
          { "sil", "sil", "sil" } },
        { "a word left open at the end of the part",
          note ("C", 4, 1, syllable ("Ly", "begin")) + note ("D", 4, 1, syllable ("rics", "middle")),
          { "l-ih", "r-ih-k-s" } },
        { "a hyphenated word on one note sings its words",
          note ("C", 4, 1, lyric ("major-seventh")) + note ("D", 4, 1, lyric ("Ly-rics")),
          { "m-ey-jh-er-s-eh-v-ah-n-th", "l-ih-r-ih-k-s" } },
        { "a new word ends the open one",
          note ("C", 4, 1, syllable ("Ly", "begin")) + note ("D", 4, 1, syllable ("rics", "middle"))
              + note ("E", 4, 1, syllable ("be", "single")),
          { "l-ih", "r-ih-k-s", "b-iy" } },
    };
    for (const auto& c : cases)
    {
        const auto r = importText (score ("<part id=\"P1\"><measure><attributes><divisions>1</divisions></attributes>"
                                          + c.notes + "</measure></part>"));
        std::vector<std::string> phonemes, sequencePhonemes;
        for (size_t i = 0; i < r.notes.size(); ++i)
            if (r.sequence.notes[i].noteNumber != kRestNoteNumber)
            {
                phonemes.push_back (r.notes[i].phonemes);
                sequencePhonemes.push_back (r.sequence.notes[i].phonemes);
                EXPECT_EQ (r.notes[i].phonemeValues.size(), r.notes[i].phonemes.size()) << c.name;
            }
        EXPECT_EQ (phonemes, c.phonemes) << c.name;
        EXPECT_EQ (sequencePhonemes, c.phonemes) << c.name;
    }
    // A sample score names a notehead "circle-x" under one note.
    const auto noteheads = importSample ("22a-Noteheads.xml");
    ASSERT_GT (noteheads.sequence.notes.size(), 24u);
    EXPECT_EQ (noteheads.sequence.notes[24].lyric, "circle-x");
    EXPECT_EQ (noteheads.notes[24].phonemes, "s-er-k-ah-l-eh-k-s");

    for (const auto& [word, entry] : entries)
        sCMUDic.erase (word);
}

}   // namespace musicXmlImporterTest
