/*
 * Turns one track of a ppsf project into a list of imported notes and fills a QOSequenceData with
 * its tempo, meter and notes. importPpsf opens the file and importPpsfStream picks the form:
 * BinaryReader walks tagged chunks, while the juce::var overload of importPpsfDocument walks
 * parsed JSON. Both feed a PpsfNotes, whose SequenceBuilder times a note from the tempo and meter
 * it holds at that moment, so these must go in before the notes. The builder's finish is the last
 * step and the one that writes the sequence, so an error thrown earlier leaves the caller's
 * sequence as it was.
 */
#include "sequence/importers/PpsfImporter.h"

#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/JsonValues.h"
#include "sequence/importers/SequenceBuilder.h"
#include "synthlib/core/LittleEndian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>

namespace QO
{
namespace
{
constexpr std::string_view kPpsfFormat = "ppsf";
constexpr int32_t kPpsfTicksPerQuarter = 480;
// Four quarter notes at 480 ticks each.
constexpr uint32_t kPpsfClosingRestTicks = 1920;
constexpr int64_t kMaxDocumentBytes = 64 * 1024 * 1024;   // far beyond any project document

using ChunkId = std::array<char, 4>;

// Malformed input ends here as a SequenceError. importPpsfStream and importPpsf turn it into an
// empty list, while a direct caller of importPpsfBinary or importPpsfDocument sees the exception.
[[noreturn]] void fail (const std::string& message)
{
    throw SequenceError ("ppsf: " + message);
}

std::string idText (const ChunkId& id)
{
    std::string s;
    // An id read from a damaged file may hold any bytes, so those outside printable ASCII become
    // '?': the bytes 'A', 0, 'B', 'C' are shown as "A?BC".
    for (char c : id)
        s += (c >= 0x20 && c < 0x7f) ? c : '?';
    return "\"" + s + "\"";
}

// A ChunkId has no terminating NUL, so exactly four bytes are compared; `name` must have at least
// four characters.
bool isId (const ChunkId& id, const char* name)
{
    return std::memcmp (id.data(), name, 4) == 0;
}

// Little-endian reads from a seekable stream. Every read and seek is checked against the stream's
// length, so no size from the file can move reading outside it.
class ByteReader
{
public:
    explicit ByteReader (juce::InputStream& s)
        : in (s)
        , total (s.getTotalLength())
    {
        // The length bounds every later check, so a stream that cannot tell it is refused at once.
        if (total < 0)
            fail ("the stream has no known length");
        // Reading starts at byte 0 wherever the caller left the stream, which also brings `pos`
        // and the stream into step.
        seek (0);
    }

    int64_t position() const noexcept { return pos; }
    int64_t length() const noexcept { return total; }
    bool atEnd() const noexcept { return pos >= total; }

    void seek (int64_t p)
    {
        // A position equal to the length is allowed: it is where a last chunk ends, and atEnd is
        // then true.
        if (p < 0 || p > total)
            fail ("a position of " + std::to_string (p) + " lies outside the file of " + std::to_string (total)
                  + " bytes");
        if (! in.setPosition (p))
            fail ("cannot seek to byte " + std::to_string (p));
        pos = p;
    }

    // Checked against the whole file alone. Inside a chunk or record use BinaryReader::skipWithin,
    // unless the size has already been checked.
    void skip (int64_t n) { seek (pos + n); }

    // Reads exactly `n` bytes or throws. `limit` is the absolute end of the enclosing chunk or
    // record, so a field cannot run into its neighbour even where the file itself goes on.
    void read (void* dest, int64_t n, int64_t limit)
    {
        // Comparing `n` with the bytes left, rather than adding it to `pos`, keeps a huge `n` from
        // overflowing.
        if (n < 0 || n > limit - pos || limit > total)
            fail ("a field of " + std::to_string (n) + " bytes at byte " + std::to_string (pos) + " runs past its end");
        if (in.read (dest, size_t (n)) != n)
            fail ("the file ends early at byte " + std::to_string (pos));
        pos += n;
    }

