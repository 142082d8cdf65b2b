// Painting the controller panel's controls with their own looks beside the framework's LookAndFeel_V4
// drawing the same styles, in the same run: one 780 x 320 image holds the whole set (a horizontal slider,
// two text sliders, five box sliders, one large and four compact knobs, seven round buttons, two step
// buttons and the level meter). The reference set uses the same slider styles and plain text buttons in
// place of the step buttons, and a vertical bar slider in place of the meter. Then the whole panel on a
// processor (pictures, labels, meter, step buttons) beside the same panel with every child under the
// framework's LookAndFeel_V4. A summary prints the ratios and the panel's share of a core at 30 repaints a second.
// Last, with a voice of realistic size installed and a three-minute song (600 notes) loaded, the message thread's
// time for a reload click, a key step and a voice request (the builds they start run on the engine's worker).
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/ControllerComponent.h"
#include "settings/AppDataFolders.h"
#include "ui/CustomWidgets.h"
#include "ui/RoundLookAndFeels.h"
#include "ui/SliderLookAndFeels.h"
#include "ui/TypefaceRegistry.h"

#include "bench/support/CollectingReporter.h"
#include "bench/support/RealisticVoice.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "tests/support/SungSong.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "ui/UiStateKeys.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Both levels are constants, so what the meter reads from its source cannot differ from one paint
// to the next. Neither is zero, so the meter is not asked to draw an empty scale.
struct SilentLevels : QO::LevelMeter::LevelSource
{
    float getEnvelopeLevel() const noexcept override { return 0.3f; }
    float getPeakLevel() const noexcept override { return 0.5f; }
};

/** The panel's controls at their places; with own looks or with the framework's. */
class ControlSet : public juce::Component
{
public:
    // Builds the same layout in two variants. Without own looks the eight look pointers stay null,
    // and a null look makes a JUCE component fall back to its parent's look or the default one,
    // LookAndFeel_V4. Either way the set holds 23 widgets: 20 common to both, and 3 that the last
    // branch chooses.
    explicit ControlSet (bool ownLooks)
    {
        setSize (780, 320);
        const auto face = QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans);
        if (ownLooks)
        {
            horizontal = std::make_unique<QO::QOHorizontalSliderLookAndFeel>();
            text = std::make_unique<QO::QOTextSliderLookAndFeel>();
            bipolar = std::make_unique<QO::BoxSliderLookAndFeel> (true);
            plain = std::make_unique<QO::BoxSliderLookAndFeel> (false);
            large = std::make_unique<QO::DynLookAndFeel> (false);
            compact = std::make_unique<QO::DynLookAndFeel> (true);
            key = std::make_unique<QO::QORoundButtonLookAndFeel> (face, 0.68f);
            tuning = std::make_unique<QO::QORoundButtonLookAndFeel> (face, 0.82f);
        }
        // A look that was not created comes out as a null pointer, so the calls below need no
        // branch on the variant.
        const auto look = [] (const std::unique_ptr<juce::LookAndFeel_V4>& l) { return l.get(); };

        addSlider (look (horizontal), juce::Slider::LinearHorizontal, { 20, 250, 200, 40 }, 0.3);
        addSlider (look (text), juce::Slider::LinearHorizontal, { 240, 250, 80, 40 }, 0.5);
        addSlider (look (text), juce::Slider::LinearHorizontal, { 330, 250, 80, 40 }, 0.5);
        // The five boxes stand 50 apart from x = 430: the bipolar ones at 430 and 480, the plain
        // ones at 530, 580 and 630. The last ends at 670, which leaves 30 pixels before the meter
        // at 700.
        int x = 430;
        for (const double v : { 0.25, 0.75 })
        {
            addSlider (look (bipolar), juce::Slider::LinearVertical, { x, 40, 40, 200 }, v);
            x += 50;
        }
        for (const double v : { 0.1, 0.5, 0.9 })
        {
            addSlider (look (plain), juce::Slider::LinearVertical, { x, 40, 40, 200 }, v);
            x += 50;
        }
        // The two properties are set in both variants, though LookAndFeel_V4 does not read them;
        // the widgets thus carry the same data and differ only in their looks.
        auto& power = addSlider (look (large), juce::Slider::RotaryHorizontalVerticalDrag, { 20, 40, 130, 140 }, 0.6);
        power.getProperties().set ("InnerText", "Power");
        power.getProperties().set ("innerRelative", 0.2);
        // Four knobs of width 48 at 170, 230, 290 and 350, so the last ends at 398, left of the
        // first box slider at 430.
        x = 170;
        for (const double v : { 0.2, 0.4, 0.6, 0.8 })
        {
            addSlider (look (compact), juce::Slider::RotaryHorizontalVerticalDrag, { x, 60, 48, 70 }, v)
                .getProperties()
                .set ("innerRelative", -0.3);
            x += 60;
        }
        // Five keys of width 40 at steps of 46, from 170 to 354, so the gaps are 6 pixels wide and
        // the row ends at 394.
        x = 170;
        for (const char* name : { "C", "D", "E", "F", "G" })
        {
            addButton (look (key), name, { x, 150, 40, 40 });
            x += 46;
        }
        addButton (look (tuning), "+", { 420, 260, 30, 25 });
        addButton (look (tuning), "-", { 455, 260, 30, 25 });

