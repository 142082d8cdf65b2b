// The processor as the engine's frontend and its sequence-source postman, on the echoing double of the
// synthesis library: origins and the host sequence, the host track through the fake host project, the
// newest build's result, what a current resource changes, analytics, clearing the context, and the
// audio thread's blocks while builds come and go.
#include "analytics/AnalyticsEvents.h"
#include "analytics/MyAnalyticsData.h"
#include "engine/runtime/Profiler.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/FakeHostProject.h"
#include "tests/support/LockCounter.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace engineFrontendTest
{

using namespace enginetest;
namespace Keys = QO::UiStateKeys;
using Postman = RozovArAudioProcessor::SequenceSourceInfoPostman;

namespace
{
// Builds back-to-back notes of half a second, the first a rest. The default of 2.0 gives starts at
// 0, 0.5, 1.0 and 1.5, so four notes; 3.0 gives six. Path and track stay the same for every
// length, so two results with different notes still name the same source.
SequenceSourceInfo lyricSource (double seconds = 2.0)
{
    SequenceSourceInfo s;
    s.type = SequenceSourceType::DornNote;
    s.filePath = kLyricEditorSourcePath;
    s.trackNumber = 1;
    for (double t = 0.0; t < seconds; t += 0.5)
    {
        DornNote n {};
        n.start = t;
        n.end = t + 0.5;
        n.restFlag = t == 0.0;
        n.phonemeCount = 1;
        std::strncpy (n.phonemes[0], n.restFlag ? "sil" : "a", 8);
        s.notes.push_back (n);
    }
    return s;
}

// Logs the calls of interest as text in the order they arrive, so a test can compare the whole
// exchange with one list. A song that arrives with mayKeep false and a restored song without edits
// leave the same entry, "song <key> restored".
struct LyricEditor : QO::ILyricEditorModel
{
    void setSequenceData (const QO::QOSequenceData& s, bool isNew) override
    {
        calls.push_back ("sequence " + s.name + (isNew ? " new" : ""));
    }
    void setSynthesisNotes (const std::vector<DornNote>& notes, const std::string&) override
    {
        calls.push_back ("notes " + std::to_string (notes.size()));
    }
    void requestApplySequenceLyrics() override { calls.push_back ("apply"); }
    bool songArrived (const std::string& key, bool mayKeep) override
    {
        calls.push_back ("song " + key + (mayKeep ? "" : " restored"));
        return false;
    }
    bool songRestored (const std::string& key, const std::string& edited) override
    {
        calls.push_back ("song " + key + " restored" + (edited.empty() ? "" : " edited " + edited));
        return false;
    }
    std::string getEditedSong() const override { return {}; }
    juce::Component* getDialogComponent() override { return nullptr; }
    juce::String getDialogTitle() override { return {}; }
    QO::QOSequenceData copySequenceData() const override { return {}; }
    std::vector<QO::SynthesisNoteRow> copyNoteRows() const override { return {}; }
    double getPlayPosition() const override { return 0.0; }
    void setPlayPosition (double) override {}
    std::vector<std::string> calls;
};

// Records commands, loaded data and edits, and lets a test set busy and frames by hand to steer
// what the processor finds when it asks.
struct PitchEditor : QO::IPitchEditorModel
{
    void beginBusyProcessing() override { busy = true; }
    void endBusyProcessing() override { busy = false; }
    void loadTimeBasedPitchSequence (const juce::var& v) override { loaded.push_back (juce::JSON::toString (v, true)); }
    void startSongEdits (const std::string&, const std::string&, const juce::var& v, bool) override
    {
        songs.push_back (juce::JSON::toString (v, true));
    }
    std::vector<std::pair<std::string, juce::var>> copyKeptSongs() const override { return {}; }
    void replaceKeptSongs (const std::vector<std::pair<std::string, juce::var>>&) override {}
    void invokeCommand (int id) override { commands.push_back (id); }
    const SequenceSourceInfo& getLastSeenSource() const override { return source; }
    const RozovARConfig& getLastSeenConfig() const override { return config; }
    void setLastSeen (const SequenceSourceInfo& s, const RozovARConfig& c) override
    {
        source = s;
        config = c;
    }
    size_t getNumPreComputedFrames() const override { return frames; }
    void clearUserEdits() override { ++cleared; }
    bool isBusy() const override { return busy; }
    std::vector<QO::TimeBasedPitchFrame> copyTimeBasedPitchFrames() const override { return {}; }
    void stopJobs() override {}
    bool busy = false;
    int cleared = 0;
    size_t frames = 0;
    std::vector<juce::String> loaded, songs;
    std::vector<int> commands;
    SequenceSourceInfo source;
    RozovARConfig config;
};

class Frontend : public ::testing::Test
{
protected:
    Frontend() { processor.setEditorModels (&lyric, &pitch); }
    // Members are destroyed in reverse order of declaration and both models are declared after the
    // processor, so it has to drop its pointers here.
    ~Frontend() override { processor.setEditorModels (nullptr, nullptr); }   // the models go first

    RozovAREngine& engine() { return processor.getEngine(); }
    Postman& postman() { return processor.getSequenceSourceInfoPostman(); }
    juce::var key (const QO::EditorStateKey& k) { return processor.getEditorStateTree().getProperty (k.name); }

    // Counts build requests by the ids in the engine's history. That history is cut to the newest
    // id once a resource has become current, so two counts can be compared only if no such cut
    // lies between them.
    size_t requests()
    {
        return (size_t) engine().getJobIdHistory().size() + trimmed;
    }

    std::shared_ptr<const RozovAREngine::RenderResource> current()
    {
        return engine().getCurrentResource();
    }

    /** Audio blocks and pumps until the newest job's resource is current and nothing builds. */
    bool settle()
    {
        return qotest::pumpMessagesUntil (
            [this]
            {
                // Each poll also plays the audio thread's part: a finished resource is swapped in
                // during processBlock, so pumping messages alone would leave the previous one
                // current.
                juce::AudioBuffer<float> buffer (2, 256);
                juce::MidiBuffer midi;
                processor.processBlock (buffer, midi);
                // Null until a first resource is in place. Comparing serials keeps an earlier
                // job's resource from ending the wait while a newer one is still to come.
                const auto c = current();
                return c != nullptr && c->jobSerial == engine().getNewestJobSerial() && ! engine().isBuilding()
                    && engine().getNumBuildJobs() == 0;
            },
            qotest::kPatientWaitMs);
    }

    qotest::fakehost::FakeHostProject host;   // first: it checks the references when everything else has gone
    qotest::ScopedUserFolder scope;
    // Declared after the user folder, because construction already reads and writes files there.
    RozovArAudioProcessor processor { SynthDouble::table() };
    LyricEditor lyric;
    PitchEditor pitch;
    size_t trimmed = 0;
};
}   // namespace

TEST_F (Frontend, TheSourceInForceAndTheHostSequence)
{
    // Nothing selected, no host sequence: the empty record.
    auto none = postman().getSequenceSourceInfo();
    EXPECT_EQ (none.type, SequenceSourceType::Null);
    EXPECT_TRUE (none.filePath.empty() && none.fileName.empty());
    EXPECT_EQ (none.trackNumber, 0);

    SequenceSourceInfo hostRecord;
    hostRecord.type = SequenceSourceType::HostInternal;
    hostRecord.filePath = hostRecord.fileName = kHostInternalSourcePath;
    postman().loadSequenceSource (hostRecord, SequenceSourceOrigin::Host, 0);   // stored; selects nothing
    EXPECT_EQ (postman().getSequenceSourceInfo().type, SequenceSourceType::Null);
    // The active host sequence takes precedence over the selected source, so the record stored
    // above comes into force without being loaded again.
    processor.setHostSequenceActive (true);
    EXPECT_EQ (postman().getSequenceSourceInfo().type, SequenceSourceType::HostInternal);

    // While the engine already works on the host sequence an editor source is stored and selected only.
    engine().setSequenceSourceInfo (hostRecord);
    // Counted after the engine has been given the host record, so that a request made by that call
    // does not disturb the comparisons below.
    const auto before = requests();
    postman().loadSequenceSource (lyricSource(), SequenceSourceOrigin::Editor, 0);
    EXPECT_EQ (requests(), before);
    // The host sequence goes: the editor source is rebuilt.
    processor.setHostSequenceActive (false);
    // The record passed in is the host's, yet the engine ends up with the editor source that was
    // stored while the host sequence was active. Exactly one request results from the two calls.
    postman().loadSequenceSource (hostRecord, SequenceSourceOrigin::Host, 3);
    EXPECT_EQ (requests(), before + 1);
    EXPECT_EQ (engine().getSequenceSource().filePath, kLyricEditorSourcePath);

    // A restored host source cannot be reached: the empty source is rebuilt.
    postman().loadSequenceSource (hostRecord, SequenceSourceOrigin::PluginState, 0);
    EXPECT_EQ (engine().getSequenceSource().type, SequenceSourceType::Null);
    EXPECT_EQ (postman().getEngineSequenceSourceInfo().type, SequenceSourceType::Null);
    EXPECT_EQ (requests(), before + 2);

    // Host events 1 and 2 rebuild nothing while the host sequence is not active.
    postman().loadSequenceSource (hostRecord, SequenceSourceOrigin::Host, 2);
    EXPECT_EQ (requests(), before + 2);
    // Lets running builds finish before the fixture is taken down.
    qotest::pumpMessagesUntil ([this] { return engine().getNumBuildJobs() == 0; }, qotest::kPatientWaitMs);
}

TEST_F (Frontend, TheHostTrackBecomesANoteListAndASnapshotForTheAudioThread)
{
    auto& controller = host.addController ("own", true, &processor);
    auto& track = host.addTrack (host.root(), "own", &controller);
    auto& part = host.addPart (track, 0.0, 10.0);
    // The gaps from 0 to 0.5 and from 1.5 to 1.8 become silences, while the second note starts
    // where the first ends and gets none. The list is then silence, "ka", "-", silence, "n" and
    // the closing entry, which puts the continued note at index 2.
    host.addNote (part, 0.5, 1.0, 69, std::string ("ka[k a]"));
    host.addNote (part, 1.0, 1.5, 71, std::string ("[-]"));
    host.addNote (part, 1.8, 2.0, 72, std::string ("n[N]"));
    ASSERT_TRUE (processor.getSteinbergResource()->bindHostContext (&host.hostContext()));

    processor.setHostSequenceActive (true);
    SequenceSourceInfo hostRecord;
    hostRecord.type = SequenceSourceType::HostInternal;
    hostRecord.filePath = hostRecord.fileName = kHostInternalSourcePath;
    const auto before = requests();
    postman().loadSequenceSource (hostRecord, SequenceSourceOrigin::Host, 1);
    EXPECT_EQ (requests(), before + 1);
    auto& state = processor.getHostSequenceState();
    EXPECT_TRUE (state.isHostBuildPending.load());
    ASSERT_EQ (state.hostNotes.size(), 6u);   // silence, three notes with a silence before the third, closing
    EXPECT_EQ (std::string (state.hostNotes[2].phonemes[0]), "a");   // "-" continued the "a" of "k a"
    EXPECT_EQ (state.source.type, SequenceSourceType::HostInternal);

    // A further host event while the build is pending changes the record but builds nothing.
    hostRecord.trackNumber = 5;
    // The new track number is stored at once although no build starts, so the record in force can
    // be ahead of the one being built.
    postman().loadSequenceSource (hostRecord, SequenceSourceOrigin::Host, 2);
    EXPECT_EQ (requests(), before + 1);
    EXPECT_EQ (postman().getSequenceSourceInfo().trackNumber, 5);

    // The engine's update clears the pending flag once no job remains.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! state.isHostBuildPending.load(); }, qotest::kPatientWaitMs));

    // The audio thread's view: the notes sounding in a block.
    int notes[64];
    // Entries that are not filled in stay -1, which no note number can be.
    std::fill (std::begin (notes), std::end (notes), -1);
    // The window runs from 0.9 to 1.2 s. Note 69 lasts until 1.0 and note 71 starts there, so both
    // sound in it; note 72 starts at 1.8 and is left out.
    processor.collectHostNotes (notes, 64, 0.1f, 0.9, 1.2);
    EXPECT_EQ (notes[0], 69);
    EXPECT_EQ (notes[1], 71);
    EXPECT_EQ (notes[2], -1);
    processor.getSteinbergResource()->bindHostContext (nullptr);
}

TEST_F (Frontend, OnlyTheNewestBuildsResultIsShown)
{
    VoiceFiles voice;
    engine().requestBuildWithConfig (voice.config());
    engine().requestBuildWithConfig (voice.config());
    // The real jobs have to be over first, or their own results could arrive among the two made by
    // hand below.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([this] { return engine().getNumBuildJobs() == 0; }, qotest::kPatientWaitMs));
    EXPECT_FALSE (pitch.busy);   // voice requests do not start the pitch editor's busy state
    // Set by hand, so that the newest result can be seen to end the busy state.
    pitch.busy = true;

    RozovAREngine::RenderResourceBuildResult older, newer;
    older.jobSerial = engine().getNewestJobSerial() - 1;
    older.sequenceFileName = "old.ust";
    older.errorText = "old error";
    newer.jobSerial = engine().getNewestJobSerial();
    newer.sequenceFileName = "new.ust";
    newer.trackName = "track";
    newer.trackNumber = 2;
    newer.errorText = "Get exception from encoding process.";
    processor.renderResourceBuilt (older);
    processor.renderResourceBuilt (newer);
    // The results are handled on the message thread, so the keys can be read only after messages
    // have been pumped.
    qotest::pumpMessages (50);
    EXPECT_EQ (key (Keys::dornLoadedSequenceFileName).toString(), "new.ust");
    EXPECT_EQ (key (Keys::dornLoadedSequenceTrackName).toString(), "track");
    EXPECT_EQ ((int) key (Keys::dornLoadedSequenceTrackNumber), 2);
    EXPECT_EQ (key (Keys::alertMessage).toString(), "Get exception from encoding process.");
    EXPECT_TRUE ((bool) key (Keys::isShowAlertComponent));
    EXPECT_FALSE (pitch.busy);
}

TEST_F (Frontend, ACurrentResourceUpdatesTheEditorsTheKeysAndAnalytics)
{
    VoiceFiles voice;
    auto counterTotal = std::make_unique<std::atomic<std::int64_t>> (0);
    VoiceSynthUsageCounter counter (*counterTotal);
    processor.setUsageCounter (&counter);
    // The pending events are shared by the whole process and may already hold some from earlier
    // tests; the count further down starts from here.
    const size_t eventsBefore = MyAnalytics::copyPendingEvents().size();

    engine().requestBuildWithConfig (voice.config ("bank-a", 2));
    ASSERT_TRUE (settle());
    EXPECT_TRUE ((bool) key (Keys::isEnableMainControllerVisibilityControl));
    EXPECT_EQ (counter.getVoice(), "bank-a");
    EXPECT_EQ (counter.getSingerStyle(), 2);

    // A lyric-editor sequence: "internal qof", track 1, no file name; the editors hear of it.
    lyric.calls.clear();
    postman().loadSequenceSource (lyricSource(), SequenceSourceOrigin::Editor, 0);
    // A sequence request makes the pitch editor busy before the call returns, unlike a voice
    // request.
    EXPECT_TRUE (pitch.busy);
    ASSERT_TRUE (settle());
    // A second wait is needed because the resource becoming current and the build result that ends
    // the busy state arrive separately.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([this] { return ! pitch.busy; }, qotest::kPatientWaitMs));
    EXPECT_EQ (key (Keys::dornLoadedSequenceFileName).toString(), "");
    EXPECT_EQ (key (Keys::dornLoadedSequenceTrackName).toString(), "internal qof");
    EXPECT_EQ ((int) key (Keys::dornLoadedSequenceTrackNumber), 1);
    EXPECT_TRUE ((bool) key (Keys::isEnableCommandExportQOF));
    // The two-second source has four notes. Comparing the whole list also shows that the lyrics
    // are applied after the notes and that no sequence or song call came in between.
    EXPECT_EQ (lyric.calls, (std::vector<std::string> { "notes 4", "apply" }));
    EXPECT_EQ (pitch.commands.back(), QO::IPitchEditorModel::buildEditorDataSetCommand);   // a new source
    EXPECT_EQ (processor.getProfilerStateTree().getProperty ("SEQUENCE_SOURCE_PATH_TO_LOAD").toString(),
               kLyricEditorSourcePath);
    EXPECT_EQ (engine().getJobIdHistory().size(), 1);   // cut to the newest id

    // The build worker may post its result after the audio thread has swapped the resource in: the names
    // the current resource gave stay.
    RozovAREngine::RenderResourceBuildResult late;
    // Carries the current job's serial, so it is not dismissed as outdated. Its track number 7 and
    // empty names would replace track 1 and "internal qof" if they were applied.
    late.jobSerial = current()->jobSerial;
    late.trackNumber = 7;
    pitch.busy = true;   // the result ends the editor's busy state: that is when it has been shown
    processor.renderResourceBuilt (late);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([this] { return ! pitch.busy; }, 60000));
    EXPECT_EQ (key (Keys::dornLoadedSequenceTrackName).toString(), "internal qof");
    EXPECT_EQ ((int) key (Keys::dornLoadedSequenceTrackNumber), 1);

    // The same source again: the edits are committed into the new resource.
    pitch.frames = 1000;
    // Six notes in place of four, but the same path and track, so it counts as the same source.
    // With frames now above zero the processor asks for the user's pitch to be committed, not for
    // a new data set.
    postman().loadSequenceSource (lyricSource (3.0), SequenceSourceOrigin::Editor, 0);
    ASSERT_TRUE (settle());
    EXPECT_EQ (pitch.commands.back(), QO::IPitchEditorModel::commitUserPitchCommand);

    // The same voice twice logs one voice_load event.
    auto events = MyAnalytics::copyPendingEvents();
    // Skips the events that were pending before this test, then counts type 5, the voice_load
    // event. Several resources with the same voice have become current by now.
    const auto loads = std::count_if (events.begin() + (std::ptrdiff_t) eventsBefore, events.end(),
                                      [] (const PendingAnalyticsEvent& e) { return e.eventType == 5; });
    EXPECT_EQ (loads, 1);
    processor.reportAnalyticsEvent (4, current()->analyticsPayload);
    EXPECT_EQ (MyAnalytics::copyPendingEvents().size(), events.size());

    // A resource without a complete voice empties the voice keys and disables the controls.
    processor.getEditorStateTree().setProperty (Keys::dornLoadedVoiceBankName.name, "bank", nullptr);
    // The checks up to the next settle run without pumping, so the edits, the track number and the
    // voice name must be cleared within this call. The disabled controls depend on the new
    // resource and are checked after it is current.
    processor.clearPluginContext();
    EXPECT_EQ (pitch.cleared, 1);
    EXPECT_EQ ((int) key (Keys::dornLoadedSequenceTrackNumber), 0);
    EXPECT_EQ (key (Keys::dornLoadedVoiceBankName).toString(), "");
    ASSERT_TRUE (settle());
    EXPECT_FALSE (current()->modelData->isComplete());
    EXPECT_FALSE ((bool) key (Keys::isEnableMainControllerVisibilityControl));
    EXPECT_EQ (engine().getSequenceSource().type, SequenceSourceType::Null);
    // The counter is local to this test and goes before the processor, which must not keep a
    // pointer to it.
    processor.setUsageCounter (nullptr);
}

