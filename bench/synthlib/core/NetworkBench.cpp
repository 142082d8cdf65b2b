// The frame step of a network of realistic size (residual 128, 16 blocks, kernel 2, dilations
// doubling to 128 twice, conditioning 16, skip and post width 128, centred) as microseconds per
// frame and as a share of a 5 ms frame, for half and float weight storage. The reference does the
// same work per frame with OpenBLAS sgemv (one thread) for every product, in each of its layouts:
// the same rings and taps, biases, gates, skip delays and activations, with our fast activation
// functions (so only the products differ); its result is checked against ours.
// Whole-sequence inference over 3 minutes of 5 ms frames (36,000 frames) is timed beside the same
// network stepped frame by frame with the warm-up and latency rules, and the largest difference
// between the two is printed with the tolerance it must stay within.
// Run it pinned: taskset -c 3 bench_network
#include <cblas.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/CollectingReporter.h"
#include "bench/support/PairedMinima.h"
#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/SequenceInference.h"
#include "tools/voicegen/NetworkBuilder.h"

using namespace Dorn;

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
    // The list is cleared first because the blocks come from these pushes alone: two stacks of 1,
    // 2, 4 up to 128 give 8 dilations each, so 16 blocks.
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
    // Level 0 is tried first for both precisions. When it initialises, a float request only
    // relabels the table as level 1, so half and float runs share the same kernels and differ in
    // weight storage.
    if (KernelTableInitForLevel (t, 0))
    {
        if (! half)
            t.level = 1;
        return true;
    }
    // Without level 0 a request for halves fails instead of quietly measuring floats. The callers
    // see this as ok == false and skip the benchmark.
    return ! half && KernelTableInitForLevel (t, 1);
}

// Builds "p0", "p1" and so on. The phoneme map and the entry list of SequenceFixture both take
// their names from here, so each entry's symbol is found in the map.
std::string symbolName (int i)
{
    std::string s (1, 'p');
    s += std::to_string (i);
    return s;
}

/** A loaded frame-step network with its state. */
struct StepFixture
{
    explicit StepFixture (bool half)
    {
        ok = tableFor (half, table);
        if (! ok)
            return;
        // The input width 8 has to match the size of the in vector below, as 16, 128 and 64 of
        // cond, skip and out match the conditioning, skip and output widths in realisticShape.
        const auto shape = realisticShape (8);
        const auto doc = voicegen::NetworkDocument (shape, voicegen::NetworkSeededTensors (shape, 1u, 0.1f));
        LoadNetworkWeightsWithKernels (net, doc, arena.arena, 1, table);
        NetworkStateCreate (net, state, arena.arena);
    }
    void run (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // Only the first input changes, cycling through 0, 0.05 up to 0.75 every 16 frames.
            // BlasFixture::run repeats this pattern exactly, so two fixtures that both start at
            // frame 0 see the same inputs and can be compared frame by frame.
            in[0] = float (frame++ & 15) * 0.05f;
            NetworkStep (net, state, in.data(), cond.data(), skip.data(), 0);
            NetworkOutputStep (net, state, skip.data(), out.data());
            benchmark::DoNotOptimize (out.data());
        }
    }
    KernelTable table;
    bool ok = false;
    // Both the weight load and the state creation in the constructor draw on this 64 MiB arena, so
    // it has to live as long as net and state are used.
    ScopedArena arena { 64 << 20 };
    Network net {};
    NetworkState state {};
    std::vector<float> in = std::vector<float> (8, 0.1f), cond = std::vector<float> (16, 0.2f),
                       skip = std::vector<float> (128), out = std::vector<float> (64);
    int frame = 0;
};

// ---- the OpenBLAS reference frame step ------------------------------------------------------

/** One weight matrix as plain floats, in the layout the reference runs. */
struct Dense
{
    int rows = 0, cols = 0;
    std::vector<float> w;
};

