// Keys on the lyric question in the editor window, as a user meets it: a song whose lines were retyped in the lyric
// panel is opened again, the question shows in the panel, and the user clicks and presses keys through the window's
// peer. A key answers only through a button drawn with its focus; a click on the question's own area aims no key
// at either answer, so Return there never throws the typed lines away. While the question is up, Tab and Shift+Tab
// go round its two answers only.
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorView.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/plugin/editor/EditorWindowSupport.h"
#include "tests/support/SungSong.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>
#include <vector>

namespace lyricQuestionKeysTest
{
namespace
{
using qotest::pumpMessages;

/** Lines as one text, for comparing and printing. */
std::string shown (const juce::StringArray& lines)
{
    return lines.joinIntoString (" | ").toStdString();
}

/** Which answer buttons a picture of the question shows focused. */
struct Drawn
{
    bool sequenceFocused = false, editedFocused = false;
};

/** What the user does, one step of a case. */
enum class Step
{
    clickBackground,
    clickMessage,
    clickLyricPanel,   // on the title bar of the lyric panel, greyed while the question waits: the framework hands
                       // the focus to a control elsewhere in the editor
    tab,
    shiftTab,
    returnKey,
    space,
    alertOver   // the panel's alert shows over the question
};
enum class Answer
{
    none,
    sequenceLyrics,
    editedLyrics
};
struct Case
{
    const char* what;
    std::vector<Step> steps;
    Answer expected;
};

class LyricQuestionKeys : public qotest::EditorWindowFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory());
        qotest::SungSong s;
        s.lyric = "la";
        s.notes = { { -1, 1 }, { 60, 1 }, { 62, 1 }, { 64, 1 }, { 65, 1 }, { -1, 1 } };
        ASSERT_TRUE (song.replaceWithText (s.toMusicXml()));

