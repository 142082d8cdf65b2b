// Block matrix times vector (float and half storage, through the kernel table) side by side with
// OpenBLAS cblas_sgemv on one thread in both of its layouts (row-major and column-major, the
// faster of the two is the reference), square sizes 96 to 8192, so that the largest stream their
// weights from main memory. Both sides' weights are advised onto large pages the same way (our block
// matrices ask for them for large storage), and the summary says how much the system granted. Prints GFLOP/s, the weight bytes streamed per second next to the
// core's plain streaming read rate, and the ratios: first from the benchmark runs (medians with
// --benchmark_repetitions, also with --benchmark_report_aggregates_only=true), then as paired
// minima of alternating batches, the steadiest figure on a shared machine. Run it pinned:
//   taskset -c 3 bench_block_matrix --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// --paired_rounds=N sets the paired rounds (0 leaves the paired table out).
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/PairedMinima.h"
#include "synthlib/core/BlockMatrix.h"
#include "synthlib/core/platform/LargePages.h"

using namespace Dorn;

namespace
{
constexpr int kSizes[] = { 96, 256, 512, 1024, 2048, 4096, 8192 };
int pairedRounds = 30;

/** Values in [-1, 1) from a small generator: filling 67 M elements must stay quick. */
struct Values
{
    uint32_t state = 1;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return float (int32_t (state)) * (1.0f / 2147483648.0f);
    }
};

/** Our matrix of one storage form, filled once per size and kept for the whole run. */
struct OurMatrix
{
    OurMatrix (int n, bool half)
    {
        KernelTable avx2;
        const bool haveAvx2 = KernelTableInitForLevel (avx2, 0);
        KernelTableInitForLevel (sse2, 1);
        if (half && ! haveAvx2)
            return;
        const KernelTable& fill = haveAvx2 ? avx2 : sse2;
        ArenaReserve (arena, int64_t (n + 96) * n * (half ? 2 : 4) + 4096);
        matrix = half ? static_cast<BlockMatrix*> (new (ArenaAllocate (arena, sizeof (BlockMatrix16))) BlockMatrix16())
                      : new (ArenaAllocate (arena, sizeof (BlockMatrix32))) BlockMatrix32();
        matrix->allocate (n, n, arena);
        Values v;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                matrix->setFloat (fill, r, c, v.next());
        x.resize (size_t (n));
        for (auto& e : x)
            e = v.next();
        y = static_cast<float*> (ArenaAllocate (arena, matrix->outputCount() * 4));
    }
    ~OurMatrix() { ArenaRelease (arena); }

    KernelTable sse2;
    Arena arena;
    BlockMatrix* matrix = nullptr;
    std::vector<float> x;
    float* y = nullptr;
};

/** OpenBLAS's operands: one n x n float matrix, read as row-major or column-major, on large pages
    where the system grants them, as our block matrices' storage is. */
struct BlasMatrix
{
    explicit BlasMatrix (int n)
        : count (size_t (n) * size_t (n))
        , x (size_t (n))
        , y (size_t (n))
    {
        constexpr size_t page = size_t (2) << 20;
        a = static_cast<float*> (std::aligned_alloc (page, (count * sizeof (float) + page - 1) / page * page));
        if (count * sizeof (float) >= (size_t (4) << 20))
            AdviseLargePages (a, count * sizeof (float));
        Values v;
        for (size_t i = 0; i < count; ++i)
            a[i] = v.next();
        for (auto& e : x)
            e = v.next();
    }
    ~BlasMatrix() { std::free (a); }
    size_t count;
    float* a = nullptr;
    std::vector<float> x, y;
};

/** Anonymous memory of this process held in large pages, in MiB. */
double largePageMiB()
{
    double kib = 0.0;
    if (std::FILE* f = std::fopen ("/proc/self/smaps_rollup", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof line, f) != nullptr)
            if (std::strncmp (line, "AnonHugePages:", 14) == 0)
                kib = std::atof (line + 14);
        std::fclose (f);
    }
    return kib / 1024.0;
}

// Matrices live until the end of the run: building the largest ones takes longer than a product.
OurMatrix& ourMatrix (int n, bool half)
{
    static std::map<std::pair<int, bool>, std::unique_ptr<OurMatrix>> store;
    auto& slot = store[{ n, half }];
    if (! slot)
        slot = std::make_unique<OurMatrix> (n, half);
    return *slot;
}

