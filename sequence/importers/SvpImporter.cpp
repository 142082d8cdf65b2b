/*
 * Turns an svp JSON document into notes on a grid of 960 ticks per quarter. importSvp settles the
 * byte encoding, while importSvpText starts from decoded text; both parse and end in
 * importSvpDocument. That function feeds one SequenceBuilder with tempo and meter, then the chosen
 * track's notes in array order, then a closing rest. The caller's sequence is written by the last
 * call, finish, so an earlier return or exception leaves it alone.
 */
#include "sequence/importers/SvpImporter.h"

#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/ImportSupport.h"
#include "sequence/importers/JsonValues.h"
#include "sequence/importers/SequenceBuilder.h"

#include <utf8.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace QO
{
namespace
{
constexpr std::string_view kSvpFormat = "svp";
// With 960 ticks per quarter, one tick is 735,000 units.
constexpr double kUnitsPerQuarter = 705600000.0;
constexpr int32_t kSvpTicksPerQuarter = 960;

// Units to ticks at 960 per quarter, rounded half up. A tick outside 0 .. 2^31 - 1 cannot be
// placed in the sequence and is refused.
uint32_t unitsToTicks (const juce::var& value, std::string_view what)
{
    const auto units = jsonvalues::toInt64 (value, kSvpFormat, what);
    // Adding 0.5 before cutting the fraction rounds to the nearest tick: 500,000 units are about
    // 0.68 ticks and give 1, while 300,000 units are about 0.41 ticks and give 0.
    const double ticks = std::trunc (double (units) / kUnitsPerQuarter * kSvpTicksPerQuarter + 0.5);
    // The range is tested while the value is still a double, because converting an out-of-range
    // double to an integer is undefined.
    if (! (ticks >= 0.0 && ticks <= double (std::numeric_limits<int32_t>::max())))
        throw SequenceError ("svp: " + std::string (what) + " of " + std::to_string (units)
                             + " units lies outside the supported range");
    return uint32_t (ticks);
}

// A missing member and one of the wrong type both give null, so callers need a single test. The
// pointer refers to the array that the var shares and is good only while some var still holds that
// array.
const juce::Array<juce::var>* arrayOf (const juce::var& value)
{
    return value.isArray() ? value.getArray() : nullptr;
}

// The track's notes: its main group's, else those of the first library group, in the order the
// track names them, that holds any.
juce::var findNotes (const juce::var& root, const juce::var& track)
{
    // Indexing a var that is no object yields a void var, so a missing "mainGroup" simply ends as
    // a null array below.
    const auto mainNotes = track["mainGroup"]["notes"];
    if (auto* a = arrayOf (mainNotes); a != nullptr && ! a->isEmpty())
        return mainNotes;

    const auto* groups = arrayOf (track["groups"]);
    const auto* library = arrayOf (root["library"]);
    if (groups == nullptr)
        return {};
    for (const auto& group : *groups)
    {
        const auto id = group["groupID"].toString();
        juce::var notes;
        // The first library entry with the group's uuid decides. If its notes are missing or
        // empty, the search moves on to the track's next group, not to a later entry with the same
        // uuid.
        if (library != nullptr)
            for (const auto& entry : *library)
                if (entry["uuid"].toString() == id)
                {
                    notes = entry["notes"];
                    break;
                }
        if (auto* a = arrayOf (notes); a != nullptr && ! a->isEmpty())
            return notes;
    }
    return {};
}
}   // namespace

// A document that opens with a UTF-16 byte-order mark, as UTF-8; invalid UTF-16 is refused.
std::string utf16ToUtf8 (const std::vector<char>& bytes)
{
    // Precondition: the caller has seen one of the two byte-order marks, so the first byte exists
    // and is either 0xFE or 0xFF.
    const bool bigEndian = uint8_t (bytes[0]) == 0xFE;
    std::vector<uint16_t> units;
    // Starts behind the two-byte mark. An odd byte left at the end forms no unit and is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        // The casts through uint8_t stop a signed char from extending its sign into the upper
        // byte. The bytes 0x30 0x42 give 0x3042 in big-endian order; little-endian text stores the
        // same unit as 0x42 0x30.
        const auto a = uint16_t (uint8_t (bytes[i])), b = uint16_t (uint8_t (bytes[i + 1]));
        units.push_back (bigEndian ? uint16_t ((a << 8) | b) : uint16_t ((b << 8) | a));
    }
    std::string text;
    try
    {
        // The checked conversion throws on an unpaired surrogate, and the handler turns that into
        // the error type that callers expect.
        utf8::utf16to8 (units.begin(), units.end(), std::back_inserter (text));
    }
    catch (const utf8::exception&)
    {
        throw SequenceError ("svp: the document is not valid UTF-16");
    }
    return text;
}

