// The component inspector on a shown root, by real input and pixel probes: row fills, the selection's values and
// red frame, typed bounds (clamped), the focus frame kept to the root, refresh and copy, and a layout pass's cost.
#include "devtools/ComponentInspector.h"

#include "tests/devtools/InspectorTestSupport.h"
#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

namespace componentInspectorTest
{

namespace
{
using Item = ComponentInspector::ComponentTreeViewItem;

using Root = qotest::InspectedRoot;

// A root and its inspector, each in a window with its own input. The tree's root item is opened
// here because the tests reach the rows as its sub-items.
struct Shown
{
    Shown()
        : inspector (&root)
    {
        inspector.setSize (600, 800);
        rootWindow = std::make_unique<qotest::TestWindow> (root);
        inspectorWindow = std::make_unique<qotest::TestWindow> (inspector);
        rootInput = std::make_unique<qotest::RealInput> (root);
        input = std::make_unique<qotest::RealInput> (inspector);
        inspector.getTreeView().getRootItem()->setOpen (true);
        qotest::pumpMessages (20);
    }

    // The index must name an existing child of the root, since the result of the cast is used
    // without a check.
    Item& item (int index) { return *dynamic_cast<Item*> (inspector.getTreeView().getRootItem()->getSubItem (index)); }

    // Clicks with real input, so the selection takes the same path as a user's. The height comes
    // from the row's place in the tree view, while x is fixed at 60 and does not depend on the
    // row's width.
    void clickRow (juce::TreeViewItem& row)
    {
        input->click (inspector.getTreeView(), row.getItemPosition (true).getCentre().toFloat().withX (60.0f));
        input->settle();
        qotest::pumpMessages (20);
    }

    juce::PropertyComponent& boundsRow (const char* name)
    {
        return *qotest::findChild<juce::PropertyComponent> (inspector.getBoundsEditor(), name);
    }

    // The order of these members matters: the inspector is built with a pointer to the root, and
    // the windows and inputs refer to both. Being declared last, those are destroyed first.
    Root root;
    ComponentInspector inspector;
    std::unique_ptr<qotest::TestWindow> rootWindow, inspectorWindow;
    std::unique_ptr<qotest::RealInput> rootInput, input;
};

// Paints the row on black and reads one pixel near the right end, 2990 of 3000, far from the text
// at the left. An unfilled row therefore reads as black, and a translucent fill as its blend with
// black.
juce::Colour rowFill (Item& item)
{
    juce::Image image (juce::Image::ARGB, 3000, 20, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    item.paintItem (g, 3000, 20);
    return image.getPixelAt (2990, 10);
}

// Allows a difference of 1 in each channel, because blending translucent colours rounds.
bool near (juce::Colour a, juce::Colour b)
{
    const auto off = [] (int x, int y) { return std::abs (x - y) > 1; };
    return ! (off (a.getRed(), b.getRed()) || off (a.getGreen(), b.getGreen()) || off (a.getBlue(), b.getBlue())
              || off (a.getAlpha(), b.getAlpha()));
}

/** The frame's colour on the root's snapshot, at the middle of the left edge of an area, 1 px inside. */
juce::Colour frameAt (Root& root, juce::Rectangle<int> area)
{
    return qotest::snapshotOf (root).getPixelAt (area.getX() + 1, area.getCentreY());
}
}   // namespace

TEST (ComponentInspector, RowsAreFilledByTheirFlagsAndGreyWhenHidden)
{
    Shown s;
    const auto black = juce::Colours::black;
    const auto red = qotest::composite (black, juce::Colour (0x66ff0000));
    const auto yellow = qotest::composite (black, juce::Colour (0x66ffff00));
    // Left unblended, unlike red and yellow, because the selection's green goes over whatever fill
    // the row already has. At alpha 0x66, about 0.4, a red row reads near (102, 0, 0) and, once
    // selected, near (61, 51, 0).
    const auto green = juce::Colour (0x66008000);
    struct Case
    {
        int index;
        juce::Colour fill;
        bool visible;
    };
    // By index: a plain component, one with empty bounds (red), one reaching outside its parent
    // (yellow) and a hidden one, which gets no fill of its own.
    const Case cases[] = { { 0, black, true }, { 1, red, true }, { 2, yellow, true }, { 3, black, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        auto& item = s.item (c.index);
        EXPECT_TRUE (near (rowFill (item), c.fill)) << rowFill (item).toDisplayString (true);
        EXPECT_EQ (item.isVisibleFlag(), c.visible);
        // The plain fill is checked before this click, as the click selects the row and changes
        // its colour.
        s.clickRow (item);
        EXPECT_TRUE (near (rowFill (item), qotest::composite (c.fill, green))) << rowFill (item).toDisplayString (true);
    }
    // Text colour: white for a shown component, grey for a hidden one.
    juce::Image image (juce::Image::ARGB, 800, 20, true);
    {
        juce::Graphics g (image);
        s.item (3).paintItem (g, 800, 20);
    }
    // Row 3 is still selected from the loop, so its text lies on green; the search is for the
    // text's grey alone, and the absence of white shows that the other text colour was not used.
    EXPECT_GT (qotest::countPixelsNear (image, image.getBounds(), juce::Colour (0xff808080), 2), 0);
    EXPECT_EQ (qotest::countPixelsNear (image, image.getBounds(), juce::Colours::white, 2), 0);

    EXPECT_TRUE (s.item (0).getRowText().endsWith (", name=box, id=box-id, bounds=20 30 100 60"));
    // The name is the child's index. JUCE finds items by such names when it restores a tree's
    // openness, so they must stay the same when the items are rebuilt.
    EXPECT_EQ (s.item (0).getUniqueName(), "0");
    EXPECT_EQ (s.inspector.getTreeView().getRootItem()->getUniqueName(), "root");
}

TEST (ComponentInspector, AClickedRowFillsTheBoundsAndTypedValuesMoveTheComponentWithinLimits)
{
    Shown s;
    // Turned on before the row is selected, as the red frame is drawn for the selection while this
    // toggle is on.
    s.input->click (s.inspector.getShowHighlightToggle());
    s.clickRow (s.item (0));
    EXPECT_EQ (s.inspector.getSelectedComponent(), &s.root.box);
    EXPECT_EQ (s.inspector.getBoundsEditor().x.getValue().toString(), "20");
    EXPECT_EQ (s.inspector.getBoundsEditor().y.getValue().toString(), "30");
    EXPECT_EQ (s.inspector.getBoundsEditor().width.getValue().toString(), "100");
    EXPECT_EQ (s.inspector.getBoundsEditor().height.getValue().toString(), "60");
    EXPECT_EQ (frameAt (s.root, s.root.box.getBounds()), juce::Colour (0xffff0000));
    // The box starts at x = 20 and the frame covers 20 to 23, so 24 is the first pixel inside it.
    // The frame probe above reads x = 21.
    EXPECT_EQ (qotest::snapshotOf (s.root).getPixelAt (24, 60), juce::Colours::black);   // 4 px, then inside

    qotest::typeIntoRow (*s.input, s.boundsRow ("x"), "70");
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return s.root.box.getX() == 70; }, qotest::kPatientWaitMs));
    // Waited for separately, because the frame may follow the component's move in a later message.
    ASSERT_TRUE (qotest::pumpMessagesUntil (
        [&] { return frameAt (s.root, s.root.box.getBounds()) == juce::Colour (0xffff0000); }, qotest::kPatientWaitMs));
    EXPECT_TRUE (s.item (0).getRowText().endsWith ("bounds=70 30 100 60"));

