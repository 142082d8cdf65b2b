#pragma once
// Reader of partwise MusicXML scores, plain (".musicxml") or in a compressed ".mxl" archive. A track is one staff of
// one part: parts are counted in document order, each staff as the next track. A note stands on the staff its <staff>
// names (1 without one). A staff's track is the line a musician reads on that staff. A part's lines are its voices,
// except that a voice whose notes on two staves sound at the same time (other than as one chord) is a line on each
// staff, as in files that number voices per staff; a voice's notes on another staff that continue it in time (a passage
// or chord across the staves) stay its own. A line's notes count per staff as the chords they make, a chord once a
// staff; rests and grace notes never count. A line lives on the staff holding most of its chords (on a tie the staff of
// its first chord) and on a staff where it has more chords than any other line; elsewhere its notes are a visit. The
// staves, from the upper one, each take, of the lines that live there and that no upper staff took, the one of the
// lowest voice number (a staff's first voice), on a tie the first to appear; a staff left without one takes the line
// with most chords there (a staff of rests alone, the first voice with a note there). The track takes its line's voice
// with its notes on that staff (a note without a voice belongs to that voice); the other voices keep time. Notes are
// placed in the score's time: every note moves the part's time on, <backup> and <forward> move it as the format
// defines, a chord keeps its first written note on the staff, and a gap in the track's voice becomes a rest. Times are
// summed in the file's own divisions and turned into ticks (960 per quarter note) once, where a note starts and ends. A
// note without a syllable continues the one before while a syllable is held, a tie or slur runs, or a word is between
// its syllables. A note's number follows the MusicXML octave numbering (middle C, octave 4, is 60).

#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <rapidxml/rapidxml.hpp>

#include <string>
#include <vector>

namespace juce
{
class ZipFile;
}

namespace QO
{
/** Imports track `trackNumber` (1-based) of the score whose first node is given. A track number
    below 1, a document without "score-partwise" or a part, or a track number beyond the last staff
    give an empty list, with `trackName` and `sequence` untouched. Throws SequenceError for a
    missing element the import needs, a value that is no number or an impossible value; `sequence`
    is then untouched (`trackName` may hold the part's name). */
std::vector<ImportedNote> importMusicXml (const rapidxml::xml_node<>* firstNode, int trackNumber,
                                          std::string& trackName, QOSequenceData& sequence);

/** Reads and imports a plain MusicXML file. Also throws SequenceError for a file that cannot be
    read and for malformed XML. */
std::vector<ImportedNote> importMusicXmlFile (const char* path, int trackNumber, std::string& trackName,
                                              QOSequenceData& sequence);

/** Reads and imports the score of an ".mxl" archive: "META-INF/container.xml" names the score entry
    (its first rootfile's "full-path"). Also throws SequenceError for an archive that cannot be
    read, a missing container, rootfile chain or entry, and an entry too large to be a score. */
std::vector<ImportedNote> importMxlFile (const char* path, int trackNumber, std::string& trackName,
                                         QOSequenceData& sequence);

/** The text of the archive entry named exactly `name`. Throws SequenceError when there is none, it
    cannot be read, or it unpacks to more than a score can need. */
std::string readArchiveEntryText (juce::ZipFile& archive, const std::string& name);
}   // namespace QO
