// The processor's services to the editor: in-editor dialogs, the clip export's store and switch, the musical
// view's snapshot, lip sync, the log line while a build runs, and the host-sequence edit detection through the
// fake host project (events 0 to 4).
#include "plugin/LipSync.h"
#include "tests/plugin/EditorModelDoubles.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/FakeHostProject.h"
#include "ui/Localisation.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace processorServicesTest
{

namespace
{
namespace Keys = QO::UiStateKeys;

// Members are built in the order declared and destroyed in reverse. The processor comes last, so
// it is made after the folders, models and play head it is given and goes before them. A member
// added after it would already be gone while the processor's teardown still runs.
class Services : public ::testing::Test
{
protected:
    // The constructor body runs after the member initialisers, so this built-in table replaces
    // whatever table the processor's own construction installed. The expected "Loading..." text
    // further down depends on that order. The mappings take ownership of the released pointer.
    Services() { juce::LocalisedStrings::setCurrentMappings (QO::createBuiltInTranslationTable().release()); }

    juce::var key (const QO::EditorStateKey& k) { return processor->getEditorStateTree()[k.name]; }
    // Tests compare this count before and after a step; growth means the step asked the engine for
    // a build. The absolute number carries no meaning, as loading a voice or sequence adds to the
    // history too.
    size_t requests()
    {
        return (size_t) processor->getEngine().getJobIdHistory().size();
    }

    qotest::fakehost::FakeHostProject host;   // first: it checks the references when everything else has gone
    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics analytics;
    qotest::LyricModelDouble lyric;
    qotest::PitchModelDouble pitch;
    qotest::TestPlayHead playHead;
    std::unique_ptr<RozovArAudioProcessor> processor = qotest::makeProcessor();
};

// A dialog server the processor was not given through its editor models. It is passed straight to
// the processor's show and hide calls to prove that they compare the server's identity and do not
// act on just any caller.
struct OtherServer : QO::InteractiveDialogServer
{
    juce::Component* getDialogComponent() override { return &dialog; }
    juce::String getDialogTitle() override { return {}; }
    juce::Component dialog;
};
}   // namespace

TEST_F (Services, TheLyricEditorsDialogIsShownAndHiddenInTheHost)
{
    processor->setEditorModels (&lyric, &pitch);
    ASSERT_EQ (lyric.getInteractiveDialogClients().size(), 1);
    ASSERT_EQ (lyric.getInteractiveDialogClients()[0], processor.get());
    processor->setEditorModels (&lyric, &pitch);   // no second registration
    EXPECT_EQ (lyric.getInteractiveDialogClients().size(), 1);

    // The host component gets a real size before the dialog is shown. With an empty host, the
    // comparison of bounds below would hold even if the dialog were never laid out.
    auto& hostComponent = processor->getDialogHost().getHostComponent();
    hostComponent.setSize (400, 300);
    OtherServer other;

    struct Step
    {
        const char* what;
        std::function<void()> action;
        int children;
        bool entered;
    };
    // The steps run in order and each starts from the state the last one left. The second "show"
    // must still leave one child, the foreign hide must leave the dialog up, and the second "hide"
    // must find nothing to remove.
    const Step steps[] = {
        { "another server's show changes nothing", [&] { processor->showInteractiveDialog (&other); }, 0, false },
        { "show", [&] { lyric.showDialogToClients(); }, 1, true },
        { "show again", [&] { lyric.showDialogToClients(); }, 1, true },
        { "another server's hide changes nothing", [&] { processor->hideInteractiveDialog (&other); }, 1, true },
        { "hide", [&] { lyric.hideDialogFromClients(); }, 0, false },
        { "hide when not shown", [&] { lyric.hideDialogFromClients(); }, 0, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        s.action();
        EXPECT_EQ (hostComponent.getNumChildComponents(), s.children);
        EXPECT_EQ ((bool) key (Keys::isEnteredInteractiveState), s.entered);
        if (s.children == 1)
        {
            EXPECT_EQ (lyric.dialog.getBounds(), hostComponent.getLocalBounds());
        }
    }
    // The dialog is up when the host's size changes from 400 by 300 to 640 by 480, so this checks
    // that the host lays its child out again on resize and not just when it is shown.
    lyric.showDialogToClients();
    hostComponent.setSize (640, 480);
    EXPECT_EQ (lyric.dialog.getBounds(), juce::Rectangle<int> (0, 0, 640, 480));

    // The processor goes: it stops the pitch editor's jobs, leaves the dialog's clients and detaches the dialog,
    // which stays the model's.
    processor.reset();
    // The doubles belong to the fixture and outlive the processor, so they can still be asked what
    // its destructor did to them. The empty client list matters because an entry left there would
    // point to a destroyed processor.
    EXPECT_TRUE (lyric.getInteractiveDialogClients().isEmpty());
    EXPECT_EQ (pitch.stopCalls, 1);
    EXPECT_EQ (lyric.dialog.getParentComponent(), nullptr);
}

TEST_F (Services, ThePropertyStoreHoldsCopiesAndThePitchEditsAsJson)
{
    processor->setEditorModels (&lyric, &pitch);
    lyric.sequence.name = "song";
    lyric.sequence.ticksPerQuarter = 960;
    lyric.sequence.notes.resize (3);
    // Bytes that are not the expected JSON. The store must hold the pitch edits written from the
    // frames, so a block copied unchanged from the lyric model would fail the parse below.
    lyric.sequence.memoryBlock = juce::MemoryBlock ("earlier edits", 13);
    lyric.rows.resize (2);
    lyric.rows[1].noteNumber = 64;
    // The frames at indices 1 and 3 carry the true flag, and just those two become entries, with
    // the index as "position". The other two still count towards the total of 4. The pitch 6100.5
    // has an exact float form, so it can be compared as a double without a tolerance.
    pitch.frames = {
        { 6000.0f, 1.0f, false }, { 6100.5f, 0.0f, true }, { 6200.0f, 0.0f, false }, { 6300.0f, 0.0f, true }
    };

    // The host may save its state on a thread of its own.
    std::unique_ptr<QO::IQOFPropertyStore> store;
    std::thread saver ([&] { store = processor->createPropertyStore(); });
    // The join comes before the first look at the pointer, because the other thread writes it
    // without a lock.
    saver.join();
    ASSERT_NE (store, nullptr);
    // The models change before the store is read. A store that kept references to them would now
    // report "changed later" and no pitch frames.
    lyric.sequence.name = "changed later";
    pitch.frames.clear();

    EXPECT_TRUE (store->hasSequenceData());
    EXPECT_TRUE (store->hasPitchData());
    EXPECT_EQ (store->getSequenceData().name, "song");
    EXPECT_EQ (store->getSequenceData().ticksPerQuarter, 960);
    EXPECT_EQ (store->getSequenceData().notes.size(), 3u);
    ASSERT_EQ (store->getPitchData().size(), 2u);
    EXPECT_EQ (store->getPitchData()[1].noteNumber, 64);
    const auto json = juce::JSON::parse (store->getSequenceData().memoryBlock.toString())["TimeBasedPitchSequence"];
    EXPECT_EQ ((int) json["numFramesOverallSequence"], 4);
    ASSERT_EQ (json["pitchSequence"].size(), 2);
    EXPECT_EQ ((int) json["pitchSequence"][0]["position"], 1);
    EXPECT_EQ ((int) json["pitchSequence"][1]["position"], 3);
    EXPECT_EQ ((double) json["pitchSequence"][0]["pitch"], 6100.5);

    // Without editor models: a default sequence with empty edits.
    processor->setEditorModels (nullptr, nullptr);
    const auto bare = processor->createPropertyStore();
    EXPECT_EQ (bare->getSequenceData().ticksPerQuarter, 480);
    EXPECT_TRUE (bare->getPitchData().empty());
    EXPECT_EQ (
        (int) juce::JSON::parse (
            bare->getSequenceData().memoryBlock.toString())["TimeBasedPitchSequence"]["numFramesOverallSequence"],
        0);
}

// The export is on when the key is true, neither editor is busy and no build runs. Each case after
// "key on" breaks one of these conditions and leaves the others met, so a failure points to the
// condition that was ignored.
TEST_F (Services, TheExportSwitchAndItsMessages)
{
    processor->setEditorModels (&lyric, &pitch);
    struct Case
    {
        const char* what;
        // A void value stands for a key that is absent from the tree. The loop removes the
        // property for it, since a property set to false is already covered by the first case.
        juce::var keyValue;
        bool lyricBusy, pitchBusy, building, expected;
    };
    const Case cases[] = {
        { "key off", false, false, false, false, false },
        { "key on", true, false, false, false, true },
        { "key missing", juce::var(), false, false, false, false },
        { "lyric editor busy", true, true, false, false, false },
        { "pitch editor busy", true, false, true, false, false },
        { "a build runs", true, false, false, true, false },
    };
    // The delay keeps the build going long enough for the switch to be read while it runs. With a
    // quick voice the last case could find the engine idle again and see the export enabled.
    enginetest::VoiceFiles slowVoice ("", "", "delay=200");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& tree = processor->getEditorStateTree();
        if (c.keyValue.isVoid())
            tree.removeProperty (Keys::isEnableCommandExportQOF.name, nullptr);
        else
            tree.setProperty (Keys::isEnableCommandExportQOF.name, c.keyValue, nullptr);
        lyric.setBusy (c.lyricBusy);
        pitch.busy = c.pitchBusy;
        if (c.building)
            processor->getEngine().requestBuildWithConfig (slowVoice.config());
        EXPECT_EQ (processor->isQOFExportEnabled(), c.expected);
        // Waiting here, after the switch was read, lets a build started by this case end before
        // the test goes on to the messages and detaches the models.
        ASSERT_TRUE (qotest::settle (*processor));
    }

    processor->showQOFActionMessage ("cannot export");
    EXPECT_EQ (key (Keys::alertMessage).toString(), "cannot export");
    EXPECT_TRUE ((bool) key (Keys::isShowAlertComponent));
    // The first message left this key true. It is cleared so that the second message can be seen
    // to raise it again.
    processor->getEditorStateTree().setProperty (Keys::isShowAlertComponent.name, false, nullptr);
    std::thread writer ([&] { processor->showQOFActionMessage ("from the state thread"); });
    writer.join();
    // The call on the other thread has returned, yet the key is still false, as this thread has
    // not run its message loop since. A direct write to the tree from the other thread would show
    // up here.
    EXPECT_FALSE ((bool) key (Keys::isShowAlertComponent));   // posted to the message thread
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return (bool) key (Keys::isShowAlertComponent); }, qotest::kPatientWaitMs));
    EXPECT_EQ (key (Keys::alertMessage).toString(), "from the state thread");
    processor->setEditorModels (nullptr, nullptr);
}

