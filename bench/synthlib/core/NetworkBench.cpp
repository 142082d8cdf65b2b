// The frame step of a network of realistic size (residual 128, 16 blocks, kernel 2, dilations
// doubling to 128 twice, skip and post width 128) as microseconds per frame and as a share of a
// 5 ms frame, for half and float weight storage; the same per-frame matrix-vector products through
// OpenBLAS sgemv (one thread) as the reference; and whole-sequence inference over 3 minutes of
// 5 ms frames as frames per second.
#include <cblas.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/SequenceInference.h"
#include "tools/voicegen/NetworkBuilder.h"

using namespace Dorn;

extern "C" void openblas_set_num_threads (int);

namespace
{
voicegen::NetworkShape realisticShape (int inputWidth)
{
    voicegen::NetworkShape s;
    s.kind = NetworkKind::centred;
    s.groupInputWidths = { inputWidth };
    s.groupOutputWidths = { 64 };
    s.inputTaps = 3;
    s.kernelSize = 2;
    s.dilations.clear();
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 128; d *= 2)
            s.dilations.push_back (d);
    s.residualWidth = 128;
    s.skipWidth = 128;
    s.postWidth = 128;
    s.postLayerCount = 2;
    s.conditioningWidth = 16;
    s.skipActivation = Activation::leakyRelu;
    s.postActivation = Activation::leakyRelu;
    return s;
}

/** Kernel table for a storage precision: level 0 stores halves; the same AVX2 table reporting
    level 1 makes the loader keep floats. Falls back to SSE2 without AVX2. */
bool tableFor (bool half, KernelTable& t)
{
    if (KernelTableInitForLevel (t, 0))
    {
        if (! half)
            t.level = 1;
        return true;
    }
    return ! half && KernelTableInitForLevel (t, 1);
}

std::string symbolName (int i)
{
    std::string s (1, 'p');
    s += std::to_string (i);
    return s;
}

/** Wall time per frame of the timed loop, in microseconds and as a share of a 5 ms frame. */
class FrameClock
{
public:
    FrameClock()
        : start (std::chrono::steady_clock::now())
    {
    }
    void report (benchmark::State& state) const
    {
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count()
            / double (std::max<benchmark::IterationCount> (state.iterations(), 1));
        state.counters["us_per_frame"] = us;
        state.counters["pct_of_5ms"] = us / 50.0;
    }

private:
    std::chrono::steady_clock::time_point start;
};

void BM_NetworkStep (benchmark::State& state, bool half)
{
    KernelTable table;
    if (! tableFor (half, table))
    {
        state.SkipWithError ("kernel level not available");
        return;
    }
    const auto shape = realisticShape (8);
    const auto doc = voicegen::NetworkDocument (shape, voicegen::NetworkSeededTensors (shape, 1u, 0.1f));
    ScopedArena arena (64 << 20);
    Network net {};
    LoadNetworkWeightsWithKernels (net, doc, arena.arena, 1, table);
    NetworkState ns {};
    NetworkStateCreate (net, ns, arena.arena);
    std::vector<float> in (8, 0.1f), cond (16, 0.2f), skip (128), out (64);
    int frame = 0;
    FrameClock clock;
    for (auto _ : state)
    {
        in[0] = float (frame++ & 15) * 0.05f;
        NetworkStep (net, ns, in.data(), cond.data(), skip.data(), 0);
        NetworkOutputStep (net, ns, skip.data(), out.data());
        benchmark::DoNotOptimize (out.data());
    }
    clock.report (state);
}

/** The same products per frame (input taps, per block K dilated taps, conditioning and skip,
    post and final layers) as single-threaded sgemv calls on row-major float matrices. */
void BM_NetworkProductsOpenBlas (benchmark::State& state)
{
    openblas_set_num_threads (1);
    const auto s = realisticShape (8);
    struct Product
    {
        int rows, cols;
        std::vector<float> w;
    };
    std::vector<Product> products;
    auto add = [&] (int rows, int cols) {
        products.push_back ({ rows, cols, std::vector<float> (size_t (rows * cols), 0.01f) });
    };
    const int R = s.residualWidth;
    for (int t = 0; t < s.inputTaps; ++t)
        add (R, s.inputWidth());
    for (size_t l = 0; l < s.dilations.size(); ++l)
    {
        for (int k = 0; k < s.kernelSize; ++k)
            add (2 * R, R);
        add (2 * R, s.conditioningWidth);
        add (s.skipWidth, R);
    }
    add (s.postWidth, s.skipWidth);
    add (s.postWidth, s.postWidth);
    add (s.groupOutputWidths[0], s.postWidth);
    std::vector<float> x (512, 0.5f), y (512);
    FrameClock clock;
    for (auto _ : state)
    {
        for (const auto& p : products)
            cblas_sgemv (CblasRowMajor, CblasNoTrans, p.rows, p.cols, 1.0f, p.w.data(), p.cols, x.data(), 1, 1.0f,
                         y.data(), 1);
        benchmark::DoNotOptimize (y.data());
    }
    clock.report (state);
}

void BM_SequenceForward3Minutes (benchmark::State& state, bool half)
{
    KernelTable table;
    if (! tableFor (half, table))
    {
        state.SkipWithError ("kernel level not available");
        return;
    }
    SequenceBundle bundle;
    for (int i = 0; i < 40; ++i)
        bundle.phonemes[symbolName (i)] = i;
    bundle.phonemeCount = 40;
    bundle.minPhonemeDuration = 0.01f;
    bundle.maxPhonemeDuration = 2.0f;
    bundle.precedingContext = 1;
    bundle.followingContext = 1;
    bundle.framePeriod = 0.005f;
    const int Wf = EntryFeatureWidth (bundle);
    auto shape = realisticShape (Wf + 4);
    shape.conditioningWidth = 0;
    const auto doc = voicegen::NetworkDocument (shape, voicegen::NetworkSeededTensors (shape, 2u, 0.1f));
    ScopedArena arena (64 << 20);
    LoadNetworkWeightsWithKernels (bundle.mainNetwork, doc, arena.arena, 1, table);

    // 3 minutes of 100 ms phoneme entries
    std::vector<SequenceEntry> entries;
    for (int i = 0; i < 1800; ++i)
        entries.push_back ({ i * 0.1, (i + 1) * 0.1, symbolName (i % 40), 0 });
    std::vector<float> output;
    int32_t frames = 0;
    for (auto _ : state)
    {
        ScopedArena run (8 << 20);
        NetworkState states[2] {};
        NetworkStateCreate (bundle.mainNetwork, states[1], run.arena);
        SequenceForward (output, bundle, entries.data(), int32_t (entries.size()), frames, states);
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["frames"] = frames;
    state.counters["frames_per_s"] =
        benchmark::Counter (double (frames), benchmark::Counter::kIsIterationInvariantRate);
}
}   // namespace

BENCHMARK_CAPTURE (BM_NetworkStep, fp16, true);
BENCHMARK_CAPTURE (BM_NetworkStep, fp32, false);
BENCHMARK (BM_NetworkProductsOpenBlas);
BENCHMARK_CAPTURE (BM_SequenceForward3Minutes, fp16, true)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (BM_SequenceForward3Minutes, fp32, false)->Unit (benchmark::kMillisecond)->Iterations (2);

BENCHMARK_MAIN();
