/*
 * Turns one track of a zipped JSON project into imported notes and a sequence, in three stages
 * that importMpr chains. The archive stage finds the document entry and returns its bytes, or
 * nothing when there is none. The parse stage copies those bytes into plain MprProject structures,
 * reading each member through accessors that know its path, so a refusal can say where it lies.
 * The convert stage replays tempo, metre and the notes of one track into a SequenceBuilder, whose
 * cursor decides where gap rests go. The caller's sequence is handed over only in the last step,
 * so an earlier exception leaves it as it was.
 */
#include "sequence/importers/MprImporter.h"

#include "sequence/SequenceError.h"
#include "sequence/importers/SequenceBuilder.h"

#include <minizip/unzip.h>
#include <picojson.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace QO
{
namespace
{
// The same resolution as the tick defaults in MprProject, so positions from the document go to the
// builder unscaled.
constexpr int32_t kMprTicksPerQuarter = 480;
// Four quarter notes: 4 * 480 = 1920.
constexpr uint32_t kMprClosingRestTicks = 1920;
constexpr uint64_t kMaxMprEntryBytes = 64u * 1024u * 1024u;   // far beyond any project document
constexpr char kEntrySuffix[] = "sequence.json";
// sizeof counts the terminating NUL, which a zip entry name does not store, so it is taken off: 14
// - 1 = 13.
constexpr size_t kEntrySuffixLength = sizeof (kEntrySuffix) - 1;

// Used only once the document entry has been found. Failures before that point give an empty
// result instead.
[[noreturn]] void damaged (const char* path, const std::string& why)
{
    throw SequenceError ("mpr: the archive " + std::string (path) + " is damaged: " + why);
}

// Lets unique_ptr own the minizip handle, so the archive is closed on each early return and also
// when damaged() throws.
struct ArchiveCloser
{
    void operator() (void* zip) const { unzClose (zip); }
};

// ---- JSON access ------------------------------------------------------------------------------
// Each member is read by one checked accessor; a missing member or one of another type is refused
// with a SequenceError that names it by its path in the document.

[[noreturn]] void badDocument (const std::string& why)
{
    // importMprProject looks for this exact beginning to reword the message with the file's path.
    // Change both together.
    throw SequenceError ("mpr: the project document " + why);
}

// For messages only. Null is what remains once the other JSON types have been ruled out.
const char* typeName (const picojson::value& v)
{
    if (v.is<picojson::object>())
        return "an object";
    if (v.is<picojson::array>())
        return "an array";
    if (v.is<double>())
        return "a number";
    if (v.is<std::string>())
        return "a text";
    if (v.is<bool>())
        return "a truth value";
    return "null";
}

// A value together with where it sits in the document, for messages.
struct At
{
    // A reference into the parsed tree, not a copy: the root picojson value must outlive every At
    // made from it.
    const picojson::value& value;
    std::string path;   // "the root" or "masterTrack"/"tempo"/"events"[3], say
};

// The root adds no prefix, so its member "tracks" is written "tracks" in quotes, while "pos"
// inside the first track becomes "tracks"[0]/"pos".
std::string memberPath (const At& object, const char* name)
{
    std::string path = object.path == "the root" ? std::string() : object.path + "/";
    path.append (1, '"').append (name).append (1, '"');
    return path;
}

const picojson::object& asObject (const At& at)
{
    if (! at.value.is<picojson::object>())
        badDocument ("has " + std::string (typeName (at.value)) + " where " + at.path + " should be an object");
    return at.value.get<picojson::object>();
}

// Asks for presence only. A member that is there but holds null counts as present, so the typed
// read that follows refuses it instead of treating it as left out.
bool has (const At& object, const char* name)
{
    return asObject (object).count (name) != 0;
}

// The path is built before the lookup is judged because both outcomes need it: the message when
// the member is missing, the returned At when it is found.
At key (const At& object, const char* name)
{
    const auto& members = asObject (object);
    const auto it = members.find (name);
    const std::string path = memberPath (object, name);
    if (it == members.end())
        badDocument ("has no " + path);
    return { it->second, path };
}

// Returns a reference into the tree, valid as long as the document is. The caller supplies the
// wording of the expected type, article included.
template <typename T>
const T& typed (const At& at, const char* expected)
{
    if (! at.value.is<T>())
        badDocument ("has " + std::string (typeName (at.value)) + " where " + at.path + " should be " + expected);
    return at.value.get<T>();
}

// The elements of an array member, each with its place in the path.
std::vector<At> elements (const At& object, const char* name)
{
    const auto array = key (object, name);
    const auto& values = typed<picojson::array> (array, "an array");
    std::vector<At> result;
    result.reserve (values.size());
    for (size_t i = 0; i < values.size(); ++i)
        result.push_back ({ values[i], array.path + "[" + std::to_string (i) + "]" });
    return result;
}

double numberAt (const At& object, const char* name)
{
    return typed<double> (key (object, name), "a number");
}

// A number truncated toward zero to 64 bits, of which the low 32 bits remain.
int32_t int32At (const At& object, const char* name)
{
    const double d = numberAt (object, name);
    // The range is tested before the cast because converting a double that does not fit int64_t is
    // undefined. The upper bound is 2^63 itself and is excluded; the lower bound -2^63 is
    // representable and allowed.
    if (! std::isfinite (d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        badDocument ("holds a number outside the 64-bit range in " + memberPath (object, name));
    // Going through unsigned types keeps the low 32 bits: 3.9 gives 3, -1 stays -1, and 4294967297
    // (2^32 + 1) gives 1.
    return int32_t (uint32_t (uint64_t (int64_t (d))));
}

std::string textAt (const At& object, const char* name)
{
    return typed<std::string> (key (object, name), "a text");
}
}   // namespace

// Walks the entries in order and returns the first match; later matches are not looked at. Until a
// match is found, a failure returns an empty vector, which importMprProject reports as not being a
// project archive. From the match on, a failure throws, since the file is then known to hold a
// document.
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
    // The count bounds the loop below. One whose low 32 bits are zero, or negative when read as
    // signed, ends the search here.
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
        // Compares the last 13 characters only, so a folder or a longer name in front is accepted:
        // in "Project/sequence.json", 21 characters long, the comparison starts at index 8. The
        // upper limit on the length also ensures that minizip had room to end the name with a NUL,
        // which the messages below need when they build a string from it.
        const bool matches = length >= kEntrySuffixLength && length < sizeof (name)
            && std::memcmp (name + length - kEntrySuffixLength, kEntrySuffix, kEntrySuffixLength) == 0;
        if (matches)
        {
            // Bit 0 of the general purpose flags marks an encrypted entry in the zip format.
            if ((info.flag & 1u) != 0)
                damaged (path, "the entry " + std::string (name) + " is encrypted");
            // Method 0 is stored, without compression.
            if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
                damaged (path,
                         "the entry " + std::string (name) + " uses compression method "
                             + std::to_string (info.compression_method));
            // Must come before the reserve below, which allocates as much as the archive's record
            // declares.
            if (info.uncompressed_size > kMaxMprEntryBytes)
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
                    // minizip wants the current entry closed before the archive handle is, and the
                    // exception thrown next closes the handle.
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
            // Checked apart from the CRC because closing compares the checksum only after a full
            // read: a stream that ends early would otherwise pass as a shorter document.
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

// Required are the tempo events, the major version, the track list and the basic fields of each
// note. Metre, track names, parts, voices, notes and a note's language may be left out and then
// keep the defaults of the structures. The result owns its strings and lists, so nothing in it
// refers to the tree once this returns.
MprProject parseMprProject (const char* data, size_t size)
{
    // After a syntax error the tree holds what was read before it; the member checks decide.
    picojson::value value;
    picojson::parse (value, data, data + size);
    const At root { value, "the root" };
    // Refuses a document whose outermost value is no object before any member is looked up.
    asObject (root);

    std::vector<std::pair<int32_t, int32_t>> tempo;
    for (const auto& e : elements (key (key (root, "masterTrack"), "tempo"), "events"))
        tempo.emplace_back (int32At (e, "pos"), int32At (e, "value"));

    MprProject project;
    project.majorVersion = int32At (key (root, "version"), "major");

    project.tempoList = makeTempoList();
    std::vector<TempoEntry> tempoChanges;
    // The document stores hundredths of a bpm: 12000 becomes 120.0.
    for (const auto& [pos, value] : tempo)
        tempoChanges.push_back ({ pos, 0.0, double (uint32_t (value)) / 100.0 });
    insertTempoChanges (project.tempoList, project.tempoTicksPerQuarter, std::move (tempoChanges));

    const auto master = key (root, "masterTrack");
    if (! has (master, "timeSig"))
    {
        // A project without a metre gets 4/4 from bar 0.
        insertTimeSignature (project.timeSignatures, project.timeSignatureTicksPerQuarter, { 0, 4, 4 });
    }
    else
    {
        std::vector<TimeSignatureChange> changes;
        for (const auto& e : elements (key (master, "timeSig"), "events"))
            changes.push_back ({ uint32_t (int32At (e, "bar")), int32At (e, "numer"), int32At (e, "denom") });
        insertTimeSignatures (project.timeSignatures, project.timeSignatureTicksPerQuarter, changes);
    }

    for (const auto& t : elements (root, "tracks"))
    {
        MprTrack track;
        track.type = int32At (t, "type");
        if (has (t, "name"))
            track.name = textAt (t, "name");
        // Tracks of other types are still added below, without parts, so that a track number keeps
        // counting every track of the document.
        if ((track.type == 0 || track.type == 2) && has (t, "parts"))
        {
            for (const auto& p : elements (t, "parts"))
            {
                MprPart part;
                part.position = int32At (p, "pos");
                part.duration = int32At (p, "duration");
                if (has (p, "voice"))
                {
                    // The voice as a whole is optional, but once present it must have both the
                    // component id and the language.
                    const auto voice = key (p, "voice");
                    part.componentId = textAt (voice, "compID");
                    part.languageId = int32At (voice, "langID");
                }
                if (has (p, "notes"))
                {
                    for (const auto& n : elements (p, "notes"))
                    {
                        MprNote note;
                        // Lyric and phoneme text are required of each note, including one that the
                        // position check below then drops.
                        note.lyric = textAt (n, "lyric");
                        note.phonemes = textAt (n, "phoneme");
                        // "pos" is truncated straight to 32 bits (a value beyond them reads as the
                        // lowest one); a note at a negative position is dropped unread.
                        const double pos = numberAt (n, "pos");
                        // The bounds are one beyond the 32-bit range and exclusive because
                        // truncation brings the fraction back: -2147483648.5 still fits. For the
                        // same reason -0.5 becomes 0 and the note is kept.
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

// Adds the file's path to what went wrong. Damage found in the archive already names the path, so
// that call stands outside the try block and its message passes unchanged.
MprProject importMprProject (const char* path)
{
    // A std::string must not be built from a null pointer, so a null path is shown as an empty
    // name.
    const std::string name = path != nullptr ? path : "";
    const auto bytes = readSequenceJsonFromArchive (path);
    if (bytes.empty())
    {
        // An empty result has several causes. Opening the file once more separates a path that
        // cannot be read from a readable file that is no project archive.
        if (std::FILE* f = path != nullptr ? std::fopen (path, "rb") : nullptr)
            std::fclose (f);
        else
            throw SequenceError ("mpr: cannot read the file '" + name + "'");
        throw SequenceError ("mpr: '" + name
                             + "' is not a project archive: no zip archive holding a project document (an entry "
                               "whose name ends in \"sequence.json\")");
    }
    try
    {
        return parseMprProject (bytes.data(), bytes.size());
    }
    catch (const SequenceError& e)
    {
        // "mpr: the project document ..." as "mpr: '<path>' is not a project archive: its document ..."
        std::string why = e.what();
        const std::string prefix = "mpr: the project document ";
        // With the path a.mpr, a document lacking its tracks gives: mpr: 'a.mpr' is not a project
        // archive: its document has no "tracks". Other messages only lose their "mpr: " start, so
        // that it does not appear twice.
        if (why.rfind (prefix, 0) == 0)
            why = "its document " + why.substr (prefix.size());
        else if (why.rfind ("mpr: ", 0) == 0)
            why = why.substr (5);
        throw SequenceError ("mpr: '" + name + "' is not a project archive: " + why);
    }
}

// The builder collects everything first and sequence is passed on only in the return statement.
// trackName is set earlier, so it keeps the track's name even if a note is refused afterwards. A
// track without parts still yields its closing rest.
std::vector<ImportedNote> convertMprTrack (const MprProject& project, int trackNumber, std::string& trackName,
                                           QOSequenceData& sequence)
{
    trackName.clear();
    if (trackNumber <= 0 || size_t (trackNumber) > project.tracks.size())
        return {};
    const auto& track = project.tracks[size_t (trackNumber - 1)];
    trackName = track.name;

    SequenceBuilder builder (kMprTicksPerQuarter, "mpr");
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
            // Note positions count from their part. The unsigned sum is defined even when it
            // wraps, and it handles a part that starts before zero: a part at -480 with a note at
            // 960 gives 480.
            const uint32_t onset = uint32_t (part.position) + uint32_t (note.position);
            // Checked before the cast to unsigned below, which would turn -1 into 4294967295
            // ticks.
            if (note.duration < 0)
                throw SequenceError ("mpr: a note at tick " + std::to_string (onset) + " has the negative duration "
                                     + std::to_string (note.duration));
            if (note.noteNumber > 127)
                throw SequenceError ("mpr: a note at tick " + std::to_string (onset) + " has the note number "
                                     + std::to_string (note.noteNumber) + ", above 127");
            const auto duration = uint32_t (note.duration);
            // Only a real gap gets a rest: with the cursor at 480 and an onset of 960 it runs from
            // 480 to 960. A note that starts at or before the cursor gets none.
            if (onset > builder.cursor)
                builder.appendRest (builder.cursor, onset, duration);
            builder.appendNoteFromSourcePhonemes (onset, duration, note.noteNumber, note.lyric, note.phonemes,
                                                  partLanguage ? part.languageId : note.languageId);
        }
    }
    builder.appendClosingRest (kMprClosingRestTicks);
    // The last imported note is marked 4/4 whatever metre the project has.
    builder.importedNotes().back().numerator = 4;
    builder.importedNotes().back().denominator = 4;

    return builder.finish (sequence, trackNumber - 1, trackName);
}

// The project is read completely before convertMprTrack starts, so when reading throws, trackName
// and sequence both keep their old contents.
std::vector<ImportedNote> importMpr (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence)
{
    return convertMprTrack (importMprProject (path), trackNumber, trackName, sequence);
}
}   // namespace QO
