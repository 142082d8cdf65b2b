#pragma once
// The editor's visual state that survives between runs ("editor.dat") and travels in the plug-in state:
// twelve keys of the "rozov_ar_editor" and "lyric_editor" trees, stored as one XML block
// ("VC2!" magic, length, single-line XML, zero byte). Also the first values of the UI-state keys.
#include <juce_audio_processors/juce_audio_processors.h>

namespace EditorState
{
inline const juce::Identifier editorTreeType { "rozov_ar_editor" };
inline const juce::Identifier lyricEditorTreeType { "lyric_editor" };

/** Writes every "rozov_ar_editor" key with its first value, in order. */
void writeEditorDefaults (juce::ValueTree& editorTree);

/** Writes the "lyric_editor" keys with their first values (the lyric editor's own tree). */
void writeLyricEditorDefaults (juce::ValueTree& lyricEditorTree);

/** The XML block of the editor-state XML of the live trees. */
juce::MemoryBlock build (const juce::ValueTree& editorTree, const juce::ValueTree& lyricEditorTree);

/** Applies an XML block holding editor-state XML to the live trees. Returns false, changing nothing, when the
    block is damaged (8 bytes or fewer, wrong magic, length 0, not XML) or its root has another name. */
bool restore (const void* data, int sizeInBytes, juce::ValueTree& editorTree, juce::ValueTree& lyricEditorTree);

/** Reads "editor.dat" whole; false when it is not a file, cannot be opened or reads short. */
bool readFile (const juce::File& file, juce::MemoryBlock& content);
}   // namespace EditorState

/** Copies one key from a restored tree (text values) into a live tree, converted to the live value's type. */
void restoreEditorStateKey (const juce::ValueTree& restored, juce::ValueTree& live, const juce::Identifier& key);
