// The pitch editor's model and commands on a small song of the synthesis double: strokes, erasers, the guards on
// geometry, undo and redo through the commands, and what reaches the engine's current resource.
#include "engine/records/ParameterIds.h"
#include "ui/UiStateKeys.h"
#include "tests/plugin/editor/PitchEditorSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
using qotest::PitchEditorRig;
using qotest::testCanvas;
using qotest::testViewRange;
using Commands = QO::PitchEditorCommandTarget;
namespace Keys = QO::UiStateKeys;

// Drives one loaded song through the pitch editor's model, by direct strokes and erasures or by
// commands, and checks where each edit lands. An edit first changes the undoable pitch, then the
// edit tree while that has elements, then a commit hands the merged frames to the engine's current
// resource. The fixture loads a fresh song for each test, so no test sees another's edits.
// Listener counts and commits are visible as soon as a call returns, but the undo and redo flags
// follow the undo manager's change message, so tests pump messages before reading them.
class PitchEditor : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can use the model and its
    // frames without checking that the song loaded.
    void SetUp() override { ASSERT_TRUE (rig.loadSong (voice)); }

    QO::PitchEditorModel& model() { return *rig.model; }
    // A property that was never set reads as a void var and so as false: a false result does not
    // show that the key was written.
    bool stateKey (const QO::EditorStateKey& key) { return (bool) model().getStateTree().getProperty (key.name); }
    /** Lets the undo manager's change message arrive. */
    void pumpUndoState() { qotest::pumpMessages (30); }

    // Members are destroyed in reverse order, so the rig and its processor go before the voice's
    // files and the analytics guard. Keep the rig last.
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    PitchEditorRig rig;
};

TEST_F (PitchEditor, ADataSetHasOneUneditedFramePerSynthesizedFrame)
{
    const auto synthesized = model().getSynthesizedPitch();
    // Other tests stroke across the whole canvas and read frames up to about 200, so the song has
    // to be longer than that.
    ASSERT_GT (synthesized.size(), 250u);
    EXPECT_EQ ((int) synthesized.size(), rig.treeFrames());
    EXPECT_EQ (model().getNotePitch().size(), qotest::currentResource (*rig.processor)->preComputeData->frameValues.size());
    EXPECT_EQ (model().getUndoablePitch().size(), synthesized.size());   // grown by the rebuild
    const auto data = QO::findEditData (model().getEditorDataSet());
    for (int k = 0; k < data.getNumChildren(); ++k)
    {
        EXPECT_EQ ((int) data.getChild (k)[QO::PitchEditIds::index], k);
        EXPECT_FALSE ((bool) data.getChild (k)[QO::PitchEditIds::edited]);
        // The tree stores a double made from the frame's float, a conversion that loses nothing,
        // so exact equality is right here.
        EXPECT_EQ ((double) data.getChild (k)[QO::PitchEditIds::pitchCent], (double) synthesized[(size_t) k].pitch);
    }
    EXPECT_GE (rig.listener.rebuilt, 1);
    EXPECT_FALSE (rig.committed().second);   // nothing edited: no applicable mark
}

