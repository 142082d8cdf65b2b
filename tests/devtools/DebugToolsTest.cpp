// The "Debug Tools" menu and the transport emulator's menu, and the windows the tools keep: one per item,
// replaced when chosen again, hidden when closed, none once the processor's record is gone.
#include "devtools/DebugTools.h"

#include "tests/devtools/MenuWalk.h"
#include "tests/support/MessagePump.h"
#include "tests/support/NullProcessor.h"

#include <gtest/gtest.h>

namespace debugToolsTest
{

namespace
{
using qotest::MenuRow;

/** A processor with an editor and parameters, and its four trees. */
struct ToolsFixture
{
    // A small editor with one visible child, so that the component inspector has a real component
    // tree to take as its root.
    struct StandInEditor : juce::AudioProcessorEditor
    {
        explicit StandInEditor (juce::AudioProcessor& p)
            : juce::AudioProcessorEditor (p)
        {
            addAndMakeVisible (child);
            // A JUCE editor has to have its size by the end of its constructor, since its host
            // window is sized from it.
            setSize (300, 200);
            child.setBounds (10, 10, 50, 20);
        }
        juce::Component child;
    };
    // createEditorIfNeeded() makes the processor's active editor through createEditor(), and JUCE
    // expects hasEditor() to agree with what that returns, so the two overrides belong together.
    struct Processor : qotest::NullProcessor<>
    {
        Processor()
        {
            addParameter (new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
        }
        bool hasEditor() const override { return true; }
        juce::AudioProcessorEditor* createEditor() override { return new StandInEditor (*this); }
    };

    ToolsFixture()
    {
        publicTree.appendChild (juce::ValueTree ("PARAM", { { "id", "gain" }, { "value", 0.5 } }), nullptr);
        // The initialiser goes by position: processor, then the public, private, editor and
        // profiler trees. Swapping two trees would still compile, but the window titles checked
        // below would no longer match their items.
        record = std::make_shared<PluginProcessorDebugInterface> (
            PluginProcessorDebugInterface { processor, publicTree, privateTree, editorTree, profilerTree });
        tools = std::make_unique<DebugTools> (record);
    }

