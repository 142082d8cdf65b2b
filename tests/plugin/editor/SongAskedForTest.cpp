// The lyric panel while a song the user asked for is on its way, in the editor window as a user meets it: a song is
// open with a line retyped, another song is chosen in the panel's file chooser, and before it has come the user
// clicks a line of the song shown, selects its text, types and confirms. Nothing typed then reaches a line: a click
// opens no row, the rows are greyed, a line typed when the song was chosen went to its own song before the other was
// asked for, the song chosen always comes with its own lines, and the song left comes back with the lines it had. A
// line being typed when its song's file is read again (it changed on disk) goes to the song before the file is read.
// The tests play the audio thread: a song comes exactly when they run its blocks.
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorView.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/plugin/editor/EditorWindowSupport.h"
#include "tests/support/SungSong.h"

#include <gtest/gtest.h>

#include <vector>

namespace songAskedForTest
{
namespace
{
using qotest::pumpMessages;
namespace Keys = QO::UiStateKeys;

std::string shown (const juce::StringArray& lines)
{
    return lines.joinIntoString (" | ").toStdString();
}

/** The brightest text of a row of the list, as drawn (the row's edit marker at its left edge left out). */
int brightestOf (juce::ListBox& list, int row)
{
    const auto area = list.getRowPosition (row, true).withTrimmedLeft (2);
    const auto picture = list.createComponentSnapshot (area, true, 1.0f);
    int brightest = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            brightest = std::max (brightest, c.getRed() + c.getGreen() + c.getBlue());
        }
    return brightest;
}

class SongAskedFor : public qotest::EditorWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        qotest::SungSong s;
        s.lyric = "la";
        s.notes = { { -1, 1 }, { 60, 1 }, { 62, 1 }, { 64, 1 }, { 65, 1 }, { -1, 1 } };
        ASSERT_TRUE (song.replaceWithText (s.toMusicXml()));
        s.lyric = "no";
        s.notes = { { -1, 1 }, { 67, 1 }, { 69, 1 }, { -1, 1 } };
        ASSERT_TRUE (otherSong.replaceWithText (s.toMusicXml()));

        enableControls();
        open();
        processor->getEngine().requestBuildWithConfig (voice.config());
        ASSERT_TRUE (qotest::settle (*processor));
        setKey (Keys::dornLoadedVoiceBankGUID, "a-voice");   // step 2 needs a voice
        ASSERT_NO_FATAL_FAILURE (openSong (song));
        ASSERT_EQ (shown (lines()), shown (songLines));
        ASSERT_TRUE (input->retypeListRow (list(), 1, "[l-uw]"));
        ASSERT_TRUE (qotest::settle (*processor));
        pumpMessages (50);
        ASSERT_EQ (shown (lines()), shown (editedLines));
    }

    void TearDown() override
    {
        close();
        folder.deleteRecursively();
    }

    juce::ListBox& list() { return editor->getLyricEditorView().getListBox(); }
    juce::StringArray lines() { return editor->getLyricEditorView().getListBoxModel().getLines(); }
    juce::Label* rowLabel (int row) { return dynamic_cast<juce::Label*> (list().getComponentForRowNumber (row)); }
    bool asked() { return processor->getLyricEditorModel().getDialog().isShowing(); }

    /** Chooses a song and waits until it has come. */
    void openSong (const juce::File& file)
    {
        ASSERT_NO_FATAL_FAILURE (chooseSong (file));
        ASSERT_TRUE (qotest::settle (*processor));
        pumpMessages (50);
    }

    /** The song chosen comes: the audio thread takes its render, and the panel hears of it. */
    void comes()
    {
        ASSERT_TRUE (qotest::settle (*processor));
        pumpMessages (50);
    }

    /** A click on a row of the song shown, its text selected and a line typed, as the user starts retyping it. */
    void clickAndType (int row)
    {
        auto* label = rowLabel (row);
        ASSERT_NE (label, nullptr);
        input->click (*label, { 20.0f, 8.0f });
        input->settle();
        input->key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        input->type ("[k-a]");
        input->settle();
    }

    void pressReturn()
    {
        input->key (juce::KeyPress (juce::KeyPress::returnKey));
        input->settle();
        pumpMessages (50);
    }

    const juce::File folder = qotest::uniqueTempFolder ("qo-song-asked-for");
    const juce::File song = folder.getChildFile ("song.musicxml"), otherSong = folder.getChildFile ("other.musicxml");
    enginetest::VoiceFiles voice;
    const juce::StringArray songLines { "l-aa", "l-aa", "l-aa", "l-aa" };
    const juce::StringArray editedLines { "l-aa", "l-uw", "l-aa", "l-aa" };
    const juce::StringArray otherLines { "n-ow", "n-ow" };
};
}   // namespace