TEST_F (PitchEditor, TheEditTreeHasElementsOnlyWhileHeldAndTheSameEditsWhetherHeldOrNot)
{
    // The song's data set came with no canvas holding the tree: it made no elements.
    EXPECT_FALSE (model().hasEditTreeElements());
    // Asked for without a hold, the elements are made, and the next data set drops them.
    EXPECT_EQ ((size_t) rig.treeFrames(), model().getSynthesizedPitch().size());
    // Reading the tree, as treeFrames does, is enough to make its elements. This is why the checks
    // for absent elements ask hasEditTreeElements and never count frames.
    EXPECT_TRUE (model().hasEditTreeElements());
    rig.invoke (Commands::commandClear);
    EXPECT_FALSE (model().hasEditTreeElements());

    // A data set while the tree is held attaches its elements, every frame unedited.
    model().holdEditorDataSet();
    // Clear serves here as a way to get the tree rebuilt: it does so even when no frame is
    // applicable.
    rig.invoke (Commands::commandClear);
    ASSERT_TRUE (model().hasEditTreeElements());
    EXPECT_TRUE (QO::findEditData (model().getEditorDataSet())
                     .isEquivalentTo (QO::makeEditData (model().getSynthesizedPitch())));
    model().releaseEditorDataSet();
    EXPECT_FALSE (model().hasEditTreeElements());

    // The same edits, made once while the tree is held (its elements written as they happen) and once with no
    // hold (the elements made from the frames when it is next held), leave the same tree.
    const auto editedTree = [this] (bool heldWhileEditing)
    {
        // The second run starts with the first run's edits still in the model; without this clear
        // the two trees would not come from the same edits.
        rig.invoke (Commands::commandClear);   // every frame unedited again
        if (heldWhileEditing)
        {
            model().holdEditorDataSet();
            EXPECT_GT (rig.treeFrames(), 0);
        }
        // One pixel is one frame here, so this stroke covers frames 10 to 60 and the next one 31
        // to 80. They overlap, so frames drawn twice are compared too.
        rig.stroke (9.5f, 60.5f, 50.0f);
        rig.stroke (30.5f, 80.5f, 30.0f);
        model().processErasedRange (testCanvas, { 40, 50 }, testViewRange());
        // This takes back the erasure only in the undoable pitch. Frames 40 to 49 become
        // applicable there again but stay unedited in the tree, so a tree made later from the
        // undoable pitch alone would differ from the held one.
        rig.invoke (Commands::commandUndo);   // the undoable pitch goes back; the tree keeps what was done
        rig.stroke (100.5f, 120.5f, 70.0f);
        // Editing without a hold must not make the elements as a side effect, or the second run
        // would no longer test the late path.
        EXPECT_EQ (model().hasEditTreeElements(), heldWhileEditing);
        if (! heldWhileEditing)
            model().holdEditorDataSet();
        // A deep copy is needed because a ValueTree is only a reference, and the release on the
        // next line drops the elements it would refer to.
        auto tree = QO::findEditData (model().getEditorDataSet()).createCopy();
        model().releaseEditorDataSet();
        EXPECT_FALSE (model().hasEditTreeElements());
        return tree;
    };
    const auto held = editedTree (true), notHeld = editedTree (false);
    ASSERT_EQ ((size_t) held.getNumChildren(), model().getSynthesizedPitch().size());
    // These counts keep the final comparison from passing on two trees without edits. The strokes
    // cover about 91 frames, 10 to 80 and 101 to 120, less the ten erased ones, which is well
    // above 60.
    int edited = 0, erased = 0;
    for (int k = 0; k < held.getNumChildren(); ++k)
    {
        edited += (bool) held.getChild (k)[QO::PitchEditIds::edited] ? 1 : 0;
        erased += (k >= 40 && k < 50 && ! (bool) held.getChild (k)[QO::PitchEditIds::edited]) ? 1 : 0;
    }
    EXPECT_GT (edited, 60);
    EXPECT_GT (erased, 0);
    EXPECT_TRUE (held.isEquivalentTo (notHeld));
}