std::vector<ImportedNote> importSvpDocument (const juce::var& root, int trackNumber, std::string& trackName,
                                          QOSequenceData& sequence)
{
    using namespace jsonvalues;

    SequenceBuilder builder (kSvpTicksPerQuarter, kSvpFormat);
    const auto time = root["time"];
    if (time.isObject())
    {
        // Tempo and meter are read before the track number is checked, so an impossible tempo
        // throws even when the requested track does not exist.
        if (auto* tempo = arrayOf (time["tempo"]))
            for (const auto& e : *tempo)
                builder.insertTempo (unitsToTicks (e["position"], "a tempo position"),
                                     toSingleAsDouble (e["bpm"], kSvpFormat, "a tempo"));
        if (auto* meter = arrayOf (time["meter"]))
            for (const auto& e : *meter)
                builder.insertTimeSignatureAtMeasure (uint32_t (toInt32 (e["index"], kSvpFormat, "a meter index")),
                                                      toInt32 (e["numerator"], kSvpFormat, "a meter numerator"),
                                                      toInt32 (e["denominator"], kSvpFormat, "a meter denominator"));
    }

    const auto* tracks = arrayOf (root["tracks"]);
    // getReference does not report a bad index, so the 1-based number has to be proven within
    // 1..size before it is used.
    if (trackNumber < 1 || tracks == nullptr || tracks->size() < trackNumber)
        return {};
    const auto& track = tracks->getReference (trackNumber - 1);
    trackName = toText (track["name"]);

    const auto notes = findNotes (root, track);
    const auto* noteArray = arrayOf (notes);
    if (noteArray == nullptr)
        return {};

    for (const auto& n : *noteArray)
    {
        const uint32_t onset = unitsToTicks (n["onset"], "a note onset");
        const uint32_t duration = unitsToTicks (n["duration"], "a note duration");
        const std::string lyric = toText (n["lyrics"]);
        int32_t pitch = toInt32 (n["pitch"], kSvpFormat, "a note pitch");
        if (pitch > 127)
            throw SequenceError ("svp: the note at onset " + std::to_string (onset) + " has the pitch "
                                 + std::to_string (pitch) + ", above 127");
        std::string phonemes = lyricToPhonemes (lyric.c_str());
        // A note with a negative pitch stays in the list as a rest: it takes the rest number and
        // loses its phonemes, but keeps its lyric and its duration.
        if (pitch < 0)
        {
            pitch = kRestNoteNumber;
            phonemes.clear();
        }
        // A gap rest is needed only when the note starts after the cursor. A note that touches or
        // overlaps the one before it gets none.
        if (builder.cursor < onset)
            builder.appendRest (builder.cursor, onset, duration);
        builder.appendNote (onset, duration, pitch, lyric, phonemes);
    }
    // 4 * 960 = 3840 ticks, counted from the end of the last appended note.
    builder.appendClosingRest (4 * kSvpTicksPerQuarter);
    // The sequence holds a zero-based track index, hence the minus one.
    return builder.finish (sequence, trackNumber - 1, trackName);
}

std::vector<ImportedNote> importSvpText (const juce::String& text, int trackNumber, std::string& trackName,
                                         QOSequenceData& sequence)
{
    return importSvpDocument (jsonvalues::parse (text, kSvpFormat), trackNumber, trackName, sequence);
}

std::vector<ImportedNote> importSvp (const char* path, int trackNumber, std::string& trackName,
                                     QOSequenceData& sequence)
{
    const auto bytes = importsupport::readFile (path, kSvpFormat);
    // Reads past the end give 0, which matches no byte of a mark, so files shorter than three
    // bytes need no separate check.
    const auto byte = [&bytes] (size_t i) { return i < bytes.size() ? uint8_t (bytes[i]) : 0; };
    if ((byte (0) == 0xFE && byte (1) == 0xFF) || (byte (0) == 0xFF && byte (1) == 0xFE))
    {
        const auto text = utf16ToUtf8 (bytes);
        return importSvpDocument (jsonvalues::parseBytes (text.data(), text.size(), kSvpFormat), trackNumber, trackName,
                               sequence);
    }
    // The skip is 3 only when all three mark bytes were found, so the size minus the skip cannot
    // wrap.
    const size_t skip = (byte (0) == 0xEF && byte (1) == 0xBB && byte (2) == 0xBF) ? 3 : 0;
    return importSvpDocument (jsonvalues::parseBytes (bytes.data() + skip, bytes.size() - skip, kSvpFormat), trackNumber,
                           trackName, sequence);
}
}   // namespace QO
