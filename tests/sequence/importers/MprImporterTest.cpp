// Project archives: finding the document entry, the damaged-archive refusal, the document's keys
// and types, and the conversion of one track (rests, parts, language choice, closing rest).
#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/MprImporter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace mprImporterTest
{

using namespace QO;
using namespace qotest;

namespace
{
Imported importTrack (const std::string& path, int track)
{
    return importWith (importMpr, path, track);
}

Imported convertText (const std::string& json, int track)
{
    Imported r;
    r.notes = convertMprTrack (parseMprProject (json.data(), json.size()), track, r.name, r.sequence);
    return r;
}

// The phonemes makeSequenceNoteFromSourcePhonemes gives for `source` under `language`.
std::string phonemesIn (const std::string& lyric, const std::string& source, int language)
{
    const auto tempo = makeTempoList();
    const std::vector<TimeSignatureEntry> sigs;
    ImportedNote n;
    makeSequenceNoteFromSourcePhonemes (n, 0, 480, 480, 60, lyric, source, "sil", { tempo, 480, 480, sigs, 480 },
                                        language);
    return n.phonemes;
}

std::string document (const std::string& tracks, const std::string& master = R"("tempo":{"events":[]})", int major = 6)
{
    return R"({"version":{"major":)" + std::to_string (major) + R"(},"masterTrack":{)" + master + R"(},"tracks":[)"
        + tracks + "]}";
}
}   // namespace

TEST (MprImporter, ProjectTrackWithPartsRestsAndClosingBar)
{
    const auto r = importTrack (fixture ("fixtures/mpr/project.mpr"), 1);
    EXPECT_EQ (r.name, "Vocal");
    EXPECT_EQ (r.sequence.name, "Vocal");
    EXPECT_EQ (r.sequence.trackIndex, 0);
    EXPECT_EQ (r.sequence.ticksPerQuarter, 480);
    // A change at tick 0 follows the default entry and governs from the start.
    expectTempo (r.sequence.tempoList, { { 0, 0.0, 120.0 }, { 0, 0.0, 150.0 }, { 1920, 1.6, 120.0 } });
    expectSignatures (r.sequence.timeSignatures, { { 0, 0, 4, 4 }, { 3840, 2, 3, 4 } });
    // The note at pos -1 is gone; each gap rest carries the following note's length; the second
    // part's note at 1920 follows a rest from the first part's end.
    expectSequenceNotes (r.sequence,
                         { { 0, 480, 60, "を" },
                           { 480, 480, 129, "" },
                           { 960, 480, 62, "い" },
                           { 1440, 480, 129, "" },
                           { 1920, 480, 64, "た" },
                           { 2400, 1920, 129, "" } });
    ASSERT_EQ (r.notes.size(), 6u);
    EXPECT_DOUBLE_EQ (r.notes[2].start, 0.8);
    EXPECT_DOUBLE_EQ (r.notes[4].start, 1.6);
    EXPECT_DOUBLE_EQ (r.notes[1].lengthInBeats, 1.0);
    // Closing rest: 480 ticks into its 4/4 measure, marked 4/4.
    EXPECT_DOUBLE_EQ (r.notes[5].placeInMeasure, 0.25);
    EXPECT_EQ (r.notes[5].numerator, 4);
    EXPECT_EQ (r.notes[5].denominator, 4);

    // Major version 5: the part's voice language (0) holds over the note's own (1).
    ASSERT_NE (phonemesIn ("を", "o", 0), phonemesIn ("を", "o", 1));
    EXPECT_EQ (r.notes[0].phonemes, "wo");
    EXPECT_EQ (r.sequence.notes[0].phonemes, r.notes[0].phonemes);
}

TEST (MprImporter, TrackNumbersCountEveryTrack)
{
    const auto path = fixture ("fixtures/mpr/project.mpr");
    // A track of type 1 has no parts: only the closing rest, and its name.
    const auto audio = importTrack (path, 2);
    EXPECT_EQ (audio.name, "Audio");
    expectSequenceNotes (audio.sequence, { { 0, 1920, 129, "" } });

    const auto english = importTrack (path, 3);
    expectSequenceNotes (english.sequence, { { 0, 480, 129, "" }, { 480, 480, 67, "la" }, { 960, 1920, 129, "" } });
    EXPECT_EQ (english.notes[1].phonemes, phonemesIn ("la", "l a", 1));

    for (int track : { 0, -1, 4 })
    {
        const auto r = importTrack (path, track);
        EXPECT_TRUE (r.notes.empty());
        EXPECT_EQ (r.name, "");
        expectUntouched (r.sequence);
    }
}

TEST (MprImporter, FirstEntryEndingInSequenceJsonWins)
{
    // "sequence.JSON" does not match; "a/oldsequence.json" does and comes before "b/sequence.json".
    EXPECT_EQ (importTrack (fixture ("fixtures/mpr/entry-order.mpr"), 1).name, "first");
}

TEST (MprImporter, DamagedArchiveIsAnErrorNotAPartialImport)
{
    for (const char* file : { "fixtures/mpr/damaged-crc.mpr", "fixtures/mpr/damaged-deflate.mpr" })
    {
        SCOPED_TRACE (file);
        Imported r;
        EXPECT_THROW (r.notes = importMpr (fixture (file).c_str(), 1, r.name, r.sequence), SequenceError);
        expectUntouched (r.sequence);
        EXPECT_TRUE (r.notes.empty());
    }
    // No archive at all, or no document entry: nothing to read.
    EXPECT_TRUE (readSequenceJsonFromArchive (fixture ("fixtures/svp/two-tracks.svp").c_str()).empty());
    EXPECT_TRUE (readSequenceJsonFromArchive (fixture ("fixtures/ppsf/document.ppsf").c_str()).empty());
    EXPECT_TRUE (readSequenceJsonFromArchive ("/nonexistent/x.mpr").empty());
}

TEST (MprImporter, FilesThatAreNoProjectArchiveSaySoInWords)
{
    // Whatever reaches the project-archive reader by its name is named in the error, which says
    // what it is not; no parser's own text shows through.
    const std::string score = fixture ("musicxml/cuthbertLab-musicxmlTestSuite/61a-Lyrics.xml");
    juce::MemoryBlock zipBytes;
    juce::File (juce::String (fixture ("fixtures/ppsf/document.ppsf"))).loadFileAsData (zipBytes);
    const TempFile otherZipFile ("other.zip",
                                 std::string (static_cast<const char*> (zipBytes.getData()), zipBytes.getSize()));
    const std::string otherZip = otherZipFile.path();
    TempFile wrongShape ("project.mpr", std::string (1, '\0'));
    {
        // A zip whose "sequence.json" holds JSON of another shape.
        juce::ZipFile::Builder builder;
        const std::string json = R"({"masterTrack":{"tempo":{"events":[{"pos":"0","value":1}]}}})";
        builder.addEntry (new juce::MemoryInputStream (json.data(), json.size(), true), 9, "a/sequence.json",
                          juce::Time());
        juce::FileOutputStream out (juce::File (juce::String::fromUTF8 (wrongShape.path())));
        out.setPosition (0);
        out.truncate();
        builder.writeToStream (out, nullptr);
    }
    const struct
    {
        std::string path;
        std::string message;
    } cases[] = {
        { score, "mpr: '" + score + "' is not a project archive: no zip archive holding a project document" },
        { otherZip, "mpr: '" + otherZip + "' is not a project archive: no zip archive holding a project document" },
        { wrongShape.path(),
          std::string ("mpr: '") + wrongShape.path()
              + "' is not a project archive: its document has a text where "
                "\"masterTrack\"/\"tempo\"/\"events\"[0]/\"pos\" should be a number" },
        { "/nonexistent/x.mpr", "mpr: cannot read the file '/nonexistent/x.mpr'" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        Imported r;
        try
        {
            importSequenceFile (c.path, 1, r.name, {}, r.sequence);
            ADD_FAILURE() << "no error";
        }
        catch (const SequenceError& e)
        {
            EXPECT_EQ (std::string (e.what()).substr (0, c.message.size()), c.message) << e.what();
        }
        expectUntouched (r.sequence);
    }
}

TEST (MprImporter, DocumentKeysAndTypes)
{
    // A missing or mistyped member is refused, named by its path; "timeSig" and a track's "name"
    // and "parts" are optional.
    const struct
    {
        const char* what;
        std::string json;
        const char* error;   // the end of the message; null when the document is read
    } cases[] = {
        { "empty", "", "has null where the root should be an object" },
        { "not an object", "[1]", "has an array where the root should be an object" },
        { "no version", R"({"masterTrack":{"tempo":{"events":[]}},"tracks":[]})", "has no \"version\"" },
        { "tracks not an array", R"({"version":{"major":6},"masterTrack":{"tempo":{"events":[]}},"tracks":{}})",
          "has an object where \"tracks\" should be an array" },
        { "tempo pos is text", document ("", R"("tempo":{"events":[{"pos":"0","value":12000}]})"),
          "has a text where \"masterTrack\"/\"tempo\"/\"events\"[0]/\"pos\" should be a number" },
        { "track without type", document (R"({"name":"x"})"), "has no \"tracks\"[0]/\"type\"" },
        { "note without lyric",
          document (
              R"({"type":0,"parts":[{"pos":0,"duration":0,"notes":[{"phoneme":"a","pos":0,"duration":1,"number":60}]}]})"),
          "has no \"tracks\"[0]/\"parts\"[0]/\"notes\"[0]/\"lyric\"" },
        { "dropped note needs no duration",
          document (R"({"type":0,"parts":[{"pos":0,"duration":0,"notes":[{"lyric":"a","phoneme":"a","pos":-1}]}]})"),
          nullptr },
        { "minimal", document (R"({"type":1})"), nullptr },
        { "text after the document", document (R"({"type":1})") + "garbage", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.error != nullptr)
        {
            try
            {
                parseMprProject (c.json.data(), c.json.size());
                ADD_FAILURE() << "no error";
            }
            catch (const SequenceError& e)
            {
                EXPECT_EQ (std::string (e.what()), std::string ("mpr: the project document ") + c.error);
            }
        }
        else
            EXPECT_NO_THROW (parseMprProject (c.json.data(), c.json.size()));
    }
}

TEST (MprImporter, MetreTempoAndLanguageRules)
{
    // No "timeSig": one 4/4 at bar 0; an empty list of events: no time signature at all.
    EXPECT_EQ (convertText (document (R"({"type":1})"), 1).sequence.timeSignatures.size(), 1u);
    EXPECT_TRUE (convertText (document (R"({"type":1})", R"("tempo":{"events":[]},"timeSig":{"events":[]})"), 1)
                     .sequence.timeSignatures.empty());
    // No tempo events: 120 bpm throughout.
    expectTempo (convertText (document (R"({"type":1})"), 1).sequence.tempoList, { { 0, 0.0, 120.0 } });
    // A zero tempo cannot place a note: refused.
    EXPECT_THROW (convertText (document (R"({"type":1})", R"("tempo":{"events":[{"pos":0,"value":0}]})"), 1),
                  SequenceError);

    // Note numbers are MIDI keys: one above 127 is refused, not sung or taken for a rest.
    const auto oneNote = [] (int number)
    {
        return document (R"({"type":0,"parts":[{"pos":0,"duration":0,"notes":[{"lyric":"a","phoneme":"a","pos":0,)"
                         R"("duration":480,"number":)"
                         + std::to_string (number) + "}]}]}");
    };
    EXPECT_EQ (convertText (oneNote (127), 1).sequence.notes.front().noteNumber, 127);
    for (int number : { 128, 129, 200 })
        EXPECT_THROW (convertText (oneNote (number), 1), SequenceError) << number;

    // Major version 6: each note's own language, 0 without one. A note starting inside the one
    // before gets no rest, and both stay.
    const auto part = R"({"type":0,"parts":[{"pos":0,"duration":0,"voice":{"compID":"c","langID":1},"notes":[
        {"lyric":"la","phoneme":"l a","pos":0,"duration":480,"number":60,"langID":1},
        {"lyric":"を","phoneme":"o","pos":240,"duration":480,"number":62}]}]})";
    const auto r = convertText (document (part), 1);
    expectSequenceNotes (r.sequence, { { 0, 480, 60, "la" }, { 240, 480, 62, "を" }, { 720, 1920, 129, "" } });
    EXPECT_EQ (r.notes[0].phonemes, phonemesIn ("la", "l a", 1));
    EXPECT_EQ (r.notes[1].phonemes, "wo");
    // The same notes under major version 5 take the voice's language 1.
    EXPECT_EQ (convertText (document (part, R"("tempo":{"events":[]})", 5), 1).notes[1].phonemes,
               phonemesIn ("を", "o", 1));
}

}   // namespace mprImporterTest