// Unpacks a weight matrix element by element through getFloat. The matrix must be a BlockMatrix32,
// which is why the reference is built only from networks loaded with float storage.
Dense denseOf (const BlockMatrix* m, bool rowMajor)
{
    const auto* f = dynamic_cast<const BlockMatrix32*> (m);
    Dense d { m->rows, m->cols, std::vector<float> (size_t (m->rows) * size_t (m->cols)) };
    for (int r = 0; r < d.rows; ++r)
        for (int c = 0; c < d.cols; ++c)
            d.w[rowMajor ? size_t (r) * size_t (d.cols) + size_t (c) : size_t (c) * size_t (d.rows) + size_t (r)] =
                f->getFloat (r, c);
    return d;
}

/** History rows of one width, a power of two of them. */
struct Ring
{
    Ring (int width, int atLeastRows)
        : width (width)
    {
        // Rounding up to a power of two lets a bit mask replace the modulo. For example, 129 rows
        // asked for become 256, with mask 255.
        int rows = 1;
        while (rows < atLeastRows)
            rows *= 2;
        mask = rows - 1;
        data.assign (size_t (rows) * size_t (width), 0.0f);
    }
    void write (const float* v)
    {
        std::copy (v, v + width, data.begin() + std::ptrdiff_t (size_t (counter & mask) * size_t (width)));
        ++counter;
    }
    const float* ago (int k) const
    {
        // Row 0 ago is the one written last. The unsigned subtraction may wrap below zero and the
        // mask still picks a valid row: with 4 rows and nothing written, ago (0) gives index 3,
        // which is still zero, so history before the first frame reads as silence. k must stay
        // below the row count, or a newer row comes back instead.
        return data.data() + size_t ((counter - 1 - unsigned (k)) & mask) * size_t (width);
    }
    int width;
    unsigned counter = 0, mask = 0;
    std::vector<float> data;
};

/** The frame step and output step of NetworkStep / NetworkOutputStep with OpenBLAS products. */
struct BlasNetwork
{
    // Copies the weights and biases out of a loaded network and sizes the rings and work buffers
    // once, so that stepping allocates nothing. Skip, post and final layers are taken from index 0
    // only, which fits the single group of realisticShape.
    BlasNetwork (const Network& net, bool rowMajor)
        : n (net)
        , order (rowMajor ? CblasRowMajor : CblasColMajor)
        , input (net.inputWidth, net.inputTaps)
    {
        auto dense = [&] (const BlockMatrix* m) { return denseOf (m, rowMajor); };
        auto bias = [] (const DenseMatrix& b) { return std::vector<float> (b.data, b.data + b.cols * b.rows); };
        for (int t = 0; t < net.inputTaps; ++t)
            inputTaps.push_back (dense (net.input.taps[t]));
        inputBias = bias (net.input.bias);
        for (int l = 0; l < net.blockCount; ++l)
        {
            Block b;
            for (int k = 0; k < net.kernelSize; ++k)
                b.taps.push_back (dense (net.blocks[l].dilated.taps[k]));
            b.bias = bias (net.blocks[l].dilated.bias);
            if (net.conditioningWidth > 0)
                b.conditioning = dense (net.blocks[l].conditioning);
            b.skip = dense (net.blocks[l].skip[0]);
            blocks.push_back (std::move (b));
            // The oldest tap reads (kernelSize - 1) * dilation frames back, and the current frame
            // needs a row too. With kernel 2 and dilation 128 that is 129 rows, held in a ring of
            // 256.
            blockRings.emplace_back (net.residualWidth, (net.kernelSize - 1) * net.dilations[l] + 1);
            // Holds this block's skip rows until the later blocks have caught up. The lag that
            // step() reads must fit in this length.
            skipRings.emplace_back (net.skipWidth, net.skipRingLengths[l + 1] + 1);
        }
        for (int m = 0; m < net.postLayerCount; ++m)
        {
            post.push_back (dense (net.postLayers[0][m].taps[0]));
            postBias.push_back (bias (net.postLayers[0][m].bias));
        }
        finalLayer = dense (net.finalLayers[0][0]);
        outputBias = bias (net.outputBias);
        const int R = net.residualWidth;
        // The work buffers serve several stages. workA takes the input layer's result and workB
        // the 2 * R values before the gate, then both take turns as post layer outputs, so each is
        // sized for its largest use.
        workA.resize (size_t (std::max ({ R, net.postWidth, net.skipWidth })));
        workB.resize (size_t (std::max (2 * R, net.postWidth)));
        skipSum.resize (size_t (net.skipWidth));
    }

