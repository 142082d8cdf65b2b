// The voice converter's block step on the synthesizer benchmark's realistic signal-model voice (32 kHz,
// hop 160; frame network residual 128, 16 blocks; pre-network residual 64, 4 blocks; analysis settings
// of 80 and 40 bands; 192 harmonics; shaped noise; the phase-model phase) with an input encoder of
// residual width 64 and 8 blocks reading 8 frames of 80 input bands, created through the model loader
// from a voicegen file. The input is a 110 Hz vowel-like tone with vibrato, tracked by the fixed-point
// tracker, or analysed once per block by an auxiliary model's pitch network (80 bands of a 512-point
// window; residual width 64, 8 blocks). Whole blocks at kernel level 0 (half weights, as the loader leaves them on an AVX2 machine)
// and at level 1 (no AVX2 anywhere), and the stages of a block, beside the same matrix-vector products
// through OpenBLAS sgemv (one thread, row- and column-major, the faster taken) and the same transforms
// through FFTW (in place and out of place, the faster taken), all in this run. A summary prints
// microseconds per 5 ms block, the real-time factor per stage and the ratios against the references.
//
// On a shared machine run it with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (the summary then uses the medians).
#include <cblas.h>
#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/CollectingReporter.h"
#include "bench/synthlib/realtime/RealisticSignalVoice.h"
#include "bench/synthlib/realtime/StepReferences.h"
#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/realtime/AltRealtimeSynth.h"
#include "synthlib/realtime/GaussianNoise.h"
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/RealFftDispatch.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/VocoderModelBuilder.h"

extern "C" void openblas_set_num_threads (int);

using namespace Dorn;

namespace
{
constexpr double kBlockMicroseconds = 5000.0;   // 160 samples at 32 kHz
constexpr int32_t kHop = 160;

/** The synthesizer benchmark's voice with an input encoder: 8 frames of 80 bands, residual 64, 8 blocks. */
voicegen::TimbreModelShape realisticShape()
{
    auto s = qobench::realisticSignalShape();
    s.inputBandCount = 80;
    s.encoderContext = 8;
    auto& encoder = s.inputEncoder;
    encoder.residualWidth = 64;
    encoder.kernelSize = 2;
    encoder.dilations = { 1, 2, 4, 8, 1, 2, 4, 8 };
    encoder.skipWidth = 64;
    encoder.postWidth = 64;
    encoder.postLayerCount = 1;
    return s;
}

/** A vowel-like tone: harmonics of 110 Hz with vibrato under two formants. */
std::vector<float> voiceInput (size_t n)
{
    std::vector<float> x (n);
    const double pi = 3.14159265358979323846, rate = 32000.0;
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        phase += 2.0 * pi * 110.0 * std::exp2 (0.3 / 12.0 * std::sin (2.0 * pi * 5.0 * double (i) / rate)) / rate;
        double v = 0.0;
        for (int h = 1; h <= 40; ++h)
        {
            const double f = 110.0 * h;
            const double g =
                1.0 / (1.0 + std::pow ((f - 700.0) / 200.0, 2)) + 0.6 / (1.0 + std::pow ((f - 1200.0) / 300.0, 2));
            v += g * std::sin (double (h) * phase);
        }
        x[i] = float (0.1 * v);
    }
    return x;
}

struct ModelDeleter
{
    void operator() (TimbreModel* m) const { TimbreModelDestroy (m); }
};
struct SynthDeleter
{
    void operator() (AltRealtimeSynth* s) const { AltRealtimeSynthDestroy (s); }
};
struct AuxDeleter
{
    void operator() (AuxNetworkModel* m) const { AuxNetworkModelDestroy (m); }
};

/** The pitch network: 80 bands of a 512-point window every 160 samples, residual 64, 8 blocks. */
std::unique_ptr<AuxNetworkModel, AuxDeleter> pitchNetworkModel()
{
    voicegen::AuxNetworkModelShape shape;
    shape.sampleRate = 32000.0f;
    shape.hopSize = kHop;
    shape.bandCounts = { 80 };
    auto& n = shape.network;
    n.residualWidth = 64;
    n.kernelSize = 2;
    n.dilations = { 1, 2, 4, 8, 1, 2, 4, 8 };
    n.skipWidth = 64;
    n.postWidth = 64;
    n.postLayerCount = 1;
    const auto file = voicegen::AuxNetworkModelFile (shape, true, 9);
    return std::unique_ptr<AuxNetworkModel, AuxDeleter> (AuxNetworkModelCreate (file.data(), int32_t (file.size())));
}

