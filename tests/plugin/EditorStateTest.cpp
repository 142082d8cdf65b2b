/*
 * Checks how the processor saves its editor state to editor.dat and restores it, both at
 * construction and through its in-memory block calls. Helpers build the expected binary block from
 * XML text, and the tests compare it with what the processor writes or feed it in, valid or
 * damaged. A test that needs a prepared file must write it after the scoped user folder is set up
 * and before the processor is constructed, because construction reads it. Width 960 marks the
 * default state and 1200 a restored one.
 */
#include "plugin/EditorState.h"
#include "tests/plugin/PluginTestSupport.h"
#include "plugin/RozovArAudioProcessor.h"

#include <gtest/gtest.h>

namespace editorStateTest
{

namespace
{
const char* const freshXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <rozov_ar_editor IsEnableVisualize=\"1\" "
    "EditorWidthOnVisualizeMode=\"960\" "
    "EditorHeightOnVisualizeMode=\"500\" BoundsOfControllerOnVisualizeMode=\"\" IsEnableVerticalFollow=\"1\" "
    "IsEnableHorizontalFollow=\"1\" IsPlayingVmotPlayer=\"1\" IsShowMainControllerOnVisualizeMode=\"1\" "
    "IsShowLyricEditorOnVisualizeMode=\"1\" IsShowPitchEditorOnVisualizeMode=\"1\" LoadingTrackNumber=\"1\" "
    "LyricEditor::BoundsOfControllerOnVisualizeMode=\"\"/>";

// Wraps the text as four bytes of magic, four of length, the UTF-8 text and one closing zero byte.
// The length leaves out the closing byte, so a text of n bytes gives a block of n + 9.
juce::MemoryBlock xmlBlock (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const juce::uint32 magic = 0x21324356, length = (juce::uint32) xmlText.getNumBytesAsUTF8();
    block.append (&magic, 4);
    block.append (&length, 4);
    block.append (xmlText.toRawUTF8(), length);
    block.append ("", 1);
    return block;
}

juce::MemoryBlock freshBlock()
{
    return xmlBlock (freshXml);
}

// Differs from the fresh block in the width alone, so a test can tell from one property whether a
// block was applied.
juce::MemoryBlock changedBlock()
{
    return xmlBlock (
        juce::String (freshXml).replace ("EditorWidthOnVisualizeMode=\"960\"", "EditorWidthOnVisualizeMode=\"1200\""));
}

struct CountingListener : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    int changes = 0;
};
}   // namespace

TEST (EditorStateFile, FreshUserFolderGetsTheDefaultFileByteForByte)
{
    qotest::ScopedUserFolder scope;
    RozovArAudioProcessor processor;

    juce::MemoryBlock content;
    ASSERT_TRUE (scope.file ("editor.dat").loadFileAsData (content));
    EXPECT_EQ (qotest::bytesOf (content), qotest::bytesOf (freshBlock()));
    // Guards the reads below: with fewer than nine bytes the subtraction of 9 would wrap around,
    // as the size is unsigned.
    ASSERT_GT (content.getSize(), 9u);
    EXPECT_EQ (juce::String::toHexString (content.getData(), 4), "56 43 32 21");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (content.begin() + 4), content.getSize() - 9);
    EXPECT_EQ (content[content.getSize() - 1], 0);

    const auto& editor = processor.getEditorStateTree();
    EXPECT_TRUE (editor["IsEnableVisualize"].isBool());
    EXPECT_EQ ((int) editor["EditorWidthOnVisualizeMode"], 960);
    EXPECT_TRUE (editor["EditorWidthOnVisualizeMode"].isInt());
    EXPECT_TRUE (editor["HorizontalScrollRangeStart"].isDouble());
    EXPECT_TRUE (editor["AlertMessage"].isString());
    // ValueTree equality means the same underlying node, not equal contents, so this shows that
    // the processor's lyric tree is the child itself and no copy.
    EXPECT_EQ (editor.getChildWithName ("lyric_editor"), processor.getLyricEditorStateTree());
}