    // Declaration order matters: members are destroyed in reverse, so the tools and the record go
    // before the trees and the processor that the record refers to.
    Processor processor;
    juce::ValueTree publicTree { "Parameters" }, privateTree { "rozov_ar_private" }, editorTree { "rozov_ar_editor" },
        profilerTree { "rozov_ar_profiler" };
    // The tools hold the record only weakly, so this pointer keeps it alive; resetting it plays
    // the part of a processor that has gone.
    std::shared_ptr<PluginProcessorDebugInterface> record;
    std::unique_ptr<DebugTools> tools;
};

// The order is shared with windowsOf() and the titles table: index i means the same tool in all
// three, and it is also the order of the menu's rows.
const char* const debugToolItems[] = { "Plugin Parameters",
                                       "ValueTree Inspector - Plugin Parameter Tree",
                                       "ValueTree Inspector - Private Plugin Parameter Tree",
                                       "ValueTree Inspector - Editor State",
                                       "ValueTree Inspector - Profiler State",
                                       "Component Inspector",
                                       "System Information" };

// Reads the tools' current windows afresh, in menu order, with null where no window exists. Items
// 1 to 4 are the value-tree inspectors 0 to 3. Call it again after choosing an item, because a
// replaced window leaves the earlier pointers dangling.
std::vector<juce::DocumentWindow*> windowsOf (const DebugTools& tools)
{
    return { tools.getPluginParametersWindow(),     tools.getValueTreeInspectorWindow (0),
             tools.getValueTreeInspectorWindow (1), tools.getValueTreeInspectorWindow (2),
             tools.getValueTreeInspectorWindow (3), tools.getComponentInspectorWindow(),
             tools.getSystemInformationWindow() };
}

// Looks at direct children only, and asks for visibility too, since a resizer that is present but
// hidden gives the user nothing to drag.
bool hasCornerResizer (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr && child->isVisible())
            return true;
    return false;
}
}   // namespace

TEST (TransportEmulatorMenu, ShowsTheStateAndEachTickItemSetsTheOppositeOfItsTick)
{
    TransportEmulator emulator;
    // With the emulator off, "Active" is the one item that can be chosen; the separators count as
    // enabled because rowsOf() reports them so.
    const std::vector<MenuRow> inactive = {
        { "Active", true, false },          { "-" },
        { "Playing", false, false },        { "Recording", false, false },
        { "-" },                            { "Reset position to zero", false },
        { "Reset play speed ratio", false }, { "2x play speed ratio", false },
        { "0.5x play speed ratio", false },
    };
    EXPECT_EQ (qotest::rowsOf (emulator.createMenu()), inactive);

    // One menu is chosen from twice on purpose. Its action sets the opposite of the tick shown
    // when it was built, so the second choice sets "on" again, where a plain toggle would have
    // switched it off.
    const auto activating = emulator.createMenu();
    ASSERT_TRUE (qotest::choose (activating, "Active"));
    EXPECT_TRUE (emulator.enabled.load());
    ASSERT_TRUE (qotest::choose (activating, "Active"));   // the tick it showed was off: still on
    EXPECT_TRUE (emulator.enabled.load());

    // Set before the menu is built, so that "Playing" is ticked in it and choosing it means "off".
    emulator.playing = true;
    const std::vector<MenuRow> active = {
        { "Active", true, true },          { "-" },
        { "Playing", true, true },         { "Recording", true, false },
        { "-" },                           { "Reset position to zero" },
        { "Reset play speed ratio" },      { "2x play speed ratio" },
        { "0.5x play speed ratio" },
    };
    const auto menu = emulator.createMenu();
    EXPECT_EQ (qotest::rowsOf (menu), active);

    // The whole state expected after an item is chosen. The rows run in sequence on one emulator,
    // so each also carries what the earlier rows left behind.
    struct Choice
    {
        const char* item;
        bool playing, recording, reset;
        double ratio;
    };
    // For example, "Recording" was unticked in this menu, so row two turns it on and it stays on
    // to the end. The reset request also stays set once made, because no block is processed here
    // to take it.
    const Choice choices[] = {
        { "Playing", false, false, false, 1.0 },   { "Recording", false, true, false, 1.0 },
        { "2x play speed ratio", false, true, false, 2.0 }, { "0.5x play speed ratio", false, true, false, 0.5 },
        { "Reset play speed ratio", false, true, false, 1.0 }, { "Reset position to zero", false, true, true, 1.0 },
        { "Playing", false, true, true, 1.0 },   // the menu showed "Playing" ticked: it stays off
    };
    for (const auto& c : choices)
    {
        SCOPED_TRACE (c.item);
        ASSERT_TRUE (qotest::choose (menu, c.item));
        EXPECT_EQ (emulator.playing.load(), c.playing);
        EXPECT_EQ (emulator.recording.load(), c.recording);
        EXPECT_EQ (emulator.resetRequested.load(), c.reset);
        EXPECT_EQ (emulator.speedRatio.load(), c.ratio);
    }
    ASSERT_TRUE (qotest::choose (menu, "Active"));   // off again; the rest stays as it was
    EXPECT_FALSE (emulator.enabled.load());
    EXPECT_TRUE (emulator.recording.load());

    // A menu that outlives its emulator does nothing.
    auto gone = std::make_unique<TransportEmulator>();
    const auto orphan = gone->createMenu();
    gone.reset();
    // A true result means that the item's action was found and really ran, with its emulator
    // already destroyed.
    EXPECT_TRUE (qotest::choose (orphan, "Active"));
}

TEST (DebugToolsMenu, ListsTheSevenWindowsAndEachOpensItsOwnWindow)
{
    ToolsFixture f;
    std::vector<MenuRow> expected;
    // Only the text is given, so the defaults of MenuRow apply: enabled, unticked and without a
    // sub-menu.
    for (const auto* item : debugToolItems)
        expected.push_back ({ item });
    const auto menu = f.tools->createMenu();
    ASSERT_EQ (qotest::rowsOf (menu), expected);

    // The editor has to be open before the loop reaches "Component Inspector", which opens no
    // window without an active editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (f.processor.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    // The inspectors' titles end in the type of the tree shown, not in the wording of the menu
    // item, which shows that each item got its own tree.
    const char* const titles[] = { "Plugin Parameters",
                                   "ValueTree Inspector - Parameters",
                                   "ValueTree Inspector - rozov_ar_private",
                                   "ValueTree Inspector - rozov_ar_editor",
                                   "ValueTree Inspector - rozov_ar_profiler",
                                   "Component Inspector",
                                   "System Information" };
    for (size_t i = 0; i < std::size (debugToolItems); ++i)
    {
        SCOPED_TRACE (debugToolItems[i]);
        ASSERT_TRUE (qotest::choose (menu, debugToolItems[i]));
        // Read straight after the choice without pumping messages, so the window must be made
        // within the action itself.
        auto* window = windowsOf (*f.tools)[i];
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), titles[i]);
        EXPECT_TRUE (window->isVisible());
        EXPECT_TRUE (window->isOnDesktop());
        ASSERT_NE (window->getContentComponent(), nullptr);
        // The size is that of the content; the window itself is larger by its title bar and
        // border.
        EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 600);
        EXPECT_EQ (window->getContentComponent()->getBounds().getHeight(), 800);
        EXPECT_EQ (window->getBackgroundColour(),
                   juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        EXPECT_TRUE (window->isResizable());
        EXPECT_TRUE (hasCornerResizer (*window));
        EXPECT_NE (window->getCloseButton(), nullptr);
        EXPECT_NE (window->getMinimiseButton(), nullptr);
        EXPECT_NE (window->getMaximiseButton(), nullptr);
        const auto centre = window->getParentMonitorArea().getCentre();
        // One pixel of slack allows for integer halving: a width of 601 centred in 1920 starts at
        // 659 and has its centre at 959, not 960.
        EXPECT_LE (std::abs (window->getBounds().getCentreX() - centre.x), 1);
        EXPECT_LE (std::abs (window->getBounds().getCentreY() - centre.y), 1);

        // Closing hides; the window and its content live on.
        juce::Component::SafePointer<juce::Component> first (window), content (window->getContentComponent());
        window->closeButtonPressed();
        EXPECT_FALSE (window->isVisible());
        EXPECT_NE (windowsOf (*f.tools)[i], nullptr);
        EXPECT_NE (content, nullptr);

        // Choosing again replaces it with a fresh, shown window; the old one is gone.
        ASSERT_TRUE (qotest::choose (f.tools->createMenu(), debugToolItems[i]));
        // Safe pointers turn null when their component is deleted. Comparing addresses would prove
        // less, as a new window may be given the old one's memory.
        EXPECT_EQ (first, nullptr);
        EXPECT_EQ (content, nullptr);
        ASSERT_NE (windowsOf (*f.tools)[i], nullptr);
        EXPECT_TRUE (windowsOf (*f.tools)[i]->isVisible());
    }
    // The component inspector shows the processor's active editor.
    auto* root = f.tools->getComponentInspectorWindow()->getInspector().getTreeView().getRootItem();
    ASSERT_NE (root, nullptr);
    // The window read here is the second one, made by the repeated choice, so the replacement is
    // shown to follow the active editor as well.
    EXPECT_EQ (static_cast<ComponentInspector::ComponentTreeViewItem*> (root)->getComponent(), editor.get());
    // The editor goes first, while the component inspector still shows it, so the tools are then
    // destroyed with a root component that no longer exists.
    editor.reset();
    f.tools.reset();   // every window open: they all go, with no assertion and no leak
}

TEST (DebugToolsMenu, DoesNothingWithoutTheProcessorsRecordOrWithoutAnActiveEditor)
{
    ToolsFixture f;
    // Built while the record is alive and used after it has gone, so the actions have to look the
    // record up when chosen, not when the menu is made.
    const auto menu = f.tools->createMenu();
    // The choice succeeds because the item exists and runs; that nothing could be shown is seen
    // only from the missing window.
    ASSERT_TRUE (qotest::choose (menu, "Component Inspector"));   // no editor open
    EXPECT_EQ (f.tools->getComponentInspectorWindow(), nullptr);

    f.record.reset();   // the processor's record has gone
    // "System Information" is among these items: it too opens nothing once the record is gone,
    // although its report is about the machine.
    for (const auto* item : debugToolItems)
        ASSERT_TRUE (qotest::choose (menu, item));
    for (auto* window : windowsOf (*f.tools))
        EXPECT_EQ (window, nullptr);

    // A menu that outlives the tools does nothing either.
    f.tools.reset();
    EXPECT_TRUE (qotest::choose (menu, "System Information"));
}

}   // namespace debugToolsTest
