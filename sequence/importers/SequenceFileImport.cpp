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
char upper (char c)
{
    return (c >= 'a' && c <= 'z') ? char (c - 'a' + 'A') : c;
}

bool endsWith (std::string_view path, std::string_view extension, bool ignoreCase)
{
    if (path.size() < extension.size())
        return false;
    const auto tail = path.substr (path.size() - extension.size());
    for (size_t i = 0; i < tail.size(); ++i)
        if (ignoreCase ? upper (tail[i]) != upper (extension[i]) : tail[i] != extension[i])
            return false;
    return true;
}
}   // namespace

SequenceReader readerForPath (std::string_view path)
{
    static constexpr struct
    {
        std::string_view extension;
        SequenceReader reader;
    } table[] = {
        { ".ccs", SequenceReader::ccs },           { ".svp", SequenceReader::svp },  { ".mxl", SequenceReader::mxl },
        { ".musicxml", SequenceReader::musicXml }, { ".ust", SequenceReader::ust },  { ".msqx", SequenceReader::msqx },
        { ".ppsf", SequenceReader::ppsf },         { ".mid", SequenceReader::midi }, { ".midi", SequenceReader::midi },
    };
    for (const auto& entry : table)
        if (endsWith (path, entry.extension, true))
            return entry.reader;
    if (endsWith (path, ".qof", false))
        return SequenceReader::qof;
    return SequenceReader::projectArchive;
}

std::vector<ImportedNote> readSequenceFile (const std::string& path, int trackNumber, std::string& trackName,
                                            QOSequenceData& sequence)
{
    const char* p = path.c_str();
    std::vector<ImportedNote> notes;
    switch (readerForPath (path))
    {
        case SequenceReader::ccs: importCcs (notes, p, trackNumber, trackName, sequence); break;
        case SequenceReader::mxl: notes = importMxlFile (p, trackNumber, trackName, sequence); break;
        case SequenceReader::musicXml: notes = importMusicXmlFile (p, trackNumber, trackName, sequence); break;
        case SequenceReader::ust: importUst (p, notes, sequence); break;
        case SequenceReader::msqx: notes = importMsqx (p, trackNumber, trackName, sequence); break;
        case SequenceReader::ppsf: notes = importPpsf (p, trackNumber, trackName, sequence); break;
        case SequenceReader::svp:
        case SequenceReader::midi:
            // These two readers' failures end here: no notes, the sequence as it was.
            try
            {
                notes = readerForPath (path) == SequenceReader::svp
                    ? importSvp (p, trackNumber, trackName, sequence)
                    : importMidiFile (p, trackNumber, trackName, sequence);
            }
            catch (const std::exception&)
            {
                notes.clear();
            }
            break;
        case SequenceReader::qof:
        {
            juce::FileInputStream in (juce::File (juce::String::fromUTF8 (p)));
            if (in.openedOk())
                readQOF (in, trackNumber, notes, sequence);
            trackName = sequence.name;
            break;
        }
        case SequenceReader::projectArchive: importMpr (p, trackNumber, trackName, notes, sequence); break;
    }
    return notes;
}

std::vector<DornNote> importSequenceFile (const std::string& path, int trackNumber, std::string& trackName,
                                          const std::vector<DornNote>& hostNotes, QOSequenceData& sequence)
{
    if (path == kInternalSequencePath)
        return hostNotes;

    const auto imported = readSequenceFile (path, trackNumber, trackName, sequence);
    const auto cleaned = clipNoteEnds (absorbShortRests (imported));
    dropAbsorbedRests (sequence.notes, cleaned);
    return makeDornNotes (cleaned);
}
}   // namespace QO
