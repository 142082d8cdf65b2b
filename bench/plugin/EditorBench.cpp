// The editor window on a processor with the neutral voice and a song loaded, each figure beside plain framework work
// of the same kind, in the same run, with the machine's load:
// - the whole editor painted by the software renderer at 960 x 500 (the visual layout with the lyric and pitch
//   panels shown) and at 780 x 320 (compact), beside the same component tree with every look reset to the
//   framework's LookAndFeel_V4 (the musical view's GL frames are not part of it: they have their own benchmark);
// - a shown editor from the host's call to its first paint on the screen, and its close, beside the framework's
//   GenericAudioProcessorEditor for the same processor and beside a plain component with nothing but the
//   framework's GL context attached (what making and ending a context costs), in the same kind of window;
// - the longest message-thread stall of a first run, phase by phase: the editor opened and shown, the voice
//   chosen, a song loaded and built, then played by the transport emulator with audio running at real-time pace;
//   beside the first open of the plain GL component in a fresh process of its own (this program started again with
//   --plain-gl-first-open), since the first GL context of a process also loads the driver; that first open is
//   timed to the editor's first paint and to the musical view's first GL frame, which comes after it.
//   Needs an X display (Xvfb).
#include "bench/support/CollectingReporter.h"
#include "bench/support/InstrumentBenchProcess.h"
#include "bench/support/PairedMinima.h"
#include "analytics/DataUseAgreement.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/editor/RozovArAudioProcessorEditor.h"
#include "tests/support/SungSong.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "tools/voicegen/NeutralVoice.h"
#include "ui/UiStateKeys.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
namespace Keys = QO::UiStateKeys;
using Clock = std::chrono::steady_clock;

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        if (Clock::now() > end)
            return false;
        pump (2);
    }
    return true;
}

double secondsSince (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

/** The beats of a 1 ms message-thread timer: the longest gap between two of them is the longest time the message
    thread was held. */
struct Beat : juce::Timer
{
    void timerCallback() override
    {
        const auto now = Clock::now();
        longest = std::max (longest, std::chrono::duration<double> (now - last).count());
        last = now;
    }
    void restart()
    {
        last = Clock::now();
        longest = 0.0;
        startTimer (1);
    }
    /** The longest gap so far, the one still open included. */
    double longestGap() const { return std::max (longest, secondsSince (last)); }
    Clock::time_point last;
    double longest = 0.0;
};

/** The transport a standalone window's player hands the processor: the time of the samples played so far, stopped.
    The transport emulator plays from it when it is on. */
struct StandalonePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setTimeInSamples (samples);
        p.setTimeInSeconds ((double) samples / 48000.0);
        return p;
    }
    juce::int64 samples = 0;   // advanced by the audio thread after each block
};

/** A processor as the standalone makes it, the data-use question answered, the neutral voice installed and a song
    file written; audio blocks run on a thread of their own at real-time pace. */
