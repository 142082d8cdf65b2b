// The pitch editor on a three-minute song (about 36,000 frames) of a voice of realistic size: a one-second
// pencil stroke with its commit beside the framework doing the same tree writes, undo step and frame copy; the
// data-set build's own thread beside a bare model load and generator run; and the build's message-thread share
// beside the framework building the same edit tree. Same run, with the machine's load.
#include "bench/support/CollectingReporter.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/RealisticVoice.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/editor/PitchEditorCommandTarget.h"
#include "plugin/editor/PitchEditorModel.h"
#include "settings/AppDataFolders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace
{
/** A processor singing the song with the voice, and a pitch editor model of its own the processor drives. */
struct Song
{
    Song()
    {
        model = std::make_shared<QO::PitchEditorModel> (processor);
        model->setCommandTarget (&target);
        target.setModel (model);
        processor.setEditorModels (nullptr, model.get());
        processor.prepareToPlay (48000.0, 512);
        processor.getEngine().requestBuildWithConfig (voice.config);
        SequenceSourceInfo source;
        source.type = SequenceSourceType::DornNote;
        source.filePath = "__bench_song__";
        source.trackNumber = 1;
        source.notes = voice.notes;
        processor.getSequenceSourceInfoPostman().loadSequenceSource (source, 2, 0);
        ready = waitUntilBuilt();
        if (ready)
        {
            const std::lock_guard<std::recursive_timed_mutex> lock (processor.getEngine().getLock());
            resource = processor.getEngine().getCurrentResource();
        }
    }
    ~Song()
    {
        processor.setEditorModels (nullptr, nullptr);
        model->stopJobs();
        model.reset();
    }

    bool waitUntilBuilt()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 60000; ++i)
        {
            processor.processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            auto& engine = processor.getEngine();
            std::shared_ptr<const RozovAREngine::RenderResource> current;
            {
                const std::lock_guard<std::recursive_timed_mutex> lock (engine.getLock());
                current = engine.getCurrentResource();
            }
            if (current != nullptr && current->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding()
                && engine.getNumBuildJobs() == 0 && model->getJobPool().getNumJobs() == 0 && ! model->isBusy()
                && ! model->getSynthesizedPitch().empty())
                return true;
        }
        std::fprintf (stderr, "the song or its data set was not built\n");
        return false;
    }

    qobench::RealisticVoice voice;
    RozovArAudioProcessor processor;
    QO::PitchEditorCommandTarget target;
    std::shared_ptr<QO::PitchEditorModel> model;
    std::shared_ptr<const RozovAREngine::RenderResource> resource;
    bool ready = false;
};

Song* song = nullptr;

QO::ViewRange oneSecond()
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 180.0 };
    r.visibleTimeRange = { 0.0, 1.0 };
    r.totalPitchRange = { -2400.0, 2400.0 };
    r.visibleVerticalRange = { 1200.0, 3600.0 };
    return r;
}

/** 60 points over the first second of a 200-pixel canvas: 200 frames. */
juce::Array<juce::Point<float>> strokePoints (std::mt19937& random)
{
    juce::Array<juce::Point<float>> points;
    for (int i = 0; i < 60; ++i)
        points.add ({ (float) i * 200.0f / 59.0f, 10.0f + (float) (random() % 80) });
    return points;
}

void StrokeAndCommit (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    std::mt19937 random (1);
    const juce::Rectangle<int> canvas (0, 0, 200, 100);
    for (auto _ : state)
        song->model->processDrawnPath (canvas, strokePoints (random), oneSecond());
}
BENCHMARK (StrokeAndCommit)->Unit (benchmark::kMillisecond);

/** The framework doing what a stroke needs of it: the same tree writes, one undo step of as many records and a
    copy of every frame. */
struct BareUndoableWrite : juce::UndoableAction
{
    BareUndoableWrite (std::vector<QO::PitchFrame>& f, std::vector<std::pair<int, float>> r)
        : frames (f)
        , records (std::move (r))
    {
    }
    bool perform() override
    {
        for (const auto& [k, p] : records)
            frames[(size_t) k] = { p, frames[(size_t) k].vibrato, true };
        return true;
    }
    bool undo() override { return true; }
    int getSizeInUnits() override { return 10; }
    std::vector<QO::PitchFrame>& frames;
    std::vector<std::pair<int, float>> records;
};

void FrameworkStrokeReference (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    const auto frameCount = song->model->getSynthesizedPitch().size();
    juce::ValueTree tree ("PitchSequenceEditData");
    for (size_t i = 0; i < frameCount; ++i)
        tree.appendChild (juce::ValueTree ("pitch_element", { { "index", (int) i }, { "edited", false }, { "pitch_cent", 0.0 } }),
                          nullptr);
    std::vector<QO::PitchFrame> frames (frameCount);
    juce::UndoManager undo (30000, 30);
    std::mt19937 random (1);
    for (auto _ : state)
    {
        const auto points = strokePoints (random);
        std::vector<std::pair<int, float>> records;
        for (int i = 0; i + 1 < points.size(); ++i)
            for (int k = (int) std::ceil (points[i].x); k <= (int) std::floor (points[i + 1].x); ++k)
            {
                const float pitch = points[i].y * 24.0f;
                auto child = tree.getChild (k);
                child.setProperty ("pitch_cent", (double) pitch, nullptr);
                child.setProperty ("edited", true, nullptr);
                records.emplace_back (k, pitch);
            }
        undo.beginNewTransaction();
        undo.perform (new BareUndoableWrite (frames, std::move (records)));
        auto copy = frames;
        benchmark::DoNotOptimize (copy.data());
    }
}
BENCHMARK (FrameworkStrokeReference)->Unit (benchmark::kMillisecond);

