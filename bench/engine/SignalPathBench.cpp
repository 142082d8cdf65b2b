// Host-rate signal path benchmarks. The resampler converts 60 s of 32 kHz audio to 44.1 and
// 48 kHz next to libsamplerate (SINC_BEST, SINC_FASTEST) and soxr (very high quality) in the
// same run, each into an output buffer made once; a summary prints time per second of audio,
// ratios and the image rejection of each, then paired minima of alternating conversions, the
// steadiest comparison on a shared machine. Load moves single runs; run it pinned, e.g.
//   taskset -c 3 bench_engine_signal --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// whose summary uses the medians.
#include "engine/OutputEffectChain.h"
#include "engine/guidetone/GuideToneSynthesizer.h"
#include "engine/resampler/PullHybridResampler.h"

#include "bench/support/CollectingReporter.h"
#include "bench/support/PairedMinima.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using Resampler = Kesto::PullHybridResampler<float>;
constexpr double pi = 3.14159265358979323846;
constexpr double inputRate = 32000.0;
// Length of the programme in seconds of audio. Timings of a whole conversion are divided by it to
// give time per second of audio.
constexpr int seconds = 60;

// The input every timed conversion shares: 60 x 32000 = 1,920,000 mono samples, built on the first
// call and kept until the program ends.
const std::vector<float>& programme()
{
    static const std::vector<float> signal = []
    {
        std::vector<float> v ((size_t) (seconds * inputRate));
        // The fixed seed gives the same noise in each run, so that timings from separate runs are
        // of the same input.
        std::mt19937 rng (1);
        std::normal_distribution<float> noise (0.0f, 0.01f);
        for (size_t n = 0; n < v.size(); ++n)
        {
            const double t = (double) n / inputRate;
            // The three tones add up to at most 0.3 + 0.15 + 0.05 = 0.5, which leaves ample
            // headroom for noise with a deviation of 0.01. All lie below 16 kHz, half the input
            // rate.
            v[n] = (float) (0.3 * std::sin (2 * pi * 220.0 * t) + 0.15 * std::sin (2 * pi * 1870.0 * t)
                            + 0.05 * std::sin (2 * pi * 7300.0 * t))
                + noise (rng);
        }
        return v;
    }();
    return signal;
}

// Feeds a vector to the resampler from front to back. It refers to the vector without copying it,
// so the vector must outlive it, and since position never goes back, each conversion needs a new
// one.
struct VectorSupplier : Resampler::ISupplier
{
    explicit VectorSupplier (const std::vector<float>& s)
        : source (s)
    {
    }
    void supply (Resampler&, std::uint32_t n, float* destination) override
    {
        // Requests past the end of the source are filled with zeros, so the resampler can go on
        // pulling until the output has its full length.
        for (std::uint32_t i = 0; i < n; ++i, ++position)
            destination[i] = position < source.size() ? source[position] : 0.0f;
    }
    const std::vector<float>& source;
    size_t position = 0;
};

enum class Converter
{
    ours,
    srcBest,
    srcFastest,
    soxrVeryHigh
};

const char* nameOf (Converter c)
{
    switch (c)
    {
        case Converter::ours: return "PullHybridResampler";
        case Converter::srcBest: return "libsamplerate SINC_BEST";
        case Converter::srcFastest: return "libsamplerate SINC_FASTEST";
        case Converter::soxrVeryHigh: return "soxr VHQ";
    }
    return "?";
}

/** Converts the whole input into out (grown when too small, never shrunk, so that a buffer reused
    across runs costs no allocation), streaming: ours pulls 512-sample host blocks, the references get
    4096-sample input chunks. Answers the number of samples produced. */
