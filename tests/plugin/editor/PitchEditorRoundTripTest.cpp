// Pitch edits over their whole life: a thousand seeded edits undone and redone step by step, edits sung by the
// audio thread while strokes are committed, readers on another thread, and edits saved with the song, restored,
// and kept or dropped as songs change.
#include "engine/runtime/RenderResource.h"
#include "tests/plugin/editor/PitchEditorSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/SungSong.h"
#include "plugin/PitchSequenceJson.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
using qotest::PitchEditorRig;
using qotest::sameBits;
using Commands = QO::PitchEditorCommandTarget;

class PitchEdits : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (rig.loadSong (voice)); }

    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    PitchEditorRig rig;
};

/** A "TimeBasedPitchSequence" object with the given applicable frames. */
juce::var sequenceWith (int frameCount, const std::vector<std::pair<int, float>>& frames)
{
    std::vector<QO::PitchFrame> curve ((size_t) frameCount);
    for (const auto& [k, p] : frames)
        curve[(size_t) k] = { p, 0.0f, true };
    return PitchSequenceJson::build (curve)["TimeBasedPitchSequence"];
}

TEST_F (PitchEdits, AThousandSeededEditsUndoAndRedoToEverySnapshotBitForBit)
{
    const int frames = rig.treeFrames();
    ASSERT_GT (frames, 200);
    std::mt19937 random (20261215);
    auto& undo = rig.model->getUndoManager();

    struct Snapshot
    {
        std::vector<QO::PitchFrame> undoable, committed;
    };
    // snapshots[i] is the state after history step i (0: before any step); position is the current step.
    std::vector<Snapshot> snapshots { { rig.model->getUndoablePitch(), rig.committed().first } };
    size_t position = 0;
    const auto steps = [&undo] { return undo.getNumberOfUnitsTakenUpByStoredCommands() / QO::PitchEditAction::sizeInUnits; };

    for (int op = 0; op < 1000; ++op)
    {
        const auto before = steps();
        const bool couldRedo = undo.canRedo();
        const int kind = (int) (random() % 20);
        if (kind < 9)
        {
            juce::Array<juce::Point<float>> points;
            const int count = 1 + (int) (random() % 5);
            for (int i = 0; i < count; ++i)
                points.add ({ (float) (random() % 2000) / 10.0f, (float) (random() % 1000) / 10.0f });
            rig.model->processDrawnPath (qotest::testCanvas, points, qotest::testViewRange());
        }
        else if (kind < 13)
        {
            const int a = (int) (random() % 200), b = a + (int) (random() % 40);
            rig.model->processErasedRange (qotest::testCanvas, { a, b }, qotest::testViewRange());
        }
        else if (kind < 14)
            rig.invoke (Commands::commandClear);
        else if (kind < 15)
        {
            std::vector<std::pair<int, float>> edits;
            for (int i = 0; i < 5; ++i)
                edits.emplace_back ((int) (random() % (unsigned) frames), (float) (random() % 12000) - 3000.0f);
            rig.model->loadTimeBasedPitchSequence (sequenceWith (frames, edits));
            rig.invoke (Commands::commandBuildEditorDataSet);
            ASSERT_TRUE (rig.idle());
        }
        else if (kind < 18)
        {
            const bool could = undo.canUndo();
            rig.invoke (Commands::commandUndo);
            if (could)
            {
                ASSERT_GT (position, 0u);
                --position;
            }
            ASSERT_TRUE (sameBits (rig.model->getUndoablePitch(), snapshots[position].undoable)) << "op " << op;
            continue;
        }
        else
        {
            const bool could = undo.canRedo();
            rig.invoke (Commands::commandRedo);
            if (could)
                ++position;
            ASSERT_TRUE (sameBits (rig.model->getUndoablePitch(), snapshots[position].undoable)) << "op " << op;
            continue;
        }
        // A new step forgets the steps that could have been redone.
        const auto after = steps();
        if (after > before || (couldRedo && ! undo.canRedo()))
        {
            snapshots.resize (position + 1);
            snapshots.push_back ({ rig.model->getUndoablePitch(), rig.committed().first });
            ++position;
        }
        else
        {
            snapshots[position] = { rig.model->getUndoablePitch(), rig.committed().first };
        }
        for (const auto& f : rig.model->getUndoablePitch())
            ASSERT_TRUE (std::isfinite (f.pitch));
    }
    ASSERT_GT (snapshots.size(), 100u);

    // Undo everything, then redo everything: every step gives back its snapshot.
    while (undo.canUndo())
    {
        rig.invoke (Commands::commandUndo);
        --position;
        ASSERT_TRUE (sameBits (rig.model->getUndoablePitch(), snapshots[position].undoable)) << "undo to " << position;
        ASSERT_TRUE (sameBits (rig.committed().first, rig.model->copyTimeBasedPitchFrames()));
    }
    EXPECT_EQ (position, 0u);
    while (undo.canRedo())
    {
        rig.invoke (Commands::commandRedo);
        ++position;
        ASSERT_TRUE (sameBits (rig.model->getUndoablePitch(), snapshots[position].undoable)) << "redo to " << position;
        ASSERT_TRUE (sameBits (rig.committed().first, snapshots[position].committed)) << "redo to " << position;
    }
    EXPECT_EQ (position, snapshots.size() - 1);
}

