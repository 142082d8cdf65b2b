// Real forward and inverse FFTs of 256 to 2048 points against FFTW's single-precision r2c/c2r
// (FFTW_MEASURE, one thread) in both of its modes: in place like ours, and out of place with
// separate input and output arrays, which FFTW runs faster. The reference is the faster of the two.
// Ratios are printed after the run: from the benchmark runs (medians with repetitions), and as
// paired minima of alternating batches, the steadiest figure on a shared machine. Run it pinned:
//   taskset -c 3 bench_real_fft --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//   --benchmark_report_aggregates_only=true
// Repeated transforms grow or shrink the data; the timing does not depend on the values (no
// denormals arise, and the vector units take infinities and NaNs at full speed).
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/RealFftDispatch.h"

#include "bench/support/PairedMinima.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace
{
void fillRandom (float* d, int count)
{
    std::mt19937 rng (42);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int i = 0; i < count; ++i)
        d[i] = u (rng);
}

/** Our transform on a plan set of its own. */
struct Ours
{
    explicit Ours (int n)
        : length (static_cast<uint32_t> (n))
    {
        Dorn::FftPlanSetInit (set, length, length);
        fillRandom (set.work.data(), n + 2);
    }
    ~Ours() { Dorn::FftPlanSetRelease (set); }
    void run (int inverse, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Dorn::RealFft (*set.table, set.work, length, inverse);
            benchmark::DoNotOptimize (set.work.data());
            benchmark::ClobberMemory();
        }
    }
    uint32_t length;
    Dorn::FftPlanSet set;
};

/** An FFTW plan of one direction, in place (one array of n + 2 floats) or out of place (a real array
    of n floats and a separate complex array of n / 2 + 1 points). */
struct Fftw
{
    Fftw (int n, int inverse, bool inPlace)
    {
        real = fftwf_alloc_real (static_cast<size_t> (n + 2));
        spectrum =
            inPlace ? reinterpret_cast<fftwf_complex*> (real) : fftwf_alloc_complex (static_cast<size_t> (n / 2 + 1));
        plan = inverse == 0 ? fftwf_plan_dft_r2c_1d (n, real, spectrum, FFTW_MEASURE)
                            : fftwf_plan_dft_c2r_1d (n, spectrum, real, FFTW_MEASURE);
        fillRandom (real, n + 2);
        if (! inPlace)
            fillRandom (reinterpret_cast<float*> (spectrum), n + 2);
        separate = ! inPlace;
    }
    ~Fftw()
    {
        fftwf_destroy_plan (plan);
        if (separate)
            fftwf_free (spectrum);
        fftwf_free (real);
    }
    void run (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            fftwf_execute (plan);
            benchmark::DoNotOptimize (real);
            benchmark::DoNotOptimize (spectrum);
            benchmark::ClobberMemory();
        }
    }
    float* real = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_plan plan = nullptr;
    bool separate = false;
};

void ours (benchmark::State& state, int inverse, bool portable)
{
    Dorn::detail::fftForcePortableForTesting (portable);
    Ours o (static_cast<int> (state.range (0)));
    for (auto _ : state)
        o.run (inverse, 1);
    Dorn::detail::fftForcePortableForTesting (false);
}

void fftw (benchmark::State& state, int inverse, bool inPlace)
{
    Fftw f (static_cast<int> (state.range (0)), inverse, inPlace);
    for (auto _ : state)
        f.run (1);
}

void BM_Ours_Forward (benchmark::State& s)
{
    ours (s, 0, false);
}
void BM_Ours_Inverse (benchmark::State& s)
{
    ours (s, 1, false);
}
void BM_OursPortable_Forward (benchmark::State& s)
{
    ours (s, 0, true);
}
void BM_OursPortable_Inverse (benchmark::State& s)
{
    ours (s, 1, true);
}
void BM_FftwInPlace_Forward (benchmark::State& s)
{
    fftw (s, 0, true);
}
void BM_FftwInPlace_Inverse (benchmark::State& s)
{
    fftw (s, 1, true);
}
void BM_FftwOutOfPlace_Forward (benchmark::State& s)
{
    fftw (s, 0, false);
}
void BM_FftwOutOfPlace_Inverse (benchmark::State& s)
{
    fftw (s, 1, false);
}

BENCHMARK (BM_Ours_Forward)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_FftwInPlace_Forward)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_FftwOutOfPlace_Forward)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_Ours_Inverse)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_FftwInPlace_Inverse)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_FftwOutOfPlace_Inverse)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_OursPortable_Forward)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_OursPortable_Inverse)->RangeMultiplier (2)->Range (256, 2048);

// Keeps every run's CPU time (the median when repeated) so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const Run& r : runs)
        {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.run_name.str()] = r.GetAdjustedCPUTime();
            else if (r.run_type == Run::RT_Iteration)
                times[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
    }

    void printRatios()
    {
        for (const auto& [name, t] : medians)
            times[name] = t;
        std::printf ("\nBenchmark runs: ours / FFTW's faster mode (CPU time; below 1 means faster than FFTW)\n");
        std::printf ("%-10s %6s %10s %10s %10s %8s %10s\n", "direction", "N", "ours ns", "in-place", "out-of-pl",
                     "ratio", "portable");
        for (const char* dir : { "Forward", "Inverse" })
            for (int n = 256; n <= 2048; n *= 2)
            {
                const std::string suffix = std::string (dir) + "/" + std::to_string (n);
                const double o = get ("BM_Ours_" + suffix), in = get ("BM_FftwInPlace_" + suffix),
                             out = get ("BM_FftwOutOfPlace_" + suffix), p = get ("BM_OursPortable_" + suffix);
                const double best = in > 0 && out > 0 ? std::min (in, out) : std::max (in, out);
                if (o <= 0 || best <= 0)
                    continue;
                std::printf ("%-10s %6d %10.1f %10.1f %10.1f %8.2f %10.2f\n", dir, n, o, in, out, o / best,
                             p > 0 ? p / best : 0.0);
            }
    }

private:
    double get (const std::string& name) const
    {
        const auto it = times.find (name);
        return it == times.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times, medians;
};

void printPairedMinima()
{
    std::printf ("\nPaired minima (ns per transform, fastest of 400 alternating batches of 16; %s)\n",
                 qobench::loadAverages().c_str());
    std::printf ("%-10s %6s %10s %10s %10s %8s\n", "direction", "N", "ours ns", "in-place", "out-of-pl", "ratio");
    for (int inverse = 0; inverse < 2; ++inverse)
        for (int n = 256; n <= 2048; n *= 2)
        {
            Ours o (n);
            Fftw in (n, inverse, true), out (n, inverse, false);
            const auto t = qobench::pairedMinima (
                { [&] (int c) { o.run (inverse, c); }, [&] (int c) { in.run (c); }, [&] (int c) { out.run (c); } }, 400,
                16);
            std::printf ("%-10s %6d %10.1f %10.1f %10.1f %8.2f\n", inverse == 0 ? "Forward" : "Inverse", n, t[0] * 1e9,
                         t[1] * 1e9, t[2] * 1e9, t[0] / std::min (t[1], t[2]));
        }
}
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    printPairedMinima();
    benchmark::Shutdown();
    return 0;
}
