#pragma once
// Reader of ".ppsf" project files in both forms: a zip archive whose entry "ppsf.json" holds the
// project document, and the older binary form of tagged chunks (track names, clip offsets and
// event records of notes, tempo and metre). Phonemes given by the file are used through the alias
// tables. Ticks are 480 per quarter note.
#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace QO
{
/** Reads track `trackNumber` (1-based) from the file at `path`, choosing the form by whether the
    file is a zip archive holding "ppsf.json". Never throws: any failure (a file that cannot be
    read, a malformed chunk, a chunk or record size that is negative or runs past its container,
    a document that is not valid UTF-8, an impossible tempo or metre, a note number above 127: in
    the binary form a note byte from 128 to 254, 255 being the rest the format writes as -1) gives
    an empty list with `sequence` untouched. In the binary form `trackName` is emptied first and may
    hold the track's name after a failure. */
std::vector<ImportedNote> importPpsf (const char* path, int trackNumber, std::string& trackName,
                                      QOSequenceData& sequence);

/** The same for a file's bytes in a stream that can seek. */
std::vector<ImportedNote> importPpsfStream (juce::InputStream& in, int trackNumber, std::string& trackName,
                                            QOSequenceData& sequence);

/** The binary form alone, read from the stream's start. Throws SequenceError for malformed data;
    `sequence` is then untouched. */
std::vector<ImportedNote> importPpsfBinary (juce::InputStream& in, int trackNumber, std::string& trackName,
                                            QOSequenceData& sequence);

/** The JSON form alone, from the document text. Malformed JSON or a track number outside the
    tracks give an empty list with `trackName` and `sequence` untouched. Throws SequenceError for
    text the JSON parser cannot read safely (not valid UTF-8, nested too deep, over-long numbers),
    a value out of range or an impossible tempo or metre. */
std::vector<ImportedNote> importPpsfDocument (const juce::String& text, int trackNumber, std::string& trackName,
                                              QOSequenceData& sequence);
}   // namespace QO
