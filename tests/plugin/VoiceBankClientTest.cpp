// The processor as the voice-bank loading service's client: installed voices found by a scan, a singer style
// loaded into the engine (new models, the same models, an unload), loads reported on another thread, and a
// singer style restored before and after a scan.
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/SungSong.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "ui/Localisation.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace voiceBankClientTest
{

namespace
{
namespace Keys = QO::UiStateKeys;

std::vector<uint8_t> bytesOf (const std::string& text)
{
    return { text.begin(), text.end() };
}

/** An installed voice whose models are the synthesis double's. */
voicegen::VoiceSpec doubleVoice (const std::string& id, const std::string& name, uint32_t singers)
{
    auto v = qotest::testVoice (id, name);
    v.placeholderModels = false;
    v.timbreModel = bytesOf (enginetest::timbreText());
    v.pitchModel = bytesOf (enginetest::pitchText());
    v.timingModel = bytesOf (enginetest::timingText());
    v.singerIds = singers;   // default singer in the low byte, default pitch singer in the next
    v.timingSinger = 1;
    return v;
}

juce::MemoryBlock choiceState (const juce::String& vdefGuid, const juce::String& styleGuid,
                               const juce::String& songPath = {})
{
    juce::XmlElement choice ("LoadingStateCache");
    choice.setAttribute ("vdef_guid", vdefGuid);
    choice.setAttribute ("singer_style_guid", styleGuid);
    const auto xml = choice.toString();
    auto* object = new juce::DynamicObject();
    const juce::var state (object);
    object->setProperty ("VOICEBANK_LOADING_SERVICE_STATE",
                         juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()).toBase64Encoding());
    if (songPath.isNotEmpty())
        object->setProperty ("SEQUENCE_FILE_PATH", songPath);
    const auto text = juce::JSON::toString (state);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** The loading-state bytes of a saved plug-in state. */
juce::MemoryBlock loadingStateOf (const juce::MemoryBlock& state)
{
    const auto parsed = juce::JSON::parse (state.toString());
    juce::MemoryBlock block;
    EXPECT_TRUE (block.fromBase64Encoding (parsed["VOICEBANK_LOADING_SERVICE_STATE"].toString()));
    return block;
}

juce::MemoryBlock saveOf (RozovArAudioProcessor& p)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    return saved;
}

void restoreInto (RozovArAudioProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation (state.getData(), (int) state.getSize());
}

/** A state whose "PARAMETERS" hold `singerStyle` at the index (the rest at their defaults) beside the choice. */
juce::MemoryBlock withSingerStyleParameter (const juce::MemoryBlock& choice, int singerStyleIndex)
{
    auto other = qotest::makeProcessor();
    auto* parameter = other->getParameter (juce::StringRef ("singerStyle"));
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) singerStyleIndex));
    const auto parameters = juce::JSON::parse (saveOf (*other).toString())["PARAMETERS"];
    auto state = juce::JSON::parse (choice.toString());
    state.getDynamicObject()->setProperty ("PARAMETERS", parameters);
    const auto text = juce::JSON::toString (state);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** Every singer-style load the service reports. */
struct LoadCounter : VoiceBank::LoadingService::LoadingClient
{
    void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo&) override { ++loads; }
    void onVdefStoreUpdated() override {}
    void voiceBankScanStarted() override {}
    void voiceBankScanProgress (double) override {}
    void voiceBankScanFinished() override { ++scans; }
    std::atomic<int> loads { 0 }, scans { 0 };
};

class LoadingClient : public ::testing::Test
{
protected:
    LoadingClient()
    {
        folder.createDirectory();
        qotest::SungSong song;
        song.notes = { { -1, 1 }, { 60, 1 }, { -1, 1 } };
        songFile.replaceWithText (song.toMusicXml());
        song.notes = { { -1, 1 }, { 62, 2 }, { -1, 1 } };
        otherSongFile.replaceWithText (song.toMusicXml());
        installed.install ({ doubleVoice (first, "First", 0x0302), doubleVoice (second, "Second", 0x0100) });
    }
    ~LoadingClient() override { folder.deleteRecursively(); }

    /** A processor whose scan has run (the data-use question was answered before). */
    std::unique_ptr<RozovArAudioProcessor> scannedProcessor()
    {
        auto p = qotest::makeProcessor();
        EXPECT_TRUE (qotest::pumpMessagesUntil (
            [&] { return p->getLoadingService().getLoadingProcessor().hasScanCompletedOnce(); }, qotest::kPatientWaitMs));
        qotest::pumpMessages (20);
        return p;
    }

    void request (RozovArAudioProcessor& p, const std::string& id)
    {
        p.getLoadingService().requestSingerStyle (juce::String (id), juce::String (id) + "00");
    }