    // Computes y = d * x + beta * y. A beta of 0 overwrites y whatever it held, and 1 adds to it,
    // which is how the callers sum several taps into one buffer. The leading dimension is the
    // length of one stored line: the columns in row-major order, the rows in column-major order.
    void gemv (const Dense& d, const float* x, float* y, float beta) const
    {
        cblas_sgemv (order, CblasNoTrans, d.rows, d.cols, 1.0f, d.w.data(), order == CblasRowMajor ? d.cols : d.rows, x,
                     1, beta, y, 1);
    }

    /** The skip or post activation as the frame step applies it. */
    void activate (Activation a, const float* in, float* out, int count) const
    {
        using namespace FastActivation;
        // Works on four floats at a time, so count must be a multiple of 4 and both buffers must
        // hold that many. Each group is loaded before it is stored, so in and out may be the same
        // buffer, as outputStep uses it.
        for (int j = 0; j < count; j += 4)
        {
            const __m128 x = _mm_loadu_ps (in + j);
            _mm_storeu_ps (out + j, a == Activation::tanh ? tanhx4 (x) : n.clip ? clippedLeakyx4 (x) : leakyx4 (x));
        }
    }

    static void addBias (const std::vector<float>& b, float* y)
    {
        for (size_t j = 0; j < b.size(); ++j)
            y[j] += b[j];
    }

    // Advances the reference by one frame: input taps, then each gated block in order, then the
    // sum of delayed skip rows. The order matters because each block reads the ring that the stage
    // before it has written in this same frame.
    void step (const float* in, const float* conditioning, float* skipOut)
    {
        using namespace FastActivation;
        const int R = n.residualWidth, L = n.blockCount, S = n.skipWidth;
        // Written before the taps are read, so tap 0 sees the current frame and tap t the one t
        // frames earlier.
        input.write (in);
        for (int t = 0; t < n.inputTaps; ++t)
            gemv (inputTaps[size_t (t)], input.ago (t), workA.data(), t == 0 ? 0.0f : 1.0f);
        addBias (inputBias, workA.data());
        blockRings[0].write (workA.data());
        for (int l = 0; l < L; ++l)
        {
            const Block& b = blocks[size_t (l)];
            // The taps read this block's input at lags 0, dilation, 2 * dilation and so on. With
            // kernel 2 and dilation 8 these are the current frame and the one 8 frames back.
            for (int k = 0; k < n.kernelSize; ++k)
                gemv (b.taps[size_t (k)], blockRings[size_t (l)].ago (k * n.dilations[l]), workB.data(),
                      k == 0 ? 0.0f : 1.0f);
            addBias (b.bias, workB.data());
            if (n.conditioningWidth > 0)
                gemv (b.conditioning, conditioning, workB.data(), 1.0f);
            // The gate multiplies tanh of the first R values by the sigmoid of the second R
            // values. The product replaces the first half in place, which is safe for later groups
            // because each j writes only the four slots it has just read.
            for (int j = 0; j < R; j += 4)
                _mm_storeu_ps (workB.data() + j,
                               _mm_mul_ps (tanhx4 (_mm_loadu_ps (workB.data() + j)),
                                           sigmoidx4 (_mm_loadu_ps (workB.data() + R + j))));
            // The gated result is the next block's input as it stands. The last block has no
            // successor and so no ring to write; it contributes through its skip product only.
            if (l < L - 1)
                blockRings[size_t (l + 1)].write (workB.data());
            // skipSum is only scratch space here. Its row is copied into the ring before the next
            // block overwrites it.
            gemv (b.skip, workB.data(), skipSum.data(), 0.0f);
            skipRings[size_t (l)].write (skipSum.data());
        }
        // The buffer still holds the last block's skip row, so it must be cleared before it
        // becomes the running total.
        std::fill (skipSum.begin(), skipSum.end(), 0.0f);
        const int last = n.centringDelays[L];
        for (int l = 0; l < L; ++l)
        {
            // Lines up the blocks in time. The last block has lag 0 and is read from the row just
            // written, while an earlier block is read back by the difference between its centring
            // delay and the last one. With delays of 10 for a block and 25 for the last, its row
            // from 15 frames ago is used.
            const float* row = skipRings[size_t (l)].ago (last - n.centringDelays[l + 1]);
            for (int j = 0; j < S; ++j)
                skipSum[size_t (j)] += row[j];
        }
        activate (n.skipActivation, skipSum.data(), skipOut, S);
    }

