// The picker's lip-sync animation across a saved and restored editor state: whether it plays is one of the
// editor's saved keys, so a user's stop survives the save, and a restore into an open picker starts or stops it.
#include "plugin/EditorState.h"
#include "ui/UiStateKeys.h"
#include "ui/voicebank/VoiceBankSelectorComponent.h"

#include "tests/support/MessagePump.h"
#include "tests/voicebank/VoiceBankTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace Keys = QO::UiStateKeys;

/** The live trees as the processor makes them, each key at its default. */
struct LiveTrees
{
    QO::UiState::Trees made = QO::UiState::createTrees();
    juce::ValueTree& editor = made.editor;
    juce::ValueTree& lyric = made.lyricEditor;
};

TEST (PickerEditorState, TheAnimationsPlayingKeySurvivesASavedAndRestoredEditorState)
{
    // One voice bank with an animation.
    const std::string id = voicegen::voiceIdForSeed (930);
    qotest::ScannedColouredBanks banks;
    banks.install ({ { id, "Alto", juce::Colours::red, 4 } });
    ASSERT_NO_FATAL_FAILURE (banks.scan());
    auto& service = banks.service;

    /** A picker on these trees showing the voice bank's animation, loaded. */
    const auto pickerShowingTheAnimation = [&] (LiveTrees& trees)
    {
        auto selector = std::make_unique<VoiceBankSelectorComponent> (service, trees.editor);
        selector->setSize (780, 292);
        selector->voiceBankCardClicked (juce::String (id));
        auto& player = selector->getLipSyncPlayer();
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return player.isVisible() && ! player.isLoading(); }, 60000));
        qotest::pumpMessages (10);
        return selector;
    };

    // Playing by default; the user stops it (what a click on it writes), and the editor state is saved.
    juce::MemoryBlock saved;
    {
        LiveTrees trees;
        auto selector = pickerShowingTheAnimation (trees);
        EXPECT_TRUE (selector->getLipSyncPlayer().isTimerRunning());
        QO::UiState::write (trees.editor, Keys::isPlayingVmotPlayer, false);
        qotest::pumpMessages (10);
        EXPECT_FALSE (selector->getLipSyncPlayer().isTimerRunning());
        saved = EditorState::build (trees.editor, trees.lyric);
    }

    // Restored into a fresh editor's trees: the picker opens with the animation stopped.
    LiveTrees trees;
    ASSERT_TRUE (EditorState::restore (saved.getData(), (int) saved.getSize(), trees.editor, trees.lyric));
    EXPECT_EQ (trees.editor[Keys::isPlayingVmotPlayer.name], juce::var (false));
    auto selector = pickerShowingTheAnimation (trees);
    auto& player = selector->getLipSyncPlayer();
    EXPECT_FALSE (player.isTimerRunning());

    // A state saved playing, restored into the open picker, starts it; the stopped one stops it again.
    LiveTrees playing;
    const auto playingBlock = EditorState::build (playing.editor, playing.lyric);
    for (const auto& [block, plays] : { std::pair { playingBlock, true }, std::pair { saved, false } })
    {
        ASSERT_TRUE (EditorState::restore (block.getData(), (int) block.getSize(), trees.editor, trees.lyric));
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return player.isTimerRunning() == plays; }, 60000))
            << "restored " << (plays ? "playing" : "stopped");
        EXPECT_EQ ((bool) trees.editor[Keys::isPlayingVmotPlayer.name], plays);
    }
}
}   // namespace