        // The custom widgets draw themselves and have no counterpart in the framework, so the
        // other branch puts stock widgets on the same rectangles. Any change of bounds here has to
        // be made in both branches, or the two sets no longer cover the same area.
        if (ownLooks)
        {
            const std::tuple<const char*, const char*, int> steps[] = { { "1", "Voice Bank", 20 },
                                                                        { "2", "Sequence File", 280 } };
            for (const auto& [head, body, stepX] : steps)
            {
                auto step = std::make_unique<QO::KokeshiButton>();
                step->headText = head;
                step->bodyText = body;
                step->setBounds (stepX, 4, 240, 30);
                addAndMakeVisible (*step);
                widgets.push_back (std::move (step));
            }
            // The meter works on the levels member, which therefore has to outlive it.
            auto meter = std::make_unique<QO::LevelMeter> (levels);
            meter->setBounds (700, 40, 60, 220);
            addAndMakeVisible (*meter);
            widgets.push_back (std::move (meter));
        }
        else
        {
            addButton (nullptr, "1 Voice Bank", { 20, 4, 240, 30 });
            addButton (nullptr, "2 Sequence File", { 280, 4, 240, 30 });
            addSlider (nullptr, juce::Slider::LinearBarVertical, { 700, 40, 60, 220 }, 0.4);
        }
    }

    // JUCE asserts in debug builds when a LookAndFeel is destroyed while a component still uses
    // it, so each widget lets go of its look first. The children are then detached while the
    // parent is still whole.
    ~ControlSet() override
    {
        for (auto& w : widgets)
            w->setLookAndFeel (nullptr);
        removeAllChildren();
    }

    // The colour is fully opaque, so each paint wipes the result of the one before, and every
    // iteration starts from the same pixels. Both variants pay for this fill.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1c1c1c)); }

private:
    // Makes one slider, hands its ownership to the widget list and returns a reference, so that
    // the caller can add properties. The range is set before the value because setValue limits and
    // snaps the value to the range in force.
    juce::Slider& addSlider (juce::LookAndFeel* look, juce::Slider::SliderStyle style, juce::Rectangle<int> bounds,
                             double value)
    {
        auto slider = std::make_unique<juce::Slider> (style, juce::Slider::TextBoxBelow);
        auto& s = *slider;
        s.setLookAndFeel (look);
        s.setRange (0.0, 1.0, 0.01);
        s.setValue (value, juce::dontSendNotification);
        s.setBounds (bounds);
        addAndMakeVisible (s);
        // Only the pointer moves into the vector. The slider stays where it is on the heap, so the
        // returned reference remains valid when the vector grows later.
        widgets.push_back (std::move (slider));
        return s;
    }

    void addButton (juce::LookAndFeel* look, const char* name, juce::Rectangle<int> bounds)
    {
        auto button = std::make_unique<juce::TextButton> (name);
        button->setLookAndFeel (look);
        button->setBounds (bounds);
        addAndMakeVisible (*button);
        widgets.push_back (std::move (button));
    }

    // Members are destroyed in reverse order: first the widgets, then the levels the meter reads,
    // then the looks. Moving the widgets above the others would break that.
    std::unique_ptr<juce::LookAndFeel_V4> horizontal, text, bipolar, plain, large, compact, key, tuning;
    SilentLevels levels;
    std::vector<std::unique_ptr<juce::Component>> widgets;
};