    juce::String loadedKeys (RozovArAudioProcessor& p)
    {
        const auto& t = p.getEditorStateTree();
        juce::StringArray texts;
        for (const auto* key : { &Keys::dornLoadedVoiceBankName, &Keys::dornLoadedVoiceBankGUID,
                                 &Keys::dornLoadedSingerStyleName, &Keys::dornLoadedSingerStyleGUID })
            texts.add (t[key->name].toString());
        texts.add (p.getLoadedVoiceIdentifier().toString());
        texts.add (p.getLoadedVdefGuid().toString());
        texts.add (p.getLoadedSingerStyleGuid().toString());
        return texts.joinIntoString ("|");
    }

    /** The scanner makes one singer style per voice bank: the entry of `id` gets a second one (index 1, GUID
        id + "01", singers 5 and 6), on its models, with the timing singer given. */
    static void addSecondStyle (RozovArAudioProcessor& p, const std::string& id, int timingSinger)
    {
        const auto store = p.getLoadingService().getLoadingProcessor().lockStore();
        auto& entry = *store->indexByVdefGuid.at (juce::String (id));
        auto style = entry.singerStyles.getReference (0);
        style.index = 1;
        style.name = entry.singerStyles[0].name + " Soft";
        style.guid = juce::String (id) + "01";
        style.defaultSingerId = 5;
        style.defaultPitchSingerId = 6;
        style.timingSinger = timingSinger;
        entry.singerStyles.add (style);
        entry.singerStyleGuids[1] = style.guid;
    }

    juce::String shownVoice (RozovArAudioProcessor& p)
    {
        const auto& t = p.getEditorStateTree();
        return t[Keys::dornLoadedVoiceBankName.name].toString() + "|"
            + t[Keys::dornLoadedSingerStyleName.name].toString() + "|" + p.getLoadedSingerStyleGuid().toString();
    }

    /** Until no job runs and every job's end was reported; with blocks, the audio thread takes what they made. */
    static bool buildsEnded (RozovArAudioProcessor& p, bool runBlocks)
    {
        return qotest::pumpMessagesUntil (
            [&]
            {
                if (runBlocks)
                {
                    juce::AudioBuffer<float> buffer (2, 256);
                    juce::MidiBuffer midi;
                    p.processBlock (buffer, midi);
                }
                return ! p.getEngine().isBuilding() && p.getEngine().getNumBuildJobs() == 0;
            },
            qotest::kPatientWaitMs);
    }

    static juce::String voiceParameters (RozovArAudioProcessor& p)
    {
        return juce::String (p.getParameterValue ("singerStyle", -1)) + ","
            + juce::String (p.getParameterValue ("voice", -1)) + "," + juce::String (p.getParameterValue ("style", -1));
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedVoiceInstallation installed;
    qotest::ScopedQuietAnalytics quiet;
    qotest::ScopedDataUseAnswer answered { true, false };
    const juce::File folder = qotest::uniqueTempFolder ("qo-loading-client");
    const juce::File songFile = folder.getChildFile ("song.musicxml");
    const juce::File otherSongFile = folder.getChildFile ("other.musicxml");
    const std::string first = voicegen::voiceIdForSeed (101), second = voicegen::voiceIdForSeed (102),
                      third = voicegen::voiceIdForSeed (103);
};
}   // namespace

TEST_F (LoadingClient, AnInstalledSingerStyleLoadsItsModelsAndPublishesTheVoice)
{
    auto p = scannedProcessor();
    p->getSequenceSourceInfoPostman().loadSequenceSource (
        { SequenceSourceType::File, songFile.getFullPathName().toStdString(), "song", 1, {}, {}, {}, {} },
        SequenceSourceOrigin::Editor, 0);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return ! p->getEngine().isBuilding(); }, qotest::kPatientWaitMs));

    const auto serial = p->getEngine().getNewestJobSerial();
    request (*p, first);
    EXPECT_EQ (p->getEngine().getNewestJobSerial(), serial + 1);
    EXPECT_EQ (loadedKeys (*p),
               "First (EN)|" + juce::String (first) + "|First|" + juce::String (first) + "00|" + juce::String (first)
                   + "|" + juce::String (first) + "|" + juce::String (first) + "00");
    EXPECT_EQ (voiceParameters (*p), "0,2,3");
    ASSERT_TRUE (qotest::settle (*p));

    const auto resource = qotest::currentResource (*p);
    ASSERT_TRUE (resource->modelData->isComplete());
    const auto& config = resource->modelData->config;
    EXPECT_EQ (config.voiceBankIdentifier, juce::String (first));
    EXPECT_EQ (config.modelName, "First");
    EXPECT_TRUE (config.flag);
    EXPECT_EQ (config.singerStyleIndex, 0);
    EXPECT_EQ (config.modelFilePath, "");
    EXPECT_EQ (juce::JSON::toString (config.modelConfig, true).upToFirstOccurrenceOf ("\"PITCH_MODEL\"", false, false),
               "{\"TIMBRE_MODEL\": \"" + juce::String (resource->modelData->fileSet.timbreModelPath)
                   + "\", \"DEFAULT_SINGER_ID\": 2, ");
    EXPECT_EQ (resource->modelData->fileSet.timingSinger, 1);
    EXPECT_TRUE (resource->modelData->fileSet.usePitchModelEncoder);
    EXPECT_FALSE (resource->preComputeData->frameValues.empty());   // the song came with the new voice
    EXPECT_EQ (p->getVoiceIndex(), 2);   // the pin was released when the new resource arrived

    // The same style again: the same models, so no build; the parameters are set again.
    p->setVoiceParameter (5);
    request (*p, first);
    EXPECT_EQ (p->getEngine().getNewestJobSerial(), serial + 1);
    EXPECT_EQ (voiceParameters (*p), "0,2,3");

    // Unloaded: every value empty, the parameters 0 and the empty resource asked for.
    p->getLoadingService().requestSingerStyle ({}, {});
    EXPECT_EQ (loadedKeys (*p), "||||||");
    EXPECT_EQ (voiceParameters (*p), "0,0,0");
    EXPECT_EQ (p->getEngine().getNewestJobSerial(), serial + 2);
    ASSERT_TRUE (qotest::settle (*p));
    EXPECT_FALSE (qotest::currentResource (*p)->modelData->isComplete());
}

