// The pitch model's two time-critical paths, each beside its bare network work in the same run:
//   - one real-time generator step (network of residual width 64, dilations 1 to 64 three times,
//     filling most of the generator's 256 KiB arena) against NetworkStep + NetworkOutputStep alone on the
//     same network;
//   - the phrase run over three minutes of 5 ms frames (36,000 frames; sequence and frame networks of
//     residual width 64 and 10 blocks) against SequenceForward alone on the same entries.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/CollectingReporter.h"
#include "bench/support/PairedMinima.h"
#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/models/PitchModel.h"
#include "synthlib/models/RealtimePitch.h"
#include "synthlib/synthlib.h"
#include "tools/voicegen/PitchModelBuilder.h"

using namespace Dorn;

namespace
{
constexpr int64_t kNetworkStateBytes = 262144;   ///< room for the real-time network's state
// Starts from the builder's small network and sets the residual, skip and post widths to one
// value. The length of the dilation list decides how many blocks there are.
voicegen::NetworkShape network (int residual, std::vector<int> dilations)
{
    auto s = voicegen::PitchModelShape::SmallNetwork();
    s.residualWidth = residual;
    s.dilations = std::move (dilations);
    s.skipWidth = residual;
    s.postWidth = residual;
    return s;
}

// ---- real-time step ----------------------------------------------------------------------

struct RealtimeFixture
{
    // Builds a seeded model in memory and 64 input rows for the generator. On failure model stays
    // null, which the users of this fixture test before they go on.
    RealtimeFixture()
    {
        voicegen::PitchModelShape shape;
        shape.curveWidth = 16;
        std::vector<int> dilations;
        // Three stacks of the 7 dilations 1, 2, 4 up to 64 make 21 blocks.
        for (int stack = 0; stack < 3; ++stack)
            for (int d = 1; d <= 64; d *= 2)
                dilations.push_back (d);
        shape.realtimeNetwork = network (64, dilations);
        const auto blob = voicegen::PitchModelFile (shape, voicegen::PitchWeights::seeded, 3);
        model = PitchModelCreate (blob.data(), int32_t (blob.size()));
        // A row is nine fixed columns followed by the curve values, so with a curve width of 16 it
        // is 25 floats long. RealtimePitchFrame gets only a pointer to a row, so this length has
        // to match the model's shape.
        stride = shape.curveWidth + 9;
        rows.assign (size_t (stride) * 64, 0.0f);
        for (int f = 0; f < 64; ++f)
        {
            float* row = rows.data() + f * stride;
            // The integer division keeps the first column constant for 16 rows at a time: -300,
            // -100, 100 and 300. Column 8 rises by 0.005 per row and reaches 0.315, just under the
            // 0.32 in column 7.
            row[0] = float ((f / 16) * 200 - 300);
            row[5] = 1.0f;
            row[7] = 0.32f;
            row[8] = float (f % 64) * 0.005f;
            for (int c = 9; c < stride; ++c)
                row[c] = 0.01f * float ((f * 7 + c) % 50) - 0.25f;
        }
    }
    ~RealtimeFixture() { PitchModelDestroy (model); }

