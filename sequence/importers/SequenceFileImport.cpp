/*
 * Chooses a reader by how the path ends, runs it and turns its notes into DornNote records. Both
 * public lookups go through entryForPath, so the reader that readerForPath names is the one
 * readSequenceFile runs. importSequenceFile then cleans the imported notes, trims the filled
 * sequence to match them and converts them last. Each table row also says whether that reader's
 * exceptions stop here or reach the caller.
 */
#include "sequence/importers/SequenceFileImport.h"

#include "sequence/NoteCleanup.h"
#include "sequence/importers/CcsImporter.h"
#include "sequence/importers/MidiImporter.h"
#include "sequence/importers/MprImporter.h"
#include "sequence/importers/MsqxImporter.h"
#include "sequence/importers/MusicXmlImporter.h"
#include "sequence/importers/PpsfImporter.h"
#include "sequence/importers/SvpImporter.h"
#include "sequence/importers/UstImporter.h"
#include "sequence/qof/QOFFile.h"

#include <juce_core/juce_core.h>

#include <exception>

namespace QO
{
namespace
{
// Folds ASCII letters alone and ignores the locale, so the bytes of a non-ASCII UTF-8 path compare
// unchanged.
char upper (char c)
{
    return (c >= 'a' && c <= 'z') ? char (c - 'a' + 'A') : c;
}

bool endsWith (std::string_view path, std::string_view extension, bool ignoreCase)
{
    // Without this test the subtraction below would wrap for a path shorter than the extension,
    // and substr would throw.
    if (path.size() < extension.size())
        return false;
    const auto tail = path.substr (path.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (ignoreCase ? upper (tail[i]) != upper (extension[i]) : tail[i] != extension[i])
            return false;
    return true;
}

// A clip file that cannot be opened gives no notes; the name is the sequence's, changed or not.
std::vector<ImportedNote> importQofFile (const char* path, int trackNumber, std::string& trackName,
                                         QOSequenceData& sequence)
{
    std::vector<ImportedNote> notes;
    juce::FileInputStream in (juce::File (juce::String::fromUTF8 (path)));
    if (in.openedOk())
        readQOF (in, trackNumber, notes, sequence);
    // A successful read has put the clip's name into the sequence by now.
    trackName = sequence.name;
    return notes;
}

// One row of the extension table.
struct SequenceReaderEntry
{
    std::string_view extension;
    bool ignoreCase;   // ASCII case; ".qof" alone is compared exactly
    SequenceReader reader;
    SequenceFileReader read;
    bool failuresGiveNoNotes;   // the reader's exceptions end here: no notes, the sequence as it was
};

// Tried in this order.
constexpr SequenceReaderEntry kTable[] = {
    { ".ccs", true, SequenceReader::ccs, importCcs, false },
    { ".svp", true, SequenceReader::svp, importSvp, true },
    { ".mxl", true, SequenceReader::mxl, importMxlFile, false },
    { ".musicxml", true, SequenceReader::musicXml, importMusicXmlFile, false },
    { ".ust", true, SequenceReader::ust, importUst, false },
    { ".msqx", true, SequenceReader::msqx, importMsqx, false },
    { ".ppsf", true, SequenceReader::ppsf, importPpsf, false },
    { ".mid", true, SequenceReader::midi, importMidiFile, true },
    { ".midi", true, SequenceReader::midi, importMidiFile, true },
    { ".qof", false, SequenceReader::qof, importQofFile, false },
};
// Kept out of kTable because an empty extension matches every path in endsWith. It is reached only
// when no row fits, so "song.QOF", whose case differs from ".qof", ends up here.
constexpr SequenceReaderEntry kProjectArchive { {}, false, SequenceReader::projectArchive, importMpr, false };

// The returned reference points at a constant with static lifetime, so callers may hold on to it.
const SequenceReaderEntry& entryForPath (std::string_view path)
{
    for (const auto& entry : kTable)
        if (endsWith (path, entry.extension, entry.ignoreCase))
            return entry;
    return kProjectArchive;
}
}   // namespace

SequenceReader readerForPath (std::string_view path)
{
    return entryForPath (path).reader;
}

std::vector<ImportedNote> readSequenceFile (const std::string& path, int trackNumber, std::string& trackName,
                                            QOSequenceData& sequence)
{
    const auto& entry = entryForPath (path);
    if (! entry.failuresGiveNoNotes)
        return entry.read (path.c_str(), trackNumber, trackName, sequence);
    // Stops exceptions derived from std::exception only. A track name that the reader had already
    // stored is not taken back.
    try
    {
        return entry.read (path.c_str(), trackNumber, trackName, sequence);
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::vector<DornNote> importSequenceFile (const std::string& path, int trackNumber, std::string& trackName,
                                          const std::vector<DornNote>& hostNotes, QOSequenceData& sequence)
{
    // Compared before any lookup, since this name has no extension of the table and would
    // otherwise go to the project archive reader.
    if (path == kInternalSequencePath)
        return hostNotes;

    const auto imported = readSequenceFile (path, trackNumber, trackName, sequence);
    // The one cleaned list feeds both the trimming of the sequence's rests and the conversion,
    // which keeps the two results in step.
    const auto cleaned = clipNoteEnds (absorbShortRests (imported));
    dropAbsorbedRests (sequence.notes, cleaned);
    return makeDornNotes (cleaned);
}
}   // namespace QO
