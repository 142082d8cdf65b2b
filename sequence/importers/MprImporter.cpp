#include "sequence/importers/MprImporter.h"

#include "sequence/SequenceError.h"
#include "sequence/importers/SequenceBuilder.h"

#include <minizip/unzip.h>
#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace QO
{
namespace
{
constexpr int32_t kTicksPerQuarter = 480;
constexpr uint32_t kClosingRestTicks = 1920;
constexpr uint64_t kMaxEntryBytes = 64u * 1024u * 1024u;   // far beyond any project document
constexpr char kEntrySuffix[] = "sequence.json";
constexpr size_t kEntrySuffixLength = sizeof (kEntrySuffix) - 1;

[[noreturn]] void damaged (const char* path, const std::string& why)
{
    throw SequenceError ("mpr: the archive " + std::string (path) + " is damaged: " + why);
}

struct ArchiveCloser
{
    void operator() (void* zip) const { unzClose (zip); }
};

// ---- JSON access ------------------------------------------------------------------------------
// picojson's typed access raises its own std::runtime_error ("type mismatch! ...") for a value of
// another type; a missing key reads as null and fails the same way.

const picojson::value& key (const picojson::value& object, const char* name)
{
    const auto& members = object.get<picojson::object>();
    static const picojson::value missing;
    const auto it = members.find (name);
    return it == members.end() ? missing : it->second;
}

const picojson::array& arrayAt (const picojson::value& object, const char* name)
{
    return key (object, name).get<picojson::array>();
}

// A number truncated toward zero to 64 bits, of which the low 32 bits remain.
int32_t int32At (const picojson::value& object, const char* name)
{
    const double d = key (object, name).get<double>();
    if (! std::isfinite (d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        throw SequenceError (std::string ("mpr: \"") + name + "\" holds a number outside the 64-bit range");
    return int32_t (uint32_t (uint64_t (int64_t (d))));
}

std::string textAt (const picojson::value& object, const char* name)
{
    return key (object, name).get<std::string>();
}

bool has (const picojson::value& object, const char* name)
{
    return object.get<picojson::object>().count (name) != 0;
}
}   // namespace

std::vector<char> readSequenceJsonFromArchive (const char* path)
{
    if (path == nullptr)
        return {};
    std::unique_ptr<void, ArchiveCloser> zip (unzOpen64 (path));
    if (zip == nullptr)
        return {};

    unz_global_info64 global {};
    if (unzGetGlobalInfo64 (zip.get(), &global) != UNZ_OK)
        return {};
    const auto count = int32_t (uint32_t (global.number_entry));
    if (count <= 0 || unzGoToFirstFile (zip.get()) != UNZ_OK)
        return {};

    for (int32_t i = 0; i < count; ++i)
    {
        char name[1024];
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64 (zip.get(), &info, name, sizeof (name), nullptr, 0, nullptr, 0) != UNZ_OK)
            return {};
        // A name that does not fit the buffer is not compared: its stored part lacks its end.
        const size_t length = info.size_filename;
        const bool matches = length >= kEntrySuffixLength && length < sizeof (name)
            && std::memcmp (name + length - kEntrySuffixLength, kEntrySuffix, kEntrySuffixLength) == 0;
        if (matches)
        {
            if ((info.flag & 1u) != 0)
                damaged (path, "the entry " + std::string (name) + " is encrypted");
            if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
                damaged (path,
                         "the entry " + std::string (name) + " uses compression method "
                             + std::to_string (info.compression_method));
            if (info.uncompressed_size > kMaxEntryBytes)
                damaged (path,
                         "the entry " + std::string (name) + " declares " + std::to_string (info.uncompressed_size)
                             + " bytes");
            if (unzOpenCurrentFile (zip.get()) != UNZ_OK)
                damaged (path, "the entry " + std::string (name) + " cannot be opened");

            std::vector<char> bytes;
            bytes.reserve (size_t (info.uncompressed_size));
            char buffer[16384];
            for (;;)
            {
                const int got = unzReadCurrentFile (zip.get(), buffer, sizeof (buffer));
                if (got < 0)
                {
                    unzCloseCurrentFile (zip.get());
                    damaged (path,
                             "the entry " + std::string (name) + " cannot be inflated (error " + std::to_string (got)
                                 + ")");
                }
                if (got == 0)
                    break;
                bytes.insert (bytes.end(), buffer, buffer + got);
            }
            // Closing compares the CRC-32 once the whole entry has been read.
            const int closed = unzCloseCurrentFile (zip.get());
            if (bytes.size() != info.uncompressed_size)
                damaged (path,
                         "the entry " + std::string (name) + " holds " + std::to_string (bytes.size())
                             + " bytes instead of " + std::to_string (info.uncompressed_size));
            if (closed != UNZ_OK)
                damaged (path, "the entry " + std::string (name) + " does not match its CRC-32");
            return bytes;
        }
        if (unzGoToNextFile (zip.get()) != UNZ_OK)
            break;
    }
    return {};
}

MprProject parseMprProject (const char* data, size_t size)
{
    // After a syntax error the tree holds what was read before it; the key checks decide.
    picojson::value root;
    picojson::parse (root, data, data + size);
    root.get<picojson::object>();

    const auto& tempoEvents = arrayAt (key (key (root, "masterTrack"), "tempo"), "events");
    std::vector<std::pair<int32_t, int32_t>> tempo;
    for (const auto& e : tempoEvents)
        tempo.emplace_back (int32At (e, "pos"), int32At (e, "value"));

    MprProject project;
    project.majorVersion = int32At (key (root, "version"), "major");

    project.tempoList = makeTempoList();
    for (const auto& [pos, value] : tempo)
        insertTempo (project.tempoList, project.tempoTicksPerQuarter, uint32_t (pos),
                     double (uint32_t (value)) / 100.0);

    const auto& master = key (root, "masterTrack");
    if (! has (master, "timeSig"))
    {
        insertTimeSignature (project.timeSignatures, project.timeSignatureTicksPerQuarter, { 0, 4, 4 });
    }
    else
    {
        std::vector<TimeSignatureChange> changes;
        for (const auto& e : arrayAt (key (master, "timeSig"), "events"))
            changes.push_back ({ uint32_t (int32At (e, "bar")), int32At (e, "numer"), int32At (e, "denom") });
        for (const auto& c : changes)
            insertTimeSignature (project.timeSignatures, project.timeSignatureTicksPerQuarter, c);
    }

    for (const auto& t : arrayAt (root, "tracks"))
    {
        MprTrack track;
        track.type = int32At (t, "type");
        if (has (t, "name"))
            track.name = textAt (t, "name");
        if ((track.type == 0 || track.type == 2) && has (t, "parts"))
        {
            for (const auto& p : arrayAt (t, "parts"))
            {
                MprPart part;
                part.position = int32At (p, "pos");
                part.duration = int32At (p, "duration");
                if (has (p, "voice"))
                {
                    const auto& voice = key (p, "voice");
                    part.componentId = textAt (voice, "compID");
                    part.languageId = int32At (voice, "langID");
                }
                if (has (p, "notes"))
                {
                    for (const auto& n : arrayAt (p, "notes"))
                    {
                        MprNote note;
                        note.lyric = textAt (n, "lyric");
                        note.phonemes = textAt (n, "phoneme");
                        // "pos" is truncated straight to 32 bits (a value beyond them reads as the
                        // lowest one); a note at a negative position is dropped unread.
                        const double pos = key (n, "pos").get<double>();
                        note.position = (pos > -2147483649.0 && pos < 2147483648.0) ? int32_t (pos) : INT32_MIN;
                        if (note.position < 0)
                            continue;
                        note.duration = int32At (n, "duration");
                        note.noteNumber = int32At (n, "number");
                        if (has (n, "langID"))
                            note.languageId = int32At (n, "langID");
                        part.notes.push_back (std::move (note));
                    }
                }
                track.parts.push_back (std::move (part));
            }
        }
        project.tracks.push_back (std::move (track));
    }
    return project;
}

MprProject importMprProject (const char* path)
{
    const auto bytes = readSequenceJsonFromArchive (path);
    return parseMprProject (bytes.data(), bytes.size());
}

std::vector<ImportedNote> convertMprTrack (const MprProject& project, int trackNumber, std::string& trackName,
                                           QOSequenceData& sequence)
{
    trackName.clear();
    if (trackNumber <= 0 || size_t (trackNumber) > project.tracks.size())
        return {};
    const auto& track = project.tracks[size_t (trackNumber - 1)];
    trackName = track.name;

    SequenceBuilder builder (kTicksPerQuarter, "mpr");
    // The project's lists go in again in their own order, which rebuilds them unchanged.
    builder.resetTempo (project.tempoList.front().bpm);
    for (size_t k = 1; k < project.tempoList.size(); ++k)
        builder.insertTempo (uint32_t (project.tempoList[k].tick), project.tempoList[k].bpm);
    for (const auto& s : project.timeSignatures)
        builder.insertTimeSignatureAtMeasure (s.measureIndex, s.numerator, s.denominator);

    // A major version below 6 (compared unsigned) takes the language from the part's voice.
    const bool partLanguage = uint32_t (project.majorVersion) < 6u;
    for (const auto& part : track.parts)
    {
        for (const auto& note : part.notes)
        {
            const uint32_t onset = uint32_t (part.position) + uint32_t (note.position);
            if (note.duration < 0)
                throw SequenceError ("mpr: a note at tick " + std::to_string (onset) + " has the negative duration "
                                     + std::to_string (note.duration));
            const auto duration = uint32_t (note.duration);
            if (onset > builder.cursor)
                builder.appendRest (builder.cursor, onset, duration);
            builder.appendNoteFromSourcePhonemes (onset, duration, note.noteNumber, note.lyric, note.phonemes,
                                                  partLanguage ? part.languageId : note.languageId);
        }
    }
    builder.appendClosingRest (kClosingRestTicks);
    builder.importedNotes().back().numerator = 4;
    builder.importedNotes().back().denominator = 4;

    return builder.finish (sequence, trackNumber - 1, trackName);
}

std::vector<ImportedNote> importMpr (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence)
{
    return convertMprTrack (importMprProject (path), trackNumber, trackName, sequence);
}
}   // namespace QO
