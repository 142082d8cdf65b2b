#include "sequence/importers/SequenceBuilder.h"

#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>

namespace QO
{
namespace
{
constexpr uint64_t kMaxTick = uint64_t (std::numeric_limits<int32_t>::max());
}

SequenceBuilder::SequenceBuilder (int32_t ticksPerQuarter, std::string_view format)
    : tpq (ticksPerQuarter)
    , formatName (format)
    , tempo (makeTempoList())
{
    if (tpq <= 0 || tpq > 0xFFFF)
        throw SequenceError (formatName + ": a resolution of " + std::to_string (tpq)
                             + " ticks per quarter note is not supported (1 to 65535)");
}

void SequenceBuilder::insertTempo (uint32_t tick, double bpm)
{
    if (! (bpm > 0.0))
        throw SequenceError (formatName + ": a tempo of " + std::to_string (bpm) + " bpm at tick "
                             + std::to_string (tick) + " is not allowed");
    pendingTempo.push_back ({ int32_t (tick), 0.0, bpm });
}

void SequenceBuilder::resetTempo (double bpm)
{
    if (! (bpm > 0.0))
        throw SequenceError (formatName + ": a tempo of " + std::to_string (bpm) + " bpm is not allowed");
    tempo = makeTempoList (bpm);
    pendingTempo.clear();
}

const std::vector<TempoEntry>& SequenceBuilder::tempoList()
{
    mergePendingTempo();
    return tempo;
}

void SequenceBuilder::mergePendingTempo()
{
    if (pendingTempo.empty())
        return;
    insertTempoChanges (tempo, tpq, std::move (pendingTempo));
    pendingTempo.clear();
}

void SequenceBuilder::checkSignature (int32_t numerator, int32_t denominator, const std::string& where) const
{
    const auto describe = [&]
    {
        return formatName + ": the time signature " + std::to_string (numerator) + "/" + std::to_string (denominator)
            + where;
    };
    if (numerator <= 0 || denominator <= 0)
        throw SequenceError (describe() + " is not allowed");
    if (measureLengthTicks (tpq, { 0, 0, numerator, denominator }) == 0)
        throw SequenceError (describe() + " leaves a measure of no ticks");
}

void SequenceBuilder::insertTimeSignatureAtMeasure (uint32_t measureIndex, int32_t numerator, int32_t denominator)
{
    checkSignature (numerator, denominator, " at measure " + std::to_string (uint64_t (measureIndex) + 1));
    if (! pendingByTick.empty())
        mergePendingSignatures();
    pendingByMeasure.push_back ({ measureIndex, numerator, denominator });
}

void SequenceBuilder::insertTimeSignatureAtTick (uint32_t tick, int32_t numerator, int32_t denominator)
{
    checkSignature (numerator, denominator, " at tick " + std::to_string (tick));
    if (! pendingByMeasure.empty())
        mergePendingSignatures();
    pendingByTick.push_back ({ tick, numerator, denominator });
}

const std::vector<TimeSignatureEntry>& SequenceBuilder::timeSignatures()
{
    mergePendingSignatures();
    return signatures;
}

void SequenceBuilder::mergePendingSignatures()
{
    if (! pendingByMeasure.empty())
    {
        const size_t before = signatures.size();
        const uint32_t firstNew = std::min_element (pendingByMeasure.begin(), pendingByMeasure.end(),
                                                    [] (const TimeSignatureChange& a, const TimeSignatureChange& b)
                                                    { return a.measureIndex < b.measureIndex; })
                                      ->measureIndex;
        insertTimeSignatures (signatures, tpq, pendingByMeasure);
        pendingByMeasure.clear();
        // Entries before the first change's measure kept their ticks.
        const auto from =
            std::lower_bound (signatures.begin(), signatures.end(), firstNew,
                              [] (const TimeSignatureEntry& e, uint32_t m) { return e.measureIndex < m; });
        updateSignatureReach (signatureReach, signatures,
                              std::min (before, size_t (std::max<std::ptrdiff_t> (0, from - signatures.begin()))));
    }
    if (! pendingByTick.empty())
        placeSignaturesByTick();
}

// Places the changes given by tick as insertTimeSignatureAtTick describes, in one pass over the
// entries from the first change's tick on. The list being built is `signatures` (entries that are
// final), then `group` (the entries at its last measure, which may still get changes in front of them
// at the same tick), then what remains of the old entries, whose ticks follow from the entries before
// them once these are final.
void SequenceBuilder::placeSignaturesByTick()
{
    std::stable_sort (pendingByTick.begin(), pendingByTick.end(),
                      [] (const ChangeAtTick& a, const ChangeAtTick& b) { return a.tick < b.tick; });

    // The old entries from the start of the measure group that holds the last entry before the first
    // change's tick; those before it stay as they are.
    size_t keep = firstSignatureFrom (signatureReach, pendingByTick.front().tick);
    if (keep > 0)
        keep = size_t (std::lower_bound (signatures.begin(), signatures.begin() + std::ptrdiff_t (keep),
                                         signatures[keep - 1].measureIndex,
                                         [] (const TimeSignatureEntry& e, uint32_t m) { return e.measureIndex < m; })
                       - signatures.begin());
    std::vector<TimeSignatureEntry> rest (signatures.begin() + std::ptrdiff_t (keep), signatures.end());
    signatures.resize (keep);
    size_t next = 0;   // the first old entry not yet placed
    std::deque<TimeSignatureEntry> group;

    const auto last = [&]() -> const TimeSignatureEntry* {
        return ! group.empty() ? &group.back() : ! signatures.empty() ? &signatures.back() : nullptr;
    };
    const auto tickAfter = [&] (const TimeSignatureEntry& p, uint32_t measure)
    { return p.tick + (measure - p.measureIndex) * measureLengthTicks (tpq, p); };
    const auto closeGroup = [&]
    {
        signatures.insert (signatures.end(), group.begin(), group.end());
        group.clear();
    };
    const auto append = [&] (const TimeSignatureEntry& e)
    {
        if (! group.empty() && group.back().measureIndex != e.measureIndex)
            closeGroup();
        group.push_back (e);
    };
    // The next old entry's tick under the entries placed before it.
    const auto nextTick = [&]
    {
        const auto* p = last();
        return p != nullptr ? tickAfter (*p, rest[next].measureIndex) : rest[next].tick;
    };
    const auto placeNext = [&]
    {
        auto e = rest[next];
        e.tick = nextTick();
        ++next;
        append (e);
    };

    for (const auto& change : pendingByTick)
    {
        const uint32_t t = change.tick;
        while (next < rest.size() && nextTick() < t)
            placeNext();
        const auto* p = last();
        if (p == nullptr)
        {
            // The list is empty: the change is its first entry, at measure 0. Otherwise the first old
            // entry lies at or after t, so the change falls at measure 0, at or before that entry's
            // measure, and is dropped.
            if (next == rest.size())
                append ({ 0, 0, change.numerator, change.denominator });
            continue;
        }
        // An entry at t gives its measure; else t counts on from the entry before it, the last placed.
        const uint32_t measure = next < rest.size() && nextTick() == t
            ? rest[next].measureIndex
            : p->measureIndex + (t - p->tick) / measureLengthTicks (tpq, *p);

        // Inserted before the first entry whose measure is not below its own.
        if (! group.empty() && measure == group.front().measureIndex)
        {
            // In front of the group, at its tick; nothing goes before or at the list's first entry, so
            // the change is dropped when the group starts the list.
            if (! signatures.empty())
                group.push_front ({ group.front().tick, measure, change.numerator, change.denominator });
        }
        else if (! group.empty() && measure < group.front().measureIndex)
        {
            // Only where a measure index wrapped past 32 bits: placed among the final entries.
            closeGroup();
            insertTimeSignature (signatures, tpq, { measure, change.numerator, change.denominator });
        }
        else
        {
            while (next < rest.size() && rest[next].measureIndex < measure)
                placeNext();
            append ({ tickAfter (*last(), measure), measure, change.numerator, change.denominator });
        }
    }
    while (next < rest.size())
        placeNext();
    closeGroup();
    pendingByTick.clear();
    updateSignatureReach (signatureReach, signatures, keep);
}

NoteTimingContext SequenceBuilder::timing()
{
    mergePendingTempo();
    mergePendingSignatures();
    return { tempo, tpq, tpq, signatures, tpq, &signatureReach };
}

uint32_t SequenceBuilder::endTick (uint64_t onset, uint64_t length) const
{
    if (onset > kMaxTick || length > kMaxTick || onset + length > kMaxTick)
        throw SequenceError (formatName + ": a note at tick " + std::to_string (onset) + " lasting "
                             + std::to_string (length) + " ticks lies beyond the supported range");
    return uint32_t (onset + length);
}

void SequenceBuilder::appendRest (uint32_t from, uint32_t to, uint32_t lengthTicks)
{
    ImportedNote note;
    makeSequenceNote (note, from, to, lengthTicks, kRestNoteNumber, std::string(), previousPhonemes, timing());
    notes.push_back ({ int32_t (from), int32_t (lengthTicks), kRestNoteNumber, std::string(), note.phonemes, 0 });
    imported.push_back (std::move (note));
    cursor = to;
}

void SequenceBuilder::appendNote (uint32_t onset, uint32_t length, int32_t noteNumber, const std::string& lyric,
                                  const std::string& phonemes)
{
    const uint32_t end = endTick (onset, length);
    ImportedNote note;
    makeSequenceNote (note, onset, end, length, noteNumber, phonemes, previousPhonemes, timing());
    previousPhonemes = normalisePhonemeString (note.phonemes);
    notes.push_back ({ int32_t (onset), int32_t (length), noteNumber, lyric, note.phonemes, 0 });
    imported.push_back (std::move (note));
    cursor = end;
}

void SequenceBuilder::appendNoteFromSourcePhonemes (uint32_t onset, uint32_t length, int32_t noteNumber,
                                                    const std::string& lyric, const std::string& sourcePhonemes,
                                                    int phonemeLanguage)
{
    const uint32_t end = endTick (onset, length);
    ImportedNote note;
    makeSequenceNoteFromSourcePhonemes (note, onset, end, length, noteNumber, lyric, sourcePhonemes, previousPhonemes,
                                        timing(), phonemeLanguage);
    previousPhonemes = normalisePhonemeString (note.phonemes);
    notes.push_back ({ int32_t (onset), int32_t (length), noteNumber, lyric, note.phonemes, 0 });
    imported.push_back (std::move (note));
    cursor = end;
}

void SequenceBuilder::appendClosingRest (uint32_t length)
{
    const uint32_t from = cursor;
    appendRest (from, endTick (from, length), length);

    uint32_t offset = 0;
    const auto it = signatures.begin() + std::ptrdiff_t (firstSignatureFrom (signatureReach, from));
    if (it != signatures.begin() && (it == signatures.end() || it->tick != from))
    {
        const auto& p = *(it - 1);
        offset = (from - p.tick) % measureLengthTicks (tpq, p);
    }
    imported.back().placeInMeasure = double (offset * 4u) / double (uint32_t (tpq) * 16u);
}

std::vector<ImportedNote> SequenceBuilder::finish (QOSequenceData& sequence, int32_t trackIndex,
                                                   const std::string& name)
{
    mergePendingTempo();
    mergePendingSignatures();
    sequence.ticksPerQuarter = tpq;
    sequence.tempoList = tempo;
    sequence.tempoTicksPerQuarter = tpq;
    sequence.timeSignatures = signatures;
    sequence.timeSignatureTicksPerQuarter = tpq;
    sequence.notes = std::move (notes);
    sequence.trackIndex = trackIndex;
    sequence.name = name;
    return std::move (imported);
}
}   // namespace QO