TEST_F (Services, TheMusicalViewsSnapshot)
{
    MusicalViewData empty;
    // A marker value: without voice statistics the snapshot must leave the caller's number alone,
    // so 7 has to come back unchanged.
    empty.voicePitchMean = 7.0f;
    processor->getMusicalViewData (nullptr, empty);
    EXPECT_EQ (empty.notes, nullptr);   // the engine's initial resource has no sequence
    EXPECT_EQ (empty.sequence, nullptr);
    EXPECT_NE (empty.frameInfos, nullptr);
    EXPECT_FALSE (empty.hasVoicePitchStats);
    EXPECT_EQ (empty.voicePitchMean, 7.0f);

    enginetest::VoiceFiles voice;
    auto source = qotest::lyricEditorSource ({ { "a" }, { "k", "a" } });
    source.sequenceData = std::make_shared<QO::QOSequenceData>();
    // The name is the mark by which the snapshot's sequence is recognised as the one loaded here.
    source.sequenceData->name = "view";
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, source));
    processor->setPlayHead (&playHead);
    playHead.seconds = 0.75;
    playHead.playing = true;
    processor->prepareToPlay (48000.0, 480);
    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // One block is run while the play head stands at 0.75 seconds and plays. The snapshots below
    // must report that position and state, so both are set before this call.
    processor->processBlock (buffer, midi);
    qotest::pumpMessages (50);

    struct Case
    {
        int voice;
        bool hasVoicePitchStats;
    };
    const auto& groups = qotest::currentResource (*processor)->modelData->groupInfos;
    ASSERT_EQ (groups.size(), 2u);
    // The loaded voice has two groups. Voices 0 and 1 index them, 2 is the first index past the
    // end and 255 lies far beyond it. For the last two the lookup must be refused, which leaves
    // the -1 set before the call.
    for (const auto& c : { Case { 0, true }, Case { 1, true }, Case { 2, false }, Case { 255, false } })
    {
        SCOPED_TRACE (c.voice);
        processor->setVoiceParameter (c.voice);
        MusicalViewData data;
        data.voicePitchMean = data.voicePitchStd = -1.0f;
        processor->getMusicalViewData (nullptr, data);
        ASSERT_NE (data.notes, nullptr);
        EXPECT_EQ (data.notes->size(), qotest::currentResource (*processor)->preComputeData->notes->size());
        ASSERT_NE (data.sequence, nullptr);
        EXPECT_EQ (data.sequence->name, "view");
        EXPECT_EQ (data.frameInfos, processor->getEngine().takeSnapshot().frameInfos);
        EXPECT_EQ (data.playPositionSeconds, 0.75);
        EXPECT_TRUE (data.isPlaying);
        EXPECT_FALSE (data.isRecording);
        EXPECT_EQ (data.viewMode, 0);
        EXPECT_EQ (data.latencySeconds, processor->getSynthesisLatencySeconds());
        EXPECT_GT (data.latencySeconds, 0.0f);
        EXPECT_EQ (data.hasVoicePitchStats, c.hasVoicePitchStats);
        if (c.hasVoicePitchStats)
        {
            EXPECT_EQ (data.voicePitchMean, groups[(size_t) c.voice].pitchMean);
            EXPECT_EQ (data.voicePitchStd, groups[(size_t) c.voice].pitchStd);
        }
        else
            EXPECT_EQ (data.voicePitchMean, -1.0f);   // left as the view had it
    }
    processor->setPlayHead (nullptr);
}

