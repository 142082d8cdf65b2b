#pragma once
// Reading and writing QOF files: an edited singing sequence as a MIDI Clip File ("SMF2CLIP" and
// Universal MIDI Packets) with tempo, metre, notes, the clip name, one phoneme text per note and a
// free sequence text. The files follow the clip layout that other clip readers expect: a zero
// Delta Clockstamp before every header message and the clip markers, standard Set Tempo values.

#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"
#include "sequence/qof/SynthesisNoteRow.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace QO
{
/** Error codes of writeQOF. */
enum QOFError : int
{
    QOFNoError = 0,
    QOFNoteCountMismatch = 1,   // the sequence's note count differs from the row count
    QOFDataMismatch = 2,        // has a text, never returned by the writer
};

/** Writes `sequence` as a QOF file, taking each note's phoneme text from the row of the same
    index. Returns QOFNoteCountMismatch, and writes nothing, when the sequence has notes and their
    number differs from the number of rows; else QOFNoError. */
int writeQOF (juce::OutputStream& out, const std::vector<SynthesisNoteRow>& rows, const QOSequenceData& sequence);

/** Reads a QOF file to the end of the stream, replaces `notes` with its imported notes (gap rests
    and a closing rest included) and fills `sequence` (tempo and time-signature lists, notes, ticks
    per quarter, track index = trackNumber - 1, clip name, sequence text as the memory block). With
    a track number of 0 or less it only empties `notes`. Accepts files with or without zero Delta
    Clockstamps in the header. Throws SequenceError for data that is not a clip file, a truncated
    file or an impossible value; `notes` and `sequence` are then untouched. */
void readQOF (juce::InputStream& in, int trackNumber, std::vector<ImportedNote>& notes, QOSequenceData& sequence);
}   // namespace QO
