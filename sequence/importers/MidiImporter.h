#pragma once
// Reader of standard MIDI files: tempo and time signatures from every track, one track's notes
// as a monophonic line (the lowest note of a chord, a note cut where the next one starts), each
// note sung on the solfège syllable of its pitch. Ticks are the file's own resolution.
#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace QO
{
/** Reads track `trackNumber` (1-based) of the file in `in`. `trackName` is emptied once the file
    has been read, then set from the track's name events. A stream that is no MIDI file, or a
    track number below 1 or beyond the last track, gives an empty list. Otherwise the notes, gap
    rests and a closing rest of 4 quarter notes are returned and `sequence` is filled (the memory
    block stays). Throws SequenceError for a time format that is no tick count, a malformed tempo
    or time-signature event, an impossible tempo or metre, or a note event of the track whose key or
    velocity is above 127; `sequence` is then untouched. */
std::vector<ImportedNote> importMidi (juce::InputStream& in, int trackNumber, std::string& trackName,
                                      QOSequenceData& sequence);

/** Opens the file and reads it as above; a file that cannot be opened gives an empty list. */
std::vector<ImportedNote> importMidiFile (const char* path, int trackNumber, std::string& trackName,
                                          QOSequenceData& sequence);
}   // namespace QO
