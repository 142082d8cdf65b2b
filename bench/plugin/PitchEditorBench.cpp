// The pitch editor on a three-minute song (about 36,000 frames) of a voice of realistic size: a one-second
// pencil stroke with its commit beside the framework doing the same tree writes, undo step and frame copy; the
// data-set build's own thread beside a bare model load and generator run; and the build's message-thread share
// beside the framework building the same edit tree; and the pitch editor's view over it at 1280 x 720 (software
// renderer): a full paint of four curves over 10 s beside plain JUCE stroking the same segments, the whole song in
// view, one drag event's repaint and a stroke's mouse-up to the repainted canvas; the same figures through a GL
// frame as the editor shows the view (needs an X display: run under xvfb-run). Same run, with the machine's load.
#include "bench/support/CollectingReporter.h"
#include "bench/support/InstrumentBenchProcess.h"
#include "bench/support/PairedMinima.h"
#include "bench/support/RealisticVoice.h"
#include "bench/support/VoicedProcessor.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/PitchEditorCommandTarget.h"
#include "plugin/editor/PitchEditorModel.h"
#include "plugin/editor/PitchEditorView.h"
#include "plugin/editor/platform/UsableCores.h"

#include <benchmark/benchmark.h>
#include <juce_opengl/juce_opengl.h>

#include <X11/Xlib.h>
#undef Bool
#undef Status
#undef None

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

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
        qobench::requestVoiceAndSong (processor, voice);
        ready = waitUntilBuilt();
        if (ready)
            resource = processor.getEngine().getCurrentResource();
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
            const auto current = engine.getCurrentResource();
            if (current != nullptr && current->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding()
                && engine.getNumBuildJobs() == 0 && model->getNumJobs() == 0 && ! model->isBusy()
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
    // As with the editor open: a canvas holds the edit tree, so the built elements are attached.
    song->model->holdEditorDataSet();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto copy = *computed;
        copy.editData = computed->editData.createCopy();
        song->model->beginBusyProcessing();
        state.ResumeTiming();
        song->model->applyDataSet (copy);
    }
    song->model->releaseEditorDataSet();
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

//==============================================================================
// The view. Paints go into a 1280 x 720 image with the software renderer, as the view draws its curves.
constexpr int viewWidth = 1280, viewHeight = 720;

QO::ViewRange rangeOver (double t0, double seconds)
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 180.0 };
    r.visibleTimeRange = { t0, t0 + seconds };
    r.totalPitchRange = { -2400.0, 9600.0 };
    r.visibleVerticalRange = { 0.0, 12000.0 };
    return r;
}

/** Every frame of the song edited (one stroke over the whole song), and the key at +2. */
void editEveryFrame()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const auto r = rangeOver (0.0, 182.0);
    juce::Array<juce::Point<float>> points;
    for (int i = 0; i <= 400; ++i)
        points.add ({ (float) i * 1280.0f / 400.0f, 300.0f + 100.0f * std::sin ((float) i * 0.3f) });
    song->model->processDrawnPath ({ 0, 0, viewWidth, viewHeight }, points, r);
    auto* key = song->processor.getPublicParameterState().getParameter ("key");
    key->setValueNotifyingHost (key->convertTo0to1 (2.0f));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** The view over the song with every frame edited, showing all four curves or the default ones over a range, and
    an image of its size to paint into. */
