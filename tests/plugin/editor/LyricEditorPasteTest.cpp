// Pasting into a lyric row from the system clipboard: a megabyte of mixed scripts copied to the X clipboard, Ctrl+V
// in the row's editor through the window's peer, then Return. The clipboard is shared by every test process under
// the one Xvfb, so this executable holds the CTest lock x_clipboard.
#include "plugin/editor/LyricEditorView.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/plugin/editor/LyricTextSupport.h"
#include "tests/support/RealInput.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

namespace
{
QO::QOSequenceData sequenceOf (std::vector<int> numbers)
{
    QO::QOSequenceData s;
    for (int n : numbers)
    {
        QO::SequenceNote note;
        note.noteNumber = n;
        s.notes.push_back (note);
    }
    return s;
}

juce::StringArray fiveLines()
{
    return { "d-o", "r-e", "m-i", "f-a", "s-o" };
}

/** Repeats the text until it holds at least a megabyte. */
juce::String megabyteOf (const juce::String& piece)
{
    std::string bytes;
    const std::string one = piece.toStdString();
    while (bytes.size() < (1u << 20))
        bytes += one;
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

TEST (LyricEditorPaste, AMegabytePastedIntoARowFillsTheRowsWithTheFirstGroupsOfItsDivision)
{
    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    auto processor = qotest::makeProcessor();
    auto source = qotest::lyricEditorSource ({ { "d", "o" }, { "r", "e" }, { "m", "i" }, { "f", "a" }, { "s", "o" } });
    source.sequenceData = std::make_shared<QO::QOSequenceData> (sequenceOf ({ 129, 60, 62, 64, 65, 67 }));
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, source));
    auto& model = processor->getLyricEditorModel();

    juce::Component stage;
    stage.setSize (400, 500);
    QO::LyricEditorView view (model, QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
    stage.addAndMakeVisible (view);
    view.setBounds (10, 10, 300, 400);
    qotest::TestWindow window (stage);
    qotest::RealInput input (stage);
    qotest::pumpMessages (20);
    auto& rows = view.getListBoxModel();
    const auto rowLabel = [&] (int row) { return dynamic_cast<juce::Label*> (view.getListBox().getComponentForRowNumber (row)); };

    const juce::String mixed = qotest::u8 ("かきくけこhello world Привет مرحبا 👩‍👩‍👧‍👦[k-a][xe\xCC\x81 ");
    const auto text = megabyteOf (mixed);
    ASSERT_GE (text.getNumBytesAsUTF8(), (size_t) (1u << 20));
    const auto saved = juce::SystemClipboard::getTextFromClipboard();
    juce::SystemClipboard::copyTextToClipboard (text);
    ASSERT_EQ (juce::SystemClipboard::getTextFromClipboard().length(), text.length());

    rows.getLines() = fiveLines();
    view.getListBox().updateContent();
    auto* label = rowLabel (1);
    ASSERT_NE (label, nullptr);
    input.click (*label, { 20.0f, 8.0f });
    input.settle();
    ASSERT_TRUE (label->isBeingEdited());
    auto* editor = label->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);

    const auto jobsBefore = processor->getEngine().getJobIdHistory().size();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    input.key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));   // the "[r-e]" the editor opened with
    input.key (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0));
    input.settle();
    EXPECT_EQ (editor->getText().length(), text.length()) << "the whole clipboard was pasted";
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    input.settle();
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    RecordProperty ("milliseconds", juce::String (ms, 1).toStdString());
    std::printf ("1 MB pasted into a row with Ctrl+V, Return: %.1f ms\n", ms);

    // The first groups of its division fill the rows from the edited one on, as much as a note holds of each.
    const auto division = QO::LyricText::divideTypedText (text);
    ASSERT_GE (division.size(), 4);
    const auto old = fiveLines();
    EXPECT_EQ (rows.getLines()[0], old[0]);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ (rows.getLines()[i], QO::LyricText::fitLine (division[i - 1])) << "line " << i;
    EXPECT_EQ (processor->getEngine().getJobIdHistory().size(), jobsBefore + 1) << "the notes were posted once";
    const auto edited = model.copyEditedNotes();
    ASSERT_EQ (edited.size(), 6u);
    for (const auto& note : edited)
        for (const auto& symbol : qotest::symbolsOf (note))
            EXPECT_EQ (QO::LyricText::validUtf8 (symbol), symbol);
    EXPECT_EQ (qotest::symbolsOf (edited[2]), (std::vector<std::string> { "k", "a" })) << "kana gave the first line";

    for (int r = 0; r < rows.getNumRows(); ++r)   // close the row that opened next
        if (auto* l = rowLabel (r); l != nullptr && l->isBeingEdited())
        {
            input.key (juce::KeyPress (juce::KeyPress::escapeKey));
            input.settle();
        }
    EXPECT_TRUE (qotest::settle (*processor));
    juce::SystemClipboard::copyTextToClipboard (saved);
}
}   // namespace
