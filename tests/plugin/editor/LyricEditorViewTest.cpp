// The lyric panel in a real window under Xvfb, on the processor and the synthesis double: input through the
// window's peer as the X11 loop gives it, the rows retyped, the shifts, the play position, dragging and the stored
// bounds, the enable flags, the choice dialog in the processor's host, and what the panel paints.
#include "tests/plugin/editor/LyricViewSupport.h"
#include "tests/ui/PixelProbes.h"
#include "ui/BoundsText.h"
#include "ui/editors/LyricEditorRoundButtonLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>

namespace lyricEditorViewTest
{
using namespace qotest::lyricview;
using LyricView = LyricViewFixture;
using LyricDialog = LyricDialogFixture;

TEST_F (LyricView, ANewPanelShowsTheLinesOfTheVoicedNotes)
{
    EXPECT_EQ (rows().getLines(), linesOf ({ "d-o", "r-e", "m-i", "f-a", "s-o" }));
    EXPECT_EQ (rows().getNumRows(), 5);
    EXPECT_EQ (rowLabel (1)->getText(), "r-e");
    EXPECT_EQ (view->getTitleLabel().getText(), "Lyrics");
}

TEST_F (LyricView, LayoutFollowsThePanelsSize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> titleBar, title;
        int minimumInside[2];   // height, width
        int listHeight;         // 275 from the full height up; a shorter panel's list ends 10 above its foot
    };
    const Case cases[] = {
        { 300, 20, { 0, 0, 300, 20 }, { 4, 5, 50, 20 }, { 4, 60 }, 0 },
        { 300, 100, { 0, 0, 300, 28 }, { 4, 5, 50, 28 }, { 20, 60 }, 55 },
        { 86, 141, { 0, 0, 86, 28 }, { 4, 5, 50, 28 }, { 28, 17 }, 96 },
        { 86, 320, { 0, 0, 86, 28 }, { 4, 5, 50, 28 }, { 64, 17 }, 275 },
        { 300, 400, { 0, 0, 300, 28 }, { 4, 5, 50, 28 }, { 80, 60 }, 275 },
        { 7, 9, { 0, 0, 7, 9 }, { 4, 5, 50, 9 }, { 1, 1 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        view->setSize (c.width, c.height);
        EXPECT_EQ (view->getTitleBarBounds(), c.titleBar);
        EXPECT_EQ (view->getTitleLabel().getBounds(), c.title);
        EXPECT_EQ (view->getShiftUpButton().getBounds(), juce::Rectangle<int> (47, 5, 18, 18));
        EXPECT_EQ (view->getShiftDownButton().getBounds(), juce::Rectangle<int> (66, 5, 18, 18));
        EXPECT_EQ (list().getBounds(), juce::Rectangle<int> (17, 35, std::max (0, c.width - 21), c.listHeight));
        EXPECT_EQ (view->getConstrainer().getMinimumWhenOffTheTop(), c.minimumInside[0]);
        EXPECT_EQ (view->getConstrainer().getMinimumWhenOffTheLeft(), c.minimumInside[1]);
    }
}

TEST_F (LyricView, DraggingTheTitleMovesThePanelAndStoresItsBoundsKeepingAFifthInside)
{
    struct Case
    {
        const char* what;
        juce::Point<float> to;   // in the stage
        juce::Point<int> expected;
    };
    // Pressed at (100, 10) of the panel at (10, 10); the stage is 800 x 600 and the panel 300 x 400.
    const Case cases[] = {
        { "inside", { 300.0f, 120.0f }, { 200, 110 } },
        { "far right and down", { 2000.0f, 2000.0f }, { 800 - 60, 600 - 80 } },
        { "far left and up", { -2000.0f, -2000.0f }, { 60 - 300, 80 - 400 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view->setBounds (10, 10, 300, 400);
        qotest::pumpMessages (10);
        const auto start = view->getBounds().getPosition().toFloat() + juce::Point<float> (100.0f, 10.0f);
        input->drag (stage, start, c.to, 10);
        EXPECT_EQ (view->getPosition(), c.expected);
        EXPECT_EQ (view->getBounds().getIntersection (stage.getLocalBounds()).getWidth() >= 60, true);
        EXPECT_EQ (view->getBounds().getIntersection (stage.getLocalBounds()).getHeight() >= 80, true);
        EXPECT_EQ (key (Keys::lyricEditorBoundsOfControllerOnVisualizeMode).toString(),
                   QO::boundsToString (view->getBounds()));
    }
}

TEST_F (LyricView, StoredBoundsPlaceThePanel)
{
    struct Case
    {
        const char* what;
        juce::String text;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { "bounds text", "10 20 300 400", { 10, 20, 300, 400 } },
        { "empty text leaves it", "", { 10, 20, 300, 400 } },
        { "a zero size is ignored", "50 50 0 400", { 10, 20, 300, 400 } },
        { "wholly outside keeps a fifth inside", "5000 -9000 300 400", { 800 - 60, 80 - 400, 300, 400 } },
        { "partly outside stays where it is", "700 500 300 400", { 700, 500, 300, 400 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        model().getState().setProperty (Keys::lyricEditorBoundsOfControllerOnVisualizeMode.name, c.text, nullptr);
        qotest::pumpMessages (20);
        EXPECT_EQ (view->getBounds(), c.expected);
    }
}

TEST_F (LyricView, TheEnableFlagsDisableThePanelAndTheList)
{
    const std::tuple<bool, bool> cases[] = { { false, true }, { true, false }, { false, false }, { true, true } };
    for (const auto& [total, userInput] : cases)
    {
        model().getState().setProperty (Keys::isEnableTotalComponent.name, total, nullptr);
        model().getState().setProperty (Keys::isEnableUserInput.name, userInput, nullptr);
        // The flags reach the view through the message loop: wait for them, however slow the machine.
        qotest::pumpMessagesUntil ([&]
                                   { return view->isEnabled() == total && list().isEnabled() == (total && userInput); },
                                   qotest::kPatientWaitMs);
        EXPECT_EQ (view->isEnabled(), total);
        EXPECT_EQ (list().isEnabled(), total && userInput);   // a disabled panel disables its children
    }
    // While the host plays a click opens no row.
    model().getState().setProperty (Keys::isEnableUserInput.name, false, nullptr);
    qotest::pumpMessagesUntil ([&] { return ! list().isEnabled(); }, qotest::kPatientWaitMs);
    clickRow (1);
    EXPECT_FALSE (rowLabel (1)->isBeingEdited());
    EXPECT_EQ (rows().getEditingRow(), -1);
}

TEST_F (LyricView, TheLineUnderThePlayPositionIsSelected)
{
    // Voiced notes [1, 2) and [3, 4) without a sequence.
    model().setSequenceData (sequenceOf ({}), false);
    std::vector<DornNote> notes (2, DornNote {});
    notes[0].start = 1.0;
    notes[0].end = 2.0;
    notes[1].start = 3.0;
    notes[1].end = 4.0;
    model().setSynthesisNotes (notes);
    const std::pair<double, int> cases[] = { { 0.5, 0 }, { 1.5, 0 }, { 2.5, 1 }, { 9.0, 1 }, { 3.0, 1 }, { 1.0, 0 } };
    for (const auto& [seconds, selected] : cases)
    {
        SCOPED_TRACE (seconds);
        model().setPlayPosition (seconds);
        qotest::pumpMessages (20);
        EXPECT_EQ (list().getSelectedRow (0), selected);
        EXPECT_EQ (list().getNumSelectedRows(), 1);
    }
    list().deselectAllRows();
    model().setPlayPosition (std::numeric_limits<double>::quiet_NaN());
    qotest::pumpMessages (20);
    EXPECT_EQ (list().getNumSelectedRows(), 0);
}

TEST_F (LyricView, CommandCountersRefillOrApplyTheLines)
{
    const auto before = jobs();
    // Sequence lyrics: the lines of the notes, nothing posted.
    rows().getLines() = linesOf ({ "x", "y" });
    QO::UiState::requestCommand (model().getState(), Keys::applySequenceLyrics);
    qotest::pumpMessages (20);
    EXPECT_EQ (rows().getLines(), linesOf ({ "d-o", "r-e", "m-i", "f-a", "s-o" }));
    EXPECT_EQ (jobs(), before);

    struct Case
    {
        const char* what;
        std::vector<const char*> lines;
        std::vector<const char*> applied;
    };
    const Case cases[] = {
        { "more lines than voiced notes are cut",
          { "a", "i", "u", "e", "o", "n", "k-a" },
          { "a", "i", "u", "e", "o" } },
        // The notes sing the lines of the case before by now: past fewer lines they keep those, never a default.
        { "the notes past fewer lines keep their own", { "k-a", "i" }, { "k-a", "i", "u", "e", "o" } },
        { "as many are applied unchanged", { "a", "-", "u", "e", "o" }, { "a", "-", "u", "e", "o" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& lines = rows().getLines();
        lines.clear();
        for (auto* l : c.lines)
            lines.add (l);
        const auto jobsBefore = jobs();
        QO::UiState::requestCommand (model().getState(), Keys::applyEditedLyrics);
        qotest::pumpMessages (20);
        juce::StringArray expected;
        for (auto* l : c.applied)
            expected.add (l);
        EXPECT_EQ (rows().getLines(), expected);
        EXPECT_EQ (jobs(), jobsBefore + 1);
        const auto edited = model().copyEditedNotes();
        ASSERT_EQ (edited.size(), 6u);
        EXPECT_EQ (QO::LyricText::lyricRowsToText ({ { edited[1], 60 }, { edited[3], 64 } }),
                   expected[0] + "\r\n" + expected[2] + "\r\n");
        ASSERT_TRUE (renderAndRefill());
    }
}

TEST_F (LyricView, ANewPanelTakesPendingCommandsAtOnce)
{
    view.reset();
    model().getState().setProperty (Keys::applySequenceLyrics.name, 0, nullptr);
    model().getState().setProperty (Keys::applyEditedLyrics.name, 1, nullptr);
    auto before = jobs();
    makeView();
    // No lines, so every line is a voiced note's own line, applied at once.
    EXPECT_EQ (rows().getLines(), linesOf ({ "d-o", "r-e", "m-i", "f-a", "s-o" }));
    EXPECT_EQ (jobs(), before + 1);
    ASSERT_TRUE (renderAndRefill());

    view.reset();
    model().getState().setProperty (Keys::applySequenceLyrics.name, -1, nullptr);
    model().getState().setProperty (Keys::applyEditedLyrics.name, 1, nullptr);
    before = jobs();
    makeView();
    EXPECT_EQ (rows().getLines(), QO::LyricText::splitLines (QO::LyricText::lyricRowsToText (model().getVoicedNoteRows())));
    EXPECT_EQ (jobs(), before + 1);
}

TEST_F (LyricView, ShiftButtonsMoveTheFollowingLinesByANote)
{
    struct Case
    {
        const char* what;
        bool up;
        int selected;
        std::vector<const char*> expected;
    };
    // Default lines: d-o r-e m-i f-a s-o for the notes 60 62 64 65 67.
    const Case cases[] = {
        { "up from B", true, 1, { "A", "C", "D", "E", "s-o" } },
        { "down from B", false, 1, { "A", "r-e", "B", "C", "D" } },
        { "up from the last", true, 4, { "A", "B", "C", "D", "s-o" } },
        { "down from the first", false, 0, { "d-o", "A", "B", "C", "D" } },
        { "nothing selected", true, -1, { "A", "B", "C", "D", "E" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rows().getLines() = linesOf ({ "A", "B", "C", "D", "E" });
        list().updateContent();
        if (c.selected >= 0)
            list().selectRow (c.selected);
        else
            list().deselectAllRows();
        const auto before = jobs();
        input->click (c.up ? view->getShiftUpButton() : view->getShiftDownButton());
        juce::StringArray expected;
        for (auto* l : c.expected)
            expected.add (l);
        EXPECT_EQ (rows().getLines(), expected);
        EXPECT_EQ (list().getSelectedRow (0), c.selected);   // the selection stays
        EXPECT_EQ (jobs(), before + (c.selected >= 0 ? 1u : 0u));
        ASSERT_TRUE (qotest::settle (*processor));
        model().getState().setProperty (Keys::applySequenceLyrics.name, 0, nullptr);
    }
}

TEST_F (LyricView, ARowBeingTypedWhenASongIsAskedForGoesToItsSongAndThenNoRowOrArrowTakesAnEdit)
{
    // The processor tells the model that a song the user asked for is on its way right before it asks for it. A row
    // being typed then is committed while it still posts (also while a dialog holds the keyboard focus, which keeps a
    // row's editor open when it loses the focus), and no typing goes on in the next row. Until the song has come
    // nothing opens a row or shifts the lines; then the panel takes edits again.
    for (const bool dialogHoldsFocus : { false, true })
    {
        SCOPED_TRACE (dialogHoldsFocus ? "a dialog holds the focus" : "the row holds the focus");
        ASSERT_TRUE (renderAndRefill());
        const auto lines = rows().getLines();
        clickRow (1);
        ASSERT_TRUE (rowLabel (1)->isBeingEdited());
        pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
        const juce::String typed = dialogHoldsFocus ? "s-a" : "k-a";
        input->type ("[" + typed + "]");
        juce::Component dialog;
        if (dialogHoldsFocus)
        {
            stage.addAndMakeVisible (dialog);
            dialog.setBounds (400, 10, 100, 100);
            dialog.setWantsKeyboardFocus (true);
            dialog.enterModalState (true);
            qotest::pumpMessages (10);
            ASSERT_TRUE (rowLabel (1)->isBeingEdited()) << "the dialog took the row's edit away";
        }
        const auto before = jobs();
        model().setSongOnItsWay (true);
        EXPECT_EQ (jobs(), before + 1) << "the row typed was not posted";
        auto expected = lines;
        expected.set (1, typed);
        EXPECT_EQ (rows().getLines(), expected);
        for (int row = 0; row < rows().getNumRows(); ++row)
            EXPECT_FALSE (rowLabel (row)->isBeingEdited()) << "row " << row;
        if (dialogHoldsFocus)
        {
            dialog.exitModalState (0);
            stage.removeChildComponent (&dialog);
            qotest::pumpMessages (10);
        }

        // Until the song has come: a click, the Right key and the arrows change nothing and post nothing.
        const auto during = jobs();
        EXPECT_FALSE (list().isEnabled());
        EXPECT_FALSE (view->getShiftUpButton().isEnabled());
        clickRow (2);
        EXPECT_FALSE (rowLabel (2)->isBeingEdited());
        list().selectRow (2);
        view->grabKeyboardFocus();
        pressKey (juce::KeyPress (juce::KeyPress::rightKey));
        EXPECT_FALSE (rowLabel (2)->isBeingEdited());
        for (auto* arrow : { &view->getShiftUpButton(), &view->getShiftDownButton() })
            input->click (*arrow);
        rows().getLines().set (3, "x");   // a change that reaches the model anyway is not taken
        QO::splitLyricText (*view);
        EXPECT_EQ (rows().getLines(), expected);
        EXPECT_EQ (jobs(), during);

        model().setSongOnItsWay (false);
        EXPECT_TRUE (list().isEnabled());
        EXPECT_TRUE (view->getShiftUpButton().isEnabled());
        clickRow (2);
        EXPECT_TRUE (rowLabel (2)->isBeingEdited());
        pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (qotest::settle (*processor));
    }
}

TEST_F (LyricView, ArrowKeysOpenTheSelectedRow)
{
    view->grabKeyboardFocus();
    list().deselectAllRows();
    ASSERT_EQ (list().getSelectedRow (0), -1);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_FALSE (view->keyPressed (juce::KeyPress ('x')));

    list().selectRow (2);
    view->grabKeyboardFocus();
    pressKey (juce::KeyPress (juce::KeyPress::rightKey));
    ASSERT_TRUE (rowLabel (2)->isBeingEdited());
    EXPECT_EQ (rowLabel (2)->getCurrentTextEditor()->getText(), "[m-i]");
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (rowLabel (2)->isBeingEdited());
}

TEST_F (LyricView, TypedKanaFillTheRowAndTheNextAndTheRenderRefillsThem)
{
    clickRow (1);
    auto* label = rowLabel (1);
    ASSERT_TRUE (label->isBeingEdited());
    auto* editor = label->getCurrentTextEditor();
    EXPECT_EQ (editor->getText(), "[r-e]");
    EXPECT_EQ (editor->getCaretPosition(), 5);
    EXPECT_TRUE (editor->getHighlightedRegion().isEmpty());
    EXPECT_EQ (rows().getEditingRow(), 1);

    const auto before = jobs();
    const int refills = (int) key (Keys::applySequenceLyrics);
    pressKey (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (editor->getHighlightedRegion().getLength(), 5);
    input->type (juce::String::fromUTF8 ("かさ"));
    EXPECT_EQ (editor->getText(), juce::String::fromUTF8 ("かさ"));
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (rows().getLines(), linesOf ({ "d-o", "k-a", "s-a", "f-a", "s-o" }));
    EXPECT_EQ (list().getSelectedRow (0), 3);
    EXPECT_TRUE (rowLabel (3)->isBeingEdited()) << "typing goes on in the next row";
    EXPECT_EQ (rows().getEditingRow(), 3);
    EXPECT_EQ (rowLabel (1)->getText(), "k-a");
    EXPECT_EQ (jobs(), before + 1);
    const auto edited = model().copyEditedNotes();
    ASSERT_EQ (edited.size(), 6u);
    EXPECT_EQ (qotest::symbolsOf (edited[2]), (std::vector<std::string> { "k", "a" }));
    EXPECT_EQ (qotest::symbolsOf (edited[3]), (std::vector<std::string> { "s", "a" }));

    // The render of the posted notes comes back: the lines are refilled from the engine's notes.
    ASSERT_TRUE (qotest::settle (*processor));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return (int) key (Keys::applySequenceLyrics) != refills; }, qotest::kPatientWaitMs));
    const auto resource = qotest::currentResource (*processor);
    const auto& notes = *resource->preComputeData->notes;
    ASSERT_EQ (notes.size(), 6u);
    EXPECT_EQ (std::memcmp (&notes[2], &edited[2], sizeof (DornNote)), 0);
    EXPECT_EQ (rows().getLines(), linesOf ({ "d-o", "k-a", "s-a", "f-a", "s-o" }));
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
}

TEST_F (LyricView, LinesAreAppliedAsTheLinesOfTheirText)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> lines;
        std::vector<std::vector<std::string>> symbols;   // of the five voiced notes
    };
    const Case cases[] = {
        { "plain lines", { "k-a", "s-a", "m-i", "f-a", "t-o" }, { { "k", "a" }, { "s", "a" }, { "m", "i" }, { "f", "a" }, { "t", "o" } } },
        { "a line holding a break counts as two", { "k-a\nt-o", "s-a", "m-i", "f-a", "s-o" },
          { { "k", "a" }, { "t", "o" }, { "s", "a" }, { "m", "i" }, { "f", "a" } } },
        { "a CR LF too", { "k-a\r\nt-o", "s-a" }, { { "k", "a" }, { "t", "o" }, { "s", "a" }, { "f", "a" }, { "s", "o" } } },
        { "a last empty line counts as none", { "k-a", "s-a", "" },
          { { "k", "a" }, { "s", "a" }, { "m", "i" }, { "f", "a" }, { "s", "o" } } },
        { "an empty line inside stays", { "k-a", "", "s-a" }, { { "k", "a" }, {}, { "s", "a" }, { "f", "a" }, { "s", "o" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray lines;
        for (auto* l : c.lines)
            lines.add (l);
        rows().getLines() = lines;
        QO::splitLyricText (*view);
        const auto notes = model().copyEditedNotes();
        ASSERT_EQ (notes.size(), 6u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (qotest::symbolsOf (notes[i + 1]), c.symbols[i]) << "note " << i + 1;
    }
    ASSERT_TRUE (qotest::settle (*processor));
}

TEST_F (LyricView, LinesSharedWithTheLinesAppliedBeforeAreStillSplitAtTheirBreaks)
{
    // The list's lines that are still the strings the model applied last are not read again for line breaks:
    // that holds only while none of those held one.
    struct Case
    {
        const char* what;
        std::function<void()> apply;
        std::vector<std::vector<std::string>> symbols;   // of the five voiced notes
    };
    const Case cases[] = {
        { "lines applied by the model with a break, then held by the list",
          [&]
          {
              const auto lines = linesOf ({ "k-a\nt-o", "s-a", "m-i", "f-a", "s-o" });
              model().applyLines (lines);
              rows().getLines() = lines;
              QO::splitLyricText (*view);
          },
          { { "k", "a" }, { "t", "o" }, { "s", "a" }, { "m", "i" }, { "f", "a" } } },
        { "lines applied from the list, then one of them given a break",
          [&]
          {
              rows().getLines() = linesOf ({ "k-a", "s-a", "m-i", "f-a", "t-o" });
              QO::splitLyricText (*view);
              rows().getLines().set (1, "r-e\r\nm-o");
              QO::splitLyricText (*view);
          },
          { { "k", "a" }, { "r", "e" }, { "m", "o" }, { "m", "i" }, { "f", "a" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.apply();
        const auto notes = model().copyEditedNotes();
        ASSERT_EQ (notes.size(), 6u);
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (qotest::symbolsOf (notes[i + 1]), c.symbols[i]) << "note " << i + 1;
    }
    ASSERT_TRUE (qotest::settle (*processor));
}

TEST_F (LyricView, ReturnEscapeAndAClickAwayEndAnEdit)
{
    struct Case
    {
        const char* what;
        int row;
        const char* typed;   // replaces the editor's text; null keeps it
        int end;             // 0 Return, 1 Escape, 2 a click on the title bar
        std::vector<const char*> lines;
        int selected;
        bool posted;
    };
    const Case cases[] = {
        { "Return unchanged keeps the line", 2, nullptr, 0, { "d-o", "r-e", "m-i", "f-a", "s-o" }, 2, false },
        { "two groups on the last row keep the first", 4, "[k-a][s-a]", 0, { "d-o", "r-e", "m-i", "f-a", "k-a" }, 4, true },
        { "an unclosed bracket", 0, "[a", 0, { "a", "r-e", "m-i", "f-a", "s-o" }, 1, true },
        { "spaces give the default line", 1, "   ", 0, { "d-o", "r-e", "m-i", "f-a", "s-o" }, 1, true },
        { "brackets holding a space change nothing", 1, "[ ]", 0, { "d-o", "r-e", "m-i", "f-a", "s-o" }, 1, false },
        { "Escape keeps the line", 3, "[z]", 1, { "d-o", "r-e", "m-i", "f-a", "s-o" }, 3, false },
        { "a click away commits", 3, "[z]", 2, { "d-o", "r-e", "m-i", "z", "s-o" }, 4, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        rows().getLines() = linesOf ({ "d-o", "r-e", "m-i", "f-a", "s-o" });
        list().updateContent();
        clickRow (c.row);
        auto* label = rowLabel (c.row);
        ASSERT_TRUE (label->isBeingEdited());
        if (c.typed != nullptr)
            label->getCurrentTextEditor()->setText (juce::String::fromUTF8 (c.typed), true);
        const auto before = jobs();
        if (c.end == 0)
            pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        else if (c.end == 1)
            pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            input->click (*view, { 150.0f, 14.0f });
        input->settle();
        juce::StringArray expected;
        for (auto* l : c.lines)
            expected.add (l);
        EXPECT_EQ (rows().getLines(), expected);
        EXPECT_EQ (list().getSelectedRow (0), c.selected);
        EXPECT_EQ (jobs(), before + (c.posted ? 1u : 0u));
        EXPECT_EQ (rowLabel (c.row)->getText(), expected[c.row]);
        for (int r = 0; r < rows().getNumRows(); ++r)   // close whatever opened next
            if (auto* l = rowLabel (r); l != nullptr && l->isBeingEdited())
                pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_EQ (rows().getEditingRow(), -1);
        ASSERT_TRUE (qotest::settle (*processor));
        model().getState().setProperty (Keys::applySequenceLyrics.name, 0, nullptr);
    }
}

TEST_F (LyricView, TheEditMarkerIsOnTheEditedRowElseOnTheSelectedOne)
{
    const auto markerAt = [this] (int row)
    {
        const auto image = qotest::snapshotOf (*view);
        const auto at = list().getRowPosition (row, true).getPosition() + list().getPosition();
        // A 1-pixel line on the row's left edge: the edge column turns light over the list's dark grey.
        return image.getPixelAt (at.x, at.y + 8).getBrightness() > 0.5f;
    };
    list().selectRow (3);
    qotest::pumpMessages (10);
    EXPECT_TRUE (markerAt (3));
    EXPECT_FALSE (markerAt (1));
    clickRow (1);
    ASSERT_TRUE (rowLabel (1)->isBeingEdited());
    list().selectRow (3);
    EXPECT_TRUE (markerAt (1));
    EXPECT_FALSE (markerAt (3));
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
}

TEST_F (LyricView, ThePanelPaintsItsColours)
{
    view->setSize (300, 400);
    const auto image = qotest::snapshotOf (*view);
    EXPECT_TRUE (qotest::pixelNear (image, 0, 100, juce::Colour (0xff282828)));    // frame
    EXPECT_TRUE (qotest::pixelNear (image, 299, 200, juce::Colour (0xff282828)));
    EXPECT_TRUE (qotest::pixelNear (image, 150, 399, juce::Colour (0xff282828)));
    EXPECT_TRUE (qotest::pixelNear (image, 200, 15, juce::Colour (0xff282828)));   // title bar
    EXPECT_TRUE (qotest::pixelNear (image, 8, 32, juce::Colour (0xff464648)));     // panel
    EXPECT_TRUE (qotest::pixelNear (image, 100, 330, juce::Colour (0xff464648)));  // list background
    // The title's text is drawn in its colour somewhere inside the title label.
    bool titleText = false;
    for (int y = 5; y < 20 && ! titleText; ++y)
        for (int x = 4; x < 40 && ! titleText; ++x)
            titleText = image.getPixelAt (x, y) == juce::Colour (0xffececed);
    EXPECT_TRUE (titleText);
}

TEST_F (LyricView, RoundButtonsPaintTheirStates)
{
    QO::LyricEditorRoundButtonLookAndFeel lookAndFeel (QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
    juce::TextButton button ("A caption far too wide for a button this small");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (60, 20);
    struct Case
    {
        bool over, down;
        juce::uint32 colour;
    };
    const Case cases[] = { { false, false, 0xffb2b2b3 }, { true, false, 0xffd2e6e6 }, { false, true, 0xff46a0a0 },
                           { true, true, 0xff46a0a0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.over ? "over " : "") + (c.down ? "down" : ""));
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, c.over, c.down);
        EXPECT_TRUE (qotest::pixelNear (image, 30, 2, juce::Colour (c.colour)));
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha() < 255, true) << "rounded corners";
    }
    // The caption: dark text on one line, never wrapped below the button's middle band.
    juce::Image image (juce::Image::ARGB, 60, 20, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawButtonText (g, button, false, false);
    }
    bool text = false;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 100)
            {
                EXPECT_TRUE (qotest::pixelNear (image, x, y, juce::Colour (0xff3c3c3c).withAlpha (image.getPixelAt (x, y).getAlpha()), 3));
                EXPECT_GE (y, 4);
                EXPECT_LT (y, 16);
                text = true;
            }
    EXPECT_TRUE (text);
    button.setLookAndFeel (nullptr);
}

TEST_F (LyricDialog, ANewSequenceAsksAndEachButtonAnswers)
{
    auto& dialog = model().getDialog();
    struct Case
    {
        juce::TextButton& button;
        bool edited;   // the panel's lines hold edits of this song
        int sequenceCounter, editedCounter;
    };
    showHost();
    model().getState().setProperty (Keys::applySequenceLyrics.name, 0, nullptr);
    model().getState().setProperty (Keys::applyEditedLyrics.name, 0, nullptr);
    qotest::pumpMessages (10);
    // With nothing edited, "Edited lyrics" has only the song's own lyrics to keep.
    const Case cases[] = { { dialog.getSequenceButton(), true, 1, 0 },
                           { dialog.getEditedButton(), false, -1, 0 },
                           { dialog.getEditedButton(), true, -1, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button.getButtonText() + (c.edited ? " on edited lines" : ""));
        if (c.edited)
            model().noteLinesEdited();
        model().setSequenceData (model().copySequenceData(), true);
        model().setSequenceData (model().copySequenceData(), true);
        qotest::pumpMessages (10);
        EXPECT_EQ (host->getNumChildComponents(), 1);
        EXPECT_EQ (dialog.getParentComponent(), host);
        EXPECT_EQ (dialog.getBounds(), host->getLocalBounds());
        EXPECT_TRUE (dialog.isShowing());
        EXPECT_TRUE ((bool) processor->getEditorStateTree()[Keys::isEnteredInteractiveState.name]);
        EXPECT_FALSE (view->isEnabled());

        input->click (c.button);
        qotest::pumpMessages (10);
        EXPECT_EQ (host->getNumChildComponents(), 0);
        EXPECT_FALSE ((bool) processor->getEditorStateTree()[Keys::isEnteredInteractiveState.name]);
        EXPECT_TRUE (view->isEnabled());
        EXPECT_EQ ((int) key (Keys::applySequenceLyrics), c.sequenceCounter);
        EXPECT_EQ ((int) key (Keys::applyEditedLyrics), c.editedCounter);
        ASSERT_TRUE (qotest::settle (*processor));
    }
}

TEST_F (LyricDialog, ADialogAskedForWithNoWindowWaitsInTheHost)
{
    model().setSequenceData (model().copySequenceData(), true);
    EXPECT_EQ (host->getNumChildComponents(), 1);
    EXPECT_FALSE (model().getDialog().isShowing());
    showHost();
    EXPECT_TRUE (model().getDialog().isShowing());
    EXPECT_EQ (model().getDialog().getBounds(), juce::Rectangle<int> (0, 0, 780, 292));
    input->click (model().getDialog().getSequenceButton());
    EXPECT_FALSE (model().isInInteractiveState());
}

TEST_F (LyricDialog, TheDialogPaintsItsColoursAndLaysOutItsChildren)
{
    showHost();
    model().setSequenceData (model().copySequenceData(), true);
    auto& dialog = model().getDialog();
    EXPECT_EQ (dialog.getMessage().getText(), "Which lyrics do you apply?");
    EXPECT_EQ (dialog.getSequenceButton().getBounds(), juce::Rectangle<int> (170, 156, 200, 28));
    EXPECT_EQ (dialog.getEditedButton().getBounds(), juce::Rectangle<int> (410, 156, 200, 28));
    EXPECT_EQ (dialog.getMessage().getBounds(), juce::Rectangle<int> (200, 60, 380, 60));
    EXPECT_EQ (dialog.getSequenceDescription().getBounds(), juce::Rectangle<int> (170, 200, 200, 60));
    EXPECT_EQ (dialog.getEditedDescription().getBounds(), juce::Rectangle<int> (410, 200, 200, 60));
    const auto image = qotest::snapshotOf (dialog);
    EXPECT_TRUE (qotest::pixelNear (image, 20, 150, juce::Colour (0xff282828)));      // the inset fill
    EXPECT_EQ (image.getPixelAt (1, 150).getAlpha(), 0);                               // outside the inset
    EXPECT_TRUE (qotest::pixelNear (image, 175, 158, juce::Colour (0xff6366ab), 8));   // a button
    EXPECT_TRUE (qotest::pixelNear (image, 600, 180, juce::Colour (0xff6366ab), 8));
    input->click (dialog.getSequenceButton());
    // A dialog narrower than its inset paints nothing.
    dialog.setSize (6, 100);
    EXPECT_TRUE (qotest::nothingPaintedIn (qotest::snapshotOf (dialog), { 0, 0, 6, 100 }));
}

}   // namespace lyricEditorViewTest