/** A loaded voice and a converter made from it, warmed up on the input. */
struct Converter
{
    std::unique_ptr<TimbreModel, ModelDeleter> model;
    ScopedArena networks { 64 << 20 };   // the networks reloaded for level 1
    std::unique_ptr<AuxNetworkModel, AuxDeleter> aux;
    std::unique_ptr<AltRealtimeSynth, SynthDeleter> synth;
    std::vector<float> input = voiceInput (32000);
    AltRealtimeSynthFrame frame {};
    AltRealtimeSynthOutput out {};
    size_t at = 0;
    bool ok = false;

    explicit Converter (bool level1, bool network = false)
    {
        if (network && ! (aux = pitchNetworkModel()))
            return;
        const auto document = voicegen::TimbreModelDocument (realisticShape(), voicegen::TimbreWeights::seeded, 5);
        const auto text = picojson::value (document).serialize();
        model.reset (TimbreModelCreate (text.data(), int32_t (text.size())));
        if (! model)
            return;
        int32_t level = -1;
        if (level1)
        {
            KernelTable table;
            KernelTableInitForLevel (table, 1);
            level = 1;
            auto reload = [&] (Network& n, const modelkeys::FixedKey& key)
            {
                n = Network {};
                LoadNetworkWeightsWithKernels (n, document.at (key.digest).get<picojson::object>(), networks.arena, 1,
                                               table);
            };
            reload (model->extraNetwork1, modelkeys::kTbrFrameNetwork);
            reload (model->optionalNetwork, modelkeys::kTbrFramePreNetwork);
            reload (model->extraNetwork2, modelkeys::kTbrInputEncoder);
        }
        detail::fftForcePortableForTesting (level1);
        GaussianNoiseForceScalarForTesting (level1);
        AltRealtimeSynthParams params {};
        params.lowestF0 = 60.0f;
        params.highestF0 = 1000.0f;
        params.pitchNetworkModel = aux.get();
        frame.voicingMode = network ? 1 : -1;
        AltRealtimeSynthOptions options;
        options.kernelLevel = level;
        std::string why;
        synth.reset (AltRealtimeSynthCreateWith (model.get(), &params, options, &why));
        GaussianNoiseForceScalarForTesting (false);
        if (! synth)
        {
            std::fprintf (stderr, "converter refused: %s\n", why.c_str());
            return;
        }
        // Both variants sing 110 Hz (145 harmonics), so their blocks differ only in the pitch analysis.
        frame.followPitch = 0;
        frame.pitch = -2400.0f;
        frame.voicingThreshold = 0.5f;
        frame.inputGain = 1.0f;
        for (int i = 0; i < 200; ++i)
            step();
        ok = true;
    }
    ~Converter() { detail::fftForcePortableForTesting (false); }

    void step()
    {
        if (at + kHop > input.size())
            at = 0;
        std::copy_n (input.begin() + int64_t (at), kHop, frame.samples);
        at += kHop;
        AltRealtimeSynthProcess (synth.get(), &frame, &out);
    }
};

// ---- whole blocks ------------------------------------------------------------------------------------

void BM_Block (benchmark::State& state, bool level1, bool network)
{
    Converter c (level1, network);
    if (! c.ok)
        return state.SkipWithError ("model refused");
    for (auto _ : state)
    {
        c.step();
        benchmark::DoNotOptimize (c.out.harmonic);
    }
}
BENCHMARK_CAPTURE (BM_Block, tracker_level0, false, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_Block, tracker_level1, true, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_Block, network_level0, false, true)->Unit (benchmark::kMicrosecond);

// ---- stages (level 0) ----------------------------------------------------------------------------------

Converter& shared()
{
    static Converter c (false);
    return c;
}

/** 160 samples through the pitch tracker. */
void BM_Stage_Tracker (benchmark::State& state)
{
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    AltPitchTracker* tracker = AltPitchTrackerCreate (32000, 60.0, 1000.0, 4);
    size_t at = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kHop; ++i)
            benchmark::DoNotOptimize (AltPitchTrackerStep (*tracker, int16_t (c.input[at++] * 32767.0f)));
        at = at + kHop > c.input.size() ? 0 : at;
    }
    AltPitchTrackerDestroy (tracker);
}
BENCHMARK (BM_Stage_Tracker)->Unit (benchmark::kMicrosecond);