    void outputStep (const float* skipOut, float* out)
    {
        const int H = n.postWidth;
        // Consecutive post layers alternate between the two buffers, because a product must not
        // write into the vector it reads. Both are free here, as step() leaves nothing in them
        // that the next frame needs.
        float* buffers[2] = { workA.data(), workB.data() };
        const float* x = skipOut;
        for (size_t m = 0; m < post.size(); ++m)
        {
            float* y = buffers[m % 2];
            gemv (post[m], x, y, 0.0f);
            addBias (postBias[m], y);
            activate (n.postActivation, y, y, H);
            x = y;
        }
        gemv (finalLayer, x, out, 0.0f);
        addBias (outputBias, out);
    }

    struct Block
    {
        std::vector<Dense> taps;
        std::vector<float> bias;
        Dense conditioning, skip;
    };
    // Held by reference, since the steps read widths, dilations and delays from it on each frame.
    // The network must therefore outlive this object.
    const Network& n;
    CBLAS_ORDER order;
    Ring input;
    std::vector<Dense> inputTaps, post;
    std::vector<float> inputBias, outputBias;
    std::vector<std::vector<float>> postBias;
    std::vector<Block> blocks;
    std::vector<Ring> blockRings, skipRings;
    Dense finalLayer;
    std::vector<float> workA, workB, skipSum;
};

/** The reference on the float network of a StepFixture, stepping the same inputs. */
struct BlasFixture
{
    BlasFixture (const Network& net, bool rowMajor)
        : blas (net, rowMajor)
    {
    }
    void run (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            in[0] = float (frame++ & 15) * 0.05f;
            blas.step (in.data(), cond.data(), skip.data());
            blas.outputStep (skip.data(), out.data());
            benchmark::DoNotOptimize (out.data());
        }
    }
    BlasNetwork blas;
    std::vector<float> in = std::vector<float> (8, 0.1f), cond = std::vector<float> (16, 0.2f),
                       skip = std::vector<float> (128), out = std::vector<float> (64);
    int frame = 0;
};

// Loads the float network on first use and keeps it until the program ends. The OpenBLAS
// benchmarks borrow its weights for both layouts, so repeated calls by the benchmark library do
// not load it again.
StepFixture& floatNetwork()
{
    static StepFixture f (false);
    return f;
}

/** Wall time per frame of the timed loop, in microseconds and as a share of a 5 ms frame. */
void reportFrames (benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    // At least one iteration is assumed, so the division is always defined.
    const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count()
        / double (std::max<benchmark::IterationCount> (state.iterations(), 1));
    state.counters["us_per_frame"] = us;
    // A 5 ms frame is 5000 us, so dividing by 50 gives percent: 25 us per frame is 0.5 %.
    state.counters["pct_of_5ms"] = us / 50.0;
}

void BM_NetworkStep (benchmark::State& state, bool half)
{
    StepFixture f (half);
    if (! f.ok)
    {
        state.SkipWithError ("kernel level not available");
        return;
    }
    // The clock starts after the fixture is built, which keeps weight loading out of the figure.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        f.run (1);
    reportFrames (state, start);
}

void BM_NetworkStepOpenBlas (benchmark::State& state, bool rowMajor)
{
    if (! floatNetwork().ok)
    {
        state.SkipWithError ("kernel level not available");
        return;
    }
    BlasFixture f (floatNetwork().net, rowMajor);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        f.run (1);
    reportFrames (state, start);
}

