// An editor left alone: nothing is rendered while no musical view is shown (the compact layout, a hidden editor, a
// minimised window), and in the framework's standalone window a song restored at start-up stands still, unsung,
// while its device runs and nothing plays.
#include "tests/engine/support/VoiceFiles.h"
#include "tests/plugin/editor/EditorWindowSupport.h"
#include "tests/support/PacedDevice.h"
#include "tests/support/SungSong.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <functional>

namespace
{
namespace Keys = QO::UiStateKeys;
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;

using IdleEditor = qotest::EditorWindowFixture;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
}   // namespace

TEST_F (IdleEditor, NoFrameIsRenderedWhileNoMusicalViewIsShown)
{
    open();
    setKey (Keys::isEnableVisualize, true);
    auto& view = editor->getMusicalView();
    const auto rendered = [&] { return view.getRenderedFrameCount(); };
    const auto framesCome = [&] (uint32_t count)
    {
        const auto from = rendered();
        return pumpMessagesUntil ([&] { return rendered() >= from + count; }, 120000);
    };

    // Ten frames of the visual layout on this machine now: the frames that must not come are waited for twice as
    // long.
    ASSERT_TRUE (framesCome (1)) << "the visual layout rendered nothing";
    const auto start = nowMs();
    ASSERT_TRUE (framesCome (10)) << "the visual layout rendered fewer than ten frames";
    const double visualMs = nowMs() - start;
    const int quietMs = (int) std::max (500.0, 2.0 * visualMs);
    const auto noFrameComes = [&] (const char* what)
    {
        const auto from = rendered();
        pumpMessages (quietMs);
        EXPECT_EQ (rendered(), from) << what << ": " << (rendered() - from) << " frames in " << quietMs
                                     << " ms; the visual layout rendered 10 in " << visualMs << " ms";
    };

    struct Case
    {
        const char* what;
        std::function<void()> hide, show;
        std::function<bool()> hidden;
    };
    const Case cases[] = {
        { "the compact layout",
          [&] { setKey (Keys::isEnableVisualize, false); },
          [&] { setKey (Keys::isEnableVisualize, true); },
          [&] { return ! view.visualizeEnabled.load() && view.getLayoutMode() == 1; } },
        { "a hidden editor",
          [&] { editor->setVisible (false); },
          [&] { editor->setVisible (true); },
          [&] { return ! editor->isShowing() && ! view.isDrawing(); } },
        { "a minimised window",
          [&] { qotest::setMinimisedAsAWindowManagerDoes (*editor, true); },
          [&] { qotest::setMinimisedAsAWindowManagerDoes (*editor, false); },
          [&] { return ! editor->isShowing() && ! view.isDrawing(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.hide();
        ASSERT_TRUE (pumpMessagesUntil (c.hidden, 60000));
        noFrameComes (c.what);
        // The panel is still there in the compact layout, drawn without the view's context.
        if (view.getLayoutMode() == 1)
        {
            EXPECT_TRUE (controller().isShowing());
        }
        c.show();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->isShowing() && view.isDrawing(); }, 60000));
        EXPECT_TRUE (framesCome (10)) << "shown again, the view rendered fewer than ten frames";
    }
}