BlasMatrix& blasMatrix (int n)
{
    static std::map<int, std::unique_ptr<BlasMatrix>> store;
    auto& slot = store[n];
    if (! slot)
        slot = std::make_unique<BlasMatrix> (n);
    return *slot;
}

enum class Kind
{
    blasRow,
    blasCol,
    fp32,
    fp16,
    fp32Sse2
};

const char* const kKindNames[] = { "BM_OpenBlasRowMajor", "BM_OpenBlasColMajor", "BM_BlockMatrix32_Avx2",
                                   "BM_BlockMatrix16_Avx2", "BM_BlockMatrix32_Sse2" };

double weightBytes (Kind kind, int n)
{
    return double (n) * n * (kind == Kind::fp16 ? 2.0 : 4.0);
}

/** A batch of products of one kind, or null when this machine cannot run it. */
qobench::BatchFunction productBatch (Kind kind, int n)
{
    switch (kind)
    {
        case Kind::blasRow:
        case Kind::blasCol:
        {
            auto* m = &blasMatrix (n);
            const auto order = kind == Kind::blasRow ? CblasRowMajor : CblasColMajor;
            return [m, n, order] (int count)
            {
                for (int i = 0; i < count; ++i)
                {
                    cblas_sgemv (order, CblasNoTrans, n, n, 1.0f, m->a, n, m->x.data(), 1, 0.0f, m->y.data(), 1);
                    benchmark::DoNotOptimize (m->y.data());
                    benchmark::ClobberMemory();
                }
            };
        }
        case Kind::fp32:
        case Kind::fp16:
        case Kind::fp32Sse2:
        {
            KernelTable table;
            if (! KernelTableInitForLevel (table, kind == Kind::fp32Sse2 ? 1 : 0))
                return nullptr;
            auto* m = &ourMatrix (n, kind == Kind::fp16);
            if (m->matrix == nullptr)
                return nullptr;
            return [m, n, table] (int count)
            {
                for (int i = 0; i < count; ++i)
                {
                    m->matrix->multiply (table, m->x.data(), n, n, m->y);
                    benchmark::DoNotOptimize (m->y);
                    benchmark::ClobberMemory();
                }
            };
        }
    }
    return nullptr;
}