// One thread takes snapshots without pause while the test thread swaps the current resource. Each
// song's note and frame counts are measured beforehand and serve as its fingerprint, so a snapshot
// put together from two resources shows up as a name whose counts do not fit.
TEST_F (Services, EveryMusicalViewSnapshotComesFromOneResource)
{
    // Two songs of different lengths rebuild in turn while the view's render thread takes snapshots: each one's
    // notes, sequence and display records must all be of the same song.
    enginetest::VoiceFiles voice;
    struct Song
    {
        SequenceSourceInfo source;
        size_t notes = 0, frames = 0;
    };
    std::array<Song, 2> songs { Song { qotest::lyricEditorSource ({ { "a" }, { "k", "a" } }) },
                                Song { qotest::lyricEditorSource (
                                    { { "a" }, { "k", "a" }, { "s", "a" }, { "t", "a" }, { "n", "a" }, { "o" } }) } };
    for (size_t i = 0; i < songs.size(); ++i)
    {
        songs[i].source.sequenceData = std::make_shared<QO::QOSequenceData>();
        // The name is the song's index as text, "0" or "1". The reader turns it back into a number
        // to find the counts it should see.
        songs[i].source.sequenceData->name = std::to_string (i);
    }
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, songs[0].source));
    // Each song is loaded alone and settled before it is measured, with no reader running. These
    // counts are not written again once the reader starts, so it can read them without a lock.
    for (auto& song : songs)
    {
        processor->getSequenceSourceInfoPostman().loadSequenceSource (song.source, SequenceSourceOrigin::Editor, 0);
        ASSERT_TRUE (qotest::settle (*processor));
        const auto current = qotest::currentResource (*processor);
        song.notes = current->preComputeData->notes->size();
        song.frames = current->frameInfos->size();
    }
    // If the two songs had equal counts, a snapshot mixing them would look correct and the test
    // would prove nothing.
    ASSERT_NE (songs[0].notes, songs[1].notes);
    ASSERT_NE (songs[0].frames, songs[1].frames);

    // Every snapshot the reader takes is checked while the song changes under it: a thousand changes or a minute
    // of them, whichever comes first, and at least a hundred however slow the machine (a sanitizer build under
    // load makes a few a second).
    constexpr int switchesWanted = 1000, switchesNeeded = 100;
    std::atomic<int> switchesSeen { 0 };
    std::atomic<bool> stop { false };
    // A plain vector is enough: the reader alone appends to it, and this thread looks at it after
    // the join.
    std::vector<std::string> mixed;
    std::thread reader (
        [&]
        {
            // Below zero until the first complete snapshot, which therefore does not count as a
            // change. Seeing songs 0, 0, 1, 1, 0 gives two changes.
            int lastSong = -1;
            while (! stop.load())
            {
                MusicalViewData data;
                processor->getMusicalViewData (nullptr, data);
                if (data.sequence == nullptr || data.notes == nullptr || data.frameInfos == nullptr)
                {
                    mixed.push_back ("a snapshot without a sequence");
                    // The rest of the loop dereferences all three pointers, so an incomplete
                    // snapshot is noted and passed over.
                    continue;
                }
                const int song = std::stoi (data.sequence->name);
                const auto& expected = songs[(size_t) song];
                if (data.notes->size() != expected.notes || data.frameInfos->size() != expected.frames)
                    mixed.push_back ("song " + std::to_string (song) + " with "
                                     + std::to_string (data.notes->size()) + " notes and "
                                     + std::to_string (data.frameInfos->size()) + " display records");
                if (lastSong >= 0 && song != lastSong)
                    ++switchesSeen;
                lastSong = song;
            }
        });

    // The message thread: each song in turn, made current as soon as its job has built it.
    const auto start = juce::Time::getMillisecondCounter();
    // 600000 milliseconds are the ten minutes named in the failure text. Both loops below check
    // this limit, so a build that never arrives ends in a failed expectation and not in a hang.
    const auto deadline = start + 600000;
    const auto enough = [&]
    {
        // Read once, so both comparisons judge the same number. With 300 changes seen the test
        // goes on until a minute has passed and then stops; with 1000 it stops at once.
        const int seen = switchesSeen.load();
        return seen >= switchesWanted || (seen >= switchesNeeded && juce::Time::getMillisecondCounter() > start + 60000);
    };
    auto& engine = processor->getEngine();
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (size_t next = 1; ! enough() && juce::Time::getMillisecondCounter() < deadline; next = 1 - next)
    {
        processor->getSequenceSourceInfoPostman().loadSequenceSource (songs[next].source,
                                                                      SequenceSourceOrigin::Editor, 0);
        // No message loop runs here, so the test does the work of the audio and message threads
        // itself: it processes a block and calls the engine's update by hand until the current
        // resource carries the newest job's serial. The yield gives the building and reading
        // threads a chance to run.
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            processor->processBlock (buffer, midi);
            engine.handleAsyncUpdate();
            if (qotest::currentResource (*processor)->jobSerial == engine.getNewestJobSerial())
                break;
            std::this_thread::yield();
        }
    }
    stop.store (true);
    // The reader uses this function's locals by reference, so it must end before they do. There is
    // no ASSERT between its start and this join: an early return would destroy a joinable
    // std::thread, which terminates the process.
    reader.join();
    EXPECT_GE (switchesSeen.load(), switchesNeeded) << "song changes seen in 10 minutes";
    // The streamed text is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE (mixed.empty()) << mixed.size() << " mixed snapshots, the first: " << mixed.front();
}