TEST_F (LoadingClient, ABuildStillPendingMakesEvenTheSameModelsNew)
{
    auto p = scannedProcessor();
    request (*p, first);
    ASSERT_TRUE (qotest::settle (*p));
    p->setVoiceParameter (7);

    // A sequence build is pending when the same style is asked for again: the pending build may not carry this
    // voice, so the voice builds anew, and the indices rendered stay pinned until it arrives.
    p->getSequenceSourceInfoPostman().loadSequenceSource (
        { SequenceSourceType::File, songFile.getFullPathName().toStdString(), "song", 1, {}, {}, {}, {} },
        SequenceSourceOrigin::Editor, 0);
    const auto serial = p->getEngine().getNewestJobSerial();
    request (*p, first);
    EXPECT_EQ (p->getEngine().getNewestJobSerial(), serial + 1);
    EXPECT_EQ (p->getVoiceIndex(), 7);
    EXPECT_EQ (p->getParameterValue ("voice", -1), 2.0f);
    ASSERT_TRUE (qotest::settle (*p));
    EXPECT_EQ (p->getVoiceIndex(), 2);
}

TEST_F (LoadingClient, ALoadReportedOnAnotherThreadIsAppliedOnTheMessageThreadInOrder)
{
    // A voice renders first, so the unload has a voice to take away whether or not the far voice's job has failed
    // by the time the unload is applied (with no voice rendering or on its way, an unload asks for nothing).
    auto p = scannedProcessor();
    request (*p, first);
    ASSERT_TRUE (qotest::settle (*p));
    VoiceBank::LoadedSingerStyleInfo info;
    info.status = 0;
    info.voiceBankName = "Far";
    info.vdefGuid = "far-vdef";
    info.voiceId = "far-id";
    info.singerStyleGuid = "far-style";
    info.timbreModelPath = "/nowhere.vtbr";
    VoiceBank::LoadedSingerStyleInfo unload;   // status 1
    const auto serial = p->getEngine().getNewestJobSerial();
    const auto shownBefore = loadedKeys (*p);
    std::thread (
        [&]
        {
            p->singerStyleLoaded (info);
            p->singerStyleLoaded (unload);
        })
        .join();
    EXPECT_EQ (loadedKeys (*p), shownBefore);
    EXPECT_EQ (p->getEngine().getNewestJobSerial(), serial);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return p->getEngine().getNewestJobSerial() == serial + 2; }, qotest::kPatientWaitMs));
    EXPECT_EQ (loadedKeys (*p), "||||||");   // the unload came last

    // A report that arrives after the processor is gone does nothing.
    std::thread ([&] { p->singerStyleLoaded (info); }).join();
    p.reset();
    qotest::pumpMessages (30);
}

