#pragma once
// Reader of ".svp" project documents (JSON): tempo and meter of the project, one track's notes
// from its main group or, when that has none, from the first referenced library group that has
// some. Positions count 705,600,000 units per quarter note and become ticks at 960 per quarter.
#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace QO
{
/** Reads track `trackNumber` (1-based) of the document text. Malformed JSON, a track number below
    1 or beyond the last track give an empty list; a track without notes gives an empty list
    after setting `trackName` to the track's name. Otherwise the notes, gap rests and a closing
    rest of one 4/4 bar are returned and `sequence` is filled (ticks, lists, notes, track index,
    name; the memory block stays). Throws SequenceError for text the JSON parser cannot read safely
    (not valid UTF-8, nested too deep, over-long numbers), a value out of range, a pitch above 127
    or an impossible tempo or metre; `sequence` is then untouched and `trackName` may hold the track's name. */
std::vector<ImportedNote> importSvpText (const juce::String& text, int trackNumber, std::string& trackName,
                                         QOSequenceData& sequence);

/** Reads the file whole and imports its text as above: UTF-8, after a byte-order mark if there is
    one, or UTF-16 after its byte-order mark; the text ends at the first NUL byte. Also throws
    SequenceError for a file that cannot be read and for bytes that are not valid in their encoding. */
std::vector<ImportedNote> importSvp (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence);
}   // namespace QO
