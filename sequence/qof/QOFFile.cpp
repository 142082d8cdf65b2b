/*
 * Writes a sequence with its synthesis rows as a MIDI clip, and reads such a clip back. writeQOF
 * collects tempo, signature and note events, sorts them by tick and emits them as delta-timed
 * words behind a header that holds the clip name, the note texts and the sequence text. readQOF
 * replays the parsed events through a SequenceBuilder and touches the caller's records only at the
 * end. A 16-bit key links the two halves of a note: its note-on carries the key, and a text
 * message with the same key carries its phonemes.
 */
#include "sequence/qof/QOFFile.h"

#include "sequence/SequenceError.h"
#include "sequence/importers/SequenceBuilder.h"
#include "sequence/qof/QOFPackets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace QO
{
namespace
{
constexpr int32_t kDefaultTicksPerQuarter = 480;
constexpr size_t kMaxNoteTextBytes = 24;

struct Signature
{
    // The 4/4 default is what the clip header receives when the sequence has no signature.
    int32_t numerator = 4;
    int32_t denominator = 4;
    bool operator== (const Signature&) const = default;
};

// Order of events at one tick: tempo, time signature, note off, note on.
enum class EventKind
{
    // The sort in writeQOF compares these numbers. With note off below note on, a note that ends
    // at tick 960 is closed before the next one opens there.
    tempo = 0,
    timeSignature = 1,
    noteOff = 2,
    noteOn = 3
};

// One record serves all kinds, and each kind uses only its own fields: tempoValue for a tempo,
// signature for a time signature, noteNumber for note off and note on, key and text for note on
// alone.
struct WriteEvent
{
    WriteEvent (uint32_t t, EventKind k)
        : tick (t)
        , kind (k)
    {
    }
    uint32_t tick;
    EventKind kind;
    uint32_t tempoValue = 0;
    Signature signature;
    int32_t noteNumber = 0;
    uint16_t key = 0;
    std::string text;
};

std::optional<uint32_t> tempoValueFor (double bpm)
{
    if (! (bpm >= 1.0))
        return std::nullopt;   // no whole beat per minute (a NaN included): no Set Tempo value
    // The fraction is cut, so 120.7 bpm is written as 120. The upper bound keeps the cast to
    // int64_t defined for huge values and infinity.
    return qof::tempoValueForBpm (int64_t (std::min (bpm, 1.0e15)));
}

// The signature in force at tick t as the clip has always placed it: the first entry with a tick
// not below t when it lies at t (or is the first entry), else the entry before it. `reach` is the
// list's running maximum tick (updateSignatureReach).
Signature signatureAt (const std::vector<TimeSignatureEntry>& list, const std::vector<uint32_t>& reach, uint32_t t)
{
    // Precondition: the list is not empty. With entries at ticks 0 and 1920, t = 960 finds the
    // second entry, which lies elsewhere, and so takes the first; t = 1920 takes the second; t =
    // 1921 runs off the end and takes the last.
    const auto it = list.begin() + std::ptrdiff_t (firstSignatureFrom (reach, t));
    const TimeSignatureEntry& e = (it == list.begin()) ? *it : (it == list.end() || it->tick != t) ? *(it - 1) : *it;
    return { e.numerator, e.denominator };
}

// Time-signature changes before `endTick`, found at the ticks where the signature in force can
// change (an entry's tick and the tick after it) instead of at every tick.
void addSignatureEvents (const std::vector<TimeSignatureEntry>& list, uint32_t endTick, std::vector<WriteEvent>& events)
{
    if (list.empty())
        return;
    // The set visits the ticks in ascending order without duplicates. The tick after an entry
    // matters when entries share one: with 4/4 at 0 and then 3/4 and 6/8 both at 1920, 3/4 holds
    // at 1920 and 6/8 from 1921.
    std::set<uint32_t> candidates;
    for (const auto& e : list)
    {
        candidates.insert (e.tick);
        // Adding 1 to the largest tick would wrap to 0.
        if (e.tick != UINT32_MAX)
            candidates.insert (e.tick + 1);
    }
    std::vector<uint32_t> reach;
    updateSignatureReach (reach, list);
    Signature current { list.front().numerator, list.front().denominator };
    for (uint32_t t : candidates)
    {
        // Tick 0 is covered by the signature in the clip header, and a change at or after the end
        // of the last note is not written.
        if (t == 0 || t >= endTick)
            continue;
        const Signature s = signatureAt (list, reach, t);
        // Only a real change becomes an event, so an entry that repeats the signature in force
        // adds nothing.
        if (! (s == current))
        {
            WriteEvent e { t, EventKind::timeSignature };
            e.signature = s;
            events.push_back (e);
            current = s;
        }
    }
}

std::string rowText (const SynthesisNoteRow& row)
{
    if (row.note.continuation != 0)
        return "-";
    std::string text;
    // Clamped so that a bad count cannot run past the eight phonemes a row is read for.
    const int count = std::clamp (int (row.note.phonemeCount), 0, 8);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += '-';
        // A phoneme may fill all 8 bytes without a terminator, so its length is bounded. The
        // phonemes "k" and "a" give "k-a".
        text.append (row.note.phonemes[i], strnlen (row.note.phonemes[i], 8));
    }
    // Eight full phonemes with their separators would make 71 bytes; the text is cut at 24 bytes
    // wherever that falls.
    return text.substr (0, std::min (text.size(), kMaxNoteTextBytes));
}

void appendEvent (std::vector<uint32_t>& words, const WriteEvent& e)
{
    switch (e.kind)
    {
        case EventKind::tempo: qof::appendSetTempo (words, e.tempoValue); break;
        case EventKind::timeSignature:
            qof::appendTimeSignature (words, e.signature.numerator, e.signature.denominator);
            break;
        case EventKind::noteOff: qof::appendNoteOff (words, e.noteNumber); break;
        case EventKind::noteOn: qof::appendNoteOn (words, e.noteNumber, e.key); break;
    }
}
}   // namespace