TEST_F (SongAskedFor, NothingTypedWhileItIsOnItsWayGoesAstrayAndItAlwaysComes)
{
    // Each order begins with the song shown and its line 1 retyped; the line typed is "k-a" on line 0.
    enum class Order
    {
        returnBeforeItComes,   // a line clicked after the chooser's Open, typed and confirmed before the song comes
        comesWhileTyping,      // the same, with the song coming between the typing and Return
        openWhenChosen         // a line typed when step 2 is clicked, Return pressed once the song has come
    };
    struct Case
    {
        const char* what;
        Order order;
        juce::StringArray leftWith;   // the lines the song left has when it comes again
    };
    const Case cases[] = {
        { "a line clicked, typed and confirmed before the song chosen comes", Order::returnBeforeItComes,
          editedLines },
        { "a line clicked and typed, the song chosen comes, then Return", Order::comesWhileTyping, editedLines },
        { "a line typed when step 2 is clicked, Return once the song chosen has come", Order::openWhenChosen,
          { "k-a", "l-uw", "l-aa", "l-aa" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_NE (rowLabel (2), nullptr);
        const int enabledText = brightestOf (list(), 2);
        if (c.order == Order::openWhenChosen)
        {
            ASSERT_NO_FATAL_FAILURE (clickAndType (0));
        }
        ASSERT_NO_FATAL_FAILURE (chooseSong (otherSong));
        if (c.order == Order::openWhenChosen)
        {
            // The line typed went to its own song as the focus left it; the next row, which opened for typing to go
            // on, was closed as the song was asked for.
            for (int row = 0; row < lines().size(); ++row)
                EXPECT_FALSE (rowLabel (row)->isBeingEdited()) << "row " << row;
            EXPECT_EQ (shown (lines()), shown (c.leftWith));
        }
        else
        {
            // A click on a row opens nothing while the song is on its way; the rows are greyed, as during play.
            ASSERT_NO_FATAL_FAILURE (clickAndType (0));
            EXPECT_FALSE (rowLabel (0)->isBeingEdited()) << "a row opened while another song is on its way";
            EXPECT_FALSE (list().isEnabled());
            EXPECT_LT (brightestOf (list(), 2), enabledText) << "the rows are not greyed";
        }
        if (c.order == Order::returnBeforeItComes)
            pressReturn();
        ASSERT_NO_FATAL_FAILURE (comes());
        if (c.order != Order::returnBeforeItComes)
            pressReturn();
        ASSERT_TRUE (qotest::settle (*processor));
        pumpMessages (50);

        // The song chosen came, with its own lines, and takes edits.
        EXPECT_EQ (shown (qotest::sungLines (*processor)), shown (otherLines)) << "the song chosen did not come";
        EXPECT_EQ (shown (lines()), shown (otherLines));
        EXPECT_TRUE (list().isEnabled());
        EXPECT_FALSE (asked());

        // The song left comes back with the lines it had, and keeps them.
        ASSERT_NO_FATAL_FAILURE (openSong (song));
        ASSERT_TRUE (asked());
        EXPECT_EQ (shown (lines()), shown (c.leftWith));
        auto& dialog = processor->getLyricEditorModel().getDialog();
        input->click (dialog.getEditedButton());
        input->settle();
        ASSERT_TRUE (qotest::settle (*processor));
        pumpMessages (50);
        EXPECT_EQ (shown (qotest::sungLines (*processor)), shown (c.leftWith));

        // The next order starts from the song with line 1 retyped.
        if (lines() != editedLines)
        {
            ASSERT_TRUE (input->retypeListRow (list(), 0, "[l-aa]"));
            ASSERT_TRUE (qotest::settle (*processor));
            pumpMessages (50);
        }
        ASSERT_EQ (shown (lines()), shown (editedLines));
    }
}

TEST_F (SongAskedFor, ALineBeingTypedWhenItsSongsFileIsReadAgainGoesToTheSongBeforeItIsReadAgain)
{
    // The song file shown changes on disk while the user types a line of it: the panel reads the file again. What was
    // typed goes to the song first, so the song read again comes with it as an edit the question offers to keep;
    // Return pressed afterwards changes nothing, and the song read again always comes.
    ASSERT_NO_FATAL_FAILURE (openSong (song));
    ASSERT_TRUE (asked());
    input->click (processor->getLyricEditorModel().getDialog().getSequenceButton());
    input->settle();
    ASSERT_TRUE (qotest::settle (*processor));
    pumpMessages (50);
    ASSERT_FALSE (asked());
    ASSERT_EQ (shown (lines()), shown (songLines));

    ASSERT_NO_FATAL_FAILURE (clickAndType (0));
    ASSERT_TRUE (rowLabel (0)->isBeingEdited());
    auto& engine = processor->getEngine();
    const auto before = engine.getNewestJobSerial();
    ASSERT_TRUE (song.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return engine.getNewestJobSerial() != before; },
                                            qotest::kPatientWaitMs))
        << "the file was not read again";
    pressReturn();
    ASSERT_NO_FATAL_FAILURE (comes());

    const juce::StringArray typed { "k-a", "l-aa", "l-aa", "l-aa" };
    ASSERT_TRUE (asked()) << "the song read again did not come";
    EXPECT_EQ (shown (lines()), shown (typed));
    input->click (processor->getLyricEditorModel().getDialog().getEditedButton());
    input->settle();
    ASSERT_TRUE (qotest::settle (*processor));
    pumpMessages (50);
    EXPECT_EQ (shown (qotest::sungLines (*processor)), shown (typed));
}
}   // namespace songAskedForTest
