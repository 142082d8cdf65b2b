// Which lyrics a song brings into the lyric panel, in a real window under Xvfb on the processor and the synthesis
// double: songs opened as the file chooser hands them over, rows retyped and the choice dialog answered through the
// window's peer, and a restart that restores the saved state. The question comes only for a song whose lines the
// user edited; "Edited lyrics" never brings in lyrics the user did not type.
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorView.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/RealInput.h"
#include "tests/support/SungSong.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

namespace lyricChoiceTest
{
namespace
{
namespace Keys = QO::UiStateKeys;
using qotest::RealInput;
using qotest::TestWindow;

juce::StringArray linesOf (std::initializer_list<const char*> lines)
{
    juce::StringArray a;
    for (auto* l : lines)
        a.add (l);
    return a;
}

/** Lines as one text, for comparing and printing. */
std::string shown (const juce::StringArray& lines)
{
    return lines.joinIntoString (" | ").toStdString();
}

/** The stage the panels float on, as the editor window holds them. */
struct Stage : juce::Component
{
    Stage() { setSize (800, 720); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class LyricChoice : public ::testing::Test
{
protected:
    LyricChoice()
    {
        folder.createDirectory();
        writeSong (song, "la", { 60, 62, 64, 65 });
        writeSong (otherSong, "no", { 67, 69 });
        writeSong (thirdSong, "no", { 64, 65, 67 });
        configuration.replaceWithText (juce::JSON::toString (voice.config().modelConfig));
    }

    void SetUp() override
    {
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        window = std::make_unique<TestWindow> (stage);
        input = std::make_unique<RealInput> (stage);
        processor->getEngine().requestBuildWithConfig (voice.config());
        ASSERT_TRUE (qotest::settle (*processor));
        showPanels();
    }

    void TearDown() override
    {
        hidePanels();
        input.reset();
        window.reset();
    }

    ~LyricChoice() override { folder.deleteRecursively(); }

    static void writeSong (const juce::File& file, const char* lyric, std::initializer_list<int> pitches)
    {
        qotest::SungSong s;
        s.lyric = lyric;
        s.notes.push_back ({ -1, 1 });
        for (int p : pitches)
            s.notes.push_back ({ p, 1 });
        s.notes.push_back ({ -1, 1 });
        file.replaceWithText (s.toMusicXml());
    }

    /** The lyric panel and the dialog host, placed as the editor and its controller panel place them. */
    void showPanels()
    {
        view = std::make_unique<QO::LyricEditorView> (model(), QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
        stage.addAndMakeVisible (*view);
        view->setBounds (10, 330, 300, 380);
        host = &processor->getDialogHost().getHostComponent();
        stage.addAndMakeVisible (*host);
        host->setBounds (0, 28, 780, 292);
        qotest::pumpMessages (20);
    }

    void hidePanels()
    {
        if (host != nullptr && host->getParentComponent() == &stage)
            stage.removeChildComponent (host);
        host = nullptr;
        view.reset();
    }

    QO::LyricEditorModel& model() { return processor->getLyricEditorModel(); }
    const juce::StringArray& lines() { return view->getListBoxModel().getLines(); }
    juce::uint64 newestJob() { return processor->getEngine().getNewestJobSerial(); }

    /** Whether the choice dialog shows in the host over the panel. */
    bool asked() { return model().getDialog().isShowing() && host->getNumChildComponents() == 1; }

    /** Opens a song as the file chooser hands it over and waits until it renders and the panel has settled. */
    void open (const juce::File& file)
    {
        processor->getSequenceSourceInfoPostman().loadSequenceSource (qotest::chosenSongFile (file),
                                                                     SequenceSourceOrigin::Editor, 0);
        ASSERT_TRUE (qotest::settle (*processor));
        qotest::pumpMessages (50);
    }

    /** Retypes a row as a user does (click, text, Return) and waits until the edit is sung. */
    void retype (int row, const juce::String& text)
    {
        ASSERT_TRUE (input->retypeListRow (view->getListBox(), row, text));
        ASSERT_TRUE (qotest::settle (*processor));
        qotest::pumpMessages (50);
    }

    void answer (juce::TextButton& button)
    {
        input->click (button);
        input->settle();
        ASSERT_TRUE (qotest::settle (*processor));
        qotest::pumpMessages (50);
    }

    /** The lines of the notes being sung now. */
    juce::StringArray sungLines() { return qotest::sungLines (*processor); }

    /** The processor's state as a restart finds it, with the voice named directly (there is no installed one). */
    juce::MemoryBlock savedState()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        auto state = juce::JSON::parse (block.toString());
        if (auto* object = state.getDynamicObject())
        {
            object->setProperty ("MODEL_FILE_PATH", configuration.getFullPathName());
            object->setProperty ("MODEL_NAME", "style");
        }
        const auto text = juce::JSON::toString (state);
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    void restore (const juce::MemoryBlock& state)
    {
        processor->setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (qotest::settle (*processor));
        qotest::pumpMessages (50);
    }

    /** Quits and starts again with the state saved at quitting: a new processor, then its editor. */
    void restart()
    {
        const auto state = savedState();
        hidePanels();
        processor = qotest::makeProcessor();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        showPanels();
        ASSERT_TRUE (qotest::settle (*processor));
        qotest::pumpMessages (50);
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    const juce::File folder = qotest::uniqueTempFolder ("qo-lyric-choice");
    const juce::File song = folder.getChildFile ("song.musicxml"), otherSong = folder.getChildFile ("other.musicxml");
    const juce::File thirdSong = folder.getChildFile ("third.musicxml");
    const juce::File configuration = folder.getChildFile ("voice.json");
    std::unique_ptr<RozovArAudioProcessor> processor = qotest::makeProcessor();
    Stage stage;
    std::unique_ptr<QO::LyricEditorView> view;
    juce::Component* host = nullptr;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RealInput> input;

    const juce::StringArray songLines = linesOf ({ "l-aa", "l-aa", "l-aa", "l-aa" });
    const juce::StringArray otherLines = linesOf ({ "n-ow", "n-ow" });
    const juce::StringArray thirdLines = linesOf ({ "n-ow", "n-ow", "n-ow" });
};
}   // namespace

TEST_F (LyricChoice, WhereNothingIsEditedTheSongsOwnLyricsApplyWithoutTheQuestion)
{
    struct Case
    {
        const char* what;
        const juce::File& file;
        const char* typedBefore;   // retyped into the first row of the song open before, or nothing
        const juce::StringArray& expected;
    };
    const Case cases[] = {
        { "the first song into an empty panel", song, nullptr, songLines },
        { "the same song again", song, nullptr, songLines },
        { "another song after edits of the one before", otherSong, "[k-a]", otherLines },
        { "a third song after edits of the other", thirdSong, "[k-a]", thirdLines },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.typedBefore != nullptr)
            retype (0, c.typedBefore);
        open (c.file);
        EXPECT_FALSE (asked());
        EXPECT_FALSE (model().isInInteractiveState());
        EXPECT_TRUE (view->isEnabled());
        EXPECT_EQ (shown (lines()), shown (c.expected));
        EXPECT_EQ (shown (sungLines()), shown (c.expected));
        if (asked())
            answer (model().getDialog().getSequenceButton());
    }
}

TEST_F (LyricChoice, EditedLyricsWithNothingEditedKeepsTheShownLyrics)
{
    // The question as the processor asks it when a song comes, whatever the panel shows at that moment.
    const auto askAndKeepEdited = [this]
    {
        model().setSequenceData (model().copySequenceData(), true);
        qotest::pumpMessages (20);
        ASSERT_TRUE (asked());
        answer (model().getDialog().getEditedButton());
        EXPECT_FALSE (asked());
        EXPECT_TRUE (view->isEnabled());
    };
    const auto answerAnyQuestion = [this]
    {
        if (asked())
            answer (model().getDialog().getSequenceButton());
    };

    {
        SCOPED_TRACE ("a panel that shows no lines yet, as after a restart");
        hidePanels();
        open (song);
        answerAnyQuestion();
        model().getState().setProperty (Keys::applySequenceLyrics.name, 0, nullptr);
        showPanels();
        ASSERT_TRUE (lines().isEmpty());
        askAndKeepEdited();
        EXPECT_EQ (shown (lines()), shown (songLines));
        EXPECT_EQ (shown (sungLines()), shown (songLines));
    }
    {
        SCOPED_TRACE ("a panel that shows the song's lines");
        ASSERT_EQ (shown (lines()), shown (songLines));
        const auto before = newestJob();
        askAndKeepEdited();
        EXPECT_EQ (shown (lines()), shown (songLines));
        EXPECT_EQ (newestJob(), before) << "nothing to apply";
    }
    {
        SCOPED_TRACE ("right after another song opens, with lines typed on the song before");
        retype (0, "[k-a]");
        ASSERT_EQ (shown (lines()), shown (linesOf ({ "k-a", "l-aa", "l-aa", "l-aa" })));
        open (otherSong);
        if (! asked())
            model().setSequenceData (model().copySequenceData(), true);
        qotest::pumpMessages (20);
        ASSERT_TRUE (asked());
        answer (model().getDialog().getEditedButton());
        EXPECT_EQ (shown (lines()), shown (otherLines));
        EXPECT_EQ (shown (sungLines()), shown (otherLines));
    }
}

TEST_F (LyricChoice, ARestoredSongDoesNotAskAgain)
{
    const auto answerAnyQuestion = [this]
    {
        if (asked())
            answer (model().getDialog().getSequenceButton());
    };
    open (song);
    answerAnyQuestion();
    const auto unedited = savedState();
    {
        SCOPED_TRACE ("a restart after a song opened, nothing edited");
        restart();
        EXPECT_FALSE (asked());
        EXPECT_FALSE (model().isInInteractiveState());
        EXPECT_TRUE (view->isEnabled());
        EXPECT_EQ (shown (lines()), shown (songLines));
        EXPECT_EQ (shown (sungLines()), shown (songLines));
        answerAnyQuestion();
    }
    {
        SCOPED_TRACE ("a restart after edits the user kept");
        retype (1, "[k-a]");
        restart();
        EXPECT_FALSE (asked());
        EXPECT_EQ (shown (lines()), shown (linesOf ({ "l-aa", "k-a", "l-aa", "l-aa" })));
        EXPECT_EQ (shown (sungLines()), shown (lines()));
        answerAnyQuestion();
    }
    {
        SCOPED_TRACE ("the unedited state restored over edits of the same song");
        open (song);
        answerAnyQuestion();
        retype (0, "[k-a]");
        restore (unedited);
        EXPECT_FALSE (asked());
        EXPECT_EQ (shown (lines()), shown (songLines));
        EXPECT_EQ (shown (sungLines()), shown (songLines));
    }
}

TEST_F (LyricChoice, ASongOpenedAgainAfterItsEditsAsksAndEachAnswerDoesWhatItSays)
{
    open (song);
    retype (2, "[k-a]");
    const auto edited = linesOf ({ "l-aa", "l-aa", "k-a", "l-aa" });
    ASSERT_EQ (shown (sungLines()), shown (edited));

    // "Edited lyrics": the typed line stays on its note, and the question comes again next time.
    open (song);
    ASSERT_TRUE (asked());
    EXPECT_FALSE (view->isEnabled());
    answer (model().getDialog().getEditedButton());
    EXPECT_EQ (shown (lines()), shown (edited));
    EXPECT_EQ (shown (sungLines()), shown (edited));

    // "Sequence lyrics": the song's own lyrics, and nothing left to ask about.
    open (song);
    ASSERT_TRUE (asked());
    answer (model().getDialog().getSequenceButton());
    EXPECT_EQ (shown (lines()), shown (songLines));
    EXPECT_EQ (shown (sungLines()), shown (songLines));
    open (song);
    EXPECT_FALSE (asked());

    // The song's file grown by two notes since: the typed line is kept, the new notes sing their own lyrics.
    retype (2, "[k-a]");
    writeSong (song, "la", { 60, 62, 64, 65, 67, 69 });
    open (song);
    ASSERT_TRUE (asked());
    answer (model().getDialog().getEditedButton());
    const auto grown = linesOf ({ "l-aa", "l-aa", "k-a", "l-aa", "l-aa", "l-aa" });
    EXPECT_EQ (shown (lines()), shown (grown));
    EXPECT_EQ (shown (sungLines()), shown (grown));

    // A question still waiting when another song comes is put away: that song's own lyrics apply.
    retype (0, "[k-a]");
    open (song);
    ASSERT_TRUE (asked());
    open (otherSong);
    EXPECT_FALSE (asked());
    EXPECT_TRUE (view->isEnabled());
    EXPECT_EQ (shown (lines()), shown (otherLines));
}
TEST_F (LyricChoice, LinesTypedOnASongComeBackWithItAfterAnotherSongAndAfterARestart)
{
    open (song);
    retype (1, "[l-uw]");
    const auto edited = linesOf ({ "l-aa", "l-uw", "l-aa", "l-aa" });
    ASSERT_EQ (shown (sungLines()), shown (edited));

    // Another song shows and sings its own lines, and asks nothing.
    open (otherSong);
    EXPECT_FALSE (asked());
    EXPECT_EQ (shown (lines()), shown (otherLines));
    EXPECT_EQ (shown (sungLines()), shown (otherLines));

    // The song again: the question, over the lines typed on it; "Edited lyrics" sings them.
    open (song);
    ASSERT_TRUE (asked());
    EXPECT_FALSE (view->isEnabled());
    EXPECT_EQ (shown (lines()), shown (edited)) << "while the question waits";
    answer (model().getDialog().getEditedButton());
    EXPECT_EQ (shown (lines()), shown (edited));
    EXPECT_EQ (shown (sungLines()), shown (edited));

    // Another song, a restart there, and the song again: the same question; "Sequence lyrics" ends the edits.
    open (otherSong);
    restart();
    EXPECT_FALSE (asked());
    EXPECT_EQ (shown (lines()), shown (otherLines));
    open (song);
    ASSERT_TRUE (asked()) << "after the restart";
    EXPECT_EQ (shown (lines()), shown (edited)) << "while the question waits, after the restart";
    answer (model().getDialog().getSequenceButton());
    EXPECT_EQ (shown (lines()), shown (songLines));
    EXPECT_EQ (shown (sungLines()), shown (songLines));
    open (otherSong);
    open (song);
    EXPECT_FALSE (asked());
    EXPECT_EQ (shown (sungLines()), shown (songLines));
}

TEST_F (LyricChoice, AfterARestartTheSongOpenedAgainAsksAsBeforeAndEditedLyricsKeepsTheEdits)
{
    open (song);
    retype (1, "[l-uw]");
    const auto edited = linesOf ({ "l-aa", "l-uw", "l-aa", "l-aa" });
    ASSERT_EQ (shown (sungLines()), shown (edited));

    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE ("restart " + std::to_string (round));
        restart();
        EXPECT_FALSE (asked());
        EXPECT_EQ (shown (lines()), shown (edited));
        open (song);
        ASSERT_TRUE (asked()) << "the question of the session before the restart";
        EXPECT_FALSE (view->isEnabled());
        answer (model().getDialog().getEditedButton());
        EXPECT_FALSE (asked());
        EXPECT_EQ (shown (lines()), shown (edited));
        EXPECT_EQ (shown (sungLines()), shown (edited));
        EXPECT_EQ (processor->getEditorStateTree().getProperty (Keys::dornLoadedSequenceTrackName.name).toString(),
                   "internal qof");
    }

    // "Sequence lyrics" after a restart: the song's own lyrics, and the restart after that asks nothing.
    restart();
    open (song);
    ASSERT_TRUE (asked());
    answer (model().getDialog().getSequenceButton());
    EXPECT_EQ (shown (lines()), shown (songLines));
    EXPECT_EQ (shown (sungLines()), shown (songLines));
    restart();
    open (song);
    EXPECT_FALSE (asked());
    EXPECT_EQ (shown (lines()), shown (songLines));
}
}   // namespace lyricChoiceTest
