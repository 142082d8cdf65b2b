/*
 * Maintains two lists that place ticks in time: tempo changes with their start in seconds, and
 * time signatures with their start in ticks. Each entry's start is derived from the entry before
 * it, so an insertion recomputes everything behind it. Searches and insertions rely on order, by
 * unsigned tick for tempos and by measure index for signatures. Inputs are checked before a list
 * is altered, so a refused change leaves it as it was. A signature reach is kept apart from its
 * list and has to be updated after the list changes.
 */
#include "sequence/QOSequenceData.h"

#include "sequence/SequenceError.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace QO
{

namespace
{

void checkTempo (double bpm, uint32_t tick)
{
    // Written as a negated comparison so that NaN is refused too.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        throw SequenceError ("Tempo of " + std::to_string (bpm) + " bpm at tick " + std::to_string (tick)
                             + " is not allowed: a tempo must be a positive number");
}

void checkTicksPerQuarter (int32_t ticksPerQuarter, const char* what)
{
    if (ticksPerQuarter <= 0)
        throw SequenceError (std::string (what) + " of " + std::to_string (ticksPerQuarter)
                             + " ticks per quarter is not allowed: it must be positive");
}

// Seconds per tick at `bpm`, evaluated as 60 / (bpm * q).
double secondsPerTick (double bpm, int32_t ticksPerQuarter)
{
    return 60.0 / (bpm * ticksPerQuarter);
}

}   // namespace

// The entry at tick 0 means tempoEntryAt finds a tempo for every tick.
std::vector<TempoEntry> makeTempoList (double bpm)
{
    checkTempo (bpm, 0);
    return { TempoEntry { 0, 0.0, bpm } };
}

void insertTempo (std::vector<TempoEntry>& list, int32_t ticksPerQuarter, uint32_t tick, double bpm)
{
    checkTempo (bpm, tick);
    checkTicksPerQuarter (ticksPerQuarter, "A tempo list resolution");
    // Existing tempos become divisors in the recomputation below, so they are checked before the
    // insertion.
    for (const auto& e : list)
        checkTempo (e.bpm, static_cast<uint32_t> (e.tick));

    // Ticks are stored signed but compared unsigned, which keeps those from 2^31 up in order. The
    // new entry goes behind others at its tick, and tempoEntryAt picks the last, so the newest
    // tempo applies.
    auto it = std::upper_bound (list.begin(), list.end(), tick,
                                [] (uint32_t t, const TempoEntry& e) { return t < static_cast<uint32_t> (e.tick); });
    const auto first = static_cast<size_t> (it - list.begin());
    list.insert (it, TempoEntry { static_cast<int32_t> (tick), 0.0, bpm });

    // Entry 0 has no predecessor and keeps its own seconds, which are 0.0 if it is the new one.
    // With 120 bpm from tick 0 at 480 ticks per quarter, an entry at tick 960 gets 960 * 60 / (120
    // * 480) = 1.0.
    for (size_t k = std::max<size_t> (first, 1); k < list.size(); ++k)
    {
        const auto& prev = list[k - 1];
        const uint32_t diff = static_cast<uint32_t> (list[k].tick) - static_cast<uint32_t> (prev.tick);
        list[k].seconds = prev.seconds + diff * secondsPerTick (prev.bpm, ticksPerQuarter);
    }
}

