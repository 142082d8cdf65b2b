// Costs on the audio side of the processor: parameter reads by id (against direct atomic loads, the floor
// for any lookup), an empty block and a block that applies the silencing MIDI commands (each beside its
// engine part alone on the same idle processor: the block without the guide tone and the meter, which on
// an idle instance must add next to nothing), and the whole block at
// 48 kHz / 512 singing a voice of realistic size with a guide note held, beside the voice path alone (the
// engine's part of the same block, on the same processor) in the same run. A summary prints what the rest of
// the block (MIDI commands, transport, guide tone, meter) adds to the voice path, from paired minima of
// alternating batches; pin the process to one core (taskset -c N) on a shared machine.
#include "bench/support/CollectingReporter.h"
#include "bench/support/InstrumentBenchProcess.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/VoicedProcessor.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"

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

/** The engine's part of an idle block as processBlock makes it (commands, transport without a play head,
    voice, block end), without the guide tone and the meter. */
void enginePartOfBlock (RozovArAudioProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    p.getMidiCommandQueue().tryApply (midi);
    auto& engine = p.getEngine();
    engine.beginAudioBlock();
    engine.setTransport (0.0, false, false, false);
    engine.readControllers (midi);
    engine.renderVoice (buffer, 2);
    engine.endAudioBlock();
    midi.clear();
}

void SilentBlockEnginePartAlone (benchmark::State& state)
{
    auto& p = processor();
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        enginePartOfBlock (p, buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (SilentBlockEnginePartAlone);

void fillBlockOfNotes (juce::MidiBuffer& midi)
{
    midi.clear();
    for (int i = 0; i < 16; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 40 + i, (juce::uint8) 90), i * 30);
}

void BlockApplyingSilenceCommands (benchmark::State& state)
{
    auto& p = processor();
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    for (auto _ : state)
    {
        fillBlockOfNotes (midi);
        p.getMidiCommandQueue().queueSilence();   // normally off the audio thread
        p.processBlock (buffer, midi);
    }
}
BENCHMARK (BlockApplyingSilenceCommands);

void BlockApplyingSilenceCommandsEnginePartAlone (benchmark::State& state)
{
    auto& p = processor();
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (16384);
    for (auto _ : state)
    {
        fillBlockOfNotes (midi);
        p.getMidiCommandQueue().queueSilence();
        enginePartOfBlock (p, buffer, midi);
    }
}
BENCHMARK (BlockApplyingSilenceCommandsEnginePartAlone);

// ---- the whole block beside the voice path ---------------------------------------------------------

constexpr double kBlockSeconds = qobench::kBlockSeconds48k512;
using qobench::VoicedProcessor;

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

/** Runs the benchmarks and prints the same run's summary. */
void runAndReport()
{
    RozovArAudioProcessor p;
    instance = &p;
    const qobench::RealisticVoice voice;
    VoicedProcessor v (voice);
    voiced = &v;
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const double silent = reporter.cpuSeconds ("SilentBlock/512"),
                 silentEngine = reporter.cpuSeconds ("SilentBlockEnginePartAlone"),
                 commands = reporter.cpuSeconds ("BlockApplyingSilenceCommands"),
                 commandsEngine = reporter.cpuSeconds ("BlockApplyingSilenceCommandsEnginePartAlone");
    if (silentEngine > 0.0 && commandsEngine > 0.0)
        std::printf ("\nSame run (%s), an idle instance at 48 kHz / 512: a silent block %.0f ns beside its engine "
                     "part alone %.0f ns (the guide tone and the meter add %+.0f ns); a block applying the "
                     "silence commands %.0f ns beside %.0f ns (%+.0f ns)\n",
                     qobench::loadAverages().c_str(), silent * 1e9, silentEngine * 1e9,
                     (silent - silentEngine) * 1e9, commands * 1e9, commandsEngine * 1e9,
                     (commands - commandsEngine) * 1e9);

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
}   // namespace

int main (int argc, char** argv)
{
    return qobench::runInstrumentBenchmarks (argc, argv, runAndReport);
}
