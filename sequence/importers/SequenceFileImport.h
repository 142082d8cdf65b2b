#pragma once
// The one entry through which a sequence file becomes notes: the reader is chosen by the path's
// extension from one table, its imported notes are cleaned and turned into the DornNote list the
// singing models work on, and the caller's sequence is filled in musical time.
//
// Every reader has the one shape `SequenceFileReader`:
//   std::vector<ImportedNote> read (const char* path, int trackNumber, std::string& trackName,
//                                   QOSequenceData& sequence);
// It reads track `trackNumber` (1-based; a reader of one-track files ignores it) and returns the
// imported notes in time order, gap rests and any closing rest included. It fills `sequence` only
// at its very end (through SequenceBuilder::finish), so a reader that throws or finds nothing leaves
// it untouched; `trackName` may already hold a name. Each reader's header states its failure
// policy: which input gives an empty list and which throws SequenceError.
#include "sequence/QOSequenceData.h"
#include "synthlib/models/ImportedNote.h"
#include "synthlib/synthlib.h"

#include <string>
#include <string_view>
#include <vector>

namespace QO
{
/** The path that stands for the notes of the host's own track. */
inline constexpr std::string_view kInternalSequencePath = "__INTERNAL__";

/** The shape every sequence-file reader has (see the top of this header). */
using SequenceFileReader = std::vector<ImportedNote> (*) (const char* path, int trackNumber, std::string& trackName,
                                                          QOSequenceData& sequence);

/** The readers, in the order their extensions are tried. */
enum class SequenceReader
{
    ccs,
    svp,
    mxl,
    musicXml,
    ust,
    msqx,
    ppsf,
    midi,
    qof,
    projectArchive,   // every other path
};

/** The reader for `path`: the first extension of the table that its last bytes match (ignoring
    ASCII case, except ".qof", which must match exactly); the project archive otherwise. */
SequenceReader readerForPath (std::string_view path);

/** Runs the reader for `path` on track `trackNumber` (1-based) and returns its imported notes in
    time order, gap rests and the closing rest included; fills `sequence` and may set `trackName`.
    Failures of the svp and MIDI readers are caught here and give an empty list (`sequence`
    untouched, `trackName` may hold a name); the other readers' errors reach the caller. */
std::vector<ImportedNote> readSequenceFile (const std::string& path, int trackNumber, std::string& trackName,
                                            QOSequenceData& sequence);

/** "__INTERNAL__" gives a copy of `hostNotes` and touches nothing else. Any other path goes
    through readSequenceFile, then the clean-up (short rests absorbed, overlaps clipped, the
    sequence's absorbed rests dropped) and the conversion to DornNote records. An empty result is
    no error. */
std::vector<DornNote> importSequenceFile (const std::string& path, int trackNumber, std::string& trackName,
                                          const std::vector<DornNote>& hostNotes, QOSequenceData& sequence);
}   // namespace QO
