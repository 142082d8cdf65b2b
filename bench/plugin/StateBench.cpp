// Saving and restoring the plug-in state of a three-minute song with the user's pitch edits on every other frame,
// beside the framework's own formatting and parsing of the same state text, in the same run.
#include "bench/support/CollectingReporter.h"
#include "bench/support/InstrumentBenchProcess.h"
#include "bench/support/PairedMinima.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "tests/plugin/EditorModelDoubles.h"
#include "tests/support/SungSong.h"
#include "tools/voicegen/NeutralVoice.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
/** Three minutes at 120 beats a minute: 360 half-second beats, every eighth one a rest. */
qotest::SungSong threeMinuteSong()
{
    qotest::SungSong song;
    song.notes.push_back ({ -1, 1 });
    for (int i = 1; i < 360; ++i)
        song.notes.push_back ({ i % 8 == 0 ? -1 : 55 + (i * 7) % 17, 1 });
    return song;
}

/** A processor singing the song with the neutral voice, the pitch editor holding edits on every other frame. */
struct EditedSong
{
    EditedSong()
    {
        folder.createDirectory();
        const juce::File configuration (
            juce::String (voicegen::WriteNeutralVoice (folder.getChildFile ("voice").getFullPathName().toStdString())));
        const auto songFile = folder.getChildFile ("song.musicxml");
        songFile.replaceWithText (threeMinuteSong().toMusicXml());

        pitchEditor.frames.resize (36000);
        for (size_t i = 0; i < pitchEditor.frames.size(); ++i)
            pitchEditor.frames[i] = { (float) (i % 1200) - 600.0f + 0.125f, 0.0f, i % 2 == 0 };
        processor.setEditorModels (nullptr, &pitchEditor);
        processor.prepareToPlay (48000.0, 512);

        // Set up the way a host opens a project naming the voice's configuration and the song.
        auto* object = new juce::DynamicObject();
        const juce::var setup (object);
        object->setProperty ("MODEL_FILE_PATH", configuration.getFullPathName());
        object->setProperty ("SEQUENCE_FILE_PATH", songFile.getFullPathName());
        object->setProperty ("SEQUENCE_NAME", "song");
        object->setProperty ("TRACK", 1);
        const auto text = juce::JSON::toString (setup);
        processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        ready = waitUntilRendered();
        if (! ready)
            return;

        auto edits = std::make_unique<RozovAR::Resource::UserModificationData>();
        edits->isApplicable = true;
        processor.getEngine().replaceUserEdits (std::move (edits));
    }
    ~EditedSong()
    {
        processor.setEditorModels (nullptr, nullptr);
        folder.deleteRecursively();
    }

    bool waitUntilRendered()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 12000; ++i)
        {
            processor.processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            auto& engine = processor.getEngine();
            const auto current = engine.getCurrentResource();
            if (current != nullptr && current->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding()
                && engine.getNumBuildJobs() == 0 && ! current->preComputeData->timbreFeatures.empty())
                return true;
        }
        auto& engine = processor.getEngine();
        const auto current = engine.getCurrentResource();
        std::fprintf (stderr, "not rendered: resource %d, serial %lld/%lld, building %d, jobs %d, frames %zu\n",
                      current != nullptr, current != nullptr ? (long long) current->jobSerial : -1LL,
                      (long long) engine.getNewestJobSerial(), (int) engine.isBuilding(),
                      (int) engine.getNumBuildJobs(),
                      current != nullptr ? current->preComputeData->timbreFeatures.size() : (size_t) 0);
        return false;
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("qo-state-bench-" + juce::Uuid().toDashedString());
    qotest::PitchModelDouble pitchEditor;
    RozovArAudioProcessor processor;
    bool ready = false;
};

EditedSong* edited = nullptr;                // lives inside main
RozovArAudioProcessor* restored = nullptr;   // a second instance, without a voice
juce::MemoryBlock savedState;

void SaveState (benchmark::State& state)
{
    if (edited == nullptr || ! edited->ready)
        return state.SkipWithError ("the song did not render");
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        edited->processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}
BENCHMARK (SaveState)->Unit (benchmark::kMillisecond);

