// The real-time synthesizer's frame step on a realistic signal-model voice (32 kHz, hop 160; frame
// network residual 128, 16 blocks of kernel 2 with dilations 1..128 twice, skip and post 128, 88
// outputs; pre-network residual 64, 4 blocks; analysis settings of 80 and 40 bands; 192 harmonics;
// shaped noise; the phase-model phase), created through the model loader from a voicegen file.
// Whole frames at kernel level 0 with half and with float weights and at level 1 (no AVX2 anywhere),
// and the stages of a frame, beside the same matrix-vector products through OpenBLAS sgemv (one
// thread) and the same transforms through FFTW (in place and out of place, the faster taken), all in
// this run. A summary prints microseconds per frame, the real-time factor (share of the 5 ms frame)
// per stage and the ratios against the references.
//
// The frame of the instrument is the real-time pitch step followed by the synthesizer step: the pitch
// generator runs a network of residual width 64 with dilations 1 to 64 twice (the pitch model's own
// benchmark size) and is timed in the same run; the summary adds the two.
//
// On a shared machine run it with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (the summary then uses the medians).
#include <cblas.h>
#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/CollectingReporter.h"
#include "bench/synthlib/realtime/RealisticSignalVoice.h"
#include "bench/synthlib/realtime/StepReferences.h"
#include "synthlib/core/ModelKeys.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/realtime/FrameConditioning.h"
#include "synthlib/realtime/OutputPhase.h"
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/RealFftDispatch.h"
#include "synthlib/realtime/RealtimeSynth.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"

extern "C" void openblas_set_num_threads (int);

using namespace Dorn;

namespace
{
constexpr double kFrameMicroseconds = 5000.0;   // 160 samples at 32 kHz
constexpr float kPitch = -2400.0f;              // 110 Hz: 145 harmonics below half the rate

struct ModelDeleter
{
    void operator() (TimbreModel* m) const { TimbreModelDestroy (m); }
};
struct SynthDeleter
{
    void operator() (RealtimeSynth* s) const { RealtimeSynthDestroy (s); }
};

/** Weight storage and kernel level of a run. */
enum class Variant
{
    halfLevel0,    ///< as the loader leaves it on an AVX2 machine: half weights
    floatLevel0,   ///< AVX2 kernels on float weights
    level1         ///< SSE2 kernels, float weights, portable FFT and scalar noise: a machine without AVX2
};

/** A loaded realistic voice and a synthesizer made from it, warmed up. */
struct Voice
{
    std::unique_ptr<TimbreModel, ModelDeleter> model;
    ScopedArena networks { 64 << 20 };   // the frame networks reloaded for a chosen storage
    std::unique_ptr<RealtimeSynth, SynthDeleter> synth;
    std::vector<float> row;
    RealtimeSynthFrame frame {};
    float buffer[512] {};
    bool ok = false;

    explicit Voice (Variant variant)
    {
        const auto shape = qobench::realisticSignalShape();
        const auto document = voicegen::TimbreModelDocument (shape, voicegen::TimbreWeights::seeded, 5);
        const auto text = picojson::value (document).serialize();
        model.reset (TimbreModelCreate (text.data(), int32_t (text.size())));
        if (! model)
            return;
        int32_t level = -1;
        if (variant != Variant::halfLevel0)
        {
            KernelTable table;
            if (variant == Variant::floatLevel0)
            {
                if (! KernelTableInitForLevel (table, 0))
                    return;
                table.level = 1;   // the loader then keeps floats
            }
            else
            {
                KernelTableInitForLevel (table, 1);
                level = 1;
            }
            const auto& frameNet = document.at (modelkeys::kTbrFrameNetwork.digest).get<picojson::object>();
            const auto& preNet = document.at (modelkeys::kTbrFramePreNetwork.digest).get<picojson::object>();
            model->extraNetwork1 = Network {};
            model->optionalNetwork = Network {};
            LoadNetworkWeightsWithKernels (model->extraNetwork1, frameNet, networks.arena, 1, table);
            LoadNetworkWeightsWithKernels (model->optionalNetwork, preNet, networks.arena, 1, table);
        }
        const bool portable = variant == Variant::level1;
        detail::fftForcePortableForTesting (portable);
        GaussianNoiseForceScalarForTesting (portable);
        row.assign (size_t (model->featureWidth() + 7), 0.1f);
        row[0] = 2.0f;
        frame.row = row.data();
        frame.pitch = kPitch;
        VocoderModel* none = nullptr;
        RealtimeSynthOptions options;
        options.kernelLevel = level;
        std::string why;
        synth.reset (RealtimeSynthCreateWith (model.get(), &none, &frame, options, &why));
        GaussianNoiseForceScalarForTesting (false);
        if (! synth)
        {
            std::fprintf (stderr, "synthesizer refused: %s\n", why.c_str());
            return;
        }
        for (int i = 0; i < 50; ++i)
            step (i);
        ok = true;
    }
    ~Voice() { detail::fftForcePortableForTesting (false); }

