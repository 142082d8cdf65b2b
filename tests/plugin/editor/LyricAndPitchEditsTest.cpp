// Lyric and pitch edits on one song, interleaved as a user makes them: rows retyped through the panel (Return in
// the row's editor, through the window's peer), the two shift buttons, pencil strokes, and pitch undo and redo,
// 1,000 seeded steps on the processor and the synthesis double. Each step renders; after it the panel's lines (as
// refilled from the engine's notes) and the engine's notes must be that step's expected ones bit for bit, and the
// engine must sing the pitch model's undoable curve. Pitch undo and redo never touch the lines or the notes; lyric
// edits have no undo.
#include "plugin/editor/LyricEditorView.h"
#include "tests/plugin/editor/LyricTextSupport.h"
#include "tests/plugin/editor/PitchEditorSupport.h"
#include "tests/support/RealInput.h"
#include "ui/TypefaceRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace
{
using qotest::u8;

constexpr int voicedNotes = 11;

/** A rest, then eleven sung notes of 0.5 s from C4 up, with their note numbers in the sequence. */
SequenceSourceInfo song()
{
    auto source = qotest::lyricEditorSource ({});
    QO::QOSequenceData sequence;
    QO::SequenceNote rest;
    rest.noteNumber = 129;
    sequence.notes.push_back (rest);
    for (int i = 0; i < voicedNotes; ++i)
    {
        DornNote n {};
        n.start = 0.5 + 0.5 * i;
        n.end = n.start + 0.5;
        n.pitch = (float) (i * 100 - 900);
        n.phonemeCount = 2;
        std::memcpy (n.phonemes[0], "r", 1);
        std::memcpy (n.phonemes[1], "a", 1);
        source.notes.push_back (n);
        QO::SequenceNote s;
        s.noteNumber = 60 + i;
        sequence.notes.push_back (s);
    }
    source.sequenceData = std::make_shared<QO::QOSequenceData> (sequence);
    return source;
}

/** The whole song (6 s) over 600 x 100 pixels, 3000 .. 9000 cents. */
QO::ViewRange wholeSong()
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 6.0 };
    r.visibleTimeRange = { 0.0, 6.0 };
    r.totalPitchRange = { 0.0, 12000.0 };
    r.visibleVerticalRange = { 3000.0, 9000.0 };
    return r;
}

/** What a typed row gives: the lines it fills from that row on. */
struct Typed
{
    const char* text;
    std::vector<const char*> lines;
};
const Typed typedTexts[] = {
    { "[k-a]", { "k-a" } },
    { "かさ", { "k-a", "s-a" } },
    { "[n-a][m-i][d-a]", { "n-a", "m-i", "d-a" } },
    { "[-]", { "-" } },                       // a continuation of the vowel before
    { "[br]", { "br" } },                     // a breath: the note becomes a rest
    { "[t-o-o-o-o-o-o-o-o-o]", { "t-o-o-o-o-o-o-o" } },   // a note holds eight symbols
    { "[abcdefghij]", { "abcdefgh" } },       // of eight bytes each
    { "   ", {} },                            // empty: the row's default line
};

bool sameNotes (const std::vector<DornNote>& a, const std::vector<DornNote>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (DornNote)) == 0);
}

/** The engine's user edits are the pitch model's undoable curve: the same frames drawn, at the same pitches (none
    at all while no frame is drawn). */
::testing::AssertionResult singsTheUndoableCurve (qotest::PitchEditorRig& rig)
{
    const auto undoable = rig.model->getUndoablePitch();
    const auto [committed, applicable] = rig.committed();
    const auto drawn = std::count_if (undoable.begin(), undoable.end(), [] (const QO::PitchFrame& f) { return f.applicable; });
    if (committed.empty() || ! applicable)
        return drawn == 0 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << drawn << " frames drawn, none sung";
    if (committed.size() != undoable.size())
        return ::testing::AssertionFailure() << committed.size() << " frames sung, " << undoable.size() << " in the model";
    for (size_t i = 0; i < undoable.size(); ++i)
        if (committed[i].applicable != undoable[i].applicable
            || (undoable[i].applicable && std::memcmp (&committed[i].pitch, &undoable[i].pitch, sizeof (float)) != 0))
            return ::testing::AssertionFailure() << "frame " << i << ": sung " << committed[i].pitch << " ("
                                                 << committed[i].applicable << "), drawn " << undoable[i].pitch << " ("
                                                 << undoable[i].applicable << ")";
    return ::testing::AssertionSuccess();
}