// Orders entries as repeated insertTempo calls would, but recomputes the seconds once for the
// whole batch.
void insertTempoChanges (std::vector<TempoEntry>& list, int32_t ticksPerQuarter, std::vector<TempoEntry> changes)
{
    if (changes.empty())
        return;
    for (auto& c : changes)
    {
        checkTempo (c.bpm, static_cast<uint32_t> (c.tick));
        // Whatever seconds the caller supplied are dropped; a change that lands at the front keeps
        // this zero.
        c.seconds = 0.0;
    }
    checkTicksPerQuarter (ticksPerQuarter, "A tempo list resolution");

    const auto byTick = [] (const TempoEntry& a, const TempoEntry& b)
    { return static_cast<uint32_t> (a.tick) < static_cast<uint32_t> (b.tick); };
    // Stable, so of several changes at one tick the last given stays last and takes effect.
    std::stable_sort (changes.begin(), changes.end(), byTick);
    // Entries at a tick not above the first change's keep their place and their seconds.
    const auto first =
        static_cast<size_t> (std::upper_bound (list.begin(), list.end(), changes.front(), byTick) - list.begin());
    // Starts one entry early because that entry's tempo gives the seconds of the first one
    // recomputed.
    for (size_t k = first > 0 ? first - 1 : 0; k < list.size(); ++k)
        checkTempo (list[k].bpm, static_cast<uint32_t> (list[k].tick));

    const auto middle = static_cast<std::ptrdiff_t> (list.size());
    list.insert (list.end(), changes.begin(), changes.end());
    // On equal ticks the merge puts existing entries first, so new ones take over from them.
    // Positions are held as indices because the insertion above may move the storage.
    std::inplace_merge (list.begin() + static_cast<std::ptrdiff_t> (first), list.begin() + middle, list.end(), byTick);

    for (size_t k = std::max<size_t> (first, 1); k < list.size(); ++k)
    {
        const auto& prev = list[k - 1];
        const uint32_t diff = static_cast<uint32_t> (list[k].tick) - static_cast<uint32_t> (prev.tick);
        list[k].seconds = prev.seconds + diff * secondsPerTick (prev.bpm, ticksPerQuarter);
    }
}

// Throws for an empty list as well as for a tick before the first entry. The reference points into
// the list and lasts only until that changes.
const TempoEntry& tempoEntryAt (const std::vector<TempoEntry>& list, uint32_t tick)
{
    auto it = std::upper_bound (list.begin(), list.end(), tick,
                                [] (uint32_t t, const TempoEntry& e) { return t < static_cast<uint32_t> (e.tick); });
    if (it == list.begin())
        throw SequenceError ("No tempo is in force at tick " + std::to_string (tick));
    return *(it - 1);
}

double ticksToSeconds (const std::vector<TempoEntry>& list, int32_t ticksPerQuarter, uint32_t tick)
{
    checkTicksPerQuarter (ticksPerQuarter, "A tempo list resolution");
    const auto& e = tempoEntryAt (list, tick);
    checkTempo (e.bpm, static_cast<uint32_t> (e.tick));
    const uint32_t diff = tick - static_cast<uint32_t> (e.tick);
    // With 60 bpm in force from tick 960 at 1.0 s and 480 ticks per quarter, tick 1200 lies 240
    // ticks on: 0.5 s more, so 1.5.
    return secondsPerTick (e.bpm, ticksPerQuarter) * diff + e.seconds;
}

// 6/8 at 480 ticks per quarter gives 480 * 6 * 4 / 8 = 1440. The division drops any fraction and
// may come to zero, so a caller that divides by the result must check it.
uint32_t measureLengthTicks (int32_t ticksPerQuarter, const TimeSignatureEntry& entry)
{
    if (entry.denominator <= 0)
        throw SequenceError ("Time signature " + std::to_string (entry.numerator) + "/"
                             + std::to_string (entry.denominator) + " at measure "
                             + std::to_string (uint64_t (entry.measureIndex) + 1) + " has no usable denominator");
    return (static_cast<uint32_t> (ticksPerQuarter) * static_cast<uint32_t> (entry.numerator) * 4u)
        / static_cast<uint32_t> (entry.denominator);
}

namespace
{
void checkChange (const TimeSignatureChange& change)
{
    if (change.numerator <= 0 || change.denominator <= 0)
        throw SequenceError ("Time signature " + std::to_string (change.numerator) + "/"
                             + std::to_string (change.denominator) + " at measure "
                             + std::to_string (uint64_t (change.measureIndex) + 1)
                             + " is not allowed: numerator and denominator must be positive");
}
}   // namespace