    void step (int i)
    {
        row[7 + size_t (i % 16)] = 0.05f * float (i % 7);
        RealtimeSynthProcess (synth.get(), &frame, buffer);
    }
};

// ---- whole frames ------------------------------------------------------------------------------------

void BM_Frame (benchmark::State& state, Variant variant)
{
    Voice voice (variant);
    if (! voice.ok)
    {
        state.SkipWithError ("kernel level not available or model refused");
        return;
    }
    int i = 0;
    for (auto _ : state)
    {
        voice.step (i++);
        benchmark::DoNotOptimize (voice.buffer);
    }
}
BENCHMARK_CAPTURE (BM_Frame, level0_half, Variant::halfLevel0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_Frame, level0_float, Variant::floatLevel0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_Frame, level1, Variant::level1)->Unit (benchmark::kMicrosecond);

// ---- the real-time pitch step --------------------------------------------------------------------------

struct PitchDeleter
{
    void operator() (PitchModel* m) const { PitchModelDestroy (m); }
};
struct GeneratorDeleter
{
    void operator() (RealtimePitch* g) const { RealtimePitchDestroy (g); }
};

void BM_PitchStep (benchmark::State& state)
{
    voicegen::PitchModelShape shape;
    shape.curveWidth = 16;
    auto& net = shape.realtimeNetwork;
    net = voicegen::PitchModelShape::SmallNetwork();
    net.residualWidth = net.skipWidth = net.postWidth = 64;
    net.dilations.clear();
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 64; d *= 2)
            net.dilations.push_back (d);
    const auto blob = voicegen::PitchModelFile (shape, voicegen::PitchWeights::seeded, 3);
    std::unique_ptr<PitchModel, PitchDeleter> model (PitchModelCreate (blob.data(), int32_t (blob.size())));
    const int stride = shape.curveWidth + 9;
    std::vector<float> rows (size_t (stride) * 64, 0.0f);
    for (int f = 0; f < 64; ++f)
    {
        float* row = rows.data() + f * stride;
        row[0] = float ((f / 16) * 200 - 300);
        row[5] = 1.0f;
        row[7] = 0.32f;
        row[8] = float (f) * 0.005f;
        for (int c = 9; c < stride; ++c)
            row[c] = 0.01f * float ((f * 7 + c) % 50) - 0.25f;
    }
    const RealtimePitchFrame initial { rows.data(), 0.0f, 0.0f, 0 };
    std::unique_ptr<RealtimePitch, GeneratorDeleter> generator (model ? RealtimePitchCreate (model.get(), &initial)
                                                                      : nullptr);
    if (! generator)
        return state.SkipWithError ("the pitch generator was not created");
    float out[2];
    int f = 0;
    for (auto _ : state)
    {
        const RealtimePitchFrame frame { rows.data() + (f++ & 63) * stride, 0.2f, 0.5f, 1 };
        RealtimePitchProcess (generator.get(), &frame, out);
        benchmark::DoNotOptimize (out);
    }
}
BENCHMARK (BM_PitchStep)->Unit (benchmark::kMicrosecond);

// ---- stages (level 0, half weights) ---------------------------------------------------------------------

Voice& sharedVoice()
{
    static Voice voice (Variant::halfLevel0);
    return voice;
}

/** The pre-network and the frame network, one frame each with their output layers. */
void BM_Stage_Networks (benchmark::State& state)
{
    Voice& v = sharedVoice();
    if (! v.ok)
        return state.SkipWithError ("model refused");
    ConditioningState& c = v.synth->signal.conditioning;
    for (auto _ : state)
    {
        qobench::stepConditioningNetworks (c);
        benchmark::DoNotOptimize (c.networkOutput.data());
    }
}
BENCHMARK (BM_Stage_Networks)->Unit (benchmark::kMicrosecond);