        enableControls();
        open();
        processor->getEngine().requestBuildWithConfig (voice.config());
        ASSERT_TRUE (qotest::settle (*processor));
        openSong();
        ASSERT_EQ (shown (lines()), shown (songLines));
    }

    void TearDown() override
    {
        close();
        folder.deleteRecursively();
    }

    QO::LyricEditorModel& model() { return processor->getLyricEditorModel(); }
    QO::LyricEditorInteractiveDialog& dialog() { return model().getDialog(); }
    juce::StringArray lines() { return editor->getLyricEditorView().getListBoxModel().getLines(); }
    bool asked() { return dialog().isShowing(); }

    /** Opens the song as the file chooser hands it over and waits until it renders and the panel has settled. */
    void openSong()
    {
        processor->getSequenceSourceInfoPostman().loadSequenceSource (qotest::chosenSongFile (song),
                                                                      SequenceSourceOrigin::Editor, 0);
        ASSERT_TRUE (qotest::settle (*processor));
        pumpMessages (50);
    }

    /** A line retyped on the song, then the song opened again: the question shows over the retyped lines. It comes
        while the editor is open, or while it is closed and is there when the editor opens again. */
    void askAfterAnEdit (bool beforeTheEditorOpens)
    {
        ASSERT_TRUE (input->retypeListRow (editor->getLyricEditorView().getListBox(), 1, "[k-a]"));
        ASSERT_TRUE (qotest::settle (*processor));
        pumpMessages (50);
        ASSERT_EQ (shown (lines()), shown (editedLines));
        if (beforeTheEditorOpens)
            close();
        openSong();
        if (beforeTheEditorOpens)
        {
            ASSERT_NO_FATAL_FAILURE (open());
        }
        ASSERT_TRUE (asked());
        ASSERT_EQ (shown (lines()), shown (editedLines)) << "the question shows the retyped lines";
    }

    /** Whether each button is drawn focused, probed on a picture of the question: a focused button's edge stands
        out from its face; an unfocused one is one colour from its edge inwards. */
    Drawn drawn()
    {
        auto& d = dialog();
        const auto picture = d.createComponentSnapshot (d.getLocalBounds(), true, 1.0f);
        const auto edgeStandsOut = [&] (juce::Component& button)
        {
            const auto b = button.getBounds();
            const int y = b.getCentreY();
            const auto face = picture.getPixelAt (b.getX() + 10, y);
            int standingOut = 0;
            for (const int x : { b.getX() + 1, b.getX() + 2, b.getRight() - 2, b.getRight() - 3 })
            {
                const auto edge = picture.getPixelAt (x, y);
                const int difference = std::abs (edge.getRed() - face.getRed())
                    + std::abs (edge.getGreen() - face.getGreen()) + std::abs (edge.getBlue() - face.getBlue());
                standingOut += difference > 120 ? 1 : 0;
            }
            return standingOut >= 2;
        };
        return { edgeStandsOut (d.getSequenceButton()), edgeStandsOut (d.getEditedButton()) };
    }

    /** No button holds the keyboard focus unseen, and none is drawn focused without holding it. */
    void expectTheFocusShownAsItIs()
    {
        auto& d = dialog();
        const auto seen = drawn();
        EXPECT_EQ (seen.sequenceFocused, d.getSequenceButton().hasKeyboardFocus (false))
            << "\"Sequence lyrics\" focused " << (int) d.getSequenceButton().hasKeyboardFocus (false);
        EXPECT_EQ (seen.editedFocused, d.getEditedButton().hasKeyboardFocus (false))
            << "\"Edited lyrics\" focused " << (int) d.getEditedButton().hasKeyboardFocus (false);
    }

    /** Asks the question, takes a case's steps and checks the answer; then puts away an alert and a question still
        waiting, keeping the lines, and goes back to the song's lines for the next case. */
    void play (const Case& c, bool askedBeforeTheEditorOpens = false)
    {
        askAfterAnEdit (askedBeforeTheEditorOpens);
        if (HasFatalFailure())
            return;
        auto& d = dialog();
        expectTheFocusShownAsItIs();
        bool covered = false;

        for (const auto step : c.steps)
        {
            const bool answering = step == Step::returnKey;   // Space presses no button
            Drawn before;
            if (answering)
                before = drawn();
            switch (step)
            {
                case Step::clickBackground: input->click (d, { 60.0f, 240.0f }); break;
                case Step::clickMessage: input->click (d.getMessage()); break;
                case Step::clickLyricPanel: input->click (editor->getLyricEditorView(), { 120.0f, 12.0f }); break;
                case Step::tab: input->key (juce::KeyPress (juce::KeyPress::tabKey)); break;
                case Step::shiftTab:
                    input->key (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
                    break;
                case Step::returnKey: input->key (juce::KeyPress (juce::KeyPress::returnKey)); break;
                case Step::space: input->key (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')); break;
                case Step::alertOver:
                    setKey (QO::UiStateKeys::isShowAlertComponent, true);
                    covered = true;
                    break;
            }
            input->settle();
            ASSERT_TRUE (qotest::settle (*processor));
            pumpMessages (50);

            if (answering)
            {
                // The answer a key gave is the one whose button was drawn focused when it was pressed.
                const auto answered = asked() ? Answer::none
                    : lines() == editedLines  ? Answer::editedLyrics
                                              : Answer::sequenceLyrics;
                EXPECT_EQ (answered == Answer::sequenceLyrics, before.sequenceFocused && ! before.editedFocused);
                EXPECT_EQ (answered == Answer::editedLyrics, before.editedFocused && ! before.sequenceFocused);
            }
            else
            {
                expectTheFocusShownAsItIs();
            }
            if (step == Step::tab || step == Step::shiftTab)
            {
                // The question holds the keyboard: Tab and Shift+Tab go from one answer to the other, and never to
                // an answer the user cannot see.
                const bool onAnAnswer =
                    d.getSequenceButton().hasKeyboardFocus (false) || d.getEditedButton().hasKeyboardFocus (false);
                EXPECT_EQ (onAnAnswer, ! covered) << "the focus is on " << focusOwner();
            }
        }

        switch (c.expected)
        {
            case Answer::none:
                EXPECT_TRUE (asked()) << "a key the user could not see aimed answered the question";
                EXPECT_EQ (shown (lines()), shown (editedLines));
                break;
            case Answer::sequenceLyrics:
                EXPECT_FALSE (asked());
                EXPECT_EQ (shown (lines()), shown (songLines));
                EXPECT_EQ (shown (qotest::sungLines (*processor)), shown (songLines));
                break;
            case Answer::editedLyrics:
                EXPECT_FALSE (asked());
                EXPECT_EQ (shown (lines()), shown (editedLines));
                EXPECT_EQ (shown (qotest::sungLines (*processor)), shown (editedLines));
                break;
        }

        // Put away an alert and a question still waiting, keeping the lines, so the next case starts from the
        // song's lines.
        setKey (QO::UiStateKeys::isShowAlertComponent, false);
        if (asked())
        {
            input->click (d.getEditedButton());
            input->settle();
            ASSERT_TRUE (qotest::settle (*processor));
            pumpMessages (50);
        }
        ASSERT_FALSE (asked());
        if (lines() != songLines)
        {
            ASSERT_TRUE (input->retypeListRow (editor->getLyricEditorView().getListBox(), 1, "[l-aa]"));
            ASSERT_TRUE (qotest::settle (*processor));
            pumpMessages (50);
        }
    }

    /** The component holding the keyboard focus, named for a failure message. */
    static std::string focusOwner()
    {
        auto* c = juce::Component::getCurrentlyFocusedComponent();
        if (c == nullptr)
            return "nothing";
        return std::string (typeid (*c).name()) + " \"" + c->getName().toStdString() + "\" \""
            + c->getTitle().toStdString() + "\" at " + c->getScreenBounds().toString().toStdString();
    }

    const juce::File folder = qotest::uniqueTempFolder ("qo-lyric-question-keys");
    const juce::File song = folder.getChildFile ("song.musicxml");
    enginetest::VoiceFiles voice;
    const juce::StringArray songLines { "l-aa", "l-aa", "l-aa", "l-aa" };
    const juce::StringArray editedLines { "l-aa", "k-a", "l-aa", "l-aa" };
};
}   // namespace

