// The timbre model as the build job uses it: the phrase run over a three-minute song (36,000 frames
// at 32 kHz, hop 160) beside whole-sequence inference alone on the same model and entries, and the
// create of a model holding about 5 M half-precision weights. A summary prints the run's overhead
// over the inference it wraps, both measured in this run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/CollectingReporter.h"
#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/models/TimbreModel.h"
#include "tools/voicegen/TimbreModelBuilder.h"

namespace
{
constexpr double kSongSeconds = 180.0;

/** The phrase model: main network residual 64, 10 blocks, 80 features. */
voicegen::TimbreModelShape runShape()
{
    voicegen::TimbreModelShape shape;
    shape.featureWidth = 80;
    auto& main = shape.mainNetwork;
    main.residualWidth = 64;
    main.kernelSize = 3;
    main.dilations = { 1, 2, 4, 8, 16, 1, 2, 4, 8, 16 };
    main.skipWidth = 64;
    main.postWidth = 64;
    shape.recurrent = true;
    shape.recurrentHidden = 32;
    shape.recurrentOutputs = 32;
    return shape;
}

/** A song of sung syllables and rests: about 900 entries over three minutes, ending in silence. */
std::vector<PhonemeTiming> song()
{
    // One pass over the twelve entries lasts 1.87 s, so the loop below repeats the pattern about
    // 95 times.
    const struct
    {
        const char* symbol;
        double seconds;
    } pattern[] = { { "k", 0.05 }, { "a", 0.25 }, { "s", 0.07 }, { "i", 0.18 }, { "-", 0.1 },  { "t", 0.04 },
                    { "o", 0.3 },  { "n", 0.06 }, { "e", 0.2 },  { "m", 0.05 }, { "u", 0.22 }, { "sil", 0.35 } };
    std::vector<PhonemeTiming> timings;
    double t = 0.0;
    // Stopping at 179 s leaves room for the closing silence: the longest entry is 0.35 s, so t
    // ends below 179.35 s and the last entry keeps a positive length.
    for (size_t i = 0; t < kSongSeconds - 1.0; ++i)
    {
        const auto& p = pattern[i % std::size (pattern)];
        PhonemeTiming e {};
        e.start = t;
        // Advances the clock and stores it as the end in one step, so the next entry starts
        // exactly where this one ends, without gaps or overlaps.
        e.end = t += p.seconds;
        std::snprintf (e.symbol, sizeof e.symbol, "%s", p.symbol);
        // Twelve is the pattern's length, so the value rises once per pass: entries 0 to 11 get 0,
        // entries 12 to 23 get 1. A pattern of another length needs another divisor.
        e.phonemeValue = int32_t (i / 12);
        timings.push_back (e);
    }
    // Runs from wherever the loop stopped to exactly kSongSeconds, which fixes the song's length
    // whatever the rounding of the summed durations.
    PhonemeTiming last {};
    last.start = t;
    last.end = kSongSeconds;
    std::snprintf (last.symbol, sizeof last.symbol, "SIL");
    timings.push_back (last);
    return timings;
}

// Owns the model from construction to destruction. A failed load leaves the pointer null, so each
// benchmark checks it before use.
struct RunFixture
{
    RunFixture()
    {
        const auto blob = voicegen::TimbreModelFile (runShape(), voicegen::TimbreWeights::seeded, 5);
        model = TimbreModelCreate (blob.data(), int32_t (blob.size()));
        timings = song();
    }
    ~RunFixture() { TimbreModelDestroy (model); }
    TimbreModel* model = nullptr;
    std::vector<PhonemeTiming> timings;
};

// Built on the first call, before a timed loop begins, and then shared: both benchmarks work on
// the same weights and entries, without which their ratio would not measure overhead.
RunFixture& runFixture()
{
    static RunFixture fixture;
    return fixture;
}

void BM_TimbreModelRun (benchmark::State& state)
{
    auto& f = runFixture();
    if (f.model == nullptr)
        return state.SkipWithError ("the model did not load");
    TimbreModelInfo info {};
    TimbreModelGetInfo (f.model, &info);
    const PhonemeTimingList list { f.timings.data(), int32_t (f.timings.size()) };
    // The buffer's size comes from the model's own frame count and stride. It is allocated once
    // here, so the timed loop does not pay for it.
    const int32_t frames = TimbreModelGetFrameCount (f.model, &list);
    std::vector<float> rows (size_t (frames) * size_t (info.featureStride));
    for (auto _ : state)
    {
        FrameMatrix matrix { rows.data(), frames, info.featureStride };
        // Zero means success. On failure the benchmark is marked as skipped and left at once, so a
        // failed run yields no timing.
        if (TimbreModelRun (f.model, &list, &matrix) != 0)
            return state.SkipWithError ("the run failed");
        benchmark::DoNotOptimize (rows.data());
    }
    state.counters["frames"] = frames;
}

// What the run wraps: fresh states and whole-sequence inference over the kept entries.
void BM_SequenceForwardAlone (benchmark::State& state)
{
    auto& f = runFixture();
    if (f.model == nullptr)
        return state.SkipWithError ("the model did not load");
    std::vector<Dorn::SequenceEntry> entries, kept;
    // The length is bounded at 8 because a symbol that fills its field may have no terminator.
    for (const auto& t : f.timings)
        entries.push_back ({ t.start, t.end, std::string (t.symbol, strnlen (t.symbol, 8)), t.phonemeValue });
    // Conversion and the removal of the "-" entries happen before the loop, so their cost is not
    // counted as inference time.
    Dorn::CopyRecordsExceptName (kept, entries, "-");
    std::vector<float> output;
    int32_t frames = 0;
    for (auto _ : state)
    {
        // The arena and the states are made anew in each pass, so nothing carries over from the
        // pass before, and their setup is part of the measured time. The arena is declared first
        // because the state takes its memory from it.
        Dorn::ScopedArena scratch (Dorn::kTimbreRunScratchBytes);
        Dorn::NetworkState states[2] {};
        // Only the second state is set up, for the main network, the one network runShape
        // configures. The first stays zeroed.
        Dorn::NetworkStateCreate (f.model->sequence.mainNetwork, states[1], scratch.arena);
        Dorn::SequenceForward (output, f.model->sequence, kept.data(), int32_t (kept.size()), frames, states);
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["frames"] = frames;
}

/** A frame network and an input encoder large enough for about 5 M weights, stored as halves. */
voicegen::TimbreModelShape createShape (int64_t& weightCount)
{
    auto shape = runShape();
    shape.form = voicegen::TensorForm::f16;
    auto big = voicegen::TimbreModelShape::smallNetwork();
    big.residualWidth = 192;
    big.skipWidth = 192;
    big.postWidth = 192;
    big.dilations = { 1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 32 };
    shape.frameNetwork = big;
    shape.inputEncoder = big;
    // This document serves only to count weights. Zero weights suffice because the count depends
    // on string lengths and not on values.
    const auto document = voicegen::TimbreModelDocument (shape, voicegen::TimbreWeights::zero);
    // Count the values of every tensor string (two bytes each) and array.
    weightCount = 0;
    // A lambda cannot name itself, so it receives itself as an argument to recurse. Arrays and
    // objects are only walked; the strings found in them add to the total.
    auto count = [&] (const picojson::value& v, auto&& self) -> void
    {
        // After the four-character prefix, four characters carry three bytes and a weight takes
        // two bytes: 8 characters give 8 * 3 / 4 / 2 = 3 weights.
        if (v.is<std::string>() && v.get<std::string>().rfind ("*F16", 0) == 0)
            weightCount += int64_t (v.get<std::string>().size() - 4) * 3 / 4 / 2;
        else if (v.is<picojson::array>())
            for (const auto& e : v.get<picojson::array>())
                self (e, self);
        else if (v.is<picojson::object>())
            for (const auto& [key, member] : v.get<picojson::object>())
                self (member, self);
    };
    count (picojson::value (document), count);
    return shape;
}

void BM_TimbreModelCreate (benchmark::State& state)
{
    int64_t weights = 0;
    // createShape fills weights through its reference while the file is being built, all before
    // timing starts.
    const auto blob = voicegen::TimbreModelFile (createShape (weights), voicegen::TimbreWeights::seeded, 9);
    for (auto _ : state)
    {
        TimbreModel* model = TimbreModelCreate (blob.data(), int32_t (blob.size()));
        if (model == nullptr)
            return state.SkipWithError ("the model did not load");
        // Destroying inside the loop keeps one model alive at a time, and its cost is part of the
        // reported time.
        TimbreModelDestroy (model);
    }
    state.counters["weights"] = double (weights);
    state.counters["file_MB"] = double (blob.size()) / 1e6;
}

// Medians of repetitions: the machine may be shared.
BENCHMARK (BM_TimbreModelRun)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_SequenceForwardAlone)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_TimbreModelCreate)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

}   // namespace