size_t convertInto (Converter c, const std::vector<float>& in, double outRate, std::vector<float>& out)
{
    // The output length that matches the input's duration: 1,920,000 samples become 2,646,000 at
    // 44.1 kHz and 2,880,000 at 48 kHz.
    const auto total = (size_t) std::llround ((double) in.size() * outRate / inputRate);
    // The references are offered all the room left in the buffer and may run past total. While
    // produced is below total more than 8192 samples are free, and a 4096-sample chunk makes about
    // 6144 at 48 kHz.
    if (out.size() < total + 8192)
        out.resize (total + 8192);
    size_t produced = 0;
    constexpr size_t chunk = 4096;

    if (c == Converter::ours)
    {
        // A new resampler for each conversion, so no filter state carries over; its construction
        // and prepare count in the measured time, as creating the references' state does.
        Resampler r;
        r.prepare (outRate, 512);
        VectorSupplier supplier (in);
        r.setSupplier (&supplier);
        while (produced < total)
        {
            // No pull exceeds the 512 samples given to prepare. The last one takes what is left:
            // 496 samples at 44.1 kHz, while 48 kHz comes out at exactly 5625 full blocks.
            const auto n = (std::uint32_t) std::min<size_t> (512, total - produced);
            r.pull (n, out.data() + produced);
            produced += n;
        }
    }
    else if (c == Converter::soxrVeryHigh)
    {
        soxr_error_t error = nullptr;
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        const auto runtime = soxr_runtime_spec (1);   // one thread, like the others
        soxr_t s = soxr_create (inputRate, outRate, 1, &error, nullptr, &quality, &runtime);
        for (size_t pos = 0; pos <= in.size() && produced < total; pos += chunk)
        {
            const bool last = pos >= in.size();
            size_t used = 0, done = 0;
            soxr_process (s, last ? nullptr : in.data() + pos, last ? 0 : std::min (chunk, in.size() - pos), &used,
                          out.data() + produced, out.size() - produced, &done);
            produced += done;
        }
        soxr_delete (s);
    }
    else
    {
        int error = 0;
        SRC_STATE* s = src_new (c == Converter::srcBest ? SRC_SINC_BEST_QUALITY : SRC_SINC_FASTEST, 1, &error);
        // The position moves on by what the library says it used, so input it leaves is offered
        // again. Once all is used, pos equals in.size() and the loop still runs, with zero input
        // frames, to draw out the samples the filter holds back.
        for (size_t pos = 0; pos <= in.size() && produced < total;)
        {
            SRC_DATA d {};
            d.data_in = in.data() + pos;
            d.input_frames = (long) std::min (chunk, in.size() - pos);
            d.data_out = out.data() + produced;
            d.output_frames = (long) (out.size() - produced);
            d.src_ratio = outRate / inputRate;
            // True from the chunk that reaches the end of the input, and on every draining call
            // after it.
            d.end_of_input = pos + (size_t) d.input_frames >= in.size();
            src_process (s, &d);
            pos += (size_t) d.input_frames_used;
            produced += (size_t) d.output_frames_gen;
            // With the input ended and nothing more coming out the filter is empty. Without this
            // exit, a converter that stops short of total would keep the loop running for ever.
            if (d.end_of_input && d.output_frames_gen == 0)
                break;
        }
        src_delete (s);
    }
    return produced;
}

std::vector<float> convert (Converter c, const std::vector<float>& in, double outRate)
{
    std::vector<float> out;
    // convertInto runs first and grows out beyond what is needed; the resize then cuts it to the
    // samples really produced, so callers see no slack at the end.
    out.resize (convertInto (c, in, outRate, out));
    return out;
}

