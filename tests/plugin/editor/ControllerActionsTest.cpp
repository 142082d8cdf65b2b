// What the controller panel asks of the processor: a voice through the real loading service (one load per pick,
// none for an unknown voice), the song file through the framework's dialog, the reload button and the file watch,
// when steps are enabled, scan progress from another thread, outside pictures, and what its end leaves behind.
#include "plugin/editor/LyricEditorModel.h"
#include "tests/plugin/editor/ControllerPanelSupport.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/support/SungSong.h"
#include "tools/voicegen/bank/VmotWriter.h"
#include "tests/support/CapturingLogger.h"

#include "settings/AppDataFolders.h"
#include "tools/voicegen/bank/BankCommand.h"

#include <atomic>
#include <sstream>
#include <thread>

using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;

namespace
{
std::vector<uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

/** An installed voice whose models are the synthesis double's. */
voicegen::VoiceSpec doubleVoice (const std::string& id, const std::string& name)
{
    auto v = qotest::testVoice (id, name);
    // With placeholder models off, the three model fields below carry the double's texts as plain
    // bytes, so whatever loads this voice gets the same models that the synthesis double reads.
    v.placeholderModels = false;
    v.timbreModel = bytesOf (enginetest::timbreText());
    v.pitchModel = bytesOf (enginetest::pitchText());
    v.timingModel = bytesOf (enginetest::timingText());
    v.singerIds = 0x0100;
    v.timingSinger = 1;
    return v;
}

/** The names of the process's threads as the system knows them (cut to 15 characters). */
juce::StringArray threadNames()
{
    juce::StringArray names;
    // Linux keeps one directory per live thread here, and its "comm" file holds the name followed
    // by a line break, hence the trim. A thread that ends between the listing and the read gives
    // an empty name.
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.add (task.getChildFile ("comm").loadFileAsString().trim());
    return names;
}

/** Counts the loads the service reports. */
struct CountingClient : VoiceBank::LoadingService::LoadingClient
{
    void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo& info) override
    {
        // A load reported with any other status is not counted, so a test waiting for one load
        // waits for one that succeeded.
        if (info.status == 0)
            ++loads;
    }
    void onVdefStoreUpdated() override {}
    void voiceBankScanStarted() override {}
    void voiceBankScanProgress (double) override {}
    void voiceBankScanFinished() override {}
    // Atomic, so the test can read the count whichever thread reports the load.
    std::atomic<int> loads { 0 };
};

// The id follows from a fixed seed, so it is the same in every run. The fixture installs the voice
// under it and the tests pick the voice by it.
const std::string firstVoice = voicegen::voiceIdForSeed (301);

// Installs a single voice and listens to the loading service beside the panel, so a test can count
// the loads that its key changes cause.
class PanelRequests : public qotest::PanelFixture
{
protected:
    PanelRequests()
        : PanelFixture ({ doubleVoice (firstVoice, "First") })
    {
        // The base class has built the processor by now, and the counter member exists before this
        // body runs.
        processor->getLoadingService().addClient (&counter);
    }
    ~PanelRequests() override
    {
        // The panel goes first, then the counter leaves the service. Both must happen here: the
        // counter is destroyed right after this body, while the processor belongs to the base and
        // outlives it, so the service would otherwise keep a pointer to a dead client.
        close();
        processor->getLoadingService().removeClient (&counter);
    }

    CountingClient counter;
};

