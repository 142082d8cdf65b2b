// The value-tree inspector: its title, rows and paint, edits through typed text (numbers kept finite, long
// values cut and read-only), sub-items made on opening that follow the tree (appended children made on later
// turns), and the parameter window.
#include "devtools/ValueTreeInspector.h"

#include "tests/devtools/ValueTreeInspectorSupport.h"
#include "tests/support/NullProcessor.h"
#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>

namespace valueTreeInspectorTest
{

namespace
{
using namespace qotest::valueTreeInspector;

/** Appends a "node" to the tree holding that many "made" children ("i" from -1 down), each with a "grandchild". */
juce::ValueTree appendNodeOfMadeChildren (juce::ValueTree& tree, int count)
{
    juce::ValueTree node ("node");
    for (int i = 0; i < count; ++i)
    {
        // The values -1, -2, -3 lie below the "i" of the children the tests append later (0
        // upwards), so a sort by descending "i" must carry the made children behind those and keep
        // their own order.
        juce::ValueTree made ("made", { { "i", -1 - i } });
        made.appendChild (juce::ValueTree ("grandchild"), nullptr);
        node.appendChild (made, nullptr);
    }
    // A ValueTree is a handle to shared data, so the returned copy edits the very node that now
    // hangs in the tree, and its changes reach an inspector shown on that tree.
    tree.appendChild (node, nullptr);
    return node;
}

// Calls paintItem directly on a black image of its own, 20 pixels high, so the probes see what the
// item itself draws and not the tree view around it.
juce::Image paintRow (Item& item, int width, bool)
{
    juce::Image image (juce::Image::ARGB, width, 20, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    item.paintItem (g, width, 20);
    return image;
}

// Goes down the column and stops at the first pixel brighter than 0.3. The threshold lets the
// faint fringes of antialiased glyphs on the black ground count as dark.
bool columnLit (const juce::Image& image, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getBrightness() > 0.3f)
            return true;
    return false;
}
}   // namespace

TEST (ValueTreeInspector, IsTitledByItsTreeAndPaintsTypeThenPropertiesSixteenPixelsLater)
{
    juce::ValueTree editor ("rozov_ar_editor");
    editor.setProperty ("a", 1, nullptr).setProperty ("b", "x", nullptr);
    {
        ValueTreeInspectorWindow window (editor);
        EXPECT_EQ (window.getName(), "ValueTree Inspector - rozov_ar_editor");
    }
    // An invalid tree has an empty type name, so the title ends right after the separator, and the
    // tree view gets no root item. Code that opens the root has to check for null first, as
    // ShownInspector does.
    juce::ValueTree invalid;
    {
        ValueTreeInspectorWindow window (invalid);
        EXPECT_EQ (window.getName(), "ValueTree Inspector - ");
        EXPECT_EQ (window.getInspector().getTreeView().getRootItem(), nullptr);
    }

    ShownInspector shown (editor);
    auto& root = *shown.inspector.getRootItem();
    EXPECT_EQ (root.getPropertyText(), " a=1, b=x");
    EXPECT_EQ (root.getUniqueName(), "root");

    const int typeWidth = (int) juce::Font().getStringWidthFloat ("rozov_ar_editor");
    const auto plain = paintRow (root, 400, false);
    EXPECT_TRUE (columnLit (plain, 2));
    // Between the type name and the property text (which starts with a space) nothing is drawn.
    const int textStart = typeWidth + 16 + (int) juce::Font().getStringWidthFloat (" ");
    // The loop leaves out two columns after the type name and one before the text, because the
    // widths are cut to whole pixels and a glyph's edge may spill into the neighbouring column.
    for (int x = typeWidth + 2; x < textStart - 1; ++x)
        EXPECT_FALSE (columnLit (plain, x)) << x;
    // One lit column among the thirteen from textStart - 1 to textStart + 11 is enough, since the
    // gaps within and between glyphs may stay dark.
    bool textDrawn = false;
    for (int x = textStart - 1; x < textStart + 12; ++x)
        textDrawn = textDrawn || columnLit (plain, x);
    EXPECT_TRUE (textDrawn);
    // The last column lies beyond the short text, so it shows the row's background: black here,
    // and the selection colour in the check further down.
    EXPECT_TRUE (qotest::pixelNear (plain, 399, 10, juce::Colours::black));

    // A selected row is filled with 80ffff00.
    shown.clickRow (root);
    // Asserted before painting, so that a click that missed the row is not reported as a wrong
    // colour.
    ASSERT_TRUE (root.isSelected());
    const auto selected = paintRow (root, 400, true);
    // The fill has alpha 0x80, about one half, so over black the expected pixel is a half-bright
    // yellow, roughly (128, 128, 0), and not the full ffff00.
    EXPECT_TRUE (qotest::pixelNear (selected, 399, 10, qotest::composite (juce::Colours::black, juce::Colour (0x80ffff00))));
}

TEST (ValueTreeInspector, SelectedNodeShowsOneRowPerPropertyAndTypedTextIsStored)
{
    juce::ValueTree tree ("root");
    auto node = juce::ValueTree ("node");
    // One property of each kind the editor treats differently: a number and a text with a text
    // row, a bool with a toggle, and an object whose row is disabled and says so.
    node.setProperty ("n", 3, nullptr)
        .setProperty ("flag", false, nullptr)
        .setProperty ("object", juce::var (new juce::DynamicObject()), nullptr)
        .setProperty ("text", "abc", nullptr);
    tree.appendChild (node, nullptr);

    ShownInspector shown (tree);
    auto* item = itemAt (shown.inspector.getRootItem(), 0);
    ASSERT_NE (item, nullptr);
    EXPECT_EQ (item->getUniqueName(), "0");
    // The node has no children, so its row gets no expander, while the root has this node as its
    // child and does get one.
    EXPECT_FALSE (item->mightContainSubItems());
    EXPECT_TRUE (shown.inspector.getRootItem()->mightContainSubItems());
    shown.clickRow (*item);
    // ValueTree equality means the same shared node, not equal contents, so this shows that the
    // editor works on the tree's own node and not on a copy.
    EXPECT_EQ (shown.inspector.getPropertyEditor().tree, node);

    for (const auto* name : { "n", "flag", "object", "text" })
        ASSERT_NE (shown.row (name), nullptr) << name;
    EXPECT_NE (dynamic_cast<juce::BooleanPropertyComponent*> (shown.row ("flag")), nullptr);
    EXPECT_FALSE (shown.row ("object")->isEnabled());
    EXPECT_EQ (qotest::labelOf (*shown.row ("object"))->getText(), "not editable");

    qotest::typeIntoRow (*shown.input, *shown.row ("n"), "5");
    // The number 3 is replaced by the string "5": typed text is stored as text and is not turned
    // back into the property's former type.
    EXPECT_TRUE (node["n"].isString());
    EXPECT_EQ (node["n"].toString(), "5");
    qotest::typeIntoRow (*shown.input, *shown.row ("text"), "def");
    EXPECT_EQ (node["text"].toString(), "def");

    auto* toggle = qotest::findChild<juce::ToggleButton> (*shown.row ("flag"));
    ASSERT_NE (toggle, nullptr);
    shown.input->click (*toggle);
    // Unlike a text row, the toggle has to keep the bool type, so both waits check isBool before
    // the value. They pump messages because the click's write may arrive on a later turn.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return node["flag"].isBool() && (bool) node["flag"]; }, qotest::kPatientWaitMs));
    shown.input->click (*toggle);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return node["flag"].isBool() && ! (bool) node["flag"]; }, qotest::kPatientWaitMs));

    // Changes made elsewhere show in the row at once.
    node.setProperty ("text", "from elsewhere", nullptr);
    ASSERT_TRUE (qotest::pumpMessagesUntil (
        [&] { return qotest::labelOf (*shown.row ("text"))->getText() == "from elsewhere"; }, qotest::kPatientWaitMs));
}

