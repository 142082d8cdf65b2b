// The musical view's paint budget on a three-minute song (600 notes, 36,000 frames) at 960 x 500 under Xvfb:
// - our frame against the framework's GL graphics context drawing the same primitives in the same context
//   (rows, lines and boxes as rectangles, the ribbon as a gradient-filled path, the line as two strokes, the labels
//   as text in the view's typeface), frame by frame in turn, both ending in glFinish, on the whole song and on a
//   5 s zoom with labels;
// - building a frame's vertices alone (no GL), on both views;
// - the paced view at the display's rate: the frame callback's own time (without waiting for the rasteriser),
//   the frames it shows a second with multisampling off and the time a frame takes with 4x multisampling;
// - how late a 1 ms message-thread timer runs while the view draws and a child repaints at 30 Hz.
//
//   bench_ui_musicalview [benchmark options] [--no-multisampling-run]
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/GLMusicalView.h"
#include "settings/AppDataFolders.h"
#include "ui/TypefaceRegistry.h"

#include "BinaryData.h"
#include "bench/support/CollectingReporter.h"
#include "bench/support/MusicalViewSong.h"
#include "bench/support/PairedMinima.h"

#include <benchmark/benchmark.h>
#include <juce_opengl/juce_opengl.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

using namespace juce::gl;
namespace MV = QO::MusicalView;

namespace
{
constexpr int W = 960, H = 500;

// A window onto the song: seconds across the width, cents up the height. Both candidates take
// their ranges from the same View, so their frames cover the same span.
struct View
{
    const char* name;
    double hStart, hEnd, vLow, vHigh;
};
const View wholeSong { "whole song", 0.0, 180.0, -2400.0, 2400.0 };
const View zoom { "5 s zoom with labels", 60.0, 65.0, -1500.0, 1500.0 };

// Built on the first call and then shared by both candidates and the paced views. It stays
// constant after that, so the message thread and the render threads can read it without a lock.
const MusicalViewData& song()
{
    static const MusicalViewData s = qobench::musicalViewSong (juce::Time::currentTimeMillis());
    return s;
}

// The glyphs are built once from the embedded font, which keeps that cost out of the timed loops
// and frames. GLHost takes its own copy.
const MV::GlyphAtlas& atlas()
{
    static const MV::GlyphAtlas a = []
    {
        MV::GlyphAtlas built;
        built.build (BinaryData::MPLUS1pMedium_ttf, (size_t) BinaryData::MPLUS1pMedium_ttfSize);
        return built;
    }();
    return a;
}

// The input points at the shared song, which lives until the program ends. The play position of 62
// s falls inside both views, so the play line is on screen in each of them.
MV::FrameInput inputFor (const View& v)
{
    MV::FrameInput in;
    in.data = &song();
    in.hStart = v.hStart;
    in.hEnd = v.hEnd;
    in.vLow = v.vLow;
    in.vHigh = v.vHigh;
    in.width = (float) W;
    in.height = (float) H;
    in.playPosition = 62.0f;
    in.nowMs = juce::Time::currentTimeMillis();
    return in;
}

//==============================================================================
void BuildFrame (benchmark::State& state, const View* v)
{
    // Builder and input are made before the loop, so only build() is timed and every iteration
    // gets the same input, the clock reading included.
    MV::FrameBuilder builder (atlas());
    const auto in = inputFor (*v);
    for (auto _ : state)
    {
        builder.build (in);
        benchmark::DoNotOptimize (builder.batches.data());
    }
}
// The capture name completes the key "BuildFrame/WholeSong" under which main looks up the result;
// renaming either one breaks that lookup.
BENCHMARK_CAPTURE (BuildFrame, WholeSong, &wholeSong)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BuildFrame, ZoomWithLabels, &zoom)->Unit (benchmark::kMicrosecond);

//==============================================================================
/** A window with a GL context of the view's pixel format whose renderer draws nothing by itself: both candidates
    run on its render thread, one frame at a time. */
