// Cost of turning a long song into model input: note construction against a tempo map with many
// changes, then the clean-up steps and the DornNote conversion.
#include "sequence/NoteCleanup.h"
#include "sequence/NoteConstruction.h"

#include <benchmark/benchmark.h>

using namespace QO;

namespace
{

constexpr int32_t kQ = 480;

struct Song
{
    std::vector<TempoEntry> tempo = makeTempoList();
    std::vector<TimeSignatureEntry> sigs;
    std::vector<SequenceNote> notes;

    explicit Song (int count)
    {
        // m counts 4/4 measures and advances by 4, a change every 7680 ticks. For 10,000 notes
        // that is 313 changes, the last at tick 2,396,160, beyond the song's end at 2,184,000, so
        // the whole song runs through tempo changes.
        for (uint32_t m = 0; m < static_cast<uint32_t> (count) / 8; m += 4)
            insertTempo (tempo, kQ, m * 4 * kQ, 100.0 + (m % 40));
        insertTimeSignature (sigs, kQ, { 0, 4, 4 });
        insertTimeSignature (sigs, kQ, { 16, 3, 4 });
        int32_t tick = 0;
        for (int i = 0; i < count; ++i)
        {
            // Every tenth entry is a rest, so ten entries span 9 * 240 + 24 = 2184 ticks.
            const bool rest = i % 10 == 9;
            const int32_t len = rest ? 24 : 240;   // short rests get absorbed
            notes.push_back ({ tick, len, rest ? kRestNoteNumber : 60 + i % 12, "", rest ? "" : "k a", 0 });
            tick += len;
        }
    }
};

void BM_MakeSequenceNotes (benchmark::State& state)
{
    const Song song (static_cast<int> (state.range (0)));
    NoteTimingContext timing { song.tempo, kQ, kQ, song.sigs, kQ };
    // Sized once and overwritten on each pass, so allocating the vector is not timed.
    std::vector<ImportedNote> out (song.notes.size());
    for (auto _ : state)
    {
        std::string previous;
        for (size_t i = 0; i < song.notes.size(); ++i)
        {
            const auto& n = song.notes[i];
            const auto onset = static_cast<uint32_t> (n.startTick);
            makeSequenceNote (out[i], onset, onset + n.lengthTicks, n.lengthTicks, n.noteNumber, n.phonemes, previous,
                              timing);
            // Each note takes its predecessor's normalised phonemes, so the notes must be built in
            // order; previous starts empty on each pass to keep the passes alike.
            previous = normalisePhonemeString (out[i].phonemes);
        }
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_MakeSequenceNotes)->Arg (10000);

void BM_CleanUpAndConvert (benchmark::State& state)
{
    const Song song (static_cast<int> (state.range (0)));
    NoteTimingContext timing { song.tempo, kQ, kQ, song.sigs, kQ };
    std::vector<ImportedNote> imported (song.notes.size());
    for (size_t i = 0; i < song.notes.size(); ++i)
    {
        const auto& n = song.notes[i];
        const auto onset = static_cast<uint32_t> (n.startTick);
        // Built once outside the timing, with an empty predecessor for each note.
        makeSequenceNote (imported[i], onset, onset + n.lengthTicks, n.lengthTicks, n.noteNumber, n.phonemes, "",
                          timing);
    }
    for (auto _ : state)
    {
        // dropAbsorbedRests edits the list to match the cleaned notes, so each pass needs a full
        // copy; the copying is part of the measured time.
        auto notes = song.notes;
        const auto cleaned = clipNoteEnds (absorbShortRests (imported));
        dropAbsorbedRests (notes, cleaned);
        auto dorn = makeDornNotes (cleaned);
        benchmark::DoNotOptimize (dorn.data());
    }
    // Reports throughput in notes, rests included.
    state.SetItemsProcessed (state.iterations() * state.range (0));
}
BENCHMARK (BM_CleanUpAndConvert)->Arg (10000);

}   // namespace

BENCHMARK_MAIN();