/** The pitch network's step with its output layer (once per block at a pitch hop of 160). */
void BM_Stage_PitchNetwork (benchmark::State& state)
{
    static Converter c (false, true);
    if (! c.ok)
        return state.SkipWithError ("model refused");
    auto& e = c.synth->engine;
    for (auto _ : state)
    {
        NetworkStep (*e.pitchNetwork, e.pitchNetworkState, e.pitchNetworkInput.data(), nullptr,
                     e.pitchNetworkHidden.data(), 0);
        NetworkOutputStep (*e.pitchNetwork, e.pitchNetworkState, e.pitchNetworkHidden.data(),
                           e.pitchNetworkOutput.data());
        benchmark::DoNotOptimize (e.pitchNetworkOutput.data());
    }
}
BENCHMARK (BM_Stage_PitchNetwork)->Unit (benchmark::kMicrosecond);

/** 160 rows of harmonic cosines at 110 Hz (the oscillators' kernel). */
void BM_Stage_HarmonicCosines (benchmark::State& state)
{
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    auto& bank = c.synth->engine.harmonicBank;
    const int32_t groups = std::min (24, int32_t (32000.0f * 0.5f / 110.0f * 0.125f + 1.0f));
    float phase = 0.0f;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < kHop; ++i)
        {
            bank.kernels.harmonicCosines (bank.rowData + int64_t (i) * bank.stride, groups, phase);
            phase += 110.0f / 32000.0f;
            phase -= phase > 1.0f ? 1.0f : 0.0f;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_Stage_HarmonicCosines)->Unit (benchmark::kMicrosecond);

