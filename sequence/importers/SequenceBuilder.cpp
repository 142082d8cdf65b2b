#include "sequence/importers/SequenceBuilder.h"

#include "sequence/NoteConstruction.h"
#include "sequence/SequenceError.h"

#include <algorithm>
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

// Inserting the changes one by one, each after every entry at a tick not greater, gives the list
// merged with the changes stably sorted by tick, earlier entries first at equal ticks. The seconds
// are then recomputed from the first new entry on, as each insertion would have left them.
void SequenceBuilder::mergePendingTempo()
{
    if (pendingTempo.empty())
        return;
    const auto byTick = [] (const TempoEntry& a, const TempoEntry& b) { return uint32_t (a.tick) < uint32_t (b.tick); };
    std::stable_sort (pendingTempo.begin(), pendingTempo.end(), byTick);

    size_t firstNew = tempo.size();
    if (! tempo.empty() && byTick (pendingTempo.front(), tempo.back()))
    {
        std::vector<TempoEntry> merged;
        merged.reserve (tempo.size() + pendingTempo.size());
        std::merge (tempo.begin(), tempo.end(), pendingTempo.begin(), pendingTempo.end(), std::back_inserter (merged),
                    byTick);
        firstNew = size_t (std::upper_bound (tempo.begin(), tempo.end(), pendingTempo.front(), byTick) - tempo.begin());
        tempo = std::move (merged);
    }
    else
        tempo.insert (tempo.end(), pendingTempo.begin(), pendingTempo.end());
    pendingTempo.clear();

    for (size_t k = std::max<size_t> (firstNew, 1); k < tempo.size(); ++k)
    {
        const auto& prev = tempo[k - 1];
        const uint32_t diff = uint32_t (tempo[k].tick) - uint32_t (prev.tick);
        tempo[k].seconds = prev.seconds + diff * (60.0 / (prev.bpm * tpq));
    }
}

void SequenceBuilder::insertTimeSignatureAtMeasure (uint32_t measureIndex, int32_t numerator, int32_t denominator)
{
    const auto describe = [&]
    {
        return formatName + ": the time signature " + std::to_string (numerator) + "/" + std::to_string (denominator)
            + " at measure " + std::to_string (uint64_t (measureIndex) + 1);
    };
    if (numerator <= 0 || denominator <= 0)
        throw SequenceError (describe() + " is not allowed");
    if (measureLengthTicks (tpq, { 0, measureIndex, numerator, denominator }) == 0)
        throw SequenceError (describe() + " leaves a measure of no ticks");
    if (! signatures.empty() && measureIndex > signatures.back().measureIndex)
    {
        // The usual case, a change after the last one, placed without a search.
        const auto& last = signatures.back();
        const uint32_t tick = last.tick + (measureIndex - last.measureIndex) * measureLengthTicks (tpq, last);
        signatures.push_back ({ tick, measureIndex, numerator, denominator });
        return;
    }
    insertTimeSignature (signatures, tpq, { measureIndex, numerator, denominator });
}

void SequenceBuilder::insertTimeSignatureAtTick (uint32_t tick, int32_t numerator, int32_t denominator)
{
    uint32_t measure = 0;
    if (! signatures.empty() && tick > signatures.back().tick)
    {
        const auto& last = signatures.back();
        measure = last.measureIndex + (tick - last.tick) / measureLengthTicks (tpq, last);
    }
    else if (! signatures.empty())
    {
        const auto it = std::find_if (signatures.begin(), signatures.end(),
                                      [tick] (const TimeSignatureEntry& e) { return e.tick >= tick; });
        if (it == signatures.begin())
            measure = 0;
        else if (it != signatures.end() && it->tick == tick)
            measure = it->measureIndex;
        else
        {
            const auto& p = *(it - 1);
            // Entries in the list always have a measure of at least one tick.
            measure = p.measureIndex + (tick - p.tick) / measureLengthTicks (tpq, p);
        }
    }
    insertTimeSignatureAtMeasure (measure, numerator, denominator);
}

NoteTimingContext SequenceBuilder::timing()
{
    mergePendingTempo();
    return { tempo, tpq, tpq, signatures, tpq };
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
    const auto it = std::find_if (signatures.begin(), signatures.end(),
                                  [from] (const TimeSignatureEntry& e) { return e.tick >= from; });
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
