// Real forward and inverse FFTs of 256 to 2048 points against FFTW's single-precision r2c/c2r
// (FFTW_MEASURE, one thread, in place like ours), with the time ratio printed after the run.
#include "realtime/RealFft.h"
#include "realtime/RealFftDispatch.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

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

// Repeated transforms in place: timing does not depend on the values (no denormals arise).
void ours (benchmark::State& state, int inverse, bool portable)
{
    const auto n = static_cast<uint32_t> (state.range (0));
    Dorn::detail::fftForcePortableForTesting (portable);
    Dorn::FftPlanSet set;
    Dorn::FftPlanSetInit (set, n, n);
    fillRandom (set.work.data, static_cast<int> (n) + 2);
    for (auto _ : state)
    {
        Dorn::RealFft (*set.table, set.work, n, inverse);
        benchmark::DoNotOptimize (set.work.data);
        benchmark::ClobberMemory();
    }
    Dorn::FftPlanSetRelease (set);
    Dorn::detail::fftForcePortableForTesting (false);
}

void fftw (benchmark::State& state, int inverse)
{
    const int n = static_cast<int> (state.range (0));
    float* buffer = fftwf_alloc_real (static_cast<size_t> (n + 2));
    auto* spectrum = reinterpret_cast<fftwf_complex*> (buffer);
    fftwf_plan plan = inverse == 0 ? fftwf_plan_dft_r2c_1d (n, buffer, spectrum, FFTW_MEASURE)
                                   : fftwf_plan_dft_c2r_1d (n, spectrum, buffer, FFTW_MEASURE);
    fillRandom (buffer, n + 2);
    for (auto _ : state)
    {
        fftwf_execute (plan);
        benchmark::DoNotOptimize (buffer);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan (plan);
    fftwf_free (buffer);
}

void BM_Ours_Forward (benchmark::State& s) { ours (s, 0, false); }
void BM_Ours_Inverse (benchmark::State& s) { ours (s, 1, false); }
void BM_OursPortable_Forward (benchmark::State& s) { ours (s, 0, true); }
void BM_OursPortable_Inverse (benchmark::State& s) { ours (s, 1, true); }
void BM_Fftw_Forward (benchmark::State& s) { fftw (s, 0); }
void BM_Fftw_Inverse (benchmark::State& s) { fftw (s, 1); }

BENCHMARK (BM_Ours_Forward)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_Fftw_Forward)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_Ours_Inverse)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_Fftw_Inverse)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_OursPortable_Forward)->RangeMultiplier (2)->Range (256, 2048);
BENCHMARK (BM_OursPortable_Inverse)->RangeMultiplier (2)->Range (256, 2048);

// Keeps every run's time so the ratios can be printed once all have finished.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }

    void printRatios() const
    {
        std::printf ("\nratio ours / FFTW (real time; below 1 means faster than FFTW)\n");
        std::printf ("%-10s %6s %12s %12s %8s %16s\n", "direction", "N", "ours ns", "fftw ns", "ratio", "portable ratio");
        for (const char* dir : { "Forward", "Inverse" })
            for (int n = 256; n <= 2048; n *= 2)
            {
                const std::string suffix = std::string (dir) + "/" + std::to_string (n);
                const auto o = times.find ("BM_Ours_" + suffix), f = times.find ("BM_Fftw_" + suffix),
                           p = times.find ("BM_OursPortable_" + suffix);
                if (o == times.end() || f == times.end())
                    continue;
                const double portable = p == times.end() ? 0.0 : p->second / f->second;
                std::printf ("%-10s %6d %12.1f %12.1f %8.2f %16.2f\n", dir, n, o->second, f->second, o->second / f->second, portable);
            }
    }

private:
    std::map<std::string, double> times;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
