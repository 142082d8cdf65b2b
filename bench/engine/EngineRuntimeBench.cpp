// The engine runtime on voicegen models of realistic size, each beside its bare model work in the same run:
//   - a build: the voice loaded (timing hidden width 32; pitch sequence and frame networks of residual width
//     64, 10 blocks, real-time network 64 wide with dilations 1 to 64 twice; timbre phrase network 64 wide,
//     10 blocks, 80 features with a recurrent part, frame network 128 wide, 16 blocks, with a pre-network)
//     and the 600-note, three-minute song encoded (timing, pitch, timbre, smoothing), beside the three bare
//     model runs and the smoothing on the same phrase;
//   - one lyric changed in the middle of the song, encoded again incrementally;
//   - the voice path of a 48 kHz block of 512 samples (supplier, resampler, output chain, mix, level) beside
//     the bare real-time pitch and synthesizer steps for the same frames.
// A summary prints the totals, the encoder's overhead over the bare runs and the voice path's share of the
// block time, and the lyric edit as the first edit of nine fresh processes (the median, beside the warm
// figure): each child loads the voice, encodes the song once as the voice's first build does, then times
// one edit. On a shared machine run it with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (the summary then uses the medians).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#include "bench/support/CollectingReporter.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/RealisticVoice.h"
#include "engine/RozovAREngine.h"
#include "engine/records/FrameArrayPool.h"
#include "engine/runtime/ModelLoading.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/RenderResourceTransporter.h"
#include "engine/runtime/SequenceSourceEncoder.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/RealtimeSynth.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/TimingModelBuilder.h"

namespace
{
constexpr double kBlockSeconds = 512.0 / 48000.0;

using qobench::note;
using qobench::song;

/** The voice, written and loaded once. */
using Voice = qobench::RealisticVoice;

Voice& voice()
{
    static Voice v;
    return v;
}

SequenceSourceInfo sourceOf (const std::vector<DornNote>& notes)
{
    SequenceSourceInfo s;
    s.type = SequenceSourceType::DornNote;
    s.filePath = kLyricEditorSourcePath;
    s.notes = notes;
    return s;
}

std::shared_ptr<RozovAR::Resource::PreComputeData> encodeSong (const std::vector<DornNote>& notes,
                                                               std::shared_ptr<RozovAR::Resource::PreComputeData> data)
{
    auto source = sourceOf (notes);
    QO::encodeSequenceSource (data, *voice().models, source, {});
    return data;
}

// ---- the build -------------------------------------------------------------------------------

void BM_LoadVoice (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto data = Kesto::loadModelData (voice().config, Kesto::librarySynthFunctions());
        if (! data->isComplete())
            return state.SkipWithError ("the voice did not load");
        benchmark::DoNotOptimize (data.get());
    }
    state.counters["file_MB"] = (double) voice().fileBytes / 1e6;
}

void BM_EncodeSong (benchmark::State& state)
{
    if (! voice().models->isComplete())
        return state.SkipWithError ("the voice did not load");
    size_t frames = 0;
    for (auto _ : state)
        frames = encodeSong (voice().notes, std::make_shared<RozovAR::Resource::PreComputeData>())->frameValues.size();
    state.counters["frames"] = (double) frames;
}

/** The phrase the encoder hands the models: the song itself (it starts with a rest, so no lead-in). */
struct Bare
{
    Bare()
    {
        const auto& m = *voice().models;
        const TimingModelInput input { voice().notes.data(), (int32_t) voice().notes.size(), m.fileSet.timingSinger, 1,
                                       0.0f };
        timings.resize ((size_t) TimingModelGetOutputCount (m.timingModel, &input));
        PhonemeTimingList list { timings.data(), (int32_t) timings.size() };
        TimingModelRun (m.timingModel, &input, &list);
        timings.resize ((size_t) list.count);
        frames = (int32_t) std::trunc (voice().notes.back().end * 200.0);
    }
    std::vector<PhonemeTiming> timings;
    int32_t frames = 0;
};

Bare& bare()
{
    static Bare b;
    return b;
}

