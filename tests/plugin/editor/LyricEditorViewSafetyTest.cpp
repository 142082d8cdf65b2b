// The lyric panel given a megabyte of text in every script (and broken bracket groups) in one row, and closed, or
// its window closed, while a row is in edit and while the lyric choice is asked; and keys typed while a host's
// transport plays the song, which change no row.
#include "tests/plugin/editor/LyricViewSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace lyricEditorViewSafetyTest
{
using namespace qotest::lyricview;
using LyricView = LyricViewFixture;
using LyricDialog = LyricDialogFixture;

TEST_F (LyricView, AMegabyteOfTextIsDividedWithoutHarm)
{
    const juce::String pieces[] = {
        juce::String::fromUTF8 ("かきくけこ"), "hello world ", juce::String::fromUTF8 ("Привет "),
        juce::String::fromUTF8 ("مرحبا "),   juce::String::fromUTF8 ("👩‍👩‍👧‍👦"), "[k-a][x",
        juce::String::fromUTF8 ("e\xCC\x81"),
    };
    const auto repeat = [] (const juce::String& piece)
    {
        std::string bytes;
        const std::string one = piece.toStdString();
        while (bytes.size() < (1u << 20))
            bytes += one;
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    };
    juce::String mixed;
    for (const auto& p : pieces)
        mixed << p;
    std::vector<juce::String> texts { repeat (mixed) };
    for (const auto& p : pieces)
        texts.push_back (repeat (p));
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substring (0, 20));
        rows().getLines() = linesOf ({ "d-o", "r-e", "m-i", "f-a", "s-o" });
        list().updateContent();
        clickRow (1);
        auto* label = rowLabel (1);
        ASSERT_TRUE (label->isBeingEdited());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        label->getCurrentTextEditor()->setText (text, true);
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        RecordProperty ("milliseconds", juce::String (ms, 1).toStdString());
        std::printf ("1 MB typed into a row, Return: %.1f ms\n", ms);
        // The first groups of its division fill the rows from the edited one on, each as much as a note holds.
        const auto division = QO::LyricText::divideTypedText (text);
        const auto old = linesOf ({ "d-o", "r-e", "m-i", "f-a", "s-o" });
        for (int i = 1; i < 5; ++i)
            EXPECT_EQ (rows().getLines()[i],
                       i - 1 < division.size() ? QO::LyricText::fitLine (division[i - 1]) : old[i]);
        for (const auto& note : model().copyEditedNotes())
            for (const auto& symbol : qotest::symbolsOf (note))
                EXPECT_EQ (QO::LyricText::validUtf8 (symbol), symbol);
        for (int r = 0; r < rows().getNumRows(); ++r)
            if (auto* l = rowLabel (r); l != nullptr && l->isBeingEdited())
                pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (qotest::settle (*processor));
        model().getState().setProperty (Keys::applySequenceLyrics.name, 0, nullptr);
    }
}

TEST_F (LyricDialog, ClosingThePanelOrTheWindowMidwayIsSafe)
{
    showHost();
    clickRow (2);
    ASSERT_TRUE (rowLabel (2)->isBeingEdited());
    rowLabel (2)->getCurrentTextEditor()->setText ("[z]", true);
    view.reset();   // the panel goes while a row is in edit
    qotest::pumpMessages (20);

    model().setSequenceData (model().copySequenceData(), true);
    EXPECT_TRUE (model().getDialog().isShowing());
    input.reset();
    window.reset();   // the window goes while the dialog shows
    qotest::pumpMessages (20);
    EXPECT_EQ (host->getNumChildComponents(), 1);
    model().userSelected (QO::LyricEditorInteractiveDialog::SequenceLyrics);
    EXPECT_EQ (host->getNumChildComponents(), 0);
}

/** The panel in an application window, as the standalone shows it (there the selection that follows the play
    position takes the keyboard focus along to the selected row), beside a toggle of the editor, on a processor that
    a host's transport plays. */
class LyricAppWindow : public LyricViewFixture
{
protected:
    void SetUp() override
    {
        LyricViewFixture::SetUp();
        input.reset();
        window.reset();
        stage.addAndMakeVisible (toggle);
        toggle.setBounds (400, 10, 100, 20);
        stage.setTopLeftPosition (0, 0);
        app.addAndMakeVisible (stage);
        app.setSize (stage.getWidth(), stage.getHeight());
        window = std::make_unique<TestWindow> (app);
        input = std::make_unique<RealInput> (app);
        ASSERT_TRUE (qotest::pumpMessagesUntil ([this] { return app.isActiveWindow(); }, qotest::kPatientWaitMs));
        processor->setPlayHead (&head);
        processor->prepareToPlay (48000.0, 512);
    }
    void TearDown() override
    {
        processor->setPlayHead (nullptr);
        LyricViewFixture::TearDown();
        stage.removeChildComponent (&toggle);
        app.removeChildComponent (&stage);
    }
    /** One audio block at the host's position, playing or stopped, and the panel told of it: its rows take no
        edits while the host plays. */
    void transportAt (double seconds, bool playing)
    {
        head.seconds = seconds;
        head.playing = playing;
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&] { return model().getPlayPosition() == seconds && list().isEnabled() == ! playing; },
            qotest::kPatientWaitMs));
        qotest::pumpMessages (10);
    }
    juce::TopLevelWindow app { "lyrics", false };
    juce::ToggleButton toggle { "Pitch Editor" };
    qotest::TestPlayHead head;
};