int writeQOF (juce::OutputStream& out, const std::vector<SynthesisNoteRow>& rows, const QOSequenceData& sequence)
{
    // These starting values remain when the sequence has no notes; the clip then holds its header
    // and texts but no events.
    uint32_t initialTempo = *qof::tempoValueForBpm (120);
    Signature initialSignature;
    std::vector<WriteEvent> events;

    if (! sequence.notes.empty())
    {
        for (const auto& entry : sequence.tempoList)
        {
            const auto value = tempoValueFor (entry.bpm);
            if (! value)
                continue;
            // A tick-0 entry goes into the header instead of the event list, and the last usable
            // one wins. A list that opens with 120 bpm and then 90 bpm, both at tick 0, starts the
            // clip at 90.
            if (entry.tick == 0)
                initialTempo = *value;
            else
            {
                WriteEvent e { uint32_t (entry.tick), EventKind::tempo };
                e.tempoValue = *value;
                events.push_back (e);
            }
        }

        if (! sequence.timeSignatures.empty())
            initialSignature = { sequence.timeSignatures.front().numerator,
                                 sequence.timeSignatures.front().denominator };
        const auto& last = sequence.notes.back();
        addSignatureEvents (sequence.timeSignatures, uint32_t (last.startTick) + uint32_t (last.lengthTicks), events);

        // Rows and notes are paired by index below, so the counts must match. This returns before
        // anything has reached the stream.
        if (sequence.notes.size() != rows.size())
            return QOFNoteCountMismatch;

        uint16_t key = 0;
        for (size_t i = 0; i < sequence.notes.size(); ++i)
        {
            // The row decides whether a note is a rest, while its ticks and pitch come from the
            // sequence. Rests use up no key: rest, note, rest, note gives the keys 0 and 1.
            if (rows[i].noteNumber == kRestNoteNumber)
                continue;
            const auto& note = sequence.notes[i];
            WriteEvent on { uint32_t (note.startTick), EventKind::noteOn };
            on.noteNumber = note.noteNumber;
            on.key = key++;
            on.text = rowText (rows[i]);
            WriteEvent off { uint32_t (note.startTick) + uint32_t (note.lengthTicks), EventKind::noteOff };
            off.noteNumber = note.noteNumber;
            events.push_back (std::move (on));
            events.push_back (off);
        }
    }

    // Stability keeps list order among events of one kind at one tick, so of two tempo changes
    // there the later entry is also written later.
    std::stable_sort (events.begin(), events.end(),
                      [] (const WriteEvent& a, const WriteEvent& b)
                      { return a.tick != b.tick ? a.tick < b.tick : int (a.kind) < int (b.kind); });

    // A resolution outside 1..65535 is replaced by 480.
    const int32_t tpq = sequence.ticksPerQuarter >= 1 && sequence.ticksPerQuarter <= 0xFFFF ? sequence.ticksPerQuarter
                                                                                            : kDefaultTicksPerQuarter;
    std::vector<uint32_t> words;
    words.push_back (qof::deltaWord (0));
    words.push_back (qof::ticksPerQuarterWord (uint32_t (tpq)));
    // Only the low four bits of the track index are kept, so index 17 is written as 1.
    qof::appendText (words, qof::kStatusClipName, sequence.trackIndex & 0xF, sequence.name + '\0', true, true);
    words.push_back (qof::deltaWord (0));
    qof::appendStreamMessage (words, qof::kStartOfClip);

    words.push_back (qof::deltaWord (0));
    qof::appendSetTempo (words, initialTempo);
    words.push_back (qof::deltaWord (0));
    qof::appendTimeSignature (words, initialSignature.numerator, initialSignature.denominator);

    // All note texts go out ahead of the timed events. The payload is the key with its high byte
    // first, then the text and a NUL: key 258 starts with the bytes 1 and 2.
    for (const auto& e : events)
        if (e.kind == EventKind::noteOn)
        {
            std::string payload { char (e.key >> 8), char (e.key & 0xFF) };
            payload += e.text;
            payload += '\0';
            qof::appendText (words, qof::kStatusNoteText, 0, payload, false, true);
        }

    std::string sequenceText (static_cast<const char*> (sequence.memoryBlock.getData()),
                              sequence.memoryBlock.getSize());
    sequenceText += '\0';
    qof::appendText (words, qof::kStatusSequenceText, 0, sequenceText, false, true);

    uint32_t previousTick = 0;
    for (const auto& e : events)
    {
        // Each event stores its distance from the one before it: ticks 480 and 960 both give 480.
        // The sort guarantees that this unsigned difference never wraps.
        qof::appendDelta (words, e.tick - previousTick);
        appendEvent (words, e);
        previousTick = e.tick;
    }
    words.push_back (qof::deltaWord (0));
    qof::appendStreamMessage (words, qof::kEndOfClip);

    const std::vector<uint8_t> bytes = qof::serialise (words);
    out.write (bytes.data(), bytes.size());
    return QOFNoError;
}