    struct Case
    {
        const char* row;
        const char* typed;
        juce::Rectangle<int> expected;
    };
    // The rows build on each other, each starting from the bounds the last one left. Sizes are
    // held to 0 to 16384 and positions go no lower than -16384. Text is read as its leading
    // number: "abc" gives 0 and "12px" gives 12.
    const Case cases[] = {
        { "width", "99999999", { 70, 30, 16384, 60 } }, { "width", "-5", { 70, 30, 0, 60 } },
        { "x", "-99999999", { -16384, 30, 0, 60 } },    { "y", "abc", { -16384, 0, 0, 60 } },
        { "height", "12px", { -16384, 0, 0, 12 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.row) + " <- " + c.typed);
        qotest::typeIntoRow (*s.input, s.boundsRow (c.row), c.typed);
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return s.root.box.getBounds() == c.expected; }, qotest::kPatientWaitMs))
            << s.root.box.getBounds().toString();
    }
    // The zero-size component's row turns red through the item's component listener.
    EXPECT_TRUE (s.item (0).hasEmptyBounds());
    // The field shows the width that was applied, not the "-5" that was typed.
    EXPECT_EQ (qotest::labelOf (s.boundsRow ("width"))->getText(), "0");
}

TEST (ComponentInspector, TheFocusFrameFollowsTabInsideTheRootOnlyWhileShown)
{
    Shown s;
    s.root.first.grabKeyboardFocus();
    qotest::pumpMessages (20);
    EXPECT_EQ (s.inspector.getFocusHighlighter(), nullptr);   // "Show Focus" is off

    s.input->click (s.inspector.getShowFocusToggle());
    // Grabbed again because the click on the toggle went to the inspector's window, and the frame
    // is to be checked with the focus in the root.
    s.root.first.grabKeyboardFocus();
    qotest::pumpMessages (20);
    ASSERT_NE (s.inspector.getFocusHighlighter(), nullptr);
    EXPECT_EQ (s.inspector.getFocusHighlighter()->getBounds(), s.root.first.getBounds());

    // Sent through the root's own input, so that Tab moves the focus among the root's components
    // and not in the inspector.
    s.rootInput->key (juce::KeyPress (juce::KeyPress::tabKey));
    s.rootInput->settle();
    ASSERT_TRUE (s.root.second.hasKeyboardFocus (false));
    ASSERT_NE (s.inspector.getFocusHighlighter(), nullptr);
    EXPECT_EQ (s.inspector.getFocusHighlighter()->getBounds(), s.root.second.getBounds());
    // Yellow, where the selection's frame is red, so the two can be told apart.
    EXPECT_EQ (frameAt (s.root, s.root.second.getBounds()), juce::Colour (0xffffff00));

    // A focused text box in the inspector's own window is no part of the root: no frame.
    s.clickRow (s.item (0));
    // A click on the value opens its text editor, which takes the keyboard focus into the
    // inspector's window.
    s.input->click (*qotest::labelOf (s.boundsRow ("x")));
    s.input->settle();
    ASSERT_TRUE (s.inspector.hasKeyboardFocus (true));
    EXPECT_EQ (s.inspector.getFocusHighlighter(), nullptr);
    // Closes the editor without applying a value, so the box keeps its bounds.
    s.input->key (juce::KeyPress (juce::KeyPress::escapeKey));

    s.input->click (s.inspector.getShowFocusToggle());   // off again
    s.root.first.grabKeyboardFocus();
    // Moves the focus once more with the toggle off, to show that a focus change no longer brings
    // the frame back.
    s.rootInput->key (juce::KeyPress (juce::KeyPress::tabKey));
    s.rootInput->settle();
    EXPECT_EQ (s.inspector.getFocusHighlighter(), nullptr);
}