// Refusal depends on what the property holds, not just on the text typed: "nan" is turned down for
// the numbers "i" and "d" but is an ordinary string for "s". A PARAM's "value" counts as numeric
// although it is stored as text.
TEST (ValueTreeInspector, RefusesNonFiniteNumbersOnNumericPropertiesAndParameterValues)
{
    juce::ValueTree tree ("Parameters");
    auto param = juce::ValueTree ("PARAM", { { "id", "gain" }, { "value", "0.5" } });   // a value stored as text
    auto node = juce::ValueTree ("node", { { "i", 7 }, { "d", 0.25 }, { "s", "plain" } });
    tree.appendChild (param, nullptr);
    tree.appendChild (node, nullptr);
    ShownInspector shown (tree);

    struct Case
    {
        int item;
        const char* property;
        const char* typed;
        bool refused;
    };
    // "1e999" has no letters that spell infinity but overflows a double to it, while "1e300" is
    // still finite and accepted. " NaN " and "-Infinity" cover surrounding spaces, mixed case and
    // a sign.
    const Case cases[] = {
        { 1, "i", "nan", true },      { 1, "i", "inf", true },       { 1, "i", "1e999", true },
        { 1, "d", "-Infinity", true }, { 1, "d", " NaN ", true },    { 0, "value", "inf", true },
        { 0, "value", "1e999", true }, { 1, "s", "nan", false },     { 1, "d", "1e300", false },
        { 0, "value", "0.75", false },
    };
    // The cases share one tree and their order matters. An accepted entry is stored as text, so
    // after "1e300" the property "d" is no longer a number; its refusals therefore come earlier in
    // the table.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.property) + " <- \"" + c.typed + "\"");
        auto* item = itemAt (shown.inspector.getRootItem(), c.item);
        shown.clickRow (*item);
        // Looked up after the click, because the editor shows the rows of the selected item and
        // the previous case may have selected another one.
        auto* row = shown.row (c.property);
        ASSERT_NE (row, nullptr);
        auto target = item->getNode();
        const auto before = target[c.property];
        qotest::typeIntoRow (*shown.input, *row, c.typed);
        if (c.refused)
        {
            // Compares the type along with the value, so an int 7 written back as the text "7"
            // would fail here even though it reads the same.
            EXPECT_TRUE (target[c.property].equalsWithSameType (before));
            // Refusing must also undo what the row displays: the label returns to the stored
            // value, so the screen does not go on showing an entry the tree does not hold.
            EXPECT_TRUE (qotest::pumpMessagesUntil (
                [&] { return qotest::labelOf (*row)->getText() == before.toString(); }, qotest::kPatientWaitMs))
                << qotest::labelOf (*row)->getText();
        }
        else
        {
            EXPECT_EQ (target[c.property].toString(), juce::String (c.typed));
        }
    }
}