void readQOF (juce::InputStream& in, int trackNumber, std::vector<ImportedNote>& notes, QOSequenceData& sequence)
{
    // No track is selected: the caller's notes are emptied and the sequence stays as it was.
    if (trackNumber <= 0)
    {
        notes.clear();
        return;
    }

    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block);
    const qof::ParsedClip clip = qof::parseClip (static_cast<const uint8_t*> (block.getData()), block.getSize());

    SequenceBuilder builder (clip.ticksPerQuarter, "QOF");
    const uint32_t tpq = uint32_t (clip.ticksPerQuarter);

    // Tempo and signature events go in before the first note, because the builder places its notes
    // by those lists.
    for (const auto& e : clip.events)
        if (e.kind == qof::ClipEvent::Kind::tempo)
        {
            // A tempo at tick 0 replaces the list, so the builder's initial 120 bpm entry does not
            // remain in front of it.
            if (e.tick == 0)
                builder.resetTempo (double (e.bpm));
            else
                builder.insertTempo (e.tick, double (e.bpm));
        }

    for (const auto& e : clip.events)
    {
        if (e.kind != qof::ClipEvent::Kind::timeSignature)
            continue;
        // Signatures with no usable measure (a zero numerator, a denominator beyond 32 bits, a
        // measure of no ticks) cannot place later ones and are left out.
        if (e.numerator <= 0 || e.denominatorExponent > 30)
            continue;
        // The exponent limit of 30 keeps the shifted value within int32_t; exponent 3 gives the
        // denominator 8.
        const uint32_t denominator = 1u << e.denominatorExponent;
        // At 480 ticks per quarter, 6/8 gives 480 * 6 * 4 / 8 = 1440 ticks. The builder throws on
        // a measure of no ticks, so filtering here keeps one such signature from failing the whole
        // clip.
        if ((tpq * uint32_t (e.numerator) * 4u) / denominator == 0)
            continue;
        builder.insertTimeSignatureAtTick (e.tick, e.numerator, int32_t (denominator));
    }

    struct OpenNote
    {
        uint32_t start;
        int noteNumber;
        uint16_t key;
    };
    // At most one note is open at a time, which makes the result a single melodic line.
    std::optional<OpenNote> open;
    const auto close = [&] (uint32_t end)
    {
        const OpenNote note = *open;
        open.reset();
        // Checked before the subtraction below, where an earlier end would wrap into a huge
        // length.
        if (end < note.start)
            throw SequenceError ("QOF: a note at tick " + std::to_string (note.start) + " ends before it starts");
        // A key without a text message gives a note with empty phonemes. The text found serves as
        // both lyric and phonemes.
        const auto text = clip.noteTexts.find (note.key);
        const std::string phonemes = text != clip.noteTexts.end() ? text->second : std::string();
        if (builder.cursor < note.start)
            builder.appendRest (builder.cursor, note.start, note.start - builder.cursor);
        builder.appendNote (note.start, end - note.start, note.noteNumber, phonemes, phonemes);
    };

    for (const auto& e : clip.events)
    {
        if (e.kind == qof::ClipEvent::Kind::noteOn)
        {
            // A note-on while another note sounds ends that note at this tick. A note-off closes
            // the open note whatever its pitch, and is ignored when none is open.
            if (open)
                close (e.tick);
            open = OpenNote { e.tick, e.noteNumber & 0x7F, e.key };
        }
        else if (e.kind == qof::ClipEvent::Kind::noteOff && open)
            close (e.tick);
    }

    // Four quarters from the cursor, which is 1920 ticks at 480 per quarter.
    builder.appendClosingRest (4 * tpq);

    // Built before finish changes the sequence. A clip without sequence text leaves this block
    // empty, and it then replaces whatever the caller's block held.
    juce::MemoryBlock text;
    if (clip.sequenceText)
        text.append (clip.sequenceText->data(), clip.sequenceText->size());
    // The caller's notes are still unchanged at this point, and finish leaves the memory block
    // alone, so both are replaced only once it has returned.
    std::vector<ImportedNote> imported = builder.finish (sequence, trackNumber - 1, clip.clipName);
    sequence.memoryBlock = std::move (text);
    notes = std::move (imported);
}
}   // namespace QO