struct GLHost : juce::Component, juce::OpenGLRenderer
{
    explicit GLHost (int multisampling)
    {
        setSize (W, H);
        juce::OpenGLPixelFormat format;
        format.depthBufferBits = 16;
        format.stencilBufferBits = 0;
        format.multisamplingLevel = multisampling;
        // The pixel format and the renderer have to be set before attachTo, because the framework
        // accepts neither on an attached context.
        context.setPixelFormat (format);
        context.setMultisamplingEnabled (multisampling > 0);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.setRenderer (this);
        // Copied before attachTo: from then on the render thread may run newOpenGLContextCreated
        // and work on resources at the same time.
        resources.glyphAtlas = atlas();
        context.attachTo (*this);
        setTopLeftPosition (0, 0);
        addToDesktop (0);
        setVisible (true);
        // Dispatches messages for up to 10 s until the render thread reports its context. On a
        // timeout the constructor still returns, so the caller must check ready before asking for
        // frames.
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (ready.load() == false && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    // Detaching first makes the render thread run openGLContextClosing while resources still
    // exists. Left to the member destructors, resources would go before the context, as it is
    // declared after it.
    ~GLHost() override { context.detach(); }

    void newOpenGLContextCreated() override
    {
        resources.create (context);
        // Set last, so that whoever sees ready also finds the GL objects created.
        ready = true;
    }
    void renderOpenGL() override {}
    void openGLContextClosing() override { resources.release(); }

    /** Runs a frame on the render thread; its seconds there, glFinish included. */
    double frame (const std::function<void()>& draw)
    {
        double seconds = 0.0;
        // The final argument makes the call block until the lambda has run, which is what allows
        // it to capture seconds and draw by reference.
        context.executeOnGLThread (
            [&] (juce::OpenGLContext&)
            {
                // The clock starts inside the lambda, so the wait for the render thread to pick up
                // the job is not counted.
                const auto t0 = juce::Time::getHighResolutionTicks();
                glViewport (0, 0, W, H);
                glClearColor (63.0f / 255.0f, 63.0f / 255.0f, 63.0f / 255.0f, 1.0f);
                glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                draw();
                // GL calls may return before their work is done; without this the figure would
                // cover little more than issuing the commands.
                glFinish();
                seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
            },
            true);
        return seconds;
    }

    void ours (const View& v)
    {
        resources.screenSize[0] = (float) W;
        resources.screenSize[1] = (float) H;
        glEnable (GL_BLEND);
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Vertex building is inside the timed frame, just as the other candidate builds its paths
        // inside its own.
        builder.build (inputFor (v));
        resources.drawFrame (builder, false);
        glDisable (GL_BLEND);
    }

    /** The same primitives through the framework's GL graphics context. */
    void framework (const View& v)
    {
        // Creating the graphics context is part of the measured cost. Being local, it is destroyed
        // before frame() reaches glFinish, so drawing it still holds back is issued within the
        // timed span.
        auto lowLevel = juce::createOpenGLGraphicsContext (context, W, H);
        juce::Graphics g (*lowLevel);
        const auto& d = song();
        // Seconds and cents to pixels, with y growing downwards. In the zoom, 62 s gives 2 / 5 *
        // 960 = 384 and 0 cents gives 500 - 250 = 250.
        const auto x = [&] (double t) { return (float) ((t - v.hStart) / (v.hEnd - v.hStart) * W); };
        const auto y = [&] (double p) { return (float) H - (float) ((p - v.vLow) / (v.vHigh - v.vLow) * H); };
        g.setColour (juce::Colour (56, 56, 56));
        for (int k = 0; k < 128; ++k)
        {
            // Row k is centred on k * 100 - 4800 cents, and 0 cents is note 69, an A. So k = 48
            // gives pitch class 9 and stays unshaded, while k = 49 gives 10, a black key, and is
            // shaded.
            const int pc = (k + 9) % 12;
            if (pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10)
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (0, y (k * 100 - 4750), (float) W, y (k * 100 - 4850)));
        }
        g.setColour (juce::Colours::darkgrey);
        for (int k = 0; k < 128; ++k)
            g.fillRect (juce::Rectangle<float> (0, y (k * 100 - 4850) - 0.5f, (float) W, 1.0f));
        g.setColour (juce::Colours::lightgreen.withAlpha (0.4f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (0, y (600), 6, y (-600)));
        const auto& notes = *d.notes;
        // Labels appear below 6 ms per pixel: the zoom has 5000 / 960 = 5.2 and gets them, the
        // whole song has 187.5 and does not.
        const bool labels = (v.hEnd - v.hStart) * 1000.0 / W < 6.0;
        g.setFont (juce::Font (typeface).withHeight (30.0f));
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            // Notes that only partly overlap the window are kept. Skipping instead of stopping
            // means the loop does not depend on the notes being sorted.
            if (n.end < v.hStart || n.start > v.hEnd)
                continue;
            // A rest takes its height from the sequence note at the same index, so the two lists
            // must run in parallel. Note 72 gives (72 - 69) * 100 = 300 cents.
            const float p = n.restFlag ? (float) (d.sequence->notes[i].noteNumber - 69) * 100.0f : n.pitch;
            const auto box = juce::Rectangle<float>::leftTopRightBottom (x (n.start), y (p + 50), x (n.end), y (p - 50));
            g.setColour (juce::Colours::darkgrey);
            // The larger, darker box goes first; the note box then covers all but a 2-pixel
            // border.
            g.fillRect (box.expanded (2.0f));
            g.setColour (juce::Colour (120, 120, 120));
            g.fillRect (box);
            if (labels)
            {
                g.setColour (juce::Colours::white);
                g.drawSingleLineText (n.continuation ? "- (k-a)" : "k-a", (int) x (n.start), (int) y (p - 200));
            }
        }
        // The ribbon as a gradient-filled path and the line as two strokes, sampled as the view samples them.
        const auto& frames = *d.frameInfos;
        // Frames are 5 ms apart, so the zoom covers frames 12,000 to 13,000 and the whole song 0
        // to 36,000.
        const int first = (int) (v.hStart / 0.005), last = (int) (v.hEnd / 0.005);
        const int span = last - first;
        // Thins the ribbon on long spans: 36,000 frames give a step of 17, the zoom's 1,000 frames
        // a step of 1.
        const int ribbonStep = span < 4096 ? 1 : span / 2048;
        juce::Path upper, lower, line;
        bool started = false;
        for (int j = 0; j < span - 1; j += ribbonStep)
        {
            const int l = first + j;
            if (l >= (int) frames.size() - 1)
                break;
            const auto& f = frames[(size_t) l];
            const float fx = x ((l - 0.5) * 0.005);
            if (! started)
            {
                upper.startNewSubPath (fx, y (f.frameValue));
                lower.startNewSubPath (fx, y (f.frameValue));
                started = true;
            }
            // The level widens the ribbon evenly about the frame's value: a level of 0.5 reaches
            // 900 cents to each side.
            upper.lineTo (fx, y (f.frameValue + 1800.0f * f.outputLevel));
            lower.lineTo (fx, y (f.frameValue - 1800.0f * f.outputLevel));
        }
        // Rounds up, so the line never has more than 2048 points: 36,000 frames give a step of 18
        // and 2,000 points. The lower bound of 1 keeps the loop advancing when the span is empty.
        const int lineStep = std::max (1, (span + 2047) / 2048);
        for (int j = 0; j < span - 1; j += lineStep)
        {
            const int l = std::min (first + j, (int) frames.size() - 1);
            const auto point = juce::Point<float> (x (l * 0.005 + d.latencySeconds), y (frames[(size_t) l].pitchCents));
            if (j == 0)
                line.startNewSubPath (point);
            else
                line.lineTo (point);
        }
        upper.closeSubPath();
        lower.closeSubPath();
        // The gradient's ends are pitches mapped to pixels, so the colours move and stretch with
        // the view's pitch range.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffff7f3), 0, y (0), juce::Colour (0xff49006a), 0, y (1800), false));
        g.fillPath (upper);
        g.fillPath (lower);
        g.setColour (juce::Colour (73, 0, 105));
        g.strokePath (line, juce::PathStrokeType (4.0f));
        g.setColour (juce::Colours::white);
        // The narrower white stroke over the 4-pixel dark one leaves a dark edge of 0.7 pixels on
        // each side.
        g.strokePath (line, juce::PathStrokeType (2.6f));
        // The play line, at the same 62 s that inputFor sets; change the two together.
        g.fillRect (juce::Rectangle<float> (x (62.0) - 1.0f, 0, 2.0f, (float) H));
    }

    juce::OpenGLContext context;
    GLResources resources;
    // Has to stay declared after resources, whose atlas its initialiser uses.
    MV::FrameBuilder builder { resources.glyphAtlas };
    juce::Typeface::Ptr typeface = QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans);
    // Written on the render thread and polled by the constructor on the message thread, hence
    // atomic.
    std::atomic<bool> ready { false };
};

