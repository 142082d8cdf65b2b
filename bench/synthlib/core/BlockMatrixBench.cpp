// Block matrix times vector (float and half storage, through the kernel table) side by side
// with OpenBLAS cblas_sgemv on one thread, same shapes, same run; prints GFLOP/s and ratios.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "synthlib/core/BlockMatrix.h"

using namespace Dorn;

namespace
{
constexpr int kSizes[] = { 96, 256, 512, 1024, 2048 };

struct Fixture
{
    Fixture (int n, int level, bool half)
    {
        KernelTableInitForLevel (table, level);
        ArenaReserve (arena, int64_t (n + 96) * n * 4 + 4096);
        matrix = half ? static_cast<Dorn::BlockMatrix*> (new (ArenaAllocate (arena, sizeof (Dorn::BlockMatrix16)))
                                                             Dorn::BlockMatrix16())
                      : new (ArenaAllocate (arena, sizeof (Dorn::BlockMatrix32))) Dorn::BlockMatrix32();
        matrix->allocate (n, n, arena);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                matrix->setFloat (table, r, c, value (rng));
        x.resize (size_t (n));
        for (auto& e : x)
            e = value (rng);
        y = static_cast<float*> (ArenaAllocate (arena, matrix->outputCount() * 4));
    }
    ~Fixture() { ArenaRelease (arena); }

    KernelTable table;
    Arena arena;
    Dorn::BlockMatrix* matrix = nullptr;
    std::vector<float> x;
    float* y = nullptr;
};

void setFlops (benchmark::State& state, int n)
{
    state.counters["GFLOP/s"] = benchmark::Counter (2.0e-9 * n * n, benchmark::Counter::kIsIterationInvariantRate);
}

void blockMatrix (benchmark::State& state, int level, bool half)
{
    const int n = int (state.range (0));
    KernelTable probe;
    if (! KernelTableInitForLevel (probe, level))
    {
        state.SkipWithError ("level not available on this machine");
        return;
    }
    Fixture f (n, level, half);
    for (auto _ : state)
    {
        f.matrix->multiply (f.table, f.x.data(), n, n, f.y);
        benchmark::DoNotOptimize (f.y);
        benchmark::ClobberMemory();
    }
    setFlops (state, n);
}

void BM_BlockMatrix32_Avx2 (benchmark::State& state)
{
    blockMatrix (state, 0, false);
}
void BM_BlockMatrix16_Avx2 (benchmark::State& state)
{
    blockMatrix (state, 0, true);
}
void BM_BlockMatrix32_Sse2 (benchmark::State& state)
{
    blockMatrix (state, 1, false);
}

void BM_OpenBlasSgemv (benchmark::State& state)
{
    const int n = int (state.range (0));
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    const size_t count = static_cast<size_t> (n);
    std::vector<float> a (count * count), x (count), y (count);
    for (auto& e : a)
        e = value (rng);
    for (auto& e : x)
        e = value (rng);
    for (auto _ : state)
    {
        cblas_sgemv (CblasColMajor, CblasNoTrans, n, n, 1.0f, a.data(), n, x.data(), 1, 0.0f, y.data(), 1);
        benchmark::DoNotOptimize (y.data());
        benchmark::ClobberMemory();
    }
    setFlops (state, n);
}

void sizes (benchmark::internal::Benchmark* b)
{
    for (int n : kSizes)
        b->Arg (n);
}

BENCHMARK (BM_OpenBlasSgemv)->Apply (sizes);
BENCHMARK (BM_BlockMatrix32_Avx2)->Apply (sizes);
BENCHMARK (BM_BlockMatrix16_Avx2)->Apply (sizes);
BENCHMARK (BM_BlockMatrix32_Sse2)->Apply (sizes);

// Collects GFLOP/s per benchmark and size, then prints the comparison table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.find ('/');
            const auto it = run.counters.find ("GFLOP/s");
            if (slash != std::string::npos && it != run.counters.end())
                gflops[name.substr (0, slash)][std::stoi (name.substr (slash + 1))].push_back (it->second.value);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto get = [&] (const char* kind, int n)
        {
            const auto k = gflops.find (kind);
            if (k == gflops.end())
                return 0.0;
            const auto v = k->second.find (n);
            if (v == k->second.end() || v->second.empty())
                return 0.0;
            std::vector<double> values = v->second;   // median over repetitions
            std::sort (values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf ("\n%6s %10s %10s %10s %10s %12s %12s\n", "size", "OpenBLAS", "fp32", "fp16", "fp32-sse2",
                     "fp32/BLAS", "fp16/fp32");
        for (int n : kSizes)
        {
            const double blas = get ("BM_OpenBlasSgemv", n), f32 = get ("BM_BlockMatrix32_Avx2", n),
                         f16 = get ("BM_BlockMatrix16_Avx2", n), sse = get ("BM_BlockMatrix32_Sse2", n);
            std::printf ("%6d %10.2f %10.2f %10.2f %10.2f %11.2fx %11.2fx\n", n, blas, f32, f16, sse,
                         blas > 0 ? f32 / blas : 0.0, f32 > 0 ? f16 / f32 : 0.0);
        }
        std::printf ("(GFLOP/s, median of the repetitions; OpenBLAS on one thread)\n");
    }

private:
    std::map<std::string, std::map<int, std::vector<double>>> gflops;
};
}   // namespace

int main (int argc, char** argv)
{
    openblas_set_num_threads (1);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