TEST (EditorStateFile, AValidFileIsRestoredAtConstruction)
{
    qotest::ScopedUserFolder scope;
    scope.userFolder().createDirectory();
    // replace changes every match, so the search text for the main bounds ends in a space. The
    // same words also end the LyricEditor key, but there "/>" follows the quotes, so that key
    // stays untouched until its own replacement.
    const auto text =
        juce::String (freshXml)
            .replace ("EditorWidthOnVisualizeMode=\"960\"", "EditorWidthOnVisualizeMode=\"1200\"")
            .replace ("IsEnableVisualize=\"1\"", "IsEnableVisualize=\"0\"")
            .replace ("BoundsOfControllerOnVisualizeMode=\"\" ", "BoundsOfControllerOnVisualizeMode=\"1 2 3 4\" ")
            .replace ("LyricEditor::BoundsOfControllerOnVisualizeMode=\"\"",
                      "LyricEditor::BoundsOfControllerOnVisualizeMode=\"5 6 7 8\"");
    const auto block = xmlBlock (text);
    scope.file ("editor.dat").replaceWithData (block.getData(), block.getSize());

    RozovArAudioProcessor processor;
    const auto& editor = processor.getEditorStateTree();
    EXPECT_EQ (editor["EditorWidthOnVisualizeMode"], juce::var (1200));
    // Comparing vars converts between types, so the text "1200" would pass the line above. This
    // check shows that the restored value is an integer again.
    EXPECT_TRUE (editor["EditorWidthOnVisualizeMode"].isInt());
    EXPECT_EQ (editor["IsEnableVisualize"], juce::var (false));
    EXPECT_TRUE (editor["IsEnableVisualize"].isBool());
    EXPECT_EQ (editor["BoundsOfControllerOnVisualizeMode"].toString(), "1 2 3 4");
    EXPECT_EQ (processor.getLyricEditorStateTree()["LyricEditor::BoundsOfControllerOnVisualizeMode"].toString(),
               "5 6 7 8");
    // The file keeps both trees' values as attributes of one element; the prefixed key has to land
    // in the lyric child and must not be left in the parent as well.
    EXPECT_FALSE (editor.hasProperty ("LyricEditor::BoundsOfControllerOnVisualizeMode"));
}

TEST (EditorStateFile, TheProcessorsTreesHoldTheDefaultsWithTheThreeChildrenInOrder)
{
    qotest::ScopedUserFolder scope;
    RozovArAudioProcessor processor;
    const auto& editor = processor.getEditorStateTree();
    ASSERT_EQ (editor.getNumChildren(), 3);
    EXPECT_EQ (editor.getChild (0), processor.getLogMessageModel().getState());
    EXPECT_EQ (editor.getChild (1), processor.getLyricEditorStateTree());
    EXPECT_EQ (editor.getChild (2), processor.getPitchEditorStateTree());
    EXPECT_EQ (editor.getChild (0).getType().toString(), "log_message");
    EXPECT_EQ (editor.getChild (1).getType().toString(), "lyric_editor");
    EXPECT_EQ (editor.getChild (2).getType().toString(), "pitch_editor");
    EXPECT_EQ (editor.getPropertyName (0).toString(), "IsEnableVisualize");
    EXPECT_EQ (editor.getPropertyName (editor.getNumProperties() - 1).toString(), "IsShownDataUseAgreementDialog");
    EXPECT_EQ (editor.getChild (2).getNumProperties(), 10);
}

TEST (EditorStateBlock, OnlyTheTwelveSavedKeysAreWritten)
{
    qotest::ScopedUserFolder scope;
    RozovArAudioProcessor processor;
    auto& editor = processor.getEditorStateTree();
    // These properties get values other than their defaults, so their absence from the block below
    // comes from the choice of keys and not from being unchanged.
    for (const char* key : { "HorizontalScrollRangeStart", "HorizontalScrollRangeEnd", "VerticalScrollRangeStart",
                             "VerticalScrollRangeEnd" })
        editor.setProperty (key, 12.5, nullptr);
    editor.setProperty ("IsIgnoreFollowFlag", true, nullptr);
    editor.setProperty ("EditorWidthOnVisualizeMode", 1111, nullptr);

    juce::MemoryBlock block;
    processor.buildEditorState (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    // The arrays are compared element by element, so this fixes the order of the attributes as
    // well as their number. The lyric child's key comes last.
    EXPECT_EQ (
        names,
        (juce::StringArray { "IsEnableVisualize", "EditorWidthOnVisualizeMode", "EditorHeightOnVisualizeMode",
                             "BoundsOfControllerOnVisualizeMode", "IsEnableVerticalFollow", "IsEnableHorizontalFollow",
                             "IsPlayingVmotPlayer", "IsShowMainControllerOnVisualizeMode",
                             "IsShowLyricEditorOnVisualizeMode", "IsShowPitchEditorOnVisualizeMode",
                             "LoadingTrackNumber", "LyricEditor::BoundsOfControllerOnVisualizeMode" }));
    EXPECT_EQ (xml->getStringAttribute ("EditorWidthOnVisualizeMode"), "1111");
}

TEST (EditorStateFile, DamagedFilesRestoreNothingAndAreReplacedAtTheNextSave)
{
    // Every damaged block that still holds settings asks for width 1200, so a partly accepted file
    // would show up as 1200 in place of the default 960.
    const auto changed = changedBlock();
    auto withMagic = [&] (juce::uint32 magic)
    {
        auto b = changed;
        b.copyFrom (&magic, 0, 4);
        return b;
    };
    // Overwrites bytes 4 to 7, the length field, and leaves the magic and the text intact.
    auto withLength = [&] (juce::uint32 length)
    {
        auto b = changed;
        b.copyFrom (&length, 4, 4);
        return b;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock content;
    };
    // Each entry breaks one thing: the header, the amount of data, the text or the root element.
    // The block cut short keeps its original length field, which then promises more than is there.
    // The upper-case root shows that the element name is matched with regard to case.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (changed.getData(), 8) },
        { "wrong magic", withMagic (0x21324357) },
        { "length zero", withLength (0) },
        { "length past the end", withLength (0xffffffffu) },
        { "cut short", juce::MemoryBlock (changed.getData(), changed.getSize() / 2) },
        { "not XML", xmlBlock ("this is not xml at all") },
        { "other root",
          xmlBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters EditorWidthOnVisualizeMode=\"1200\"/>") },
        { "root in upper case",
          xmlBlock (juce::String (freshXml)
                        .replace ("<rozov_ar_editor", "<ROZOV_AR_EDITOR")
                        .replace ("EditorWidthOnVisualizeMode=\"960\"", "EditorWidthOnVisualizeMode=\"1200\"")) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qotest::ScopedUserFolder scope;
        scope.userFolder().createDirectory();
        const auto file = scope.file ("editor.dat");
        ASSERT_TRUE (file.create());
        // The empty case relies on the file made by create above, since replaceWithData with no
        // bytes would delete the file instead of leaving it empty.
        if (! c.content.isEmpty())
            file.replaceWithData (c.content.getData(), c.content.getSize());
        auto fileContent = [&]
        {
            juce::MemoryBlock b;
            file.loadFileAsData (b);
            return b;
        };

        RozovArAudioProcessor processor;
        EXPECT_EQ ((int) processor.getEditorStateTree()["EditorWidthOnVisualizeMode"], 960);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (qotest::bytesOf (fileContent()), qotest::bytesOf (c.content));   // left alone until the next save

        // Saving the untouched defaults must give the fresh block exactly, which also shows that
        // no value from the damaged file was kept.
        processor.saveEditorState();
        EXPECT_EQ (qotest::bytesOf (fileContent()), qotest::bytesOf (freshBlock()));
    }
}