TEST_F (LoadingClient, ARestoredSingerStyleLoadsAtOnceOrWhenTheScanEnds)
{
    // The question not answered yet: no scan, so the choice waits in the service.
    qotest::ScopedDataUseAnswer unanswered (false, true);
    auto p = qotest::makeProcessor();
    qotest::pumpMessages (30);
    ASSERT_FALSE (p->getLoadingService().getLoadingProcessor().hasScanCompletedOnce());
    const auto choice = choiceState (juce::String (second), juce::String (second) + "00", songFile.getFullPathName());
    p->setStateInformation (choice.getData(), (int) choice.getSize());
    EXPECT_EQ (loadedKeys (*p), "||||||");

    // Answering starts the scan; its end loads the restored choice, without a second restore.
    DataUseAgreement::getInstance().answered = true;
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return p->getLoadedSingerStyleGuid().toString().isNotEmpty(); }, qotest::kPatientWaitMs));
    EXPECT_EQ (p->getLoadedSingerStyleGuid().toString(), juce::String (second) + "00");
    ASSERT_TRUE (qotest::settle (*p));
    const auto resource = qotest::currentResource (*p);
    EXPECT_TRUE (resource->modelData->isComplete());
    EXPECT_EQ (resource->modelData->config.voiceBankIdentifier, juce::String (second));
    EXPECT_EQ (resource->preComputeData->source.filePath, songFile.getFullPathName().toStdString());

    // After the scan a restored choice loads before the restore returns, with the restored sequence.
    const auto other = choiceState (juce::String (first), juce::String (first) + "00", otherSongFile.getFullPathName());
    p->setStateInformation (other.getData(), (int) other.getSize());
    EXPECT_EQ (p->getLoadedSingerStyleGuid().toString(), juce::String (first) + "00");
    ASSERT_TRUE (qotest::settle (*p));
    const auto restored = qotest::currentResource (*p);
    EXPECT_EQ (restored->modelData->config.voiceBankIdentifier, juce::String (first));
    EXPECT_EQ (restored->preComputeData->source.filePath, otherSongFile.getFullPathName().toStdString());

    // The saved state names the choice, and a new processor restores it.
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    auto again = scannedProcessor();
    again->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (again->getLoadedSingerStyleGuid().toString(), juce::String (first) + "00");
    ASSERT_TRUE (qotest::settle (*again));
    EXPECT_EQ (qotest::currentResource (*again)->preComputeData->source.filePath,
               otherSongFile.getFullPathName().toStdString());
}