// Takes a copy, so the caller's samples keep their order. With an even count it returns the upper
// of the two middle values: 3 for 1, 2, 3, 4.
double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// Nearest-rank percentile, always a measured sample: 150 samples at 0.99 give ceil (148.5) - 1 =
// index 148. Ranks start at 1, so p is expected to be above 0.
double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[std::min (v.size() - 1, (size_t) std::ceil (p * (double) v.size()) - 1)];
}

//==============================================================================
struct SongSource : IMusicalViewDataSource
{
    void getMusicalViewData (GLMusicalView*, MusicalViewData& data) override { data = song(); }
};

/** The view, with each frame callback's own time kept. */
struct TimedView : GLMusicalView
{
    using GLMusicalView::GLMusicalView;
    void renderOpenGL() override
    {
        // Only the view's own callback lies between the two clock readings; waiting for the lock
        // and storing the sample come after them.
        const auto t0 = juce::Time::getHighResolutionTicks();
        GLMusicalView::renderOpenGL();
        const double ms = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0) * 1000.0;
        const std::lock_guard<std::mutex> lock (mutex);
        if (recording)
            callbackMs.push_back (ms);
    }
    // Guards recording and callbackMs, which the render thread uses in the callback and the
    // message thread in pacedView.
    std::mutex mutex;
    bool recording = false;
    std::vector<double> callbackMs;
};

