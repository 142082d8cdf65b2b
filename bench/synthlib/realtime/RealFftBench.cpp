// Real forward and inverse FFTs of 256 to 2048 points against FFTW's single-precision r2c/c2r
// (FFTW_MEASURE, one thread, in place like ours), with the time ratio printed after the run.
// On a shared machine run it with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true: the ratios then use the medians.
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/RealFftDispatch.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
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
    fillRandom (set.work.data(), static_cast<int> (n) + 2);
    for (auto _ : state)
    {
        Dorn::RealFft (*set.table, set.work, n, inverse);
        benchmark::DoNotOptimize (set.work.data());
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
void BM_Fftw_Forward (benchmark::State& s)
{
    fftw (s, 0);
}
void BM_Fftw_Inverse (benchmark::State& s)
{
    fftw (s, 1);
}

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
        // The median of repeated runs when there are repetitions, else the single run.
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
        std::printf ("\nratio ours / FFTW (CPU time, so that time spent descheduled on a shared machine does not "
                     "count; below 1 means faster than FFTW)\n");
        std::printf ("%-10s %6s %12s %12s %8s %16s\n", "direction", "N", "ours ns", "fftw ns", "ratio",
                     "portable ratio");
        for (const char* dir : { "Forward", "Inverse" })
            for (int n = 256; n <= 2048; n *= 2)
            {
                const std::string suffix = std::string (dir) + "/" + std::to_string (n);
                const auto o = times.find ("BM_Ours_" + suffix), f = times.find ("BM_Fftw_" + suffix),
                           p = times.find ("BM_OursPortable_" + suffix);
                if (o == times.end() || f == times.end())
                    continue;
                const double portable = p == times.end() ? 0.0 : p->second / f->second;
                std::printf ("%-10s %6d %12.1f %12.1f %8.2f %16.2f\n", dir, n, o->second, f->second,
                             o->second / f->second, portable);
            }
    }

private:
    std::map<std::string, double> times, medians;
};
}   // namespace

namespace
{
// Paired minimum times: ours and FFTW alternate in batches of transforms, and each keeps its fastest
// batch. On a busy machine the fastest batch is the one nothing interrupted, so the ratio of the
// minima is the steadiest comparison the same run can give.
void printPairedMinima()
{
    using clock = std::chrono::steady_clock;
    std::printf ("\npaired minimum times (ns per transform, fastest of 400 alternating batches of 16)\n");
    std::printf ("%-10s %6s %12s %12s %8s\n", "direction", "N", "ours ns", "fftw ns", "ratio");
    for (int inverse = 0; inverse < 2; ++inverse)
        for (int n = 256; n <= 2048; n *= 2)
        {
            Dorn::FftPlanSet set;
            Dorn::FftPlanSetInit (set, static_cast<uint32_t> (n), static_cast<uint32_t> (n));
            fillRandom (set.work.data(), n + 2);
            float* buffer = fftwf_alloc_real (static_cast<size_t> (n + 2));
            auto* spectrum = reinterpret_cast<fftwf_complex*> (buffer);
            fftwf_plan plan = inverse == 0 ? fftwf_plan_dft_r2c_1d (n, buffer, spectrum, FFTW_MEASURE)
                                           : fftwf_plan_dft_c2r_1d (n, spectrum, buffer, FFTW_MEASURE);
            fillRandom (buffer, n + 2);
            double bestOurs = 1e30, bestFftw = 1e30;
            for (int trial = 0; trial < 400; ++trial)
            {
                auto t0 = clock::now();
                for (int i = 0; i < 16; ++i)
                    Dorn::RealFft (*set.table, set.work, static_cast<uint32_t> (n), inverse);
                auto t1 = clock::now();
                for (int i = 0; i < 16; ++i)
                    fftwf_execute (plan);
                auto t2 = clock::now();
                benchmark::DoNotOptimize (set.work.data()[0]);
                benchmark::DoNotOptimize (buffer[0]);
                bestOurs = std::min (bestOurs, std::chrono::duration<double, std::nano> (t1 - t0).count() / 16);
                bestFftw = std::min (bestFftw, std::chrono::duration<double, std::nano> (t2 - t1).count() / 16);
            }
            std::printf ("%-10s %6d %12.1f %12.1f %8.2f\n", inverse == 0 ? "Forward" : "Inverse", n, bestOurs, bestFftw,
                         bestOurs / bestFftw);
            fftwf_destroy_plan (plan);
            fftwf_free (buffer);
            Dorn::FftPlanSetRelease (set);
        }
}
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    printPairedMinima();
    benchmark::Shutdown();
    return 0;
}