    PitchModel* model = nullptr;
    int stride = 0;
    std::vector<float> rows;
};

// Times one generator step per iteration. The model and generator are set up before the loop, and
// the arena figure is read there too, so it shows what creation used.
void BM_RealtimePitchProcess (benchmark::State& state)
{
    RealtimeFixture fx;
    const RealtimePitchFrame initial { fx.rows.data(), 0.0f, 0.0f, 0 };
    RealtimePitch* g = fx.model != nullptr ? RealtimePitchCreate (fx.model, &initial) : nullptr;
    if (g == nullptr)
    {
        state.SkipWithError ("the generator was not created");
        return;
    }
    state.counters["arena_kib"] = double (g->arena.used) / 1024.0;
    float out[2];
    int f = 0;
    for (auto _ : state)
    {
        // The mask walks through the 64 rows and starts again, so any number of iterations stays
        // inside the array. The last field is 1 here and 0 in the initial frame.
        const RealtimePitchFrame frame { fx.rows.data() + (f++ & 63) * fx.stride, 0.2f, 0.5f, 1 };
        RealtimePitchProcess (g, &frame, out);
        benchmark::DoNotOptimize (out);
    }
    // The generator was created from the fixture's model, so it is released here, before fx goes
    // out of scope and destroys that model.
    RealtimePitchDestroy (g);
}

/** The generator's network work alone: one NetworkStep and one NetworkOutputStep per frame. */
void BM_BareNetworkSteps (benchmark::State& state)
{
    RealtimeFixture fx;
    if (fx.model == nullptr)
    {
        state.SkipWithError ("the model did not load");
        return;
    }
    // Uses the network of a model built exactly like the generator's, so the difference between
    // the two benchmarks is the work around the network steps.
    const Network& net = fx.model->realtimeNetwork;
    ScopedArena arena (kNetworkStateBytes);
    NetworkState ns {};
    NetworkStateCreate (net, ns, arena.arena);
    std::vector<float> conditioning (size_t (net.conditioningWidth), 0.1f), skip (size_t (net.skipWidth)),
        out (size_t (net.groupOutputWidths[0]));
    float pair[2] = { 0.0f, 0.0f };
    int f = 0;
    for (auto _ : state)
    {
        // Only the first of the two inputs varies, from 0 to 0.15 over 16 frames. The conditioning
        // stays constant, because this loop measures the steps and not the preparation of their
        // inputs.
        pair[0] = float (f++ & 15) * 0.01f;
        NetworkStep (net, ns, pair, conditioning.data(), skip.data(), 1);
        NetworkOutputStep (net, ns, skip.data(), out.data());
        benchmark::DoNotOptimize (out.data());
    }
}

// ---- phrase run ---------------------------------------------------------------------------

/** Three minutes of notes: a silence, then syllables of consonant, vowel and continuation. */
std::vector<PhonemeTiming> threeMinutes()
{
    std::vector<PhonemeTiming> list;
    auto add = [&] (double start, double end, float pitch, const char* symbol, int noteStart, int vowel)
    {
        // Zeroed first, so that fields not set below, such as phonemeValue, have a known value
        // when the entries are built from them.
        PhonemeTiming t {};
        t.start = start;
        t.end = end;
        t.pitch = pitch;
        t.noteStart = uint8_t (noteStart);
        t.vowel = uint8_t (vowel);
        std::snprintf (t.symbol, sizeof t.symbol, "%s", symbol);
        list.push_back (t);
    };
    const char* consonants[] = { "k", "s", "t", "n", "m" };
    const char* vowels[] = { "a", "i", "u", "e", "o" };
    add (0.0, 0.5, 0.0f, "sil", 1, 0);
    double t = 0.5;
    // Each pass covers 0.4 s, and its last entry ends where the next pass begins, so there is no
    // gap or overlap. The loop runs 448 times, with the last start near 179.3 s, which leaves
    // about 0.3 s for the closing silence up to 180 s.
    for (int i = 0; t < 179.5; ++i, t += 0.4)
    {
        // Spreads the pitch over -600 to 599 in a repeatable way: i = 0 gives -600, i = 1 gives
        // -463 and i = 9 gives 1233 % 1200 - 600 = -567.
        const float pitch = float ((i * 137) % 1200 - 600);
        // Every sixteenth pass is one breath over the whole 0.4 s instead of a syllable.
        if (i % 16 == 15)
        {
            add (t, t + 0.4, 0.0f, "br", 1, 0);
            continue;
        }
        // A syllable is split into 0.06 s, 0.24 s and 0.1 s. Only the consonant is marked as a
        // note start, while the other two parts are marked as vowel and carry the same pitch.
        add (t, t + 0.06, pitch, consonants[i % 5], 1, 0);
        add (t + 0.06, t + 0.3, pitch, vowels[i % 5], 0, 1);
        add (t + 0.3, t + 0.4, pitch, "-", 0, 1);
    }
    add (t, 180.0, 0.0f, "sil", 1, 0);
    return list;
}

struct RunFixture
{
    // The sequence and frame networks both get ten blocks with dilations doubling from 1 to 512.
    // The timings are built here once, so the run and the bare inference work on the same phrase.
    RunFixture()
    {
        voicegen::PitchModelShape shape;
        const std::vector<int> tenBlocks { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
        shape.mainNetwork = network (64, tenBlocks);
        shape.frameNetwork = network (64, tenBlocks);
        shape.sequenceWidth = 64;
        shape.hiddenWidth = 64;
        shape.featureWidth = 64;
        shape.pitchBinCount = 32;
        shape.curveWidth = 16;
        const auto blob = voicegen::PitchModelFile (shape, voicegen::PitchWeights::seeded, 5);
        model = PitchModelCreate (blob.data(), int32_t (blob.size()));
        timings = threeMinutes();
        stride = shape.curveWidth + 9;
    }
    ~RunFixture() { PitchModelDestroy (model); }

    PitchModel* model = nullptr;
    std::vector<PhonemeTiming> timings;
    int stride = 0;
};

void BM_PitchModelRun (benchmark::State& state)
{
    RunFixture fx;
    if (fx.model == nullptr)
    {
        state.SkipWithError ("the model did not load");
        return;
    }
    PhonemeTimingList list { fx.timings.data(), int32_t (fx.timings.size()) };
    // The caller provides the output memory, so the frame count is asked for first and the buffer
    // is sized as frames times stride.
    const int32_t frames = PitchModelGetFrameCount (fx.model, &list);
    std::vector<float> rows (size_t (frames) * size_t (fx.stride));
    for (auto _ : state)
    {
        // Describes the buffer afresh for each run, so that each iteration hands over the full row
        // count and stride.
        FrameMatrix curve { rows.data(), frames, fx.stride };
        if (PitchModelRun (fx.model, &list, &curve) != 0)
            state.SkipWithError ("the run failed");
        benchmark::DoNotOptimize (rows.data());
    }
    state.counters["frames"] = double (frames);
}

/** The whole-sequence inference the run starts with, alone, over the same cleaned entries. */
void BM_SequenceForwardAlone (benchmark::State& state)
{
    RunFixture fx;
    if (fx.model == nullptr)
    {
        state.SkipWithError ("the model did not load");
        return;
    }
    std::vector<SequenceEntry> entries;
    for (const auto& t : fx.timings)
        entries.push_back ({ t.start, t.end, t.symbol, t.phonemeValue });
    std::vector<SequenceEntry> cleaned;
    // Breaths are merged first, and the result is then copied with "-" as the name to leave out.
    // All this happens before the loop, so the time covers only the arena, the state and
    // SequenceForward.
    CopyRecordsExceptName (cleaned, MergeBreaths (entries), "-");
    const SequenceBundle& bundle = fx.model->sequence;
    std::vector<float> output;
    for (auto _ : state)
    {
        // A new arena and state for each pass keep one run's history out of the next. Their
        // creation is counted in the time.
        ScopedArena arena (kPitchRunArenaBytes);
        NetworkState states[2] {};
        NetworkStateCreate (bundle.mainNetwork, states[1], arena.arena);
        int32_t frames = 0;
        SequenceForward (output, bundle, cleaned.data(), int32_t (cleaned.size()), frames, states);
        benchmark::DoNotOptimize (output.data());
    }
}

BENCHMARK (BM_RealtimePitchProcess)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BareNetworkSteps)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PitchModelRun)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_SequenceForwardAlone)->Unit (benchmark::kMillisecond)->Iterations (3);