/** Repaints itself at 30 Hz, as a child of the view. */
struct RepaintingChild : juce::Component, juce::Timer
{
    RepaintingChild() { startTimerHz (30); }
    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff404080)); }
};

/** A 1 ms message-thread timer noting how late each callback comes. */
struct LatenessTimer : juce::Timer
{
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // Lateness is the gap since the previous callback minus the 1 ms period: callbacks 4.5 ms
        // apart count as 3.5 ms late. The first one has no predecessor and only sets last, and
        // early ones count as 0.
        if (last > 0.0)
            lateMs.push_back (std::max (0.0, now - last - 1.0));
        last = now;
    }
    double last = 0.0;
    std::vector<double> lateMs;
};

// Waits while still dispatching messages, so timers and repaints go on; a plain sleep would stall
// them.
void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

struct PacedFigures
{
    double callbackP99 = 0, callbackMedian = 0, framesPerSecond = 0, msPerFrame = 0, timerLateP99 = 0;
};

PacedFigures pacedView (RozovArAudioProcessor& processor, bool multisampling, bool withTimer)
{
    PacedFigures figures;
    // Declared before the view so that it outlives it, as the view is given its address.
    SongSource source;
    TimedView view (processor, &source, QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
    view.setSize (W, H);
    view.setViewRanges ({ wholeSong.hStart, wholeSong.hEnd }, { wholeSong.vLow, wholeSong.vHigh });
    if (! multisampling)
    {
        auto& context = view.getOpenGLContext();
        // A new pixel format needs a detached context, so the view's own is detached, reconfigured
        // and attached again, all before the window is shown. With multisampling on, the view's
        // own setup is left alone.
        context.detach();
        juce::OpenGLPixelFormat format;
        format.depthBufferBits = 16;
        format.stencilBufferBits = 0;
        format.multisamplingLevel = 0;
        context.setPixelFormat (format);
        context.setMultisamplingEnabled (false);
        context.attachTo (view);
    }
    RepaintingChild child;
    child.setBounds (40, 40, 200, 100);
    if (withTimer)
        view.addAndMakeVisible (child);
    view.setTopLeftPosition (0, 0);
    view.addToDesktop (0);
    view.setVisible (true);
    pump (1500);   // context made, first frames drawn
    LatenessTimer timer;
    {
        // Recording begins only after the warm-up, so context creation and the first frames stay
        // out of the callback figures.
        const std::lock_guard<std::mutex> lock (view.mutex);
        view.recording = true;
    }
    // The counter already includes the warm-up frames, so only its increase from here on is used.
    const auto frames0 = view.getFrameCount();
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    if (withTimer)
        timer.startTimer (1);
    pump (4000);
    timer.stopTimer();
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    const auto frames = view.getFrameCount() - frames0;
    {
        // The render thread is still drawing at this point; the lock keeps it from appending while
        // the samples are copied.
        const std::lock_guard<std::mutex> lock (view.mutex);
        view.recording = false;
        figures.callbackP99 = percentile (view.callbackMs, 0.99);
        figures.callbackMedian = median (view.callbackMs);
    }
    figures.framesPerSecond = frames / seconds;
    // With no frames drawn the result is 0 instead of a division by zero.
    figures.msPerFrame = frames > 0 ? seconds * 1000.0 / frames : 0.0;
    figures.timerLateP99 = percentile (timer.lateMs, 0.99);
    view.removeFromDesktop();
    return figures;
}
}   // namespace

