// The audio thread's blocks right after playback starts and after a jump, beside the time a block lasts. Starting
// somewhere steps the pitch generator and the synthesizer over the song's rows before that place (as far back as
// the generator's look-back and the synthesizer's latency reach); that work is shared out over the frames that
// follow. Measured for the neutral voice, for the demo voice (the vowel voice: the neutral voice's generator with a
// timbre model that sings vowels) and for a voice of realistic size whose generator has the longest look-back the
// engine primes (its real-time network's dilations 1 to 128 twice), on the three-minute song at 48 kHz in blocks
// of 64, 128 and 512 samples and at 96 kHz in blocks of 64: the engine's whole voice path per block (supplier,
// resampler, output chain, mix and level), as the processor runs it.
//
// Each iteration is one start (the transport stopped for a block, then playing from a place in the song) or one
// jump (steady playback timed for 0.1 s, then the play head 7 s further on); the blocks of the 40 ms from there are
// timed one by one. Reported per case: the first block, the dearest of those blocks, the dearest block of steady
// playback, each the median over the iterations, in the thread's CPU time, as a share of the block's own time (a
// block must keep within its own time; the dearest after a start of the demo voice within half of it at 96 kHz in
// blocks of 64). Beside them, what a unit of the work each model reports costs here (its steps alone over the
// song's rows): the priming budget counts in those units. Run it on a quiet core, e.g. taskset -c 2
// bench_engine_play_start.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "bench/support/RealisticVoice.h"
#include "engine/RozovAREngine.h"
#include "engine/runtime/ModelLoading.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/RenderResourceTransporter.h"
#include "engine/runtime/SequenceSourceEncoder.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tools/voicegen/NeutralVoice.h"
#include "tools/voicegen/VowelVoice.h"

namespace
{
constexpr double kWindowSeconds = 0.04;

/** The generator of the realistic voice with dilations 1 to 128 twice: a look-back past the engine's bound. */
voicegen::PitchModelShape longLookBackPitch()
{
    auto s = qobench::pitchShape();
    std::vector<int> twice;
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 128; d *= 2)
            twice.push_back (d);
    s.realtimeNetwork = qobench::network (voicegen::PitchModelShape::SmallNetwork(), 64, twice);
    return s;
}

/** A loaded voice and the song encoded with it. */
struct Voice
{
    std::shared_ptr<RozovAR::Resource::ModelData> models;
    std::shared_ptr<RozovAR::Resource::PreComputeData> song;
    int lookBack = 0, latencyFrames = 0;
    int64_t pitchWork = 0, synthWork = 0;

    void encode()
    {
        if (models == nullptr || ! models->isComplete())
            return;
        SequenceSourceInfo source;
        source.type = SequenceSourceType::DornNote;
        source.filePath = kLyricEditorSourcePath;
        source.notes = qobench::song();
        song = std::make_shared<RozovAR::Resource::PreComputeData>();
        QO::encodeSequenceSource (song, *models, source, {});
        lookBack = models->functions->realtimePitchGetLookBack (models->realtimePitch);
        latencyFrames = models->synthLatency / std::max (1, models->timbreInfo.hopSize);
        pitchWork = models->pitchStepWork;
        synthWork = models->synthStepWork;
    }
};

/** A voice that voicegen writes into a temporary folder, loaded. */
Voice writtenVoice (std::string (*write) (const std::string&))
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("qo-play-start-bench-" + juce::Uuid().toDashedString());
    RozovARConfig config;
    config.modelFilePath = juce::String (write (folder.getFullPathName().toStdString()));
    Voice voice;
    voice.models = Kesto::loadModelData (config, Kesto::librarySynthFunctions());
    voice.encode();
    folder.deleteRecursively();
    return voice;
}

Voice& neutralVoice()
{
    static Voice v = writtenVoice (voicegen::WriteNeutralVoice);
    return v;
}

Voice& demoVoice()
{
    static Voice v = writtenVoice (voicegen::WriteVowelVoice);
    return v;
}

Voice& longLookBackVoice()
{
    static Voice v = []
    {
        const qobench::RealisticVoice realistic (0, true, longLookBackPitch());
        Voice voice;
        voice.models = realistic.models;
        voice.encode();
        return voice;
    }();
    return v;
}

constexpr int kVoices = 3;

Voice& voiceOf (int index)
{
    return index == 0 ? neutralVoice() : index == 1 ? demoVoice() : longLookBackVoice();
}

const char* voiceName (int index)
{
    return index == 0 ? "neutral voice" : index == 1 ? "demo voice (vowels)" : "long look-back voice";
}