TEST_F (PitchEditor, StrokesEditTheFramesUnderThem)
{
    struct Case
    {
        const char* name;
        std::vector<juce::Point<float>> points;
        int key;
        std::vector<std::pair<int, float>> expected;   // frame and pitch of applicable frames (others unedited)
        // Whether undo is enabled afterwards. It is separate from the expected frames, since a
        // stroke can add a step that changes no frame.
        bool addsStep;
    };
    // The canvas spans 200 pixels for one second and 100 pixels for 9000 down to 3000 cents, so a
    // pixel is one frame across and 60 cents down. In the two-segment case the way back runs from
    // (12.5, 50) to (10.5, 10): it passes x = 12 at y = 40, giving 9000 - 2400 = 6600, and x = 11
    // at y = 20, giving 7800. Frame 10 lies outside that segment and keeps 6000.
    const Case cases[] = {
        { "a stroke of one point changes nothing", { { 10.0f, 50.0f } }, 0, {}, false },
        { "a vertical stroke hits no frame but is an empty step", { { 10.5f, 10.0f }, { 10.5f, 90.0f } }, 0, {}, true },
        { "a horizontal stroke", { { 9.5f, 50.0f }, { 12.5f, 50.0f } }, 0, { { 10, 6000.0f }, { 11, 6000.0f }, { 12, 6000.0f } }, true },
        { "the same stroke drawn backwards", { { 12.5f, 50.0f }, { 9.5f, 50.0f } }, 0, { { 10, 6000.0f }, { 11, 6000.0f }, { 12, 6000.0f } }, true },
        { "a frame hit by two segments keeps the later one's pitch",
          { { 9.5f, 50.0f }, { 12.5f, 50.0f }, { 10.5f, 10.0f } }, 0, { { 10, 6000.0f }, { 11, 7800.0f }, { 12, 6600.0f } }, true },
        { "with a key of 3 a point drawn at 6000 cents stores 5700", { { 19.5f, 50.0f }, { 21.5f, 50.0f } }, 3, { { 20, 5700.0f }, { 21, 5700.0f } }, true },
    };
    auto* key = rig.processor->getPublicParameterState().getParameter (ParameterIds::key.toString());
    ASSERT_NE (key, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Edits and history of the previous case go first, and the pump delivers the resulting
        // change message, so that the count and the flag read below belong to this case alone.
        rig.model->clearUserEdits();
        pumpUndoState();
        key->setValueNotifyingHost (key->convertTo0to1 ((float) c.key));
        ASSERT_EQ (model().getPitchOffset(), c.key);
        const int undoable = rig.listener.undoable;
        // A commit puts a new object into the resource, so a changed address shows that one ran.
        // The pointer is only compared, never followed.
        const auto resourceEditsBefore = qotest::currentResource (*rig.processor)->userModificationData.get();

        model().processDrawnPath (testCanvas, qotest::pointsOf (c.points), testViewRange());
        pumpUndoState();

        // Holds for every case: even the one-point stroke, which adds no step and edits no frame,
        // notifies once and commits.
        EXPECT_EQ (rig.listener.undoable, undoable + 1);
        EXPECT_NE (qotest::currentResource (*rig.processor)->userModificationData.get(), resourceEditsBefore);   // committed
        EXPECT_EQ (stateKey (Keys::isEnableUndo), c.addsStep);
        const auto frames = model().getUndoablePitch();
        std::vector<std::pair<int, float>> edited;
        // Gathers all applicable frames rather than looking up the expected ones, so a frame
        // edited by mistake fails the size check below.
        for (size_t k = 0; k < frames.size(); ++k)
            if (frames[k].applicable)
                edited.emplace_back ((int) k, frames[k].pitch);
        ASSERT_EQ (edited.size(), c.expected.size());
        const auto [committedFrames, mark] = rig.committed();
        EXPECT_EQ (mark, ! c.expected.empty());
        for (size_t i = 0; i < edited.size(); ++i)
        {
            EXPECT_EQ (edited[i].first, c.expected[i].first);
            EXPECT_NEAR (edited[i].second, c.expected[i].second, 0.01f);   // the intersection rounds in float
            // Only the hand-computed pitch needs a tolerance. The committed value is taken over
            // from the undoable frame and must match it exactly.
            EXPECT_EQ (committedFrames[(size_t) edited[i].first].pitch, edited[i].second);
        }

        // Undoing the step gives back what was there.
        rig.invoke (Commands::commandUndo);
        for (const auto& f : model().getUndoablePitch())
            EXPECT_FALSE (f.applicable);
        EXPECT_FALSE (rig.committed().second);
    }
    key->setValueNotifyingHost (key->convertTo0to1 (0.0f));
}

TEST_F (PitchEditor, AKeyChangeMovesThePitchOffsetAndTellsTheListeners)
{
    auto* key = rig.processor->getPublicParameterState().getParameter (ParameterIds::key.toString());
    const int before = rig.listener.offset;
    // No messages are pumped before the checks: the offset and the listener call must follow from
    // the parameter change itself.
    key->setValueNotifyingHost (key->convertTo0to1 (-7.0f));
    EXPECT_EQ (model().getPitchOffset(), -7);
    EXPECT_EQ (rig.listener.offset, before + 1);
}