    uint8_t u8 (int64_t limit)
    {
        uint8_t b;
        read (&b, 1, limit);
        return b;
    }
    // Bytes from 0x80 up come out negative, 0xFF as -1. A count read this way is at most 127, and
    // a negative one makes the loops over records run zero times.
    int8_t i8 (int64_t limit) { return int8_t (u8 (limit)); }
    int16_t i16 (int64_t limit)
    {
        uint8_t b[2];
        read (b, 2, limit);
        return int16_t (Dorn::ReadLE16 (b));
    }
    int32_t i32 (int64_t limit)
    {
        uint8_t b[4];
        read (b, 4, limit);
        return int32_t (Dorn::ReadLE32 (b));
    }
    ChunkId id (int64_t limit)
    {
        ChunkId c;
        read (c.data(), 4, limit);
        return c;
    }
    // Bytes up to a NUL that must come before `limit`; the NUL is consumed.
    std::string cString (int64_t limit)
    {
        std::string s;
        for (;;)
        {
            // A string with no NUL before `limit` makes this read throw, so the loop ends on any
            // input.
            const auto b = u8 (limit);
            if (b == 0)
                return s;
            s += char (b);
        }
    }

private:
    juce::InputStream& in;
    int64_t total;
    // Mirrors the stream's own position, so nothing else may move the stream while this reader is
    // in use.
    int64_t pos = 0;
};

// One byte per character, each byte value being the character's code point.
std::string latin1ToUtf8 (const std::string& bytes)
{
    std::string out;
    // The unsigned type matters: as a signed char, 0xE9 would be negative and pass the test for
    // ASCII.
    for (unsigned char b : bytes)
    {
        if (b < 0x80)
            out += char (b);
        else
        {
            // Code points 0x80 to 0xFF take two bytes in UTF-8, the top two bits in the first and
            // the low six in the second: 0xE9 becomes 0xC3 0xA9.
            out += char (0xC0 | (b >> 6));
            out += char (0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The note and rest rules both forms share, on top of the common builder.
struct PpsfNotes
{
    SequenceBuilder builder { kPpsfTicksPerQuarter, kPpsfFormat };

    // Adds one note and, where it starts after the end of the previous one, a rest before it.
    // Notes must come in playing order, because the gap is measured from the builder's cursor,
    // which each append moves.
    void addNote (uint32_t onset, int32_t length, int32_t noteNumber, const std::string& lyric, std::string phonemes)
    {
        // Checked before the casts to uint32_t below, which would turn -1 into 4294967295.
        if (length < 0)
            fail ("a note at tick " + std::to_string (onset) + " has the negative length " + std::to_string (length));
        if (noteNumber > 127)
            fail ("a note at tick " + std::to_string (onset) + " has the note number " + std::to_string (noteNumber)
                  + ", above 127");
        // Any negative number counts as a rest, not just -1. Its phonemes are dropped, but the
        // lyric is still passed on.
        if (noteNumber < 0)
        {
            noteNumber = kRestNoteNumber;
            phonemes.clear();
        }
        // With the cursor at 480 and an onset of 960, a rest from 480 to 960 comes first. An onset
        // at or before the cursor adds none, so touching and overlapping notes are appended as
        // they are.
        if (onset > builder.cursor)
            builder.appendRest (builder.cursor, onset, uint32_t (length));
        builder.appendNoteFromSourcePhonemes (onset, uint32_t (length), noteNumber, lyric, phonemes, 0);
    }

    // Starts at the builder's cursor, so it must follow the last note.
    void addClosingRest() { builder.appendClosingRest (kPpsfClosingRestTicks); }
};

// ---- binary form ------------------------------------------------------------------------------

class BinaryReader
{
public:
    // Keeps a reference to `name`, which must outlive the reader and is filled while the chunks
    // are read, before it is known whether the rest of the file is sound.
    BinaryReader (juce::InputStream& in, int trackNumber, std::string& name)
        : r (in)
        , track (trackNumber)
        , trackName (name)
    {
    }

    // Walks the top-level chunks, each a four-byte id, a 32-bit size and a payload. Ids not
    // handled here are passed over. Clip offsets are looked up while notes are read, so they take
    // effect only if CLPS comes before EVTS.
    std::vector<ImportedNote> run (QOSequenceData& sequence)
    {
        while (! r.atEnd())
        {
            const auto chunkStart = r.position();
            const auto id = r.id (r.length());
            const auto size = r.i32 (r.length());
            if (isId (id, "PPSF"))
            {
                // The header's own size is not used: the chunks after it are read by this loop.
                const auto headerLength = r.i16 (r.length());
                if (headerLength < 0)
                    fail ("the header at byte " + std::to_string (chunkStart) + " declares the negative length "
                          + std::to_string (headerLength));
                skipWithin (headerLength, r.length(), "the header");
                continue;
            }
            const auto payload = r.position();
            // Once this holds, `end` lies inside the file and can serve as the limit for
            // everything nested in the chunk.
            if (size < 0 || size > r.length() - payload)
                fail ("chunk " + idText (id) + " at byte " + std::to_string (chunkStart) + " declares "
                      + std::to_string (size) + " bytes, but " + std::to_string (r.length() - payload) + " remain");
            const auto end = payload + size;
            if (isId (id, "TRKS"))
                readTracks (end);
            else if (isId (id, "CLPS"))
                readClips (end);
            else if (isId (id, "EVTS"))
                readEvents (payload, end);
            // The readers may stop early, and readEvents also jumps backwards, so the next chunk
            // is found from the declared size and not from where they left off.
            r.seek (end);
        }
        // Track numbers count from 1 and the stored index from 0.
        return notes.builder.finish (sequence, track - 1, trackName);
    }

private:
    ByteReader r;
    int track;
    std::string& trackName;
    // Keyed by the clip record's position in its list, from 0; readEvents looks it up with the
    // track number less one.
    std::map<int, int32_t> clipOffsets;
    PpsfNotes notes;

    // Like ByteReader::skip, but bounded by the enclosing `limit`; `what` names the place in the
    // error message.
    void skipWithin (int64_t n, int64_t limit, const char* what)
    {
        if (n < 0 || n > limit - r.position())
            fail (std::string (what) + " at byte " + std::to_string (r.position()) + " skips " + std::to_string (n)
                  + " bytes, past its end");
        r.skip (n);
    }

    void readTracks (int64_t end)
    {
        // A sub-chunk header takes 8 bytes, so 8 or fewer bytes left at the end are ignored
        // instead of being read as one.
        while (end - r.position() > 8)
        {
            const auto subStart = r.position();
            const auto id = r.id (end);
            const auto size = r.i32 (end);
            const auto payload = r.position();
            if (size < 0 || size > end - payload)
                fail ("track chunk " + idText (id) + " at byte " + std::to_string (subStart) + " declares "
                      + std::to_string (size) + " bytes, but its container holds " + std::to_string (end - payload));
            if (isId (id, "M3TS"))
                readTrackRecords (payload + size);
            r.seek (payload + size);
        }
    }

    // A record is an id, a size and a body of 32 skipped bytes, one length byte and the name.
    // Other tracks' records are checked as well, so a bad one refuses the file even if it is not
    // the track asked for.
    void readTrackRecords (int64_t end)
    {
        const int count = r.i8 (end);
        for (int i = 0; i < count; ++i)
        {
            const auto recordStart = r.position();
            r.id (end);
            const auto size = r.i32 (end);
            const auto body = r.position();
            // 33 is the smallest body that holds the 32 skipped bytes and the length byte.
            if (size < 33 || size > end - body)
                fail ("track record " + std::to_string (i) + " at byte " + std::to_string (recordStart) + " declares "
                      + std::to_string (size) + " bytes, which do not fit");
            r.skip (32);
            const int nameLength = r.i8 (end);
            // A length of -1 is accepted and read as an empty name. The name must fit its record:
            // a size of 40 leaves room for at most 7 bytes.
            if (nameLength < -1 || 33 + nameLength > size)
                fail ("track record " + std::to_string (i) + " declares a name of " + std::to_string (nameLength)
                      + " bytes");
            std::string name (size_t (std::max (nameLength, 0)), '\0');
            r.read (name.data(), int64_t (name.size()), body + size);
            if (i == track - 1)
                trackName = latin1ToUtf8 (name);
            // Steps over whatever follows the name in the record.
            r.seek (body + size);
        }
    }

    void readClips (int64_t end)
    {
        skipWithin (5, end, "the clip list");
        const int count = r.i8 (end);
        for (int k = 0; k < count; ++k)
        {
            const auto recordStart = r.position();
            // The first record with another id ends the list without an error; run then moves on
            // to the end of the chunk.
            if (! isId (r.id (end), "M3CL"))
                break;
            const auto size = r.i32 (end);
            const auto body = r.position();
            if (size < 32 || size > end - body)
                fail ("clip record " + std::to_string (k) + " at byte " + std::to_string (recordStart) + " declares "
                      + std::to_string (size) + " bytes, which do not fit");
            // The offset is found from the record's end, as the first four of its last 32 bytes.
            // With a size of 40 it sits at bytes 8 to 11 of the body, so the part before it may
            // vary in length.
            r.seek (body + size - 32);
            // emplace keeps a value already present, so a second CLPS chunk does not replace
            // offsets from the first.
            clipOffsets.emplace (k, r.i32 (end));
            r.seek (body + size);
        }
    }

    // The 12-byte record ending at `recordEnd`.
    std::array<uint8_t, 12> recordBefore (int64_t recordEnd)
    {
        // The caller must make sure that 12 bytes lie between the payload's start and `recordEnd`.
        // The call moves the reader, so readEvents seeks back before it reads notes.
        std::array<uint8_t, 12> rec;
        r.seek (recordEnd - 12);
        r.read (rec.data(), 12, recordEnd);
        return rec;
    }

    // Works from both ends of the payload: meter and tempo from the back, then notes from the
    // front, because the notes need the finished tempo and meter lists.
    void readEvents (int64_t start, int64_t end)
    {
        auto& builder = notes.builder;

        // Meter records, then tempo records, sit at the payload's end; both groups are read
        // backwards from there. Each group is then applied in tick order (file order at one tick): a
        // meter change is placed at the measure its tick falls in under the changes before it.
        int64_t cursor = end;
        struct Meter
        {
            uint32_t tick;
            int32_t numerator, denominator;
        };
        std::vector<Meter> meters;   // last record first
        while (cursor - 12 >= start)
        {
            const auto rec = recordBefore (cursor);
            // A record of another kind ends the group with `cursor` unmoved, so the tempo loop
            // looks at the same record again.
            if (rec[0] != 9)
                break;
            const auto tick = int32_t (Dorn::ReadLE32 (&rec[2]));
            // Byte 7 is the numerator and byte 6 the denominator: 8 in byte 6 and 6 in byte 7 give
            // 6/8. Values from 128 up turn negative and are refused by the builder.
            meters.push_back ({ uint32_t (tick), int8_t (rec[7]), int8_t (rec[6]) });
            cursor -= 12;
            // Read backwards, the record at tick 0 is the group's first, so what lies before it
            // belongs to the tempo group. Without this stop the loop would take tempo records,
            // which share the leading 9, for meters.
            if (tick == 0)
                break;
        }
        // Reversing the list restores file order, which the builder's stable sort keeps for
        // changes at one tick.
        for (auto m = meters.rbegin(); m != meters.rend(); ++m)
            builder.insertTimeSignatureAtTick (m->tick, m->numerator, m->denominator);

        std::vector<std::pair<uint32_t, double>> pending;   // last record first
        while (cursor - 12 >= start)
        {
            const auto rec = recordBefore (cursor);
            if (rec[0] != 9)
                break;
            const auto tick = int32_t (Dorn::ReadLE32 (&rec[2]));
            // Tempo is stored in ten-thousandths of a bpm: 1200000 is 120 bpm.
            const double bpm = double (int32_t (Dorn::ReadLE32 (&rec[6]))) / 10000.0;
            cursor -= 12;
            if (tick != 0)
            {
                pending.push_back ({ uint32_t (tick), bpm });
                continue;
            }
            // resetTempo discards changes already queued in the builder, so the later tempos wait
            // in `pending` until the one at tick 0 has been set.
            builder.resetTempo (bpm);
            for (auto p = pending.rbegin(); p != pending.rend(); ++p)
                builder.insertTempo (p->first, p->second);
            break;
        }

        // Note records from the payload's start. Each track's run starts over from a lower tick.
        r.seek (start);
        int run = 0;
        // Below any tick from 0 up, so a first note at tick 0 does not count as the start of a
        // second run.
        int32_t lastTick = -1;
        bool seenNote = false;
        while (r.position() < end)
        {
            if (r.u8 (end) != 8)
            {
                // Before the first note, bytes other than 8 are skipped one at a time. After it,
                // such a byte marks the end of the notes, which keeps the loop out of the tempo
                // and meter records.
                if (seenNote)
                    break;
                continue;
            }
            seenNote = true;
            const auto recordLength = r.i16 (end);
            const auto body = r.position();
            // The record must at least hold its 4-byte tick, which is read for all tracks to tell
            // the runs apart. The 3 in the message steps back over the marker byte and the 16-bit
            // length.
            if (recordLength < 4 || recordLength > end - body)
                fail ("a note record at byte " + std::to_string (body - 3) + " declares "
                      + std::to_string (recordLength) + " bytes, which do not fit");
            const auto recordEnd = body + recordLength;
            const auto tick = r.i32 (recordEnd);
            // With ticks 0, 480, 0, 240 the third note falls below 480 and starts run 1, so track
            // 2 gets the last two notes. Equal ticks stay in one run.
            if (tick < lastTick)
                ++run;
            lastTick = tick;
            if (run == track - 1)
            {
                // A track without a clip record starts at tick 0. Asking count first keeps the
                // lookup from adding an entry to the map.
                const auto offset = clipOffsets.count (track - 1) ? clipOffsets[track - 1] : 0;
                // The byte holds 0 to 127, or 255 (-1) for a rest; any other value is no note the format
                // writes, and is read as the number above 127 it is, which refuses the file.
                const uint8_t noteByte = r.u8 (recordEnd);
                const int32_t noteNumber = noteByte == 0xFF ? -1 : int32_t (noteByte);
                const int32_t length = r.i32 (recordEnd);
                skipWithin (8, recordEnd, "a note record");
                const auto lyric = r.cString (recordEnd);
                skipWithin (1, recordEnd, "a note record");
                const auto phonemes = r.cString (recordEnd);
                // Unsigned addition lets a negative offset work: tick 480 with offset -240 gives
                // 240. A sum below zero wraps to a tick beyond the range the builder accepts.
                notes.addNote (uint32_t (tick) + uint32_t (offset), length, noteNumber, lyric, phonemes);
            }
            r.seek (recordEnd);
        }
        // Added even when the track has no notes.
        notes.addClosingRest();
    }
};

// ---- JSON form --------------------------------------------------------------------------------

std::vector<ImportedNote> importPpsfDocument (const juce::var& root, int trackNumber, std::string& trackName,
                                          QOSequenceData& sequence)
{
    using namespace jsonvalues;
    // A missing property yields an empty var, so a document lacking any of these levels ends up
    // with no track array below and not with an error here.
    const auto project = root["ppsf"]["project"];
    const auto integer = [] (const juce::var& v, const char* what) { return toInt32 (v, kPpsfFormat, what); };

    // A track number outside the tracks (a document that does not parse has none) ends the import
    // before anything is built.
    const auto* tracks = project["dvl_track"].getArray();
    if (trackNumber < 1 || tracks == nullptr || tracks->size() < trackNumber)
        return {};

    PpsfNotes notes;
    auto& builder = notes.builder;

    const auto tempo = project["tempo"];
    // The constant tempo goes in first because resetTempo clears queued changes. Going through
    // float rounds the value to single precision, which the binary form does not do.
    builder.resetTempo (double (float (double (integer (tempo["const"], "the tempo")) / 10000.0)));
    if (toTruth (tempo["use_sequence"]))
        if (auto* changes = tempo["sequence"].getArray())
            for (const auto& e : *changes)
                builder.insertTempo (uint32_t (integer (e["tick"], "a tempo tick")),
                                     double (float (double (integer (e["value"], "a tempo")) / 10000.0)));

    const auto meter = project["meter"];
    // Meter changes are given here by measure, counted from 0, where the binary form gives them by
    // tick.
    builder.insertTimeSignatureAtMeasure (0, integer (meter["const"]["nume"], "the meter numerator"),
                                          integer (meter["const"]["denomi"], "the meter denominator"));
    if (toTruth (meter["use_sequence"]))
        if (auto* changes = meter["sequence"].getArray())
            for (const auto& e : *changes)
                builder.insertTimeSignatureAtMeasure (uint32_t (integer (e["measure"], "a meter measure")),
                                                      integer (e["nume"], "a meter numerator"),
                                                      integer (e["denomi"], "a meter denominator"));

    const auto& track = tracks->getReference (trackNumber - 1);
    trackName = toText (track["name"]);

    const auto events = track["events"];
    // A track without events gets neither notes nor the closing rest.
    if (toTruth (events))
    {
        if (auto* list = events.getArray())
            for (const auto& e : *list)
            {
                auto symbols = toText (e["symbols"]);
                // Cuts the symbols at the first '#': "a b#1" becomes "a b". Without a '#', find
                // returns npos, for which erase would throw; taking the smaller of it and the size
                // makes the call erase nothing.
                symbols.erase (std::min (symbols.find ('#'), symbols.size()));
                // A note number of -1 becomes a rest in addNote, just as in the binary form.
                notes.addNote (uint32_t (integer (e["pos"], "a note position")), integer (e["length"], "a note length"),
                               integer (e["note_number"], "a note number"), toText (e["lyric"]), symbols);
            }
        notes.addClosingRest();
    }
    return builder.finish (sequence, trackNumber - 1, trackName);
}

// The bytes of the archive entry "ppsf.json" when the stream is a zip archive holding one.
std::optional<juce::MemoryBlock> findDocument (juce::InputStream& in)
{
    // The `false` leaves the stream with the caller, who still needs it for the binary form. A
    // stream that is no zip archive yields no entries, so the loop does not run.
    juce::ZipFile zip (&in, false);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || entry->filename != "ppsf.json")
            continue;
        // The declared size is tested before unpacking, and the read below has the same cap, so an
        // entry cannot fill memory whatever size it claims.
        if (entry->uncompressedSize > kMaxDocumentBytes)
            fail ("the project document of " + std::to_string (entry->uncompressedSize) + " bytes is too large");
        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));
        if (stream == nullptr)
            fail ("cannot open the project document in the archive");
        juce::MemoryBlock bytes;
        stream->readIntoMemoryBlock (bytes, kMaxDocumentBytes);
        // Unpacking can stop short without an error, so the byte count is compared with the
        // declared size.
        if (int64_t (bytes.getSize()) != entry->uncompressedSize)
            fail ("the project document in the archive is damaged");
        return bytes;
    }
    return std::nullopt;
}
}   // namespace

std::vector<ImportedNote> importPpsfBinary (juce::InputStream& in, int trackNumber, std::string& trackName,
                                            QOSequenceData& sequence)
{
    // Cleared before the track number is checked, so even a refused number leaves no old name
    // behind.
    trackName.clear();
    if (trackNumber < 1)
        return {};
    return BinaryReader (in, trackNumber, trackName).run (sequence);
}

std::vector<ImportedNote> importPpsfDocument (const juce::String& text, int trackNumber, std::string& trackName,
                                              QOSequenceData& sequence)
{
    // A text that does not parse has no tracks in the overload called here, which then returns an
    // empty list.
    return importPpsfDocument (jsonvalues::parse (text, kPpsfFormat), trackNumber, trackName, sequence);
}

std::vector<ImportedNote> importPpsfStream (juce::InputStream& in, int trackNumber, std::string& trackName,
                                            QOSequenceData& sequence)
{
    try
    {
        // Finding the entry settles the form: if its document then fails, the import ends with an
        // empty list and the binary form is not tried.
        if (const auto document = findDocument (in))
            return importPpsfDocument (
                jsonvalues::parseBytes (static_cast<const char*> (document->getData()), document->getSize(), kPpsfFormat),
                trackNumber, trackName, sequence);
        // The search for a zip directory has moved the stream.
        if (! in.setPosition (0))
            return {};
        return importPpsfBinary (in, trackNumber, trackName, sequence);
    }
    catch (...)
    {
        return {};
    }
}

std::vector<ImportedNote> importPpsf (const char* path, int trackNumber, std::string& trackName,
                                      QOSequenceData& sequence)
{
    try
    {
        juce::FileInputStream in (juce::File (juce::String::fromUTF8 (path)));
        if (! in.openedOk())
        {
            // Matches the binary form, which also empties the name before anything can fail.
            trackName.clear();
            return {};
        }
        return importPpsfStream (in, trackNumber, trackName, sequence);
    }
    catch (...)
    {
        // Covers what is thrown while the path is turned into a file and opened; importPpsfStream
        // already handles its own errors.
        return {};
    }
}
}   // namespace QO
