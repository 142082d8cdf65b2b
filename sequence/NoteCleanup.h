#pragma once
// The clean-up every imported note list goes through before the singing models see it, in this
// order: absorbShortRests, clipNoteEnds, dropAbsorbedRests (keeps the sequence's own note list in
// step), makeDornNotes.
#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"
#include "synthlib/synthlib.h"

#include <string_view>
#include <vector>

namespace QO
{

// Silences and breaths shorter than 0.1 s (single-precision 0.1, compared in doubles) after the
// first note are folded into the note before them.
std::vector<ImportedNote> absorbShortRests (const std::vector<ImportedNote>& notes);

// Each note's end is cut back to the next note's start where they overlap. Starts never move.
std::vector<ImportedNote> clipNoteEnds (const std::vector<ImportedNote>& notes);

// Removes from the sequence's note list the rests that absorbShortRests folded away, so that it
// keeps matching the cleaned list. Nothing happens when both lists have the same length.
void dropAbsorbedRests (std::vector<SequenceNote>& sequenceNotes, const std::vector<ImportedNote>& cleaned);

// One DornNote per imported note. Throws SequenceError for a note given by an unreadable name.
std::vector<DornNote> makeDornNotes (const std::vector<ImportedNote>& notes);

// Symbol `index` of a DornNote as text: up to its first NUL, at most 8 bytes.
std::string_view dornPhonemeSymbol (const DornNote& note, int index);

}   // namespace QO