/** The whole spectral frame step on the network's last output. */
void BM_Stage_Spectral (benchmark::State& state)
{
    Voice& v = sharedVoice();
    if (! v.ok)
        return state.SkipWithError ("model refused");
    auto& s = v.synth->signal;
    auto& c = s.conditioning;
    uint32_t index = s.sampleCount - uint32_t (s.lookaheadSamples);
    for (auto _ : state)
    {
        SpectralFrameStep (c.spectral, c.networkOutput.data(), s.harmonicCount, index, s.bandLevels.data(),
                           s.harmonicBank, kPitch, 0.0f, 0.0001f, s.harmonicFrame.data(), s.noiseFrame.data(),
                           &s.conditioningScalar);
        benchmark::DoNotOptimize (s.harmonicFrame.data());
    }
}
BENCHMARK (BM_Stage_Spectral)->Unit (benchmark::kMicrosecond);

enum class Part
{
    decode,
    binEnvelopes,
    noise,
    harmonics,
    phase,
    rotation,
    measure,
};

void BM_SpectralPart (benchmark::State& state, Part part)
{
    Voice& v = sharedVoice();
    if (! v.ok)
        return state.SkipWithError ("model refused");
    auto& s = v.synth->signal;
    auto& st = s.conditioning.spectral;
    const float f0 = BoundedF0 (kPitch, s.sampleRate);
    const uint32_t index = s.sampleCount - uint32_t (s.lookaheadSamples);
    std::vector<float> frame (s.harmonicFrame);
    for (auto _ : state)
    {
        switch (part)
        {
            case Part::decode:
                SpectralDecodeEnvelopes (st, s.conditioning.networkOutput.data());
                SpectralHarmonicAmplitudes (st, f0, 0.0f);
                break;
            case Part::binEnvelopes: SpectralBinEnvelopes (st, f0, 0.0f); break;
            case Part::noise: SpectralRenderNoise (st); break;
            case Part::harmonics: SpectralRenderHarmonics (st, s.harmonicBank, index, f0); break;
            case Part::phase: OutputPhaseModel (st, f0, 0.0f); break;
            case Part::rotation: OutputPhaseRotate (st, frame.data(), int32_t (frame.size())); break;
            case Part::measure:
                SpectralMeasure (st, s.harmonicFrame.data(), s.noiseFrame.data(), 0.0001f, 0.0f, s.bandLevels.data());
                break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE (BM_SpectralPart, decode_and_amplitudes, Part::decode)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_SpectralPart, bin_envelopes, Part::binEnvelopes)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_SpectralPart, noise, Part::noise)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_SpectralPart, harmonic_sum, Part::harmonics)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_SpectralPart, phase_model, Part::phase)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_SpectralPart, rotation, Part::rotation)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_SpectralPart, measure, Part::measure)->Unit (benchmark::kMicrosecond);

/** The per-sample oscillator kernel of a frame: 160 rows of harmonic cosines at 110 Hz. */
void BM_Stage_HarmonicCosines (benchmark::State& state)
{
    Voice& v = sharedVoice();
    if (! v.ok)
        return state.SkipWithError ("model refused");
    auto& bank = v.synth->signal.harmonicBank;
    const float f0 = BoundedF0 (kPitch, 32000.0f);
    const int32_t groups = std::min (24, int32_t (32000.0f * 0.5f / f0 * 0.125f + 1.0f));
    float phase = 0.0f;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < 160; ++i)
        {
            bank.kernels.harmonicCosines (bank.rowData + int64_t (i) * bank.stride, groups, phase);
            phase += f0 / 32000.0f;
            phase -= phase > 1.0f ? 1.0f : 0.0f;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_Stage_HarmonicCosines)->Unit (benchmark::kMicrosecond);

// ---- the same transforms, ours and FFTW's --------------------------------------------------------------

/** Per frame: the noise's forward and inverse 512, the measurement's forward 512, the rotation's
    forward and inverse 512 and the output analysis's forward 1024. */
const qobench::StepTransform kFrameTransforms[] = { { 512, 0 }, { 512, 1 }, { 512, 0 },
                                                    { 512, 0 }, { 512, 1 }, { 1024, 0 } };

void BM_Ffts_Ours (benchmark::State& state)
{
    qobench::timeOurTransforms (state, kFrameTransforms);
}
BENCHMARK (BM_Ffts_Ours)->Unit (benchmark::kMicrosecond);

