// The one import entry: choice of reader by extension, the host's own notes, the clean-up tail,
// and a sample of every supported format read through it.
#include "tests/sequence/importers/ImportTestSupport.h"

#include "sequence/importers/SequenceFileImport.h"
#include "sequence/qof/QOFFile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sequenceFileImportTest
{

using namespace QO;
using namespace qotest;

namespace
{
// A copy of a sample under another name, removed again with the object.
struct Renamed
{
    Renamed (const std::string& relative, const std::string& extension)
        : file (juce::File::createTempFile (extension))
    {
        juce::File (juce::String::fromUTF8 (fixture (relative).c_str())).copyFileTo (file);
    }
    ~Renamed() { file.deleteFile(); }
    std::string path() const { return file.getFullPathName().toStdString(); }
    juce::File file;
};
}   // namespace

TEST (SequenceFileImport, ReaderByExtension)
{
    const struct
    {
        const char* path;
        SequenceReader reader;
    } cases[] = {
        { "a.ccs", SequenceReader::ccs },
        { "b.SVP", SequenceReader::svp },
        { "c.Mxl", SequenceReader::mxl },
        { "d.MusicXML", SequenceReader::musicXml },
        { "e.ust", SequenceReader::ust },
        { "f.msqx", SequenceReader::msqx },
        { "g.PPSF", SequenceReader::ppsf },
        { "h.Mid", SequenceReader::midi },
        { "i.MIDI", SequenceReader::midi },
        { "j.qof", SequenceReader::qof },
        { "k.QOF", SequenceReader::projectArchive },   // the clip extension is compared exactly
        { "l.mpr", SequenceReader::projectArchive },
        { "m.xml", SequenceReader::projectArchive },
        { "svp", SequenceReader::projectArchive },
        { ".ccs", SequenceReader::ccs },
        { "", SequenceReader::projectArchive },
        { "dir.svp/file", SequenceReader::projectArchive },
    };
    for (const auto& c : cases)
        EXPECT_EQ (readerForPath (c.path), c.reader) << c.path;
}

TEST (SequenceFileImport, InternalPathGivesTheHostNotes)
{
    DornNote n {};
    n.start = 1.0;
    n.end = 2.0;
    n.pitch = 0.0f;
    QOSequenceData sequence = untouchedSequence();
    std::string name = "caller's";
    const auto result = importSequenceFile ("__INTERNAL__", 1, name, { n, n }, sequence);
    ASSERT_EQ (result.size(), 2u);
    EXPECT_EQ (result[1].end, 2.0);
    EXPECT_EQ (name, "caller's");
    expectUntouched (sequence);
}

TEST (SequenceFileImport, EverySupportedFormatThroughOneEntry)
{
    // One sample per extension of the table, each read as track 1 (the ccs template is empty, so
    // the ccs sample with notes is used).
    const Renamed musicXml ("musicxml/cuthbertLab-musicxmlTestSuite/61a-Lyrics.xml", ".musicxml");
    const struct
    {
        std::string path;
        int track;
    } samples[] = {
        { fixture ("ccs/InuInu2022-LibSasara/kaeru.ccs"), 1 },
        { fixture ("fixtures/svp/two-tracks.svp"), 1 },
        { fixture ("musicxml/cuthbertLab-musicxmlTestSuite/90a-Compressed-MusicXML.mxl"), 1 },
        { musicXml.path(), 1 },
        { fixture ("ust/MatusOllah-gotau/Full.ust"), 1 },
        { std::string (QO_FUZZ_SEEDS) + "/short-names.msqx", 1 },
        { fixture ("fixtures/ppsf/document.ppsf"), 1 },
        { fixture ("fixtures/ppsf/binary.ppsf"), 1 },
        { fixture ("midi/cuthbertLab-music21/test06.mid"), 1 },
        { fixture ("fixtures/mpr/project.mpr"), 1 },
    };
    std::vector<SequenceReader> seen;
    for (const auto& s : samples)
    {
        SCOPED_TRACE (s.path);
        QOSequenceData sequence;
        std::string name;
        const auto notes = importSequenceFile (s.path, s.track, name, {}, sequence);
        EXPECT_FALSE (notes.empty());
        // The clean-up keeps the sequence's notes in step with the result.
        EXPECT_EQ (sequence.notes.size(), notes.size());
        EXPECT_GT (sequence.ticksPerQuarter, 0);
        seen.push_back (readerForPath (s.path));
    }

    // A clip file written from an imported sequence reads back through the same entry.
    QOSequenceData original;
    std::string name;
    const auto notes = importSequenceFile (fixture ("fixtures/svp/two-tracks.svp"), 1, name, {}, original);
    std::vector<SynthesisNoteRow> rows;
    for (size_t i = 0; i < notes.size(); ++i)
        rows.push_back ({ notes[i], original.notes[i].noteNumber });
    const auto clip = juce::File::createTempFile (".qof");
    {
        juce::FileOutputStream out (clip);
        ASSERT_EQ (writeQOF (out, rows, original), QOFNoError);
    }
    QOSequenceData readBack;
    std::string clipName;
    const auto again = importSequenceFile (clip.getFullPathName().toStdString(), 1, clipName, {}, readBack);
    clip.deleteFile();
    EXPECT_EQ (clipName, "Main");
    ASSERT_EQ (again.size(), notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (readBack.notes[i].noteNumber, original.notes[i].noteNumber) << i;
    seen.push_back (SequenceReader::qof);

    for (auto reader : { SequenceReader::ccs, SequenceReader::svp, SequenceReader::mxl, SequenceReader::musicXml,
                         SequenceReader::ust, SequenceReader::msqx, SequenceReader::ppsf, SequenceReader::midi,
                         SequenceReader::qof, SequenceReader::projectArchive })
        EXPECT_NE (std::find (seen.begin(), seen.end(), reader), seen.end());
}

TEST (SequenceFileImport, ErrorsOfTheOtherReadersReachTheCaller)
{
    // A damaged project archive is an error; a MIDI file that is no MIDI file gives nothing.
    QOSequenceData sequence = untouchedSequence();
    std::string name;
    EXPECT_THROW (importSequenceFile (fixture ("fixtures/mpr/damaged-crc.mpr"), 1, name, {}, sequence),
                  std::runtime_error);
    expectUntouched (sequence);

    const Renamed notMidi ("fixtures/svp/two-tracks.svp", ".mid");
    EXPECT_TRUE (importSequenceFile (notMidi.path(), 1, name, {}, sequence).empty());
    expectUntouched (sequence);
    // A clip file that cannot be opened: no notes, the name taken from the unchanged sequence.
    EXPECT_TRUE (importSequenceFile ("/nonexistent/clip.qof", 1, name, {}, sequence).empty());
    EXPECT_EQ (name, "untouched");
}

}   // namespace sequenceFileImportTest
