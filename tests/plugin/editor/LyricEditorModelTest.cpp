// The lyric editor's model inside the processor on the synthesis double: its tree and command counters, note rows
// from the sequence or the pitch, the choice dialog in the processor's host, the play position, and applied lines
// posted to the engine and refilled from its next render.
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorModel.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/plugin/editor/LyricTextSupport.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
namespace Keys = QO::UiStateKeys;
using qotest::lyricRow;
using qotest::symbolsOf;

// Builds a sequence in which just the note numbers differ; timing and lyrics of the notes stay at
// their defaults. The tests use 129 as the number of a rest, so { 60, 129, 62 } is two sung notes
// around a rest.
QO::QOSequenceData sequenceOf (std::initializer_list<int> numbers)
{
    QO::QOSequenceData s;
    s.ticksPerQuarter = 480;
    for (int n : numbers)
    {
        QO::SequenceNote note;
        note.noteNumber = n;
        s.notes.push_back (note);
    }
    return s;
}

// Makes notes that carry a pitch and nothing else. The braces value-initialise the struct, so the
// fields not set here hold no leftover memory.
std::vector<DornNote> notesOfPitch (std::initializer_list<float> pitches)
{
    std::vector<DornNote> notes;
    for (float p : pitches)
    {
        DornNote n {};
        n.pitch = p;
        notes.push_back (n);
    }
    return notes;
}

// Flattens rows to their numbers, so that one comparison covers both the count and the order.
std::vector<int> numbersOf (const std::vector<QO::LyricNoteRow>& rows)
{
    std::vector<int> numbers;
    for (const auto& r : rows)
        numbers.push_back (r.noteNumber);
    return numbers;
}

struct CountingListener : QO::LyricEditorModel::Listener
{
    void lyricEditorModelChanged() override { ++calls; }
    int calls = 0;
};

// Runs the model inside a whole processor rather than alone, because the dialog host, the parent
// state tree and the engine that the tests look at belong to the processor.
class LyricModel : public ::testing::Test
{
protected:
    QO::LyricEditorModel& model() { return processor->getLyricEditorModel(); }
    // An absent property reads as a void var, which converts to 0 or false, so a check for one of
    // those values does not prove that the key exists.
    juce::var key (const QO::EditorStateKey& k) { return model().getState()[k.name]; }
    juce::var editorKey (const QO::EditorStateKey& k) { return processor->getEditorStateTree()[k.name]; }

    // These scopes are declared before the processor on purpose: members are built in order and
    // destroyed in reverse, so the folders and the quiet analytics are in place before the
    // processor is made and outlast it.
    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    std::unique_ptr<RozovArAudioProcessor> processor = qotest::makeProcessor();
};

TEST_F (LyricModel, TheProcessorTakesTheModelsTreeWithItsDefaults)
{
    auto& state = model().getState();
    EXPECT_EQ (state.getType(), QO::UiStateTrees::lyricEditor);
    // Comparing two ValueTrees tests whether they refer to the same underlying node, not whether
    // their contents match. A copy of the tree with equal properties would fail here and on the
    // next check.
    EXPECT_EQ (state.getParent(), processor->getEditorStateTree());
    EXPECT_EQ (processor->getLyricEditorStateTree(), state);
    // Stops the test on a wrong count, since the loop below uses the property index to index the
    // key list as well.
    ASSERT_EQ (state.getNumProperties(), 5);
    const auto& keys = QO::UiState::lyricEditorKeys();
    // Both sides are read by position, so the order in which the model sets its properties has to
    // stay that of lyricEditorKeys().
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        EXPECT_EQ (state.getPropertyName (i), keys[(size_t) i]->name);
        EXPECT_EQ (state[keys[(size_t) i]->name], keys[(size_t) i]->defaultValue);
    }
    EXPECT_EQ (model().getDialogTitle(), juce::String());
    EXPECT_EQ (model().getDialogComponent()->getName(), "LyricEditorInteractiveDialog");
    EXPECT_EQ (model().getInteractiveDialogClients().size(), 1);   // the processor, once
}