// Times only the painting: the set and the image are made once before the loop. The Graphics
// context is created in each iteration, so its small cost counts equally for both variants.
void paintSet (benchmark::State& state, bool ownLooks)
{
    ControlSet set (ownLooks);
    juce::Image image (juce::Image::ARGB, 780, 320, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        // Draws the set and its visible children straight into the image, so no window is needed
        // and no screen refresh enters the timing.
        set.paintEntireComponent (g, false);
    }
    // Reading a pixel after the loop uses the painted result without adding to the timed work.
    benchmark::DoNotOptimize (image.getPixelAt (100, 100));
}

void PanelControlsOwnLooks (benchmark::State& state)
{
    paintSet (state, true);
}
// A fixed repetition count becomes part of the benchmark's name as "/repeats:5". The summary in
// main looks the result up under that full name, so a new count has to be changed there as well.
BENCHMARK (PanelControlsOwnLooks)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void PanelControlsFrameworkLookAndFeelV4 (benchmark::State& state)
{
    paintSet (state, false);
}
BENCHMARK (PanelControlsFrameworkLookAndFeelV4)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
/** Every component below the root, the root included, drawn with the given look (null: their own again). */
void setLookEverywhere (juce::Component& root, juce::LookAndFeel* look)
{
    // Setting the root alone would not be enough, since a child with a look of its own does not
    // inherit its parent's. With null, each component drops its setting and inherits again.
    root.setLookAndFeel (look);
    for (auto* child : root.getChildren())
        setLookEverywhere (*child, look);
}