TEST (ComponentInspector, RefreshKeepsOpennessAndSelectionAndCopyTakesTheSelectedBounds)
{
    Shown s;
    // A known text on the clipboard makes it visible if the button writes something when no
    // component is selected.
    juce::SystemClipboard::copyTextToClipboard ("untouched");
    s.input->click (s.inspector.getCopyBoundsButton());   // nothing selected
    qotest::pumpMessages (20);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "untouched");

    s.clickRow (s.item (2));
    s.input->click (s.inspector.getCopyBoundsButton());
    ASSERT_TRUE (qotest::pumpMessagesUntil (
        [] { return juce::SystemClipboard::getTextFromClipboard() == "380 10 50 20"; }, qotest::kPatientWaitMs));

    // Moves the right edge from 430 to 350, which brings the component inside the root. The row's
    // outside flag has to be worked out afresh for the check below to hold.
    s.root.overhanging.setBounds (300, 10, 50, 20);
    // Kept just to compare addresses. The refresh replaces the items, so this pointer must not be
    // followed afterwards.
    auto* before = &s.item (2);
    s.input->click (s.inspector.getRefreshButton());
    qotest::pumpMessages (20);
    // Fetched after the refresh, since the tree now has new items.
    auto* root = s.inspector.getTreeView().getRootItem();
    ASSERT_NE (&s.item (2), before);   // new items
    EXPECT_TRUE (root->isOpen());
    EXPECT_TRUE (s.item (2).isSelected());
    EXPECT_FALSE (s.item (2).isOutsideParent());
    EXPECT_EQ (s.inspector.getSelectedComponent(), &s.root.overhanging);
}

TEST (ComponentInspector, ALayoutPassMovingEveryComponentCostsOneFrameUpdate)
{
    juce::Component root;
    root.setSize (1000, 1000);
    // Declared after the root, so the children are deleted first and take themselves out of a
    // parent that still exists.
    juce::OwnedArray<juce::Component> children;
    for (int i = 0; i < 500; ++i)
        root.addAndMakeVisible (children.add (new juce::Component()));
    ComponentInspector inspector (&root);
    // Sets the state without running the button's click handling, so the frame checked below has
    // to come from the selection that follows.
    inspector.getShowHighlightToggle().setToggleState (true, juce::dontSendNotification);
    inspector.getTreeView().getRootItem()->setOpen (true);
    inspector.getTreeView().getRootItem()->getSubItem (7)->setSelected (true, true);
    ASSERT_NE (inspector.getSelectionHighlighter(), nullptr);
    qotest::pumpMessages (20);

    // Read after pumping, so that updates caused by the set-up are not counted with the layout
    // pass.
    const int before = inspector.getFrameUpdateCount();
    // All 500 moves happen without returning to the message loop, as in a real layout pass, so
    // their notices can be merged into one update.
    for (int i = 0; i < children.size(); ++i)
        children[i]->setBounds (i, i, 10, 10);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return inspector.getFrameUpdateCount() > before; }, qotest::kPatientWaitMs));
    // The wait above stops at the first update; this gives any further ones time to run before the
    // exact count is checked.
    qotest::pumpMessages (30);
    EXPECT_EQ (inspector.getFrameUpdateCount(), before + 1);
    // One update is enough only if it uses the final position: child 7 ends at (7, 7) with a size
    // of 10 by 10.
    EXPECT_EQ (inspector.getSelectionHighlighter()->getBounds(), children[7]->getBounds());
}

}   // namespace componentInspectorTest
