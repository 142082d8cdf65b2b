// Costs on the audio side of the processor: parameter reads by id (against direct atomic loads, the floor
// for any lookup), an empty block, a block that applies the silencing MIDI commands, and the whole block at
// 48 kHz / 512 singing a voice of realistic size with a guide note held, beside the voice path alone (the
// engine's part of the same block, on the same processor) in the same run. A summary prints what the rest of
// the block (MIDI commands, transport, guide tone, meter) adds to the voice path, from paired minima of
// alternating batches; pin the process to one core (taskset -c N) on a shared machine.
#include "bench/support/CollectingReporter.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/RealisticVoice.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/settings/AppDataFolders.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
const char* const audioSideIds[] = { "pitchShift",  "power",   "air",       "kero",   "fuzzy",   "attack",
                                     "timing",      "formant", "key",       "tuning", "vibrato", "presence",
                                     "keepVoicing", "outGain", "guideTone", "voice",  "style" };

RozovArAudioProcessor* instance = nullptr;   // lives inside main, with the framework initialised

RozovArAudioProcessor& processor()
{
    return *instance;
}

void ParameterReadsById (benchmark::State& state)
{
    auto& p = processor();
    for (auto _ : state)
    {
        float sum = 0;
        for (const auto* id : audioSideIds)
            sum += p.getParameterValue (id, 0.0f);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) std::size (audioSideIds));
}
BENCHMARK (ParameterReadsById);

void ParameterReadsReferenceDirectAtomics (benchmark::State& state)
{
    auto& p = processor();
    std::vector<std::atomic<float>*> values;
    for (const auto* id : audioSideIds)
    {
        auto* v = p.getPublicParameterState().getRawParameterValue (id);
        values.push_back (v != nullptr ? v : p.getPrivateParameterState().getRawParameterValue (id));
    }
    for (auto _ : state)
    {
        float sum = 0;
        for (auto* v : values)
            sum += v->load (std::memory_order_relaxed);
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) values.size());
}
BENCHMARK (ParameterReadsReferenceDirectAtomics);

void SilentBlock (benchmark::State& state)
{
    auto& p = processor();
    const int n = (int) state.range (0);
    p.prepareToPlay (48000.0, n);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (SilentBlock)->Arg (64)->Arg (512)->Arg (4096);

void BlockApplyingSilenceCommands (benchmark::State& state)
{
    auto& p = processor();
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    for (auto _ : state)
    {
        midi.clear();
        for (int i = 0; i < 16; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 40 + i, (juce::uint8) 90), i * 30);
        p.getMidiCommandQueue().queueSilence();   // normally off the audio thread
        p.processBlock (buffer, midi);
    }
}
BENCHMARK (BlockApplyingSilenceCommands);

// ---- the whole block beside the voice path ---------------------------------------------------------

constexpr double kBlockSeconds = 512.0 / 48000.0;

struct MovingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setTimeInSeconds (seconds);
        p.setIsPlaying (true);
        return p;
    }
    void advance() noexcept { seconds = seconds > 170.0 ? 10.0 : seconds + kBlockSeconds; }
    double seconds = 10.0;
};