struct Instrument
{
    Instrument()
    {
        DataUseAgreement::getInstance().answered = true;
        DataUseAgreement::getInstance().agreed = false;
        folder.createDirectory();
        const auto models = voicegen::NeutralVoiceModelFiles();
        voice = qotest::testVoice (voicegen::voiceIdForSeed (4321), "Neutral");
        voice.placeholderModels = false;
        voice.timbreModel = models.timbre;
        voice.pitchModel = models.pitch;
        voice.timingModel = models.timing;
        voice.timingSinger = 0;
        installation.install ({ voice });

        qotest::SungSong song;
        song.notes.push_back ({ -1, 2 });
        for (int i = 0; i < 64; ++i)
            song.notes.push_back ({ i % 8 == 7 ? -1 : 57 + (i * 5) % 12, 1 });
        song.notes.push_back ({ -1, 2 });
        songFile.replaceWithText (song.toMusicXml());

        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<RozovArAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (48000.0, 512);
        QO::UiState::write (tree(), Keys::isShownDataUseAgreementDialog, false);
        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            auto next = Clock::now();
            while (! stopAudio.load())
            {
                processor->processBlock (buffer, midi);
                playHead.samples += 512;
                next += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (next);
            }
        });
        auto& loading = processor->getLoadingService().getLoadingProcessor();
        pumpUntil ([&] { return loading.hasScanCompletedOnce() && ! loading.isScanRunning(); });
    }

    ~Instrument()
    {
        stopAudio = true;
        audio.join();
        processor->setPlayHead (nullptr);
        processor.reset();
        folder.deleteRecursively();
        DataUseAgreement::getInstance().answered = false;
    }

    juce::ValueTree& tree() const { return processor->getEditorStateTree(); }

    /** The engine has made its newest build current and builds nothing more. */
    bool idle() const
    {
        auto& engine = processor->getEngine();
        const auto current = engine.getCurrentResource();
        return current != nullptr && current->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding()
               && engine.getNumBuildJobs() == 0;
    }

    /** What the voice picker's OK writes; the panel loads the voice from the message loop. */
    void chooseVoice()
    {
        QO::UiState::write (tree(), Keys::requestingVdefGUID, juce::String (voice.id));
    }
    bool voiceLoaded() const { return tree()[Keys::dornLoadedVoiceBankGUID.name].toString() == juce::String (voice.id); }

    /** What the song dialog's confirmation posts. */
    void chooseSong()
    {
        SequenceSourceInfo source;
        source.type = SequenceSourceType::File;
        source.filePath = songFile.getFullPathName().toStdString();
        source.fileName = songFile.getFileName().toStdString();
        source.trackNumber = 1;
        processor->getSequenceSourceInfoPostman().loadSequenceSource (source, 2, 0);
    }
    bool songBuilt() const
    {
        const auto current = processor->getEngine().getCurrentResource();
        return idle() && current->preComputeData != nullptr && ! current->preComputeData->timbreFeatures.empty();
    }

    qotest::ScopedVoiceInstallation installation;
    voicegen::VoiceSpec voice;
    const juce::File folder = qotest::uniqueTempFolder ("qo-editor-bench");
    const juce::File songFile = folder.getChildFile ("Demo Song.musicxml");
    StandalonePlayHead playHead;
    std::unique_ptr<RozovArAudioProcessor> processor;
    std::atomic<bool> stopAudio { false };
    std::thread audio;
};

Instrument* instrument = nullptr;   // lives inside main

/** A host's window around an editor, with a marker painted last, on top of the editor: its first paint ends the
    editor's first paint on the screen. */
struct HostWindow : juce::Component
{
    struct Marker : juce::Component
    {
        void paint (juce::Graphics&) override
        {
            if (! painted)
                paintedAt = Clock::now();
            painted = true;
        }
        bool painted = false;
        Clock::time_point paintedAt;
    };

    explicit HostWindow (juce::Component& content)
    {
        setOpaque (true);
        addAndMakeVisible (content);
        marker.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (marker);
        setBounds (0, 0, content.getWidth(), content.getHeight());
        marker.setBounds (0, 0, 1, 1);
        addToDesktop (0);
        setVisible (true);
    }
    ~HostWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    Marker marker;
};

enum class EditorKind
{
    ours,
    generic,
    plainGL
};

std::unique_ptr<juce::AudioProcessorEditor> makeEditor (EditorKind kind)
{
    auto& processor = *instrument->processor;
    if (kind == EditorKind::ours)
        return std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    return std::make_unique<juce::GenericAudioProcessorEditor> (processor);
}

void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    instrument->processor->editorBeingDeleted (editor.get());
    editor.reset();
}

/** The reference for the GL context's own cost: a plain component of the editor's size with the framework's
    context attached as it comes (component painting on, no renderer of its own), nothing of ours. */