TEST_F (LyricModel, CommandCountersChangeOnEveryRequest)
{
    struct Case
    {
        const char* what;
        juce::var start;
        std::vector<int> expected;
    };
    // A counter signals by changing, not by its size: a request negates it, and 0, which has no
    // opposite, becomes 1. Hence 5 gives -5 and then 5. The text "abc" converts to the integer 0
    // and so continues like the first case.
    const Case cases[] = {
        { "from 0", 0, { 1, -1, 1 } },
        { "from 5", 5, { -5, 5 } },
        { "from a text that holds no number", "abc", { 1, -1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto* counter : { &Keys::applySequenceLyrics, &Keys::applyEditedLyrics })
            model().getState().setProperty (counter->name, c.start, nullptr);
        for (int expected : c.expected)
        {
            model().requestApplySequenceLyrics();
            EXPECT_EQ ((int) key (Keys::applySequenceLyrics), expected);
        }
        // Without this mark the edited answer would fall back to the sequence's lyrics and leave
        // applyEditedLyrics alone. One call serves the whole loop, so answering with the edited
        // lyrics has to leave the mark in place.
        model().noteLinesEdited();   // the answer keeps lines edited on this song
        for (int expected : c.expected)
        {
            model().userSelected (QO::LyricEditorInteractiveDialog::EditedLyrics);
            EXPECT_EQ ((int) key (Keys::applyEditedLyrics), expected);
        }
    }
}

TEST_F (LyricModel, RowsTakeTheSequencesNoteNumbersOrTheirPitch)
{
    // Converting NaN, or a float beyond the range of int, to an integer is undefined in C++, so
    // the model has to test the pitch before it converts it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        QO::QOSequenceData sequence;
        std::vector<DornNote> notes;
        std::vector<int> numbers, voiced;
    };
    // Pitch counts hundredths of a semitone from note 69, and the expected numbers pin the
    // rounding. 250 is 2.5 steps, rounded away from zero to 3, which gives 72; -250 gives -3 and
    // so 66, whereas rounding 66.5 after the addition would give 67. -10000 would be number -31,
    // below the range, and becomes the rest 129. The count of rows comes from the notes, not from
    // the sequence.
    const Case cases[] = {
        { "an empty sequence: the pitch", sequenceOf ({}), notesOfPitch ({ 0.0f, 250.0f, -250.0f, -10000.0f }),
          { 69, 72, 66, 129 }, { 69, 72, 66 } },
        { "a sequence: its numbers whatever the pitch", sequenceOf ({ 60, 129, 62 }),
          notesOfPitch ({ 0.0f, 0.0f, 0.0f }), { 60, 129, 62 }, { 60, 62 } },
        { "a shorter sequence: its numbers, then the pitch", sequenceOf ({ 60 }),
          notesOfPitch ({ 0.0f, 250.0f, -10000.0f }), { 60, 72, 129 }, { 60, 72 } },
        { "no notes: no rows", sequenceOf ({ 60, 62 }), {}, {}, {} },
        { "a pitch that gives no number is a rest", sequenceOf ({}), notesOfPitch ({ nan, 3.0e38f }), { 129, 129 }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        model().setSequenceData (c.sequence, false);
        model().setSynthesisNotes (c.notes);
        EXPECT_EQ (numbersOf (model().copyNoteRows()), c.numbers);
        EXPECT_EQ (numbersOf (model().getVoicedNoteRows()), c.voiced);
        EXPECT_EQ (model().copySequenceData().notes.size(), c.sequence.notes.size());
    }
    // A call with the model's own copy keeps it.
    model().setSequenceData (sequenceOf ({ 61, 63 }), false);
    const auto own = model().copySequenceData();
    model().setSequenceData (own, false);
    EXPECT_EQ (model().copySequenceData().notes.size(), 2u);
}

TEST_F (LyricModel, ANewSequenceAsksOnceAndTheAnswerBumpsOneCounter)
{
    auto& host = processor->getDialogHost().getHostComponent();
    auto* dialog = model().getDialogComponent();

    // The second argument decides whether the user is asked; with false the data is replaced and
    // the panel stays enabled.
    model().setSequenceData (sequenceOf ({ 60 }), false);
    EXPECT_FALSE (model().isInInteractiveState());
    EXPECT_EQ (host.getNumChildComponents(), 0);
    EXPECT_TRUE ((bool) key (Keys::isEnableTotalComponent));

    struct Case
    {
        const char* what;
        int option;
        bool edited;   // the panel's lines hold edits of this song
        int sequenceCounter, editedCounter;
    };
    // The counters are not reset between cases, so the expected values accumulate and the order
    // matters: the first case takes the sequence counter from 0 to 1, the second to -1, and the
    // last two leave it there.
    const Case cases[] = {
        { "sequence lyrics", QO::LyricEditorInteractiveDialog::SequenceLyrics, true, 1, 0 },
        { "edited lyrics with nothing edited: the song's own", QO::LyricEditorInteractiveDialog::EditedLyrics, false,
          -1, 0 },
        { "edited lyrics", QO::LyricEditorInteractiveDialog::EditedLyrics, true, -1, 1 },
        { "another value bumps neither", 7, true, -1, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The second case skips this call although the first one made it, so it also requires that
        // the mark is gone once the sequence's lyrics were chosen. The mark has to survive the two
        // calls below, or the third case could not reach its counter.
        if (c.edited)
            model().noteLinesEdited();
        model().setSequenceData (sequenceOf ({ 60 }), true);
        model().setSequenceData (sequenceOf ({ 60 }), true);   // asked again while asking: still one child
        EXPECT_TRUE (model().isInInteractiveState());
        EXPECT_FALSE (processor->isQOFExportEnabled());
        EXPECT_EQ (host.getNumChildComponents(), 1);
        EXPECT_EQ (host.getChildComponent (0), dialog);
        EXPECT_TRUE (dialog->isVisible());
        EXPECT_TRUE ((bool) editorKey (Keys::isEnteredInteractiveState));
        EXPECT_FALSE ((bool) key (Keys::isEnableTotalComponent));

        // The answer alone closes the question: it removes the dialog from the host and enables
        // the panel again, even for the unknown value 7.
        model().userSelected (c.option);
        EXPECT_FALSE (model().isInInteractiveState());
        EXPECT_EQ (host.getNumChildComponents(), 0);
        EXPECT_FALSE ((bool) editorKey (Keys::isEnteredInteractiveState));
        EXPECT_TRUE ((bool) key (Keys::isEnableTotalComponent));
        EXPECT_EQ ((int) key (Keys::applySequenceLyrics), c.sequenceCounter);
        EXPECT_EQ ((int) key (Keys::applyEditedLyrics), c.editedCounter);
    }
}

TEST_F (LyricModel, OnlyANewPlayPositionCallsTheListeners)
{
    CountingListener a, b;
    model().addListener (&a);
    model().addListener (&a);   // at most once
    model().addListener (&b);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each pair holds a position and the total of calls after it. The first step expects none
    // because the model starts at 0.0. NaN compares unequal even to itself, so a repeated NaN
    // counts as new and raises the total from 3 to 4.
    const std::pair<double, int> steps[] = { { 0.0, 0 }, { 1.5, 1 }, { 1.5, 1 }, { 2.0, 2 }, { nan, 3 }, { nan, 4 } };
    for (const auto& [seconds, calls] : steps)
    {
        SCOPED_TRACE (seconds);
        model().setPlayPosition (seconds);
        EXPECT_EQ (a.calls, calls);
        EXPECT_EQ (b.calls, calls);
    }
    // The listeners are locals while the model lives on in the fixture, so they have to be removed
    // before the test body returns.
    model().removeListener (&a);
    model().removeListener (&b);
    model().setPlayPosition (3.0);
    EXPECT_EQ (a.calls, 4);
    EXPECT_EQ (model().getPlayPosition(), 3.0);
}

TEST_F (LyricModel, CopiesFromAnotherThreadNeverSeeAHalfWrittenSequence)
{
    // The host's state thread copies the sequence and the rows while the message thread replaces them.
    std::atomic<bool> stop { false };
    // The reader thread counts in atomics instead of using test assertions; the result is judged
    // on the main thread after the join.
    std::atomic<int> torn { 0 }, copies { 0 };
    std::thread reader (
        [&]
        {
            while (! stop.load())
            {
                const auto s = model().copySequenceData();
                const auto rows = model().copyNoteRows();
                // All notes written in one round share a number, so two different numbers in one
                // copy mean that it mixes two rounds. front() is reached just inside the loop,
                // where the list is known to hold a note.
                for (const auto& n : s.notes)
                    if (n.noteNumber != s.notes.front().noteNumber)
                        ++torn;
                for (const auto& r : rows)
                    if (r.noteNumber != rows.front().noteNumber)
                        ++torn;
                ++copies;
            }
        });
    // Runs at least 2000 rounds, and longer if the reader thread starts late, so that at least 100
    // copies have overlapped the writing.
    for (int i = 0; i < 2000 || copies.load() < 100; ++i)
    {
        const int number = 40 + i % 40;
        QO::QOSequenceData s;
        // The length cycles through 1 to 50 while the number cycles through 40 to 79, so a
        // replacement changes both size and content. For i = 45 it is 46 notes of number 45.
        s.notes.assign ((size_t) (1 + i % 50), QO::SequenceNote {});
        for (auto& n : s.notes)
            n.noteNumber = number;
        model().setSequenceData (s, false);
        // The rows have to keep their earlier numbers until this call. When 50 notes are followed
        // by a sequence of one, rows rebuilt from the new sequence and the old notes would take
        // the pitch's 69 after the first row and count as torn.
        model().setSynthesisNotes (std::vector<DornNote> (s.notes.size(), DornNote {}));
    }
    // Must come before the join, since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
}

TEST_F (LyricModel, AppliedLinesArePostedAndTheNextRenderRefillsTheRows)
{
    enginetest::VoiceFiles voice;
    auto source = qotest::lyricEditorSource ({ { "d", "o" }, { "r", "e" }, { "m", "i" } });
    // The leading 129 stands for the rest row ahead of the three lyric rows. It counts among the
    // notes but takes no line, which is why the first applied line lands at index 1 below.
    source.sequenceData = std::make_shared<QO::QOSequenceData> (sequenceOf ({ 129, 60, 62, 64 }));
    ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, source));
    // The render of the lyric editor's own source refills the rows and asks for the sequence's lyrics.
    const int requestsBefore = (int) key (Keys::applySequenceLyrics);
    EXPECT_FALSE (model().isInInteractiveState());
    auto voiced = model().getVoicedNoteRows();
    ASSERT_EQ (voiced.size(), 3u);
    EXPECT_EQ (QO::LyricText::lyricRowsToText (voiced), "d-o\r\nr-e\r\nm-i\r\n");

    juce::StringArray lines;
    lines.add ("k-a");
    lines.add ("-");
    lines.add ("s-a");
    model().applyLines (lines);
    const auto edited = model().copyEditedNotes();
    ASSERT_EQ (edited.size(), 4u);   // the rest row is carried
    EXPECT_EQ (symbolsOf (edited[1]), (std::vector<std::string> { "k", "a" }));
    // A lone "-" holds the previous note's vowel: after "k-a" this note gets just "a", and its
    // continuation field is set.
    EXPECT_EQ (symbolsOf (edited[2]), (std::vector<std::string> { "a" }));
    EXPECT_TRUE (edited[2].continuation != 0);

    // The posted lines reach the rows by way of a finished render, so the job has to settle before
    // the resource and the rows are read.
    ASSERT_TRUE (qotest::settle (*processor));
    const auto resource = qotest::currentResource (*processor);
    ASSERT_NE (resource, nullptr);
    EXPECT_EQ (resource->preComputeData->source.filePath, kLyricEditorSourcePath);
    // A request flips the counter's sign, so the test looks for a difference, not for a larger
    // number.
    EXPECT_NE ((int) key (Keys::applySequenceLyrics), requestsBefore);
    EXPECT_FALSE (model().isInInteractiveState());   // its own result asks nobody
    voiced = model().getVoicedNoteRows();
    ASSERT_EQ (voiced.size(), 3u);
    EXPECT_EQ (QO::LyricText::lyricRowsToText (voiced), "k-a\r\n-\r\ns-a\r\n");
    // The rows are the engine's notes, bit for bit.
    const auto& engineNotes = *resource->preComputeData->notes;
    const auto rows = model().copyNoteRows();
    ASSERT_EQ (rows.size(), engineNotes.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (std::memcmp (&rows[i].note, &engineNotes[i], sizeof (DornNote)), 0) << i;
}
TEST_F (LyricModel, EveryPostIsTheCurrentRowsWithAllTheirLinesWritten)
{
    // The model rewrites only the notes of changed lines while its rows stay those its notes were made from; a
    // render of other notes, or of the same notes with other note numbers, must not leave notes of the old rows.
    const auto notesWithStart = [] (double offset, const char* symbol, int count = 6)
    {
        std::vector<DornNote> notes;
        for (int i = 0; i < count; ++i)
        {
            auto row = lyricRow ({ symbol, "q" }, 60 + i, offset + i * 0.5);
            // Gives the rows distinct pitches that agree with their numbers: -900 for note 60,
            // -800 for 61 and so on.
            row.note.pitch = (float) (i * 100 - 900);
            notes.push_back (row.note);
        }
        return notes;
    };
    const auto lines = [] (std::initializer_list<const char*> items)
    {
        juce::StringArray out;
        for (auto* item : items)
            out.add (juce::String::fromUTF8 (item));
        return out;
    };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        juce::StringArray applied;
    };
    auto& m = model();
    // The steps build on one another, as each starts from the notes the step before it posted. The
    // start offsets 0, 10 and 20 differ between renders, so a note left over from older rows shows
    // up by its start time.
    const Step steps[] = {
        { "the first lines", [] {}, lines ({ "k-a", "-", "s-a", "t-a" }) },
        { "one line changed", [] {}, lines ({ "k-a", "-", "s-o", "t-a" }) },
        { "a render of the notes posted", [&] { m.setSynthesisNotes (m.copyEditedNotes()); },
          lines ({ "k-i", "-", "s-o", "t-a" }) },
        { "a render of other notes", [&] { m.setSynthesisNotes (notesWithStart (10.0, "y")); },
          lines ({ "k-i", "-", "s-o", "n-a" }) },
        { "the notes posted rendered under a sequence that makes another note a rest",
          [&]
          {
              // Moves the rest from index 1 to index 2 while the notes stay the same. The
              // unchanged second line "-" now belongs to row 1 instead of row 2, so comparing just
              // the text of the lines would miss a note that has to be rewritten.
              m.setSequenceData (sequenceOf ({ 60, 62, 129, 64, 65, 67 }), false);
              m.setSynthesisNotes (m.copyEditedNotes());
          },
          lines ({ "k-i", "-", "s-o", "n-o" }) },
        { "a render of fewer notes", [&] { m.setSynthesisNotes (notesWithStart (20.0, "w", 4)); },
          lines ({ "k-i", "-", "s-o", "n-o" }) },
    };
    m.setSequenceData (sequenceOf ({ 60, 129, 62, 64, 65, 67 }), false);
    m.setSynthesisNotes (notesWithStart (0.0, "x"));
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        m.applyLines (step.applied);
        const auto posted = m.copyEditedNotes();
        // The reference writes all lines into the current rows from scratch, so it does not depend
        // on which notes the model chose to rewrite.
        const auto expected = QO::LyricText::applyLyricLines (m.copyNoteRows(), step.applied);
        ASSERT_EQ (posted.size(), expected.size());
        for (size_t i = 0; i < posted.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (posted[i].start, expected[i].start);
            EXPECT_EQ (posted[i].pitch, expected[i].pitch);
            EXPECT_EQ (posted[i].restFlag, expected[i].restFlag);
            EXPECT_EQ (posted[i].continuation, expected[i].continuation);
            EXPECT_EQ (symbolsOf (posted[i]), symbolsOf (expected[i]));
            EXPECT_EQ (std::memcmp (posted[i].phonemeValues, expected[i].phonemeValues, sizeof (posted[i].phonemeValues)), 0);
        }
    }
}

