// ust reader: the sample files, the sections and key rules, lyric encodings and malformed input.

#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/importers/UstImporter.h"

namespace ustImporterTest
{

namespace
{
using namespace QO;
using namespace qotest;

// Goes through a real file because the reader is called with a path. The local TempFile outlives
// the importWith call, and the result is returned by value.
Imported importText (const std::string& text)
{
    TempFile file ("song.ust", text);
    return importWith (importUst, file.path());
}

// The text stops inside its second section, so a test can append [#TRACKEND] or leave the section
// open. The second note keeps NoteNum=60, so only its lyric R can turn it into a rest.
const std::string kTwoNotes = "[#VERSION]\nUST Version1.2\nCharset=UTF-8\n[#SETTING]\nTempo=120\n"
                              "[#0000]\nLength=480\nLyric=a\nNoteNum=60\n"
                              "[#0001]\nLength=480\nLyric=R\nNoteNum=60\n";

TEST (UstImporter, SampleFiles)
{
    for (const char* file : { "ust/MatusOllah-gotau/Full.ust", "ust/MatusOllah-gotau/ShiftJIS.ust" })
    {
        const auto r = importWith (importUst, fixture (file));
        const auto& notes = r.notes;
        const auto& s = r.sequence;
        // One note: Length 720, NoteNum 69, Lyric a; the [#SETTING] tempo 120 at tick 0.
        ASSERT_EQ (notes.size(), 1u) << file;
        EXPECT_EQ (notes[0].noteNumber, 69) << file;
        // 720 ticks at 480 per quarter are 1.5 quarters, and at 120 bpm a quarter takes 0.5 s,
        // giving 0.75 s. The single note also shows that no closing rest is added, unlike in the
        // svp and MIDI readers.
        EXPECT_DOUBLE_EQ (notes[0].end, 0.75) << file;
        ASSERT_EQ (s.notes.size(), 1u) << file;
        EXPECT_EQ (s.notes[0].lyric, "a") << file;
        EXPECT_EQ (s.notes[0].lengthTicks, 720) << file;
        EXPECT_EQ (s.ticksPerQuarter, 480) << file;
        // The file's tempo is appended behind an entry that is already in the list, so it is found
        // at index 1 even though it applies from tick 0.
        ASSERT_EQ (s.tempoList.size(), 2u) << file;
        EXPECT_EQ (s.tempoList[1].bpm, 120.0) << file;
        EXPECT_TRUE (s.timeSignatures.empty()) << file;
    }
}

TEST (UstImporter, NotesRestsAndTheLastOpenSection)
{
    for (const std::string& text : { kTwoNotes + "[#TRACKEND]\n", kTwoNotes })
    {
        const auto r = importText (text);
        ASSERT_EQ (r.notes.size(), 2u) << "a note section left open at the end is read as well";
        EXPECT_EQ (r.sequence.notes[0].startTick, 0);
        EXPECT_EQ (r.sequence.notes[0].noteNumber, 60);
        EXPECT_EQ (r.sequence.notes[1].startTick, 480);
        EXPECT_EQ (r.sequence.notes[1].lengthTicks, 480);
        // The lyric R wins over the valid NoteNum=60 and is not kept as text; the rest still takes
        // its full 480 ticks.
        EXPECT_EQ (r.sequence.notes[1].noteNumber, kRestNoteNumber);
        EXPECT_EQ (r.sequence.notes[1].lyric, "");
        ASSERT_EQ (r.sequence.tempoList.size(), 2u);
        EXPECT_EQ (r.sequence.tempoList[0].tick, 0);
        EXPECT_EQ (r.sequence.tempoList[1].tick, 0);
    }
}

TEST (UstImporter, KeysLinesAndLyrics)
{
    // The first section mixes lines to skip (a comment, a blank line, one with no key, one with no
    // equals sign) with a Length padded by spaces and a carriage return, which must still read as
    // 480.
    const auto r =
        importText ("[#VERSION]\nCharset=UTF-8\n"
                    "[#0000]\n; a comment\n\n  Length=480  \r\n=480\nNoLine\nLyric=a か\nLyric=さ\nNoteNum=60\n"
                    "[#0001]\nLyric=き\nNoteNum=62\n"   // no Length: no time
                    "[#0002]\nLength=480\nLyric=く\nNoteNum=-1\n"
                    "[#0003]\nLength=240\nLyric=け\nNoteNum=64\nTempo=150\n");
    ASSERT_EQ (r.notes.size(), 4u);
    EXPECT_EQ (r.sequence.notes[0].lyric, "a か");   // the first Lyric line wins
    EXPECT_EQ (r.notes[0].phonemes, "k-a");          // phonemes from the text after the last space
    EXPECT_EQ (r.sequence.notes[0].lengthTicks, 480);
    EXPECT_EQ (r.sequence.notes[1].startTick, 480);
    // A missing Length counts as 0 rather than as an error, so the note after this one also starts
    // at tick 480.
    EXPECT_EQ (r.sequence.notes[1].lengthTicks, 0);
    EXPECT_EQ (r.sequence.notes[2].noteNumber, kRestNoteNumber);
    // A rest made by NoteNum=-1 keeps its lyric, whereas one made by the lyric R loses it; the
    // phonemes are "sil" regardless of that text.
    EXPECT_EQ (r.sequence.notes[2].lyric, "く");
    EXPECT_EQ (r.notes[2].phonemes, "sil");
    ASSERT_EQ (r.sequence.tempoList.size(), 2u);
    // A Tempo inside a note section takes effect at that note's start: 480 + 0 + 480 = 960. Entry
    // 0 is there although the file sets no opening tempo.
    EXPECT_EQ (r.sequence.tempoList[1].tick, 960);
    EXPECT_EQ (r.sequence.tempoList[1].bpm, 150.0);
    // The first 960 ticks last 1.0 s at the initial 120 bpm; the last 240 ticks run at the new 150
    // bpm and add 0.2 s, so the note ends at 1.2 s.
    EXPECT_DOUBLE_EQ (r.notes[3].end, 1.0 + 240 * 60.0 / (150.0 * 480));
}

TEST (UstImporter, ShiftJisLyrics)
{
    // No Charset: the lyrics are Shift_JIS. 0x82 0xA9 is か.
    const auto r = importText ("[#SETTING]\nTempo=120\n[#0000]\nLength=480\nLyric=\x82\xa9\nNoteNum=60\n"
                               "[#0001]\nLength=480\nLyric=\x82\nNoteNum=62\n");   // cut inside a character
    ASSERT_EQ (r.notes.size(), 2u);
    EXPECT_EQ (r.sequence.notes[0].lyric, "か");
    EXPECT_EQ (r.notes[0].phonemes, "k-a");
    // Broken Shift_JIS costs only the lyric and the note stays in the list, while a bad byte under
    // Charset=UTF-8 makes the whole import fail.
    EXPECT_EQ (r.sequence.notes[1].lyric, "");   // not convertible: the empty lyric
    EXPECT_EQ (r.notes[1].phonemes, "sil");
}

TEST (UstImporter, CharsetNamesUtf8InAnyCase)
{
    // Each row spells the same character in the encoding its charset line selects, so decoding
    // with the wrong one would fail the lyric check. The last row has no Charset line and must
    // fall back to Shift_JIS.
    const struct
    {
        const char* charsetLine;
        const char* lyricBytes;
    } cases[] = {
        { "Charset=UTF-8\n", "\xe3\x81\x8b" },   // か in UTF-8
        { "Charset=utf-8\n", "\xe3\x81\x8b" },
        { "Charset=Utf-8\n", "\xe3\x81\x8b" },
        { "Charset=Shift_JIS\n", "\x82\xa9" },   // か in Shift_JIS
        { "", "\x82\xa9" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.charsetLine);
        const auto r = importText (std::string ("[#VERSION]\nUST Version1.2\n") + c.charsetLine
                                   + "[#0000]\nLength=480\nLyric=" + c.lyricBytes + "\nNoteNum=60\n");
        ASSERT_EQ (r.notes.size(), 1u);
        EXPECT_EQ (r.sequence.notes[0].lyric, "か");
        EXPECT_EQ (r.notes[0].phonemes, "k-a");
    }
}

TEST (UstImporter, MalformedInputIsAClearError)
{
    // Each text has one bad value. The limits differ by key: a NoteNum of 300 is refused although
    // -1 is a valid rest, and 99999999999 exceeds the 32-bit maximum of 2147483647.
    expectEachRefused (
        importUst, "bad.ust", "ust",
        {
            { "Length of letters", "[#0000]\nLength=abc\nLyric=a\nNoteNum=60\n" },
            { "NoteNum of letters", "[#0000]\nLength=480\nLyric=a\nNoteNum=x\n" },
            { "Tempo of letters", "[#SETTING]\nTempo=fast\n" },
            { "a tempo of 0", "[#SETTING]\nTempo=0\n[#0000]\nLength=480\nLyric=a\nNoteNum=60\n" },
            { "a negative Length", "[#0000]\nLength=-480\nLyric=a\nNoteNum=60\n" },
            { "a Length beyond 32 bits", "[#0000]\nLength=99999999999\nLyric=a\nNoteNum=60\n" },
            { "a note above 127", "[#0000]\nLength=480\nLyric=a\nNoteNum=300\n" },
            { "a lyric that is not UTF-8", "[#VERSION]\nCharset=UTF-8\n[#0000]\nLength=480\nLyric=\xff\nNoteNum=60\n" },
        });
    // Calls importWith directly because importText would create the file; a path that cannot be
    // opened must raise SequenceError too, not give an empty list.
    EXPECT_THROW (importWith (importUst, "/nonexistent/song.ust"), SequenceError);
}
}   // namespace

}   // namespace ustImporterTest