/** A panel whose processor renders a song file with the double's voice. */
class PanelSong : public qotest::PanelFixture
{
protected:
    PanelSong()
    {
        // The song is written before the panel exists, so the panel's watch never sees it as changed.
        close();
        folder.createDirectory();
        writeSong (songFile, 60);
        // Writing the file gave it the present time. Moving that a minute back leaves room for the
        // tests to make the file newer with a time of their own.
        songFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1));
        // The engine gets the double's voice and settles before the song is loaded, and settles
        // again after it, so no build is still running when the panel opens and a test takes its
        // first job serial.
        processor->getEngine().requestBuildWithConfig (voice.config());
        EXPECT_TRUE (qotest::settle (*processor));
        processor->getSequenceSourceInfoPostman().loadSequenceSource (
            { SequenceSourceType::File, songFile.getFullPathName().toStdString(), "song.musicxml", 1, {}, {}, {}, {} },
            (int) SequenceSourceOrigin::Editor, 0);
        EXPECT_TRUE (qotest::settle (*processor));
        expectNoLyricChoice();
        open();
        setKey (Keys::dornLoadedVoiceBankGUID, "a-voice");   // step 2 and the reload need a voice
        EXPECT_TRUE (pumpMessagesUntil ([&] { return child ("sequenceStepButton").isEnabled(); }, qotest::kPatientWaitMs));
    }
    ~PanelSong() override
    {
        // The panel watches a file in this folder, so it is closed before the folder is deleted.
        close();
        folder.deleteRecursively();
    }

    static void writeSong (const juce::File& file, int pitch)
    {
        // Only the middle note depends on the argument, so songs written with 60, 62 and 64 differ
        // in content. Writing also sets the modification time to now, so a caller that needs
        // another time has to set it afterwards.
        qotest::SungSong song;
        song.notes = { { -1, 1 }, { pitch, 1 }, { -1, 1 } };
        file.replaceWithText (song.toMusicXml());
    }

    // Tests compare the serial from before and after an action: a difference of 1 means one new
    // job, and an equal serial means that nothing was posted.
    juce::uint64 newestJob() const { return processor->getEngine().getNewestJobSerial(); }

    /** With no lyrics edited, a song that opens sings its own lyrics without asking which apply. */
    void expectNoLyricChoice() { EXPECT_FALSE (processor->getLyricEditorModel().isInInteractiveState()); }

    SequenceSourceInfo sourceInForce() const { return processor->getSequenceSourceInfoPostman().getSequenceSourceInfo(); }

    juce::FileChooserDialogBox* dialog() const
    {
        // The dialog is looked for among the panel's direct children on every call, so the answer
        // follows its opening and closing. Null means that none is open.
        for (auto* c : panel->getChildren())
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (c))
                return box;
        return nullptr;
    }

    template <typename T>
    static T* findIn (juce::Component& parent)
    {
        // Searches depth first: a child is tested, then everything below it, before its next
        // sibling. The parent itself is not tested, and null means no match at any depth.
        for (auto* c : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<T*> (c))
                return typed;
            if (auto* nested = findIn<T> (*c))
                return nested;
        }
        return nullptr;
    }

    /** Types a path into the dialog's file-name box and confirms it, as a user does. */
    void choose (const juce::File& file)
    {
        // A failed ASSERT here leaves only this helper, not the test that called it, so the caller
        // still has to check for the result of the choice.
        auto* box = dialog();
        ASSERT_NE (box, nullptr);
        auto* browser = findIn<juce::FileBrowserComponent> (*box);
        ASSERT_NE (browser, nullptr);
        juce::TextEditor* name = nullptr;
        // Only the browser's direct children count. The recursive findIn could return an editor
        // that sits inside another control, such as the path box.
        for (auto* c : browser->getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
                name = editor;
        ASSERT_NE (name, nullptr);
        input->click (*name);
        // Selecting everything first makes the typed path replace the text already in the box
        // instead of joining it.
        name->selectAll();
        input->type (file.getFullPathName());
        // The box holds a full path, so the first return makes JUCE's browser go to the file's
        // folder and leave just the name in the box. The second return, on a name without
        // separators, confirms the choice. With one return the dialog would stay open.
        input->key (juce::KeyPress (juce::KeyPress::returnKey));
        input->key (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages (50);
    }

    enginetest::VoiceFiles voice;
    const juce::File folder = qotest::uniqueTempFolder ("qo-panel-song");
    // Built from the folder, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    const juce::File songFile = folder.getChildFile ("song.musicxml");
};
}   // namespace

//==============================================================================
TEST_F (PanelRequests, APickRequestsTheFirstStyleOnceAndTheLoadedKeysComeBackWithoutASecondLoad)
{
    setKey (Keys::requestingVdefGUID, juce::String (firstVoice));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return counter.loads.load() == 1; }, qotest::kPatientWaitMs));
    // The wait above ends at the first load. Pumping on gives a second one, started by the keys
    // that the first load set, time to show itself.
    pumpMessages (200);
    EXPECT_EQ (counter.loads.load(), 1);
    // The pick named only a voice. The style requested for it is the voice's id followed by "00",
    // which is its first style.
    EXPECT_EQ (state()[Keys::requestingSingerStyleGUID.name].toString(), juce::String (firstVoice) + "00");
    EXPECT_EQ (state()[Keys::dornLoadedVoiceBankGUID.name].toString(), juce::String (firstVoice));
    EXPECT_EQ (state()[Keys::requestingVdefGUID.name].toString(), juce::String (firstVoice));

    // A restored state loads through the service itself; the panel copies the keys back and asks for nothing.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    pumpMessages (300);
    const auto afterRestore = counter.loads.load();
    // One load came from the pick and the restore may add one of its own, so 2 is the most
    // allowed. The count is then held over a second pause: if the panel took the restored keys for
    // a new pick, it would rise again.
    EXPECT_LE (afterRestore, 2);
    pumpMessages (300);
    EXPECT_EQ (counter.loads.load(), afterRestore);
    EXPECT_EQ (state()[Keys::requestingVdefGUID.name].toString(), juce::String (firstVoice));
}