TEST_F (PitchEdits, TheAudioThreadSingsTheDrawnPitchFromItsNextBlockWithoutLockOrAllocation)
{
    auto& processor = *rig.processor;
    processor.prepareToPlay (48000.0, 256);
    qotest::TestPlayHead playHead;
    playHead.playing = true;
    processor.setPlayHead (&playHead);
    const auto resource = qotest::currentResource (processor);
    const auto synthesized = rig.model->getSynthesizedPitch();
    const double songSeconds = (double) synthesized.size() * 0.005;

    std::atomic<bool> done { false };
    std::atomic<double> seconds { 0.0 };
    std::atomic<size_t> allocations { 0 }, releases { 0 }, locks { 0 }, waits { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            qotest::ScopedAllocationCount allocationCount;
            qotest::ScopedLockCount lockCount;
            lockCount.allow (&processor.getMidiCommandQueue().getLock());
            lockCount.allow (&processor.getGuideToneStage().getSynthesizerLock());
            for (int block = 0; block < 10000; ++block)
            {
                playHead.seconds = std::fmod (block * 256.0 / 48000.0, songSeconds);
                processor.processBlock (buffer, midi);
                if (block % 8 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
            allocations = allocationCount.allocations();
            releases = allocationCount.deallocations();
            locks = lockCount.lockAttempts();
            waits = lockCount.conditionWaits();
            done = true;
        });
    int strokes = 0;
    while (! done)
    {
        const float x = (float) (strokes % 150);
        rig.stroke (x, x + 30.0f, (float) (10 + strokes % 80));
        if (strokes % 7 == 6)
            rig.invoke (Commands::commandUndo);
        ++strokes;
        qotest::pumpMessages (2);
    }
    audio.join();
    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_EQ (releases.load(), 0u);
    EXPECT_EQ (locks.load(), 0u);
    EXPECT_EQ (waits.load(), 0u);
    EXPECT_GT (strokes, 20);

    // Then one edit over frames 40 to 160 and one pass over the song: the display record of each frame holds the
    // drawn pitch inside the edit and the generator's pitch elsewhere (controls at rest, no tuning or key). The
    // records may lie a frame or two from the edit frames they show (the timing offset), so frames near a change
    // are left out.
    rig.invoke (Commands::commandClear);
    rig.stroke (39.5f, 160.5f, 80.0f);   // 4200 cents
    const auto [committed, mark] = rig.committed();
    ASSERT_TRUE (mark);
    ASSERT_NE (resource->frameInfos, nullptr);
    const auto blocks = (int) std::ceil (songSeconds * 48000.0 / 64.0) + 8;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.prepareToPlay (48000.0, 64);
    for (int block = 0; block < blocks; ++block)
    {
        playHead.seconds = block * 64.0 / 48000.0;
        processor.processBlock (buffer, midi);
    }
    int checkedEdited = 0, checkedPlain = 0;
    auto& infos = *resource->frameInfos;
    for (size_t k = 10; k + 10 < std::min (infos.size(), committed.size()); ++k)
    {
        const auto info = RozovAR::View::RozovARFrameInfo::load (infos[k]);
        if (info.renderedAtMs == 0 || (k >= 35 && k <= 45) || (k >= 155 && k <= 165))
            continue;
        if (k > 45 && k < 155)
        {
            EXPECT_EQ (info.pitchCents, 4200.0f) << "frame " << k;
            ++checkedEdited;
        }
        else
        {
            bool generated = false;   // the generator's pitch of this frame or one next to it
            for (size_t j = k - 3; j <= k + 3; ++j)
                generated = generated || std::abs (info.pitchCents - synthesized[j].pitch) < 0.05f;
            EXPECT_TRUE (generated) << "frame " << k << ": " << info.pitchCents;
            ++checkedPlain;
        }
    }
    EXPECT_GT (checkedEdited, 50);
    EXPECT_GT (checkedPlain, 50);
    processor.setPlayHead (nullptr);
}

TEST_F (PitchEdits, AReaderOnAnotherThreadSeesOnlyWholeStates)
{
    const int frames = rig.treeFrames();
    ASSERT_GT (frames, 185);
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, torn { 0 };
    std::thread reader (
        [&]
        {
            while (! done)
            {
                const auto merged = rig.model->copyTimeBasedPitchFrames();
                // Each stroke sets frames 20..180 to one pitch of its own; a whole state has one pitch over them,
                // or none of them applicable.
                bool anyApplicable = false, allApplicable = true, onePitch = true;
                for (size_t k = 20; k <= 180 && k < merged.size(); ++k)
                {
                    anyApplicable = anyApplicable || merged[k].applicable;
                    allApplicable = allApplicable && merged[k].applicable;
                    onePitch = onePitch && merged[k].pitch == merged[20].pitch;
                }
                if (anyApplicable && ! (allApplicable && onePitch))
                    ++torn;
                ++reads;
            }
        });
    for (int i = 0; i < 1000; ++i)
    {
        rig.stroke (19.5f, 180.5f, 10.0f + (float) (i % 80));
        if (i % 3 == 2)
            rig.invoke (Commands::commandUndo);
    }
    done = true;
    reader.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_GT (reads.load(), 10);
}

TEST (PitchEditsOfASong, AreSavedWithTheSongAndRestoredBitForBit)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    PitchEditorRig rig;
    const auto folder = qotest::uniqueTempFolder ("qo-pitch-song");
    folder.createDirectory();
    const auto loadFile = [&] (PitchEditorRig& r, const char* name, std::vector<qotest::SongNote> notes)
    {
        qotest::SungSong song;
        song.notes = std::move (notes);
        const auto file = folder.getChildFile (name);
        file.replaceWithText (song.toMusicXml());
        SequenceSourceInfo source;
        source.type = SequenceSourceType::File;
        source.filePath = file.getFullPathName().toStdString();
        source.fileName = name;
        source.trackNumber = 1;
        r.processor->getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::PluginState, 0);
        return r.idle();
    };
    const auto restore = [&voice] (PitchEditorRig& r, const juce::MemoryBlock& state)
    {
        r.processor->setStateInformation (state.getData(), (int) state.getSize());
        if (! r.idle())
            return false;
        r.processor->getEngine().requestBuildWithConfig (voice.config());   // the state names no voice file
        return r.idle();
    };
    // 500 edited frames over a wider canvas: 600 pixels over three seconds, frame k near x = k.
    const auto edit = [] (PitchEditorRig& r, float from, float to, float y)
    {
        QO::ViewRange range = qotest::testViewRange();
        range.visibleTimeRange = { 0.0, 3.0 };
        r.model->processDrawnPath ({ 0, 0, 600, 100 }, qotest::pointsOf ({ { from, y }, { to, y } }), range);
    };

    rig.processor->getEngine().requestBuildWithConfig (voice.config());
    ASSERT_TRUE (rig.idle());
    ASSERT_TRUE (loadFile (rig, "song.musicxml", { { -1, 1 }, { 60, 2 }, { 62, 2 }, { 64, 1 } }));
    ASSERT_GE (rig.treeFrames(), 550);
    for (int x = 0; x < 500; x += 100)
        edit (rig, (float) x - 0.5f, (float) x + 99.5f, 20.0f + (float) x / 10.0f);
    int edited = 0;
    for (const auto& f : rig.model->getUndoablePitch())
        edited += f.applicable ? 1 : 0;
    ASSERT_EQ (edited, 500);
    const auto savedUndoable = rig.model->getUndoablePitch();
    const auto savedCommitted = rig.committed().first;
    juce::MemoryBlock state;
    rig.processor->getStateInformation (state);

    // The clip a state keeps may give the song a few more frames than the file did: the saved frames come back
    // bit for bit, the frames after them unedited.
    const auto restoredAs = [] (const std::vector<QO::PitchFrame>& restored, const std::vector<QO::PitchFrame>& saved)
    {
        if (restored.size() < saved.size())
            return false;
        for (size_t k = saved.size(); k < restored.size(); ++k)
            if (restored[k].applicable)
                return false;
        return sameBits ({ restored.begin(), restored.begin() + (std::ptrdiff_t) saved.size() }, saved);
    };

    // A fresh processor restores the song and its edits.
    {
        PitchEditorRig fresh;
        fresh.processor->getEngine().requestBuildWithConfig (voice.config());
        ASSERT_TRUE (fresh.idle());
        ASSERT_TRUE (restore (fresh, state));
        EXPECT_TRUE (restoredAs (fresh.model->getUndoablePitch(), savedUndoable));
        EXPECT_TRUE (restoredAs (fresh.committed().first, savedCommitted));
        EXPECT_TRUE (fresh.committed().second);
    }

    // The state restored into the first processor: its song is now the state's clip ("__LyricEditor__").
    ASSERT_TRUE (restore (rig, state));
    EXPECT_TRUE (restoredAs (rig.model->getUndoablePitch(), savedUndoable));
    // Further edits, then the state again: the saved edits come back, though the song's path is the same.
    edit (rig, 100.0f, 540.0f, 90.0f);
    ASSERT_TRUE (restore (rig, state));
    EXPECT_TRUE (restoredAs (rig.model->getUndoablePitch(), savedUndoable));
    EXPECT_TRUE (restoredAs (rig.committed().first, savedCommitted));
    // The history holds the song's own edits only: one step, which undoes to none.
    rig.invoke (Commands::commandUndo);
    for (const auto& f : rig.model->getUndoablePitch())
        EXPECT_FALSE (f.applicable);
    EXPECT_FALSE (rig.model->getUndoManager().canUndo());
    rig.invoke (Commands::commandRedo);
    EXPECT_TRUE (restoredAs (rig.model->getUndoablePitch(), savedUndoable));

    // A lyric edit's post keeps them and their history.
    edit (rig, 100.0f, 120.0f, 90.0f);
    const auto beforeLyricEdit = rig.model->getUndoablePitch();
    rig.processor->getSequenceSourceInfoPostman().loadSequenceSource (qotest::lyricEditorSource ({ { "a" }, { "a" } }),
                                                                      SequenceSourceOrigin::Editor, 0);
    ASSERT_TRUE (rig.idle());
    const auto afterLyricEdit = rig.model->getUndoablePitch();
    for (size_t k = 0; k < std::min (beforeLyricEdit.size(), afterLyricEdit.size()); ++k)
        EXPECT_EQ (afterLyricEdit[k].applicable, beforeLyricEdit[k].applicable);
    EXPECT_TRUE (rig.model->getUndoManager().canUndo());

    // A newly loaded file starts with none.
    ASSERT_TRUE (loadFile (rig, "other.musicxml", { { -1, 1 }, { 67, 2 }, { 65, 2 } }));
    EXPECT_GT (rig.treeFrames(), 0);
    for (const auto& f : rig.model->getUndoablePitch())
        EXPECT_FALSE (f.applicable);
    EXPECT_FALSE (rig.committed().second);
    EXPECT_FALSE (rig.model->getUndoManager().canUndo());
    folder.deleteRecursively();
}

TEST_F (PitchEdits, ARebuildOfTheSameSongKeepsTheEditsAndTheirHistory)
{
    rig.stroke (30.0f, 60.0f, 30.0f);
    const auto before = rig.model->getUndoablePitch();
    enginetest::VoiceFiles other;
    rig.processor->getEngine().requestBuildWithConfig (other.config ("another-bank"));
    ASSERT_TRUE (rig.idle());
    const auto after = rig.model->getUndoablePitch();
    for (size_t k = 0; k < before.size(); ++k)
        if (before[k].applicable)
        {
            EXPECT_TRUE (after[k].applicable);
            EXPECT_EQ (after[k].pitch, before[k].pitch);
        }
    EXPECT_TRUE (rig.committed().second);
    EXPECT_TRUE (rig.model->getUndoManager().canUndo());
}
}   // namespace
