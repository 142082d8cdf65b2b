#pragma once
// Reader of project archives (".mpr"): a zip archive whose entry ending in "sequence.json" holds
// the project as JSON (master track with tempo and metre, a version, tracks of parts of notes with
// lyric and phoneme text). One track becomes imported notes and the sequence at 480 ticks per
// quarter note; phonemes given by the file are used through the alias tables.
#include "synthlib/models/ImportedNote.h"
#include "sequence/QOSequenceData.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QO
{
struct MprNote
{
    int32_t position = 0;   // ticks from the part's position
    int32_t duration = 0;
    int32_t noteNumber = 0;
    std::string lyric;
    std::string phonemes;   // as the file gives them
    int32_t languageId = 0;
};

struct MprPart
{
    int32_t position = 0;
    int32_t duration = 0;      // stored only
    std::string componentId;   // stored only; empty without a voice
    int32_t languageId = 0;    // the part's voice language; 0 without a voice
    std::vector<MprNote> notes;
};

struct MprTrack
{
    int32_t type = 0;
    std::string name;
    std::vector<MprPart> parts;   // only for types 0 and 2
};

struct MprProject
{
    std::vector<TempoEntry> tempoList;   // starts with {0, 0 s, 120 bpm}
    int32_t tempoTicksPerQuarter = 480;
    int32_t timeSignatureTicksPerQuarter = 480;
    std::vector<TimeSignatureEntry> timeSignatures;
    std::vector<MprTrack> tracks;
    int32_t majorVersion = 0;
};

/** The bytes of the first entry, in central-directory order, whose name ends in "sequence.json"
    (case-sensitive). Empty when the file cannot be opened, is no zip archive or holds no such
    entry. Throws SequenceError when the entry is damaged (it cannot be opened or inflated, its
    size or CRC-32 does not match its record, it is encrypted or too large): a damaged archive is
    never read in part. */
std::vector<char> readSequenceJsonFromArchive (const char* path);

/** Reads the JSON project document from `size` bytes. Throws std::runtime_error (picojson's type
    mismatch) when a required key is missing or has another type, and SequenceError for a number
    outside the 64-bit range or an impossible tempo or time signature. */
MprProject parseMprProject (const char* data, size_t size);

/** readSequenceJsonFromArchive, then parseMprProject of its bytes. */
MprProject importMprProject (const char* path);

/** Turns track `trackNumber` (1-based, counting every track) of a read project into imported
    notes, fills `sequence` and sets `trackName`. A track number outside the tracks gives an empty
    list with `sequence` untouched (`trackName` is emptied). Throws SequenceError for a note that
    cannot be placed (a negative length, a tick beyond the supported range, a note number above 127
    or without a name); `sequence` is then untouched. */
std::vector<ImportedNote> convertMprTrack (const MprProject& project, int trackNumber, std::string& trackName,
                                           QOSequenceData& sequence);

/** The whole project-archive import of a path: importMprProject, then convertMprTrack. */
std::vector<ImportedNote> importMpr (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence);
}   // namespace QO
