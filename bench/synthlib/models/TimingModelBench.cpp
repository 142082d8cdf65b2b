// The timing run over a three-minute song of 600 notes (0.3 s each, rests every eight notes),
// as the build job runs it: output count, then the run.
#include "tests/synthlib/models/TimingFixtures.h"
#include "synthlib/synthlib.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace Dorn;

namespace
{
// The count includes the opening and closing rests of 1 s each: 600 gives 598 notes of 0.3 s
// between them, about 181 s in all.
std::vector<DornNote> song (int count)
{
    const char* lyrics[] = { "k-a", "s-a", "t-a", "n-a", "a", "m-a-n", "s-t-r-a-i-k", "h-e-l-o" };
    std::vector<DornNote> notes { timingtest::note (0.0, 1.0, 0.0f, "", true) };
    double t = 1.0;
    for (int i = 0; i < count - 2; ++i, t += 0.3)
    {
        // Pitches spread over -600 to 599 without random numbers: i = 10 gives 1370 % 1200 - 600 =
        // -430.
        if (i % 8 == 7)
            notes.push_back (timingtest::note (t, t + 0.3, -10000.0f, "sil", true));
        else
            notes.push_back (timingtest::note (t, t + 0.3, (float) ((i * 137) % 1200 - 600), lyrics[i % 8], false,
                                               (float) (i % 4) * 0.25f));
    }
    notes.push_back (timingtest::note (t, t + 1.0, -10000.0f, "sil", true));
    return notes;
}

void BM_TimingRunSong (benchmark::State& state)
{
    const int W = (int) state.range (0), C = 4;
    // The weights and the text must be built from the same three sizes.
    const std::string text = timingtest::modelText (timingtest::seededWeights (82, W, C, 11u, 0.1f), 82, W, C);
    TimingModel* model = TimingModelCreate (text.data(), (int32_t) text.size());
    if (model == nullptr)
    {
        state.SkipWithError ("model did not load");
        return;
    }
    const auto notes = song (600);
    const TimingModelInput input { notes.data(), (int32_t) notes.size(), 1, 1, 0.0f };
    std::vector<PhonemeTiming> out;
    for (auto _ : state)
    {
        const int32_t count = TimingModelGetOutputCount (model, &input);
        // Clears the previous pass's results. The capacity is reused, so only the first pass
        // allocates. The list is built afterwards because assign may move the storage.
        out.assign ((size_t) count, PhonemeTiming {});
        PhonemeTimingList list { out.data(), count };
        TimingModelRun (model, &input, &list);
        benchmark::DoNotOptimize (list.count);
    }
    state.counters["phonemes"] = (double) out.size();
    TimingModelDestroy (model);
}
// Runs the song once for each of two values of W, 16 and 32.
BENCHMARK (BM_TimingRunSong)->Arg (16)->Arg (32)->Unit (benchmark::kMillisecond);
}   // namespace

BENCHMARK_MAIN();
