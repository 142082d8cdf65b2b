// The neural vocoder generator on a realistic model (256 channels, 25 features, kernels 3 and 3,
// rates 5, 4, 4, 2 with upsampling kernels 2r, dilations 1, 3, 5): one and sixteen frames a call,
// half weights at level 0 and floats at level 1, in samples per second and times real time. Beside
// it, in the same run, the same convolution products through OpenBLAS sgemm on one thread (every
// layer's gathered rows times its tap matrices as one product per layer, the transposed layers' phases
// side by side; the faster of two layouts), and the whole vocoder stream step with timbre networks.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/CollectingReporter.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/core/VocoderModel.h"
#include "synthlib/realtime/VocoderGenerator.h"
#include "synthlib/realtime/VocoderStream.h"
#include "tools/voicegen/NetworkBuilder.h"
#include "tools/voicegen/VocoderModelBuilder.h"

extern "C" void openblas_set_num_threads (int);

using namespace Dorn;

namespace
{
voicegen::VocoderModelShape realisticShape()
{
    voicegen::VocoderModelShape shape;   // the builder's defaults are the realistic vocoder
    shape.featureCount = 25;
    return shape;
}

std::unique_ptr<VocoderModel> loadModel (int level)
{
    const auto shape = realisticShape();
    const std::string text =
        picojson::value (voicegen::VocoderModelDocument (shape, voicegen::VocoderSeededTensors (shape, 7, 1.0f)))
            .serialize();
    KernelTable table;
    if (! KernelTableInitForLevel (table, level))
        return nullptr;
    return std::unique_ptr<VocoderModel> (VocoderModelLoadWithKernels (text.data(), int64_t (text.size()), table));
}

std::vector<float> randomValues (size_t n, uint32_t seed, float scale)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-scale, scale);
    std::vector<float> v (n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

void setRates (benchmark::State& state, int frames)
{
    state.counters["samples/s"] = benchmark::Counter (160.0 * frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["xRT"] =
        benchmark::Counter (160.0 * frames / 32000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VocoderFrame (benchmark::State& state)
{
    const int level = int (state.range (0)), frames = int (state.range (1));
    const auto model = loadModel (level);
    if (model == nullptr)
    {
        state.SkipWithError ("level not available on this machine");
        return;
    }
    std::unique_ptr<VocoderState, void (*) (VocoderState*)> st (VocoderStateCreate (*model),
                                                                [] (VocoderState* s) { VocoderStateRelease (s); });
    const std::vector<float> f0 (size_t (frames), 200.0f);
    const auto features = randomValues (size_t (frames) * 25, 3, 1.0f);
    std::vector<float> samples (size_t (frames) * 160);
    for (auto _ : state)
    {
        VocoderFrameInput in { frames, f0.data(), features.data() };
        VocoderFrameOutput out { frames * 160, samples.data() };
        VocoderFrame (*st, in, out);
        benchmark::DoNotOptimize (samples.data());
    }
    setRates (state, frames);
}

/** One product of the reference: rows x depth (gathered rows) times depth x cols (the taps). */
struct Product
{
    int rows, depth, cols;
    std::vector<float> a, b, c;
};

/** The vocoder's convolution products for a call of `frames` frames, as one sgemm per layer. */
std::vector<Product> vocoderProducts (int frames)
{
    const auto s = realisticShape();
    const int M = s.channels, K = s.kernelSize, D = s.featureCount;
    std::vector<Product> list;
    auto add = [&] (int rows, int depth, int cols) { list.push_back ({ rows, depth, cols, {}, {}, {} }); };
    add (frames, D * K, M);      // input convolution
    add (160 * frames, K, 16);   // source convolution
    int rate = 160;
    for (int j = 0; j < 3; ++j)   // down-sampling layers
    {
        const int i = 3 - j, stride = s.upsampleFactors[size_t (i)];
        rate /= stride;
        add (rate * frames, (M >> (i + 1)) * s.upsampleKernelSizes[size_t (i)], M >> i);
    }
    rate = 1;
    for (int st = 0; st < 4; ++st)
    {
        const int r = s.upsampleFactors[size_t (st)], q = s.upsampleKernelSizes[size_t (st)] / r;
        const int in = M >> st, out = M >> (st + 1);
        add (rate * frames, in * q, out * r);   // the transposed layer: every phase side by side
        rate *= r;
        for (int u = 0; u < 6; ++u)   // three units of two convolutions
            add (rate * frames, out * K, out);
    }
    add (160 * frames, 16 * K, 1);   // output convolution
    for (auto& p : list)
    {
        p.a = randomValues (size_t (p.rows) * size_t (p.depth), 1, 1.0f);
        p.b = randomValues (size_t (p.depth) * size_t (p.cols), 2, 0.1f);
        p.c.assign (size_t (p.rows) * size_t (p.cols), 0.0f);
    }
    return list;
}

/** layout 0: C (steps x outputs) = A (steps x depth) B (depth x outputs), row-major; layout 1: the
    weights as outputs x depth, C = W A^T (outputs x steps). */
void BM_OpenBlasProducts (benchmark::State& state)
{
    const int frames = int (state.range (0)), layout = int (state.range (1));
    auto products = vocoderProducts (frames);
    for (auto _ : state)
    {
        for (auto& p : products)
        {
            if (layout == 0)
                cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasNoTrans, p.rows, p.cols, p.depth, 1.0f, p.a.data(),
                             p.depth, p.b.data(), p.cols, 1.0f, p.c.data(), p.cols);
            else
                cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasTrans, p.cols, p.rows, p.depth, 1.0f, p.b.data(),
                             p.depth, p.a.data(), p.depth, 1.0f, p.c.data(), p.rows);
            benchmark::DoNotOptimize (p.c.data());
        }
    }
    setRates (state, frames);
}

/** A timbre model's frame networks for the stream: 25 vocoder features in 4 chunks. */
struct StreamRig
{
    StreamRig()
    {
        model = loadModel (bestLevel());
        voicegen::NetworkShape mainShape;
        mainShape.groupInputWidths = { 25 };
        mainShape.groupOutputWidths = { 100 };
        mainShape.conditioningWidth = 32;
        mainShape.embeddingWidth = 4;
        mainShape.embeddingRows = 2;
        mainShape.residualWidth = 64;
        mainShape.skipWidth = 64;
        mainShape.postWidth = 64;
        mainShape.kernelSize = 2;
        mainShape.dilations = { 1, 2, 4, 8, 1, 2, 4, 8 };
        mainDoc = voicegen::NetworkDocument (mainShape, voicegen::NetworkSeededTensors (mainShape, 5, 0.1f));
        LoadNetworkWeights (main, mainDoc, arena.arena, 0);
        voicegen::NetworkShape preShape = mainShape;
        preShape.groupInputWidths = { 32 };
        preShape.groupOutputWidths = { 32 };
        preShape.conditioningWidth = 0;
        preShape.embeddingWidth = 0;
        preShape.embeddingRows = 0;
        preShape.dilations = { 1, 2, 4 };
        preDoc = voicegen::NetworkDocument (preShape, voicegen::NetworkSeededTensors (preShape, 6, 0.1f));
        LoadNetworkWeights (pre, preDoc, arena.arena, 0);
        ranges.push_back ({ std::vector<float> (25, -1.0f), std::vector<float> (25, 1.0f) });
        VocoderStreamSetup (stream, main, &pre, arena.arena, *model, ranges, 0.0f, { { 1, 16 }, { 3, 4 } }, 4, 160, 30);
    }
    ~StreamRig() { VocoderStreamRelease (stream); }

    static int bestLevel()
    {
        KernelTable t;
        KernelTableInit (t);
        return t.level;
    }

    std::unique_ptr<VocoderModel> model;
    ScopedArena arena { 8 << 20 };
    picojson::object mainDoc, preDoc;
    Network main {}, pre {};
    std::vector<TensorPair> ranges;
    VocoderStream stream;
};

void BM_VocoderStreamStep (benchmark::State& state)
{
    StreamRig rig;
    const auto row = randomValues (30, 4, 1.0f);
    float samples[160];
    int frame = 0;
    for (auto _ : state)
    {
        VocoderStreamStep (rig.stream, row.data(), frame % 2, samples, 100.0f * float (frame % 12), 0.1f, 0.05f, 0.2f);
        benchmark::DoNotOptimize (samples);
        ++frame;
    }
    setRates (state, 1);
}
}   // namespace

BENCHMARK (BM_VocoderFrame)->ArgsProduct ({ { 0, 1 }, { 1, 16 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OpenBlasProducts)->ArgsProduct ({ { 1, 16 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_VocoderStreamStep)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    openblas_set_num_threads (1);
    benchmark::Initialize (&argc, argv);
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    auto seconds = [&] (const std::string& name) { return reporter.cpuSeconds (name); };
    std::printf (
        "\nVocoder frame against the OpenBLAS products (one thread; ratio = ours / OpenBLAS, below 1 is faster)\n");
    std::printf ("%-28s %12s %10s %12s %8s\n", "case", "us/frame", "x real", "BLAS us/fr", "ratio");
    for (const int frames : { 1, 16 })
    {
        const double blas0 = seconds ("BM_OpenBlasProducts/" + std::to_string (frames) + "/0");
        const double blas1 = seconds ("BM_OpenBlasProducts/" + std::to_string (frames) + "/1");
        const double blas = blas0 > 0 && blas1 > 0 ? std::min (blas0, blas1) : std::max (blas0, blas1);
        for (const int level : { 0, 1 })
        {
            const double ours = seconds ("BM_VocoderFrame/" + std::to_string (level) + "/" + std::to_string (frames));
            if (ours <= 0.0)
                continue;
            const std::string name = std::string (level == 0 ? "halves, level 0" : "floats, level 1") + ", "
                + std::to_string (frames) + (frames == 1 ? " frame" : " frames");
            std::printf ("%-28s %12.1f %10.1f %12.1f %8.2f\n", name.c_str(), 1e6 * ours / frames, 0.005 * frames / ours,
                         1e6 * blas / frames, blas > 0 ? ours / blas : 0.0);
        }
    }
    const double step = seconds ("BM_VocoderStreamStep");
    if (step > 0)
        std::printf ("%-28s %12.1f %10.1f\n", "stream step", 1e6 * step, 0.005 / step);
    return 0;
}
