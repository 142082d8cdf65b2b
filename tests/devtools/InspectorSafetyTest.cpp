// The inspectors where they meet the rest of the process: a component deleted under the component inspector (and
// its root), a value-tree inspector ended or re-targeted while items are still to be made or its rebuild is
// posted, and a parameter edit that reaches the audio side finite and in range.
#include "devtools/ComponentInspector.h"
#include "devtools/ValueTreeInspector.h"

#include "tests/devtools/ValueTreeInspectorSupport.h"
#include "tests/support/NullProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace inspectorSafetyTest
{
namespace
{
using ComponentItem = ComponentInspector::ComponentTreeViewItem;
using qotest::valueTreeInspector::itemAt;
using qotest::valueTreeInspector::mismatchBelow;
using qotest::valueTreeInspector::ShownInspector;
using qotest::valueTreeInspector::typesOf;
using Root = qotest::InspectedRoot;
}   // namespace

TEST (ComponentInspector, ADeletedComponentReadsDeletedAndADeletedRootLeavesNothing)
{
    auto root = std::make_unique<Root>();
    auto extra = std::make_unique<juce::Component> ("extra");
    root->addAndMakeVisible (*extra);
    ComponentInspector inspector (root.get());
    auto* rootItem = inspector.getTreeView().getRootItem();
    auto* item = dynamic_cast<ComponentItem*> (rootItem->getSubItem (rootItem->getNumSubItems() - 1));
    extra.reset();
    EXPECT_TRUE (item->getRowText().endsWith (", name=extra, id=, bounds=Component was deleted"));
    EXPECT_EQ (item->getUniqueName(), "null");
    item->setSelected (true, true);   // selecting it does nothing
    EXPECT_EQ (inspector.getSelectedComponent(), nullptr);

    inspector.getShowHighlightToggle().setToggleState (true, juce::dontSendNotification);
    root.reset();
    inspector.rebuildTree();
    EXPECT_EQ (inspector.getTreeView().getRootItem(), nullptr);
    inspector.updateSelectionHighlight();
    inspector.updateFocusHighlight();
    EXPECT_EQ (inspector.getSelectionHighlighter(), nullptr);
}

TEST (ValueTreeInspector, GoesWithoutHarmWhileItemsArePending)
{
    const auto shownWithPending = [] (juce::ValueTree& tree)
    {
        tree = juce::ValueTree ("root");
        tree.appendChild (juce::ValueTree ("node"), nullptr);
        auto shown = std::make_unique<ShownInspector> (tree);
        auto* item = itemAt (shown->inspector.getRootItem(), 0);
        item->setOpen (true);
        for (int i = 0; i < 20000; ++i)
            tree.getChild (0).appendChild (juce::ValueTree ("appended"), nullptr);
        return shown;
    };

    // The inspector destroyed before the pending turns: no turn comes back to it.
    juce::ValueTree tree;
    auto shown = shownWithPending (tree);
    shown.reset();
    qotest::pumpMessages (50);

    // The node removed, or the tree reassigned, while its children are pending: the items go with it.
    shown = shownWithPending (tree);
    tree.removeChild (0, nullptr);
    EXPECT_EQ (shown->inspector.getRootItem()->getNumSubItems(), 0);
    qotest::pumpMessages (50);
    EXPECT_EQ (mismatchBelow (*shown->inspector.getRootItem()), "");

    shown = shownWithPending (tree);
    auto* before = shown->inspector.getRootItem();
    tree = juce::ValueTree ("root");
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return shown->inspector.getRootItem() != before; }, qotest::kPatientWaitMs));
    qotest::pumpMessages (50);
    shown.reset();
}

TEST (ValueTreeInspector, AReassignedTreeIsRebuiltOnTheNextTurn)
{
    const auto withChild = [] (const char* type)
    {
        juce::ValueTree tree ("Parameters");
        juce::ValueTree child (type);
        child.appendChild (juce::ValueTree (juce::String (type) + "_grandchild"), nullptr);
        tree.appendChild (child, nullptr);
        return tree;
    };
    auto tree = withChild ("old");
    {
        ShownInspector shown (tree);
        itemAt (shown.inspector.getRootItem(), 0)->setOpen (true);
        auto* before = shown.inspector.getRootItem();
        tree = withChild ("new");
        EXPECT_EQ (shown.inspector.getRootItem(), before);   // not yet
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return shown.inspector.getRootItem() != before; },
                                                qotest::kPatientWaitMs));
        auto& root = *shown.inspector.getRootItem();
        EXPECT_EQ (root.getNode(), tree);
        EXPECT_EQ (shown.inspector.getTreeView().getRootItem(), &root);
        // The openness is kept: the new child is open with its item made.
        EXPECT_EQ (typesOf (root), "new");
        EXPECT_TRUE (itemAt (&root, 0)->isOpen());
        EXPECT_EQ (typesOf (*itemAt (&root, 0)), "new_grandchild");
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return shown.inspector.getTreeView().getNumRowsInTree() == 3; },
                                                qotest::kPatientWaitMs));
    }
    {
        auto inspector = std::make_unique<ValueTreeInspector> (tree);
        tree = juce::ValueTree ("Parameters");
        inspector.reset();   // gone before its posted rebuild runs
        qotest::pumpMessages (30);
    }
}

TEST (ValueTreeInspector, AParameterEditReachesTheAudioSideFiniteAndInRange)
{
    qotest::NullProcessor<> processor;
    juce::AudioProcessorValueTreeState state (
        processor, nullptr, "Parameters",
        { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f) });
    auto* raw = state.getRawParameterValue ("gain");
    ShownInspector shown (state.state);
    auto* param = itemAt (shown.inspector.getRootItem(), 0);
    ASSERT_NE (param, nullptr);
    shown.clickRow (*param);

    struct Case
    {
        const char* typed;
        float expected;
    };
    const Case cases[] = { { "0.25", 0.25f }, { "nan", 0.25f }, { "inf", 0.25f }, { "5", 1.0f }, { "-3", 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        qotest::typeIntoRow (*shown.input, *shown.row ("value"), c.typed);
        ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return raw->load() == c.expected; }, qotest::kPatientWaitMs))
            << raw->load();
        EXPECT_TRUE (std::isfinite (raw->load()));
        // The row shows what the tree holds before the next edit starts (the parameter state may write back).
        qotest::pumpMessages (150);
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [&] { return qotest::labelOf (*shown.row ("value"))->getText() == param->getNode()["value"].toString(); },
            qotest::kPatientWaitMs));
    }
}

}   // namespace inspectorSafetyTest
