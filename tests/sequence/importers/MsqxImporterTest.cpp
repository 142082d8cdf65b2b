// msqx reader: both editions, master track rules (resolution, count-in, tempo, metre), notes with
// the file's own phonemes, and malformed input. No outside sample exists: hand-made fixtures.

#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/importers/MsqxImporter.h"

namespace msqxImporterTest
{

namespace
{
using namespace QO;
using namespace qotest;

// Writes the text to a file first because the reader takes a path. `track` counts from 1, while
// `tNo` and `msTrackNo` in the file count from 0.
Imported importText (const std::string& text, int track = 1)
{
    // A named local, so it is still alive while the return expression reads the path.
    TempFile file ("song.msqx", text);
    return importWith (importMsqx, file.path(), track);
}

// The short-name edition: resolution 480, 4/4, tempo 120 then 90 at 1920; two tracks.
const std::string kMsq4 = R"(<?xml version="1.0" encoding="utf-8"?>
<msq4>
  <masterTrack>
    <resolution>480</resolution>
    <timeSig><m>0</m><nu>4</nu><de>4</de></timeSig>
    <tempo><t>0</t><v>12000</v></tempo>
    <tempo><t>1920</t><v>9000</v></tempo>
  </masterTrack>
  <msTrack>
    <tNo>1</tNo><name><![CDATA[second]]></name>
    <msPart><t>0</t><note><t>0</t><dur>480</dur><n>67</n><y><![CDATA[ら]]></y><p><![CDATA[4 a]]></p></note></msPart>
  </msTrack>
  <msTrack>
    <tNo>0</tNo><name><![CDATA[first]]></name>
    <msPart>
      <t>960</t>
      <note><t>0</t><dur>480</dur><n>60</n><y><![CDATA[か]]></y><p><![CDATA[k a]]></p></note>
      <note><t>960</t><dur>240</dur><n>62</n><y><![CDATA[ー]]></y><p><![CDATA[- a]]></p></note>
      <note><posTick>5000</posTick><dur>480</dur><n>-1</n><y><![CDATA[R]]></y><p><![CDATA[k a]]></p></note>
    </msPart>
  </msTrack>
</msq4>)";

// The two tracks stand in the file in reverse number order, so a reader that picked them by
// position would fail here: track 1 has to find `tNo` 0, the second one written.
TEST (MsqxImporter, ShortNameEdition)
{
    const auto r = importText (kMsq4, 1);
    EXPECT_EQ (r.name, "first");
    EXPECT_EQ (r.sequence.ticksPerQuarter, 480);
    ASSERT_EQ (r.sequence.tempoList.size(), 2u);
    EXPECT_EQ (r.sequence.tempoList[0].bpm, 120.0);
    EXPECT_EQ (r.sequence.tempoList[1].tick, 1920);
    // 1920 ticks at 480 a quarter are 4 quarters, each 0.5 s at 120 bpm.
    EXPECT_DOUBLE_EQ (r.sequence.tempoList[1].seconds, 2.0);
    EXPECT_EQ (r.sequence.tempoList[1].bpm, 90.0);

    // rest [0, 960) carrying the note's length, か, rest, the continuation, the -1 note at its part's
    // start plus nothing (posTick is a long name), closing rest
    ASSERT_EQ (r.sequence.notes.size(), 6u);
    EXPECT_EQ (r.sequence.notes[0].noteNumber, kRestNoteNumber);
    // The gap is 960 ticks wide, but the rest takes the 480 of か, so a rest's length need not
    // reach the next note.
    EXPECT_EQ (r.sequence.notes[0].lengthTicks, 480);
    EXPECT_EQ (r.sequence.notes[1].startTick, 960);
    EXPECT_EQ (r.sequence.notes[1].phonemes, "k-a");   // a whole-syllable alias
    EXPECT_EQ (r.sequence.notes[1].lyric, "か");
    // か ends at 960 + 480 = 1440 and the next note starts at 960 + 960 = 1920: a gap of 480, yet
    // the rest is 240 long.
    EXPECT_EQ (r.sequence.notes[2].lengthTicks, 240);   // the gap rest before the next note
    EXPECT_EQ (r.sequence.notes[3].startTick, 1920);
    // The file marks this note with ー and the phonemes "- a"; it counts as held on from か, and its
    // alias joins vowel to vowel.
    EXPECT_TRUE (r.notes[3].continuation);
    EXPECT_EQ (r.sequence.notes[3].phonemes, "a-a");
    EXPECT_EQ (r.sequence.notes[4].startTick, 960);   // overlaps: no rest, nothing sorted
    // Number -1 becomes the rest number. The lyric survives, but the file's "k a" is dropped for
    // silence.
    EXPECT_EQ (r.sequence.notes[4].noteNumber, kRestNoteNumber);
    EXPECT_EQ (r.sequence.notes[4].lyric, "R");
    EXPECT_EQ (r.notes[4].phonemes, "sil");
    // 960 + 480 = 1440. The last note in file order decides, although the continuation before it
    // ends later, at 1920 + 240 = 2160.
    EXPECT_EQ (r.sequence.notes[5].startTick, 1440);   // the closing rest follows the last note's end
    EXPECT_EQ (r.sequence.notes[5].lengthTicks, 1920);
    EXPECT_DOUBLE_EQ (r.notes[3].start, 2.0);
    // The note starts exactly on the tempo change, so all 240 ticks run at 90 bpm: half a quarter,
    // a third of a second.
    EXPECT_DOUBLE_EQ (r.notes[3].end, 2.0 + 240 * 60.0 / (90.0 * 480));

    const auto second = importText (kMsq4, 2);
    EXPECT_EQ (second.name, "second");
    // Index 0 is the note itself: its part starts at tick 0, so no gap rest comes before it.
    EXPECT_EQ (second.sequence.notes[0].phonemes, "r-a");
    EXPECT_EQ (second.sequence.trackIndex, 1);

    // A track number the file lacks is no error: the result is empty, and the name and sequence
    // stay as they were.
    const auto none = importText (kMsq4, 3);
    EXPECT_TRUE (none.notes.empty());
    EXPECT_EQ (none.name, "caller's");
    expectUntouched (none.sequence);
}

// Covers the long element names together with the count-in, which is taken off every position:
// part, notes and tempo changes.
TEST (MsqxImporter, LongNameEditionWithCountIn)
{
    const std::string text = R"(<msq3>
  <masterTrack>
    <resolution>480</resolution>
    <preMeasure>1</preMeasure>
    <timeSig><posMes>0</posMes><nume>3</nume><denomi>4</denomi></timeSig>
    <tempo><posTick>0</posTick><bpm>15000</bpm></tempo>
    <tempo><posTick>960</posTick><bpm>10000</bpm></tempo>
    <tempo><posTick>2880</posTick><bpm>6000</bpm></tempo>
  </masterTrack>
  <msTrack>
    <msTrackNo>0</msTrackNo><trackName>vocal</trackName>
    <musicalPart>
      <posTick>1440</posTick>
      <note><posTick>0</posTick><durTick>480</durTick><noteNum>64</noteNum><lyric>あ</lyric><phnms>a</phnms></note>
      <note><posTick>480</posTick><noteNum>65</noteNum><lyric>x</lyric><phnms>qq</phnms></note>
    </musicalPart>
  </msTrack>
</msq3>)";
    const auto r = importText (text);
    EXPECT_EQ (r.name, "vocal");
    // Count-in 1 measure of 3/4 = 1440 ticks: the part starts at tick 0, the tempo at 960 goes to 0.
    ASSERT_EQ (r.sequence.tempoList.size(), 3u);
    EXPECT_EQ (r.sequence.tempoList[0].bpm, 150.0);
    // 960 - 1440 would be -480, so it is held at 0. The entry before it stays, which leaves two
    // entries at tick 0.
    EXPECT_EQ (r.sequence.tempoList[1].tick, 0);
    EXPECT_EQ (r.sequence.tempoList[1].bpm, 100.0);
    // 2880 - 1440 = 1440.
    EXPECT_EQ (r.sequence.tempoList[2].tick, 1440);
    ASSERT_EQ (r.sequence.notes.size(), 3u);
    EXPECT_EQ (r.sequence.notes[0].startTick, 0);
    EXPECT_EQ (r.sequence.notes[1].lengthTicks, 480);    // no length: the resolution
    EXPECT_EQ (r.notes[1].phonemes, "sil");              // no usable symbol
    EXPECT_EQ (r.sequence.notes[2].lengthTicks, 1920);   // closing rest: 4 x resolution
    // The 3/4 set at measure 0 still holds for the first note after the count-in is removed.
    EXPECT_EQ (r.notes[0].numerator, 3);
}