/** A processor singing the realistic voice over the three-minute song, a guide note held. */
struct VoicedProcessor
{
    VoicedProcessor()
    {
        processor.setPlayHead (&head);
        processor.prepareToPlay (48000.0, 512);
        if (! voice.models->isComplete())
            return;
        // The voice first, then the song on it: each build made current before the next request.
        processor.getEngine().requestBuildWithConfig (voice.config);
        if (! waitUntilRendered (false))
            return;
        SequenceSourceInfo source;
        source.type = SequenceSourceType::DornNote;
        source.filePath = kLyricEditorSourcePath;
        source.notes = voice.notes;
        processor.getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
        ready = waitUntilRendered (true);
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);   // the held guide note
        processBlock();
    }
    ~VoicedProcessor() { processor.setPlayHead (nullptr); }

    /** Blocks and the message loop until the newest build's complete resource is the one the audio side
        renders (with frames when asked), at most about a minute. */
    bool waitUntilRendered (bool withFrames)
    {
        for (int i = 0; i < 12000; ++i)
        {
            processBlock();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            auto& engine = processor.getEngine();
            const auto* rendered = engine.getAudioResource();
            uint64_t currentSerial = 0;
            {
                const std::lock_guard<std::recursive_timed_mutex> lock (engine.getLock());
                if (const auto& current = engine.getCurrentResource())
                    currentSerial = current->jobSerial;
            }
            // Both sides: the audio thread renders it and the message thread has made it current.
            if (rendered != nullptr && ! rendered->isIncomplete && rendered->jobSerial == engine.getNewestJobSerial()
                && currentSerial == rendered->jobSerial && engine.getNumBuildJobs() == 0 && ! engine.isBuilding()
                && (! withFrames || ! rendered->preComputeData->timbreFeatures.empty()))
                return true;
        }
        return false;
    }

    void processBlock()
    {
        processor.processBlock (buffer, midi);
        head.advance();
    }

    /** The engine's part of processBlock alone: hand-over, transport, controllers, voice, block end. */
    void voicePath()
    {
        auto& engine = processor.getEngine();
        engine.beginAudioBlock();
        engine.setTransport (head.seconds, true, true, false);
        engine.readControllers (midi);
        engine.renderVoice (buffer, 2);
        engine.endAudioBlock();
        head.advance();
    }

    qobench::RealisticVoice voice;
    RozovArAudioProcessor processor;
    MovingPlayHead head;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    bool ready = false;
};

VoicedProcessor* voiced = nullptr;   // lives inside main

void WholeProcessBlock48k512 (benchmark::State& state)
{
    if (voiced == nullptr || ! voiced->ready)
        return state.SkipWithError ("the voice did not load");
    for (auto _ : state)
        voiced->processBlock();
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (WholeProcessBlock48k512)->Unit (benchmark::kMicrosecond);

void VoicePathAlone48k512 (benchmark::State& state)
{
    if (voiced == nullptr || ! voiced->ready)
        return state.SkipWithError ("the voice did not load");
    for (auto _ : state)
        voiced->voicePath();
    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (VoicePathAlone48k512)->Unit (benchmark::kMicrosecond);
}   // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qo-bench", "", false);
    AppDataFolders::setUserRootOverride (root);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    {
        RozovArAudioProcessor p;
        instance = &p;
        VoicedProcessor v;
        voiced = &v;
        qobench::CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);

        if (v.ready)
        {
            const std::vector<qobench::BatchFunction> candidates {
                [&v] (int count)
                {
                    for (int i = 0; i < count; ++i)
                        v.processBlock();
                },
                [&v] (int count)
                {
                    for (int i = 0; i < count; ++i)
                        v.voicePath();
                },
            };
            const auto minima = qobench::pairedMinima (candidates, 200, 20);
            const double whole = reporter.cpuSeconds ("WholeProcessBlock48k512");
            const double path = reporter.cpuSeconds ("VoicePathAlone48k512");
            std::printf ("\nSame run (%s), 48 kHz / 512, a guide note held:\n", qobench::loadAverages().c_str());
            std::printf ("  benchmark CPU time: whole processBlock %.1f us, voice path alone %.1f us: the rest adds "
                         "%+.1f %%\n",
                         whole * 1e6, path * 1e6, path > 0.0 ? (whole / path - 1.0) * 100.0 : 0.0);
            std::printf ("  paired minima of 200 alternating batches of 20 blocks: whole %.1f us, voice path %.1f us:"
                         " the rest adds %+.1f %% (target <= 5 %%); the block lasts %.0f us\n",
                         minima[0] * 1e6, minima[1] * 1e6, (minima[0] / minima[1] - 1.0) * 100.0, kBlockSeconds * 1e6);
        }
        voiced = nullptr;
        instance = nullptr;
    }
    benchmark::Shutdown();
    root.deleteRecursively();
    return 0;
}