/** An engine singing a voice's song, prepared for one block size. */
struct Path
{
    Path (const Voice& voice, double rate, int blockSize)
        : buffer (2, blockSize)
    {
        engine.prepareToPlay (rate, blockSize);
        auto resource = std::make_shared<RozovAREngine::RenderResource>();
        resource->modelData = voice.models;
        resource->preComputeData = voice.song;
        resource->frameInfos =
            std::make_unique<std::vector<RozovAR::View::RozovARFrameInfo>> (voice.song->frameValues.size());
        resource->isIncomplete = false;
        engine.getTransporter()->push (resource, {});
        engine.beginAudioBlock();
        engine.endAudioBlock();
    }

    /** One block as the processor runs it; answers the thread's CPU time it took, in seconds (time spent
        descheduled on a shared machine does not count). */
    double block (double seconds, bool playing)
    {
        const double t0 = threadSeconds();
        engine.beginAudioBlock();
        engine.setTransport (seconds, true, playing, false);
        engine.readControllers (midi);
        engine.renderVoice (buffer, 2);
        engine.endAudioBlock();
        return threadSeconds() - t0;
    }

    static double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }

    enginetest::FakeFrontend frontend;
    RozovAREngine engine { frontend, Kesto::librarySynthFunctions() };
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** Per case (voice, rate, block size, jump): the medians over the iterations, in seconds. */
struct Figures
{
    double first = 0.0, dearest = 0.0, steady = 0.0;
};
std::map<std::vector<int64_t>, Figures>& figures()
{
    static std::map<std::vector<int64_t>, Figures> f;
    return f;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

/** Args: voice (0 neutral, 1 demo, 2 long look-back), host rate in Hz, block size, event (0 play start, 1 jump). */
void BM_BlocksAfterStart (benchmark::State& state)
{
    const int voiceIndex = (int) state.range (0), rateHz = (int) state.range (1), n = (int) state.range (2);
    const bool jump = state.range (3) != 0;
    const auto& voice = voiceOf (voiceIndex);
    if (voice.song == nullptr || voice.song->frameValues.empty())
        return state.SkipWithError ("the voice did not load");
    Path path (voice, rateHz, n);
    const double blockSeconds = n / (double) rateHz;
    const int windowBlocks = (int) std::ceil (kWindowSeconds / blockSeconds);
    const int steadyBlocks = std::max (8, (int) std::ceil (0.1 / blockSeconds));

    std::vector<double> firsts, dearests, steadies;
    int iteration = 0;
    for (auto _ : state)
    {
        // A different place in the song each time (between 20 s and 150 s).
        const double place = 20.0 + std::fmod (iteration++ * 9.37, 130.0);
        double t = place;
        double steadiest = 0.0;
        if (jump)
        {
            // Coming here was a jump too: play past its priming, then time steady playback, then jump.
            for (int b = 0; b < steadyBlocks; ++b, t += blockSeconds)
                path.block (t, true);
            for (int b = 0; b < steadyBlocks; ++b, t += blockSeconds)
                steadiest = std::max (steadiest, path.block (t, true));
            t += 7.0;
        }
        else
            path.block (t, false);

        double first = 0.0, dearest = 0.0;
        for (int b = 0; b < windowBlocks; ++b, t += blockSeconds)
        {
            const double seconds = path.block (t, true);
            if (b == 0)
                first = seconds;
            dearest = std::max (dearest, seconds);
        }
        state.SetIterationTime (first);
        firsts.push_back (first);
        dearests.push_back (dearest);
        steadies.push_back (steadiest);
    }
    auto& f = figures()[{ voiceIndex, rateHz, n, jump ? 1 : 0 }];
    f.first = median (firsts);
    f.dearest = median (dearests);
    if (jump)
        f.steady = median (steadies);
    state.counters["first_us"] = f.first * 1e6;
    state.counters["dearest_us"] = f.dearest * 1e6;
    if (jump)
        state.counters["steady_dearest_us"] = f.steady * 1e6;
    state.counters["block_us"] = blockSeconds * 1e6;
    state.counters["look_back"] = voice.lookBack;
    state.counters["latency_frames"] = voice.latencyFrames;
}

/** The host rates and block sizes measured. */
const std::vector<std::pair<int, int>>& settings()
{
    static const std::vector<std::pair<int, int>> s { { 48000, 64 }, { 48000, 128 }, { 48000, 512 }, { 96000, 64 } };
    return s;
}

void cases (benchmark::internal::Benchmark* b)
{
    for (int voice = 0; voice < kVoices; ++voice)
        for (const auto& [rate, n] : settings())
            for (int event : { 0, 1 })
                b->Args ({ voice, rate, n, event });
}

BENCHMARK (BM_BlocksAfterStart)->Apply (cases)->Iterations (41)->UseManualTime()->Unit (benchmark::kMicrosecond);

/** The thread's CPU time of one unit of the work a step reports, nanoseconds, per voice and model (0 generator,
    1 synthesizer): what the priming budget's units cost on this machine. */
std::map<std::pair<int, int>, double>& unitCosts()
{
    static std::map<std::pair<int, int>, double> c;
    return c;
}

/** Args: voice, model (0 generator, 1 synthesizer). Steps the model alone over the song's rows. */
void BM_StepPerUnitOfWork (benchmark::State& state)
{
    const int voiceIndex = (int) state.range (0);
    const bool synth = state.range (1) != 0;
    const auto& voice = voiceOf (voiceIndex);
    if (voice.song == nullptr || voice.song->frameValues.empty())
        return state.SkipWithError ("the voice did not load");
    const auto& models = *voice.models;
    const auto& f = *models.functions;
    const auto& song = *voice.song;
    const auto stride = (size_t) (synth ? models.timbreInfo.featureStride : models.pitchInfo.curveStride);
    const auto& rows = synth ? song.timbreFeatures : song.pitchCurve;
    const size_t rowCount = rows.size() / stride;
    std::vector<float> out (1024);
    std::vector<double> times;
    size_t r = rowCount / 3;
    for (auto _ : state)
    {
        const double t0 = Path::threadSeconds();
        for (int i = 0; i < 32; ++i, r = (r + 1) % rowCount)
        {
            const float* row = rows.data() + r * stride;
            if (synth)
            {
                const RealtimeSynthFrame frame { row, 0.0f, 0.0f, 0, 0.0f, 0.0f };
                f.realtimeSynthProcess (models.realtimeSynth, &frame, out.data());
            }
            else
            {
                const RealtimePitchFrame frame { row, 0.0f, 0.0f, 0 };
                f.realtimePitchProcess (models.realtimePitch, &frame, out.data());
            }
        }
        const double seconds = (Path::threadSeconds() - t0) / 32.0;
        state.SetIterationTime (seconds);
        times.push_back (seconds);
    }
    const double work = (double) std::max<int64_t> (1, synth ? voice.synthWork : voice.pitchWork);
    unitCosts()[{ voiceIndex, synth ? 1 : 0 }] = median (times) * 1e9 / work;
    state.counters["work"] = work;
    state.counters["ns_per_unit"] = median (times) * 1e9 / work;
}

void stepCases (benchmark::internal::Benchmark* b)
{
    for (int voice = 0; voice < kVoices; ++voice)
        for (int model : { 0, 1 })
            b->Args ({ voice, model });
}

BENCHMARK (BM_StepPerUnitOfWork)->Apply (stepCases)->Iterations (61)->UseManualTime()->Unit (benchmark::kMicrosecond);
}   // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;   // the engine's timer needs a message manager
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();

    std::printf ("\nSame run, medians over 41 starts or jumps of the thread's CPU time, as shares of the block's own "
                 "time (every block must keep within 1):\n");
    for (int voice = 0; voice < kVoices; ++voice)
    {
        const auto cost = [voice] (int model)
        {
            const auto it = unitCosts().find ({ voice, model });
            return it != unitCosts().end() ? it->second : 0.0;
        };
        std::printf ("  %s (generator look-back %d frames, synthesizer latency %d frames; a step's work: generator "
                     "%lld at %.3f ns a unit, synthesizer %lld at %.3f ns a unit):\n",
                     voiceName (voice), voiceOf (voice).lookBack, voiceOf (voice).latencyFrames,
                     (long long) voiceOf (voice).pitchWork, cost (0), (long long) voiceOf (voice).synthWork, cost (1));
        for (const auto& [rate, n] : settings())
            for (int event : { 0, 1 })
            {
                const auto it = figures().find ({ voice, rate, n, event });
                if (it == figures().end())
                    continue;
                const auto& f = it->second;
                const double block = n / (double) rate;
                std::printf ("    %-10s %2d kHz %4d samples (%5.0f us): first block %7.1f us = %.2f, dearest in 40 ms "
                             "%7.1f us = %.2f",
                             event == 0 ? "play start" : "jump", rate / 1000, n, block * 1e6, f.first * 1e6,
                             f.first / block, f.dearest * 1e6, f.dearest / block);
                if (event == 1)
                    std::printf (", steady dearest %6.1f us = %.2f", f.steady * 1e6, f.steady / block);
                std::printf ("\n");
            }
    }
    return 0;
}