TEST_F (LyricAppWindow, KeysTypedWhileTheRowsTakeNoEditsChangeNoRow)
{
    // The keys a user types after a click on a greyed row, and the right arrow, which opens the selected row.
    const auto typeKeys = [this] (bool withRightArrow)
    {
        pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        input->type ("l-uw");
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        if (! withRightArrow)
            return;
        pressKey (juce::KeyPress (juce::KeyPress::rightKey));
        input->type ("[k-a]");
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    };
    // Voiced notes [0.5, 1), [1, 1.5) ... [2.5, 3): how the keyboard focus reaches the panel before and while the
    // song plays, on to past its end, and the lines the panel then shows.
    const struct
    {
        const char* what;
        std::function<void()> beforePlay;
        std::vector<double> played;
        std::function<void()> whilePlaying;
        const char* shown;
    } cases[] = {
        { "a row chosen before the song played",
          [&]
          {
              clickRow (3);
              pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
          },
          { 9.0 },
          {},
          "k-a s-a t-a n-a h-a" },
        { "the selection following the play position to the last row",
          {},
          { 0.75, 2.5, 9.0 },
          {},
          "k-a s-a t-a n-a h-a" },
        { "a click on a greyed row", {}, { 1.5, 9.0 }, [&] { clickRow (2); }, "k-a s-a t-a n-a h-a" },
        { "a click on the shift-down button",
          {},
          { 1.5, 9.0 },
          [&]
          {
              input->click (view->getShiftDownButton());
              ASSERT_TRUE (qotest::settle (*processor));
          },
          "k-a s-a m-i t-a n-a" },
        // The song starts while the user types into a row: the row takes what was typed, as a click away gives
        // it, and typing goes on in no other row.
        { "a row open when the song starts",
          [&]
          {
              clickRow (1);
              pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
              input->type ("[b-a]");
          },
          { 9.0 },
          [&] { ASSERT_TRUE (qotest::settle (*processor)); },
          "k-a b-a t-a n-a h-a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rows().getLines() = linesOf ({ "k-a", "s-a", "t-a", "n-a", "h-a" });
        list().updateContent();
        list().deselectAllRows();
        if (c.beforePlay)
            c.beforePlay();
        for (const double seconds : c.played)
            transportAt (seconds, true);
        if (c.whilePlaying)
            c.whilePlaying();
        const auto shown = rows().getLines().joinIntoString (" ");
        EXPECT_EQ (shown, c.shown);
        const auto posted = jobs();

        typeKeys (true);
        EXPECT_EQ (rows().getLines().joinIntoString (" "), shown);
        EXPECT_EQ (jobs(), posted);
        EXPECT_FALSE (toggle.getToggleState()) << "a key pressed the toggle beside the panel";
        EXPECT_EQ (rows().getEditingRow(), -1);
        for (int r = 0; r < rows().getNumRows(); ++r)
            EXPECT_FALSE (rowLabel (r) != nullptr && rowLabel (r)->isBeingEdited()) << "row " << r;

        // Stopped, the rows take edits again: keys still change none that the user did not open.
        transportAt (9.0, false);
        typeKeys (false);
        EXPECT_EQ (rows().getLines().joinIntoString (" "), shown);
        EXPECT_EQ (jobs(), posted);
        EXPECT_FALSE (toggle.getToggleState()) << "a key pressed the toggle beside the panel";
        ASSERT_TRUE (qotest::settle (*processor));
        model().getState().setProperty (Keys::applySequenceLyrics.name, 0, nullptr);
    }
    // While the song plays, the selection that follows it leaves the keyboard focus where the user put it.
    toggle.grabKeyboardFocus();
    for (const double seconds : { 0.75, 2.5 })
    {
        transportAt (seconds, true);
        EXPECT_TRUE (toggle.hasKeyboardFocus (false)) << seconds << " s";
    }
    transportAt (9.0, false);

    // A row the user opens takes what is typed.
    clickRow (1);
    pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    input->type ("[r-uw]");
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (rows().getLines()[1], "r-uw");
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
}
}   // namespace lyricEditorViewSafetyTest
