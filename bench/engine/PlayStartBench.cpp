// The audio thread's blocks right after playback starts and after a jump, beside the time a block lasts. Starting
// somewhere steps the pitch generator and the synthesizer over the song's rows before that place (as far back as
// the generator's look-back and the synthesizer's latency reach); that work is shared out over the frames that
// follow. Measured for the demo voice (the generated neutral voice) and for a voice of realistic size whose
// generator has the longest look-back the engine primes (its real-time network's dilations 1 to 128 twice), on
// the three-minute song at 48 kHz in blocks of 64, 128 and 512 samples: the engine's whole voice path per block
// (supplier, resampler, output chain, mix and level), as the processor runs it.
//
// Each iteration is one start (the transport stopped for a block, then playing from a place in the song) or one
// jump (steady playback timed for 0.1 s, then the play head 7 s further on); the blocks of the 40 ms from there are
// timed one by one. Reported per case: the first block, the dearest of those blocks, the dearest block of steady
// playback, each the median over the iterations, in the thread's CPU time, beside the block's own time and the
// time of a block of 64 samples (the bound every block must keep). Run it on a quiet core, e.g. taskset -c 2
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

namespace
{
constexpr double kRate = 48000.0;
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

Voice& demoVoice()
{
    static Voice v = []
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("qo-play-start-bench-" + juce::Uuid().toDashedString());
        RozovARConfig config;
        config.modelFilePath = juce::String (voicegen::WriteNeutralVoice (folder.getFullPathName().toStdString()));
        Voice voice;
        voice.models = Kesto::loadModelData (config, Kesto::librarySynthFunctions());
        voice.encode();
        folder.deleteRecursively();
        return voice;
    }();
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

Voice& voiceOf (int index)
{
    return index == 0 ? demoVoice() : longLookBackVoice();
}

const char* voiceName (int index)
{
    return index == 0 ? "demo voice" : "long look-back voice";
}

/** An engine singing a voice's song, prepared for one block size. */
struct Path
{
    Path (const Voice& voice, int blockSize)
        : buffer (2, blockSize)
    {
        engine.prepareToPlay (kRate, blockSize);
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

/** Per case (voice, block size, jump): the medians over the iterations, in seconds. */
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

/** Args: voice (0 demo, 1 long look-back), block size, event (0 play start, 1 jump). */
void BM_BlocksAfterStart (benchmark::State& state)
{
    const int voiceIndex = (int) state.range (0), n = (int) state.range (1);
    const bool jump = state.range (2) != 0;
    const auto& voice = voiceOf (voiceIndex);
    if (voice.song == nullptr || voice.song->frameValues.empty())
        return state.SkipWithError ("the voice did not load");
    Path path (voice, n);
    const double blockSeconds = n / kRate;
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
    auto& f = figures()[{ voiceIndex, n, jump ? 1 : 0 }];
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

void cases (benchmark::internal::Benchmark* b)
{
    for (int voice : { 0, 1 })
        for (int n : { 64, 128, 512 })
            for (int event : { 0, 1 })
                b->Args ({ voice, n, event });
}

BENCHMARK (BM_BlocksAfterStart)->Apply (cases)->Iterations (41)->UseManualTime()->Unit (benchmark::kMicrosecond);
}   // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;   // the engine's timer needs a message manager
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();

    const double bound = 64.0 / kRate;
    std::printf (
        "\nSame run, medians over 41 starts or jumps at 48 kHz of the thread's CPU time; every block must keep "
        "within a 64-sample block's %.0f us:\n",
        bound * 1e6);
    for (int voice : { 0, 1 })
    {
        std::printf ("  %s (generator look-back %d frames, synthesizer latency %d frames; a step's work: generator "
                     "%lld, synthesizer %lld):\n",
                     voiceName (voice), voiceOf (voice).lookBack, voiceOf (voice).latencyFrames,
                     (long long) voiceOf (voice).pitchWork, (long long) voiceOf (voice).synthWork);
        for (int n : { 64, 128, 512 })
            for (int event : { 0, 1 })
            {
                const auto it = figures().find ({ voice, n, event });
                if (it == figures().end())
                    continue;
                const auto& f = it->second;
                const auto steady = figures().find ({ voice, n, 1 });
                const double steadySeconds = steady != figures().end() ? steady->second.steady : 0.0;
                const double block = n / kRate;
                std::printf ("    %-10s %4d samples (%5.0f us): first block %7.1f us = %.2f of its time, %.2f of 64's; "
                             "dearest in 40 ms %7.1f us = %.2f of its time, %.2f of 64's; steady dearest %6.1f us = "
                             "%.2f of 64's\n",
                             event == 0 ? "play start" : "jump", n, block * 1e6, f.first * 1e6, f.first / block,
                             f.first / bound, f.dearest * 1e6, f.dearest / block, f.dearest / bound,
                             steadySeconds * 1e6, steadySeconds / bound);
            }
    }
    return 0;
}