void BM_BareTiming (benchmark::State& state)
{
    const auto& m = *voice().models;
    const TimingModelInput input { voice().notes.data(), (int32_t) voice().notes.size(), m.fileSet.timingSinger, 1,
                                   0.0f };
    std::vector<PhonemeTiming> out (bare().timings.size() + 16);
    for (auto _ : state)
    {
        const int32_t n = TimingModelGetOutputCount (m.timingModel, &input);
        PhonemeTimingList list { out.data(), std::min (n, (int32_t) out.size()) };
        TimingModelRun (m.timingModel, &input, &list);
        benchmark::DoNotOptimize (out.data());
    }
}

void BM_BarePitch (benchmark::State& state)
{
    const auto& m = *voice().models;
    std::vector<float> rows ((size_t) bare().frames * (size_t) m.pitchInfo.curveStride);
    const PhonemeTimingList list { bare().timings.data(), (int32_t) bare().timings.size() };
    for (auto _ : state)
    {
        FrameMatrix matrix { rows.data(), bare().frames, m.pitchInfo.curveStride };
        PitchModelRun (m.pitchModel, &list, &matrix);
        benchmark::DoNotOptimize (rows.data());
    }
}

void BM_BareTimbre (benchmark::State& state)
{
    const auto& m = *voice().models;
    std::vector<float> rows ((size_t) bare().frames * (size_t) m.timbreInfo.featureStride);
    const PhonemeTimingList list { bare().timings.data(), (int32_t) bare().timings.size() };
    for (auto _ : state)
    {
        FrameMatrix matrix { rows.data(), bare().frames, m.timbreInfo.featureStride };
        TimbreModelRun (m.timbreModel, &list, &matrix);
        benchmark::DoNotOptimize (rows.data());
    }
}

void BM_BareSmoothing (benchmark::State& state)
{
    const auto& m = *voice().models;
    const std::vector<float> rows ((size_t) bare().frames * (size_t) m.timbreInfo.featureStride, 0.5f);
    for (auto _ : state)
        benchmark::DoNotOptimize (QO::smoothFeatureFrames (rows, m.timbreInfo.featureStride).data());
}

/** The song with one lyric changed in the middle. */
std::vector<DornNote> editedSong()
{
    auto edited = voice().notes;
    std::strncpy (edited[300].phonemes[0], "t", 8);
    return edited;
}

void BM_LyricEdit (benchmark::State& state)
{
    if (! voice().models->isComplete())
        return state.SkipWithError ("the voice did not load");
    static const auto before = encodeSong (voice().notes, std::make_shared<RozovAR::Resource::PreComputeData>());
    const auto edited = editedSong();
    for (auto _ : state)
    {
        auto copy = std::make_shared<RozovAR::Resource::PreComputeData> (*before);   // as the build job does
        benchmark::DoNotOptimize (encodeSong (edited, copy).get());
    }
    const auto region = QO::findChangedRegion (voice().notes, edited);
    state.counters["region_s"] = edited[region.end - 1].end - edited[region.start].start;
}

// ---- the voice path --------------------------------------------------------------------------

struct VoicePath
{
    VoicePath()
    {
        engine.prepareToPlay (48000.0, 512);
        auto resource = std::make_shared<RozovAREngine::RenderResource>();
        resource->modelData = voice().models;
        resource->preComputeData = encodeSong (voice().notes, std::make_shared<RozovAR::Resource::PreComputeData>());
        resource->frameInfos = std::make_unique<std::vector<RozovAR::View::RozovARFrameInfo>> (
            resource->preComputeData->frameValues.size());
        resource->isIncomplete = false;
        engine.getTransporter()->push (resource, {});
        engine.beginAudioBlock();
        engine.endAudioBlock();
    }

    enginetest::FakeFrontend frontend;
    RozovAREngine engine { frontend, Kesto::librarySynthFunctions() };
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    double time = 10.0;
};

VoicePath& voicePath()
{
    static VoicePath path;
    return path;
}

void BM_VoicePathBlock (benchmark::State& state)
{
    if (! voice().models->isComplete())
        return state.SkipWithError ("the voice did not load");
    auto& path = voicePath();
    for (auto _ : state)
    {
        path.engine.beginAudioBlock();
        path.engine.setTransport (path.time, true, true, false);
        path.engine.readControllers (path.midi);
        path.engine.renderVoice (path.buffer, 2);
        path.engine.endAudioBlock();
        path.time = path.time > 170.0 ? 10.0 : path.time + kBlockSeconds;
    }
}

