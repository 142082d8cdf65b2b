#include "tests/fuzz/PluginFuzzEntries.h"

#include "plugin/BlockText.h"
#include "plugin/EditorState.h"
#include "plugin/PluginState.h"
#include "plugin/settings/DeveloperSettings.h"
#include "plugin/settings/OutsidePicture.h"
#include "sequence/SequenceError.h"
#include "sequence/qof/QOFFile.h"
#include "ui/UiStateKeys.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <limits>

namespace qofuzz
{
void developerSettings (const uint8_t* data, size_t size)
{
    // As the file is read: the whole stream as text.
    juce::MemoryInputStream in (data, size, false);
    auto& settings = DeveloperSettings::getInstance();
    settings.readFromText (in.readEntireStreamAsString());
    for (int index = 0; index < DeveloperSettings::numIndices; ++index)
        (void) settings.isEnabled (index);
}

void pluginState (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return;
    auto trees = QO::UiState::createTrees();

    // The bytes as "editor.dat": one XML block.
    EditorState::restore (data, (int) size, trees.editor, trees.lyricEditor);

    // The bytes as the host's state, read the way the processor restores it.
    juce::var state;
    if (! PluginState::readText (data, (int) size, state))
        return;
    const auto restore = PluginState::interpret (state);
    if (restore.clip)
    {
        juce::MemoryInputStream in (*restore.clip, false);
        std::vector<QO::ImportedNote> notes;
        QO::QOSequenceData sequence;
        try
        {
            QO::readQOF (in, 1, notes, sequence);
        }
        catch (const QO::SequenceError&)
        {
        }
    }
    if (restore.parameters != nullptr)
        (void) juce::ValueTree::fromXml (*restore.parameters).getNumChildren();
    if (restore.editorState)
        EditorState::restore (restore.editorState->getData(), (int) restore.editorState->getSize(), trees.editor,
                              trees.lyricEditor);
}

void picture (const uint8_t* data, size_t size)
{
    // A small side limit keeps each run's allocation small; the limit's check is the same at any size.
    const auto image = OutsidePicture::decode (data, size, 1024);
    if (image.isValid() && (image.getWidth() > 1024 || image.getHeight() > 1024))
        std::abort();
}
}   // namespace qofuzz