int main (int argc, char** argv)
{
    // Windows open under a bare X server without a window manager, whose property requests may fail.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const auto root =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qo-bench", "", false);
    // Points the application's data folders at a fresh temporary path before any processor or view
    // exists.
    AppDataFolders::setUserRootOverride (root);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nSame run (%s), %d x %d:\n", qobench::loadAverages().c_str(), W, H);
    std::printf ("  building a frame's vertices: whole song %.3f ms, 5 s zoom with labels %.3f ms\n",
                 reporter.cpuSeconds ("BuildFrame/WholeSong") * 1e3, reporter.cpuSeconds ("BuildFrame/ZoomWithLabels") * 1e3);
    {
        // The block ends the host's life, and with it its GL context and render thread, before the
        // paced views start.
        GLHost host (4);
        if (! host.ready)
        {
            std::printf ("  no GL context\n");
            return 1;
        }
        for (const auto* v : { &wholeSong, &zoom })
        {
            std::vector<double> ours, framework;
            // One unrecorded frame for each candidate, so that first-use costs do not enter the
            // samples.
            host.frame ([&] { host.ours (*v); });
            host.frame ([&] { host.framework (*v); });
            for (int round = 0; round < 25; ++round)
            {
                // Alternating the two spreads any drift in the machine's load over both, so the
                // ratio suffers less than either time alone. A ratio below 1 means ours is faster.
                ours.push_back (host.frame ([&] { host.ours (*v); }));
                framework.push_back (host.frame ([&] { host.framework (*v); }));
            }
            std::printf ("  %s, 4x multisampling, in turn, median of 25 frames to glFinish: ours %.2f ms, the framework's "
                         "GL graphics context %.2f ms: ratio %.2f\n",
                         v->name, median (ours) * 1e3, median (framework) * 1e3, median (ours) / median (framework));
        }
    }
    {
        // One processor serves all three runs in turn; each pacedView call destroys its view
        // before returning, so no two views draw at once.
        RozovArAudioProcessor processor;
        const auto plain = pacedView (processor, false, false);
        std::printf ("  paced view, whole song, multisampling off: %.1f frames a second; the frame callback's own time "
                     "p99 %.2f ms (median %.2f)\n",
                     plain.framesPerSecond, plain.callbackP99, plain.callbackMedian);
        const auto msaa = pacedView (processor, true, false);
        std::printf ("  paced view, whole song, 4x multisampling: %.1f ms a frame (%.1f frames a second); callback p99 "
                     "%.2f ms (median %.2f)\n",
                     msaa.msPerFrame, msaa.framesPerSecond, msaa.callbackP99, msaa.callbackMedian);
        const auto timer = pacedView (processor, true, true);
        std::printf ("  a 1 ms message-thread timer while the view draws (4x) and a child repaints at 30 Hz: p99 %.1f ms "
                     "late\n",
                     timer.timerLateP99);
    }
    std::printf ("  load after the run: %s\n", qobench::loadAverages().c_str());
    return 0;
}