// ---- whole-sequence inference ----------------------------------------------------------------

struct SequenceFixture
{
    explicit SequenceFixture (bool half)
    {
        ok = tableFor (half, table);
        if (! ok)
            return;
        // The bundle fields are filled in before EntryFeatureWidth is asked for the width, since
        // that call takes the bundle.
        for (int i = 0; i < 40; ++i)
            bundle.phonemes[symbolName (i)] = i;
        bundle.phonemeCount = 40;
        bundle.minPhonemeDuration = 0.01f;
        bundle.maxPhonemeDuration = 2.0f;
        bundle.precedingContext = 1;
        bundle.followingContext = 1;
        bundle.framePeriod = 0.005f;
        // The extra 4 inputs are the position values that stepFrames appends to each entry's
        // features. Conditioning is switched off on the next line, which is why the frame steps
        // can pass a null conditioning pointer.
        auto shape = realisticShape (EntryFeatureWidth (bundle) + 4);
        shape.conditioningWidth = 0;
        const auto doc = voicegen::NetworkDocument (shape, voicegen::NetworkSeededTensors (shape, 2u, 0.1f));
        LoadNetworkWeightsWithKernels (bundle.mainNetwork, doc, arena.arena, 1, table);
        // 3 minutes of 100 ms phoneme entries
        for (int i = 0; i < 1800; ++i)
            entries.push_back ({ i * 0.1, (i + 1) * 0.1, symbolName (i % 40), 0 });
    }

    // Each call builds a new arena and state, so no history carries over between runs and the cost
    // of that setup is part of the measured time. Only states[1] is created; states[0] goes in
    // zeroed.
    std::vector<float> forward (int32_t& frames) const
    {
        ScopedArena run (8 << 20);
        NetworkState states[2] {};
        NetworkStateCreate (bundle.mainNetwork, states[1], run.arena);
        std::vector<float> output;
        SequenceForward (output, bundle, entries.data(), int32_t (entries.size()), frames, states);
        return output;
    }

    /** The same phrase through the frame step: entry features, the frame grid and its four position
        values, a warm-up on frame 0, then every frame and the latency's repeats of the last. */
    std::vector<float> stepFrames() const
    {
        const Network& net = bundle.mainNetwork;
        std::vector<float> features;
        EntryFeatures (features, bundle, entries.data(), int32_t (entries.size()));
        const int W = EntryFeatureWidth (bundle);
        const int F = FrameCountTrunc (entries.back().end, bundle.framePeriod);
        std::vector<std::vector<float>> rows;
        int first = 0;
        for (size_t e = 0; e < entries.size(); ++e)
        {
            const double start = entries[e].start, end = entries[e].end;
            // Each entry takes the frames from the previous entry's limit up to its own end,
            // clamped to the total F. Using one shared limit means that no frame is given to two
            // entries.
            const int g = std::min (F, FrameCountCeil (std::max (end, 0.0), bundle.framePeriod));
            // How far the entry's first frame lies after its start time. Adding it to the time
            // since that frame gives t, the time since the entry's start.
            const double lead = double (first) * double (bundle.framePeriod) - start;
            for (int f = std::max (first, 0); f < g; ++f)
            {
                const float t = float (double (float (f - first) * bundle.framePeriod) + lead), d = float (end - start);
                std::vector<float> row (features.begin() + std::ptrdiff_t (e * size_t (W)),
                                        features.begin() + std::ptrdiff_t ((e + 1) * size_t (W)));
                const float r = t / d;
                // Relative position, its complement, a value that fades after the start and one
                // that rises towards the end. For t = 0.025 and d = 0.1 they are 0.25, 0.75, 1 -
                // tanh (0.25) = 0.755 and tanh (-0.75) + 1 = 0.365.
                row.insert (row.end(),
                            { r, 1.0f - r, 1.0f - std::tanh (10.0f * t), std::tanh (10.0f * (t - d)) + 1.0f });
                rows.push_back (std::move (row));
            }
            first = g;
        }
        ScopedArena run (8 << 20);
        NetworkState state {};
        NetworkStateCreate (net, state, run.arena);
        const int warmup = NetworkWarmupSteps (net), lat = NetworkLatency (net), O = net.groupOutputWidths[0];
        std::vector<float> skip (size_t (net.skipWidth)), out (static_cast<size_t> (O)), result;
        result.reserve (size_t (F) * size_t (O));
        // Fills the network's history with frame 0 before anything is kept. No output step is
        // needed, as these results are thrown away.
        for (int i = 0; i < warmup; ++i)
            NetworkStep (net, state, rows[0].data(), nullptr, skip.data(), 0);
        // The output trails the input by lat steps, so the first lat outputs are dropped and the
        // last row is fed again to push out the end. With F = 10 and lat = 3, steps 3 to 12 are
        // kept and steps 10 to 12 repeat row 9, which gives exactly F frames.
        for (int i = 0; i < F + lat; ++i)
        {
            NetworkStep (net, state, rows[size_t (std::min (i, F - 1))].data(), nullptr, skip.data(), 0);
            NetworkOutputStep (net, state, skip.data(), out.data());
            if (i >= lat)
                result.insert (result.end(), out.begin(), out.end());
        }
        return result;
    }