TEST (EditorStateFile, AFolderInPlaceOfTheFileRestoresNothing)
{
    qotest::ScopedUserFolder scope;
    // Creating "keep" creates its missing parents too, so editor.dat itself becomes a folder.
    scope.file ("editor.dat").getChildFile ("keep").create();   // a folder that cannot be replaced
    RozovArAudioProcessor processor;
    EXPECT_EQ ((int) processor.getEditorStateTree()["EditorWidthOnVisualizeMode"], 960);
    EXPECT_TRUE (scope.file ("editor.dat").isDirectory());
}

TEST (EditorStateBlock, RestoreConvertsTextToTheLiveTypes)
{
    qotest::ScopedUserFolder scope;
    RozovArAudioProcessor processor;
    auto& editor = processor.getEditorStateTree();

    const auto converted = juce::String (freshXml)
                               .replace ("IsPlayingVmotPlayer=\"1\"", "IsPlayingVmotPlayer=\"abc\"")
                               .replace ("LoadingTrackNumber=\"1\"", "LoadingTrackNumber=\"abc\" Stranger=\"9\"")
                               .replace (" EditorHeightOnVisualizeMode=\"500\"", "");
    // 700 differs from the default 500, so a restore that reset a missing key to its default would
    // be noticed.
    editor.setProperty ("EditorHeightOnVisualizeMode", 700, nullptr);
    const auto block = xmlBlock (converted);
    processor.restoreEditorState (block.getData(), (int) block.getSize());
    EXPECT_EQ (editor["IsPlayingVmotPlayer"], juce::var (false));
    EXPECT_EQ (editor["LoadingTrackNumber"], juce::var (0));
    EXPECT_EQ ((int) editor["EditorHeightOnVisualizeMode"], 700);   // missing key keeps its value
    EXPECT_FALSE (editor.hasProperty ("Stranger"));
}

TEST (EditorStateBlock, RestoringEqualValuesNotifiesNoListener)
{
    qotest::ScopedUserFolder scope;
    RozovArAudioProcessor processor;
    CountingListener listener;
    processor.getEditorStateTree().addListener (&listener);
    const auto block = freshBlock();
    processor.restoreEditorState (block.getData(), (int) block.getSize());
    // A ValueTree looks at the type as well as the value before it notifies, so writing the text
    // "960" over the integer 960 would count as a change. Zero calls therefore need the text to be
    // brought to the live type first.
    EXPECT_EQ (listener.changes, 0);
    const auto changed = changedBlock();
    processor.restoreEditorState (changed.getData(), (int) changed.getSize());
    EXPECT_EQ (listener.changes, 1);
    // The listener is declared after the processor and so is destroyed before it; the tree must
    // not keep a pointer to it.
    processor.getEditorStateTree().removeListener (&listener);
}

}   // namespace editorStateTest