// Times whole conversions. The programme is fetched before the loop, so building it is not timed,
// and out is kept across iterations, so only the first one has to allocate it.
void convertSixtySeconds (benchmark::State& state, Converter c)
{
    const double outRate = (double) state.range (0);
    const auto& in = programme();
    std::vector<float> out;
    for (auto _ : state)
    {
        convertInto (c, in, outRate, out);
        benchmark::DoNotOptimize (out.data());
    }
    // The rate flag divides the audio seconds by the elapsed time and the invert flag turns that
    // over, leaving processing time per second of audio: a conversion that takes 0.3 s shows 0.3 /
    // 60 = 0.005.
    state.counters["per_audio_s"] = benchmark::Counter ((double) seconds * (double) state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The second argument becomes part of the run's name, such as convertSixtySeconds/ours/44100.
// printSummary looks results up by that text, so a tag or rate changed here must change there too.
BENCHMARK_CAPTURE (convertSixtySeconds, ours, Converter::ours)
    ->Arg (44100)
    ->Arg (48000)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (convertSixtySeconds, srcFastest, Converter::srcFastest)
    ->Arg (44100)
    ->Arg (48000)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (convertSixtySeconds, srcBest, Converter::srcBest)
    ->Arg (44100)
    ->Arg (48000)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (convertSixtySeconds, soxrVeryHigh, Converter::soxrVeryHigh)
    ->Arg (44100)
    ->Arg (48000)
    ->Unit (benchmark::kMillisecond);

// Times the chain on one block of noise, processed again and again. The chain is prepared once, so
// its state carries on from block to block as in a continuous stream.
void outputEffectChain (benchmark::State& state)
{
    Kesto::OutputEffectChain chain;
    chain.prepare (48000.0, 512);
    std::vector<float> block (512);
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (auto& x : block)
        x = d (rng);
    std::vector<float> out (512);
    for (auto _ : state)
    {
        chain.process (block.data(), out.data(), 512);
        benchmark::DoNotOptimize (out.data());
    }
    // An iteration handles 512 / 48000 s, about 10.7 ms of audio; the counter is inverted as in
    // convertSixtySeconds.
    state.counters["per_audio_s"] = benchmark::Counter (512.0 / 48000.0 * (double) state.iterations(),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (outputEffectChain);

/** 512-sample blocks with 126 voices that all played and were released (arg 0), or with 16
    sounding voices, one per channel (arg 1). */
void guideTone (benchmark::State& state)
{
    QO::GuideToneSynthesizer synth;
    synth.prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer notes, offs, none;
    // Notes start 4 samples apart, the last at 125 x 4 = 500, so all of them fall within the one
    // 512-sample block. Channels go round 1 to 16.
    for (int n = 0; n < 126; ++n)
        notes.addEvent (juce::MidiMessage::noteOn (1 + n % 16, n, 1.0f), n * 4);
    for (int n = 0; n < 126; ++n)
        offs.addEvent (juce::MidiMessage::noteOff (1 + n % 16, n), 0);
    synth.process (buffer, notes, 0, 512);
    // The note-offs go in with the first of four blocks; the other three let the releases run on,
    // 2048 samples or about 43 ms in all, before timing starts.
    if (state.range (0) == 0)
        for (int i = 0; i < 4; ++i)
            synth.process (buffer, i == 0 ? offs : none, 0, 512);
    for (auto _ : state)
    {
        // Each timed block starts from a silent buffer; the cost of clearing it is part of the
        // figure.
        buffer.clear();
        synth.process (buffer, none, 0, 512);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (guideTone)->Arg (0)->Arg (1);

// ---- image rejection ---------------------------------------------------------------------

/** Amplitude of frequency f in x (Blackman-Harris window, so leakage from a tone far away
    stays below about -92 dB and falls further with distance). */
double amplitudeAt (const std::vector<float>& x, size_t from, size_t count, double f, double rate)
{
    // Correlates the windowed samples with a complex tone at f. The caller must keep from + count
    // within x, and count above 1, since the window divides by count - 1.
    std::complex<double> sum = 0.0;
    double windowSum = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double p = 2.0 * pi * (double) i / (double) (count - 1);
        const double w = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
        sum += w * (double) x[from + i] * std::polar (1.0, -2.0 * pi * f * (double) i / rate);
        windowSum += w;
    }
    // Dividing by the window's sum undoes its weighting. A real sine puts half its amplitude at f
    // and half at -f, hence the 2: a sine of 0.5 gives a quotient of 0.25 and an answer of 0.5.
    // The phase drops out in the absolute value.
    return 2.0 * std::abs (sum) / windowSum;
}

// Where a frequency lands after sampling at rate: its distance from the nearest multiple of rate,
// between 0 and rate / 2. At 44.1 kHz, 31 kHz lands at 13.1 kHz, while 17 kHz stays where it is.
double fold (double f, double rate)
{
    return std::fabs (f - rate * std::round (f / rate));
}

void printImageRejection()
{
    std::printf ("\nImage rejection (32 kHz -> host, tone 0.5 amplitude; strongest of the images at 32k-f and\n"
                 "32k+f as they land in the output band, in dB below the tone):\n");
    std::printf ("%-28s %8s %8s %8s %8s\n", "converter", "host", "1 kHz", "10 kHz", "15 kHz");
    for (double outRate : { 44100.0, 48000.0 })
        for (auto c : { Converter::ours, Converter::srcFastest, Converter::srcBest, Converter::soxrVeryHigh })
        {
            std::printf ("%-28s %8.0f", nameOf (c), outRate);
            for (double f : { 1000.0, 10000.0, 15000.0 })
            {
                std::vector<float> tone ((size_t) (1.5 * inputRate));
                for (size_t n = 0; n < tone.size(); ++n)
                    tone[n] = (float) (0.5 * std::sin (2.0 * pi * f * (double) n / inputRate));
                const auto out = convert (c, tone, outRate);
                // Measures one second from 0.25 s on, out of 1.5 s converted, which keeps the
                // converter's start and the end of the tone out of the window.
                const auto from = (size_t) (0.25 * outRate), count = (size_t) outRate;
                const double a = amplitudeAt (out, from, count, f, outRate);
                double worst = 0.0;
                // None of the images of these tones folds onto the tone itself, which would spoil
                // the ratio: for 15 kHz, 47 kHz lands at 2.9 kHz at a host rate of 44.1 kHz and at
                // 1 kHz at 48 kHz.
                for (double image : { 32000.0 - f, 32000.0 + f })
                    worst = std::max (worst, amplitudeAt (out, from, count, fold (image, outRate), outRate));
                // Printed as a negative number: an image of 0.00005 beside a tone of 0.5 shows as
                // -80 dB.
                std::printf (" %8.1f", 20.0 * std::log10 (worst / a));
            }
            std::printf ("\n");
        }
}

void printSummary (const qobench::CollectingReporter& reporter)
{
    std::printf ("\nResampling 60 s of 32 kHz audio (same run): time per second of audio, and the\n"
                 "reference's time divided by ours (above 1: ours is faster)\n");
    std::printf ("%-28s %8s %14s %12s %10s\n", "converter", "host", "ms/audio s", "x realtime", "ref/ours");
    for (const char* rate : { "44100", "48000" })
    {
        auto find = [&] (const char* tag)
        {
            // Rebuilds the registered run name. A run that is not in the reporter, for example one
            // left out by a benchmark filter, answers 0.
            const auto it = reporter.secondsPerIteration.find (std::string ("convertSixtySeconds/") + tag + "/" + rate);
            return it == reporter.secondsPerIteration.end() ? 0.0 : it->second / seconds;
        };
        const double ours = find ("ours");
        const std::pair<const char*, const char*> rows[] = { { "ours", "PullHybridResampler" },
                                                             { "srcFastest", "libsamplerate SINC_FASTEST" },
                                                             { "srcBest", "libsamplerate SINC_BEST" },
                                                             { "soxrVeryHigh", "soxr VHQ" } };
        for (const auto& [tag, name] : rows)
        {
            const double t = find (tag);
            // Converters that did not run get no row. If only ours is absent, the others still
            // print, with 0.00 as their ratio.
            if (t > 0.0)
                std::printf ("%-28s %8s %14.3f %12.0f %10.2f\n", name, rate, t * 1e3, 1.0 / t,
                             ours > 0.0 ? t / ours : 0.0);
        }
    }
}

void printPairedMinima()
{
    std::printf ("\nPaired minima of alternating 60 s conversions (fastest of 7 each; %s)\n",
                 qobench::loadAverages().c_str());
    std::printf ("%-28s %8s %14s %10s\n", "converter", "host", "ms/audio s", "ref/ours");
    const auto& in = programme();
    // Ours must stay first, because the ratios below divide by t[0].
    const Converter order[] = { Converter::ours, Converter::soxrVeryHigh, Converter::srcFastest };
    for (double rate : { 44100.0, 48000.0 })
    {
        std::vector<qobench::BatchFunction> runs;
        // One buffer per converter, kept over the repeated runs of a rate, so that only a
        // converter's first conversion grows it.
        std::vector<std::vector<float>> buffers (std::size (order));
        for (size_t i = 0; i < std::size (order); ++i)
            runs.push_back (
                [&, i] (int count)
                {
                    for (int k = 0; k < count; ++k)
                        benchmark::DoNotOptimize (convertInto (order[i], in, rate, buffers[i]));
                });
        const auto t = qobench::pairedMinima (runs, 7, 1);
        for (size_t i = 0; i < std::size (order); ++i)
            std::printf ("%-28s %8.0f %14.3f %10.2f\n", nameOf (order[i]), rate, t[i] / seconds * 1e3, t[i] / t[0]);
    }
}
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    // Has to come before printSummary, which only reads what the reporter gathered here. The two
    // reports after it make their own conversions and do not depend on which benchmarks ran.
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter);
    printPairedMinima();
    printImageRejection();
    benchmark::Shutdown();
    return 0;
}