void BM_Ffts_Fftw (benchmark::State& state, bool inPlace)
{
    qobench::timeFftwTransforms (state, kFrameTransforms, inPlace);
}
BENCHMARK_CAPTURE (BM_Ffts_Fftw, in_place, true)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_Ffts_Fftw, out_of_place, false)->Unit (benchmark::kMicrosecond);

// ---- the same matrix-vector products through OpenBLAS ----------------------------------------------------

/** Every product of one frame of both networks (input taps, per block the dilated taps, the
    conditioning and the skip projection, the post and final layers) as float sgemv, in row-major and
    column-major layout (the faster is the reference). */
void BM_Networks_OpenBlas (benchmark::State& state, bool rowMajor)
{
    openblas_set_num_threads (1);
    Voice& v = sharedVoice();
    if (! v.ok)
        return state.SkipWithError ("model refused");
    qobench::timeNetworkProducts (
        state, { v.synth->signal.conditioning.preNetwork, v.synth->signal.conditioning.mainNetwork }, rowMajor, 512);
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
    std::printf ("\nSame run, CPU time per frame (medians with repetitions); real-time factor = share of the "
                 "5 ms frame\n");
    std::printf ("%-44s %10s %8s\n", "", "us/frame", "RTF");
    auto row = [&] (const char* label, double t)
    {
        if (t > 0.0)
            std::printf ("%-44s %10.1f %8.4f\n", label, t, t / kFrameMicroseconds);
    };
    const double pitch = us ("BM_PitchStep");
    if (pitch > 0.0 && us ("BM_Frame/level0_half") > 0.0)
        row ("pitch step + synthesizer step, level 0", pitch + us ("BM_Frame/level0_half"));
    row ("pitch step (generator network and filters)", pitch);
    row ("frame, level 0, half weights", us ("BM_Frame/level0_half"));
    row ("frame, level 0, float weights", us ("BM_Frame/level0_float"));
    row ("frame, level 1 (no AVX2)", us ("BM_Frame/level1"));
    const double networks = us ("BM_Stage_Networks"), spectral = us ("BM_Stage_Spectral");
    row ("  networks (pre + main, with outputs)", networks);
    row ("  spectral frame step", spectral);
    row ("    decode and harmonic amplitudes", us ("BM_SpectralPart/decode_and_amplitudes"));
    row ("    bin envelopes", us ("BM_SpectralPart/bin_envelopes"));
    row ("    noise", us ("BM_SpectralPart/noise"));
    row ("    harmonic sum", us ("BM_SpectralPart/harmonic_sum"));
    row ("    phase model", us ("BM_SpectralPart/phase_model"));
    row ("    rotation", us ("BM_SpectralPart/rotation"));
    row ("    measurement", us ("BM_SpectralPart/measure"));
    const double frame = us ("BM_Frame/level0_half");
    if (frame > 0.0 && networks > 0.0 && spectral > 0.0)
        row ("  oscillators, overlap-add, output analysis", frame - networks - spectral);
    row ("    of which harmonic cosine rows", us ("BM_Stage_HarmonicCosines"));

    const double blasRow = us ("BM_Networks_OpenBlas/row_major"), blasColumn = us ("BM_Networks_OpenBlas/column_major");
    const double blas = qobench::fasterReference (blasRow, blasColumn);
    const double fftwIn = us ("BM_Ffts_Fftw/in_place"), fftwOut = us ("BM_Ffts_Fftw/out_of_place");
    const double fftw = qobench::fasterReference (fftwIn, fftwOut);
    const double ours = us ("BM_Ffts_Ours");
    std::printf ("\nReferences in the same run (below 1: faster than the reference)\n");
    if (blas > 0.0 && networks > 0.0)
        std::printf ("networks / OpenBLAS sgemv of the same products (%s, the faster): %.1f / %.1f us = %.2f\n",
                     blasRow <= blasColumn ? "row-major" : "column-major", networks, blas, networks / blas);
    if (fftw > 0.0 && ours > 0.0)
        std::printf ("the frame's six transforms / FFTW (%s, the faster): %.1f / %.1f us = %.2f\n",
                     fftwIn <= fftwOut ? "in place" : "out of place", ours, fftw, ours / fftw);
    benchmark::Shutdown();
    return 0;
}