void RestoreState (benchmark::State& state)
{
    if (restored == nullptr || savedState.isEmpty())
        return state.SkipWithError ("no state");
    for (auto _ : state)
        restored->setStateInformation (savedState.getData(), (int) savedState.getSize());
}
BENCHMARK (RestoreState)->Unit (benchmark::kMillisecond);

// The framework's part in the same text: formatting the parsed state and parsing the text.
void FrameworkFormatsTheStateText (benchmark::State& state)
{
    const auto parsed = juce::JSON::parse (savedState.toString());
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::toString (parsed, false, 15).length());
}
BENCHMARK (FrameworkFormatsTheStateText)->Unit (benchmark::kMillisecond);

void FrameworkParsesTheStateText (benchmark::State& state)
{
    const auto text = savedState.toString();
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::parse (text).isObject());
}
BENCHMARK (FrameworkParsesTheStateText)->Unit (benchmark::kMillisecond);

// The same with the developer's four tree inspectors open on both processors (they stay open from here on).
void openInspectors (RozovArAudioProcessor& processor)
{
    for (int tree = 0; tree < 4; ++tree)
        if (processor.getDebugTools().getValueTreeInspectorWindow (tree) == nullptr)
            processor.getDebugTools().showValueTreeInspector (tree);
}

void SaveStateWithInspectorsOpen (benchmark::State& state)
{
    if (edited == nullptr || ! edited->ready)
        return state.SkipWithError ("the song did not render");
    openInspectors (edited->processor);
    for (auto _ : state)
    {
        juce::MemoryBlock block;
        edited->processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}
BENCHMARK (SaveStateWithInspectorsOpen)->Unit (benchmark::kMillisecond);

void RestoreStateWithInspectorsOpen (benchmark::State& state)
{
    if (restored == nullptr || savedState.isEmpty())
        return state.SkipWithError ("no state");
    openInspectors (*restored);
    for (auto _ : state)
    {
        restored->setStateInformation (savedState.getData(), (int) savedState.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);   // the inspectors' posted follow-ups
    }
}
BENCHMARK (RestoreStateWithInspectorsOpen)->Unit (benchmark::kMillisecond);

/** Runs the benchmarks and prints the same run's summary. */
void runAndReport()
{
    EditedSong song;
    edited = &song;
    RozovArAudioProcessor other;
    restored = &other;
    if (song.ready)
        song.processor.getStateInformation (savedState);

    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const double save = reporter.cpuSeconds ("SaveState"), restore = reporter.cpuSeconds ("RestoreState");
    const double format = reporter.cpuSeconds ("FrameworkFormatsTheStateText");
    const double parse = reporter.cpuSeconds ("FrameworkParsesTheStateText");
    std::printf ("\nSame run (%s): a three-minute song, 359 notes, pitch edits on 18,000 of 36,000 frames; the "
                 "state text is %zu bytes.\n",
                 qobench::loadAverages().c_str(), savedState.getSize());
    std::printf ("  save %.2f ms (target <= 100 ms): %.2f x the framework's formatting of the same text\n",
                 save * 1e3, format > 0.0 ? save / format : 0.0);
    std::printf ("  restore %.2f ms (target <= 100 ms): %.2f x the framework's parse of the same text\n",
                 restore * 1e3, parse > 0.0 ? restore / parse : 0.0);
    std::printf ("  with the four tree inspectors open: save %.2f ms, restore %.2f ms (one message-loop turn of "
                 "up to 1 ms included; targets <= 100 ms)\n",
                 reporter.cpuSeconds ("SaveStateWithInspectorsOpen") * 1e3,
                 reporter.cpuSeconds ("RestoreStateWithInspectorsOpen") * 1e3);
    restored = nullptr;
    edited = nullptr;
}
}   // namespace

int main (int argc, char** argv)
{
    // The inspector windows go on an X display without a window manager, whose atoms the framework's requests
    // name in vain: those errors are harmless.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    return qobench::runInstrumentBenchmarks (argc, argv, runAndReport);
}