TEST_F (LoadingClient, TheLogSaysNoVoiceIsConfiguredOnceWhenNoneIsAndNeverWhileOneIsOnItsWay)
{
    const auto noVoiceLines = [] (const qotest::CapturingLogger& log)
    {
        int lines = 0;
        for (const auto& line : log.copy())
            lines += line.startsWith ("Voice not loaded (job ") && line.endsWith ("): no voice configured") ? 1 : 0;
        return lines;
    };
    // Waits while messages stay queued: what the worker and the scan thread post meanwhile runs afterwards, in
    // the order it was posted.
    const auto waitHoldingMessages = [] (const std::function<bool()>& done)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) qotest::kPatientWaitMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    };
    juce::MemoryBlock songOnly;
    {
        auto* object = new juce::DynamicObject();
        const juce::var state (object);
        object->setProperty ("SEQUENCE_FILE_PATH", songFile.getFullPathName());
        const auto text = juce::JSON::toString (state);
        songOnly = { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
    enginetest::VoiceFiles voice;
    juce::MemoryBlock modelFileState;
    {
        const auto configuration = folder.getChildFile ("voice.json");
        configuration.replaceWithText (juce::JSON::toString (voice.config().modelConfig));
        auto state = juce::JSON::parse (songOnly.toString());
        state.getDynamicObject()->setProperty ("MODEL_FILE_PATH", configuration.getFullPathName());
        const auto text = juce::JSON::toString (state);
        modelFileState = { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
    const auto secondChoice =
        choiceState (juce::String (second), juce::String (second) + "00", songFile.getFullPathName());
    const auto emptyChoice = choiceState ({}, {}, songFile.getFullPathName());   // as a state saved with no voice

    enum class Start
    {
        scanned,      // the scan has run: a restored choice is asked for at once
        unanswered,   // the data-use question is open: no scan until the test answers it, as at a first start
        late          // no scan either; the song's job ends, then the scan loads the choice before the message
                      // thread has seen that end: a voice that loads slowly, after the song's result is on its way
    };
    struct Row
    {
        const char* what;
        Start start;
        bool voiceRenders;                // a voice renders before
        const juce::MemoryBlock* state;   // restored; none: the song is opened in the editor
        int linesBeforeScan;              // once the song's job has ended (unanswered only)
        int lines;                        // once everything has settled
        bool voiceLoads;
    };
    const Row rows[] = {
        { "a restored voice named by its model file", Start::scanned, false, &modelFileState, 0, 0, true },
        { "a restored song without the loading service's key", Start::scanned, false, &songOnly, 0, 1, false },
        { "a song opened before any voice was chosen, without a restore", Start::scanned, false, nullptr, 0, 1, false },
        { "an empty saved choice, restored once the scan has run", Start::scanned, false, &emptyChoice, 0, 1, false },
        { "an empty saved choice restored where a voice renders", Start::scanned, true, &emptyChoice, 0, 1, false },
        { "an empty saved choice, restored before the first scan", Start::unanswered, false, &emptyChoice, 1, 1,
          false },
        { "a restored voice that waits for the scan, then loads", Start::unanswered, false, &secondChoice, 0, 0, true },
        { "a restored voice that loads after the song's end is on its way", Start::late, false, &secondChoice, 0, 0,
          true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        qotest::CapturingLogger log;
        std::optional<qotest::ScopedDataUseAnswer> unanswered;
        if (row.start != Start::scanned)
            unanswered.emplace (false, true);
        auto p = row.start == Start::scanned ? scannedProcessor() : qotest::makeProcessor();
        qotest::pumpMessages (30);
        ASSERT_EQ (p->getLoadingService().getLoadingProcessor().hasScanCompletedOnce(), row.start == Start::scanned);
        if (row.voiceRenders)
        {
            request (*p, first);
            ASSERT_TRUE (qotest::settle (*p));
        }

        if (row.state == nullptr)
        {
            SequenceSourceInfo source;
            source.type = SequenceSourceType::File;
            source.filePath = songFile.getFullPathName().toStdString();
            source.trackNumber = 1;
            p->getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
        }
        else
        {
            restoreInto (*p, *row.state);
        }

        if (row.start == Start::unanswered)
        {
            ASSERT_TRUE (buildsEnded (*p, true));   // the song's job has ended without a voice
            qotest::pumpMessages (50);
            EXPECT_EQ (noVoiceLines (log), row.linesBeforeScan) << log.text();
            DataUseAgreement::getInstance().answered = true;   // the first scan starts
        }
        else if (row.start == Start::late)
        {
            // The song's job ends and posts its result; the scan then loads the restored choice and reports it, and
            // only then does the message thread take the song's result, ahead of the load's own step.
            ASSERT_TRUE (waitHoldingMessages ([&] { return p->getEngine().getNumBuildJobs() == 0; }));
            LoadCounter counter;
            p->getLoadingService().addClient (&counter);
            p->getLoadingService().startScanVoiceBank();
            ASSERT_TRUE (waitHoldingMessages ([&] { return counter.scans.load() == 1; }));
            EXPECT_EQ (counter.loads.load(), 1);
            p->getLoadingService().removeClient (&counter);
        }

        if (row.voiceLoads)
        {
            if (row.state != &modelFileState)
            {
                ASSERT_TRUE (qotest::pumpMessagesUntil (
                    [&] { return p->getLoadedSingerStyleGuid().toString() == juce::String (second) + "00"; },
                    qotest::kPatientWaitMs));
            }
            ASSERT_TRUE (qotest::settle (*p));
            EXPECT_TRUE (qotest::currentResource (*p)->modelData->isComplete());
        }
        else
        {
            ASSERT_TRUE (buildsEnded (*p, true));
        }
        if (row.lines > 0)
        {
            EXPECT_TRUE (
                qotest::pumpMessagesUntil ([&] { return noVoiceLines (log) >= row.lines; }, qotest::kPatientWaitMs));
        }
        qotest::pumpMessages (50);
        ASSERT_TRUE (buildsEnded (*p, true));
        EXPECT_EQ (noVoiceLines (log), row.lines) << log.text();

        p.reset();
        if (unanswered)
        {
            unanswered.reset();
            auto& agreement = DataUseAgreement::getInstance();   // as the fixture has it, for the next row
            agreement.agreed = false;
            agreement.answered = true;
            qotest::pumpMessages (20);
        }
    }
}

TEST_F (LoadingClient, ARestoredChoiceThatCannotLoadYetIsSavedAsItCameAndLoadsOnceAScanFindsIt)
{
    struct Case
    {
        const char* what;
        bool answered;          // the data-use question answered before (a scan ran)
        bool firstRenders;      // "First", with a second style, renders when the state is restored
        int singerStyleIndex;   // the state's "singerStyle" (-1: no parameters in the state)
        juce::String vdefGuid, styleGuid;
        bool installLater;   // "Third" is installed afterwards and a scan finds it
    };
    const juce::String thirdVdef (third), thirdStyle = juce::String (third) + "00";
    const Case cases[] = {
        { "a voice that is not installed", true, false, -1, thirdVdef, thirdStyle, true },
        { "a voice that is not installed while another renders, the state at another style index", true, true, 1,
          thirdVdef, thirdStyle, true },
        { "GUID texts that name nothing, with characters XML escapes", true, true, -1,
          juce::CharPointer_UTF8 ("vdef & <\xc3\xbc> \"q\" \xe2\x80\x94 '1'"), "style>2&amp;", false },
        { "an installed voice before the data-use question is answered (no scan runs)", false, false, 0,
          juce::String (second), juce::String (second) + "00", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        installed.install ({ doubleVoice (first, "First", 0x0302), doubleVoice (second, "Second", 0x0100) });
        qotest::ScopedDataUseAnswer answer (c.answered, false);
        auto p = c.answered ? scannedProcessor() : qotest::makeProcessor();
        if (c.firstRenders)
        {
            addSecondStyle (*p, first, 1);
            request (*p, first);
            ASSERT_TRUE (qotest::settle (*p));
        }
        auto state = choiceState (c.vdefGuid, c.styleGuid);
        if (c.singerStyleIndex >= 0)
            state = withSingerStyleParameter (state, c.singerStyleIndex);
        const auto original = loadingStateOf (state);

        restoreInto (*p, state);
        qotest::pumpMessages (50);
        const auto saved = saveOf (*p);
        EXPECT_EQ (loadingStateOf (saved), original) << loadingStateOf (saved).toString();
        if (c.firstRenders)
        {
            // Nothing was loaded in the restored choice's place: "First" still renders and is shown.
            EXPECT_EQ (shownVoice (*p), "First (EN)|First|" + juce::String (first) + "00");
            EXPECT_EQ (qotest::currentResource (*p)->modelData->config.voiceBankIdentifier, juce::String (first));
        }

        // A fresh processor restores the saved choice and saves it again as it came.
        auto again = c.answered ? scannedProcessor() : qotest::makeProcessor();
        restoreInto (*again, saved);
        qotest::pumpMessages (50);
        EXPECT_EQ (loadingStateOf (saveOf (*again)), original);

        if (c.installLater)
        {
            installed.install ({ doubleVoice (first, "First", 0x0302), doubleVoice (second, "Second", 0x0100),
                                 doubleVoice (third, "Third", 0x0001) });
            again->getLoadingService().startScanVoiceBank();
        }
        else if (! c.answered)
        {
            DataUseAgreement::getInstance().answered = true;   // the first scan starts
        }
        if (c.installLater || ! c.answered)
        {
            ASSERT_TRUE (qotest::pumpMessagesUntil (
                [&] { return again->getLoadedSingerStyleGuid().toString() == c.styleGuid; }, qotest::kPatientWaitMs));
            ASSERT_TRUE (qotest::settle (*again));
            EXPECT_EQ (qotest::currentResource (*again)->modelData->config.voiceBankIdentifier, c.vdefGuid);
            EXPECT_EQ (loadingStateOf (saveOf (*again)), original);
        }
    }
}

TEST_F (LoadingClient, AnotherChoiceReplacesTheRestoredOneThatWaits)
{
    auto p = scannedProcessor();
    restoreInto (*p, choiceState (juce::String (third), juce::String (third) + "00"));

    // The user picks a voice: the state names it, and a later scan no longer loads the restored one.
    request (*p, second);
    ASSERT_TRUE (qotest::settle (*p));
    const auto secondChoice = loadingStateOf (choiceState (juce::String (second), juce::String (second) + "00"));
    EXPECT_EQ (loadingStateOf (saveOf (*p)), secondChoice);
    installed.install ({ doubleVoice (first, "First", 0x0302), doubleVoice (second, "Second", 0x0100),
                         doubleVoice (third, "Third", 0x0001) });
    LoadCounter counter;
    p->getLoadingService().addClient (&counter);
    p->getLoadingService().startScanVoiceBank();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return counter.scans.load() == 1; }, qotest::kPatientWaitMs));
    qotest::pumpMessages (50);
    EXPECT_EQ (counter.loads.load(), 0);
    EXPECT_EQ (p->getLoadedSingerStyleGuid().toString(), juce::String (second) + "00");
    EXPECT_EQ (loadingStateOf (saveOf (*p)), secondChoice);
    p->getLoadingService().removeClient (&counter);
}

TEST_F (LoadingClient, AVoiceThatFailsToBuildLeavesTheVoiceThatRendersNamedAndSaysWhy)
{
    enum class Before
    {
        nothing,    // no voice was loaded
        rendered,   // "First" renders
        onItsWay    // "First" is built and waits for the audio thread, which has run no block since
    };
    const juce::String firstShown = "First (EN)|First|" + juce::String (first) + "00";
    struct Case
    {
        const char* what;
        Before before;
        juce::String shown, parameters;
    };
    const Case cases[] = {
        { "with no voice before", Before::nothing, "||", "0,0,0" },
        { "after a voice that renders", Before::rendered, firstShown, "0,2,3" },
        { "after a voice still on its way to the audio thread", Before::onItsWay, firstShown, "0,2,3" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        installed.install ({ doubleVoice (first, "First", 0x0302), doubleVoice (second, "Second", 0x0100) });
        auto p = scannedProcessor();
        p->getSequenceSourceInfoPostman().loadSequenceSource (
            { SequenceSourceType::File, songFile.getFullPathName().toStdString(), "song", 1, {}, {}, {}, {} },
            SequenceSourceOrigin::Editor, 0);
        ASSERT_TRUE (buildsEnded (*p, true));
        if (c.before == Before::rendered)
        {
            request (*p, first);
            ASSERT_TRUE (qotest::settle (*p));
        }
        else if (c.before == Before::onItsWay)
        {
            request (*p, first);
            ASSERT_TRUE (buildsEnded (*p, false));
        }
        const auto before = qotest::currentResource (*p);

        // "Second"'s timbre model file is damaged after the scan found it.
        const auto timbre = installed.installation.baseFolder (second).getChildFile ("voice/voice.vtbr");
        ASSERT_TRUE (timbre.existsAsFile());
        ASSERT_TRUE (timbre.replaceWithText ("\x01\x02 not a model"));
        request (*p, second);
        EXPECT_EQ (shownVoice (*p), "Second (EN)|Second|" + juce::String (second) + "00");   // while it builds
        ASSERT_TRUE (buildsEnded (*p, c.before != Before::onItsWay));
        qotest::pumpMessages (30);

        EXPECT_EQ (shownVoice (*p), c.shown);
        EXPECT_EQ (voiceParameters (*p), c.parameters);
        const auto alert = p->getEditorStateTree()[Keys::alertMessage.name].toString();
        EXPECT_TRUE ((bool) p->getEditorStateTree()[Keys::isShowAlertComponent.name]);
        EXPECT_TRUE (alert.contains ("\"Second\"")) << alert;
        EXPECT_TRUE (alert.contains (timbre.getFullPathName())) << alert;
        EXPECT_TRUE (alert.contains ("damaged")) << alert;
        EXPECT_EQ (qotest::currentResource (*p), before);   // nothing replaced what renders

        if (c.before != Before::nothing)
        {
            // "First" renders with its own singers, not those of the voice that failed nor those it replaced.
            ASSERT_TRUE (qotest::pumpMessagesUntil (
                [&]
                {
                    juce::AudioBuffer<float> buffer (2, 256);
                    juce::MidiBuffer midi;
                    p->processBlock (buffer, midi);
                    const auto current = qotest::currentResource (*p);
                    return current != nullptr && current->modelData->config.voiceBankIdentifier == juce::String (first);
                },
                qotest::kPatientWaitMs));
            EXPECT_EQ (p->getVoiceIndex(), 2);
            EXPECT_EQ (p->getStyleIndex(), 3);
            EXPECT_EQ (shownVoice (*p), c.shown);
            EXPECT_EQ (p->getEditorStateTree()[Keys::dornLoadedSingerStyleImagePath.name].toString(),
                       installed.installation.componentFolder (first).getChildFile ("image.png").getFullPathName());
            p->setVoiceParameter (7);   // nothing holds the indices of another resource any more
            EXPECT_EQ (p->getVoiceIndex(), 7);
            p->setVoiceParameter (2);

            // A later build keeps them, and the alert, which stays until the user closes it.
            p->getSequenceSourceInfoPostman().loadSequenceSource (
                { SequenceSourceType::File, otherSongFile.getFullPathName().toStdString(), "other", 1, {}, {}, {}, {} },
                SequenceSourceOrigin::Editor, 0);
            ASSERT_TRUE (qotest::settle (*p));
            qotest::pumpMessages (30);
            EXPECT_EQ (qotest::currentResource (*p)->modelData->config.voiceBankIdentifier, juce::String (first));
            EXPECT_EQ (p->getVoiceIndex(), 2);
            EXPECT_EQ (p->getStyleIndex(), 3);
            EXPECT_EQ (shownVoice (*p), c.shown);
            EXPECT_TRUE ((bool) p->getEditorStateTree()[Keys::isShowAlertComponent.name]);
            EXPECT_EQ (p->getEditorStateTree()[Keys::alertMessage.name].toString(), alert);
        }
    }
}

TEST_F (LoadingClient, TheVoiceFailureAlertStaysUntilClosedOrAVoiceIsChosenAgainAndSpeaksTheUsersLanguage)
{
    auto p = scannedProcessor();
    p->getSequenceSourceInfoPostman().loadSequenceSource (
        { SequenceSourceType::File, songFile.getFullPathName().toStdString(), "song", 1, {}, {}, {}, {} },
        SequenceSourceOrigin::Editor, 0);
    request (*p, first);
    ASSERT_TRUE (qotest::settle (*p));
    const auto timbre = installed.installation.baseFolder (second).getChildFile ("voice/voice.vtbr");
    ASSERT_TRUE (timbre.replaceWithText ("\x01\x02 not a model"));
    auto& tree = p->getEditorStateTree();
    const auto alertShown = [&] { return (bool) tree[Keys::isShowAlertComponent.name]; };
    const auto alertText = [&] { return tree[Keys::alertMessage.name].toString(); };
    const auto failSecond = [&]
    {
        request (*p, second);
        EXPECT_TRUE (buildsEnded (*p, true));
        qotest::pumpMessages (30);
    };
    const auto buildAnotherSong = [&]
    {
        p->getSequenceSourceInfoPostman().loadSequenceSource (
            { SequenceSourceType::File, otherSongFile.getFullPathName().toStdString(), "other", 1, {}, {}, {}, {} },
            SequenceSourceOrigin::Editor, 0);
        EXPECT_TRUE (qotest::settle (*p));
        qotest::pumpMessages (30);
    };

    failSecond();
    ASSERT_TRUE (alertShown());
    const auto failure = alertText();
    EXPECT_TRUE (failure.startsWith ("The singer style \"Second\" could not be loaded: ")) << failure;

    // The newest build's own error joins it, and a later build without one leaves the failure alone.
    RozovAREngine::RenderResourceBuildResult failed;
    failed.jobSerial = p->getEngine().getNewestJobSerial();
    failed.errorText = "Get exception from encoding process.";
    p->renderResourceBuilt (failed);
    qotest::pumpMessages (30);
    EXPECT_EQ (alertText(), failure + "\n\nGet exception from encoding process.");
    buildAnotherSong();
    EXPECT_TRUE (alertShown());
    EXPECT_EQ (alertText(), failure);

    // Closed by the user (the alert's button clears the key): later builds bring nothing back.
    tree.setProperty (Keys::isShowAlertComponent.name, false, nullptr);
    buildAnotherSong();
    EXPECT_FALSE (alertShown());

    // A voice chosen again closes the alert at once, before its build ends.
    failSecond();
    ASSERT_TRUE (alertShown());
    request (*p, first);
    EXPECT_FALSE (alertShown());
    ASSERT_TRUE (qotest::settle (*p));
    qotest::pumpMessages (30);
    EXPECT_FALSE (alertShown());

    // The text comes from the language table in force; a table without it gives the English text, never none.
    struct Translation
    {
        const char* keys;
        juce::String expected;
    };
    const juce::String reason =
        failure.fromFirstOccurrenceOf (" could not be loaded: ", false, false).dropLastCharacters (1);
    const Translation translations[] = {
        { "\"VoiceLoadErrorMessage\": \"{reason} : le style \\\"{style}\\\" n'a pas pu \xc3\xaatre charg\xc3\xa9\"\n",
          reason
              + juce::String (juce::CharPointer_UTF8 (" : le style \"Second\" n'a pas pu \xc3\xaatre charg\xc3\xa9")) },
        { "\"CommonOk\": \"D'accord\"\n", failure },
    };
    struct TableInForceAgainAtTheEnd
    {
        ~TableInForceAgainAtTheEnd() { QO::installTranslationTable(); }
    } tableAgain;
    for (const auto& t : translations)
    {
        SCOPED_TRACE (t.keys);
        juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
            juce::String ("language: fr\ncountries: fr\n\n") + juce::String (juce::CharPointer_UTF8 (t.keys)), true));
        failSecond();
        EXPECT_EQ (alertText(), t.expected);
        request (*p, first);
        ASSERT_TRUE (qotest::settle (*p));
    }
}

TEST_F (LoadingClient, TheHostsSingerStylePicksAStyleOfTheLoadedVoiceWithOneLoad)
{
    enum class Who
    {
        hostOnMessageThread,
        hostOnAnotherThread,
        panel
    };
    struct Case
    {
        const char* what;
        Who who;
        int timingSinger;   // 1 keeps the first style's models, 0 needs a build
    };
    const Case cases[] = {
        { "the host, same models", Who::hostOnMessageThread, 1 },
        { "the host, new models", Who::hostOnMessageThread, 0 },
        { "host automation on another thread", Who::hostOnAnotherThread, 1 },
        { "the panel's request, same models", Who::panel, 1 },
        { "the panel's request, new models", Who::panel, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = scannedProcessor();
        addSecondStyle (*p, first, c.timingSinger);
        request (*p, first);
        ASSERT_TRUE (qotest::settle (*p));
        LoadCounter counter;
        p->getLoadingService().addClient (&counter);

        auto* singerStyle = p->getParameter (juce::StringRef ("singerStyle"));
        const auto setSingerStyle = [singerStyle]
        { singerStyle->setValueNotifyingHost (singerStyle->convertTo0to1 (1.0f)); };
        switch (c.who)
        {
            case Who::hostOnMessageThread: setSingerStyle(); break;
            case Who::hostOnAnotherThread: std::thread (setSingerStyle).join(); break;
            case Who::panel:
                p->getLoadingService().requestSingerStyle (juce::String (first), juce::String (first) + "01");
                break;
        }
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&] { return p->getLoadedSingerStyleGuid().toString() == juce::String (first) + "01"; },
            qotest::kPatientWaitMs));
        ASSERT_TRUE (qotest::settle (*p));
        qotest::pumpMessages (100);   // room for a second request, were one made

        EXPECT_EQ (counter.loads.load(), 1);
        EXPECT_EQ (shownVoice (*p), "First (EN)|First Soft|" + juce::String (first) + "01");
        EXPECT_EQ (voiceParameters (*p), "1,5,6");
        EXPECT_EQ (p->getVoiceIndex(), 5);   // what the audio thread renders with
        EXPECT_EQ (p->getStyleIndex(), 6);
        EXPECT_EQ (qotest::currentResource (*p)->modelData->config.singerStyleIndex, c.timingSinger == 1 ? 0 : 1);
        p->getLoadingService().removeClient (&counter);
    }

    // An unload sets "singerStyle" back to 0: that asks for no style of the voice unloaded.
    auto p = scannedProcessor();
    addSecondStyle (*p, first, 1);
    p->getLoadingService().requestSingerStyle (juce::String (first), juce::String (first) + "01");
    ASSERT_TRUE (qotest::settle (*p));
    LoadCounter counter;
    p->getLoadingService().addClient (&counter);
    p->getLoadingService().requestSingerStyle ({}, {});
    ASSERT_TRUE (qotest::settle (*p));
    qotest::pumpMessages (100);
    EXPECT_EQ (counter.loads.load(), 1);
    EXPECT_EQ (shownVoice (*p), "||");
    EXPECT_FALSE (qotest::currentResource (*p)->modelData->isComplete());
    p->getLoadingService().removeClient (&counter);
}

}   // namespace voiceBankClientTest