TEST_F (PanelRequests, AnUnknownVoiceOrABankWithoutStylesRequestsNothing)
{
    setKey (Keys::requestingVdefGUID, "not-installed");
    pumpMessages (200);
    EXPECT_EQ (counter.loads.load(), 0);
    EXPECT_TRUE (state()[Keys::requestingSingerStyleGUID.name].toString().isEmpty());

    {
        // A scanned entry always has its first style; one without any (a store someone else filled) is installed
        // but can sing nothing.
        auto store = processor->getLoadingService().getLoadingProcessor().lockStore();
        const auto found = store->indexByVdefGuid.find (juce::String (firstVoice));
        ASSERT_NE (found, store->indexByVdefGuid.end());
        // The styles and the list of their ids are emptied together, so the two still agree. The
        // store is released at the end of this block, before the voice is picked below.
        found->second->singerStyles.clear();
        found->second->singerStyleGuids.clear();
    }
    setKey (Keys::requestingVdefGUID, juce::String (firstVoice));
    pumpMessages (300);
    EXPECT_EQ (counter.loads.load(), 0);
    EXPECT_TRUE (state()[Keys::requestingSingerStyleGUID.name].toString().isEmpty());
}

TEST_F (PanelRequests, APanelClosedClearsTheRequestsAndNoRequestComesBack)
{
    setKey (Keys::requestingVdefGUID, juce::String (firstVoice));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return counter.loads.load() == 1; }, qotest::kPatientWaitMs));
    close();
    pumpMessages (100);
    // The state is read here with no panel alive: it belongs to the processor, so request keys
    // left in it would be seen by the next panel as a pick.
    EXPECT_TRUE (state()[Keys::requestingVdefGUID.name].toString().isEmpty());
    EXPECT_TRUE (state()[Keys::requestingSingerStyleGUID.name].toString().isEmpty());

    // The panel has left the service: a scan reports to the remaining clients only.
    processor->getLoadingService().startScanVoiceBank();
    pumpMessages (300);
    EXPECT_EQ (counter.loads.load(), 1);

    open();
    pumpMessages (100);
    EXPECT_EQ (counter.loads.load(), 1) << "a new panel requests nothing";
}

//==============================================================================
TEST_F (PanelSong, APathTypedIntoTheDialogReachesThePostmanWithTheBoxsTrackAndIsRemembered)
{
    // A folder other than the one with the current song, so the folder remembered at the end can
    // only come from this choice.
    auto other = folder.getChildFile ("chosen").getChildFile ("other.musicxml");
    other.getParentDirectory().createDirectory();
    writeSong (other, 64);
    // The song in force was loaded with track 1, so a 2 in the new source shows that the track was
    // taken from this key.
    setKey (Keys::loadingTrackNumber, 2);

    input->click (child ("sequenceStepButton"));
    ASSERT_NE (dialog(), nullptr);
    // The rectangle is given as x, y, width and height, so the dialog must lie between 12 and 768
    // across and between 12 and 308 down.
    EXPECT_TRUE (juce::Rectangle<int> (12, 12, 756, 296).contains (dialog()->getBounds()));
    choose (other);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return sourceInForce().filePath == other.getFullPathName().toStdString(); }, qotest::kPatientWaitMs));
    EXPECT_EQ (sourceInForce().trackNumber, 2);
    EXPECT_EQ (sourceInForce().fileName, "other.musicxml");
    EXPECT_EQ (sourceInForce().type, SequenceSourceType::File);
    // What is remembered is the folder of the chosen file, not the file itself.
    EXPECT_EQ (user.file ("score_dir.txt").loadFileAsString(), other.getParentDirectory().getFullPathName());
}

