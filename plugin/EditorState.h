#pragma once
// The editor's visual state that survives between runs ("editor.dat") and travels in the plug-in state:
// the saved keys of the UI-state key table (ui/UiStateKeys.h), stored as one XML block ("VC2!" magic,
// length, single-line XML, zero byte).
#include <juce_audio_processors/juce_audio_processors.h>

namespace EditorState
{
/** The XML block of the editor-state XML of the live trees. */
juce::MemoryBlock build (const juce::ValueTree& editorTree, const juce::ValueTree& lyricEditorTree);

/** Applies an XML block holding editor-state XML to the live trees. Returns false, changing nothing, when the
    block is damaged (8 bytes or fewer, wrong magic, length 0, not XML, or refused by the outside-XML reader; see
    PluginState::readXmlBlock) or its root is not exactly "rozov_ar_editor". */
bool restore (const void* data, int sizeInBytes, juce::ValueTree& editorTree, juce::ValueTree& lyricEditorTree);

/** Reads "editor.dat" whole; false when it is not a file, cannot be opened or reads short. */
bool readFile (const juce::File& file, juce::MemoryBlock& content);
}   // namespace EditorState

/** Copies one key from a restored tree (text values) into a live tree, converted to the live value's type. */
void restoreEditorStateKey (const juce::ValueTree& restored, juce::ValueTree& live, const juce::Identifier& key);
