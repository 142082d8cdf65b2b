#pragma once
// Reader of ".ust" files: bracketed sections of key=value lines, one section per note, with lyrics
// in UTF-8 or Shift_JIS. Fills the imported notes and the sequence at 480 ticks per quarter note.

#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <vector>

namespace QO
{
/** Replaces `notes` and fills `sequence` (track index 0, empty name; the memory block stays).
    Throws SequenceError for a file that cannot be read, a number that is no number, a lyric that is
    not valid text or an impossible value; `notes` and `sequence` are then untouched. */
void importUst (const char* path, std::vector<ImportedNote>& notes, QOSequenceData& sequence);
}   // namespace QO
