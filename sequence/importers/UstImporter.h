#pragma once
// Reader of ".ust" files: bracketed sections of key=value lines, one section per note, with lyrics
// in UTF-8 (a "Charset" of "UTF-8" in any ASCII case) or else Shift_JIS. Fills the imported notes
// and the sequence at 480 ticks per quarter note.

#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <string>
#include <vector>

namespace QO
{
/** Returns the file's notes and fills `sequence` (track index 0, empty name; the memory block
    stays). A ust file holds one track: `trackNumber` is not used and `trackName` is left as it is.
    Throws SequenceError for a file that cannot be read, a number that is no number, a lyric that is
    not valid text or an impossible value; `sequence` is then untouched. */
std::vector<ImportedNote> importUst (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence);
}   // namespace QO
