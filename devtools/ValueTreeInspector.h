#pragma once
// The value-tree inspector: one of the processor's state trees as a tree of nodes, and the properties of the
// selected node as rows that write straight into the tree. A node's sub-items are made when it is first opened and
// then follow child changes one by one; children appended to an open node are only counted at once and get their
// items a bounded slice per message-loop turn, so a burst of appends costs the tree little and never stalls the
// loop. Values are shown from at most 256 characters (longer ones cut and read-only), and text that reads as a
// non-finite number never reaches a numeric property or a parameter value. The parameter window is the
// framework's generic editor for the processor's host-visible parameters.
#include "devtools/DeveloperWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class ValueTreeInspector : public juce::Component, private juce::ValueTree::Listener
{
public:
    class ValueTreeItem;

    /** The rows of the selected node's properties. */
    class ValueTreePropertyEditor : public juce::PropertyPanel
    {
    public:
        ValueTreePropertyEditor();
        ~ValueTreePropertyEditor() override;
        void paint (juce::Graphics& g) override;

        juce::Value notEditableValue;
        juce::ValueTree tree;   // the node whose rows are shown; invalid until one is selected
    };

    /** Inspects the caller's own tree object, which must outlive the inspector; an invalid tree shows nothing. */
    explicit ValueTreeInspector (juce::ValueTree& tree);
    ~ValueTreeInspector() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TreeView& getTreeView() noexcept { return treeView; }
    ValueTreePropertyEditor& getPropertyEditor() noexcept { return propertyEditor; }
    ValueTreeItem* getRootItem() const noexcept { return rootItem.get(); }

    /** The most characters of one value a row shows, and of one tree row's property text. */
    static constexpr int maxValueChars = 256;
    static constexpr int maxRowChars = 1024;

    /** The text a value shows: the value itself up to the limit, else its first characters and an ellipsis. */
    static juce::String shownText (const juce::var& value, int maxChars, bool& wasCut);
    /** True when text reads as a number that is not finite ("nan", "inf", "1e999", "-Infinity"). */
    static bool readsAsNonFiniteNumber (const juce::String& text);

private:
    void valueTreeRedirected (juce::ValueTree& redirected) override;

    /** The open items whose appended children still wait for their items, served a slice per timer turn, and
        the items whose sub-items are checked against their children on the next turn. */
    class PendingItems : private juce::Timer
    {
    public:
        ~PendingItems() override;
        void add (ValueTreeItem& item);
        void remove (ValueTreeItem& item);
        void check (ValueTreeItem& item);
        /** Neither pending nor checked any more: the item goes. */
        void forget (ValueTreeItem& item);

    private:
        void timerCallback() override;
        /** Puts the item in the queue unless its flag says it is there, and starts the turns. */
        void enqueue (ValueTreeItem& item, bool ValueTreeItem::*queued, std::vector<ValueTreeItem*>& queue);
        /** Takes the item out of the queue if its flag says it is there, and stops the turns when both are empty. */
        void dequeue (ValueTreeItem& item, bool ValueTreeItem::*queued, std::vector<ValueTreeItem*>& queue);
        void stopWhenIdle();
        std::vector<ValueTreeItem*> items, checks;
    };

    juce::ValueTree* tree = nullptr;
    PendingItems pendingItems;   // declared before the items, which leave it when they go
    std::unique_ptr<ValueTreeItem> rootItem;
    juce::TreeView treeView;
    ValueTreePropertyEditor propertyEditor;
    juce::StretchableLayoutManager layout;
    juce::StretchableLayoutResizerBar resizerBar { &layout, 1, false };
    std::shared_ptr<ValueTreeInspector*> selfToken;   // posted rebuilds find the inspector through it

    JUCE_DECLARE_NON_COPYABLE (ValueTreeInspector)
};

/** One node of the inspected tree. It has no sub-items until it is first opened; from then on it listens to its
    node and keeps one sub-item per child, in child order, for the children before the pending ones: children
    appended while it is open get their items in slices on later turns, and all at once when it is opened again.
    A sub-item finds its node from its place among its parent's sub-items the first time it is asked for it (to
    paint, select, open or answer), so opening a node of thousands of children never touches the children whose
    rows are not shown. */
class ValueTreeInspector::ValueTreeItem : public juce::TreeViewItem, private juce::ValueTree::Listener
{
public:
    /** The item of a node known up front (the root). */
    ValueTreeItem (ValueTreeInspector& owner, juce::ValueTree node);
    /** The item of its parent's child at that place, found when first needed. */
    ValueTreeItem (ValueTreeInspector& owner, int indexInParent);
    ~ValueTreeItem() override;

    bool mightContainSubItems() override { return getNode().getNumChildren() > 0; }
    void itemOpennessChanged (bool isNowOpen) override;
    juce::String getUniqueName() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemSelectionChanged (bool isNowSelected) override;

    /** The node the item shows (invalid only while the item is in no parent). */
    const juce::ValueTree& getNode() const;
    /** The property text the row draws after the type name. */
    juce::String getPropertyText() const;
    /** The node's children that have no item yet (always none before the node was first opened). */
    int getNumPendingSubItems() const noexcept
    {
        return following ? tree.getNumChildren() - getNumSubItems() : 0;
    }

private:
    friend class ValueTreeInspector;

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeRedirected (juce::ValueTree& redirected) override;

    void refreshSubItems();
    void makeSubItem (int index);
    /** Makes the pending sub-items in order until done (true) or until the deadline passes (false). */
    bool makePendingSubItems (double deadlineMs);
    void schedulePendingSubItems();
    ValueTreeItem* subItemAt (int index) const;
    /** The item's place among its parent's sub-items, or -1 when it is in none. */
    int placeInParent() const;
    /** True when the item shows that node. An item that has not found its node yet is taken for it when every
        child had its item up to the change being handled; that trust fails only when another listener changed
        the node again before this one heard the first change, so the parent's sub-items are then checked on
        the next turn. */
    bool standsFor (const juce::ValueTree& node, bool allMade);
    /** Makes the sub-items again unless every one that found its node stands at that node's place. */
    void checkSubItems();

    ValueTreeInspector& owner;
    mutable juce::ValueTree tree;   // found on first use for a sub-item
    mutable bool found = false;
    mutable int indexHint = 0;   // where the node, or the item, last stood among its parent's children or items
    bool following = false;      // opened once: listens to its node and keeps its sub-items
    bool scheduled = false;      // in the owner's pending items
    bool checkDue = false;       // its sub-items are checked on the next turn

    JUCE_DECLARE_NON_COPYABLE (ValueTreeItem)
};

class ValueTreeInspectorWindow : public DeveloperWindow
{
public:
    explicit ValueTreeInspectorWindow (juce::ValueTree& tree)
        : DeveloperWindow ("ValueTree Inspector - " + tree.getType().toString(),
                           std::make_unique<ValueTreeInspector> (tree))
    {
    }

    ValueTreeInspector& getInspector() const noexcept { return static_cast<ValueTreeInspector&> (getContent()); }
};

class PluginParametersWindow : public DeveloperWindow
{
public:
    explicit PluginParametersWindow (juce::AudioProcessor& p)
        : DeveloperWindow ("Plugin Parameters", std::make_unique<juce::GenericAudioProcessorEditor> (p)),
          processor (p)
    {
    }

    juce::GenericAudioProcessorEditor& getEditor() const noexcept
    {
        return static_cast<juce::GenericAudioProcessorEditor&> (getContent());
    }
    juce::AudioProcessor& getProcessor() const noexcept { return processor; }

private:
    juce::AudioProcessor& processor;
};