TEST (ValueTreeInspector, ShowsLongValuesCutAndNeverWritesThemBack)
{
    juce::ValueTree tree ("root");
    // Ten characters repeated 240000 times give the 2.4 million characters that the row, the label
    // and the write-back have to cope with.
    const juce::String big = juce::String::repeatedString ("0123456789", 240000);   // 2.4 MB
    auto node = juce::ValueTree ("clip", { { "data", big }, { "other", 1 } });
    for (int i = 0; i < 8; ++i)
        node.setProperty ("p" + juce::String (i), juce::String::repeatedString ("y", 300), nullptr);
    tree.appendChild (node, nullptr);
    ShownInspector shown (tree);
    auto* item = itemAt (shown.inspector.getRootItem(), 0);

    const auto text = item->getPropertyText();
    // The one character above the limit is the ellipsis that marks the cut. The eight extra
    // properties of 300 characters make the row long even after the big value has been shortened.
    EXPECT_LE (text.length(), ValueTreeInspector::maxRowChars + 1);
    EXPECT_TRUE (text.startsWith (" data=" + big.substring (0, 256) + juce::String::fromUTF8 ("\xe2\x80\xa6") + ","));

    shown.clickRow (*item);
    auto* row = shown.row ("data");
    ASSERT_NE (row, nullptr);
    auto* label = qotest::labelOf (*row);
    EXPECT_EQ (label->getText().length(), ValueTreeInspector::maxValueChars + 1);
    EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
    // Clicks and types although the label is not editable, since the harm would come from real
    // input: committing the cut text would replace the 2.4 million characters with the short
    // version on display.
    shown.input->click (*label);
    shown.input->type ("zz");
    shown.input->key (juce::KeyPress (juce::KeyPress::returnKey));
    shown.input->settle();
    qotest::pumpMessages (30);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings, millions of
    // characters, if they differed.
    EXPECT_TRUE (node["data"].toString() == big);

    // A short value edited elsewhere to a long one is shown cut; the row's own write-back of the cut text
    // changes nothing.
    node.setProperty ("other", big, nullptr);
    // Gives a write-back from the row time to run before the stored value is checked; without the
    // pause the check could pass before the row had a chance to overwrite anything.
    qotest::pumpMessages (50);
    EXPECT_TRUE (node["other"].toString() == big);
    EXPECT_EQ (qotest::labelOf (*shown.row ("other"))->getText().length(), ValueTreeInspector::maxValueChars + 1);
}

