// The fixed-point pitch tracker against aubio's yin and yinfast, in microseconds per second of input at
// 16 to 192 kHz, with the ratios printed after the run. The tracker publishes an estimate every
// millisecond; aubio runs with the buffer its method needs for a 60 Hz lowest F0 (the power of two at or
// above two periods) and a hop of about 10 ms, so it does far less work per second than it would at the
// tracker's rate. Real time is one second of input per second: "x real time" is 1e6 / (us per second).
// On a shared machine run it with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true: the ratios then use the medians.
#include "synthlib/realtime/AltPitchTracker.h"

#include "bench/support/CollectingReporter.h"

#include <aubio/aubio.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int rates[] = { 16000, 22050, 24000, 32000, 44100, 48000, 96000, 192000 };

// One second of a harmonic 150 Hz tone with a slow vibrato, as a voice would give.
std::vector<float> voiceLikeSecond (int rate)
{
    std::vector<float> x (static_cast<size_t> (rate));
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        phase += 150.0 * std::pow (2.0, 0.3 * std::sin (2.0 * M_PI * 5.0 * t) / 12.0) / rate;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin (2.0 * M_PI * h * phase) / h;
        x[i] = static_cast<float> (0.2 * v);
    }
    return x;
}

std::vector<int16_t> toSamples (const std::vector<float>& x)
{
    std::vector<int16_t> s (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        s[i] = static_cast<int16_t> (std::lround (x[i] * 32767.0f));
    return s;
}

uint32_t aubioBuffer (int rate)
{
    uint32_t n = 1;
    while (n < static_cast<uint32_t> (2 * rate / 60))
        n <<= 1;
    return n;
}

uint32_t aubioHop (int rate)
{
    uint32_t n = 1;
    while (n * 2 <= static_cast<uint32_t> (rate / 100))
        n <<= 1;
    return n;
}

void BM_Tracker (benchmark::State& state)
{
    const int rate = static_cast<int> (state.range (0));
    const std::vector<int16_t> input = toSamples (voiceLikeSecond (rate));
    std::unique_ptr<Dorn::AltPitchTracker, void (*) (Dorn::AltPitchTracker*)> tracker (
        Dorn::AltPitchTrackerCreate (rate, 60.0, 1000.0, 4), Dorn::AltPitchTrackerDestroy);
    double sum = 0.0;
    for (auto _ : state)
    {
        for (int16_t v : input)
        {
            const Dorn::AltPitchEstimate e = Dorn::AltPitchTrackerStep (*tracker, v);
            if (e.isNew)
                sum += e.f0;
        }
        benchmark::DoNotOptimize (sum);
    }
}

void aubioPitch (benchmark::State& state, const char* method)
{
    const int rate = static_cast<int> (state.range (0));
    const std::vector<float> input = voiceLikeSecond (rate);
    const uint32_t buffer = aubioBuffer (rate), hop = aubioHop (rate);
    aubio_pitch_t* pitch = new_aubio_pitch (method, buffer, hop, static_cast<uint_t> (rate));
    aubio_pitch_set_unit (pitch, "Hz");
    fvec_t* in = new_fvec (hop);
    fvec_t* out = new_fvec (1);
    double sum = 0.0;
    for (auto _ : state)
    {
        for (size_t at = 0; at + hop <= input.size(); at += hop)
        {
            for (uint32_t k = 0; k < hop; ++k)
                in->data[k] = input[at + k];
            aubio_pitch_do (pitch, in, out);
            sum += out->data[0];
        }
        benchmark::DoNotOptimize (sum);
    }
    del_fvec (out);
    del_fvec (in);
    del_aubio_pitch (pitch);
}

void BM_AubioYin (benchmark::State& state)
{
    aubioPitch (state, "yin");
}

void BM_AubioYinFast (benchmark::State& state)
{
    aubioPitch (state, "yinfast");
}

void allRates (benchmark::internal::Benchmark* b)
{
    for (int rate : rates)
        b->Arg (rate);
    b->Unit (benchmark::kMicrosecond);
}

BENCHMARK (BM_Tracker)->Apply (allRates);
BENCHMARK (BM_AubioYinFast)->Apply (allRates);
BENCHMARK (BM_AubioYin)->Apply (allRates);

std::string runName (const char* benchmark, int rate)
{
    char name[64];
    std::snprintf (name, sizeof name, "%s/%d", benchmark, rate);
    return name;
}

void printRatios (const qobench::CollectingReporter& reporter)
{
    std::printf ("\nus of CPU time per second of input (one second of a 150 Hz harmonic tone with vibrato)\n");
    std::printf ("%7s %12s %14s %12s %12s %12s %14s %14s\n", "rate", "tracker us", "x real time", "yinfast us",
                 "yin us", "aubio buf/hop", "yinfast/ours", "yin/ours");
    for (int rate : rates)
    {
        const double ours = 1e6 * reporter.cpuSeconds (runName ("BM_Tracker", rate));
        const double fast = 1e6 * reporter.cpuSeconds (runName ("BM_AubioYinFast", rate));
        const double yin = 1e6 * reporter.cpuSeconds (runName ("BM_AubioYin", rate));
        if (ours == 0.0)
            continue;
        char layout[32];
        std::snprintf (layout, sizeof layout, "%u/%u", aubioBuffer (rate), aubioHop (rate));
        std::printf ("%7d %12.1f %14.0f %12.1f %12.1f %12s %14.2f %14.2f\n", rate, ours, 1e6 / ours, fast, yin, layout,
                     fast / ours, yin / ours);
    }
    std::printf ("ratios above 1: the tracker is faster by that factor.\n");
}
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printRatios (reporter);
    benchmark::Shutdown();
    return 0;
}