/** The pitch and synthesizer steps alone, for a block's share of frames (48000 / 512 blocks a second
    and 200 frames a second: 32 frames every 15 blocks). */
void BM_BareFrameStepsPerBlock (benchmark::State& state)
{
    const auto& m = *voice().models;
    if (! voice().models->isComplete())
        return state.SkipWithError ("the voice did not load");
    const auto& data = *voicePath().engine.getAudioResource()->preComputeData;
    std::vector<float> pitchRow ((size_t) m.pitchInfo.curveStride), featureRow ((size_t) m.timbreInfo.featureStride);
    float out[2], synth[512];
    int64_t frame = 2000, blocks = 0;
    for (auto _ : state)
    {
        const int steps = (int) ((blocks + 1) * 32 / 15 - blocks * 32 / 15);
        ++blocks;
        for (int k = 0; k < steps; ++k, ++frame)
        {
            const auto f = (size_t) (frame % 30000);
            std::copy_n (data.pitchCurve.data() + f * pitchRow.size(), pitchRow.size(), pitchRow.data());
            const RealtimePitchFrame p { pitchRow.data(), 0.0f, 0.0f, 0 };
            RealtimePitchProcess (m.realtimePitch, &p, out);
            std::copy_n (data.timbreFeatures.data() + f * featureRow.size(), featureRow.size(), featureRow.data());
            const RealtimeSynthFrame s { featureRow.data(), out[0], 0.0f, 0, 0.0f, 0.0f };
            RealtimeSynthProcess (m.realtimeSynth, &s, synth);
        }
        benchmark::DoNotOptimize (synth);
    }
}

/** The output effect chain alone on a block (part of the voice path, reported apart). */
void BM_OutputChainBlock (benchmark::State& state)
{
    Kesto::OutputEffectChain chain;
    chain.prepare (48000.0, 512);
    std::vector<float> in (512), out (512);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = 0.3f * std::sin (0.05f * (float) i);
    for (auto _ : state)
    {
        chain.process (in.data(), out.data(), 512);
        benchmark::DoNotOptimize (out.data());
    }
}

BENCHMARK (BM_LoadVoice)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EncodeSong)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BareTiming)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BarePitch)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BareTimbre)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BareSmoothing)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LyricEdit)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_VoicePathBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BareFrameStepsPerBlock)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OutputChainBlock)->Unit (benchmark::kMicrosecond);
}   // namespace

constexpr const char* kFreshEditFlag = "--fresh-lyric-edit";

/** In a process of its own: the voice loaded, the song encoded once, then one lyric edit timed (ms). */
int timeFreshLyricEdit()
{
    if (! voice().models->isComplete())
        return 1;
    const auto before = encodeSong (voice().notes, std::make_shared<RozovAR::Resource::PreComputeData>());
    // As the build job does once it has handed its resource over: room for the next build's copy.
    RozovAR::Resource::FrameArrayPool::keepRoomFor (
        { before->pitchCurve.size(), before->timbreFeatures.size(), before->secondaryTimbreFeatures.size() });
    const auto edited = editedSong();
    auto cpuMilliseconds = []
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1e3 + (double) t.tv_nsec * 1e-6;
    };
    rusage usageBefore {}, usageAfter {};
    getrusage (RUSAGE_SELF, &usageBefore);
    const double cpu0 = cpuMilliseconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto copy = std::make_shared<RozovAR::Resource::PreComputeData> (*before);   // as the build job does
    copy = encodeSong (edited, copy);
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
    const double cpuMs = cpuMilliseconds() - cpu0;
    getrusage (RUSAGE_SELF, &usageAfter);
    std::printf ("%.3f %.3f %ld\n", ms, cpuMs, usageAfter.ru_minflt - usageBefore.ru_minflt);
    return copy->frameValues.empty() ? 1 : 0;
}

/** The fresh-process edit in `count` child processes (this program with the flag): each edit's time, its
    CPU time (ms) and the pages it faulted in. */
struct FreshEdits
{
    std::vector<double> milliseconds, cpuMilliseconds, pageFaults;
};