TEST_F (PanelSong, TheDialogStartsInTheRememberedFolderOrAtHome)
{
    const auto remembered = folder.getChildFile ("remembered");
    remembered.createDirectory();
    struct Row
    {
        std::function<void()> arrange;
        juce::File expected;
        const char* what;
    };
    const auto scoreDir = user.file ("score_dir.txt");
    const std::vector<Row> rows = {
        { [&] { scoreDir.replaceWithText (remembered.getFullPathName()); }, remembered, "remembered folder" },
        { [&] { scoreDir.replaceWithText (folder.getChildFile ("gone").getFullPathName()); },
          juce::File::getSpecialLocation (juce::File::userHomeDirectory), "a folder that is gone" },
        { [&] { scoreDir.replaceWithText (songFile.getFullPathName()); },
          juce::File::getSpecialLocation (juce::File::userHomeDirectory), "a file, not a folder" },
        { [&] { scoreDir.deleteFile(); }, juce::File::getSpecialLocation (juce::File::userHomeDirectory), "nothing remembered" },
    };
    for (const auto& row : rows)
    {
        row.arrange();
        input->click (child ("sequenceStepButton"));
        ASSERT_NE (dialog(), nullptr) << row.what;
        auto* browser = findIn<juce::FileBrowserComponent> (*dialog());
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), row.expected) << row.what;
        // Each row closes its dialog and lets the messages run, so the next click opens a new
        // dialog that reads the folder arranged for that row.
        dialog()->exitModalState (0);   // cancel
        pumpMessages (30);
    }
}

TEST_F (PanelSong, TheDemoInstallOpensTheFirstDialogBesideTheDemoSongAndKeepsAUsersFolder)
{
    // The run script's demo step, run as a new user's: a home of its own, where JUCE finds the user folder, and a
    // voice root with nothing installed.
    std::ostringstream out, err;
    ASSERT_EQ (voicegen::RunBankCommand ({ "bank-key", "--bits", "512", "--seed", "58" }, out, err), 0);
    juce::StringArray keyLines;
    keyLines.addLines (juce::String (out.str()));
    // The key stands on the command's second output line, after a label and a space, so everything
    // behind the first space is taken.
    const auto privateKey = keyLines[1].fromFirstOccurrenceOf (" ", false, false);
    // The user root is set for the whole process and is changed in the loop below. Restoring it in
    // a destructor also covers a failed ASSERT, which returns from the test early. Later tests
    // would otherwise look for their settings in a folder that this fixture deletes.
    struct RestoreUserRoot
    {
        ~RestoreUserRoot() { AppDataFolders::setUserRootOverride (root); }
        juce::File root;
    } restore { user.root };

    const auto mine = folder.getChildFile ("my songs");
    ASSERT_TRUE (mine.createDirectory());
    struct Case
    {
        const char* what;
        bool remembersOwnFolder;
    };
    for (const auto& c : { Case { "a new user", false }, Case { "a user with a folder of their own", true } })
    {
        SCOPED_TRACE (c.what);
        // Each case has a home and a voice root of its own, so the voice installed for the first
        // user is not found when the second one's demo step runs.
        const auto machine = folder.getChildFile (c.remembersOwnFolder ? "machine-2" : "machine-1");
        const auto home = machine.getChildFile ("home"), voices = machine.getChildFile ("opt");
        const auto songs = voices.getChildFile ("Rozov Instruments").getChildFile ("RI Zuvi").getChildFile ("QOBeta");
        ASSERT_TRUE (home.createDirectory());
        AppDataFolders::setUserRootOverride (home.getChildFile (".config"));   // where JUCE puts it for that home
        if (c.remembersOwnFolder)
        {
            ASSERT_TRUE (getScoreDirFile().replaceWithText (mine.getFullPathName()));
        }

        const auto runDemoStep = [&]
        {
            juce::ChildProcess script;
            // Going through env changes HOME for the script alone. The test process keeps its own
            // and follows the override set above.
            EXPECT_TRUE (script.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(), "bash",
                                                           QO_SOURCE_DIR "/scripts/install-demo.sh", QO_BUILD_DIR,
                                                           privateKey, voices.getFullPathName(),
                                                           songs.getFullPathName() }));
            // Reading comes before waiting: it lasts until the script closes its output, and a
            // script that filled the pipe with nobody reading would never finish.
            const auto output = script.readAllProcessOutput();
            EXPECT_TRUE (script.waitForProcessToFinish (120000));
            EXPECT_EQ (script.getExitCode(), 0u) << output;
            return output;
        };
        EXPECT_TRUE (runDemoStep().contains ("Installed the demo voice"));
        EXPECT_TRUE (voices.getChildFile ("Rozov Instruments/VoiceDatabase/InstalledVoices.plist").existsAsFile());
        const auto song = songs.getChildFile ("Demo Song.musicxml");
        EXPECT_TRUE (song.existsAsFile());
        // The script writes its song folder only where no folder was remembered, so the new user
        // gets the demo's folder and the other keeps the one written before the run.
        const auto expected = c.remembersOwnFolder ? mine : songs;
        EXPECT_EQ (getScoreDirFile().loadFileAsString(), expected.getFullPathName());

        // The first dialog opens there, with the song in view for a new user.
        input->click (child ("sequenceStepButton"));
        ASSERT_NE (dialog(), nullptr);
        auto* browser = findIn<juce::FileBrowserComponent> (*dialog());
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), expected);
        dialog()->exitModalState (0);
        pumpMessages (30);

        // Run again, with the voice installed: no second demo, and the remembered folder stays.
        getScoreDirFile().replaceWithText (mine.getFullPathName());
        EXPECT_TRUE (runDemoStep().contains ("no demo"));
        EXPECT_EQ (getScoreDirFile().loadFileAsString(), mine.getFullPathName());
    }
}

