#include "EditorState.h"

namespace
{
enum class Tree
{
    editor,
    lyricEditor
};

struct SavedKey
{
    const char* name;
    Tree tree;
};

// The saved keys, in the order of the XML's attributes.
constexpr SavedKey savedKeys[] = {
    { "IsEnableVisualize", Tree::editor },
    { "EditorWidthOnVisualizeMode", Tree::editor },
    { "EditorHeightOnVisualizeMode", Tree::editor },
    { "BoundsOfControllerOnVisualizeMode", Tree::editor },
    { "IsEnableVerticalFollow", Tree::editor },
    { "IsEnableHorizontalFollow", Tree::editor },
    { "IsPlayingVmotPlayer", Tree::editor },
    { "IsShowMainControllerOnVisualizeMode", Tree::editor },
    { "IsShowLyricEditorOnVisualizeMode", Tree::editor },
    { "IsShowPitchEditorOnVisualizeMode", Tree::editor },
    { "LoadingTrackNumber", Tree::editor },
    { "LyricEditor::BoundsOfControllerOnVisualizeMode", Tree::lyricEditor },
};

juce::var text()
{
    return juce::var (juce::String());
}
}   // namespace

namespace EditorState
{
void writeEditorDefaults (juce::ValueTree& t)
{
    const std::pair<const char*, juce::var> defaults[] = {
        { "IsEnableVisualize", true },
        { "IsEnableVerticalFollow", true },
        { "IsEnableHorizontalFollow", true },
        { "EditorWidthOnVisualizeMode", 960 },
        { "EditorHeightOnVisualizeMode", 500 },
        { "BoundsOfControllerOnVisualizeMode", text() },
        { "IsPlayingVmotPlayer", true },
        { "IsShowMainControllerOnVisualizeMode", true },
        { "IsShowLyricEditorOnVisualizeMode", true },
        { "IsShowPitchEditorOnVisualizeMode", true },
        { "LoadingTrackNumber", 1 },
        { "HorizontalScrollRangeStart", 0.0 },
        { "HorizontalScrollRangeEnd", 0.0 },
        { "VerticalScrollRangeStart", 0.0 },
        { "VerticalScrollRangeEnd", 0.0 },
        { "IsIgnoreFollowFlag", false },
        { "IsShowVoiceBankSelector", false },
        { "IsShowInfoComponent", false },
        { "IsShowLoadingMessage", false },
        { "IsShowScanningComponent", false },
        { "AlertMessage", text() },
        { "IsShouldInvokeResetScrollBarRange", false },
        { "IsShouldInvokeLoadMusicalViewParam", false },
        { "RequestingVdefGUID", text() },
        { "RequestingSingerStyleGUID", text() },
        { "DornLoadedVoiceBankName", text() },
        { "DornLoadedVoiceBankGUID", text() },
        { "DornLoadedSingerStyleName", text() },
        { "DornLoadedSingerStyleGUID", text() },
        { "DornLoadedSingerStyleImagePath", text() },
        { "DornLoadedSingerStyleVmotPath", text() },
        { "DornLoadedSequenceFileName", text() },
        { "DornLoadedSequenceTrackNumber", 0 },
        { "DornLoadedSequenceTrackName", text() },
        { "IsEnableMainControllerVisibilityControl", false },
        { "IsShowMainControllerVisibilityControl", true },
        { "IsEnableLyricEditorVisibilityControl", false },
        { "IsShowLyricEditorVisibilityControl", true },
        { "IsEnablePitchEditorVisibilityControl", false },
        { "IsShowPitchEditorVisibilityControl", true },
        { "IsEnteredInteractiveState", false },
        { "IsEnableCommandExportQOF", false },
        { "IsShowButtonExportQOFOnVisualizeMode", true },
        { "IsShowAlertComponent", false },
        { "IsShownDataUseAgreementDialog", false },
    };
    for (const auto& [name, value] : defaults)
        t.setProperty (name, value, nullptr);
}

void writeLyricEditorDefaults (juce::ValueTree& t)
{
    t.setProperty ("LyricEditor::BoundsOfControllerOnVisualizeMode", text(), nullptr);
    t.setProperty ("IsEnableTotalComponent", true, nullptr);
    t.setProperty ("IsEnableUserInput", true, nullptr);
    t.setProperty ("ApplySequenceLyrics", 0, nullptr);
    t.setProperty ("ApplyEditedLyrics", 0, nullptr);
}

juce::MemoryBlock build (const juce::ValueTree& editorTree, const juce::ValueTree& lyricEditorTree)
{
    juce::ValueTree out (editorTree.getType().isValid() ? editorTree.getType() : editorTreeType);
    for (const auto& key : savedKeys)
    {
        const auto& live = key.tree == Tree::editor ? editorTree : lyricEditorTree;
        out.setProperty (key.name, live.getProperty (key.name), nullptr);
    }

    juce::MemoryBlock block;
    if (auto xml = out.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

bool restore (const void* data, int sizeInBytes, juce::ValueTree& editorTree, juce::ValueTree& lyricEditorTree)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (editorTree.getType().toString()))
        return false;

    const auto restored = juce::ValueTree::fromXml (*xml);
    for (const auto& key : savedKeys)
    {
        auto& live = key.tree == Tree::editor ? editorTree : lyricEditorTree;
        if (restored.hasProperty (key.name))
            restoreEditorStateKey (restored, live, key.name);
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
    content.reset();
    const auto size = file.getSize();
    return in.readIntoMemoryBlock (content) == (size_t) size && (juce::int64) content.getSize() == size;
}
}   // namespace EditorState

void restoreEditorStateKey (const juce::ValueTree& restored, juce::ValueTree& live, const juce::Identifier& key)
{
    if (! live.isValid() || ! live.hasProperty (key) || ! restored.hasProperty (key))
        return;

    const auto& value = restored[key];
    const auto& current = live[key];
    if (value.hasSameTypeAs (current))
        live.setProperty (key, value, nullptr);
    else if (current.isBool())
        live.setProperty (key, (bool) value, nullptr);
    else if (current.isInt())
        live.setProperty (key, (int) value, nullptr);
    else if (current.isDouble())
        live.setProperty (key, (double) value, nullptr);
}