TEST (ValueTreeInspector, SubItemsFollowTheTreeAndOpenNodesStayOpen)
{
    juce::ValueTree tree ("root");
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree child ("c" + juce::String (i));
        child.appendChild (juce::ValueTree ("grandchild"), nullptr);
        tree.appendChild (child, nullptr);
    }
    ShownInspector shown (tree);
    auto& root = *shown.inspector.getRootItem();
    // These pointers are kept through the changes below. Comparing them at the end tells moved
    // items from newly made ones that merely show the same types, which would have lost their open
    // state and selection.
    auto* first = itemAt (&root, 0);
    auto* third = itemAt (&root, 2);
    first->setOpen (true);
    third->setOpen (true);
    shown.clickRow (*third);

    // An appended child gets its item on a later turn; an inserted one at once.
    tree.appendChild (juce::ValueTree ("added"), nullptr);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return typesOf (root) == "c0 c1 c2 added"; }, qotest::kPatientWaitMs))
        << typesOf (root);
    tree.addChild (juce::ValueTree ("inserted"), 1, nullptr);
    // Checked without pumping messages, because an insertion, a move or a removal has to be
    // mirrored before the call that makes it returns; an append at the end is the case that may
    // wait.
    EXPECT_EQ (typesOf (root), "c0 inserted c1 c2 added");
    tree.getChild (0).appendChild (juce::ValueTree ("deeper"), nullptr);
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return typesOf (*first) == "grandchild deeper"; }, qotest::kPatientWaitMs))
        << typesOf (*first);
    // Index 3 is c2 in "c0 inserted c1 c2 added", so the move brings it to the front. Index 2 is
    // then "inserted", which the next step removes, leaving "c2 c0 c1 added".
    tree.moveChild (3, 0, nullptr);
    EXPECT_EQ (typesOf (root), "c2 c0 inserted c1 added");
    tree.removeChild (2, nullptr);
    EXPECT_EQ (typesOf (root), "c2 c0 c1 added");

    // The same items, still open and selected; names are their places now.
    EXPECT_EQ (itemAt (&root, 0), third);
    EXPECT_EQ (itemAt (&root, 1), first);
    EXPECT_TRUE (first->isOpen());
    EXPECT_TRUE (third->isOpen());
    EXPECT_TRUE (third->isSelected());
    EXPECT_EQ (third->getUniqueName(), "0");
    EXPECT_EQ (first->getUniqueName(), "1");
    EXPECT_EQ (itemAt (&root, 3)->getUniqueName(), "3");
    // Eight rows are the root, its four children, the grandchild under c2, and the grandchild and
    // "deeper" under c0. c1 is closed, so its grandchild takes no row.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return shown.inspector.getTreeView().getNumRowsInTree() == 8; }, qotest::kPatientWaitMs));
}

TEST (ValueTreeInspector, NodesMakeTheirItemsOnlyWhenFirstOpened)
{
    juce::ValueTree tree ("root");
    juce::ValueTree node ("node");
    for (int i = 0; i < 3; ++i)
        node.appendChild (juce::ValueTree ("leaf"), nullptr);
    tree.appendChild (node, nullptr);
    ShownInspector shown (tree);
    auto* item = itemAt (shown.inspector.getRootItem(), 0);
    ASSERT_NE (item, nullptr);

    // Closed, it shows its expander from the node's own children and has no items; changes cost it nothing.
    EXPECT_TRUE (item->mightContainSubItems());
    EXPECT_EQ (item->getNumSubItems(), 0);
    // With the append and the removal of the first leaf the node goes from three leaves to "leaf
    // leaf appended". The closed item notes neither: it makes no sub-item and counts none as
    // pending, and reads the children afresh when opened.
    node.appendChild (juce::ValueTree ("appended"), nullptr);
    node.removeChild (0, nullptr);
    EXPECT_EQ (item->getNumSubItems(), 0);
    EXPECT_EQ (item->getNumPendingSubItems(), 0);

    item->setOpen (true);
    EXPECT_EQ (typesOf (*item), "leaf leaf appended");   // all of them on opening, in order
    EXPECT_EQ (mismatchBelow (*shown.inspector.getRootItem()), "");
}