TEST_F (PanelSong, CancelChoosesNothingAndAPanelGoneWithTheDialogOpenIsSafe)
{
    const auto before = newestJob();
    input->click (child ("sequenceStepButton"));
    ASSERT_NE (dialog(), nullptr);
    input->key (juce::KeyPress (juce::KeyPress::escapeKey));
    // Where Escape has already closed the dialog there is nothing left to do; otherwise it is
    // ended here with 0, which counts as a cancel.
    if (auto* open = dialog())
        open->exitModalState (0);
    pumpMessages (100);
    EXPECT_EQ (newestJob(), before);
    EXPECT_FALSE (user.file ("score_dir.txt").exists());

    input->click (child ("sequenceStepButton"));
    ASSERT_NE (dialog(), nullptr);
    // The panel goes while its dialog is still open. The messages pumped next give any callback
    // left over from the dialog its chance to run without a panel, and no job may come of it.
    close();
    pumpMessages (100);
    EXPECT_EQ (newestJob(), before);
}

TEST_F (PanelSong, ReloadPostsTheCurrentFileAgainAndNothingWhenItIsMissingOrAFolder)
{
    setKey (Keys::loadingTrackNumber, 3);
    const auto before = newestJob();
    input->click (child ("reloadButton"));
    // Checked without pumping any messages, so the job has to be posted within the click itself.
    EXPECT_EQ (newestJob(), before + 1);
    EXPECT_EQ (sourceInForce().trackNumber, 3);
    // A busy engine disables the reload button. It has to be quiet again before the rows below, or
    // their clicks would do nothing for a reason other than the file.
    ASSERT_TRUE (qotest::settle (*processor));
    expectNoLyricChoice();

    struct Row
    {
        std::function<void()> arrange;
        const char* what;
    };
    // The rows run in this order because the second builds on the first: a directory can only be
    // created at the song's path once the file is gone.
    const Row rows[] = {
        { [&] { songFile.deleteFile(); }, "missing" },
        { [&] { songFile.createDirectory(); }, "a folder in its place" },
    };
    for (const auto& row : rows)
    {
        row.arrange();
        const auto serial = newestJob();
        input->click (child ("reloadButton"));
        pumpMessages (50);
        EXPECT_EQ (newestJob(), serial) << row.what;
    }
}

TEST_F (PanelSong, ANewerFileWhileThePanelLivesReloadsOnceAndNotWhileTheEngineBuilds)
{
    auto before = newestJob();
    // The file was dated a minute back, so five seconds ahead is clearly newer, whatever the
    // resolution of the file system's times.
    songFile.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return newestJob() == before + 1; }, 60000));
    ASSERT_TRUE (qotest::settle (*processor));
    // Pumps well past the reload, so that a watch that failed to note the new time would post a
    // second job and be noticed.
    pumpMessages (600);
    EXPECT_EQ (newestJob(), before + 1) << "one reload for one change";

    // While the engine builds, the watch waits; the first watch after the build reloads.
    before = newestJob();
    processor->getEngine().requestBuildWithConfig (voice.config());
    // Ten seconds ahead is newer than the five noted by the reload above, so this counts as
    // another change.
    songFile.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));
    for (int i = 0; i < 16; ++i)
        panel->timerCallback();   // the engine stays busy until the message loop hears the build ended
    // The one new serial is the build requested above. The reload held back meanwhile takes the
    // next one, which is why the last wait expects before + 2.
    EXPECT_EQ (newestJob(), before + 1);
    EXPECT_FALSE (child ("sequenceStepButton").isEnabled());
    EXPECT_FALSE (child ("reloadButton").isEnabled());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return newestJob() == before + 2; }, 60000));
}

