// The undoable pitch edits and the reader of saved pitch edits, without a processor: a target of a few frames,
// the model's undo manager limits, and the JSON forms a saved song can hold.
#include "plugin/PitchSequenceJson.h"
#include "plugin/editor/PitchEditAction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace
{
using QO::PitchEditAction;
using QO::PitchEditRecord;
using QO::PitchFrame;

// One undo history over one target, the smallest setup the pitch actions need. The mutex is
// declared ahead of the target that is built on it, and members are destroyed in reverse order, so
// the history and its actions go first, then the target, then the mutex.
struct Undoable
{
    std::mutex mutex;
    std::shared_ptr<QO::PitchEditActionTarget> target = std::make_shared<QO::PitchEditActionTarget> (mutex);
    // The manager trims by units, not by steps: it drops the oldest transactions once more than
    // 30000 units are stored, as long as more than 30 transactions remain.
    juce::UndoManager undo { 30000, 30 };

    /** Performs one action as its own transaction; answers whether it entered the history. */
    bool perform (PitchEditAction::Kind kind, std::vector<PitchEditRecord> records)
    {
        // Starts a fresh transaction so the action cannot join the previous one; otherwise a
        // single undo would take back both.
        undo.beginNewTransaction();
        // The answer is read from growth in stored units. That holds only while the history is
        // below its limit and has no redo steps: a full history drops an old step for the new one,
        // and performing discards undone steps, so the total may not rise although the action was
        // stored.
        const auto before = undo.getNumberOfUnitsTakenUpByStoredCommands();
        // The undo manager takes ownership of the raw pointer and deletes the action itself, also
        // when performing it fails.
        undo.perform (new PitchEditAction (kind, std::move (records), target));
        undo.beginNewTransaction();
        return undo.getNumberOfUnitsTakenUpByStoredCommands() > before;
    }
    // Dereferences the target, so it must not be called once a case has reset it.
    std::vector<PitchFrame>& frames() { return target->frames; }
};

// Records that set each frame's pitch and mark it applicable. The earlier state is always given as
// not applicable at 0, even for frames that were edited before, so a correct undo cannot come from
// these values; the action has to take the earlier state from the target.
std::vector<PitchEditRecord> pencil (std::initializer_list<std::pair<int, float>> framesAndPitches)
{
    std::vector<PitchEditRecord> records;
    for (const auto& [frame, pitch] : framesAndPitches)
        records.push_back ({ frame, 0, 1, 0.0f, pitch });
    return records;
}

// Copies the flags out, so a state can be kept and compared after later edits; comparing the
// vectors checks the number of frames too.
std::vector<bool> applicableFlags (const std::vector<PitchFrame>& frames)
{
    std::vector<bool> flags;
    for (const auto& f : frames)
        flags.push_back (f.applicable);
    return flags;
}

// Each case gets its own target and history, so no case depends on the order. The ASSERT macros
// return only from the case's lambda, and the cases after it still run.
TEST (PitchEditAction, UndoAndRedoGiveBackExactlyWhatWasThere)
{
    struct Case
    {
        const char* name;
        std::function<void (Undoable&)> run;
    };
    const Case cases[] = {
        { "undoing a stroke over an earlier stroke restores the earlier stroke, not the synthesized curve",
          [] (Undoable& u)
          {
              u.frames().assign (6, { 100.0f, 1.0f, false });
              // The strokes overlap on frame 2. After both, frames 1 to 3 hold 6000, 7000 and
              // 7010; undoing the second must bring frame 2 back to 6010 and frame 3 to its
              // unedited 100.
              ASSERT_TRUE (u.perform (PitchEditAction::pencil, pencil ({ { 1, 6000.0f }, { 2, 6010.0f } })));
              ASSERT_TRUE (u.perform (PitchEditAction::pencil, pencil ({ { 2, 7000.0f }, { 3, 7010.0f } })));
              u.undo.undo();
              EXPECT_EQ (u.frames()[2].pitch, 6010.0f);
              EXPECT_TRUE (u.frames()[2].applicable);
              EXPECT_EQ (u.frames()[3].pitch, 100.0f);
              EXPECT_FALSE (u.frames()[3].applicable);
              EXPECT_EQ (u.frames()[3].vibrato, 1.0f);   // only pitch and applicable are edits
              u.undo.redo();
              EXPECT_EQ (u.frames()[2].pitch, 7000.0f);
              EXPECT_EQ (u.frames()[3].pitch, 7010.0f);
          } },
        { "an erase over frames whose undoable pitch is unedited adds no step, whatever the tree showed",
          [] (Undoable& u)
          {
              u.frames().assign (4, {});
              // The records claim that frames 1 and 2 were applicable at 5, but the target holds
              // neither as edited. The target decides, so nothing changes and no step is stored.
              EXPECT_FALSE (u.perform (PitchEditAction::erase, { { 1, 1, 0, 5.0f, 5.0f }, { 2, 1, 0, 5.0f, 5.0f } }));
              EXPECT_FALSE (u.undo.canUndo());
          } },
        { "an erase over an edited frame clears it and undoes back to it",
          [] (Undoable& u)
          {
              u.frames().assign (4, {});
              ASSERT_TRUE (u.perform (PitchEditAction::pencil, pencil ({ { 2, 6000.0f } })));
              // One edited frame among those erased is enough for a step. Erasing lowers the flag
              // and leaves the pitch at 6000, so the flag alone tells whether a frame counts as
              // edited.
              ASSERT_TRUE (u.perform (PitchEditAction::erase, { { 1, 0, 0, 0.0f, 0.0f }, { 2, 1, 0, 6000.0f, 6000.0f } }));
              EXPECT_FALSE (u.frames()[2].applicable);
              EXPECT_EQ (u.frames()[2].pitch, 6000.0f);
              u.undo.undo();
              EXPECT_TRUE (u.frames()[2].applicable);
          } },
        { "clear without an applicable frame adds no step; clear, undo, redo, undo leaves every flag as before",
          [] (Undoable& u)
          {
              u.frames().assign (5, {});
              // A clear carries no records; what it changes is found in the target's own frames.
              EXPECT_FALSE (u.perform (PitchEditAction::clear, {}));
              EXPECT_FALSE (u.undo.canUndo());
              ASSERT_TRUE (u.perform (PitchEditAction::pencil, pencil ({ { 0, 1.0f }, { 3, 2.0f } })));
              // Flags are true for frames 0 and 3 only. An undo that simply raised every flag
              // would pass for a fully edited song but fail here, and the second undo checks that
              // a redo leaves the action able to restore the same mix.
              const auto before = applicableFlags (u.frames());
              ASSERT_TRUE (u.perform (PitchEditAction::clear, {}));
              EXPECT_EQ (applicableFlags (u.frames()), std::vector<bool> (5, false));
              u.undo.undo();
              u.undo.redo();
              EXPECT_EQ (applicableFlags (u.frames()), std::vector<bool> (5, false));
              u.undo.undo();
              EXPECT_EQ (applicableFlags (u.frames()), before);
              EXPECT_EQ (u.frames()[3].pitch, 2.0f);
          } },
        { "an applied sequence equal to the undoable pitch adds no step; a different one does",
          [] (Undoable& u)
          {
              u.frames() = { { 1.0f, 0.0f, true }, { 2.0f, 0.0f, false } };
              // The first sequence matches both frames in pitch and flag. The second differs only
              // in the flag of frame 1, whose pitch stays 2, and that alone makes a step.
              EXPECT_FALSE (u.perform (PitchEditAction::applySequence, { { 0, 0, 1, 0.0f, 1.0f }, { 1, 0, 0, 0.0f, 2.0f } }));
              EXPECT_TRUE (u.perform (PitchEditAction::applySequence, { { 0, 0, 1, 0.0f, 1.0f }, { 1, 0, 1, 0.0f, 2.0f } }));
              EXPECT_TRUE (u.frames()[1].applicable);
          } },
        { "a frame beyond the undoable pitch grows it; growth is never undone",
          [] (Undoable& u)
          {
              // The target starts empty, so a record for frame 3 makes it four frames long. Undo
              // lowers the flag of the new frame but keeps the length.
              ASSERT_TRUE (u.perform (PitchEditAction::pencil, pencil ({ { 3, 5.0f } })));
              EXPECT_EQ (u.frames().size(), 4u);
              u.undo.undo();
              EXPECT_EQ (u.frames().size(), 4u);
              EXPECT_FALSE (u.frames()[3].applicable);
          } },
        { "a resize grows, never shrinks and never enters the history",
          [] (Undoable& u)
          {
              u.frames().assign (2, { 9.0f, 0.0f, true });
              // This constructor takes a frame count instead of a kind and records. The actions go
              // straight to the manager, and the empty history afterwards shows that neither was
              // kept as a step.
              u.undo.perform (new PitchEditAction (5, u.target));
              EXPECT_EQ (u.frames().size(), 5u);
              u.undo.perform (new PitchEditAction (1, u.target));
              EXPECT_EQ (u.frames().size(), 5u);
              EXPECT_TRUE (u.frames()[1].applicable);
              EXPECT_FALSE (u.undo.canUndo());
          } },
        { "a stroke that touched nothing is an empty step",
          [] (Undoable& u)
          {
              // Unlike an erase or a clear without effect, a pencil stroke without records still
              // takes a place in the history, and undoing it must cope with having nothing to
              // restore.
              EXPECT_TRUE (u.perform (PitchEditAction::pencil, {}));
              u.undo.undo();
              EXPECT_TRUE (u.frames().empty());
          } },
        { "an action whose target is gone does nothing and reports failure",
          [] (Undoable& u)
          {
              // Held here rather than handed to the manager, so that both return values can be
              // read directly.
              auto action = std::make_unique<PitchEditAction> (PitchEditAction::pencil, pencil ({ { 0, 1.0f } }),
                                                               u.target);
              // The action was built with this target but must not keep it alive: dropping the
              // fixture's pointer has to leave the action without one.
              u.target.reset();
              EXPECT_FALSE (action->perform());
              EXPECT_FALSE (action->undo());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Undoable u;
        c.run (u);
    }
}

// With 30000 units allowed and 3000 steps kept, each one-frame stroke counts as 10 units; a change
// to the size an action reports changes how many steps a user can undo.
TEST (PitchEditAction, TheThreeThousandAndFirstStepDropsTheOldest)
{
    Undoable u;
    u.frames().assign (1, {});
    for (int i = 1; i <= 3001; ++i)
    {
        u.undo.beginNewTransaction();
        // Calls the manager directly, because the fixture's helper would answer false for step
        // 3001: its 10 units push out the 10 of step 1 and the total stays at 30000.
        ASSERT_TRUE (u.undo.perform (new PitchEditAction (PitchEditAction::pencil, pencil ({ { 0, (float) i } }), u.target)));
    }
    int undone = 0;
    while (u.undo.canUndo())
    {
        u.undo.undo();
        ++undone;
    }
    EXPECT_EQ (undone, 3000);
    EXPECT_EQ (u.frames()[0].pitch, 1.0f);   // step 1 is gone: undoing everything leaves its pitch
}

// Parses without the checks of fromBlock, so the reader itself meets every odd value in the table.
juce::var sequenceObject (const juce::String& json)
{
    return juce::JSON::parse (json);
}

// The expected entries list only the frames that survive, in order; vibrato is part of the frame
// type but is not compared.
TEST (PitchSequenceRead, OnlyWholeFramesInsideTheSongAndFinitePitchesAreRead)
{
    struct Case
    {
        const char* json;
        int64_t frameCount;
        std::vector<std::pair<int, PitchFrame>> entries;
    };
    constexpr float big = std::numeric_limits<float>::max();
    const Case cases[] = {
        { R"({"numFramesOverallSequence": 4, "pitchSequence": [{"pitch": 6000.5, "applicable": true, "position": 2}]})",
          4,
          { { 2, { 6000.5f, 0.0f, true } } } },
        // Positions that are not an integer in 0..n-1 are skipped.
        { R"({"numFramesOverallSequence": 4, "pitchSequence": [{"pitch": 1, "applicable": true, "position": 1.5},
              {"pitch": 1, "applicable": true, "position": -1}, {"pitch": 1, "applicable": true, "position": 4},
              {"pitch": 1, "applicable": true}, {"pitch": 1, "applicable": true, "position": "2"},
              {"pitch": 7, "applicable": true, "position": 3.0}]})",
          4,
          { { 3, { 7.0f, 0.0f, true } } } },
        // A pitch beyond the float range is skipped; the largest float is kept; missing values read 0 and false.
        { R"({"numFramesOverallSequence": 3, "pitchSequence": [{"pitch": 1e39, "applicable": true, "position": 0},
              {"pitch": 3.4028234663852886e38, "applicable": true, "position": 1}, {"position": 2}]})",
          3,
          { { 1, { big, 0.0f, true } }, { 2, { 0.0f, 0.0f, false } } } },
        // A later element of the same frame wins.
        { R"({"numFramesOverallSequence": 2, "pitchSequence": [{"pitch": 1, "applicable": true, "position": 1},
              {"pitch": 2, "applicable": false, "position": 1}]})",
          2,
          { { 1, { 2.0f, 0.0f, false } } } },
        // The largest count costs nothing until it meets a song; beyond the int range it reads as the largest.
        { R"({"numFramesOverallSequence": 2147483647, "pitchSequence": [{"pitch": 5, "applicable": true, "position": 2147483646}]})",
          2147483647,
          { { 2147483646, { 5.0f, 0.0f, true } } } },
        { R"({"numFramesOverallSequence": 1e300, "pitchSequence": []})", 2147483647, {} },
        { R"({"numFramesOverallSequence": 0, "pitchSequence": [{"pitch": 5, "applicable": true, "position": 0}]})", 0, {} },
        { R"({"pitchSequence": [{"pitch": 5, "applicable": true, "position": 0}]})", 0, {} },
        { R"([1, 2])", 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto read = PitchSequenceJson::read (sequenceObject (c.json));
        EXPECT_EQ (read.frameCount, c.frameCount);
        // Stops here on a different count, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ (read.entries.size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i)
        {
            EXPECT_EQ (read.entries[i].position, c.entries[i].first);
            EXPECT_EQ (read.entries[i].frame.pitch, c.entries[i].second.pitch);
            EXPECT_EQ (read.entries[i].frame.applicable, c.entries[i].second.applicable);
        }
    }
}