TEST (ValueTreeInspector, ItemsThatNeverShowedTheirNodeFollowChangesAroundOpenOnesEvenNestedOnes)
{
    // A fully made node whose items 2 and 5 were opened (so they hold their nodes) and whose other items were
    // never painted, selected or opened. Each case changes the node, some through a listener that changes it
    // again inside the notification, before the inspector hears the first change; the items mirror the children
    // once the turns after the change have run.
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree& node)> change;
        std::function<void (juce::ValueTree& node)> nested;   // run once, inside the first notification
    };
    // Makes a change that looks the child up by type when it runs, so it hits the intended child
    // even if an earlier change has shifted the indices.
    const auto remove = [] (const char* type)
    { return [type] (juce::ValueTree& node) { node.removeChild (node.getChildWithName (type), nullptr); }; };
    const Case cases[] = {
        { "an unopened child removed", remove ("c3"), {} },
        { "an open child removed", remove ("c5"), {} },
        { "the last child removed", remove ("c7"), {} },
        { "an open child moved to the front", [] (juce::ValueTree& node) { node.moveChild (5, 0, nullptr); }, {} },
        { "the first child moved behind the open ones", [] (juce::ValueTree& node) { node.moveChild (0, 6, nullptr); },
          {} },
        { "a child inserted between the open ones", [] (juce::ValueTree& node)
          { node.addChild (juce::ValueTree ("inserted"), 4, nullptr); }, {} },
        { "all children removed", [] (juce::ValueTree& node) { node.removeAllChildren (nullptr); }, {} },
        { "the node sorted", [] (juce::ValueTree& node)
          {
              struct Descending
              {
                  int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
                  {
                      return b.getType().toString().compare (a.getType().toString());
                  }
              } order;
              // The sort turns c0..c7 into c7..c0 and reaches the listeners as a run of single
              // moves, so the open items for c2 and c5 have to be carried along through the steps
              // in between.
              node.sort (order, nullptr, true);
          }, {} },
        { "a removal that removes an open child", remove ("c1"), remove ("c5") },
        { "an open child's removal that removes an earlier one", remove ("c5"), remove ("c1") },
        { "a removal that appends", remove ("c3"), [] (juce::ValueTree& node)
          { node.appendChild (juce::ValueTree ("late"), nullptr); } },
        { "a removal that inserts at the front", remove ("c0"), [] (juce::ValueTree& node)
          { node.addChild (juce::ValueTree ("early"), 0, nullptr); } },
        { "a move that removes an open child", [] (juce::ValueTree& node) { node.moveChild (0, 6, nullptr); },
          remove ("c2") },
        { "an insertion that removes an open child", [] (juce::ValueTree& node)
          { node.addChild (juce::ValueTree ("inserted"), 1, nullptr); }, remove ("c5") },
    };

    /** Runs the case's nested change once, from the first notification it hears. A node's listeners are called
        in the order of their trees' addresses, so the tree it listens through is static: it comes before the
        trees of the items, which are made on the heap, and the inspector hears the nested change first. */
    struct Nested : juce::ValueTree::Listener
    {
        std::function<void (juce::ValueTree&)> change;
        juce::ValueTree node;
        void run()
        {
            // Taking the function out before calling it keeps the nested change from starting
            // itself again: the notifications it raises come back to run(), find it empty and do
            // nothing. Cases without a nested change pass through the same way.
            if (auto once = std::exchange (change, nullptr))
                once (node);
        }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { run(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { run(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { run(); }
    };

    static Nested nested;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("root");
        juce::ValueTree node ("node");
        for (int i = 0; i < 8; ++i)
        {
            juce::ValueTree child ("c" + juce::String (i));
            child.appendChild (juce::ValueTree ("grandchild"), nullptr);
            node.appendChild (child, nullptr);
        }
        tree.appendChild (node, nullptr);
        nested.node = node;
        // Listeners belong to the ValueTree object they were added through, not to the shared
        // node, so adding and removing must both go through nested.node. Its address is also what
        // decides who is called first.
        nested.node.addListener (&nested);
        ShownInspector shown (tree);
        auto* item = itemAt (shown.inspector.getRootItem(), 0);
        // The order is needed: the sub-items exist only once their parent has been opened, and
        // itemAt would return null before that.
        item->setOpen (true);
        itemAt (item, 2)->setOpen (true);
        itemAt (item, 5)->setOpen (true);
        // Guards the assumption the nested cases rest on. std::less orders pointers to unrelated
        // objects consistently, which the plain operator does not promise.
        ASSERT_TRUE (std::less<const void*>() (&nested.node, &item->getNode()));   // heard first

        // Set after the inspector has been built and opened, so that the first notification to use
        // it up is the one from the case's own change.
        nested.change = c.nested;
        // Take the removal of c1 that removes c5 inside it: c1 has already left the node, so c5 is
        // announced at index 4, while the items still hold it at 5, and the inspector hears this
        // one first. Applied as it stands, the index would drop the item of c4.
        c.change (node);
        // nested is static and outlives the case, so the listener is taken off and the handle
        // emptied. The next case then starts without a registration or a node left from this one.
        nested.node.removeListener (&nested);
        nested.node = {};

        // Mirrored once the turns after the change have run.
        auto& rootItem = *shown.inspector.getRootItem();
        EXPECT_TRUE (qotest::pumpMessagesUntil (
            [&] { return item->getNumPendingSubItems() == 0 && mismatchBelow (rootItem).isEmpty(); },
            qotest::kPatientWaitMs))
            << mismatchBelow (rootItem);
        // mismatchBelow passes over an item that has no sub-items, so the count is compared
        // separately: no items for seven children would otherwise go unnoticed.
        EXPECT_EQ (item->getNumSubItems(), node.getNumChildren());
        for (const char* open : { "c2", "c5" })
        {
            // A case may have removed c2 or c5. The lookup then yields an invalid tree with index
            // -1, and there is no item whose open state could be checked.
            const int index = node.indexOf (node.getChildWithName (open));
            if (index >= 0)
            {
                EXPECT_TRUE (itemAt (item, index)->isOpen()) << open;
            }
        }
    }
}

TEST (ValueTreeInspector, ChildrenAppendedToAShownNodeGetTheirItemsOnLaterTurnsWhateverHappensMeanwhile)
{
    // Each case appends a burst to a shown, open node (which only counts them), changes the node before their
    // turns come, and expects the items to mirror the children in order once the turns have run.
    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree& node)> meanwhile;
    };
    // When these run the node has 3003 children: the made ones at 0 to 2 and the pending ones at 3
    // to 3002. So getNumChildren() - 7 is 2996, well among the pending, and index 1 lies among the
    // made.
    const Case cases[] = {
        { "nothing", [] (juce::ValueTree&) {} },
        { "a pending child removed", [] (juce::ValueTree& node)
          { node.removeChild (node.getNumChildren() - 7, nullptr); } },
        { "the last appended removed", [] (juce::ValueTree& node)
          { node.removeChild (node.getNumChildren() - 1, nullptr); } },
        { "a made child removed", [] (juce::ValueTree& node) { node.removeChild (1, nullptr); } },
        { "a child inserted among the made ones", [] (juce::ValueTree& node)
          { node.addChild (juce::ValueTree ("inserted"), 1, nullptr); } },
        { "a child inserted among the pending ones", [] (juce::ValueTree& node)
          { node.addChild (juce::ValueTree ("inserted"), node.getNumChildren() - 5, nullptr); } },
        { "a made child moved among the pending ones", [] (juce::ValueTree& node)
          { node.moveChild (0, node.getNumChildren() - 3, nullptr); } },
        { "a pending child moved among the made ones", [] (juce::ValueTree& node)
          { node.moveChild (node.getNumChildren() - 3, 1, nullptr); } },
        { "pending children reordered", [] (juce::ValueTree& node)
          { node.moveChild (node.getNumChildren() - 1, node.getNumChildren() - 9, nullptr); } },
        { "all children removed", [] (juce::ValueTree& node) { node.removeAllChildren (nullptr); } },
        { "the node sorted", [] (juce::ValueTree& node)
          {
              struct ByIndexDescending
              {
                  int compareElements (const juce::ValueTree& a, const juce::ValueTree& b) const
                  {
                      // Puts the appended children first, from 2999 down to 0, then the made ones
                      // with -1, -2, -3. The three items that exist must end up at places 3000 to
                      // 3002, behind children that have no item yet.
                      return (int) b["i"] - (int) a["i"];
                  }
              } order;
              node.sort (order, nullptr, true);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree tree ("root");
        auto node = appendNodeOfMadeChildren (tree, 3);
        ShownInspector shown (tree);
        auto* item = itemAt (shown.inspector.getRootItem(), 0);
        item->setOpen (true);
        itemAt (item, 0)->setOpen (true);

        for (int i = 0; i < 3000; ++i)
            node.appendChild (juce::ValueTree ("appended", { { "i", i } }), nullptr);
        // No message is pumped between the appends and these checks, so the counts show the state
        // before a later turn could make an item.
        EXPECT_EQ (item->getNumSubItems(), 3);   // the appends only counted
        EXPECT_EQ (item->getNumPendingSubItems(), 3000);
        c.meanwhile (node);

        ASSERT_TRUE (
            qotest::pumpMessagesUntil ([&] { return item->getNumPendingSubItems() == 0; }, qotest::kPatientWaitMs))
            << item->getNumPendingSubItems();
        EXPECT_EQ (mismatchBelow (*shown.inspector.getRootItem()), "");
    }
}

TEST (ValueTreeInspector, ANodeClosedWithChildrenPendingShowsEveryChildInOrderWhenReopened)
{
    juce::ValueTree tree ("root");
    auto node = appendNodeOfMadeChildren (tree, 1);
    // Kept as a handle because the child's index changes from 0 to 1 when another is inserted
    // before it.
    auto made = node.getChild (0);
    ShownInspector shown (tree);
    auto* item = itemAt (shown.inspector.getRootItem(), 0);
    item->setOpen (true);
    auto* madeItem = itemAt (item, 0);
    madeItem->setOpen (true);

    for (int i = 0; i < 2000; ++i)
        node.appendChild (juce::ValueTree ("appended", { { "i", i } }), nullptr);
    item->setOpen (false);
    node.removeChild (500, nullptr);                           // a pending child
    node.addChild (juce::ValueTree ("inserted"), 0, nullptr);   // before the made one
    made.appendChild (juce::ValueTree ("deeper"), nullptr);     // below an open item of the closed node
    for (int i = 0; i < 1000; ++i)
        node.appendChild (juce::ValueTree ("late", { { "i", i } }), nullptr);
    // Lets turns that were already waiting run while the item is closed, so the reopening below
    // starts from whatever state they leave.
    qotest::pumpMessages (30);

    item->setOpen (true);
    EXPECT_EQ (item->getNumPendingSubItems(), 0);   // all made on opening
    EXPECT_EQ (itemAt (item, 1), madeItem);          // the same item, still open
    EXPECT_TRUE (madeItem->isOpen());
    // Reopening the parent makes the parent's own missing items at once. "deeper" belongs to
    // madeItem, which stayed open, so its item comes on a later turn as for an ordinary append.
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return madeItem->getNumPendingSubItems() == 0; }, qotest::kPatientWaitMs));
    EXPECT_EQ (typesOf (*madeItem), "grandchild deeper");
    EXPECT_EQ (mismatchBelow (*shown.inspector.getRootItem()), "");
}