TEST_F (LyricQuestionKeys, AKeyAnswersOnlyThroughAButtonDrawnWithItsFocus)
{
    const Case cases[] = {
        { "Return with nothing clicked since the question came", { Step::returnKey }, Answer::none },
        { "a click on the question's empty area, then Return",
          { Step::clickBackground, Step::returnKey },
          Answer::none },
        { "a click on the question's empty area, then Space", { Step::clickBackground, Step::space }, Answer::none },
        { "a click on the question's text, then Return", { Step::clickMessage, Step::returnKey }, Answer::none },
        { "a click on the empty area, Tab, then Return",
          { Step::clickBackground, Step::tab, Step::returnKey },
          Answer::sequenceLyrics },
        { "a click on the empty area, Tab twice, then Return",
          { Step::clickBackground, Step::tab, Step::tab, Step::returnKey },
          Answer::editedLyrics },
        { "Tab with nothing clicked since the question came, then Return",
          { Step::tab, Step::returnKey },
          Answer::sequenceLyrics },
        { "Shift+Tab with nothing clicked since the question came, then Return",
          { Step::shiftTab, Step::returnKey },
          Answer::editedLyrics },
        { "a click on the question's text, Tab, then Return",
          { Step::clickMessage, Step::tab, Step::returnKey },
          Answer::sequenceLyrics },
        { "a click on the empty area, Shift+Tab, then Return",
          { Step::clickBackground, Step::shiftTab, Step::returnKey },
          Answer::editedLyrics },
        { "a click on the empty area, Tab three times (round to the first answer), then Return",
          { Step::clickBackground, Step::tab, Step::tab, Step::tab, Step::returnKey },
          Answer::sequenceLyrics },
        { "a click on the empty area, Tab four times, then Return",
          { Step::clickBackground, Step::tab, Step::tab, Step::tab, Step::tab, Step::returnKey },
          Answer::editedLyrics },
        { "a click on the empty area, Shift+Tab twice (round to the first answer), then Return",
          { Step::clickBackground, Step::shiftTab, Step::shiftTab, Step::returnKey },
          Answer::sequenceLyrics },
        { "a click on the empty area, Tab twice, Shift+Tab, then Return",
          { Step::clickBackground, Step::tab, Step::tab, Step::shiftTab, Step::returnKey },
          Answer::sequenceLyrics },
        { "Tab, then a click on the empty area, then Return",
          { Step::tab, Step::clickBackground, Step::returnKey },
          Answer::none },
        { "Tab, then Space", { Step::tab, Step::space }, Answer::none },
        { "a click on the greyed lyric panel (the focus goes elsewhere in the editor), Tab, then Return",
          { Step::clickLyricPanel, Step::tab, Step::returnKey },
          Answer::sequenceLyrics },
        { "a click on the greyed lyric panel (the focus goes elsewhere in the editor), Shift+Tab, then Return",
          { Step::clickLyricPanel, Step::shiftTab, Step::returnKey },
          Answer::editedLyrics },
        { "an alert over the question, Tab, then Return",
          { Step::alertOver, Step::tab, Step::returnKey },
          Answer::none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        play (c);
        if (HasFatalFailure())
            return;
    }
}

// The question came while no editor was open: the editor's window, opened later, hands Tab to its answers too.
TEST_F (LyricQuestionKeys, AQuestionFromBeforeTheEditorOpenedHoldsTheKeysOfItsWindow)
{
    const Case cases[] = {
        { "Tab, then Return", { Step::tab, Step::returnKey }, Answer::sequenceLyrics },
        { "Shift+Tab, then Return", { Step::shiftTab, Step::returnKey }, Answer::editedLyrics },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        play (c, true);
        if (HasFatalFailure())
            return;
    }
}
}   // namespace lyricQuestionKeysTest
