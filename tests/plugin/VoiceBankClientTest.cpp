// The processor as the voice-bank loading service's client: installed voices found by a scan, a singer style
// loaded into the engine (new models, the same models, an unload), loads reported on another thread, and a
// singer style restored before and after a scan.
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/SungSong.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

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
    const std::string first = voicegen::voiceIdForSeed (101), second = voicegen::voiceIdForSeed (102);
};
}   // namespace

TEST_F (LoadingClient, AnInstalledSingerStyleLoadsItsModelsAndPublishesTheVoice)
{
    auto p = scannedProcessor();
    p->getSequenceSourceInfoPostman().loadSequenceSource (
        { SequenceSourceType::File, songFile.getFullPathName().toStdString(), "song", 1, {}, {}, {} },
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
        { SequenceSourceType::File, songFile.getFullPathName().toStdString(), "song", 1, {}, {}, {} },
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
    auto p = scannedProcessor();
    VoiceBank::LoadedSingerStyleInfo info;
    info.status = 0;
    info.voiceBankName = "Far";
    info.vdefGuid = "far-vdef";
    info.voiceId = "far-id";
    info.singerStyleGuid = "far-style";
    info.timbreModelPath = "/nowhere.vtbr";
    VoiceBank::LoadedSingerStyleInfo unload;   // status 1
    const auto serial = p->getEngine().getNewestJobSerial();
    std::thread (
        [&]
        {
            p->singerStyleLoaded (info);
            p->singerStyleLoaded (unload);
        })
        .join();
    EXPECT_EQ (loadedKeys (*p), "||||||");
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

}   // namespace voiceBankClientTest