TEST (PitchSequenceRead, ASavedSongMeetsItsFramesOnly)
{
    QO::PitchSequence s;
    s.frameCount = 2147483647;
    s.entries = { { 1, { 10.0f, 0.0f, true } }, { 7, { 70.0f, 0.0f, true } } };
    // The song's five frames bound the result, not the saved count of 2147483647. Each frame gets
    // a record, and those without an entry come out as not applicable at pitch 0, so applying the
    // records also clears edits the saved song does not have.
    const auto records = s.recordsForSong (5);
    ASSERT_EQ (records.size(), 5u);   // frames at or past the song's end are dropped
    for (int j = 0; j < 5; ++j)
    {
        EXPECT_EQ (records[(size_t) j].frame, j);
        EXPECT_EQ (records[(size_t) j].newApplicable, j == 1 ? 1 : 0);
        EXPECT_EQ (records[(size_t) j].newPitch, j == 1 ? 10.0f : 0.0f);
    }
    // An empty sequence gives no records at all, rather than five that would clear the song's
    // frames.
    EXPECT_EQ (QO::PitchSequence {}.recordsForSong (5).size(), 0u);
}

TEST (PitchSequenceRead, BlocksGoThroughTheOutsideJsonGuardAndTheFiniteFilter)
{
    // The length comes from strlen, so the block holds the text without its terminating zero.
    const auto block = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    EXPECT_TRUE (PitchSequenceJson::fromBlock (block ("not json")).isVoid());
    EXPECT_TRUE (PitchSequenceJson::fromBlock (block (R"({"other": 1})")).isVoid());
    EXPECT_TRUE (PitchSequenceJson::fromBlock ({}).isVoid());
    // What fromBlock returns is the object inside TimeBasedPitchSequence, which is the level the
    // reader expects. 1e999 is too large even for a double; its element is dropped while the one
    // beside it is kept.
    const auto read = PitchSequenceJson::read (PitchSequenceJson::fromBlock (block (
        R"({"TimeBasedPitchSequence": {"numFramesOverallSequence": 3, "pitchSequence": [
            {"pitch": 1e999, "applicable": true, "position": 0}, {"pitch": 4, "applicable": true, "position": 1}]}})")));
    ASSERT_EQ (read.entries.size(), 1u);
    EXPECT_EQ (read.entries[0].position, 1);

    // What the writer makes reads back frame for frame.
    const std::vector<PitchFrame> frames = { { 1.25f, 3.0f, false }, { -700.5f, 0.0f, true }, { 6000.0f, 1.0f, true } };
    juce::MemoryBlock written;
    PitchSequenceJson::write (frames, written);
    const auto back = PitchSequenceJson::read (PitchSequenceJson::fromBlock (written));
    EXPECT_EQ (back.frameCount, 3);
    // Frame 0 is not applicable and leaves no entry, so its pitch of 1.25 is not carried over,
    // while the frame count of 3 still includes it. The entries are therefore frames 1 and 2.
    ASSERT_EQ (back.entries.size(), 2u);
    EXPECT_EQ (back.entries[0].frame.pitch, -700.5f);
    EXPECT_EQ (back.entries[1].frame.pitch, 6000.0f);
}
}   // namespace
