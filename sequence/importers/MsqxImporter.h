#pragma once
// Reader of ".msqx" XML sequence files in both editions: root "msq3" with long element names and
// root "msq4" with short ones. Phonemes given by the file are used through the alias tables.

#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <string>
#include <vector>

namespace QO
{
/** Reads the track whose number element is `trackNumber` - 1 and returns its notes; fills
    `sequence` and sets `trackName`. A track number below 1, a file of neither edition or a track
    number no track carries give an empty list and no error, with `trackName` and `sequence`
    untouched. Throws SequenceError for a file that cannot be read, malformed XML, a missing
    element, a value that is no number or an impossible value; `sequence` is then untouched. */
std::vector<ImportedNote> importMsqx (const char* path, int trackNumber, std::string& trackName,
                                      QOSequenceData& sequence);
}   // namespace QO