void DataSetJobThreadPart (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    for (auto _ : state)
    {
        auto results = QO::PitchEditorModel::computeDataSet (*song->resource, {}, {}, [] { return false; });
        benchmark::DoNotOptimize (results->synthesizedPitch.data());
    }
}
BENCHMARK (DataSetJobThreadPart)->Unit (benchmark::kMillisecond)->Iterations (3);

void BareLoadAndGeneratorSteps (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    const auto& curve = song->resource->preComputeData->pitchCurve;
    for (auto _ : state)
    {
        const auto models = Kesto::loadModelData (song->resource->modelData->config, Kesto::librarySynthFunctions());
        const auto stride = (size_t) models->pitchInfo.curveStride;
        float row[1024] {};
        float out[2];
        double sum = 0.0;
        for (size_t f = 0; f * stride < curve.size(); ++f)
        {
            std::copy_n (curve.data() + f * stride, stride, row);
            const RealtimePitchFrame frame { row, 0.0f, 0.0f, 0 };
            models->functions->realtimePitchProcess (models->realtimePitch, &frame, out);
            sum += out[0];
        }
        benchmark::DoNotOptimize (sum);
    }
}
BENCHMARK (BareLoadAndGeneratorSteps)->Unit (benchmark::kMillisecond)->Iterations (3);

QO::PitchEditorModel::DataSet* computed = nullptr;

void DataSetMessageThreadShare (benchmark::State& state)
{
    if (song == nullptr || ! song->ready || computed == nullptr)
        return state.SkipWithError ("no song");
    for (auto _ : state)
    {
        state.PauseTiming();
        auto copy = *computed;
        copy.editData = computed->editData.createCopy();
        song->model->beginBusyProcessing();
        state.ResumeTiming();
        song->model->applyDataSet (copy);
    }
}
BENCHMARK (DataSetMessageThreadShare)->Unit (benchmark::kMillisecond);

void FrameworkBuildsTheEditTree (benchmark::State& state)
{
    if (song == nullptr || ! song->ready || computed == nullptr)
        return state.SkipWithError ("no song");
    const auto& synthesized = computed->synthesizedPitch;
    for (auto _ : state)
    {
        juce::ValueTree tree ("PitchSequenceEditData");
        for (size_t i = 0; i < synthesized.size(); ++i)
        {
            juce::ValueTree element ("pitch_element");
            element.setProperty ("index", (int) i, nullptr);
            element.setProperty ("edited", false, nullptr);
            element.setProperty ("pitch_cent", (double) synthesized[i].pitch, nullptr);
            tree.appendChild (element, nullptr);
        }
        benchmark::DoNotOptimize (tree.getNumChildren());
    }
}
BENCHMARK (FrameworkBuildsTheEditTree)->Unit (benchmark::kMillisecond);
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
        Song s;
        song = &s;
        std::optional<QO::PitchEditorModel::DataSet> data;
        if (s.ready)
        {
            data = QO::PitchEditorModel::computeDataSet (*s.resource, {}, {}, [] { return false; });
            computed = &*data;
        }

        qobench::CollectingReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);

        const auto ms = [&reporter] (const char* name) { return reporter.cpuSeconds (name) * 1e3; };
        const auto ratio = [] (double a, double b) { return b > 0.0 ? a / b : 0.0; };
        std::printf ("\nSame run (%s): a song of %zu frames.\n", qobench::loadAverages().c_str(),
                     s.ready ? s.model->getSynthesizedPitch().size() : (size_t) 0);
        std::printf ("  stroke of 200 frames (60 points) with its commit: %.3f ms (target <= 5 ms), %.2f x the "
                     "framework's tree writes, undo step and frame copy (target <= 1.5)\n",
                     ms ("StrokeAndCommit"), ratio (ms ("StrokeAndCommit"), ms ("FrameworkStrokeReference")));
        std::printf ("  data-set job's own thread: %.1f ms, %.3f x a bare model load and generator run (target <= "
                     "1.1)\n",
                     ms ("DataSetJobThreadPart"), ratio (ms ("DataSetJobThreadPart"), ms ("BareLoadAndGeneratorSteps")));
        std::printf ("  data-set build's message-thread share: %.2f ms (target <= 50 ms); the framework building the "
                     "same edit tree: %.2f ms\n",
                     ms ("DataSetMessageThreadShare"), ms ("FrameworkBuildsTheEditTree"));
        computed = nullptr;
        song = nullptr;
    }
    benchmark::Shutdown();
    root.deleteRecursively();
    return 0;
}