TEST (LyricAndPitchEdits, AThousandMixedEditsKeepLinesNotesAndPitchEachAsExpected)
{
    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    qotest::PitchEditorRig rig;
    auto& processor = *rig.processor;
    auto& lyrics = processor.getLyricEditorModel();
    processor.setEditorModels (&lyrics, rig.model.get());
    ASSERT_TRUE (qotest::loadVoiceAndSequence (processor, voice, song()));
    ASSERT_TRUE (rig.idle());

    juce::Component stage;
    stage.setSize (400, 500);
    QO::LyricEditorView view (lyrics, QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
    stage.addAndMakeVisible (view);
    view.setBounds (10, 10, 300, 400);
    qotest::TestWindow window (stage);
    qotest::RealInput input (stage);
    auto& rows = view.getListBoxModel();
    auto& list = view.getListBox();
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return rows.getNumRows() == voicedNotes; }, qotest::kPatientWaitMs));

    const auto defaultLine = [] (int row) { return QO::LyricText::defaultLyricLine (60 + row); };
    const auto engineNotes = [&]
    {
        const auto resource = qotest::currentResource (processor);
        return resource != nullptr && resource->preComputeData->notes != nullptr ? *resource->preComputeData->notes
                                                                                 : std::vector<DornNote>();
    };
    const auto closeOpenEditors = [&]
    {
        for (int r = 0; r < rows.getNumRows(); ++r)
            if (auto* l = dynamic_cast<juce::Label*> (list.getComponentForRowNumber (r)); l != nullptr && l->isBeingEdited())
            {
                input.key (juce::KeyPress (juce::KeyPress::escapeKey));
                input.settle();
            }
    };

    juce::StringArray expectedLines = rows.getLines();
    auto expectedNotes = engineNotes();
    ASSERT_EQ (expectedNotes.size(), (size_t) voicedNotes + 1);

    std::mt19937 random (20261215);
    int counts[6] {};
    for (int step = 0; step < 1000; ++step)
    {
        const int kind = (int) (random() % 6);
        ++counts[kind];
        juce::String what;
        if (kind == 0)   // a row retyped, Return through the peer
        {
            const int row = (int) (random() % voicedNotes);
            const auto& typed = typedTexts[random() % std::size (typedTexts)];
            what << "row " << row << " typed " << juce::String::fromUTF8 (typed.text);
            list.selectRow (row);
            auto* label = dynamic_cast<juce::Label*> (list.getComponentForRowNumber (row));
            ASSERT_NE (label, nullptr) << what;
            label->showEditor();
            ASSERT_NE (label->getCurrentTextEditor(), nullptr) << what;
            label->getCurrentTextEditor()->setText (u8 (typed.text), true);
            input.key (juce::KeyPress (juce::KeyPress::returnKey));
            input.settle();
            auto next = expectedLines;
            if (typed.lines.empty())
                next.set (row, defaultLine (row));
            else
                for (size_t i = 0; i < typed.lines.size() && row + (int) i < voicedNotes; ++i)
                    next.set (row + (int) i, u8 (typed.lines[i]));
            expectedLines = next;
            closeOpenEditors();
        }
        else if (kind == 1 || kind == 2)   // a shift button clicked through the peer
        {
            const int row = (int) (random() % voicedNotes);
            what << (kind == 1 ? "shift up at " : "shift down at ") << row;
            list.selectRow (row);
            input.click (kind == 1 ? view.getShiftUpButton() : view.getShiftDownButton());
            input.settle();
            if (kind == 1)
            {
                expectedLines.remove (row);
                expectedLines.add (defaultLine (voicedNotes - 1));
            }
            else
            {
                expectedLines.insert (row, defaultLine (row));
                expectedLines.remove (voicedNotes);
            }
        }
        else if (kind == 3)   // a pencil stroke
        {
            const auto x0 = (float) (random() % 560), y0 = (float) (random() % 100);
            const auto x1 = x0 + 5.0f + (float) (random() % 40), y1 = (float) (random() % 100);
            what << "stroke " << x0 << " .. " << x1;
            rig.model->processDrawnPath ({ 0, 0, 600, 100 },
                                         qotest::pointsOf ({ { x0, y0 }, { (x0 + x1) / 2.0f, y1 }, { x1, y0 } }),
                                         wholeSong());
        }
        else   // pitch undo or redo
        {
            what << (kind == 4 ? "undo" : "redo");
            rig.invoke (kind == 4 ? QO::PitchEditorCommandTarget::commandUndo : QO::PitchEditorCommandTarget::commandRedo);
        }
        SCOPED_TRACE (testing::Message() << "step " << step << ": " << what);

        ASSERT_TRUE (qotest::settle (processor)) << "the step's render became current";
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&]
            {
                const auto current = qotest::currentResource (processor);
                return current != nullptr && rig.model->getNumJobs() == 0 && ! rig.model->isBusy()
                    && rig.model->getLastSeenSource().filePath == current->preComputeData->source.filePath
                    && rows.getLines()
                           == QO::LyricText::splitLines (QO::LyricText::lyricRowsToText (lyrics.getVoicedNoteRows()));
            },
            qotest::kPatientWaitMs))
            << "the models saw the render and the lines were refilled from the engine's notes";
        ASSERT_EQ (rows.getLines(), expectedLines);
        if (const auto posted = lyrics.copyEditedNotes(); kind <= 2 && ! posted.empty())
            expectedNotes = posted;   // the notes a lyric edit posted; pitch edits post none
        ASSERT_TRUE (sameNotes (engineNotes(), expectedNotes)) << "the engine sings the posted notes, bit for bit";
        ASSERT_TRUE (singsTheUndoableCurve (rig)) << "the engine sings the pitch model's curve";
    }
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_GT (counts[kind], 100) << "every kind of edit was made";
    EXPECT_TRUE (rig.model->getUndoManager().canUndo());
}
}   // namespace