/** The input's band levels: window, 512-point transform, magnitudes, 80-band filterbank. */
void BM_Stage_InputBands (benchmark::State& state)
{
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    for (auto _ : state)
    {
        AltInputBandLevels (c.synth->engine);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_Stage_InputBands)->Unit (benchmark::kMicrosecond);

/** The input's loudness: window, 1024-point transform, A-weighted power. */
void BM_Stage_Loudness (benchmark::State& state)
{
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    for (auto _ : state)
        benchmark::DoNotOptimize (AltInputLoudness (c.synth->engine));
}
BENCHMARK (BM_Stage_Loudness)->Unit (benchmark::kMicrosecond);

/** The input encoder, one step with its output layer. */
void BM_Stage_Encoder (benchmark::State& state)
{
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    auto& e = c.synth->engine;
    for (auto _ : state)
    {
        NetworkStep (*e.encoderNetwork, e.encoderState, e.encoderInput.data(), nullptr, e.encoderHidden.data(), 0);
        NetworkOutputStep (*e.encoderNetwork, e.encoderState, e.encoderHidden.data(), e.encoderOutput.data());
        benchmark::DoNotOptimize (e.encoderOutput.data());
    }
}
BENCHMARK (BM_Stage_Encoder)->Unit (benchmark::kMicrosecond);

/** The conditioning's pre-network and frame network, one frame each with their output layers. */
void BM_Stage_FrameNetworks (benchmark::State& state)
{
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    ConditioningState& s = c.synth->engine.conditioning;
    for (auto _ : state)
    {
        qobench::stepConditioningNetworks (s);
        benchmark::DoNotOptimize (s.networkOutput.data());
    }
}
BENCHMARK (BM_Stage_FrameNetworks)->Unit (benchmark::kMicrosecond);

/** The spectral frame step on the frame network's last output. */
void BM_Stage_Spectral (benchmark::State& state)
{
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    auto& e = c.synth->engine;
    const uint32_t index = e.sampleCounter - e.synthesisDelay;
    for (auto _ : state)
    {
        SpectralFrameStep (e.conditioning.spectral, e.conditioning.networkOutput.data(), e.harmonicCount, index,
                           e.analysisBands.data(), e.harmonicBank, -2400.0f, 0.0f, 0.0001f, e.harmonicFrame.data(),
                           e.noiseFrame.data(), nullptr);
        benchmark::DoNotOptimize (e.harmonicFrame.data());
    }
}
BENCHMARK (BM_Stage_Spectral)->Unit (benchmark::kMicrosecond);

// ---- the same transforms, ours and FFTW's --------------------------------------------------------------

/** Per block: the input analysis's forward 512, the loudness's forward 1024, the spectral step's noise
    forward and inverse 512, measurement 512, rotation forward and inverse 512, and the output
    analysis's forward 1024. */
const qobench::StepTransform kBlockTransforms[] = { { 512, 0 }, { 1024, 0 }, { 512, 0 }, { 512, 1 },
                                                    { 512, 0 }, { 512, 0 },  { 512, 1 }, { 1024, 0 } };

void BM_Ffts_Ours (benchmark::State& state)
{
    qobench::timeOurTransforms (state, kBlockTransforms);
}
BENCHMARK (BM_Ffts_Ours)->Unit (benchmark::kMicrosecond);

void BM_Ffts_Fftw (benchmark::State& state, bool inPlace)
{
    qobench::timeFftwTransforms (state, kBlockTransforms, inPlace);
}
BENCHMARK_CAPTURE (BM_Ffts_Fftw, in_place, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_Ffts_Fftw, out_of_place, false)->Unit (benchmark::kMicrosecond);

// ---- the same matrix-vector products through OpenBLAS ----------------------------------------------------

/** Every product of one block of the three networks (input taps, per block the dilated taps, the
    conditioning and the skip projection, the post and final layers) as float sgemv. */
void BM_Networks_OpenBlas (benchmark::State& state, bool rowMajor)
{
    openblas_set_num_threads (1);
    Converter& c = shared();
    if (! c.ok)
        return state.SkipWithError ("model refused");
    const auto& e = c.synth->engine;
    qobench::timeNetworkProducts (state, { e.encoderNetwork, e.conditioning.preNetwork, e.conditioning.mainNetwork },
                                  rowMajor, 1024);
}
BENCHMARK_CAPTURE (BM_Networks_OpenBlas, row_major, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_Networks_OpenBlas, column_major, false)->Unit (benchmark::kMicrosecond);
}   // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    auto us = [&] (const std::string& name) { return reporter.cpuSecondsOfFamily (name) * 1e6; };
    std::printf ("\nSame run, CPU time per 5 ms block (medians with repetitions); real-time factor = share of the "
                 "block\n");
    std::printf ("%-52s %10s %8s\n", "", "us/block", "RTF");
    auto row = [&] (const char* label, double t)
    {
        if (t > 0.0)
            std::printf ("%-52s %10.1f %8.4f\n", label, t, t / kBlockMicroseconds);
    };
    const double block = us ("BM_Block/tracker_level0");
    row ("block, tracker, level 0 (half weights)", block);
    row ("block, tracker, level 1 (no AVX2)", us ("BM_Block/tracker_level1"));
    row ("block, pitch network, level 0 (half weights)", us ("BM_Block/network_level0"));
    row ("  pitch network step (once per block)", us ("BM_Stage_PitchNetwork"));
    const char* labels[] = { "  pitch tracker (160 samples)",
                             "  harmonic cosine rows (160 at 110 Hz)",
                             "  input band levels",
                             "  loudness",
                             "  input encoder",
                             "  frame networks (pre + main)",
                             "  spectral frame step" };
    const char* names[] = { "BM_Stage_Tracker", "BM_Stage_HarmonicCosines", "BM_Stage_InputBands", "BM_Stage_Loudness",
                            "BM_Stage_Encoder", "BM_Stage_FrameNetworks",   "BM_Stage_Spectral" };
    double stages = 0.0;
    for (size_t i = 0; i < std::size (names); ++i)
    {
        row (labels[i], us (names[i]));
        stages += us (names[i]);
    }
    if (block > stages)
        row ("  the rest (history, banks, overlap-add, analysis)", block - stages);

    const double blasRow = us ("BM_Networks_OpenBlas/row_major"), blasColumn = us ("BM_Networks_OpenBlas/column_major");
    const double blas = qobench::fasterReference (blasRow, blasColumn);
    const double fftwIn = us ("BM_Ffts_Fftw/in_place"), fftwOut = us ("BM_Ffts_Fftw/out_of_place");
    const double fftw = qobench::fasterReference (fftwIn, fftwOut);
    const double ours = us ("BM_Ffts_Ours");
    const double networks = us ("BM_Stage_Encoder") + us ("BM_Stage_FrameNetworks");
    std::printf ("\nReferences in the same run (below 1: faster than the reference)\n");
    if (blas > 0.0 && networks > 0.0)
        std::printf ("three networks / OpenBLAS sgemv of the same products (%s, the faster): %.1f / %.1f us = %.2f\n",
                     blasRow <= blasColumn ? "row-major" : "column-major", networks, blas, networks / blas);
    if (fftw > 0.0 && ours > 0.0)
        std::printf ("the block's eight transforms / FFTW (%s, the faster): %.1f / %.1f us = %.2f\n",
                     fftwIn <= fftwOut ? "in place" : "out of place", ours, fftw, ours / fftw);
    benchmark::Shutdown();
    return 0;
}
