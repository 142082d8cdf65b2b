/*
 * Pins the names, order, default types and saved set of the view state that is kept in JUCE value
 * trees, then the two ways of sending a request through it. A command is a number that changes on
 * each request, so that listeners hear every one. A one-shot is a flag that stays set until its
 * reader takes it. Both rely on a value tree notifying only when a property's value really
 * changes.
 */
#include "ui/UiStateKeys.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// Lists the names in the order the tree stores them, so comparing two lists also compares the
// order.
juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    return names;
}

struct CountingValueListener : juce::Value::Listener
{
    // Called from the message loop for a property bound without synchronous updates, so a test has
    // to pump messages before it reads the count.
    void valueChanged (juce::Value& v) override
    {
        ++calls;
        last = v.getValue();
    }
    int calls = 0;
    juce::var last;
};
}   // namespace

TEST (UiStateKeys, DefaultTreesAreWrittenInOrderAndTheChildrenAppended)
{
    const auto trees = QO::UiState::createTrees();
    EXPECT_EQ (trees.editor.getType().toString(), "rozov_ar_editor");
    ASSERT_EQ (trees.editor.getNumChildren(), 3);
    // Value trees compare equal only when they share the same node, so this shows that the members
    // are the editor's children and not copies of them.
    EXPECT_EQ (trees.editor.getChild (0), trees.logMessage);
    EXPECT_EQ (trees.editor.getChild (1), trees.lyricEditor);
    EXPECT_EQ (trees.editor.getChild (2), trees.pitchEditor);
    EXPECT_EQ (trees.logMessage.getType().toString(), "log_message");
    EXPECT_EQ (trees.lyricEditor.getType().toString(), "lyric_editor");
    EXPECT_EQ (trees.pitchEditor.getType().toString(), "pitch_editor");

    // The list is compared whole, so a key that is added, removed, renamed or moved has to be
    // changed here as well.
    const juce::StringArray editor {
        "IsEnableVisualize",
        "IsEnableVerticalFollow",
        "IsEnableHorizontalFollow",
        "EditorWidthOnVisualizeMode",
        "EditorHeightOnVisualizeMode",
        "BoundsOfControllerOnVisualizeMode",
        "IsPlayingVmotPlayer",
        "IsShowMainControllerOnVisualizeMode",
        "IsShowLyricEditorOnVisualizeMode",
        "IsShowPitchEditorOnVisualizeMode",
        "LoadingTrackNumber",
        "HorizontalScrollRangeStart",
        "HorizontalScrollRangeEnd",
        "VerticalScrollRangeStart",
        "VerticalScrollRangeEnd",
        "IsIgnoreFollowFlag",
        "IsShowVoiceBankSelector",
        "IsShowInfoComponent",
        "IsShowLoadingMessage",
        "IsShowScanningComponent",
        "AlertMessage",
        "IsShouldInvokeResetScrollBarRange",
        "IsShouldInvokeLoadMusicalViewParam",
        "RequestingVdefGUID",
        "RequestingSingerStyleGUID",
        "DornLoadedVoiceBankName",
        "DornLoadedVoiceBankGUID",
        "DornLoadedSingerStyleName",
        "DornLoadedSingerStyleGUID",
        "DornLoadedSingerStyleImagePath",
        "DornLoadedSingerStyleVmotPath",
        "DornLoadedSequenceFileName",
        "DornLoadedSequenceTrackName",
        "DornLoadedSequenceTrackNumber",
        "IsEnableMainControllerVisibilityControl",
        "IsShowMainControllerVisibilityControl",
        "IsEnableLyricEditorVisibilityControl",
        "IsShowLyricEditorVisibilityControl",
        "IsEnablePitchEditorVisibilityControl",
        "IsShowPitchEditorVisibilityControl",
        "IsEnteredInteractiveState",
        "IsEnableCommandExportQOF",
        "IsShowButtonExportQOFOnVisualizeMode",
        "IsShowAlertComponent",
        "IsShownDataUseAgreementDialog",
    };
    // The prefix tells this bounds key from the editor tree's "BoundsOfControllerOnVisualizeMode"
    // in the record table, where keys of both trees stand together.
    const juce::StringArray lyric { "LyricEditor::BoundsOfControllerOnVisualizeMode", "IsEnableTotalComponent",
                                    "IsEnableUserInput", "ApplySequenceLyrics", "ApplyEditedLyrics" };
    const juce::StringArray pitch { "IsShowPitchEditor",   "IsShowSynthesizedPitch", "IsShowUserModPitch",
                                    "IsShowUndoablePitch", "IsShowNotePitch",        "IsEnableUndo",
                                    "IsEnableRedo",        "IsEnableCommit",         "IsNoSequence",
                                    "IsBusyProcessing" };
    EXPECT_EQ (propertyNames (trees.editor), editor);
    EXPECT_EQ (propertyNames (trees.logMessage), juce::StringArray { "IsShowLogMessageLabel" });
    EXPECT_EQ (propertyNames (trees.lyricEditor), lyric);
    EXPECT_EQ (propertyNames (trees.pitchEditor), pitch);

    // Types follow the defaults; a few values that matter to the views.
    EXPECT_TRUE (trees.editor["EditorWidthOnVisualizeMode"].isInt());
    EXPECT_EQ ((int) trees.editor["EditorHeightOnVisualizeMode"], 500);
    EXPECT_TRUE (trees.editor["HorizontalScrollRangeStart"].isDouble());
    EXPECT_TRUE (trees.editor["AlertMessage"].isString());
    EXPECT_TRUE (trees.editor["DornLoadedSequenceTrackNumber"].isInt());
    EXPECT_EQ (trees.pitchEditor["IsShowUndoablePitch"], juce::var (true));
    EXPECT_EQ (trees.logMessage["IsShowLogMessageLabel"], juce::var (true));
}