void insertTimeSignature (std::vector<TimeSignatureEntry>& list, int32_t ticksPerQuarter,
                          const TimeSignatureChange& change)
{
    checkChange (change);

    // The first signature starts at tick 0 whatever its measure index, and later ticks count from
    // there.
    if (list.empty())
    {
        list.push_back ({ 0, change.measureIndex, change.numerator, change.denominator });
        return;
    }

    // Stops at an equal measure too, so the new entry goes before one already there and both end
    // up with the same tick.
    auto it = std::find_if (list.begin(), list.end(),
                            [&] (const TimeSignatureEntry& e) { return e.measureIndex >= change.measureIndex; });
    if (it == list.begin())
        return;   // nothing can go before or at the first entry's measure

    // Check every measure length used below first, so a refused list stays unchanged.
    for (auto k = it - 1; k != list.end(); ++k)
        measureLengthTicks (ticksPerQuarter, *k);

    const auto& e = *(it - 1);
    const uint32_t tick = e.tick + (change.measureIndex - e.measureIndex) * measureLengthTicks (ticksPerQuarter, e);
    it = list.insert (it, { tick, change.measureIndex, change.numerator, change.denominator });

    // Measure indices stay fixed and ticks follow. At 480 ticks per quarter in 4/4, putting 3/4 at
    // measure 2 (tick 3840) moves an entry at measure 4 from 7680 to 3840 + 2 * 1440 = 6720.
    for (auto k = it + 1; k != list.end(); ++k)
    {
        const auto& p = *(k - 1);
        k->tick = p.tick + (k->measureIndex - p.measureIndex) * measureLengthTicks (ticksPerQuarter, p);
    }
}

void insertTimeSignatures (std::vector<TimeSignatureEntry>& list, int32_t ticksPerQuarter,
                           const std::vector<TimeSignatureChange>& changes)
{
    for (const auto& c : changes)
        checkChange (c);
    if (changes.empty())
        return;

    // The first change into an empty list lies at tick 0; nothing can go before or at the first
    // entry's measure.
    const bool startsList = list.empty();
    const uint32_t firstMeasure = startsList ? changes.front().measureIndex : list.front().measureIndex;
    std::vector<TimeSignatureEntry> kept;
    for (size_t k = startsList ? 1 : 0; k < changes.size(); ++k)
        if (changes[k].measureIndex > firstMeasure)
            kept.push_back ({ 0, changes[k].measureIndex, changes[k].numerator, changes[k].denominator });
    const auto byMeasure = [] (const TimeSignatureEntry& a, const TimeSignatureEntry& b)
    { return a.measureIndex < b.measureIndex; };
    // Each change goes in before the entries at its measure, those of earlier changes included.
    std::reverse (kept.begin(), kept.end());
    std::stable_sort (kept.begin(), kept.end(), byMeasure);

    if (startsList)
        list.push_back ({ 0, changes.front().measureIndex, changes.front().numerator, changes.front().denominator });
    if (kept.empty())
        return;

    // The kept changes all lie beyond the first entry's measure, so this index is at least 1 and
    // the entry before it exists.
    const auto at =
        static_cast<size_t> (std::lower_bound (list.begin(), list.end(), kept.front(), byMeasure) - list.begin());
    // Check every measure length used below first, so a refused list stays unchanged.
    for (size_t k = at - 1; k < list.size(); ++k)
        measureLengthTicks (ticksPerQuarter, list[k]);

    std::vector<TimeSignatureEntry> tail;
    tail.reserve (kept.size() + list.size() - at);
    // On equal measures the merge takes the new changes first, as insertTimeSignature does. The
    // tail is built before the list is cut because it still reads from it.
    std::merge (kept.begin(), kept.end(), list.begin() + static_cast<std::ptrdiff_t> (at), list.end(),
                std::back_inserter (tail), byMeasure);
    list.resize (at);
    list.insert (list.end(), tail.begin(), tail.end());
    for (size_t k = at; k < list.size(); ++k)
    {
        const auto& p = list[k - 1];
        list[k].tick = p.tick + (list[k].measureIndex - p.measureIndex) * measureLengthTicks (ticksPerQuarter, p);
    }
}

// Stores the highest tick seen so far, which never falls even where the list's ticks do: 0, 3840,
// 1920 gives 0, 3840, 3840. Pass the lowest index that changed as from; values before it are kept
// as they are.
void updateSignatureReach (std::vector<uint32_t>& reach, const std::vector<TimeSignatureEntry>& list, size_t from)
{
    from = std::min ({ from, reach.size(), list.size() });
    reach.resize (list.size());
    for (size_t k = from; k < list.size(); ++k)
        reach[k] = k == 0 ? list[k].tick : std::max (reach[k - 1], list[k].tick);
}

// The running maximum first reaches the tick at the very entry whose own tick does, so this
// matches a walk from the front. The size is returned when no entry reaches it.
size_t firstSignatureFrom (const std::vector<uint32_t>& reach, uint32_t tick)
{
    return static_cast<size_t> (std::lower_bound (reach.begin(), reach.end(), tick) - reach.begin());
}

}   // namespace QO
