// The lyric panel given a megabyte of text in every script (and broken bracket groups) in one row, and closed, or
// its window closed, while a row is in edit and while the lyric choice is asked.
#include "tests/plugin/editor/LyricViewSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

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

}   // namespace lyricEditorViewSafetyTest