TEST (UiStateKeys, RecordsAndSavedKeysComeFromTheOneTable)
{
    const auto& records = QO::UiState::editorStateRecords();
    // The table ends with a key that lives in the lyric editor's tree, not in the editor's own.
    EXPECT_EQ (records.back()->name.toString(), "LyricEditor::BoundsOfControllerOnVisualizeMode");

    // Every saved key is a record, and every record but the scroll ranges and the follow flag is saved.
    juce::StringArray saved;
    for (const auto& s : QO::UiState::savedKeys())
        saved.add (s.key->name.toString());
    juce::StringArray unsaved;
    // Keeps the order of the records, so the expected names below must stand in table order.
    for (const auto* record : records)
        if (! saved.contains (record->name.toString()))
            unsaved.add (record->name.toString());
    EXPECT_EQ (unsaved,
               (juce::StringArray { "HorizontalScrollRangeStart", "HorizontalScrollRangeEnd",
                                    "VerticalScrollRangeStart", "VerticalScrollRangeEnd", "IsIgnoreFollowFlag" }));
    // A saved key also names its tree, because the last one is not found in the editor tree.
    EXPECT_EQ (QO::UiState::savedKeys().back().tree, QO::UiState::Tree::lyricEditor);
}

TEST (UiStateKeys, CommandCountersChangeOnEveryRequest)
{
    auto trees = QO::UiState::createTrees();
    CountingValueListener listener;
    juce::Value bound;
    bound.addListener (&listener);
    bound.referTo (trees.lyricEditor.getPropertyAsValue ("ApplySequenceLyrics", nullptr, false));
    // Cleared after binding, so that only changes made by the requests are counted.
    listener.calls = 0;

    std::vector<int> values;
    for (int i = 0; i < 3; ++i)
    {
        QO::UiState::requestCommand (trees.lyricEditor, QO::UiStateKeys::applySequenceLyrics);
        values.push_back ((int) trees.lyricEditor["ApplySequenceLyrics"]);
        // Waits after each request because pending updates are merged: three requests in a row
        // without pumping could arrive as one call.
        qotest::pumpMessagesUntil ([&] { return listener.calls == i + 1; }, qotest::kPatientWaitMs);
    }
    // The first request gives 1 and each later one flips the sign. Writing the same value again
    // would not count as a change, and the listener would miss the command.
    EXPECT_EQ (values, (std::vector<int> { 1, -1, 1 }));
    EXPECT_EQ (listener.calls, 3);
    // The sign alone is turned, whatever the size of the number.
    EXPECT_EQ (QO::UiState::nextCommandCounterValue (-7), 7);
    bound.removeListener (&listener);
}

TEST (UiStateKeys, AOneShotRequestWaitsForItsReader)
{
    auto trees = QO::UiState::createTrees();
    const auto& flag = QO::UiStateKeys::isShouldInvokeResetScrollBarRange;
    // Counts real changes; a value tree calls its listeners at once, so no pumping is needed here.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        int changes = 0;
    } counter;
    trees.editor.addListener (&counter);

    // Nothing is pending yet, so the answer is false and the property is not touched.
    EXPECT_FALSE (QO::UiState::takeOneShot (trees.editor, flag));
    QO::UiState::requestOneShot (trees.editor, flag);
    QO::UiState::requestOneShot (trees.editor, flag);   // still pending: no change, no notification
    EXPECT_EQ (counter.changes, 1);
    // Taking the request answers true and sets the flag back to false, which is the second change.
    EXPECT_TRUE (QO::UiState::takeOneShot (trees.editor, flag));
    EXPECT_EQ (trees.editor[flag.name], juce::var (false));
    EXPECT_FALSE (QO::UiState::takeOneShot (trees.editor, flag));
    QO::UiState::requestOneShot (trees.editor, flag);
    // The changes are the first request, the take that cleared it and this new request. The
    // repeated request and the takes that found nothing added none.
    EXPECT_EQ (counter.changes, 3);
    // The counter is destroyed before the trees, so it has to be removed while both exist.
    trees.editor.removeListener (&counter);
}