struct ViewOverSong
{
    ViewOverSong()
    {
        editEveryFrame();
        view = std::make_unique<QO::PitchEditorView> (*song->model, song->target);
        view->setSize (viewWidth, viewHeight);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    ViewOverSong (bool all, const QO::ViewRange& range)
        : ViewOverSong()
    {
        show (all, range);
    }
    void show (bool all, const QO::ViewRange& range)
    {
        auto& c = view->getCanvas();
        c.showNotePitch = c.showSynthesizedPitch = c.showUserModificationPitch = all;
        c.showUndoablePitch = true;
        view->setViewRange (range);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    /** A full paint: the curves drawn again and the view painted. */
    void paintAll()
    {
        view->getCanvas().handleAsyncUpdate();
        juce::Graphics g (image);
        view->paintEntireComponent (g, true);
    }
    /** The canvas's whole picture drawn again into the cleared image, with nothing else of the paint. */
    void drawWholePicture()
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        view->getCanvas().drawCurves (g, viewWidth, viewHeight, false);
    }
    /** A 1 s stroke (of 10 s over 1280 pixels) handed to the canvas as a mouse-up hands it, at random heights. */
    void drawOneSecondStroke (std::mt19937& random)
    {
        juce::Array<juce::Point<float>> points;
        for (int i = 0; i < 60; ++i)
            points.add ({ 300.0f + (float) i * 128.0f / 59.0f, 200.0f + (float) (random() % 200) });
        view->getCanvas().drawPathInput ({ 0, 0, viewWidth, viewHeight }, points);
    }
    /** A left-button drag event at the point on the input layer, of a stroke that started at (10, 300). */
    juce::MouseEvent dragEvent (juce::Point<float> p)
    {
        auto& layer = view->getInputLayer();
        return juce::MouseEvent (mouse, p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &layer, &layer, juce::Time::getCurrentTime(), { 10.0f, 300.0f },
                                 juce::Time::getCurrentTime(), 1, true);
    }
    std::unique_ptr<QO::PitchEditorView> view;
    juce::MouseInputSource mouse = juce::Desktop::getInstance().getMainMouseSource();
    juce::Image image { juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType() };
};

/** Full paints of the view showing all four curves or the default ones over seconds from t0. */
void paintView (benchmark::State& state, bool all, double t0, double seconds)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    ViewOverSong v (all, rangeOver (t0, seconds));
    for (auto _ : state)
        v.paintAll();
}

