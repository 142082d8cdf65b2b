// Costs on the audio side of the processor: parameter reads by id (against direct atomic loads, the floor
// for any lookup), an empty block, and a block that applies the silencing MIDI commands.
#include "plugin/settings/AppDataFolders.h"
#include "plugin/RozovArAudioProcessor.h"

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
        benchmark::RunSpecifiedBenchmarks();
        instance = nullptr;
    }
    benchmark::Shutdown();
    root.deleteRecursively();
    return 0;
}