TEST_F (PanelSong, AChangeMadeWhileNoPanelExistedReloadsNothing)
{
    close();
    songFile.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1));
    writeSong (songFile, 62);
    // Lets the clock move past the time of the write, so the new panel opens strictly later than
    // the change.
    juce::Thread::sleep (5);
    open();
    const auto before = newestJob();
    pumpMessages (700);
    EXPECT_EQ (newestJob(), before);
}

TEST_F (PanelSong, StepTwoAndReloadNeedAVoiceAQuietEngineAndNoHostSequence)
{
    struct Row
    {
        juce::String voice;
        bool hostSequence;
        bool enabled;
        const char* what;
    };
    const Row rows[] = {
        { "a-voice", false, true, "voice loaded" },
        { "", false, false, "no voice" },
        { "a-voice", true, false, "host sequence running" },
    };
    for (const auto& row : rows)
    {
        setKey (Keys::dornLoadedVoiceBankGUID, row.voice);
        processor->setHostSequenceActive (row.hostSequence);
        // Called by hand so that the panel takes in the new key and host state at once, without
        // the test waiting for its timer.
        panel->timerCallback();
        EXPECT_EQ (child ("sequenceStepButton").isEnabled(), row.enabled) << row.what;
        EXPECT_EQ (child ("reloadButton").isEnabled(), row.enabled) << row.what;
    }
    processor->setHostSequenceActive (false);
}

//==============================================================================
TEST_F (PanelSong, ScanProgressFromAnotherThreadEndsTheBarAtOne)
{
    setKey (Keys::isShowScanningComponent, true);
    auto& scanning = child<ScanningComponent> ("scanningComponent");
    std::atomic<bool> done { false };
    std::thread scan (
        [&]
        {
            panel->voiceBankScanStarted();
            // The values run from 0 to 0.9999 and never reach 1, so the 1.0 awaited at the end can
            // only come from the finished call.
            for (int i = 0; i < 10000; ++i)
                panel->voiceBankScanProgress (i / 10000.0);
            panel->voiceBankScanFinished();
            done = true;
        });
    while (! done.load())
    {
        // Painting the component while the other thread reports makes this thread read the
        // progress as it is being written.
        scanning.createComponentSnapshot (scanning.getLocalBounds());
        pumpMessages (1);
    }
    // The thread uses locals of this test and the panel, so it is joined before anything else. The
    // last value may still need the message loop to arrive, hence the wait that follows.
    scan.join();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return scanning.getProgress() == 1.0; }, qotest::kPatientWaitMs));
}