TEST_F (Services, LipSyncFollowsThePlayPositionAndTheOutputLevel)
{
    // Before any complete resource: no level, the phonemes kept.
    processor->phonemes = "kept";
    // Set to something other than 0 so that the reset by the call can be seen.
    processor->level = 0.5f;
    processor->getLipSyncPhonemes();
    EXPECT_EQ (processor->level, 0.0f);
    EXPECT_EQ (processor->phonemes, "kept");

    enginetest::VoiceFiles voice;
    ASSERT_TRUE (
        qotest::loadVoiceAndSequence (*processor, voice, qotest::lyricEditorSource ({ { "k", "a" }, { "a" } })));
    const auto& notes = *qotest::currentResource (*processor)->preComputeData->notes;
    ASSERT_GE (notes.size(), 2u);

    processor->setPlayHead (&playHead);
    processor->prepareToPlay (48000.0, 480);
    playHead.playing = true;
    // The middle of a note keeps the position away from its borders, where a neighbouring note
    // could be found instead. A note from 1.0 to 1.5 is probed at 1.25.
    const auto midpointOf = [] (const DornNote& n) { return 0.5 * (n.start + n.end); };
    for (const auto& note : notes)
    {
        playHead.seconds = midpointOf (note);
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);   // something for the meter
        processor->processBlock (buffer, midi);
        // Copied before the update, because a continuation note must leave the earlier text
        // standing and the call may overwrite the member.
        const juce::String before = processor->phonemes;
        processor->getLipSyncPhonemes();
        SCOPED_TRACE (playHead.seconds);
        // A rest clears the text, a continuation keeps what was shown, and any other note shows
        // its own phonemes. The rest flag is tested first, so a note with both flags set is
        // expected to give an empty text.
        if (note.restFlag != 0)
            EXPECT_EQ (processor->phonemes, "");
        else if (note.continuation != 0)
            EXPECT_EQ (processor->phonemes, before);
        else
            EXPECT_EQ (processor->phonemes, LipSync::phonemeText (note));
        EXPECT_EQ (processor->level, processor->getOutputLevelMeter().getLevel());
        EXPECT_GT (processor->level, 0.0f);
    }
    processor->setPlayHead (nullptr);
}