void ViewFullPaintFourCurvesTenSeconds (benchmark::State& state)
{
    paintView (state, true, 60.0, 10.0);
}
BENCHMARK (ViewFullPaintFourCurvesTenSeconds)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The same paints with every strip drawn on the painting thread (the canvas's helpers off). */
void ViewFullPaintFourCurvesTenSecondsOneThread (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    ViewOverSong v (true, rangeOver (60.0, 10.0));
    v.view->getCanvas().setDrawingHelpers (0);
    for (auto _ : state)
        v.paintAll();
}
BENCHMARK (ViewFullPaintFourCurvesTenSecondsOneThread)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The model's note, synthesized and undoable curves, copied. */
struct CurveCopies
{
    CurveCopies()
        : notes (song->model->getNotePitch())
        , synthesized (song->model->getSynthesizedPitch())
        , undoable (song->model->getUndoablePitch())
    {
    }
    std::vector<float> notes;
    std::vector<QO::PitchFrame> synthesized, undoable;
};

/** The segments of the four curves over 10 s from 60 s in a view of 1280 x 720, one path each of
    Path::addLineSegment. */
std::vector<juce::Path> plainPaths (const CurveCopies& c)
{
    const auto r = rangeOver (60.0, 10.0);
    const auto t0 = (float) r.visibleTimeRange.getStart(), t1 = (float) r.visibleTimeRange.getEnd();
    const float hi = 9600.0f, lo = -2400.0f;
    const auto x = [&] (size_t i) { return ((float) i * 0.005f - t0) / (t1 - t0) * (float) viewWidth; };
    const auto y = [&] (float p) { return (1.0f - (p - lo) / (hi - lo)) * (float) viewHeight; };
    std::vector<juce::Path> paths (4);
    for (int curve = 0; curve < 4; ++curve)
        for (size_t i = 12000 - 2; i < 14000 + 2 && i + 1 < c.undoable.size(); ++i)
        {
            const float a = curve == 0 ? c.notes[i] : curve == 1 ? c.synthesized[i].pitch : c.undoable[i].pitch + 200.0f;
            const float b = curve == 0   ? c.notes[i + 1]
                            : curve == 1 ? c.synthesized[i + 1].pitch
                                         : c.undoable[i + 1].pitch + 200.0f;
            paths[(size_t) curve].addLineSegment ({ x (i), y (a), x (i + 1), y (b) }, 1.5f);
        }
    return paths;
}

/** Strokes a path twice, a dark border under the curve's colour. */
void strokePlain (juce::Graphics& g, const juce::Path& path)
{
    g.setColour (juce::Colour (0x99000000));
    g.strokePath (path, juce::PathStrokeType (3.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (juce::Colour (0xffaa96c8));
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

/** Plain JUCE stroking the segments of the same four curves in the same 10 s: one path each of
    Path::addLineSegment, stroked twice. */
void PlainJuceFourCurvesTenSeconds (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    editEveryFrame();
    const CurveCopies curves;
    juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        for (const auto& path : plainPaths (curves))
            strokePlain (g, path);
    }
}
BENCHMARK (PlainJuceFourCurvesTenSeconds)->Unit (benchmark::kMillisecond)->UseRealTime();

void ViewWholeSongDefaultFlags (benchmark::State& state)
{
    paintView (state, false, 0.0, 182.0);
}
BENCHMARK (ViewWholeSongDefaultFlags)->Unit (benchmark::kMillisecond)->UseRealTime();

void ViewWholeSongFourCurves (benchmark::State& state)
{
    paintView (state, true, 0.0, 182.0);
}
BENCHMARK (ViewWholeSongFourCurves)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One drag event of a stroke under way, over four curves of 10 s: the input layer's handling and the repaint
    of what it marked (the canvas's picture drawn as it stands, the preview over it). */
void ViewDragEventRepaint (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    ViewOverSong v (true, rangeOver (60.0, 10.0));
    v.paintAll();
    auto& layer = v.view->getInputLayer();
    const auto event = [&v] (juce::Point<float> p) { return v.dragEvent (p); };
    float x = 10.0f;
    layer.mouseDrag (event ({ x, 300.0f }));
    for (auto _ : state)
    {
        x = x >= 1270.0f ? 10.0f : x + 3.0f;
        const juce::Point<float> p (x, 300.0f + 40.0f * std::sin (x * 0.05f));
        layer.mouseDrag (event (p));
        juce::Graphics g (v.image);
        g.reduceClipRegion (juce::Rectangle<float> (p - juce::Point<float> (3.0f, 3.0f), p + juce::Point<float> (3.0f, 3.0f))
                                .expanded (4.0f).getSmallestIntegerContainer().getUnion (
                                    juce::Rectangle<int> ((int) x - 8, (int) p.y - 60, 16, 120)));
        v.view->paintEntireComponent (g, true);
    }
    layer.mouseUp (event ({ x, 300.0f }));
}
BENCHMARK (ViewDragEventRepaint)->Unit (benchmark::kMillisecond)->UseRealTime();

/** A 1 s stroke's mouse-up: the model's edit and commit, the view's copy of the curve and the repainted canvas. */
void ViewStrokeMouseUpToRepaint (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    ViewOverSong v (true, rangeOver (60.0, 10.0));
    std::mt19937 random (2);
    for (auto _ : state)
    {
        v.drawOneSecondStroke (random);
        v.view->getCanvas().handleUpdateNowIfNeeded();   // the canvas's update, as the message loop delivers it
        juce::Graphics g (v.image);
        v.view->paintEntireComponent (g, true);
    }
}
BENCHMARK (ViewStrokeMouseUpToRepaint)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The same mouse-up with the whole picture drawn again, as every change was drawn before the canvas drew only
    the strips a change reaches. */
void ViewStrokeMouseUpWholeRedraw (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    ViewOverSong v (true, rangeOver (60.0, 10.0));
    std::mt19937 random (2);
    for (auto _ : state)
    {
        v.drawOneSecondStroke (random);
        v.drawWholePicture();
    }
}
BENCHMARK (ViewStrokeMouseUpWholeRedraw)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The whole picture drawn again, with nothing else of the paint: what each of the figures above draws. */
void ViewPictureOnly (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    const bool wholeSong = state.range (0) != 0, all = state.range (1) != 0;
    ViewOverSong v (all, wholeSong ? rangeOver (0.0, 182.0) : rangeOver (60.0, 10.0));
    for (auto _ : state)
        v.drawWholePicture();
}
BENCHMARK (ViewPictureOnly)->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond)->UseRealTime();

/** The canvas's picture of four curves over 10 s as paint draws it, into its strips, with the given number of
    helpers (the argument; -1: as many as the usable cores give), and next to nothing of the rest of the paint:
    the canvas paints into a picture of one pixel. */
void ViewStripPictureFourCurvesTenSeconds (benchmark::State& state)
{
    if (song == nullptr || ! song->ready)
        return state.SkipWithError ("no song");
    ViewOverSong v (true, rangeOver (60.0, 10.0));
    auto& canvas = v.view->getCanvas();
    if (state.range (0) >= 0)
        canvas.setDrawingHelpers ((int) state.range (0));
    juce::Image pixel (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        canvas.handleAsyncUpdate();
        juce::Graphics g (pixel);
        canvas.paint (g);
    }
}
BENCHMARK (ViewStripPictureFourCurvesTenSeconds)->Arg (-1)->Arg (0)->Arg (1)->Arg (3)->Unit (benchmark::kMillisecond)->UseRealTime();

//==============================================================================
// The view inside a GL frame as the editor shows it: a component with an OpenGL context attached and component
// painting on, in a window on the desktop (Xvfb), the view its child. The frame's paint runs on the render
// thread with the message thread locked; a figure is the wall time from the change on the message thread to
// the end of the frame's paint (the frame component's paintOverChildren, which runs after every child), as the
// render thread stamps it: the message thread may be woken later than that on a loaded core. A frame
// also reports when the render thread began it: that waits for the previous frame's end (the framework drawing
// its component picture over the window and the swap), the framework's spacing of component paints and the
// message thread's lock.
}   // namespace

namespace juce
{
// The framework's own step of its message loop (juce_events): dispatches what is waiting, or waits in poll for the
// next message when told not to return without one.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}   // namespace juce

namespace
{
struct GLFrame : juce::Component, private juce::OpenGLRenderer
{
    GLFrame()
    {
        setOpaque (true);
        juce::OpenGLPixelFormat format;
        format.multisamplingLevel = 0;
        context.setPixelFormat (format);
        context.setMultisamplingEnabled (false);
        context.setComponentPaintingEnabled (true);
        context.setContinuousRepainting (false);
        context.setRenderer (this);
        setSize (viewWidth, viewHeight);
        context.attachTo (*this);
        setTopLeftPosition (0, 0);
        addToDesktop (0);
        setVisible (true);
    }
    ~GLFrame() override
    {
        context.detach();
        removeFromDesktop();
    }
    void paint (juce::Graphics& g) override
    {
        paintStart.store (juce::Time::getMillisecondCounterHiRes());
        g.fillAll (juce::Colour (0xff2a2a2e));
    }
    void paintOverChildren (juce::Graphics&) override
    {
        paintEnd.store (juce::Time::getMillisecondCounterHiRes());
        painted.fetch_add (1);
    }

    void newOpenGLContextCreated() override {}
    void openGLContextClosing() override {}
    /** The start of every frame, before the components are painted (with the message thread locked, when they
        are). */
    void renderOpenGL() override { frameStart.store (juce::Time::getMillisecondCounterHiRes()); }

    /** Milliseconds from the change to the end of the frame it asked for (a negative figure: no frame came). The
        message thread waits for messages as the editor's message loop does, in poll, so that the render thread's
        request for the lock is answered at once. With pollEveryMillisecond it measures as this benchmark did
        before: the loop run a millisecond at a time (it sleeps a millisecond whenever no message is waiting) and
        the end taken when the message thread sees the frame painted. */
    double frameAfter (const std::function<void()>& change)
    {
        const int before = painted.load();
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        change();
        while (painted.load() == before)
        {
            if (juce::Time::getMillisecondCounterHiRes() - t0 > 10000.0)
                return -1.0;
            if (pollEveryMillisecond)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            else
                juce::dispatchNextMessageOnSystemQueue (false);
        }
        lastPaint = paintEnd.load() - paintStart.load();
        lastStart = frameStart.load() - t0;
        return (pollEveryMillisecond ? juce::Time::getMillisecondCounterHiRes() : paintEnd.load()) - t0;
    }

    juce::OpenGLContext context;
    std::atomic<int> painted { 0 };
    std::atomic<double> paintStart { 0.0 }, paintEnd { 0.0 }, frameStart { 0.0 };
    /** Milliseconds from the last change to the start of its frame on the render thread. */
    double lastStart = 0.0;
    bool pollEveryMillisecond = false;
    /** Milliseconds the last frame's component paint took, from the frame's own fill to its last child. */
    double lastPaint = 0.0;
};

/** Plain JUCE stroking the segments of the four curves over 10 s, painted as a component of the frame: the
    framework's own GL drawing of the paths. */
struct PlainStrokes : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        for (const auto& path : paths)
            strokePlain (g, path);
    }
    std::vector<juce::Path> paths;
};

struct GLFigures
{
    double fourCurves = 0, plain = 0, wholeDefault = 0, wholeFour = 0, drag = 0, mouseUp = 0, mouseUpWhole = 0;
    /** The medians of the component paint inside those frames, and a frame that repaints one pixel. */
    double dragPaint = 0, mouseUpPaint = 0, fourCurvesPaint = 0, onePixel = 0, onePixelPaint = 0;
    /** The medians from the change to the start of the frame on the render thread. */
    double fourCurvesStart = 0, wholeDefaultStart = 0, dragStart = 0, onePixelStart = 0;
    /** One drag event, and a frame repainting one pixel, each into a frame that has ended: after a pause. */
    double dragIdle = 0, dragIdleStart = 0, onePixelIdle = 0;
    /** One drag event and a frame repainting one pixel with the message loop run a millisecond at a time. */
    double dragPolled = 0, onePixelPolled = 0;
    bool ready = false;
};

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

GLFigures measureInGLFrame()
{
    GLFigures f;
    if (song == nullptr || ! song->ready || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return f;
    editEveryFrame();
    GLFrame frame;
    ViewOverSong v;
    frame.addAndMakeVisible (*v.view);
    v.view->setBounds (frame.getLocalBounds());
    if (frame.frameAfter ([&] { frame.repaint(); }) < 0.0)
        return f;   // no GL frame came
    f.ready = true;
    auto& canvas = v.view->getCanvas();
    double paintMedian = 0.0, startMedian = 0.0;
    // Changes one after another, as a scroll or a fast drag makes them; or each after a pause long enough for the
    // previous frame to have ended on a loaded machine, as a slower pointer's events come.
    int pauseMs = 0;
    const auto frames = [&] (int count, const std::function<void()>& change)
    {
        std::vector<double> ms, paints, starts, setups;
        for (int i = 0; i < count; ++i)
        {
            if (pauseMs > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (pauseMs);
            ms.push_back (frame.frameAfter (change));
            paints.push_back (frame.lastPaint);
            starts.push_back (frame.lastStart);
            setups.push_back (frame.paintStart.load() - frame.frameStart.load());
        }
        if (std::getenv ("QO_BENCH_FRAMES") != nullptr)
            std::fprintf (stderr, "    %d frames: total %.2f, to the frame's start %.2f, start to paint %.2f, paint %.2f\n",
                          count, median (ms), median (starts), median (setups), median (paints));
        paintMedian = median (paints);
        startMedian = median (starts);
        return median (ms);
    };
    f.onePixel = frames (30, [&] { frame.repaint (0, 0, 1, 1); });
    f.onePixelPaint = paintMedian;
    f.onePixelStart = startMedian;
    pauseMs = 50;
    f.onePixelIdle = frames (15, [&] { frame.repaint (0, 0, 1, 1); });
    pauseMs = 0;
    const auto redraw = [&] { canvas.handleAsyncUpdate(); };

    v.show (true, rangeOver (60.0, 10.0));
    frames (2, redraw);
    f.fourCurves = frames (15, redraw);
    f.fourCurvesPaint = paintMedian;
    f.fourCurvesStart = startMedian;

    std::mt19937 random (2);
    const auto stroke = [&] { v.drawOneSecondStroke (random); };
    f.mouseUp = frames (15, [&] { stroke(); canvas.handleUpdateNowIfNeeded(); });
    f.mouseUpPaint = paintMedian;
    f.mouseUpWhole = frames (15, [&] { stroke(); canvas.handleAsyncUpdate(); });

    auto& layer = v.view->getInputLayer();
    const auto event = [&v] (juce::Point<float> p) { return v.dragEvent (p); };
    float x = 10.0f;
    layer.mouseDrag (event ({ x, 300.0f }));
    const auto dragOn = [&]
    {
        x += 3.0f;
        layer.mouseDrag (event ({ x, 300.0f + 40.0f * std::sin (x * 0.05f) }));
    };
    f.drag = frames (30, dragOn);
    f.dragPaint = paintMedian;
    f.dragStart = startMedian;
    pauseMs = 50;
    f.dragIdle = frames (15, dragOn);
    f.dragIdleStart = startMedian;
    pauseMs = 0;
    frame.pollEveryMillisecond = true;
    f.dragPolled = frames (30, dragOn);
    f.onePixelPolled = frames (30, [&] { frame.repaint (0, 0, 1, 1); });
    frame.pollEveryMillisecond = false;
    layer.mouseUp (event ({ x, 300.0f }));
    canvas.handleUpdateNowIfNeeded();

    v.show (false, rangeOver (0.0, 182.0));
    frames (1, redraw);
    f.wholeDefault = frames (7, redraw);
    f.wholeDefaultStart = startMedian;
    v.show (true, rangeOver (0.0, 182.0));
    frames (1, redraw);
    f.wholeFour = frames (5, redraw);

    v.view->setVisible (false);
    PlainStrokes plain;
    plain.paths = plainPaths (CurveCopies());
    frame.addAndMakeVisible (plain);
    plain.setBounds (frame.getLocalBounds());
    f.plain = frames (3, [&] { plain.repaint(); });
    frame.removeChildComponent (&plain);
    frame.removeChildComponent (v.view.get());
    return f;
}

/** Runs the benchmarks and prints the same run's summary. */
void runAndReport()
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
                 ms ("DataSetJobThreadPart/iterations:3"), ratio (ms ("DataSetJobThreadPart/iterations:3"), ms ("BareLoadAndGeneratorSteps/iterations:3")));
    std::printf ("  data-set build's message-thread share: %.2f ms (target <= 50 ms); the framework building the "
                 "same edit tree: %.2f ms\n",
                 ms ("DataSetMessageThreadShare"), ms ("FrameworkBuildsTheEditTree"));
    // The view's figures are wall time (the GL figures below can only be).
    const auto wall = [&reporter] (const std::string& name) { return reporter.seconds (name + "/real_time") * 1e3; };
    std::printf ("  view, 1280 x 720, software renderer, wall time: four curves over 10 s %.2f ms (target <= 16.7 ms), "
                 "%.2f x plain JUCE stroking the same segments (target <= 1.3); the whole song, every frame edited, "
                 "default flags %.2f ms (target <= 50 ms), all four curves %.2f ms; one drag event's repaint %.3f ms "
                 "(target <= 4 ms); a 1 s stroke's mouse-up to the repainted canvas %.2f ms (target <= 16.7 ms)\n",
                 wall ("ViewFullPaintFourCurvesTenSeconds"),
                 ratio (wall ("ViewFullPaintFourCurvesTenSeconds"), wall ("PlainJuceFourCurvesTenSeconds")),
                 wall ("ViewWholeSongDefaultFlags"), wall ("ViewWholeSongFourCurves"), wall ("ViewDragEventRepaint"),
                 wall ("ViewStrokeMouseUpToRepaint"));
    std::printf ("  four curves over 10 s with every strip drawn on the painting thread: %.2f ms (%u cores usable)\n",
                 wall ("ViewFullPaintFourCurvesTenSecondsOneThread"), QO::usableCores());
    std::printf ("  the curve picture alone: four curves over 10 s %.2f ms, the whole song default flags %.2f ms, all "
                 "four curves %.2f ms; a 1 s stroke's mouse-up with the whole picture drawn again, as every change "
                 "was drawn before: %.2f ms\n",
                 wall ("ViewPictureOnly/0/1"), wall ("ViewPictureOnly/1/0"), wall ("ViewPictureOnly/1/1"),
                 wall ("ViewStrokeMouseUpWholeRedraw"));
    std::printf ("  the canvas's strip picture of four curves over 10 s as paint draws it: %.2f ms with the helpers "
                 "the usable cores give, %.2f / %.2f / %.2f ms with 0 / 1 / 3 helpers\n",
                 wall ("ViewStripPictureFourCurvesTenSeconds/-1"), wall ("ViewStripPictureFourCurvesTenSeconds/0"),
                 wall ("ViewStripPictureFourCurvesTenSeconds/1"), wall ("ViewStripPictureFourCurvesTenSeconds/3"));

    const auto gl = measureInGLFrame();
    if (gl.ready)
        std::printf ("  in the GL frame (Xvfb, Mesa's software rasteriser), change to painted frame, medians: four "
                     "curves over 10 s %.2f ms (target <= 16.7 ms), %.3f x plain JUCE stroking the same segments "
                     "in the frame (%.1f ms; target <= 1.3); the whole song, every frame edited, default flags "
                     "%.2f ms (target <= 50 ms), all four curves %.2f ms; one drag event %.2f ms (target <= 4 ms); "
                     "a 1 s stroke's mouse-up %.2f ms (target <= 16.7 ms), with the whole picture drawn again "
                     "%.2f ms\n",
                     gl.fourCurves, ratio (gl.fourCurves, gl.plain), gl.plain, gl.wholeDefault, gl.wholeFour,
                     gl.drag, gl.mouseUp, gl.mouseUpWhole);
    if (gl.ready)
        std::printf ("  of which the frame's component paint (render thread): four curves %.2f ms, one drag event "
                     "%.2f ms, the mouse-up %.2f ms; a frame repainting one pixel %.2f ms (its paint %.2f ms)\n",
                     gl.fourCurvesPaint, gl.dragPaint, gl.mouseUpPaint, gl.onePixel, gl.onePixelPaint);
    if (gl.ready)
        std::printf ("  from the change to the frame's start on the render thread (the previous frame's end, the "
                     "framework's spacing of paints, the lock): four curves %.2f ms, the whole song default flags "
                     "%.2f ms, one drag event %.2f ms, one pixel %.2f ms\n"
                     "  into a frame that has ended (a pause of 50 ms before each change): one drag event %.2f ms "
                     "(its frame's start %.2f ms), a frame repainting one pixel %.2f ms\n"
                     "  with the message loop run a millisecond at a time (as measured before): one drag event "
                     "%.2f ms, a frame repainting one pixel %.2f ms\n",
                     gl.fourCurvesStart, gl.wholeDefaultStart, gl.dragStart, gl.onePixelStart, gl.dragIdle,
                     gl.dragIdleStart, gl.onePixelIdle, gl.dragPolled, gl.onePixelPolled);
    else
        std::printf ("  in the GL frame: no display or no GL frame came (run under xvfb-run)\n");
    computed = nullptr;
    song = nullptr;
}
}   // namespace

int main (int argc, char** argv)
{
    // Windows open under a bare X server without a window manager, whose property requests may fail.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    return qobench::runInstrumentBenchmarks (argc, argv, runAndReport);
}
