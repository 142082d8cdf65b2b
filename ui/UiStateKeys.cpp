/*
 * Holds the fixed key lists of the UI-state trees and the functions that build and write those
 * trees. createTrees makes the root and any child tree it was not given, and fills each new tree
 * through writeDefaults, which passes every default to write. The two request conventions also end
 * in write, so one function decides the stored type. The lists hold pointers to the header's
 * inline constants, so a key has one address throughout the program.
 */
#include "ui/UiStateKeys.h"

namespace QO::UiState
{
using namespace UiStateKeys;

const std::array<const EditorStateKey*, 17>& editorStateRecords()
{
    // The array size is part of the type: an extra entry fails to compile, but a missing one
    // leaves a null pointer at the end, so change the size and the list together.
    static const std::array<const EditorStateKey*, 17> records {
        &isEnableVisualize,
        &isShowMainControllerOnVisualizeMode,
        &isShowLyricEditorOnVisualizeMode,
        &isShowPitchEditorOnVisualizeMode,
        &editorWidthOnVisualizeMode,
        &editorHeightOnVisualizeMode,
        &boundsOfControllerOnVisualizeMode,
        &isEnableVerticalFollow,
        &isEnableHorizontalFollow,
        &isPlayingVmotPlayer,
        &loadingTrackNumber,
        &horizontalScrollRangeStart,
        &horizontalScrollRangeEnd,
        &verticalScrollRangeStart,
        &verticalScrollRangeEnd,
        &isIgnoreFollowFlag,
        &lyricEditorBoundsOfControllerOnVisualizeMode,
    };
    return records;
}

// These are the editor-state records less the four scroll range ends and isIgnoreFollowFlag: 17 -
// 5 = 12. The Tree tag tells which tree holds the value, since the lyric editor's bounds are not a
// property of the root.
const std::array<SavedKey, 12>& savedKeys()
{
    static const std::array<SavedKey, 12> keys {
        SavedKey { &isEnableVisualize, Tree::editor },
        SavedKey { &editorWidthOnVisualizeMode, Tree::editor },
        SavedKey { &editorHeightOnVisualizeMode, Tree::editor },
        SavedKey { &boundsOfControllerOnVisualizeMode, Tree::editor },
        SavedKey { &isEnableVerticalFollow, Tree::editor },
        SavedKey { &isEnableHorizontalFollow, Tree::editor },
        SavedKey { &isPlayingVmotPlayer, Tree::editor },
        SavedKey { &isShowMainControllerOnVisualizeMode, Tree::editor },
        SavedKey { &isShowLyricEditorOnVisualizeMode, Tree::editor },
        SavedKey { &isShowPitchEditorOnVisualizeMode, Tree::editor },
        SavedKey { &loadingTrackNumber, Tree::editor },
        SavedKey { &lyricEditorBoundsOfControllerOnVisualizeMode, Tree::lyricEditor },
    };
    return keys;
}

// Of the editor-state records only lyricEditorBoundsOfControllerOnVisualizeMode is absent, because
// its default belongs to the lyric editor's tree.
const std::vector<const EditorStateKey*>& editorKeys()
{
    static const std::vector<const EditorStateKey*> keys {
        // The records of this tree, in the order the defaults are written.
        &isEnableVisualize,
        &isEnableVerticalFollow,
        &isEnableHorizontalFollow,
        &editorWidthOnVisualizeMode,
        &editorHeightOnVisualizeMode,
        &boundsOfControllerOnVisualizeMode,
        &isPlayingVmotPlayer,
        &isShowMainControllerOnVisualizeMode,
        &isShowLyricEditorOnVisualizeMode,
        &isShowPitchEditorOnVisualizeMode,
        &loadingTrackNumber,
        &horizontalScrollRangeStart,
        &horizontalScrollRangeEnd,
        &verticalScrollRangeStart,
        &verticalScrollRangeEnd,
        &isIgnoreFollowFlag,
        // The other keys.
        &isShowVoiceBankSelector,
        &isShowInfoComponent,
        &isShowLoadingMessage,
        &isShowScanningComponent,
        &alertMessage,
        &isShouldInvokeResetScrollBarRange,
        &isShouldInvokeLoadMusicalViewParam,
        &requestingVdefGUID,
        &requestingSingerStyleGUID,
        &dornLoadedVoiceBankName,
        &dornLoadedVoiceBankGUID,
        &dornLoadedSingerStyleName,
        &dornLoadedSingerStyleGUID,
        &dornLoadedSingerStyleImagePath,
        &dornLoadedSingerStyleVmotPath,
        &dornLoadedSequenceFileName,
        &dornLoadedSequenceTrackName,
        &dornLoadedSequenceTrackNumber,
        &isEnableMainControllerVisibilityControl,
        &isShowMainControllerVisibilityControl,
        &isEnableLyricEditorVisibilityControl,
        &isShowLyricEditorVisibilityControl,
        &isEnablePitchEditorVisibilityControl,
        &isShowPitchEditorVisibilityControl,
        &isEnteredInteractiveState,
        &isEnableCommandExportQOF,
        &isShowButtonExportQOFOnVisualizeMode,
        &isShowAlertComponent,
        &isShownDataUseAgreementDialog,
    };
    return keys;
}

const std::vector<const EditorStateKey*>& logMessageKeys()
{
    static const std::vector<const EditorStateKey*> keys { &isShowLogMessageLabel };
    return keys;
}

// The first key is also an editor-state record; it is listed here so that a newly made lyric tree
// gets its default.
const std::vector<const EditorStateKey*>& lyricEditorKeys()
{
    static const std::vector<const EditorStateKey*> keys {
        &lyricEditorBoundsOfControllerOnVisualizeMode,
        &isEnableTotalComponent,
        &isEnableUserInput,
        &applySequenceLyrics,
        &applyEditedLyrics,
    };
    return keys;
}

const std::vector<const EditorStateKey*>& pitchEditorKeys()
{
    static const std::vector<const EditorStateKey*> keys {
        &isShowPitchEditor, &isShowSynthesizedPitch, &isShowUserModPitch, &isShowUndoablePitch, &isShowNotePitch,
        &isEnableUndo,      &isEnableRedo,           &isEnableCommit,     &isNoSequence,        &isBusyProcessing,
    };
    return keys;
}

// A ValueTree appends properties it does not hold yet, so for an empty tree the list order becomes
// the property order. On a tree in use this resets the listed values.
void writeDefaults (juce::ValueTree& tree, const std::vector<const EditorStateKey*>& keys)
{
    for (const auto* key : keys)
        write (tree, *key, key->defaultValue);
}

// A ValueTree is a shared handle, so a tree passed in stays the owner's own node and later writes
// are seen on both sides. It keeps its values and gets no defaults, even for keys it lacks. Note
// the argument order, log, pitch, lyric: it differs from the order of the children, and the
// compiler cannot catch a swap because the types are equal.
Trees createTrees (juce::ValueTree logMessageTree, juce::ValueTree pitchEditorTree, juce::ValueTree lyricEditorTree)
{
    Trees trees;
    trees.editor = juce::ValueTree (UiStateTrees::editor);
    if (logMessageTree.isValid())
        trees.logMessage = logMessageTree;
    else
    {
        trees.logMessage = juce::ValueTree (UiStateTrees::logMessage);
        writeDefaults (trees.logMessage, logMessageKeys());
    }
    if (lyricEditorTree.isValid())
        trees.lyricEditor = lyricEditorTree;
    else
    {
        trees.lyricEditor = juce::ValueTree (UiStateTrees::lyricEditor);
        writeDefaults (trees.lyricEditor, lyricEditorKeys());
    }
    if (pitchEditorTree.isValid())
        trees.pitchEditor = pitchEditorTree;
    else
    {
        trees.pitchEditor = juce::ValueTree (UiStateTrees::pitchEditor);
        writeDefaults (trees.pitchEditor, pitchEditorKeys());
    }
    writeDefaults (trees.editor, editorKeys());
    trees.editor.appendChild (trees.logMessage, nullptr);
    trees.editor.appendChild (trees.lyricEditor, nullptr);
    trees.editor.appendChild (trees.pitchEditor, nullptr);
    return trees;
}

// The default, not the incoming value, picks the conversion: 960.4 written to
// editorWidthOnVisualizeMode is stored as 960, and the text "500" written to the height as 500.
// This also lets an equal value that arrives in another type count as unchanged. The last branch
// stores the value as it comes, and serves only a default that is none of the four types.
void write (juce::ValueTree& tree, const EditorStateKey& key, const juce::var& value)
{
    const auto& type = key.defaultValue;
    if (type.isBool())
        tree.setProperty (key.name, (bool) value, nullptr);
    else if (type.isInt())
        tree.setProperty (key.name, (int) value, nullptr);
    else if (type.isDouble())
        tree.setProperty (key.name, (double) value, nullptr);
    else if (type.isString())
        tree.setProperty (key.name, value.toString(), nullptr);
    else
        tree.setProperty (key.name, value, nullptr);
}

// An absent property reads as 0, so the first request writes 1. Two requests in a row bring the
// counter back to where it was (1, -1, 1), so a reader must listen for changes rather than compare
// with a remembered value.
void requestCommand (juce::ValueTree& tree, const EditorStateKey& counterKey)
{
    write (tree, counterKey, nextCommandCounterValue ((int) tree[counterKey.name]));
}

// A second request before the first is taken writes true over true, so the two merge into one and
// listeners hear only the first.
void requestOneShot (juce::ValueTree& tree, const EditorStateKey& flagKey)
{
    write (tree, flagKey, true);
}

bool takeOneShot (juce::ValueTree& tree, const EditorStateKey& flagKey)
{
    if (! (bool) tree[flagKey.name])
        return false;
    // Cleared before the caller acts, so a request raised during that action is a fresh change and
    // is not lost. Listeners run inside this write; one that calls takeOneShot again for the same
    // flag gets false.
    write (tree, flagKey, false);
    return true;
}
}   // namespace QO::UiState
