#pragma once
// The editable sequence in musical time (ticks): tempo list, time signatures, notes with lyric and
// phoneme text, the source track's name and number, and an opaque memory block. Also the tempo and
// time-signature list rules every importer and the clip reader share.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QO
{

// Ticks are compared as unsigned 32-bit values everywhere.
struct TempoEntry
{
    int32_t tick = 0;
    double seconds = 0.0;   // time at `tick`
    double bpm = 120.0;
};

struct TimeSignatureEntry
{
    uint32_t tick = 0;   // derived from the entries before it
    uint32_t measureIndex = 0;
    int32_t numerator = 4;
    int32_t denominator = 4;
};

struct TimeSignatureChange
{
    uint32_t measureIndex = 0;
    int32_t numerator = 4;
    int32_t denominator = 4;
};

struct SequenceNote
{
    int32_t startTick = 0;
    int32_t lengthTicks = 0;
    int32_t noteNumber = 129;   // 129 = rest
    std::string lyric;          // UTF-8
    std::string phonemes;       // symbols joined by "-", as imported (not normalised)
    int32_t value = 0;
};

inline constexpr int32_t kRestNoteNumber = 129;
inline constexpr double kDefaultBpm = 120.0;

class QOSequenceData
{
public:
    QOSequenceData() = default;

    int32_t ticksPerQuarter = 0;   // 0 = not set (the clip writer then uses 480)
    std::vector<TempoEntry> tempoList;
    int32_t tempoTicksPerQuarter = 0;             // resolution of the tempo list's seconds
    int32_t timeSignatureTicksPerQuarter = 480;   // resolution of measure lengths
    std::vector<TimeSignatureEntry> timeSignatures;
    std::vector<SequenceNote> notes;   // in time order
    int32_t trackIndex = 0;            // track number of the source - 1
    std::string name;                  // UTF-8 track or clip name
    juce::MemoryBlock memoryBlock;     // free text carried by clip files; opaque here
};

// ---- tempo list -------------------------------------------------------------------------------

// The list every importer starts from: one entry {tick 0, 0 s, bpm}. Throws SequenceError for a
// tempo that is not a positive finite number.
std::vector<TempoEntry> makeTempoList (double bpm = kDefaultBpm);

// Inserts a change {tick, bpm} after every entry at a tick not greater (so it governs from `tick`
// on) and recomputes the seconds of it and of every later entry. Throws SequenceError for a
// tempo that is not positive and finite, or a ticks-per-quarter that is not positive; the list is
// then unchanged.
void insertTempo (std::vector<TempoEntry>& list, int32_t ticksPerQuarter, uint32_t tick, double bpm);

// Inserts the changes ({tick, bpm}; their seconds are not read) as insertTempo would one after
// another in their order, in n + k log k steps: the changes are sorted by tick, keeping their order at
// equal ticks, and merged in after the entries at a tick not greater; the seconds are recomputed from
// the first of them on. Throws SequenceError as insertTempo does, before the list is changed.
void insertTempoChanges (std::vector<TempoEntry>& list, int32_t ticksPerQuarter, std::vector<TempoEntry> changes);

// The entry in force at `tick`: the last one whose tick is not greater. Throws SequenceError when
// there is none (an empty list, or a first entry after `tick`).
const TempoEntry& tempoEntryAt (const std::vector<TempoEntry>& list, uint32_t tick);

// Seconds at `tick`. Throws SequenceError when no entry is in force, or for a zero (or otherwise
// unusable) tempo or ticks-per-quarter, which would divide by zero.
double ticksToSeconds (const std::vector<TempoEntry>& list, int32_t ticksPerQuarter, uint32_t tick);

// ---- time-signature list ----------------------------------------------------------------------

// Ticks in one measure of `entry`: (ticksPerQuarter * numerator * 4) / denominator in unsigned
// 32-bit arithmetic (it may come to 0). Throws SequenceError for a denominator that is not
// positive.
uint32_t measureLengthTicks (int32_t ticksPerQuarter, const TimeSignatureEntry& entry);

// Inserts a change placed by its measure index; its tick is derived from the entry before it and
// every later entry's tick is recomputed. The first entry always lies at tick 0; a change at or
// before the first entry's measure is dropped. Throws SequenceError for a zero or negative
// numerator or denominator (the list is then unchanged).
void insertTimeSignature (std::vector<TimeSignatureEntry>& list, int32_t ticksPerQuarter,
                          const TimeSignatureChange& change);

// Inserts the changes as insertTimeSignature would one after another in their order, in n + k log k
// steps: the changes after the first entry's measure are sorted by measure, a later change before an
// earlier one at the same measure and both before the entries already there, and merged in; the
// ticks are recomputed from the first of them on. Throws SequenceError as insertTimeSignature does,
// before the list is changed.
void insertTimeSignatures (std::vector<TimeSignatureEntry>& list, int32_t ticksPerQuarter,
                           const std::vector<TimeSignatureChange>& changes);

// The running maximum of a time-signature list's ticks: entry k holds the largest tick of entries 0 to
// k. It rises along the list even where ticks that wrapped past 32 bits fall, so a binary search over
// it finds the same entry as a search from the front. `reach` is recomputed from entry `from` on.
void updateSignatureReach (std::vector<uint32_t>& reach, const std::vector<TimeSignatureEntry>& list, size_t from = 0);

// The index of the first entry whose tick is not below `tick` (the list's size when there is none),
// found by a binary search over the list's reach.
size_t firstSignatureFrom (const std::vector<uint32_t>& reach, uint32_t tick);

}   // namespace QO
