#pragma once
// Reader of ".ccs" XML scores: one unit per track, each with a song of tempo changes, time
// signatures and notes given by octave and step (note (octave + 1) * 12 + step, so octave 4 step 0
// is middle C, 60). Ticks are 960 per quarter note.

#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <string>
#include <vector>

namespace QO
{
/** Reads unit `trackNumber` (1-based), returns its notes, fills `sequence` and sets `trackName` to
    its group's name (emptied first). A track number below 1 or beyond the last unit gives an empty
    list and no error, `sequence` untouched. Throws SequenceError for a file that cannot be read,
    malformed XML, a missing element, a value that is no number or an impossible value; `sequence`
    is then untouched. */
std::vector<ImportedNote> importCcs (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence);
}   // namespace QO
