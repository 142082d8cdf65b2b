#pragma once
// The value-tree inspector in tests: an inspector shown in a window of its own with its root open, its items by
// place and their types, and where the items made so far differ from the tree.
#include "devtools/ValueTreeInspector.h"

#include "tests/devtools/InspectorTestSupport.h"

#include <memory>

namespace qotest::valueTreeInspector
{
using Item = ValueTreeInspector::ValueTreeItem;

inline Item* itemAt (juce::TreeViewItem* parent, int index)
{
    return dynamic_cast<Item*> (parent->getSubItem (index));
}

/** An inspector shown in a window of its own, with its root open. */
struct ShownInspector
{
    explicit ShownInspector (juce::ValueTree& tree)
        : inspector (tree)
    {
        inspector.setSize (600, 800);
        window = std::make_unique<TestWindow> (inspector);
        input = std::make_unique<RealInput> (inspector);
        if (auto* root = inspector.getRootItem())
            root->setOpen (true);
        pumpMessages (20);
    }

    /** Clicks the row of the item on the screen. */
    void clickRow (juce::TreeViewItem& item)
    {
        auto& view = inspector.getTreeView();
        const auto area = item.getItemPosition (true);
        input->click (view, area.getCentre().toFloat().withX (40.0f));
        input->settle();
    }

    juce::PropertyComponent* row (const juce::String& name)
    {
        return findChild<juce::PropertyComponent> (inspector.getPropertyEditor(), name);
    }

    ValueTreeInspector inspector;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RealInput> input;
};

/** Where the item's sub-items, and those of every item below it that made its own, differ from the nodes'
    children in order (empty when they match). */
inline juce::String mismatchBelow (Item& item)
{
    const auto& node = item.getNode();
    if (item.getNumSubItems() == 0)
        return {};
    if (item.getNumSubItems() != node.getNumChildren())
        return node.getType() + ": " + juce::String (item.getNumSubItems()) + " items for "
               + juce::String (node.getNumChildren()) + " children";
    for (int i = 0; i < node.getNumChildren(); ++i)
    {
        auto* sub = itemAt (&item, i);
        if (sub->getNode() != node.getChild (i))
            return node.getType() + ": item " + juce::String (i) + " is " + sub->getNode().getType().toString();
        if (sub->getUniqueName() != juce::String (i))
            return node.getType() + ": item " + juce::String (i) + " is named " + sub->getUniqueName();
        const auto below = mismatchBelow (*sub);
        if (below.isNotEmpty())
            return below;
    }
    return {};
}

/** The types of the item's sub-items, in order. */
inline juce::String typesOf (juce::TreeViewItem& parent)
{
    juce::StringArray types;
    for (int i = 0; i < parent.getNumSubItems(); ++i)
        types.add (dynamic_cast<Item*> (parent.getSubItem (i))->getNode().getType().toString());
    return types.joinIntoString (" ");
}
}   // namespace qotest::valueTreeInspector