int main (int argc, char** argv)
{
    // Initialize removes the flags it knows from argv, so it must run before the check for
    // unrecognized ones.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    // The suffix comes from Repetitions (5) above; a different count there needs the same change
    // in these names.
    const double run = reporter.cpuSeconds ("BM_TimbreModelRun/repeats:5"),
                 alone = reporter.cpuSeconds ("BM_SequenceForwardAlone/repeats:5"),
                 create = reporter.cpuSeconds ("BM_TimbreModelCreate/repeats:5");
    // A filter may leave out either benchmark, and the ratio needs both. With 60 ms against 50 ms
    // the overhead prints as +20.0 %.
    if (run > 0.0 && alone > 0.0)
        std::printf (
            "\nSame run, CPU time (medians): the phrase run over %.0f s of song %.0f ms, whole-sequence "
            "inference alone %.0f ms: overhead %+.1f %% (wall clock %+.1f %%); create of the 5 M-weight "
            "model %.0f ms\n",
            kSongSeconds, run * 1e3, alone * 1e3, (run / alone - 1.0) * 100.0,
            (reporter.seconds ("BM_TimbreModelRun/repeats:5") / reporter.seconds ("BM_SequenceForwardAlone/repeats:5")
             - 1.0)
                * 100.0,
            create * 1e3);
    benchmark::Shutdown();
    return 0;
}