// Looks the results up by benchmark name. The two phrase benchmarks have a fixed iteration count,
// which the library adds to the name, so the suffix here must follow their registration.
void printRatios (const qobench::CollectingReporter& r)
{
    const double step = r.cpuSeconds ("BM_RealtimePitchProcess") * 1e6,
                 bare = r.cpuSeconds ("BM_BareNetworkSteps") * 1e6;
    const double run = r.cpuSeconds ("BM_PitchModelRun/iterations:3"),
                 sequence = r.cpuSeconds ("BM_SequenceForwardAlone/iterations:3");
    // For a step of 60 us and bare steps of 50 us this prints 1.2 % of a frame, a ratio of 1.20
    // and +10.00 us.
    std::printf ("\nmedians: real-time step %.2f us (%.3f%% of a 5 ms frame), bare network steps %.2f us: ratio %.2f, "
                 "%+.2f us\n",
                 step, step / 50.0, bare, bare > 0 ? step / bare : 0.0, step - bare);
    std::printf ("medians: phrase run over 3 minutes %.3f s, SequenceForward alone %.3f s: ratio %.2f\n", run, sequence,
                 sequence > 0 ? run / sequence : 0.0);
}

/** The same comparisons as paired minima of alternating batches (steadier on a shared machine). */
void printPairedMinima()
{
    std::printf ("\npaired minima (%s)\n", qobench::loadAverages().c_str());
    {
        RealtimeFixture fx;
        const RealtimePitchFrame initial { fx.rows.data(), 0.0f, 0.0f, 0 };
        RealtimePitch* g = fx.model != nullptr ? RealtimePitchCreate (fx.model, &initial) : nullptr;
        if (g == nullptr)
            return;
        const Network& net = fx.model->realtimeNetwork;
        ScopedArena arena (kNetworkStateBytes);
        NetworkState ns {};
        NetworkStateCreate (net, ns, arena.arena);
        std::vector<float> conditioning (size_t (net.conditioningWidth), 0.1f), skip (size_t (net.skipWidth)),
            out (size_t (net.groupOutputWidths[0]));
        // These counters live outside the batch functions, so a batch carries on in the input
        // pattern where the one before it stopped.
        int f = 0, b = 0;
        const qobench::BatchFunction generatorSteps = [&] (int count)
        {
            float o[2];
            for (int i = 0; i < count; ++i)
            {
                const RealtimePitchFrame frame { fx.rows.data() + (f++ & 63) * fx.stride, 0.2f, 0.5f, 1 };
                RealtimePitchProcess (g, &frame, o);
            }
            benchmark::DoNotOptimize (o);
        };
        const qobench::BatchFunction bareSteps = [&] (int count)
        {
            float pair[2] = { 0.0f, 0.0f };
            for (int i = 0; i < count; ++i)
            {
                pair[0] = float (b++ & 15) * 0.01f;
                NetworkStep (net, ns, pair, conditioning.data(), skip.data(), 1);
                NetworkOutputStep (net, ns, skip.data(), out.data());
            }
            benchmark::DoNotOptimize (out.data());
        };
        // The batch size comes from a rough timing of the bare steps, and both functions then run
        // batches of that same size, which keeps their figures comparable.
        const int batch = qobench::batchFor (qobench::roughSeconds (bareSteps, 200));
        const auto t = qobench::pairedMinima ({ generatorSteps, bareSteps }, 60, batch);
        std::printf (
            "real-time step %.2f us (%.3f%% of a 5 ms frame), bare network steps %.2f us: ratio %.2f, %+.2f us "
            "(arena %.0f KiB of 256)\n",
            t[0] * 1e6, t[0] * 1e6 / 50.0, t[1] * 1e6, t[0] / t[1], (t[0] - t[1]) * 1e6,
            double (g->arena.used) / 1024.0);
        // Released only after the line above has read the arena's use, and before fx destroys the
        // model.
        RealtimePitchDestroy (g);
    }
    {
        RunFixture fx;
        if (fx.model == nullptr)
            return;
        PhonemeTimingList list { fx.timings.data(), int32_t (fx.timings.size()) };
        const int32_t frames = PitchModelGetFrameCount (fx.model, &list);
        std::vector<float> rows (size_t (frames) * size_t (fx.stride));
        std::vector<SequenceEntry> entries;
        for (const auto& t : fx.timings)
            entries.push_back ({ t.start, t.end, t.symbol, t.phonemeValue });
        std::vector<SequenceEntry> cleaned;
        CopyRecordsExceptName (cleaned, MergeBreaths (entries), "-");
        std::vector<float> output;
        // Both functions reuse the buffers declared above them, so memory for the rows and the
        // cleaned entries is not part of what is compared.
        const qobench::BatchFunction runs = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                FrameMatrix curve { rows.data(), frames, fx.stride };
                PitchModelRun (fx.model, &list, &curve);
            }
        };
        const qobench::BatchFunction sequenceAlone = [&] (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                ScopedArena arena (kPitchRunArenaBytes);
                NetworkState states[2] {};
                NetworkStateCreate (fx.model->sequence.mainNetwork, states[1], arena.arena);
                int32_t n = 0;
                SequenceForward (output, fx.model->sequence, cleaned.data(), int32_t (cleaned.size()), n, states);
            }
        };
        // One pass over the phrase is already long, so a batch is a single run and three rounds
        // are enough. The results are printed directly in seconds.
        const auto t = qobench::pairedMinima ({ runs, sequenceAlone }, 3, 1);
        std::printf ("phrase run over 3 minutes (%d frames) %.3f s, SequenceForward alone %.3f s: ratio %.2f\n", frames,
                     t[0], t[1], t[0] / t[1]);
    }
}
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printRatios (reporter);
    // Builds its own fixtures and measures again, so it runs whatever benchmarks were selected on
    // the command line.
    printPairedMinima();
    benchmark::Shutdown();
    return 0;
}
