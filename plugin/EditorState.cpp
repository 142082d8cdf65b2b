/*
 * Carries the editor's visual state between two live trees and one XML block, walking the same key
 * table in both directions. Saving gathers the listed keys from both trees into one flat tree;
 * restoring hands each key back to the tree the table names. A key is taken only where the live
 * tree already has it, and the live value decides its type.
 */
#include "plugin/EditorState.h"

#include "plugin/PluginState.h"
#include "ui/UiStateKeys.h"

namespace EditorState
{
juce::MemoryBlock build (const juce::ValueTree& editorTree, const juce::ValueTree& lyricEditorTree)
{
    juce::ValueTree out (QO::UiStateTrees::editor);
    for (const auto& saved : QO::UiState::savedKeys())
    {
        const auto& live = saved.tree == QO::UiState::Tree::editor ? editorTree : lyricEditorTree;
        out.setProperty (saved.key->name, live.getProperty (saved.key->name), nullptr);
    }

    juce::MemoryBlock block;
    if (auto xml = out.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

bool restore (const void* data, int sizeInBytes, juce::ValueTree& editorTree, juce::ValueTree& lyricEditorTree)
{
    const auto xml = PluginState::readXmlBlock (data, sizeInBytes);
    if (xml == nullptr || xml->getTagName() != QO::UiStateTrees::editor.toString())
        return false;

    const auto restored = juce::ValueTree::fromXml (*xml);
    for (const auto& saved : QO::UiState::savedKeys())
    {
        auto& live = saved.tree == QO::UiState::Tree::editor ? editorTree : lyricEditorTree;
        restoreEditorStateKey (restored, live, saved.key->name);
    }
    return true;
}

bool readFile (const juce::File& file, juce::MemoryBlock& content)
{
    if (! file.existsAsFile())
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    // readIntoMemoryBlock appends, so leftover bytes would break the size check below.
    content.reset();
    const auto size = file.getSize();
    // On a mismatch, content may still hold the bytes that were read.
    return in.readIntoMemoryBlock (content) == (size_t) size && (juce::int64) content.getSize() == size;
}
}   // namespace EditorState

void restoreEditorStateKey (const juce::ValueTree& restored, juce::ValueTree& live, const juce::Identifier& key)
{
    if (! live.isValid() || ! live.hasProperty (key) || ! restored.hasProperty (key))
        return;

    const auto& value = restored[key];
    const auto& current = live[key];
    // XML gives back text: "640" for a live int 300 fails this test and is stored as int 640. A
    // live type outside the branches below keeps its value.
    if (value.hasSameTypeAs (current))
        live.setProperty (key, value, nullptr);
    else if (current.isBool())
        live.setProperty (key, (bool) value, nullptr);
    else if (current.isInt())
        live.setProperty (key, (int) value, nullptr);
    else if (current.isDouble())
        live.setProperty (key, (double) value, nullptr);
}