TEST_F (PitchEditor, UnusableGeometryAndBusyInputAreIgnored)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        juce::Rectangle<int> canvas;
        QO::ViewRange range;
        std::vector<juce::Point<float>> points;
        // False where the time range and canvas are still usable: the eraser would then do its
        // work and commit even with nothing to erase, which would fail the checks for no
        // notification and no commit.
        bool eraserToo;   // the eraser needs no pitch geometry
    };
    // Changes a copy of the good view range, so each case spoils one field and a failure points to
    // that field.
    auto with = [] (auto change)
    {
        auto r = testViewRange();
        change (r);
        return r;
    };
    // With good geometry this stroke would edit frames 10 to 30, so finding no applicable frame
    // below shows that it was refused.
    const std::vector<juce::Point<float>> stroke { { 10.0f, 50.0f }, { 30.0f, 50.0f } };
    const Case cases[] = {
        { "zero width", { 0, 0, 0, 100 }, testViewRange(), stroke, true },
        { "zero height", { 0, 0, 200, 0 }, testViewRange(), stroke, true },
        { "all ranges zero, before the musical view reports", testCanvas, QO::ViewRange {}, stroke, true },
        { "an empty time range", testCanvas, with ([] (auto& r) { r.visibleTimeRange = { 1.0, 1.0 }; }), stroke, true },
        { "a zero pitch span", testCanvas, with ([] (auto& r) { r.visibleVerticalRange = { 3000.0, 3000.0 }; }), stroke, false },
        { "a non-finite time range", testCanvas, with ([nan] (auto& r) { r.visibleTimeRange = { nan, 1.0 }; }), stroke, true },
        { "a non-finite pitch range", testCanvas, with ([nan] (auto& r) { r.visibleVerticalRange = { nan, 9000.0 }; }), stroke, false },
        { "a non-finite point", testCanvas, testViewRange(), { { 10.0f, 50.0f }, { 30.0f, std::numeric_limits<float>::infinity() } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int undoable = rig.listener.undoable;
        const auto edits = qotest::currentResource (*rig.processor)->userModificationData.get();
        model().processDrawnPath (c.canvas, qotest::pointsOf (c.points), c.range);
        if (c.eraserToo)
            model().processErasedRange (c.canvas, { 10, 30 }, c.range);
        pumpUndoState();
        EXPECT_EQ (rig.listener.undoable, undoable);
        EXPECT_EQ (qotest::currentResource (*rig.processor)->userModificationData.get(), edits);
        EXPECT_FALSE (stateKey (Keys::isEnableUndo));
        // The finite check catches a NaN or infinity that reached a stored pitch even though the
        // frame was not marked applicable.
        for (const auto& f : model().getUndoablePitch())
            EXPECT_TRUE (! f.applicable && std::isfinite (f.pitch));
    }

    // While busy the input is dropped; ending busy, even with a job still to come, lets it in again.
    model().beginBusyProcessing();
    // The same stroke is drawn during and after the busy period, so only the busy state can
    // account for the different result at frame 20.
    rig.stroke (10.0f, 30.0f, 50.0f);
    EXPECT_FALSE (model().getUndoablePitch()[20].applicable);
    model().endBusyProcessing();
    rig.stroke (10.0f, 30.0f, 50.0f);
    EXPECT_TRUE (model().getUndoablePitch()[20].applicable);
}

TEST_F (PitchEditor, TheEraserTakesFramesFromItsStartUpToItsEnd)
{
    // Frames whose time equals the span's start or end exactly, with the single-precision grid the model uses.
    const float w = 200.0f;
    // Pixel x stands for x / 200 seconds, and rounding can put a frame's time just beside it. The
    // search therefore takes the first pixel whose float time equals a frame's exactly; a near
    // miss would not test the boundary. Starting at pixel 10 leaves a frame before the start to
    // check.
    int atStart = -1, pixelStart = -1;
    for (int x = 10; x < 150 && atStart < 0; ++x)
        for (int k = 0; k < 300; ++k)
            if ((float) k * QO::pitchFramePeriodSeconds == 0.0f + 1.0f * (float) x / w)
            {
                atStart = k;
                pixelStart = x;
                break;
            }
    ASSERT_GE (atStart, 0);
    int atEnd = -1, pixelEnd = -1;
    // Starting ten pixels after the first match keeps the span wide enough for the frame before
    // its end to lie inside it.
    for (int x = pixelStart + 10; x < 200 && atEnd < 0; ++x)
        for (int k = 0; k < 300; ++k)
            if ((float) k * QO::pitchFramePeriodSeconds == 1.0f * (float) x / w)
            {
                atEnd = k;
                pixelEnd = x;
                break;
            }
    ASSERT_GE (atEnd, 0);

    // Makes frames 0 to 200 applicable, so the frames on both sides of each boundary begin in the
    // same state.
    rig.stroke (-0.5f, 200.5f, 50.0f);
    pumpUndoState();
    const int undoable = rig.listener.undoable;
    model().processErasedRange (testCanvas, { pixelStart, pixelEnd }, testViewRange());
    EXPECT_EQ (rig.listener.undoable, undoable + 1);
    const auto frames = model().getUndoablePitch();
    EXPECT_TRUE (frames[(size_t) atStart - 1].applicable);
    EXPECT_FALSE (frames[(size_t) atStart].applicable);   // at t0: erased
    EXPECT_FALSE (frames[(size_t) atEnd - 1].applicable);
    EXPECT_TRUE (frames[(size_t) atEnd].applicable);      // at t1: kept
    const auto data = QO::findEditData (model().getEditorDataSet());
    EXPECT_FALSE ((bool) data.getChild (atStart)[QO::PitchEditIds::edited]);
    EXPECT_TRUE ((bool) data.getChild (atEnd)[QO::PitchEditIds::edited]);
    EXPECT_FALSE (rig.committed().first[(size_t) atStart].applicable);

    // Erasing the same span again finds nothing applicable in the undoable pitch: no step, still a commit and a
    // cleared tree.
    rig.invoke (Commands::commandClearUndoHistory);
    // The first erasure's step would leave undo enabled. With the history emptied and that message
    // delivered, a disabled undo shows that the second erasure added no step.
    pumpUndoState();
    const auto edits = qotest::currentResource (*rig.processor)->userModificationData.get();
    model().processErasedRange (testCanvas, { pixelStart, pixelEnd }, testViewRange());
    pumpUndoState();
    EXPECT_FALSE (stateKey (Keys::isEnableUndo));
    EXPECT_NE (qotest::currentResource (*rig.processor)->userModificationData.get(), edits);
}

TEST_F (PitchEditor, CommandsRunOnTheModelAndCommit)
{
    Commands& target = *rig.target;
    // The two ids already in the array must survive: the target appends its commands and does not
    // replace the list.
    juce::Array<juce::CommandID> ids { 7, 8 };
    target.getAllCommands (ids);
    EXPECT_EQ (ids, (juce::Array<juce::CommandID> { 7, 8, 32769, 32770, 32771, 32772, 32773, 32774 }));
    juce::ApplicationCommandInfo info (99);
    info.flags = juce::ApplicationCommandInfo::isDisabled;
    // 32775 is one past the last command. The id and flag set beforehand must come back untouched,
    // while the known id below overwrites both.
    target.getCommandInfo (32775, info);
    EXPECT_EQ (info.commandID, 99);
    EXPECT_EQ (info.flags, juce::ApplicationCommandInfo::isDisabled);
    target.getCommandInfo (32771, info);
    EXPECT_EQ (info.commandID, 32771);
    EXPECT_EQ (info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
    EXPECT_EQ (target.getNextCommandTarget(), nullptr);

    // Clear without an applicable frame: no step, yet the tree is rebuilt and a commit runs.
    auto data = QO::findEditData (model().getEditorDataSet());
    // Written straight into the tree without an undo manager, so the undoable pitch knows nothing
    // of this mark. Only a rebuild of the tree can remove it.
    data.getChild (3).setProperty (QO::PitchEditIds::edited, true, nullptr);
    auto edits = qotest::currentResource (*rig.processor)->userModificationData.get();
    rig.invoke (Commands::commandClear);
    pumpUndoState();
    EXPECT_FALSE (stateKey (Keys::isEnableUndo));
    EXPECT_FALSE ((bool) QO::findEditData (model().getEditorDataSet()).getChild (3)[QO::PitchEditIds::edited]);
    EXPECT_NE (qotest::currentResource (*rig.processor)->userModificationData.get(), edits);

    // Stroke, undo, redo: the undoable pitch and the committed frames return to the state after the stroke.
    rig.stroke (30.0f, 60.0f, 40.0f);
    const auto afterStroke = model().getUndoablePitch();
    const auto committedAfterStroke = rig.committed();
    rig.invoke (Commands::commandUndo);
    pumpUndoState();
    EXPECT_FALSE (stateKey (Keys::isEnableUndo));
    EXPECT_TRUE (stateKey (Keys::isEnableRedo));
    EXPECT_TRUE (stateKey (Keys::isEnableCommit));   // only redo is left
    rig.invoke (Commands::commandRedo);
    EXPECT_TRUE (qotest::sameBits (model().getUndoablePitch(), afterStroke));
    EXPECT_TRUE (qotest::sameBits (rig.committed().first, committedAfterStroke.first));
    EXPECT_TRUE (rig.committed().second);

    // Clear, undo, redo, undo.
    rig.invoke (Commands::commandClear);
    EXPECT_FALSE (rig.committed().second);
    rig.invoke (Commands::commandUndo);
    rig.invoke (Commands::commandRedo);
    EXPECT_FALSE (rig.committed().second);
    rig.invoke (Commands::commandUndo);
    EXPECT_TRUE (qotest::sameBits (model().getUndoablePitch(), afterStroke));

    // Undo with nothing left: the listeners hear of it and a commit runs.
    rig.invoke (Commands::commandClearUndoHistory);
    const int undoable = rig.listener.undoable;
    edits = qotest::currentResource (*rig.processor)->userModificationData.get();
    rig.invoke (Commands::commandUndo);
    EXPECT_EQ (rig.listener.undoable, undoable + 1);
    EXPECT_NE (qotest::currentResource (*rig.processor)->userModificationData.get(), edits);
    EXPECT_TRUE (qotest::sameBits (model().getUndoablePitch(), afterStroke));

    // Without its model the target performs nothing.
    Commands orphan;
    // The target reports false instead of failing when it has no model. The next line expects the
    // same for an id that is none of its commands, even with a model.
    EXPECT_FALSE (orphan.invokeDirectly (Commands::commandCommit, false));
    EXPECT_FALSE (target.invokeDirectly (1, false));
}

TEST_F (PitchEditor, ClearingThePluginContextForgetsTheEditsAndTheirHistory)
{
    rig.stroke (10.0f, 40.0f, 50.0f);
    pumpUndoState();
    ASSERT_TRUE (stateKey (Keys::isEnableUndo));
    const int undoable = rig.listener.undoable;
    rig.processor->clearPluginContext();
    // The frames are gone altogether, not just marked as not applicable as they are after a clear.
    EXPECT_TRUE (model().getUndoablePitch().empty());
    EXPECT_EQ (rig.listener.undoable, undoable + 1);
    pumpUndoState();
    EXPECT_FALSE (stateKey (Keys::isEnableUndo));
}

TEST_F (PitchEditor, TheMergedCurveIsTheSynthesizedPitchWithTheEditsOverIt)
{
    rig.stroke (9.5f, 20.5f, 50.0f);
    const auto merged = model().copyTimeBasedPitchFrames();
    const auto synthesized = model().getSynthesizedPitch();
    ASSERT_EQ (merged.size(), synthesized.size());
    for (size_t k = 0; k < merged.size(); ++k)
    {
        // An edit replaces the pitch only: vibrato comes from the synthesized frame on edited
        // frames as well.
        EXPECT_EQ (merged[k].vibrato, synthesized[k].vibrato);
        // The stroke runs from 9.5 to 20.5, so frames 10 and 20 are both inside it and 11 frames
        // are applicable.
        EXPECT_EQ (merged[k].applicable, k >= 10 && k <= 20);
    }
    EXPECT_TRUE (qotest::sameBits (merged, rig.committed().first));
}
}   // namespace
