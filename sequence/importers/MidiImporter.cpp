#include "sequence/importers/MidiImporter.h"

#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"
#include "sequence/importers/SequenceBuilder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace QO
{
namespace
{
// Event times are whole ticks read from the file; one beyond the 31-bit range cannot be placed.
uint32_t tickOf (double time)
{
    const double t = std::trunc (time);
    if (! (t >= 0.0 && t <= double (std::numeric_limits<int32_t>::max())))
        throw SequenceError ("MIDI: an event at tick " + std::to_string (time) + " lies beyond the supported range");
    return uint32_t (t);
}

// A note event's key and velocity are data bytes, 0 to 127; a byte with the high bit set is a status
// byte where data belongs, so the event (and the file) is damaged.
void checkNoteData (const juce::MidiMessage& m)
{
    const auto* d = m.getRawData();
    for (int i : { 1, 2 })
        if (d[i] > 0x7F)
            throw SequenceError ("MIDI: the note event at tick "
                                 + std::to_string (int64_t (std::clamp (m.getTimeStamp(), 0.0, 1.0e18))) + " has the "
                                 + (i == 1 ? "key" : "velocity") + " byte " + std::to_string (d[i])
                                 + ", above 127: the file is damaged");
}

// The data bytes of a meta event, refused when it holds fewer than the event type needs.
const juce::uint8* metaData (const juce::MidiMessage& m, int needed, const char* what)
{
    if (m.getMetaEventLength() < needed)
        throw SequenceError (std::string ("MIDI: a ") + what + " event holds " + std::to_string (m.getMetaEventLength())
                             + " data bytes, fewer than " + std::to_string (needed));
    return m.getMetaEventData();
}

// The events of every track that `wanted` picks, in time order (at one time, in track order, then in
// the track's own order). Gathered first and sorted once: the framework's own gathering inserts each
// event into one sorted list, which costs the square of their number when tracks interleave.
template <typename Wanted>
std::vector<const juce::MidiMessage*> eventsOfAllTracks (const juce::MidiFile& file, Wanted&& wanted)
{
    std::vector<const juce::MidiMessage*> events;
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack (t))
            if (wanted (holder->message))
                events.push_back (&holder->message);
    std::stable_sort (events.begin(), events.end(),
                      [] (const juce::MidiMessage* a, const juce::MidiMessage* b)
                      { return a->getTimeStamp() < b->getTimeStamp(); });
    return events;
}

struct MidiReader
{
    explicit MidiReader (int32_t ticksPerQuarter)
        : builder (ticksPerQuarter, "MIDI")
    {
    }

    SequenceBuilder builder;

    // One note from the note-on `e` to `endTick`, after the rest over any gap before it.
    void appendMidiNote (const juce::MidiMessage& e, uint32_t endTick)
    {
        const int n = e.getNoteNumber();
        const std::string lyric = solfegeLyricForNoteNumber (n);
        const std::string phonemes = lyricToPhonemes (lyric.c_str());
        const uint32_t onset = tickOf (e.getTimeStamp());
        const uint32_t length = endTick - onset;
        if (builder.cursor < onset)
            builder.appendRest (builder.cursor, onset, length);
        builder.appendNote (onset, length, n, lyric, phonemes);
    }
};
}   // namespace

std::vector<ImportedNote> importMidi (juce::InputStream& in, int trackNumber, std::string& trackName,
                                      QOSequenceData& sequence)
{
    juce::MidiFile file;
    // Unmatched note-ons stay unmatched: a note still sounding at the end of its track is dropped.
    if (! file.readFrom (in, false))
        return {};

    trackName.clear();
    if (trackNumber < 1 || trackNumber > file.getNumTracks())
        return {};

    MidiReader reader (int32_t (file.getTimeFormat()));
    auto& builder = reader.builder;

    for (const auto* event : eventsOfAllTracks (file, [] (const juce::MidiMessage& m) { return m.isTempoMetaEvent(); }))
    {
        const auto& m = *event;
        const auto* d = metaData (m, 3, "tempo");
        const double secondsPerQuarter = double ((uint32_t (d[0]) << 16) | (uint32_t (d[1]) << 8) | d[2]) / 1000000.0;
        const double bpm = 60.0 / secondsPerQuarter;
        if (std::abs (m.getTimeStamp()) < DBL_EPSILON)
            builder.resetTempo (bpm);
        else
            builder.insertTempo (tickOf (m.getTimeStamp()), bpm);
    }

    for (const auto* event :
         eventsOfAllTracks (file, [] (const juce::MidiMessage& m) { return m.isTimeSignatureMetaEvent(); }))
    {
        const auto& m = *event;
        const auto* d = metaData (m, 2, "time signature");
        const uint32_t denominator = 1u << (d[1] & 31);
        if (denominator > uint32_t (std::numeric_limits<int32_t>::max()))
            throw SequenceError ("MIDI: a time signature with denominator 2^" + std::to_string (d[1] & 31)
                                 + " is not supported");
        builder.insertTimeSignatureAtTick (tickOf (m.getTimeStamp()), int32_t (d[0]), int32_t (denominator));
    }

    // At most one pending note-on; channels are not told apart.
    std::optional<juce::MidiMessage> pending;
    for (const auto* holder : *file.getTrack (trackNumber - 1))
    {
        const auto& m = holder->message;
        if (m.isNoteOnOrOff())
            checkNoteData (m);
        if (m.isNoteOn())
        {
            if (! pending)
                pending = m;
            else if (std::trunc (m.getTimeStamp() - pending->getTimeStamp()) == 0.0)
            {
                if (m.getNoteNumber() <= pending->getNoteNumber())
                    pending = m;
            }
            else
            {
                reader.appendMidiNote (*pending, tickOf (m.getTimeStamp()));
                pending = m;
            }
        }
        else if (m.isNoteOff())
        {
            if (pending && m.getNoteNumber() == pending->getNoteNumber())
            {
                reader.appendMidiNote (*pending, tickOf (m.getTimeStamp()));
                pending.reset();
            }
        }
        else if (m.isMetaEvent() && m.getMetaEventType() == 3)
        {
            trackName.assign (reinterpret_cast<const char*> (m.getMetaEventData()),
                              size_t (std::max (0, m.getMetaEventLength())));
        }
    }

    builder.appendClosingRest (uint32_t (4 * builder.ticksPerQuarter()));
    return builder.finish (sequence, trackNumber - 1, trackName);
}

std::vector<ImportedNote> importMidiFile (const char* path, int trackNumber, std::string& trackName,
                                          QOSequenceData& sequence)
{
    juce::FileInputStream in (juce::File (juce::String::fromUTF8 (path)));
    if (! in.openedOk())
        return {};
    return importMidi (in, trackNumber, trackName, sequence);
}
}   // namespace QO