    KernelTable table;
    bool ok = false;
    SequenceBundle bundle;
    ScopedArena arena { 64 << 20 };
    std::vector<SequenceEntry> entries;
};

// Both precisions are built on the first call, whichever is asked for, and then shared by the
// benchmarks and the summary. The benchmarks call this before their timed loop, so the setup is
// not measured.
const SequenceFixture& sequenceFixture (bool half)
{
    static const SequenceFixture h (true), f (false);
    return half ? h : f;
}

void BM_SequenceForward3Minutes (benchmark::State& state, bool half)
{
    const auto& f = sequenceFixture (half);
    if (! f.ok)
    {
        state.SkipWithError ("kernel level not available");
        return;
    }
    int32_t frames = 0;
    for (auto _ : state)
    {
        auto output = f.forward (frames);
        benchmark::DoNotOptimize (output.data());
    }
    state.counters["frames"] = frames;
    // The rate flag makes the library multiply by the iteration count and divide by the elapsed
    // time, so the value given is the frames of one iteration.
    state.counters["frames_per_s"] =
        benchmark::Counter (double (frames), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FrameStepping3Minutes (benchmark::State& state, bool half)
{
    const auto& f = sequenceFixture (half);
    if (! f.ok)
    {
        state.SkipWithError ("kernel level not available");
        return;
    }
    for (auto _ : state)
    {
        auto output = f.stepFrames();
        benchmark::DoNotOptimize (output.data());
    }
}
}   // namespace

BENCHMARK_CAPTURE (BM_NetworkStep, fp16, true);
BENCHMARK_CAPTURE (BM_NetworkStep, fp32, false);
BENCHMARK_CAPTURE (BM_NetworkStepOpenBlas, rowMajor, true);
BENCHMARK_CAPTURE (BM_NetworkStepOpenBlas, colMajor, false);
// The capture name and the iteration count become part of the benchmark's name. printSummary looks
// the results up by that full name, so a change here must be repeated there.
BENCHMARK_CAPTURE (BM_SequenceForward3Minutes, fp16, true)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (BM_SequenceForward3Minutes, fp32, false)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK_CAPTURE (BM_FrameStepping3Minutes, fp16, true)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (BM_FrameStepping3Minutes, fp32, false)->Unit (benchmark::kMillisecond)->Iterations (1);

namespace
{
/** Largest difference of a against b relative to the larger of |b| and the typical size of b's
    values (its RMS), so that values near zero do not blow the figure up. */
double largestRelativeDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    // Outputs of different lengths, or an empty reference, count as a complete mismatch and give a
    // figure far above any tolerance.
    if (a.size() != b.size() || b.empty())
        return 1e30;
    double sumSquares = 0.0;
    for (float v : b)
        sumSquares += double (v) * v;
    const double rms = std::sqrt (sumSquares / double (b.size()));
    double worst = 0.0;
    // With an RMS of 0.5, a value of 0.011 against 0.001 gives 0.01 / 0.5 = 0.02, where dividing
    // by the value itself would give 10.
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max (worst, std::fabs (double (a[i]) - b[i]) / std::max (std::fabs (double (b[i])), rms));
    return worst;
}

// Runs after the registered benchmarks. The frame step section measures again with fixtures of its
// own, while the sequence section takes its times from the reporter and only computes the
// difference anew.
void printSummary (const qobench::CollectingReporter& reporter)
{
    std::printf ("\nFrame step, us per frame (%s)\n", qobench::loadAverages().c_str());
    StepFixture half (true);
    StepFixture& single = floatNetwork();
    if (half.ok && single.ok)
    {
        BlasFixture row (single.net, true), col (single.net, false);
        // the reference must compute what ours computes
        StepFixture check (false);
        // The comparison has its own pair of fixtures, because both sides must start at frame 0
        // with empty history and advance together. The worst value is an absolute difference, not
        // a relative one.
        BlasFixture checkBlas (check.net, true);
        double worst = 0.0;
        for (int i = 0; i < 300; ++i)
        {
            check.run (1);
            checkBlas.run (1);
            for (size_t j = 0; j < check.out.size(); ++j)
                worst = std::max (worst, double (std::fabs (check.out[j] - checkBlas.out[j])));
        }
        // The results come back in the order of this list and in seconds per frame, hence the
        // factor 1e6 below.
        const auto t = qobench::pairedMinima ({ [&] (int c) { half.run (c); }, [&] (int c) { single.run (c); },
                                                [&] (int c) { row.run (c); }, [&] (int c) { col.run (c); } },
                                              200, 20);
        // Our step is set against the faster of the two layouts. A ratio above 1 means that ours
        // is quicker: 30 us against 20 us prints 1.50.
        const double blas = std::min (t[2], t[3]);
        std::printf ("%-34s %10s %10s\n", "paired minima", "us/frame", "BLAS/ours");
        std::printf ("%-34s %10.2f %10.2f\n", "ours, half weights", t[0] * 1e6, blas / t[0]);
        std::printf ("%-34s %10.2f %10.2f\n", "ours, float weights", t[1] * 1e6, blas / t[1]);
        std::printf ("%-34s %10.2f\n", "OpenBLAS row-major", t[2] * 1e6);
        std::printf ("%-34s %10.2f\n", "OpenBLAS column-major", t[3] * 1e6);
        std::printf ("reference against ours (float weights, 300 frames): largest difference %.2g\n", worst);
    }

    std::printf ("\nWhole-sequence inference, 3 minutes (36,000 frames)\n");
    for (bool h : { true, false })
    {
        const char* tag = h ? "fp16" : "fp32";
        const double forward = reporter.seconds (std::string ("BM_SequenceForward3Minutes/") + tag + "/iterations:2");
        const double stepped = reporter.seconds (std::string ("BM_FrameStepping3Minutes/") + tag + "/iterations:1");
        const auto& f = sequenceFixture (h);
        // Without a recorded forward time there is nothing to report, and the slow stepped run for
        // the comparison is spared.
        if (! f.ok || forward <= 0.0)
            continue;
        int32_t frames = 0;
        const double difference = largestRelativeDifference (f.forward (frames), f.stepFrames());
        std::printf ("%s: SequenceForward %.3f s, frame stepping %.3f s (%.2fx); largest relative difference %.2g "
                     "(tolerance 1e-4)\n",
                     tag, forward, stepped, stepped > 0.0 ? stepped / forward : 0.0, difference);
    }
}
}   // namespace

int main (int argc, char** argv)
{
    // Set before any product runs, so that the reference is compared on one thread.
    openblas_set_num_threads (1);
    benchmark::Initialize (&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is a mistake on the
    // command line and ends the program before the long runs.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter);
    benchmark::Shutdown();
    return 0;
}
