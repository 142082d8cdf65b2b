#pragma once
// The running state that the note-by-note readers (ust, ccs, msqx, MusicXML and the QOF reader)
// share: the tempo and time-signature lists being built, the cursor tick, the previous phonemes,
// and the imported and sequence note lists. The caller's records are filled only by `finish`, so a
// reader that throws part-way leaves them untouched.

#include "synthlib/models/ImportedNote.h"
#include "sequence/NoteConstruction.h"
#include "sequence/QOSequenceData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QO
{
class SequenceBuilder
{
public:
    /** `format` names the file format in error messages. Ticks per quarter must lie in 1..65535. */
    SequenceBuilder (int32_t ticksPerQuarter, std::string_view format);

    int32_t ticksPerQuarter() const noexcept { return tpq; }
    uint32_t cursor = 0;                    // tick where the last note ended
    std::string previousPhonemes = "sil";   // what a continuation note takes over

    /** A tempo change that goes in after every entry at a tick not greater (a change at tick 0
        follows the initial 120 bpm entry). Throws SequenceError for a tempo that is not above 0. */
    void insertTempo (uint32_t tick, double bpm);
    /** The whole list becomes the single entry {0, 0 s, bpm}. */
    void resetTempo (double bpm);
    const std::vector<TempoEntry>& tempoList();

    /** A time-signature change placed by measure index, by the rule of insertTimeSignature. Throws
        SequenceError for a numerator or denominator that is not above 0, or one that leaves a measure
        of no ticks. */
    void insertTimeSignatureAtMeasure (uint32_t measureIndex, int32_t numerator, int32_t denominator);
    /** A change given by its tick, refused as above. The changes given by tick in a row (until the
        list is next used, or a change by measure comes) are placed in tick order, file order at one
        tick: each at the measure its tick falls in under the entries before it (a change inside a
        measure moves to the start of that measure), then inserted by measure. */
    void insertTimeSignatureAtTick (uint32_t tick, int32_t numerator, int32_t denominator);
    const std::vector<TimeSignatureEntry>& timeSignatures();

    // Changes of either list are gathered and merged in when the list is next used, so a file of many
    // changes, in any order, costs n log n, not n squared.

    // Every append below leaves the cursor at the end of what it appended.

    /** The tempo and metre context that places this builder's notes. */
    NoteTimingContext timing();

    /** A rest over [from, to) whose length field holds `lengthTicks`; the previous phonemes stay. */
    void appendRest (uint32_t from, uint32_t to, uint32_t lengthTicks);
    /** A note over [onset, onset + length) whose phonemes come from the system (`lyricToPhonemes`
        text, "-" for a continuation, or empty). The previous phonemes follow it. */
    void appendNote (uint32_t onset, uint32_t length, int32_t noteNumber, const std::string& lyric,
                     const std::string& phonemes);
    /** A note whose phoneme symbols come from the file, by the Japanese or English alias rules. */
    void appendNoteFromSourcePhonemes (uint32_t onset, uint32_t length, int32_t noteNumber, const std::string& lyric,
                                       const std::string& sourcePhonemes, int phonemeLanguage);
    /** The closing rest over [cursor, cursor + length), its place in the measure set from the
        cursor's offset into its measure. */
    void appendClosingRest (uint32_t length);

    /** Fills the sequence (ticks per quarter, both lists, notes, track index, name) and hands out the
        imported notes. The memory block is left as it was. */
    std::vector<ImportedNote> finish (QOSequenceData& sequence, int32_t trackIndex, const std::string& name);

    /** onset + length as a tick, refused with a SequenceError when it passes the 31-bit range that
        sequence notes hold. */
    uint32_t endTick (uint64_t onset, uint64_t length) const;

    std::vector<ImportedNote>& importedNotes() noexcept { return imported; }
    std::vector<SequenceNote>& sequenceNotes() noexcept { return notes; }

private:
    int32_t tpq;
    std::string formatName;
    std::vector<TempoEntry> tempo;
    std::vector<TempoEntry> pendingTempo;   // changes not yet merged into `tempo`, in file order
    std::vector<TimeSignatureEntry> signatures;
    std::vector<uint32_t> signatureReach;                // the running maximum of the signatures' ticks
    std::vector<TimeSignatureChange> pendingByMeasure;   // in file order
    struct ChangeAtTick
    {
        uint32_t tick;
        int32_t numerator, denominator;
    };
    std::vector<ChangeAtTick> pendingByTick;   // in file order
    std::vector<ImportedNote> imported;
    std::vector<SequenceNote> notes;

    void mergePendingTempo();
    void mergePendingSignatures();
    void placeSignaturesByTick();
    void checkSignature (int32_t numerator, int32_t denominator, const std::string& where) const;
};
}   // namespace QO