void product (benchmark::State& state, Kind kind)
{
    const int n = int (state.range (0));
    const auto run = productBatch (kind, n);
    if (! run)
    {
        state.SkipWithError ("level not available on this machine");
        return;
    }
    for (auto _ : state)
        run (1);
    state.counters["GFLOP/s"] = benchmark::Counter (2.0e-9 * n * n, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["GB/s"] =
        benchmark::Counter (weightBytes (kind, n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void sizes (benchmark::internal::Benchmark* b)
{
    for (int n : kSizes)
        b->Arg (n);
}

BENCHMARK_CAPTURE (product, blasRow, Kind::blasRow)->Name (kKindNames[0])->Apply (sizes);
BENCHMARK_CAPTURE (product, blasCol, Kind::blasCol)->Name (kKindNames[1])->Apply (sizes);
BENCHMARK_CAPTURE (product, fp32, Kind::fp32)->Name (kKindNames[2])->Apply (sizes);
BENCHMARK_CAPTURE (product, fp16, Kind::fp16)->Name (kKindNames[3])->Apply (sizes);
BENCHMARK_CAPTURE (product, fp32Sse2, Kind::fp32Sse2)->Name (kKindNames[4])->Apply (sizes);

/** Plain streaming read of a buffer far larger than the caches, in GB/s (fastest of a few passes):
    what one core draws from main memory without computing anything. */
double streamReadRate()
{
    const size_t count = size_t (1) << 27;   // 512 MiB of floats, on large pages like the matrices
    std::unique_ptr<float, decltype (&std::free)> data (
        static_cast<float*> (std::aligned_alloc (size_t (2) << 20, count * sizeof (float))), &std::free);
    AdviseLargePages (data.get(), count * sizeof (float));
    std::fill_n (data.get(), count, 1.0f);
    double best = 1e30;
    for (int pass = 0; pass < 5; ++pass)
    {
        const auto t0 = std::chrono::steady_clock::now();
        __m128 a = _mm_setzero_ps(), b = a, c = a, d = a;
        for (size_t i = 0; i < count; i += 16)
        {
            a = _mm_add_ps (a, _mm_load_ps (data.get() + i));
            b = _mm_add_ps (b, _mm_load_ps (data.get() + i + 4));
            c = _mm_add_ps (c, _mm_load_ps (data.get() + i + 8));
            d = _mm_add_ps (d, _mm_load_ps (data.get() + i + 12));
        }
        benchmark::DoNotOptimize (a = _mm_add_ps (_mm_add_ps (a, b), _mm_add_ps (c, d)));
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    return double (count) * 4.0 / best * 1e-9;
}

/** Collects GFLOP/s per benchmark and size (the median aggregate when there are repetitions). */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (! median && run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            const auto it = run.counters.find ("GFLOP/s");
            const int n = std::atoi (run.run_name.args.c_str());
            if (it == run.counters.end() || n <= 0)
                continue;
            auto& slot = gflops[name][n];
            if (median)
                slot = { it->second.value };   // the median stands for all repetitions
            else if (! haveMedian[name][n])
                slot.push_back (it->second.value);
            haveMedian[name][n] = haveMedian[name][n] || median;
        }
    }

    double get (const char* kind, int n) const
    {
        const auto k = gflops.find (kind);
        if (k == gflops.end())
            return 0.0;
        const auto v = k->second.find (n);
        if (v == k->second.end() || v->second.empty())
            return 0.0;
        std::vector<double> values = v->second;
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

private:
    std::map<std::string, std::map<int, std::vector<double>>> gflops;
    std::map<std::string, std::map<int, bool>> haveMedian;
};

void printTableHeading()
{
    std::printf ("%6s %9s %9s %9s %9s %9s %9s %9s %10s %10s\n", "size", "BLAS row", "BLAS col", "fp32", "fp16",
                 "fp32-sse2", "fp32 GB/s", "fp16 GB/s", "fp32/BLAS", "fp16/fp32");
}

void printRow (int n, const double g[5])
{
    const double blas = std::max (g[0], g[1]);
    const auto rate = [n] (double gflop, Kind kind) { return gflop / (2.0 * n * n) * weightBytes (kind, n); };
    std::printf ("%6d %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f %9.1f %9.2fx %9.2fx\n", n, g[0], g[1], g[2], g[3], g[4],
                 rate (g[2], Kind::fp32), rate (g[3], Kind::fp16), blas > 0 ? g[2] / blas : 0.0,
                 g[2] > 0 ? g[3] / g[2] : 0.0);
}

void printPairedTable()
{
    std::printf ("\nPaired minima (alternating batches in this process; GFLOP/s of the fastest batch of each)\n");
    printTableHeading();
    for (int n : kSizes)
    {
        std::vector<qobench::BatchFunction> runs;
        std::vector<int> kinds;
        for (int k = 0; k < 5; ++k)
            if (auto f = productBatch (Kind (k), n))
            {
                runs.push_back (std::move (f));
                kinds.push_back (k);
            }
        const int batch = qobench::batchFor (qobench::roughSeconds (runs[0], 1), 1e-2);
        const int rounds = n >= 4096 ? std::max (1, pairedRounds / 3) : pairedRounds;
        const auto seconds = qobench::pairedMinima (runs, rounds, batch);
        double g[5] = {};
        for (size_t i = 0; i < kinds.size(); ++i)
            g[kinds[i]] = 2.0e-9 * n * n / seconds[i];
        printRow (n, g);
    }
}
}   // namespace

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--paired_rounds=", 16) == 0)
        {
            pairedRounds = std::atoi (argv[i] + 16);
            std::memmove (argv + i, argv + i + 1, size_t (argc - i) * sizeof (char*));
            --argc;
            --i;
        }
    openblas_set_num_threads (1);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nOpenBLAS core %s, one thread; %s\n", openblas_get_corename(), qobench::loadAverages().c_str());
    std::printf ("Benchmark runs (GFLOP/s; medians when repeated; GB/s = weight bytes streamed per second;\n"
                 "fp32/BLAS against the faster OpenBLAS layout)\n");
    printTableHeading();
    for (int n : kSizes)
    {
        double g[5];
        for (int k = 0; k < 5; ++k)
            g[k] = reporter.get (kKindNames[k], n);
        if (g[0] > 0 || g[1] > 0 || g[2] > 0)
            printRow (n, g);
    }
    if (pairedRounds > 0)
    {
        printPairedTable();
        std::printf ("Streaming read of 512 MiB by one core (no arithmetic): %.1f GB/s\n", streamReadRate());
        std::printf ("Large pages held by the matrices of this run: %.0f MiB\n", largePageMiB());
    }
    benchmark::Shutdown();
    return 0;
}