struct PlainGLComponent : juce::Component
{
    PlainGLComponent()
    {
        setOpaque (true);
        setSize (960, 500);
        context.attachTo (*this);
    }
    ~PlainGLComponent() override { context.detach(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }

    juce::OpenGLContext context;
};

//==============================================================================
/** Every component below the root, the root included, drawn with the given look. */
void setLookEverywhere (juce::Component& root, juce::LookAndFeel* look)
{
    root.setLookAndFeel (look);
    for (auto* child : root.getChildren())
        setLookEverywhere (*child, look);
}

void paintEditor (benchmark::State& state, bool visual, bool ownLooks)
{
    if (instrument == nullptr || ! instrument->songBuilt())
        return state.SkipWithError ("no voice or song");
    juce::LookAndFeel_V4 frameworkLook;
    QO::UiState::write (instrument->tree(), Keys::isEnableVisualize, visual);
    pump (50);
    auto editor = makeEditor (EditorKind::ours);
    pump (100);
    const int width = visual ? 960 : ControllerComponent::designWidth;
    const int height = visual ? 500 : ControllerComponent::designHeight;
    if (visual)
        editor->setSize (width, height);
    if (editor->getWidth() != width || editor->getHeight() != height)
        return state.SkipWithError ("the editor has another size");
    auto* ours = dynamic_cast<RozovArAudioProcessorEditor*> (editor.get());
    if (visual && (! ours->getLyricEditorView().isVisible() || ! ours->getPitchEditorView().isVisible()))
        return state.SkipWithError ("the lyric and pitch panels are not shown");
    ours->stopTimer();
    if (! ownLooks)
        setLookEverywhere (*editor, &frameworkLook);
    juce::Image image (juce::Image::ARGB, width, height, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }
    benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    if (! ownLooks)
        setLookEverywhere (*editor, nullptr);
    closeEditor (editor);
    QO::UiState::write (instrument->tree(), Keys::isEnableVisualize, true);
    pump (50);
}

void PaintVisual960x500OwnLooks (benchmark::State& state) { paintEditor (state, true, true); }
void PaintVisual960x500LookAndFeelV4 (benchmark::State& state) { paintEditor (state, true, false); }
void PaintCompact780x320OwnLooks (benchmark::State& state) { paintEditor (state, false, true); }
void PaintCompact780x320LookAndFeelV4 (benchmark::State& state) { paintEditor (state, false, false); }
BENCHMARK (PaintVisual960x500OwnLooks)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (PaintVisual960x500LookAndFeelV4)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (PaintCompact780x320OwnLooks)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (PaintCompact780x320LookAndFeelV4)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

//==============================================================================
/** Each iteration opens an editor in a host window and closes it; the timed part is the open, from the host's call
    to the first paint on the screen, or the close, from taking the window down to the editor gone. Wall clock: the
    X server's work is part of it. */
void openAndClose (benchmark::State& state, EditorKind kind, bool timeClose)
{
    if (instrument == nullptr)
        return state.SkipWithError ("no processor");
    for (auto _ : state)
    {
        pump (100);   // the previous editor's leftovers handled
        const auto start = Clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<PlainGLComponent> plain;
        if (kind == EditorKind::plainGL)
            plain = std::make_unique<PlainGLComponent>();
        else
            editor = makeEditor (kind);
        auto window = std::make_unique<HostWindow> (plain != nullptr ? static_cast<juce::Component&> (*plain) : *editor);
        if (! pumpUntil ([&] { return window->marker.painted; }, 10000))
            return state.SkipWithError ("no first paint");
        const double open = std::chrono::duration<double> (window->marker.paintedAt - start).count();
        pump (300);   // the GL view's context made and its first frames drawn before the close
        if (auto* ours = dynamic_cast<RozovArAudioProcessorEditor*> (editor.get()))
            if (ours->getMusicalView().isShowing()
                && ! pumpUntil ([&] { return ours->getMusicalView().getFrameCount() > 0; }, 10000))
                return state.SkipWithError ("no frame from the musical view");
        const auto closing = Clock::now();
        window.reset();
        if (editor != nullptr)
            closeEditor (editor);
        plain.reset();
        state.SetIterationTime (timeClose ? secondsSince (closing) : open);
    }
}

void OpenToFirstPaintOurs (benchmark::State& state) { openAndClose (state, EditorKind::ours, false); }
void OpenToFirstPaintGeneric (benchmark::State& state) { openAndClose (state, EditorKind::generic, false); }
void CloseOurs (benchmark::State& state) { openAndClose (state, EditorKind::ours, true); }
void CloseGeneric (benchmark::State& state) { openAndClose (state, EditorKind::generic, true); }
void OpenToFirstPaintPlainGL (benchmark::State& state) { openAndClose (state, EditorKind::plainGL, false); }
void ClosePlainGL (benchmark::State& state) { openAndClose (state, EditorKind::plainGL, true); }
BENCHMARK (OpenToFirstPaintOurs)->UseManualTime()->Iterations (12)->Unit (benchmark::kMillisecond);
BENCHMARK (OpenToFirstPaintGeneric)->UseManualTime()->Iterations (12)->Unit (benchmark::kMillisecond);
BENCHMARK (CloseOurs)->UseManualTime()->Iterations (12)->Unit (benchmark::kMillisecond);
BENCHMARK (CloseGeneric)->UseManualTime()->Iterations (12)->Unit (benchmark::kMillisecond);
BENCHMARK (OpenToFirstPaintPlainGL)->UseManualTime()->Iterations (12)->Unit (benchmark::kMillisecond);
BENCHMARK (ClosePlainGL)->UseManualTime()->Iterations (12)->Unit (benchmark::kMillisecond);

//==============================================================================
/** The first run, phase by phase: the longest message-thread stall of each, and its wall-clock time. */
struct FirstRunPhase
{
    const char* what;
    double longestStall = 0.0, seconds = 0.0;
    bool done = false;
};

double firstOpenToFirstPaint = 0.0, firstOpenToFirstFrame = 0.0, firstClose = 0.0;   // the first run's editor

std::vector<FirstRunPhase> firstRun()
{
    auto& inst = *instrument;
    std::vector<FirstRunPhase> phases;
    Beat beat;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<HostWindow> window;
    const auto phase = [&] (const char* what, const std::function<void()>& action, const std::function<bool()>& done,
                            int settleMs)
    {
        FirstRunPhase p { what };
        beat.restart();
        const auto start = Clock::now();
        action();
        p.done = pumpUntil (done);
        pump (settleMs);
        p.seconds = secondsSince (start);
        p.longestStall = beat.longestGap();
        beat.stopTimer();
        phases.push_back (p);
    };

    Clock::time_point openStart, firstFrameAt;
    phase (
        "open the editor and show it", [&]
        {
            openStart = Clock::now();
            editor = makeEditor (EditorKind::ours);
            window = std::make_unique<HostWindow> (*editor);
        },
        [&]
        {
            auto& view = dynamic_cast<RozovArAudioProcessorEditor&> (*editor).getMusicalView();
            if (firstFrameAt == Clock::time_point() && view.getFrameCount() > 0)
                firstFrameAt = Clock::now();
            return window->marker.painted && firstFrameAt != Clock::time_point();
        },
        1000);
    firstOpenToFirstPaint = phases.back().done ? std::chrono::duration<double> (window->marker.paintedAt - openStart).count() : 0.0;
    firstOpenToFirstFrame = phases.back().done ? std::chrono::duration<double> (firstFrameAt - openStart).count() : 0.0;
    phase ("choose the voice", [&] { inst.chooseVoice(); }, [&] { return inst.voiceLoaded() && inst.idle(); }, 500);
    phase ("load and build the song", [&] { inst.chooseSong(); }, [&] { return inst.songBuilt(); }, 500);
    auto& emulator = inst.processor->getDebugTools().getTransportEmulator();
    phase (
        "play it for three seconds", [&]
        {
            emulator.enabled = true;
            emulator.requestResetToZero();
            emulator.playing = true;
        },
        [&] { return inst.processor->getEngine().getPlayTime() > 0.5; }, 3000);
    emulator.playing = false;
    emulator.enabled = false;
    const auto closing = Clock::now();
    window.reset();
    closeEditor (editor);
    firstClose = secondsSince (closing);
    pump (200);
    return phases;
}

/** The plain GL component's first open in a process: to the first paint, the longest message-thread stall until a
    second after it, and the close. Printed as three numbers in seconds for the parent run. */
int plainGLFirstOpen()
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Beat beat;
    beat.restart();
    const auto start = Clock::now();
    auto plain = std::make_unique<PlainGLComponent>();
    auto window = std::make_unique<HostWindow> (*plain);
    if (! pumpUntil ([&] { return window->marker.painted; }))
        return 1;
    const double open = std::chrono::duration<double> (window->marker.paintedAt - start).count();
    pump (1000);
    const double stall = beat.longestGap();
    beat.stopTimer();
    const auto closing = Clock::now();
    window.reset();
    plain.reset();
    const double close = secondsSince (closing);
    std::printf ("%.6f %.6f %.6f\n", open, stall, close);
    return 0;
}

