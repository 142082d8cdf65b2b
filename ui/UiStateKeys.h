#pragma once
// The UI-state trees and their keys: one table of every key with its default, the order in which the
// defaults are written, the keys saved as the editor state, the one writer of a key, and the two request
// conventions (one-shot flags and command counters). The processor owns the trees; views bind values to the
// keys. Code writes a key only through UiState::write (or a request convention built on it), so every key keeps
// the type of its default.
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

namespace QO
{
/** A UI-state key: its identifier and its default value (whose type is the key's type). */
struct EditorStateKey
{
    juce::Identifier name;
    juce::var defaultValue;
};

namespace UiStateTrees
{
inline const juce::Identifier editor { "rozov_ar_editor" };
inline const juce::Identifier logMessage { "log_message" };
inline const juce::Identifier lyricEditor { "lyric_editor" };
inline const juce::Identifier pitchEditor { "pitch_editor" };
}   // namespace UiStateTrees

namespace UiStateKeys
{
// The editor-state records: saved in the editor state unless marked otherwise.
inline const EditorStateKey isEnableVisualize { "IsEnableVisualize", true };
inline const EditorStateKey isShowMainControllerOnVisualizeMode { "IsShowMainControllerOnVisualizeMode", true };
inline const EditorStateKey isShowLyricEditorOnVisualizeMode { "IsShowLyricEditorOnVisualizeMode", true };
inline const EditorStateKey isShowPitchEditorOnVisualizeMode { "IsShowPitchEditorOnVisualizeMode", true };
inline const EditorStateKey editorWidthOnVisualizeMode { "EditorWidthOnVisualizeMode", 960 };
inline const EditorStateKey editorHeightOnVisualizeMode { "EditorHeightOnVisualizeMode", 500 };
inline const EditorStateKey boundsOfControllerOnVisualizeMode { "BoundsOfControllerOnVisualizeMode", juce::String() };
inline const EditorStateKey isEnableVerticalFollow { "IsEnableVerticalFollow", true };
inline const EditorStateKey isEnableHorizontalFollow { "IsEnableHorizontalFollow", true };
inline const EditorStateKey isPlayingVmotPlayer { "IsPlayingVmotPlayer", true };
inline const EditorStateKey loadingTrackNumber { "LoadingTrackNumber", 1 };
inline const EditorStateKey horizontalScrollRangeStart { "HorizontalScrollRangeStart", 0.0 };   // not saved
inline const EditorStateKey horizontalScrollRangeEnd { "HorizontalScrollRangeEnd", 0.0 };       // not saved
inline const EditorStateKey verticalScrollRangeStart { "VerticalScrollRangeStart", 0.0 };       // not saved
inline const EditorStateKey verticalScrollRangeEnd { "VerticalScrollRangeEnd", 0.0 };           // not saved
inline const EditorStateKey isIgnoreFollowFlag { "IsIgnoreFollowFlag", false };                 // not saved
inline const EditorStateKey lyricEditorBoundsOfControllerOnVisualizeMode {
    "LyricEditor::BoundsOfControllerOnVisualizeMode", juce::String()
};   // in "lyric_editor"

// The other keys of "rozov_ar_editor".
inline const EditorStateKey isShowVoiceBankSelector { "IsShowVoiceBankSelector", false };
inline const EditorStateKey isShowInfoComponent { "IsShowInfoComponent", false };
inline const EditorStateKey isShowLoadingMessage { "IsShowLoadingMessage", false };
inline const EditorStateKey isShowScanningComponent { "IsShowScanningComponent", false };
inline const EditorStateKey alertMessage { "AlertMessage", juce::String() };
inline const EditorStateKey isShouldInvokeResetScrollBarRange { "IsShouldInvokeResetScrollBarRange", false };
inline const EditorStateKey isShouldInvokeLoadMusicalViewParam { "IsShouldInvokeLoadMusicalViewParam", false };
inline const EditorStateKey requestingVdefGUID { "RequestingVdefGUID", juce::String() };
inline const EditorStateKey requestingSingerStyleGUID { "RequestingSingerStyleGUID", juce::String() };
inline const EditorStateKey dornLoadedVoiceBankName { "DornLoadedVoiceBankName", juce::String() };
inline const EditorStateKey dornLoadedVoiceBankGUID { "DornLoadedVoiceBankGUID", juce::String() };
inline const EditorStateKey dornLoadedSingerStyleName { "DornLoadedSingerStyleName", juce::String() };
inline const EditorStateKey dornLoadedSingerStyleGUID { "DornLoadedSingerStyleGUID", juce::String() };
inline const EditorStateKey dornLoadedSingerStyleImagePath { "DornLoadedSingerStyleImagePath", juce::String() };
inline const EditorStateKey dornLoadedSingerStyleVmotPath { "DornLoadedSingerStyleVmotPath", juce::String() };
inline const EditorStateKey dornLoadedSequenceFileName { "DornLoadedSequenceFileName", juce::String() };
inline const EditorStateKey dornLoadedSequenceTrackName { "DornLoadedSequenceTrackName", juce::String() };
inline const EditorStateKey dornLoadedSequenceTrackNumber { "DornLoadedSequenceTrackNumber", 0 };
inline const EditorStateKey isEnableMainControllerVisibilityControl { "IsEnableMainControllerVisibilityControl",
                                                                      false };
inline const EditorStateKey isShowMainControllerVisibilityControl { "IsShowMainControllerVisibilityControl", true };
inline const EditorStateKey isEnableLyricEditorVisibilityControl { "IsEnableLyricEditorVisibilityControl", false };
inline const EditorStateKey isShowLyricEditorVisibilityControl { "IsShowLyricEditorVisibilityControl", true };
inline const EditorStateKey isEnablePitchEditorVisibilityControl { "IsEnablePitchEditorVisibilityControl", false };
inline const EditorStateKey isShowPitchEditorVisibilityControl { "IsShowPitchEditorVisibilityControl", true };
inline const EditorStateKey isEnteredInteractiveState { "IsEnteredInteractiveState", false };
inline const EditorStateKey isEnableCommandExportQOF { "IsEnableCommandExportQOF", false };
inline const EditorStateKey isShowButtonExportQOFOnVisualizeMode { "IsShowButtonExportQOFOnVisualizeMode", true };
inline const EditorStateKey isShowAlertComponent { "IsShowAlertComponent", false };
inline const EditorStateKey isShownDataUseAgreementDialog { "IsShownDataUseAgreementDialog", false };

// "log_message".
inline const EditorStateKey isShowLogMessageLabel { "IsShowLogMessageLabel", true };

// "lyric_editor" (besides its bounds record above).
inline const EditorStateKey isEnableTotalComponent { "IsEnableTotalComponent", true };
inline const EditorStateKey isEnableUserInput { "IsEnableUserInput", true };
inline const EditorStateKey applySequenceLyrics { "ApplySequenceLyrics", 0 };   // command counter
inline const EditorStateKey applyEditedLyrics { "ApplyEditedLyrics", 0 };       // command counter

// "pitch_editor".
inline const EditorStateKey isShowPitchEditor { "IsShowPitchEditor", false };
inline const EditorStateKey isShowSynthesizedPitch { "IsShowSynthesizedPitch", false };
inline const EditorStateKey isShowUserModPitch { "IsShowUserModPitch", false };
inline const EditorStateKey isShowUndoablePitch { "IsShowUndoablePitch", true };
inline const EditorStateKey isShowNotePitch { "IsShowNotePitch", false };
inline const EditorStateKey isEnableUndo { "IsEnableUndo", false };
inline const EditorStateKey isEnableRedo { "IsEnableRedo", false };
inline const EditorStateKey isEnableCommit { "IsEnableCommit", false };
inline const EditorStateKey isNoSequence { "IsNoSequence", false };
inline const EditorStateKey isBusyProcessing { "IsBusyProcessing", false };
}   // namespace UiStateKeys

namespace UiState
{
/** The tree a saved key belongs to. */
enum class Tree
{
    editor,
    lyricEditor
};

struct SavedKey
{
    const EditorStateKey* key;
    Tree tree;
};

/** The seventeen editor-state records, in table order. */
const std::array<const EditorStateKey*, 17>& editorStateRecords();

/** The twelve keys saved as the editor state, in the order of the saved document's attributes. */
const std::array<SavedKey, 12>& savedKeys();

/** The keys of each tree, in the order their defaults are written. */
const std::vector<const EditorStateKey*>& editorKeys();
const std::vector<const EditorStateKey*>& logMessageKeys();
const std::vector<const EditorStateKey*>& lyricEditorKeys();
const std::vector<const EditorStateKey*>& pitchEditorKeys();

/** Writes every default of a tree, in order, without an undo manager. */
void writeDefaults (juce::ValueTree& tree, const std::vector<const EditorStateKey*>& keys);

/** Creates the four trees the way the processor does: the root, then "log_message", "lyric_editor" and
    "pitch_editor" with their defaults, then the root's defaults, then the three children appended in
    that order. The log tree and the lyric and pitch editors' trees are taken from their owners when given. */
struct Trees
{
    juce::ValueTree editor, logMessage, lyricEditor, pitchEditor;
};
Trees createTrees (juce::ValueTree logMessageTree = {}, juce::ValueTree pitchEditorTree = {},
                   juce::ValueTree lyricEditorTree = {});

/** A command counter's next value: the negation of a value that is not 0, else 1 (0, 1, -1, 1, ...), so
    every request changes the key and notifies. Readers act on the change, never on the value. */
constexpr int nextCommandCounterValue (int current) noexcept
{
    return current != 0 ? -current : 1;
}

/** Writes a key, converted to the type of its default (bool, int, double or text), without an undo manager. Writing
    the value a key holds changes nothing and notifies nobody. */
void write (juce::ValueTree& tree, const EditorStateKey& key, const juce::var& value);

/** Requests a command by moving its counter to the next value. */
void requestCommand (juce::ValueTree& tree, const EditorStateKey& counterKey);

/** One-shot requests ("IsShouldInvoke..." flags): the requester sets true; the reader, on seeing true,
    writes false back and acts. takeOneShot answers whether there was a request to act on. */
void requestOneShot (juce::ValueTree& tree, const EditorStateKey& flagKey);
bool takeOneShot (juce::ValueTree& tree, const EditorStateKey& flagKey);
}   // namespace UiState
}   // namespace QO