TEST_F (LyricModel, LinesKeptForASongAreWrittenOnlyIntoThatSongsOwnRows)
{
    // A song's lines were edited and kept while another song was shown; the song comes again and the question waits.
    // Rows of any other song that come meanwhile take none of the kept lines: what the user had, which "Edited
    // lyrics" keeps and a save holds, is made only once the song's own rows have come.
    const auto rowsOf = [] (const char* consonant, std::initializer_list<int> numbers)
    {
        std::vector<DornNote> notes;
        for (const int n : numbers)
        {
            auto row = lyricRow ({ consonant, "aa" }, n, (double) notes.size() * 0.5);
            // The inverse of the model's conversion: note 60 gives -900, so pitch and sequence
            // agree on the number.
            row.note.pitch = (float) (n - 69) * 100.0f;
            notes.push_back (row.note);
        }
        return notes;
    };
    const auto voicedLinesOfEdits = [this]
    {
        QO::QOSequenceData sequence;
        std::vector<QO::SynthesisNoteRow> rows;
        juce::StringArray lines;
        // When the model has no edits to hand out the call returns false and the result is an
        // empty string, which the checks below use as the sign that nothing was made yet.
        if (model().copyEditsAwaitingAnswer (sequence, rows))
            for (const auto& row : rows)
                lines.add (QO::LyricText::lyricRowsToText (std::vector<QO::LyricNoteRow> { row }).trim());
        return lines.joinIntoString (" | ").toStdString();
    };
    auto& m = model();
    const auto arrive = [&m] (const std::string& song, const std::vector<DornNote>& notes,
                              std::initializer_list<int> numbers)
    {
        // The song is announced first because the reply, whether to ask about kept edits, is
        // passed on with the sequence; the notes follow and name the song they belong to.
        const bool ask = m.songArrived (song, true);
        m.setSequenceData (sequenceOf (numbers), ask);
        m.setSynthesisNotes (notes, song);
        return ask;
    };
    ASSERT_FALSE (arrive ("a", rowsOf ("l", { 60, 62, 64 }), { 60, 62, 64 }));
    m.noteLinesEdited();
    m.applyLines (juce::StringArray::fromTokens ("l-aa l-uw l-aa", false));
    ASSERT_FALSE (arrive ("b", rowsOf ("n", { 67, 69 }), { 67, 69 }));
    // Done step by step instead of through arrive(), which would deliver the notes at once and
    // skip the state under test: the question is open but the rows still belong to song b.
    ASSERT_TRUE (m.songArrived ("a", true));
    m.setSequenceData (sequenceOf ({ 60, 62, 64 }), true);
    ASSERT_TRUE (m.isInInteractiveState());
    EXPECT_EQ (voicedLinesOfEdits(), "") << "nothing made before the song's own rows";

    // Passing false here asks no new question, and it does not withdraw the one that is waiting
    // either.
    m.setSequenceData (sequenceOf ({ 67, 69 }), false);
    m.setSynthesisNotes (rowsOf ("n", { 67, 69 }), "b");
    EXPECT_EQ (voicedLinesOfEdits(), "") << "rows of another song";

    m.setSequenceData (sequenceOf ({ 60, 62, 64 }), false);
    m.setSynthesisNotes (rowsOf ("l", { 60, 62, 64 }), "a");
    EXPECT_EQ (voicedLinesOfEdits(), "l-aa | l-uw | l-aa") << "the song's own rows";
    EXPECT_TRUE (m.isInInteractiveState());
}
}   // namespace