TEST_F (PanelSong, DamagedAndOversizedPicturesShowNothingAndGoodOnesShow)
{
    const auto picturesOf = [] (const char* where)
    {
        return juce::File (QO_SOURCE_DIR).getChildFile (where).findChildFiles (juce::File::findFiles, false);
    };
    // Pictures the fuzzer found damaging, and every good picture cut short: no crash, and the damaged PNGs give
    // no picture at all.
    for (const auto& damaged : picturesOf ("tests/fuzz/regressions/picture"))
    {
        setKey (Keys::dornLoadedSingerStyleImagePath, damaged.getFullPathName());
        // Only PNGs are held to showing nothing. Files of other kinds are loaded just to see that
        // the panel survives them.
        if (damaged.hasFileExtension ("png"))
        {
            EXPECT_FALSE (child<juce::ImageComponent> ("singerImage").getImage().isValid()) << damaged.getFileName();
        }
        // Emptying the path makes the next file a change of the key and removes the picture before
        // the next check.
        setKey (Keys::dornLoadedSingerStyleImagePath, "");
    }
    // The picture seeds hold good pictures and damaged thumbnails, told apart by the name.
    const auto isDamagedSeed = [] (const juce::File& seed) { return seed.getFileName().startsWith ("damaged-"); };
    for (const auto& good : picturesOf ("tests/fuzz/seeds/picture"))
    {
        if (isDamagedSeed (good))
            continue;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (good.loadFileAsData (bytes));
        const auto cut = folder.getChildFile ("cut-" + good.getFileName());
        // Half of a good file may still decode in part, so nothing is asserted about the picture;
        // the load only has to return.
        cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
        setKey (Keys::dornLoadedSingerStyleImagePath, cut.getFullPathName());
        setKey (Keys::dornLoadedSingerStyleImagePath, "");
    }

    const auto oversized = folder.getChildFile ("wide.png");
    {
        // A well-formed picture that is only one pixel high, so it is turned down for its width
        // and not for damage or for its total size. The enclosing block closes the stream, so the
        // file is complete before its path is set.
        juce::Image wide (juce::Image::RGB, 4097, 1, true);
        juce::FileOutputStream out (oversized);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (wide, out));
    }
    setKey (Keys::dornLoadedSingerStyleImagePath, oversized.getFullPathName());
    EXPECT_FALSE (child<juce::ImageComponent> ("singerImage").getImage().isValid());

    int goodSeeds = 0, damagedSeeds = 0;
    for (const auto& seed : picturesOf ("tests/fuzz/seeds/picture"))
    {
        setKey (Keys::dornLoadedSingerStyleImagePath, seed.getFullPathName());
        const bool shown = child<juce::ImageComponent> ("singerImage").getImage().isValid();
        EXPECT_EQ (shown, ! isDamagedSeed (seed)) << seed.getFileName();
        ++(isDamagedSeed (seed) ? damagedSeeds : goodSeeds);
        setKey (Keys::dornLoadedSingerStyleImagePath, "");
    }
    // An empty or missing seed folder would let the loop above pass without a single check, so
    // both kinds must have turned up.
    EXPECT_GT (goodSeeds, 0);
    EXPECT_GT (damagedSeeds, 0);
    setKey (Keys::dornLoadedSingerStyleImagePath, folder.getChildFile ("none.png").getFullPathName());
    EXPECT_FALSE (child<juce::ImageComponent> ("singerImage").getImage().isValid());
}

TEST_F (PanelSong, APanelClosedWhileItsAnimationPlaysAndLoadsStopsThePlayerAndKeepsThePlayingKey)
{
    qotest::CapturingLogger logger;

    const auto write = [this] (const char* name, const std::vector<uint8_t>& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    };
    const auto quick = write ("quick.vmot", voicegen::solidColourVmot (3, 16, 32, juce::Colours::red));
    const auto slow = write ("slow.vmot", voicegen::solidColourVmot (3000, 16, 32, juce::Colours::blue));
    // The system cuts thread names to 15 characters, and this is the loader's name at exactly that
    // length. The lookup compares whole strings, so a longer spelling would never match.
    const auto loaderRuns = [&] { return threadNames().indexOf ("Vmot Resource L") >= 0; };

    for (const auto& animation : { quick, slow })
    {
        setKey (Keys::isPlayingVmotPlayer, true);
        setKey (Keys::dornLoadedSingerStyleVmotPath, animation.getFullPathName());
        auto& player = child<VoiceBank::VmotPlayer> ("vmotPlayer");
        // The quick animation is closed after its load has ended. The slow one is closed without
        // waiting, so that the panel can go while the loader is still at work.
        if (animation == quick)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return ! player.isLoading(); }, qotest::kPatientWaitMs));
        }
        EXPECT_TRUE (player.isTimerRunning()) << animation.getFileName();
        close();
        // The player's tick and its loader are gone with the panel, however far the load had come.
        EXPECT_FALSE (loaderRuns()) << animation.getFileName();
        pumpMessages (200);
        EXPECT_TRUE ((bool) state()[Keys::isPlayingVmotPlayer.name]) << "the playing key belongs to the state";
        open();
        // The animation's path and the playing key both outlived the old panel, so the new one
        // starts its player without any key being set again.
        EXPECT_TRUE (child<VoiceBank::VmotPlayer> ("vmotPlayer").isTimerRunning())
            << "a new panel plays as the state says";
    }
    // JUCE logs this text when a thread does not stop in time and is ended by force, so its
    // absence shows that the loader stopped by itself when asked.
    EXPECT_FALSE (logger.mentions ("killing thread")) << logger.text();
}