TEST (PluginParametersWindow, MovesAParameterAsOneHostVisibleChangeWithItsGesture)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
        int changes = 0, begins = 0, ends = 0;
    } listener;
    qotest::NullProcessor<> processor;
    // addParameter hands the parameter to the processor, which deletes it; the raw pointer is for
    // reading the value afterwards.
    auto* gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f);
    processor.addParameter (gain);
    processor.addListener (&listener);

    PluginParametersWindow window (processor);
    EXPECT_EQ (window.getName(), "Plugin Parameters");
    EXPECT_EQ (&window.getProcessor(), &processor);
    auto* slider = qotest::findChild<juce::Slider> (window.getEditor());
    ASSERT_NE (slider, nullptr);
    window.setTopLeftPosition (qotest::TestWindow::offScreen);   // input comes through its peer only
    window.setVisible (true);
    qotest::RealInput input (window);
    const auto track = slider->getLocalBounds();
    // Clicks a tenth of the way along the slider, left of the middle where the default 0.5 sits,
    // so the value has to drop. Press and release together must form one gesture with a single
    // change inside it.
    input.click (*slider, { (float) track.getX() + (float) track.getWidth() * 0.1f, (float) track.getCentreY() });
    qotest::pumpMessages (30);
    EXPECT_EQ (listener.begins, 1);
    EXPECT_EQ (listener.ends, 1);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_LT (gain->get(), 0.5f);
    processor.removeListener (&listener);
}

}   // namespace valueTreeInspectorTest