TEST_F (Frontend, TenThousandBlocksTakeNoLockAndAllocateNothingWhileBuildsComeAndGo)
{
    VoiceFiles voice;
    processor.prepareToPlay (48000.0, 512);
    engine().requestBuildWithConfig (voice.config());
    std::atomic<bool> done { false };
    std::atomic<size_t> allocations { 0 }, releases { 0 }, locks { 0 }, waits { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            // Reserved before the counters start, so this allocation is not held against the audio
            // thread.
            midi.ensureSize (4096);
            // Made on the audio thread and after its buffers: the message thread allocates and
            // locks freely at the same time, and none of that may enter these counts.
            qotest::ScopedAllocationCount allocationCount;
            qotest::ScopedLockCount lockCount;
            lockCount.allow (&processor.getMidiCommandQueue().getLock());            // the specified try-lock
            lockCount.allow (&processor.getGuideToneStage().getSynthesizerLock());   // the guide tone's render
            for (int block = 0; block < 10000; ++block)
            {
                // The loop never empties midi itself. Ten thousand three-byte messages would
                // outgrow the 4096 bytes reserved, so the zero allocation count also depends on
                // processBlock emptying the buffer.
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);
                processor.processBlock (buffer, midi);
                // A pause after every fourth block makes 2500 pauses of at least 100 microseconds,
                // so the run lasts no less than a quarter of a second and builds have time to come
                // and go.
                if (block % 4 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
            allocations = allocationCount.allocations();
            releases = allocationCount.deallocations();
            locks = lockCount.lockAttempts();
            waits = lockCount.conditionWaits();
            // Set last, after the counts are stored, because it ends the message thread's loop.
            done = true;
        });
    int round = 0;
    while (! done)
    {
        // Rounds 0 and 1 load a sequence, round 2 asks for the voice, and so on. The sequence
        // length runs from 1 to 5 seconds, so sources of two to ten notes alternate with voice
        // builds.
        if (round % 3 == 2)
            engine().requestBuildWithConfig (voice.config());
        else
            postman().loadSequenceSource (lyricSource (1.0 + (round % 5)), SequenceSourceOrigin::Editor, 0);
        // Gives the audio thread something to fetch from the queue whose lock is excepted above.
        processor.getMidiCommandQueue().queueSilence();
        ++round;
        qotest::pumpMessages (3);
    }
    audio.join();
    qotest::pumpMessagesUntil ([this] { return engine().getNumBuildJobs() == 0; }, qotest::kPatientWaitMs);
    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_EQ (releases.load(), 0u);
    EXPECT_EQ (locks.load(), 0u);
    EXPECT_EQ (waits.load(), 0u);
    // Shows that the message thread really kept requesting builds during the run; with few rounds
    // the zero counts would prove little.
    EXPECT_GT (round, 20);
}

}   // namespace engineFrontendTest