TEST_F (IdleEditor, ARestoredSongStandsStillInTheStandaloneWindowUntilItIsPlayed)
{
    // A song of 4 s at 120 beats a minute: a bar's rest, then three notes.
    qotest::SungSong song;
    song.notes = { { -1, 2 }, { 60, 2 }, { 64, 2 }, { 67, 2 } };
    const auto folder = qotest::uniqueTempFolder ("qo-idle-restore");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("song.musicxml");
    ASSERT_TRUE (file.replaceWithText (song.toMusicXml()));
    enginetest::VoiceFiles voice;
    const auto configuration = folder.getChildFile ("voice.json");
    ASSERT_TRUE (configuration.replaceWithText (juce::JSON::toString (voice.config().modelConfig)));

    // A session with the song and its voice, and the state its quit saves (the voice named in it directly).
    ASSERT_TRUE (qotest::loadVoiceAndSequence (
        *processor, voice,
        { SequenceSourceType::File, file.getFullPathName().toStdString(), "song.musicxml", 1, {}, {}, {}, {} }));
    const double songEnd = (double) qotest::currentResource (*processor)->preComputeData->frameValues.size() * 0.005;
    ASSERT_GT (songEnd, 3.0);
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    auto parsed = juce::JSON::parse (block.toString());
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);
    object->setProperty ("VOICEBANK_LOADING_SERVICE_STATE", juce::String());
    object->setProperty ("MODEL_FILE_PATH", configuration.getFullPathName());
    object->setProperty ("MODEL_NAME", "style");
    const auto state = juce::JSON::toString (parsed);

    // The restart: a new instance under the standalone wrapper takes the state, and the framework's player, whose
    // play head is the standalone window's, plays it through a device at real-time pace with the editor open.
    processor.reset();
    processor = qotest::makeProcessorUnder (juce::AudioProcessor::wrapperType_Standalone);
    setKey (Keys::isShownDataUseAgreementDialog, false);
    processor->setStateInformation (state.toRawUTF8(), (int) state.getNumBytesAsUTF8());
    juce::AudioProcessorPlayer player;
    player.setProcessor (processor.get());
    qotest::PacedDevice device (nullptr, (int) songEnd + 60);
    device.open (0, 3, qotest::pacedSampleRate, qotest::pacedBlockSize);
    struct Stop
    {
        ~Stop()
        {
            device.close();
            player.setProcessor (nullptr);
        }
        qotest::PacedDevice& device;
        juce::AudioProcessorPlayer& player;
    } stop { device, player };
    device.start (&player);
    open();
    auto& view = editor->getMusicalView();
    auto& engine = processor->getEngine();

    // The frames after the song's first that the engine has synthesised: what the view draws as sung. A stopped
    // transport goes on synthesising (silently, without Keep) the frame it stands on.
    const auto sungFrames = [&]
    {
        MusicalViewData snapshot;
        processor->getMusicalViewData (&view, snapshot);
        if (snapshot.frameInfos == nullptr || snapshot.frameInfos->empty())
            return 0;
        return (int) std::count_if (snapshot.frameInfos->begin() + 1, snapshot.frameInfos->end(),
                                    [] (const auto& f) { return f.renderedAtMs != 0; });
    };

    // The song is built and current; the device's clock passes the song's end and a second more, and the view
    // draws on.
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            const auto c = qotest::currentResource (*processor);
            return c != nullptr && ! c->preComputeData->frameValues.empty() && ! engine.isBuilding();
        },
        120000))
        << "the restored song was never built";
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return (double) device.getNumKept() >= (songEnd + 1.0) * qotest::pacedSampleRate; }, 120000));
    const auto frames = view.getFrameCount();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return view.getFrameCount() >= frames + 10; }, 120000));

    // Nothing moved and nothing was sung.
    EXPECT_FALSE (engine.isPlaying());
    EXPECT_EQ (engine.getPlayTime(), 0.0);
    EXPECT_EQ (view.getDisplayPlaySeconds(), 0.0f);
    EXPECT_NEAR (view.getDrawnPlayPosition(), 0.0f, 1e-3f);
    EXPECT_EQ (sungFrames(), 0);

    // Played from the transport emulator, the song moves and is sung.
    auto& emulator = processor->getDebugTools().getTransportEmulator();
    emulator.enabled = true;
    emulator.playing = true;
    emulator.requestResetToZero();
    EXPECT_TRUE (pumpMessagesUntil (
        [&] { return engine.isPlaying() && view.getDrawnPlayPosition() > 1.0f && sungFrames() > 100; }, 120000))
        << "played at " << engine.getPlayTime() << " s, drawn at " << view.getDrawnPlayPosition() << " s, "
        << sungFrames() << " frames sung";
    close();
    folder.deleteRecursively();
}
