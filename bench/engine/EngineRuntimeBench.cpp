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
// block time. On a shared machine run it with --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (the summary then uses the medians).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/CollectingReporter.h"
#include "engine/RozovAREngine.h"
#include "engine/runtime/ModelLoading.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/RenderResourceTransporter.h"
#include "sequence/SequenceSourceEncoder.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/RealtimeSynth.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/TimingModelBuilder.h"

namespace
{
constexpr double kBlockSeconds = 512.0 / 48000.0;

/** A network of the given residual width and dilations; a kernel size of 0 keeps the shape's own. */
voicegen::NetworkShape network (voicegen::NetworkShape s, int residual, std::vector<int> dilations, int kernel = 0)
{
    s.residualWidth = residual;
    s.dilations = std::move (dilations);
    if (kernel > 0)
        s.kernelSize = kernel;
    s.skipWidth = residual;
    s.postWidth = residual;
    return s;
}

const std::vector<int> tenBlocks { 1, 2, 4, 8, 16, 1, 2, 4, 8, 16 };

voicegen::PitchModelShape pitchShape()
{
    voicegen::PitchModelShape s;
    s.sampleRate = 32000.0f;
    s.hopSize = 160;
    s.mainNetwork = network (voicegen::PitchModelShape::SmallNetwork(), 64, tenBlocks);
    s.frameNetwork = network (voicegen::PitchModelShape::SmallNetwork(), 64, tenBlocks);
    s.sequenceWidth = 64;
    s.hiddenWidth = 64;
    s.featureWidth = 64;
    s.pitchBinCount = 32;
    s.curveWidth = 16;
    std::vector<int> twice;
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 64; d *= 2)
            twice.push_back (d);
    s.realtimeNetwork = network (voicegen::PitchModelShape::SmallNetwork(), 64, twice);
    return s;
}

voicegen::TimbreModelShape timbreShape()
{
    voicegen::TimbreModelShape s;
    s.featureWidth = 80;
    s.mainNetwork = network (voicegen::TimbreModelShape::smallNetwork(), 64, tenBlocks, 3);
    s.recurrent = true;
    s.recurrentHidden = 32;
    s.recurrentOutputs = 32;
    s.groupBandCounts = { 80, 40 };
    s.periodicBandCount = 60;
    s.aperiodicBandCount = 20;
    s.noiseModelMode = -1;
    s.outputSpectrumMode = 1;
    s.harmonicCount = 193;
    std::vector<int> twice;
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 128; d *= 2)
            twice.push_back (d);
    s.frameNetwork = network (voicegen::TimbreModelShape::smallNetwork(), 128, twice, 2);
    s.frameNetwork.postLayerCount = 1;
    s.framePreNetwork = true;
    s.framePreNetworkOutputs = 64;
    s.framePreNetworkShape = network (voicegen::TimbreModelShape::smallNetwork(), 64, { 1, 2, 4, 8 });
    s.framePreNetworkShape.postLayerCount = 1;
    return s;
}

DornNote note (double start, double end, float pitch, const char* phonemes, bool rest)
{
    DornNote n {};
    n.start = start;
    n.end = end;
    n.pitch = rest ? 0.0f : pitch;
    n.restFlag = rest;
    n.numerator = n.denominator = 4;
    std::string text (phonemes);
    size_t from = 0;
    while (from <= text.size() && n.phonemeCount < 8)
    {
        const size_t to = std::min (text.find ('-', from), text.size());
        std::strncpy (n.phonemes[n.phonemeCount], text.substr (from, to - from).c_str(), 8);
        n.phonemeValues[n.phonemeCount++] = -1;
        from = to + 1;
    }
    return n;
}

/** 600 notes of 0.3 s in three minutes, a rest every eighth, as the timing benchmark sings them. */
std::vector<DornNote> song()
{
    const char* lyrics[] = { "k-a", "s-a", "t-a", "n-a", "a", "m-a-n", "s-i", "t-o" };
    std::vector<DornNote> notes { note (0.0, 1.0, 0.0f, "sil", true) };
    double t = 1.0;
    for (int i = 0; i < 598; ++i, t += 0.3)
        notes.push_back (i % 8 == 7 ? note (t, t + 0.3, 0.0f, "sil", true)
                                    : note (t, t + 0.3, (float) ((i * 137) % 1200 - 600), lyrics[i % 8], false));
    notes.push_back (note (t, t + 1.0, 0.0f, "sil", true));
    return notes;
}

/** The three model files in a temporary folder, written once. */
struct Voice
{
    Voice()
    {
        folder.createDirectory();
        auto write = [this] (const char* name, const std::vector<uint8_t>& bytes)
        {
            folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
            fileBytes += bytes.size();
        };
        voicegen::TimingModelShape timing;
        write ("voice.vtmg", voicegen::TimingModelFile (timing, voicegen::TimingSeededWeights (timing, 11, 0.1f), 3));
        write ("voice.vpit", voicegen::PitchModelFile (pitchShape(), voicegen::PitchWeights::seeded, 5));
        write ("voice.vtbr", voicegen::TimbreModelFile (timbreShape(), voicegen::TimbreWeights::seeded, 7));
        auto* o = new juce::DynamicObject();
        o->setProperty ("TIMBRE_MODEL", folder.getChildFile ("voice.vtbr").getFullPathName());
        o->setProperty ("PITCH_MODEL", folder.getChildFile ("voice.vpit").getFullPathName());
        o->setProperty ("TIMING_MOODEL", folder.getChildFile ("voice.vtmg").getFullPathName());
        config.modelConfig = juce::var (o);
        models = Kesto::loadModelData (config, Kesto::librarySynthFunctions());
        notes = song();
        if (! models->isComplete())
        {
            const char* refusal = models->timbreModel != nullptr && models->realtimeSynth == nullptr
                ? Dorn::RealtimeSynthRefusal (*reinterpret_cast<const TimbreModel*> (models->timbreModel))
                : nullptr;
            std::fprintf (stderr,
                          "voice incomplete: timing %d pitch %d generator %d timbre %d synthesizer %d (%s); pitch "
                          "rate %d hop %d stride %d singers %d\n",
                          models->timingModel != nullptr, models->pitchModel != nullptr,
                          models->realtimePitch != nullptr, models->timbreModel != nullptr,
                          models->realtimeSynth != nullptr, refusal ? refusal : "", models->pitchInfo.sampleRate,
                          models->pitchInfo.hopSize, models->pitchInfo.curveStride, models->pitchInfo.singerCount);
        }
    }
    ~Voice() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("qo-engine-bench-" + juce::Uuid().toDashedString());
    size_t fileBytes = 0;
    RozovARConfig config;
    std::shared_ptr<RozovAR::Resource::ModelData> models;
    std::vector<DornNote> notes;
};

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

void BM_LyricEdit (benchmark::State& state)
{
    if (! voice().models->isComplete())
        return state.SkipWithError ("the voice did not load");
    static const auto before = encodeSong (voice().notes, std::make_shared<RozovAR::Resource::PreComputeData>());
    auto edited = voice().notes;
    std::strncpy (edited[300].phonemes[0], "t", 8);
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

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;   // the engine's timer needs a message manager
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