/** The plain GL component's first open in a fresh process (this program started again): to the first paint, the
    longest stall, the close; all 0 when it could not run. */
std::array<double, 3> plainGLFirstOpenInFreshProcess()
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! child.start (juce::StringArray { self, "--plain-gl-first-open" }, juce::ChildProcess::wantStdOut))
        return {};
    const auto text = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (60000) || child.getExitCode() != 0)
        return {};
    juce::StringArray figures;
    figures.addTokens (text.trim(), " ", "");
    if (figures.size() != 3)
        return {};
    return { figures[0].getDoubleValue(), figures[1].getDoubleValue(), figures[2].getDoubleValue() };
}

void report (const char* what, double ours, double reference, const char* referenceName, const char* budget)
{
    std::printf ("  %s: %.2f ms, %.2f x %s %.2f ms (%s)\n", what, ours * 1e3, reference > 0.0 ? ours / reference : 0.0,
                 referenceName, reference * 1e3, budget);
}

void runAndReport()
{
    Instrument inst;
    instrument = &inst;
    std::printf ("Machine %s\n", qobench::loadAverages().c_str());

    // The first run comes first, on a fresh processor: its stalls are the ones a new user meets.
    const auto phases = firstRun();
    const auto plainFirst = plainGLFirstOpenInFreshProcess();
    qobench::CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nSame run (%s):\n", qobench::loadAverages().c_str());
    std::printf ("The whole editor painted by the software renderer, median CPU time of a paint, beside the same tree "
                 "with every look LookAndFeel_V4:\n");
    report ("visual layout 960 x 500", reporter.cpuSeconds ("PaintVisual960x500OwnLooks/repeats:5"),
            reporter.cpuSeconds ("PaintVisual960x500LookAndFeelV4/repeats:5"), "LookAndFeel_V4",
            "target <= 1.5 x and <= 4 ms");
    report ("compact layout 780 x 320", reporter.cpuSeconds ("PaintCompact780x320OwnLooks/repeats:5"),
            reporter.cpuSeconds ("PaintCompact780x320LookAndFeelV4/repeats:5"), "LookAndFeel_V4",
            "target <= 1.5 x and <= 4 ms");
    std::printf ("A shown editor, mean wall-clock time of 12, beside GenericAudioProcessorEditor for the same processor "
                 "and beside a plain component with the framework's GL context attached:\n");
    report ("open to the first paint", reporter.seconds ("OpenToFirstPaintOurs/iterations:12/manual_time"),
            reporter.seconds ("OpenToFirstPaintGeneric/iterations:12/manual_time"), "the generic editor",
            "target <= 200 ms");
    report ("open to the first paint", reporter.seconds ("OpenToFirstPaintOurs/iterations:12/manual_time"),
            reporter.seconds ("OpenToFirstPaintPlainGL/iterations:12/manual_time"), "the plain GL component",
            "reference");
    report ("close", reporter.seconds ("CloseOurs/iterations:12/manual_time"),
            reporter.seconds ("CloseGeneric/iterations:12/manual_time"), "the generic editor", "no target");
    report ("close", reporter.seconds ("CloseOurs/iterations:12/manual_time"),
            reporter.seconds ("ClosePlainGL/iterations:12/manual_time"), "the plain GL component", "reference");
    std::printf ("The first open of a process (the driver is loaded then), beside the plain GL component's first open "
                 "in a fresh process of its own:\n");
    report ("first open to the first paint", firstOpenToFirstPaint, plainFirst[0], "the plain GL component",
            "target <= 200 ms");
    report ("first open to the musical view's first GL frame", firstOpenToFirstFrame, plainFirst[0],
            "the plain GL component's first paint", "no target");
    report ("its longest message-thread stall until a second after", phases.empty() ? 0.0 : phases[0].longestStall,
            plainFirst[1], "the plain GL component", "reference");
    report ("its close, after the first run", firstClose, plainFirst[2], "the plain GL component", "reference");
    std::printf ("The first run with the neutral voice and a song of 64 notes, audio running at real-time pace; the "
                 "longest message-thread stall of each phase (the longest gap between beats of a 1 ms timer):\n");
    for (const auto& p : phases)
        std::printf ("  %s: longest stall %.1f ms, the phase %.2f s%s\n", p.what, p.longestStall * 1e3, p.seconds,
                     p.done ? "" : " (did not finish)");
    std::printf ("  load after the run: %s\n", qobench::loadAverages().c_str());
    instrument = nullptr;
}
}   // namespace

int main (int argc, char** argv)
{
    // Windows open under a bare X server without a window manager, whose property requests may fail.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    if (argc == 2 && std::strcmp (argv[1], "--plain-gl-first-open") == 0)
        return plainGLFirstOpen();
    return qobench::runInstrumentBenchmarks (argc, argv, runAndReport);
}