void paintPanel (benchmark::State& state, bool ownLooks)
{
    // Declared before the panel, so it is still alive when the panel that borrows it is destroyed.
    juce::LookAndFeel_V4 frameworkLook;
    RozovArAudioProcessor processor;
    // The names are in the state before the panel is built, so both its construction and the
    // message loop run below can pick them up.
    auto& tree = processor.getEditorStateTree();
    tree.setProperty ("DornLoadedVoiceBankName", "Neutral (EN)", nullptr);
    tree.setProperty ("DornLoadedSequenceFileName", "demo.musicxml", nullptr);
    tree.setProperty ("DornLoadedSequenceTrackName", "Melody", nullptr);
    tree.setProperty ("IsShownDataUseAgreementDialog", false, nullptr);
    auto panel = std::make_unique<ControllerComponent> (
        processor, QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
    panel->setSize (ControllerComponent::designWidth, ControllerComponent::designHeight);
    // Lets messages posted during construction run now. The timed loop dispatches none, so
    // whatever is still pending would be missing from the painted picture.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // Stopped only after the loop has run, so the timer could still act during those 50 ms; from
    // here on it cannot change the panel's state.
    panel->stopTimer();
    if (! ownLooks)
        setLookEverywhere (*panel, &frameworkLook);
    // The size is written out, while the panel takes its own from the design constants. If those
    // grow beyond 780 x 320, the rest is clipped and no longer measured.
    juce::Image image (juce::Image::ARGB, 780, 320, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        panel->paintEntireComponent (g, false);
    }
    benchmark::DoNotOptimize (image.getPixelAt (100, 100));
    if (! ownLooks)
        setLookEverywhere (*panel, nullptr);
    // The panel refers to the processor, so it goes first, while the processor and the framework
    // look still exist.
    panel.reset();
}

void WholePanelOwnLooks (benchmark::State& state)
{
    paintPanel (state, true);
}
BENCHMARK (WholePanelOwnLooks)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

void WholePanelFrameworkLookAndFeelV4 (benchmark::State& state)
{
    paintPanel (state, false);
}
BENCHMARK (WholePanelFrameworkLookAndFeelV4)
    ->Unit (benchmark::kMillisecond)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
//==============================================================================
/** A processor with its panel, an installed voice of realistic size picked through the panel, and a song file of
    three minutes loaded and built. */
struct LoadedPanel
{
    // The steps depend on each other: the voice is installed before the processor scans for it,
    // the scans end before the panel exists and the voice is requested, and the song is loaded
    // once the voice is reported as loaded. The ready flag tells the benchmarks whether all of it
    // worked.
    LoadedPanel()
    {
        folder.createDirectory();
        // Reads one model file of the generated voice whole. The result of the load is not
        // checked, so an unreadable file gives an empty vector.
        const auto bytesOf = [this] (const char* name)
        {
            juce::MemoryBlock block;
            voice.folder.getChildFile (name).loadFileAsData (block);
            const auto* data = static_cast<const uint8_t*> (block.getData());
            return std::vector<uint8_t> (data, data + block.getSize());
        };
        // The id derives from a fixed seed and is the same in every run. It is kept further down
        // as the GUID that the voice requests use.
        auto spec = qotest::testVoice (voicegen::voiceIdForSeed (1234), "Realistic");
        spec.placeholderModels = false;
        spec.timbreModel = bytesOf ("voice.vtbr");
        spec.pitchModel = bytesOf ("voice.vpit");
        spec.timingModel = bytesOf ("voice.vtmg");
        spec.timingSinger = 0;
        installation.install ({ spec });

        processor = std::make_unique<RozovArAudioProcessor>();
        processor->prepareToPlay (48000.0, 512);
        auto& tree = processor->getEditorStateTree();
        tree.setProperty (QO::UiStateKeys::isShownDataUseAgreementDialog.name, false, nullptr);
        // First waits for a scan to have completed at all, then for none to be running, so that
        // the scan requested next does not overlap one still at work.
        pumpUntil ([&] { return processor->getLoadingService().getLoadingProcessor().hasScanCompletedOnce(); });
        pumpUntil ([&] { return ! processor->getLoadingService().getLoadingProcessor().isScanRunning(); });
        processor->getLoadingService().startScanVoiceBank();
        // Gives the requested scan time to begin. A check made at once could find nothing running
        // yet and take that for the end of the scan.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        pumpUntil ([&] { return ! processor->getLoadingService().getLoadingProcessor().isScanRunning(); });
        panel = std::make_unique<ControllerComponent> (
            *processor, QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
        panel->setSize (ControllerComponent::designWidth, ControllerComponent::designHeight);
        vdefGuid = juce::String (spec.id);
        requestVoice();
        // The loaded GUID is compared with the requested one, so the wait ends only when this
        // voice is the loaded one, or when pumpUntil gives up.
        pumpUntil ([&] { return tree[QO::UiStateKeys::dornLoadedVoiceBankGUID.name].toString() == vdefGuid; });

        // 600 notes of 0.3 s (a rest every eighth) between rests of 0.9 s: three minutes.
        qotest::SungSong song;
        // At 200 beats a minute one beat lasts 60 / 200 = 0.3 s. The 598 one-beat entries give
        // 179.4 s and the two three-beat rests 1.8 s, together 181.2 s.
        song.bpm = 200.0;
        song.notes.push_back ({ -1, 3 });
        // Every i with i % 8 == 7 is a rest, 74 of the 598, which leaves 524 sung notes. The pitch
        // runs through 55 to 66 in steps of 7 modulo 12: i = 0 gives 55, i = 1 gives 62, i = 2
        // gives 57, so neighbouring notes differ.
        for (int i = 0; i < 598; ++i)
            song.notes.push_back ({ i % 8 == 7 ? -1 : 55 + (i * 7) % 12, 1 });
        song.notes.push_back ({ -1, 3 });
        songFile.replaceWithText (song.toMusicXml());
        SequenceSourceInfo source;
        source.type = SequenceSourceType::File;
        source.filePath = songFile.getFullPathName().toStdString();
        source.fileName = "song.musicxml";
        source.trackNumber = 1;
        processor->getSequenceSourceInfoPostman().loadSequenceSource (source, 2, 0);
        // The wait has to come first, as it is what lets the build finish; the resource is looked
        // at only if the wait succeeded.
        ready = waitUntilIdle() && currentResource() != nullptr && currentResource()->preComputeData != nullptr;
        if (! ready)
            std::fprintf (stderr, "the voice or the song was not built: voice \"%s\", alert \"%s\"\n",
                          tree[QO::UiStateKeys::dornLoadedVoiceBankGUID.name].toString().toRawUTF8(),
                          tree[QO::UiStateKeys::alertMessage.name].toString().toRawUTF8());
    }

    // The panel goes before the processor it refers to, and the folder with the song file is
    // deleted only when neither can use it any more.
    ~LoadedPanel()
    {
        panel.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    std::shared_ptr<const RozovAREngine::RenderResource> currentResource()
    {
        return processor->getEngine().getCurrentResource();
    }

    // Tests the condition before each turn, so one that already holds costs no time. It gives up
    // after 3000 turns of 5 ms, about 15 s, without telling the caller, who has to check the
    // outcome where it matters.
    void pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    /** Runs blocks and the message loop until the newest build is the current resource and nothing builds. */
    bool waitUntilIdle()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        auto& engine = processor->getEngine();
        // At 2 ms a turn the limit is about two minutes, after which the caller gets false.
        for (int i = 0; i < 60000; ++i)
        {
            processor->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            const auto current = currentResource();
            // The serial rules out an older resource that is still current while a newer job is
            // pending. The other two tests rule out work that is running or queued, which would
            // disturb a timing started now.
            if (current != nullptr && current->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding()
                && engine.getNumBuildJobs() == 0)
                return true;
        }
        return false;
    }

    /** What the picker's OK does: the request key changes (cleared first, so it changes every time); the panel's
        reactions and the load run from the message loop. */
    void requestVoice()
    {
        // A ValueTree does not notify its listeners when a property is set to the value it already
        // has. The message loop runs between the two changes so that reactions to the empty key
        // are done before the real one arrives.
        auto& tree = processor->getEditorStateTree();
        tree.setProperty (QO::UiStateKeys::requestingVdefGUID.name, juce::String(), nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        tree.setProperty (QO::UiStateKeys::requestingVdefGUID.name, vdefGuid, nullptr);
    }

    // The id must belong to a direct child of the panel that is a juce::Button; the result is
    // dereferenced without a check.
    juce::Button& button (const char* id) { return *dynamic_cast<juce::Button*> (panel->findChildWithID (id)); }

    qobench::RealisticVoice voice { 0, false };
    qotest::ScopedVoiceInstallation installation;
    // The random part of the name keeps runs at the same time apart. The song file below is built
    // from this member, so the folder has to be declared first.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("qo-panel-bench-" + juce::Uuid().toDashedString());
    const juce::File songFile = folder.getChildFile ("song.musicxml");
    std::unique_ptr<RozovArAudioProcessor> processor;
    std::unique_ptr<ControllerComponent> panel;
    juce::String vdefGuid;
    bool ready = false;
};

// Benchmark functions receive only the State, so the shared panel reaches them through this
// pointer. Main sets it for the duration of the run and does not give up ownership.
LoadedPanel* loaded = nullptr;

/** The longest time the message thread is held from an action on, each time from an idle engine: the action's
    own call, then the longest gap between the beats of a 1 ms timer while the loop runs the reactions it posted
    (for 300 ms). Wall-clock time, so a loaded machine's descheduling counts too. */
void messageThreadTime (benchmark::State& state, const std::function<void()>& action,
                        const std::function<void()>& prepare = {})
{
    // Without a built voice and song the actions would have little to do and the times would look
    // too good, so the benchmark reports an error instead.
    if (loaded == nullptr || ! loaded->ready)
        return state.SkipWithError ("no voice or song");
    using Clock = std::chrono::steady_clock;
    // Timer callbacks run on the message thread, so a handler that holds the thread delays the
    // next beat, and the gap shows for how long. An action of 4 ms followed by a reaction of 12 ms
    // therefore gives about 12 ms, not the sum.
    struct Beat : juce::Timer
    {
        void timerCallback() override
        {
            const auto now = Clock::now();
            longest = std::max (longest, std::chrono::duration<double> (now - last).count());
            last = now;
        }
        Clock::time_point last;
        double longest = 0.0;
    };
    for (auto _ : state)
    {
        // Preparation and the wait for an idle engine come before the clock starts. Builds left
        // from the previous iteration thus do not count.
        if (prepare)
            prepare();
        loaded->waitUntilIdle();
        Beat beat;
        const auto start = Clock::now();
        action();
        // Set before the timer starts: the first gap is measured from here, and otherwise it would
        // reach back to the clock's epoch.
        beat.last = Clock::now();
        beat.longest = std::chrono::duration<double> (beat.last - start).count();
        beat.startTimer (1);
        // Counted from the start of the action, so an action of 100 ms leaves 200 ms for its
        // reactions. One longer than 300 ms skips the loop, and its own duration is the result.
        const auto until = start + std::chrono::milliseconds (300);
        while (Clock::now() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        beat.stopTimer();
        // Reports the longest hold instead of the iteration's length, which is why the benchmarks
        // using this function need UseManualTime.
        state.SetIterationTime (beat.longest);
    }
    // Lets the last iteration's build finish, so that it does not run into the next benchmark.
    loaded->waitUntilIdle();
}

void ReloadClick (benchmark::State& state)
{
    // Calls the panel's handler directly, so its whole duration falls into the action's own call
    // and not into a message posted for later.
    messageThreadTime (state, [] { loaded->panel->buttonClicked (&loaded->button ("reloadButton")); });
}
// The count is fixed because the library would otherwise choose it from the short reported time,
// while each iteration really takes at least 300 ms. It is also part of the name main looks up.
BENCHMARK (ReloadClick)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);

void KeyStep (benchmark::State& state)
{
    // Alternating the direction gives five steps up and five down in ten iterations, so the key
    // ends where it began and every call changes it.
    bool up = true;
    messageThreadTime (state,
                       [&up]
                       {
                           loaded->button (up ? "keyUpButton" : "keyDownButton").onClick();
                           up = ! up;
                       });
}
BENCHMARK (KeyStep)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);

void VoiceRequest (benchmark::State& state)
{
    // Each time the request key is cleared first (untimed), so the pick changes it and the panel asks again.
    auto& tree = loaded->processor->getEditorStateTree();
    // Sets the property itself instead of calling requestVoice, whose 20 ms of message loop would
    // count as part of the action.
    messageThreadTime (
        state, [&tree] { tree.setProperty (QO::UiStateKeys::requestingVdefGUID.name, loaded->vdefGuid, nullptr); },
        [&tree]
        {
            tree.setProperty (QO::UiStateKeys::requestingVdefGUID.name, juce::String(), nullptr);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        });
}
BENCHMARK (VoiceRequest)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
}   // namespace

int main (int argc, char** argv)
{
    // Has to outlive every JUCE object in main, so it comes first and is destroyed last.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // The processor reads and writes its settings below these roots, never the user's.
    const auto roots = juce::File::createTempFile ("qo-bench-roots");
    // Both roots must be redirected before the first processor is constructed, which happens below
    // in LoadedPanel.
    AppDataFolders::setUserRootOverride (roots.getChildFile ("user"));
    AppDataFolders::setCommonRootOverride (roots.getChildFile ("common"));
    // Initialize removes the arguments it knows, so whatever remains is unknown and ends the
    // program before the costly setup.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    qobench::CollectingReporter reporter;
    {
        // The block destroys the panel and its processor before the summary and the shutdown
        // calls. The painting benchmarks also run while this loaded panel exists, although they do
        // not use it.
        LoadedPanel panelWithSong;
        loaded = &panelWithSong;
        benchmark::RunSpecifiedBenchmarks (&reporter);
        loaded = nullptr;
    }

    // A command-line filter can leave a benchmark out, so the ratios are computed only when the
    // reference time is above zero.
    const double ours = reporter.cpuSeconds ("PanelControlsOwnLooks/repeats:5"),
                 bare = reporter.cpuSeconds ("PanelControlsFrameworkLookAndFeelV4/repeats:5");
    std::printf ("\nThe panel's controls painted into 780 x 320, median CPU time per paint, same run:\n");
    std::printf ("  own looks %.3f ms, LookAndFeel_V4 %.3f ms, ratio %.3f (budget for the set: 3 ms)\n", ours * 1e3,
                 bare * 1e3, bare > 0.0 ? ours / bare : 0.0);
    const double panel = reporter.cpuSeconds ("WholePanelOwnLooks/repeats:5"),
                 panelBare = reporter.cpuSeconds ("WholePanelFrameworkLookAndFeelV4/repeats:5");
    std::printf ("The whole panel painted into 780 x 320, median CPU time per paint, same run:\n");
    // The share is the paint time over the frame time of 1/30 s: a paint of 2 ms gives 0.002 /
    // 0.0333 = 6 %.
    std::printf ("  own looks %.3f ms, LookAndFeel_V4 %.3f ms, ratio %.3f (budget: 1.3 and 2 ms); repainted every "
                 "33 ms it takes %.1f %% of a core\n",
                 panel * 1e3, panelBare * 1e3, panelBare > 0.0 ? panel / panelBare : 0.0, panel / (1.0 / 30.0) * 100.0);
    // These use the reporter's seconds, not its CPU seconds, because the manual times are
    // wall-clock values.
    std::printf ("With a three-minute song (600 notes) and a voice of realistic size, the longest hold of the message "
                 "thread after each action, mean of 10, wall clock (budget 50 ms each):\n  reload click %.2f ms, key step %.2f ms, voice request %.2f ms\n",
                 reporter.seconds ("ReloadClick/iterations:10/manual_time") * 1e3,
                 reporter.seconds ("KeyStep/iterations:10/manual_time") * 1e3,
                 reporter.seconds ("VoiceRequest/iterations:10/manual_time") * 1e3);
    benchmark::Shutdown();
    // The typefaces are released after all panels are gone but while JUCE is still initialised, as
    // its initialiser ends only when main returns.
    QO::TypefaceRegistry::deleteInstance();
    return 0;
}