TEST_F (Services, TheLogLineShowsLoadingWhileTheEngineBuilds)
{
    auto& log = processor->getLogMessageModel();
    auto& timer = processor->getLogCheckTimer();
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 1000);

    enginetest::VoiceFiles slowVoice ("", "", "delay=300");
    processor->getEngine().requestBuildWithConfig (slowVoice.config());
    // The tick is made by hand, so the test does not wait for the one-second timer. It has to come
    // while the delayed build still runs, as that is when the line is expected.
    timer.timerCallback();
    ASSERT_NE (log.getCurrentMessage(), nullptr);
    EXPECT_EQ (log.getCurrentMessage()->text, "Loading...");
    EXPECT_EQ (log.getCurrentMessage()->priority, 64);

    ASSERT_TRUE (qotest::settle (*processor));
    // The end of the build does not clear the line in this test's terms; the next tick does, so
    // one more is made before the log is checked.
    timer.timerCallback();
    EXPECT_EQ (log.getCurrentMessage(), nullptr);
    EXPECT_TRUE (log.messages.empty());
}

TEST_F (Services, HostSequenceEventsFromTheFakeHostProject)
{
    // The new processor is built before the assignment destroys the fixture's first one, so two
    // are alive for a moment. References and pointers to the processor are taken after this line,
    // since earlier ones would dangle.
    processor = qotest::makeProcessorUnder (juce::AudioProcessor::wrapperType_VST3);
    processor->setPlayHead (&playHead);
    auto& detection = processor->getHostSequenceEditDetectionTimer();
    const auto blockedKey = [this]
    { return processor->getProfilerStateTree()["HostSequenceEditDetectionProcessShouldBlock"]; };

    // The host context: the detection runs exactly while host classes are bound.
    EXPECT_FALSE (detection.isTimerRunning());
    processor->setIHostApplication (&host.hostContext());
    EXPECT_EQ (processor->getHostContext(), &host.hostContext());
    EXPECT_TRUE (detection.isTimerRunning());
    EXPECT_EQ (detection.getTimerInterval(), 200);
    processor->setIHostApplication (nullptr);
    EXPECT_FALSE (detection.isTimerRunning());
    processor->setIHostApplication (&host.hostContext());
    detection.stopTimer();   // the test ticks by hand

    // Before any complete resource the detection is blocked.
    EXPECT_TRUE (processor->shouldBlockHostSequenceEditDetection());
    EXPECT_EQ (blockedKey().toString(), "BLOCKED");

    enginetest::VoiceFiles voice;
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, qotest::lyricEditorSource ({ { "a" } })));
    EXPECT_FALSE (processor->shouldBlockHostSequenceEditDetection());
    EXPECT_EQ (blockedKey().toString(), "OPENED");

    // The controller is given this processor's pointer, which ties the fake track to the instance
    // under test.
    auto& controller = host.addController ("own", true, processor.get());
    auto& track = host.addTrack (host.root(), "own", &controller);
    auto& part = host.addPart (track, 0.0, 10.0);
    auto& note = host.addNote (part, 0.5, 1.0, 69, std::string ("la"));

    struct Tick
    {
        const char* what;
        std::function<void()> change;
        int event;
        bool active;
        bool lyricControlShown;
        bool builds;
    };
    // The ticks build on each other: the note can change because the part appeared, and the fourth
    // tick finds a part to lose. Of the event number the loop uses just whether it is 0. Clearing
    // the children unlinks the part without destroying it, as the same part is put back later.
    const Tick ticks[] = {
        { "the host sequence appears", [] {}, 1, true, false, true },
        { "nothing changed", [] {}, 0, true, false, false },
        { "a note changes", [&] { note.setLyrics ("lu"); }, 2, true, false, true },
        { "the part goes", [&] { track.children.clear(); }, 3, false, true, true },
        { "no part, nothing to report", [] {}, 0, false, true, false },
    };
    for (const auto& t : ticks)
    {
        SCOPED_TRACE (t.what);
        t.change();
        // Counted after the change and before the tick, so that any growth comes from the
        // detection itself.
        const auto before = requests();
        // Raised before every tick so that its clearing can be observed. A tick without an event
        // leaves it raised, and the line after the checks lowers it for the next round.
        processor->getEngine().setRestoringState (true);
        detection.timerCallback();
        EXPECT_EQ (processor->isHostSequenceActive(), t.active);
        EXPECT_EQ ((bool) key (Keys::isShowLyricEditorVisibilityControl), t.lyricControlShown);
        EXPECT_EQ (requests() > before, t.builds);
        EXPECT_EQ (processor->getEngine().isRestoringState(), t.event == 0);   // every other event clears it
        processor->getEngine().setRestoringState (false);
        ASSERT_TRUE (qotest::settle (*processor));
    }

    // 4: while the host records, detection is blocked; a part that went clears the flag and does nothing else.
    track.children.push_back (&part);
    // This tick finds the part again, which makes the host sequence active. Without it there would
    // be no active sequence to lose while recording.
    detection.timerCallback();
    ASSERT_TRUE (processor->isHostSequenceActive());
    ASSERT_TRUE (qotest::settle (*processor));
    playHead.recording = true;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // The processor learns of the recording state from the play head while it processes a block,
    // so a block follows each change of that flag, here and at the end of the test.
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (processor->shouldBlockHostSequenceEditDetection());
    track.children.clear();
    const auto before = requests();
    // Losing the part outside recording turned this key on in the fourth tick. It is set to false
    // here so that its staying false shows that the same work was not done this time.
    processor->getEditorStateTree().setProperty (Keys::isShowLyricEditorVisibilityControl.name, false, nullptr);
    detection.timerCallback();
    EXPECT_FALSE (processor->isHostSequenceActive());
    EXPECT_EQ (requests(), before);
    EXPECT_FALSE ((bool) key (Keys::isShowLyricEditorVisibilityControl));
    playHead.recording = false;
    processor->processBlock (buffer, midi);
    EXPECT_FALSE (processor->shouldBlockHostSequenceEditDetection());

    processor->setIHostApplication (nullptr);
    processor->setPlayHead (nullptr);
}

}   // namespace processorServicesTest
