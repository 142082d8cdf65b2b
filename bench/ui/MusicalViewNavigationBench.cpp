// The musical view's scrolling costs on the three-minute song (600 notes, 36,000 frames) at 960 x 500 under Xvfb:
// - the once-a-frame update on the message thread (both scroll bars and the four range keys) against a bare pair
//   of scroll-bar range calls and four property writes on the same tree, in turn in one process;
// - the range reset (snapshot, limits, windows);
// - wheel to screen: from one X wheel notch sent through XTest to the first frame read back from the renderer that
//   shows the new window, paced at the display's rate, multisampling off.
//
//   bench_ui_musicalview_navigation [benchmark options]
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/GLMusicalView.h"
#include "settings/AppDataFolders.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include "bench/support/CollectingReporter.h"
#include "bench/support/MusicalViewSong.h"
#include "bench/support/PairedMinima.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{
constexpr int W = 960, H = 500;

struct SongSource : IMusicalViewDataSource
{
    void getMusicalViewData (GLMusicalView*, MusicalViewData& d) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        d = data;
    }
    std::mutex mutex;
    MusicalViewData data = qobench::musicalViewSong (juce::Time::currentTimeMillis());
};

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

/** A view of the song on a processor whose follow is off (the benchmark moves the windows itself). */
struct Scene
{
    Scene()
    {
        processor.getEditorStateTree().setProperty ("IsEnableVerticalFollow", false, nullptr);
        processor.getEditorStateTree().setProperty ("IsEnableHorizontalFollow", false, nullptr);
        source.data.isPlaying = false;
        view = std::make_unique<GLMusicalView> (processor, &source,
                                                QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
        view->setSize (W, H);
        pump (50);
    }
    RozovArAudioProcessor processor;
    SongSource source;
    std::unique_ptr<GLMusicalView> view;
};

const juce::Range<double> timeA { 60.0, 65.0 }, timeB { 60.5, 65.5 }, pitchA { -1500.0, 1500.0 }, pitchB { -1490.0, 1510.0 };

void ScrollUpdate (benchmark::State& state)
{
    Scene scene;
    bool flip = false;
    for (auto _ : state)
    {
        flip = ! flip;
        scene.view->moveRanges (flip ? timeA : timeB, flip ? pitchA : pitchB);
        scene.view->updateScrollBarsFromRanges();
    }
    pump (20);
}
BENCHMARK (ScrollUpdate);

void Reset (benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
        scene.view->resetScrollRanges();
    pump (20);
}
BENCHMARK (Reset)->Unit (benchmark::kMicrosecond);

/** The update against two bare scroll bars and four property writes, alternating windows, in turn. */
std::pair<double, double> pairedUpdate()
{
    Scene scene;
    juce::ScrollBar vertical (true), horizontal (false);
    vertical.setSize (8, H);
    horizontal.setSize (W, 8);
    horizontal.setRangeLimits (0.0, 180.0);
    vertical.setRangeLimits (-4800.0, 3600.0);
    auto& tree = scene.processor.getEditorStateTree();
    bool flipView = false, flipBare = false;
    const auto times = qobench::pairedMinima (
        { [&] (int count)
          {
              for (int i = 0; i < count; ++i)
              {
                  flipView = ! flipView;
                  scene.view->moveRanges (flipView ? timeA : timeB, flipView ? pitchA : pitchB);
                  scene.view->updateScrollBarsFromRanges();
              }
          },
          [&] (int count)
          {
              for (int i = 0; i < count; ++i)
              {
                  flipBare = ! flipBare;
                  const auto t = flipBare ? timeA : timeB, p = flipBare ? pitchA : pitchB;
                  vertical.setCurrentRange ({ -1200.0 - p.getEnd(), -1200.0 - p.getStart() }, juce::sendNotificationAsync);
                  horizontal.setCurrentRange (t, juce::sendNotificationAsync);
                  tree.setProperty (QO::UiStateKeys::horizontalScrollRangeStart.name, t.getStart(), nullptr);
                  tree.setProperty (QO::UiStateKeys::horizontalScrollRangeEnd.name, t.getEnd(), nullptr);
                  tree.setProperty (QO::UiStateKeys::verticalScrollRangeStart.name, p.getStart(), nullptr);
                  tree.setProperty (QO::UiStateKeys::verticalScrollRangeEnd.name, p.getEnd(), nullptr);
              }
          } },
        30, 2000);
    pump (20);
    return { times[0], times[1] };
}

/** Milliseconds from each X wheel notch to the first frame read back that shows the new window. */
std::vector<double> wheelToScreen (int notches)
{
    std::vector<double> ms;
    Scene scene;
    auto& view = *scene.view;
    auto& context = view.getOpenGLContext();
    context.detach();
    juce::OpenGLPixelFormat format;
    format.depthBufferBits = 16;
    format.stencilBufferBits = 0;
    format.multisamplingLevel = 0;
    context.setPixelFormat (format);
    context.setMultisamplingEnabled (false);
    context.attachTo (view);
    view.setViewRanges ({ 55.0, 70.0 }, { -2400.0, 2400.0 });
    view.setTopLeftPosition (0, 0);
    view.addToDesktop (0);
    view.setVisible (true);
    pump (1500);

    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return ms;
    XWarpPointer (display, None, DefaultRootWindow (display), 0, 0, 0, 0, W - 100, H - 90);
    XSync (display, False);
    pump (100);
    for (int i = 0; i < notches; ++i)
    {
        const auto before = view.getHorizontalRange();
        const bool zoomIn = i % 2 == 0;
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        XTestFakeButtonEvent (display, zoomIn ? 4 : 5, True, CurrentTime);
        XTestFakeButtonEvent (display, zoomIn ? 4 : 5, False, CurrentTime);
        XFlush (display);
        // The window changes on the message thread; the frame drawn after that shows it.
        while (view.getHorizontalRange() == before && juce::Time::getMillisecondCounterHiRes() - t0 < 5000.0)
            pump (1);
        bool shown = false;
        double t1 = 0.0;
        view.requestFrameCapture (
            [&] (const juce::Image&)
            {
                t1 = juce::Time::getMillisecondCounterHiRes();
                shown = true;
            });
        while (! shown && juce::Time::getMillisecondCounterHiRes() - t0 < 5000.0)
            pump (1);
        if (shown)
            ms.push_back (t1 - t0);
        pump (100);   // paced: one notch at a time, the view at rest between them
    }
    XCloseDisplay (display);
    view.removeFromDesktop();
    return ms;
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
    AppDataFolders::setUserRootOverride (root);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nSame run (%s), %d x %d, the three-minute song:\n", qobench::loadAverages().c_str(), W, H);
    const auto [update, bare] = pairedUpdate();
    std::printf ("  once-a-frame scroll update (two bars, four keys): %.2f us; bare two setCurrentRange and four "
                 "setProperty: %.2f us; ratio %.2f; at 60 Hz %.3f %% of the message thread\n",
                 update * 1e6, bare * 1e6, update / bare, update * 60.0 * 100.0);
    std::printf ("  range reset (snapshot, limits, windows): %.2f us (limit 5 ms)\n", reporter.cpuSeconds ("Reset") * 1e6);
    const auto ms = wheelToScreen (40);
    if (ms.empty())
        std::printf ("  wheel to screen: no X display\n");
    else
        std::printf ("  wheel to screen, paced, multisampling off, %zu notches: median %.1f ms, worst %.1f ms\n", ms.size(),
                     median (ms), *std::max_element (ms.begin(), ms.end()));
    std::printf ("  load after the run: %s\n", qobench::loadAverages().c_str());
    root.deleteRecursively();
    return 0;
}