// Pins the defaults: resolution 960, a single tempo entry and no time signature. The note has
// neither position nor length, so it starts at 0 and lasts one resolution.
TEST (MsqxImporter, WithoutMasterTrack)
{
    const auto r = importText ("<msq4><msTrack><tNo>0</tNo><msPart><note><n>60</n></note></msPart></msTrack></msq4>");
    EXPECT_EQ (r.sequence.ticksPerQuarter, 960);
    ASSERT_EQ (r.sequence.tempoList.size(), 1u);
    EXPECT_TRUE (r.sequence.timeSignatures.empty());
    ASSERT_EQ (r.sequence.notes.size(), 2u);
    EXPECT_EQ (r.sequence.notes[0].lengthTicks, 960);
    // A track that is found but has no name clears the caller's name, unlike a track that is not
    // found.
    EXPECT_EQ (r.name, "");

    // Another root element gives an empty result instead of an error, and so does track 0, since
    // tracks count from 1.
    EXPECT_TRUE (importText ("<other/>").notes.empty());
    EXPECT_TRUE (importText (kMsq4, 0).notes.empty());
}

// Separates what may be absent from what must be right: a missing length falls back to the
// resolution, but one that is negative or not a number is refused.
TEST (MsqxImporter, MalformedInputIsAClearError)
{
    // The master track cases keep a track numbered 0, so the broken element is the only fault in
    // the text. The count-in of 2000000000 fits a 32-bit integer as a number of measures, but not
    // once it is multiplied into ticks.
    expectEachRefused (
        importMsqx, "bad.msqx", "msqx",
        {
            { "truncated XML", kMsq4.substr (0, 300) },
            { "a track without its number", "<msq4><msTrack><name>x</name></msTrack></msq4>" },
            { "a note without its number",
              "<msq4><msTrack><tNo>0</tNo><msPart><note><t>0</t></note></msPart></msTrack></msq4>" },
            { "a time signature without numerator",
              "<msq4><masterTrack><timeSig><m>0</m><de>4</de></timeSig></masterTrack><msTrack><tNo>0</tNo></msTrack></"
              "msq4>" },
            { "a tempo without value",
              "<msq4><masterTrack><tempo><t>0</t></tempo></masterTrack><msTrack><tNo>0</tNo></msTrack></msq4>" },
            { "a tempo of 0",
              "<msq4><masterTrack><tempo><t>0</t><v>0</v></tempo></masterTrack><msTrack><tNo>0</tNo></msTrack></"
              "msq4>" },
            { "a resolution of 0",
              "<msq4><masterTrack><resolution>0</resolution></masterTrack><msTrack><tNo>0</tNo></msTrack></msq4>" },
            { "a denominator of 0",
              "<msq4><masterTrack><timeSig><m>0</m><nu>4</nu><de>0</de></timeSig></masterTrack><msTrack><tNo>0</tNo></"
              "msTrack></msq4>" },
            { "a length of letters",
              "<msq4><msTrack><tNo>0</tNo><msPart><note><n>60</n><dur>long</dur></note></msPart></msTrack></msq4>" },
            { "a negative length",
              "<msq4><msTrack><tNo>0</tNo><msPart><note><n>60</n><dur>-1</dur></note></msPart></msTrack></msq4>" },
            { "a huge count-in",
              "<msq4><masterTrack><preMeasure>2000000000</preMeasure></masterTrack><msTrack><tNo>0</tNo></msTrack></"
              "msq4>" },
        });
}
}   // namespace

}   // namespace msqxImporterTest