FreshEdits freshLyricEdits (int count)
{
    FreshEdits figures;
    for (int i = 0; i < count; ++i)
    {
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                   .getFullPathName(),
                                               kFreshEditFlag },
                           juce::ChildProcess::wantStdOut))
            break;
        const auto text = child.readAllProcessOutput();
        const auto fields = juce::StringArray::fromTokens (text.trim(), " ", "");
        if (child.getExitCode() == 0 && fields.size() == 3)
        {
            figures.milliseconds.push_back (fields[0].getDoubleValue());
            figures.cpuMilliseconds.push_back (fields[1].getDoubleValue());
            figures.pageFaults.push_back (fields[2].getDoubleValue());
        }
    }
    return figures;
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;   // the engine's timer needs a message manager
    if (argc == 2 && std::strcmp (argv[1], kFreshEditFlag) == 0)
        return timeFreshLyricEdit();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    auto cpu = [&reporter] (const char* name) { return reporter.cpuSeconds (name); };
    const double load = cpu ("BM_LoadVoice"), encode = cpu ("BM_EncodeSong"), timing = cpu ("BM_BareTiming"),
                 pitch = cpu ("BM_BarePitch"), timbre = cpu ("BM_BareTimbre"), smoothing = cpu ("BM_BareSmoothing"),
                 edit = cpu ("BM_LyricEdit"), path = cpu ("BM_VoicePathBlock"),
                 steps = cpu ("BM_BareFrameStepsPerBlock"), chain = cpu ("BM_OutputChainBlock");
    const double bareRuns = timing + pitch + timbre + smoothing;
    std::printf ("\nSame run, CPU time per iteration (the medians when run with repetitions):\n");
    std::printf ("  build of the 600-note song: load %.0f ms + encode %.0f ms = %.0f ms (target <= 2000 ms)\n",
                 load * 1e3, encode * 1e3, (load + encode) * 1e3);
    std::printf ("  bare runs: timing %.0f ms, pitch %.0f ms, timbre %.0f ms, smoothing %.0f ms = %.0f ms; "
                 "encoder overhead %+.1f %% (target <= 10 %%)\n",
                 timing * 1e3, pitch * 1e3, timbre * 1e3, smoothing * 1e3, bareRuns * 1e3,
                 bareRuns > 0.0 ? (encode / bareRuns - 1.0) * 100.0 : 0.0);
    std::printf ("  one lyric edit in the middle: %.0f ms (target <= 200 ms)\n", edit * 1e3);
    auto fresh = freshLyricEdits (9);
    if (! fresh.milliseconds.empty())
    {
        auto median = [] (std::vector<double> v)
        {
            std::sort (v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double freshMs = median (fresh.milliseconds), freshCpuMs = median (fresh.cpuMilliseconds),
                     warmMs = reporter.seconds ("BM_LyricEdit") * 1e3;
        std::printf ("    the same edit as the first of %d fresh processes: median %.1f ms (target <= 50 ms) beside "
                     "warm %.1f ms, fresh / warm %.2f; CPU time %.1f ms beside warm %.1f ms, fresh / warm %.2f; the "
                     "fresh edit faults in %.0f pages (median); %s\n",
                     (int) fresh.milliseconds.size(), freshMs, warmMs, warmMs > 0.0 ? freshMs / warmMs : 0.0,
                     freshCpuMs, edit * 1e3, edit > 0.0 ? freshCpuMs / (edit * 1e3) : 0.0,
                     median (fresh.pageFaults), qobench::loadAverages().c_str());
    }
    std::printf ("  voice path, 48 kHz / 512: %.1f us a block = %.1f %% of the block's %.0f us; bare pitch and "
                 "synthesizer steps %.1f us; overhead %+.1f %% (target <= 15 %%)\n",
                 path * 1e6, path / kBlockSeconds * 100.0, kBlockSeconds * 1e6, steps * 1e6,
                 steps > 0.0 ? (path / steps - 1.0) * 100.0 : 0.0);
    std::printf (
        "    of which the output effect chain alone %.1f us; the rest (supplier, resampler, mix, level) %.1f us "
        "= %+.1f %% over the bare steps\n",
        chain * 1e6, (path - steps - chain) * 1e6, steps > 0.0 ? (path - chain) / steps * 100.0 - 100.0 : 0.0);
    return 0;
}
