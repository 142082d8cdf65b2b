#pragma once
// The component inspector: the editor's component hierarchy as a tree whose rows mark components of no size
// (red) and components hanging over their parent (yellow), frames around the selected and the focused component
// drawn inside the inspected root, typed bounds for the selected component and a copy of its bounds as text.
// Typed bounds are kept to sizes of 0 to 16,384 and positions within +-16,384; the focus frame is drawn only
// for the root and what lies inside it; moves and resizes update the frames once per message-loop turn.
#include "devtools/DeveloperWindow.h"

#include <memory>

class ComponentInspector : public juce::Component, public juce::FocusChangeListener, private juce::AsyncUpdater
{
public:
    class ComponentTreeViewItem;
    class ComponentHighlighter;
    class ComponentBoundsPropertyEditor;

    explicit ComponentInspector (juce::Component* rootComponent);
    ~ComponentInspector() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    /** Builds the tree again from the current hierarchy, keeping open branches and the selection. */
    void rebuildTree();
    /** Remove and, where wanted, draw again the frame of the selected and of the focused component. */
    void updateSelectionHighlight();
    void updateFocusHighlight();

    /** The largest size and position a typed bound takes. */
    static constexpr int maxTypedCoordinate = 16384;

    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }
    juce::ToggleButton& getShowHighlightToggle() noexcept { return showHighlightToggle; }
    juce::ToggleButton& getShowFocusToggle() noexcept { return showFocusToggle; }
    juce::TextButton& getCopyBoundsButton() noexcept { return copyBoundsButton; }
    juce::TreeView& getTreeView() noexcept { return treeView; }
    ComponentBoundsPropertyEditor& getBoundsEditor() const noexcept { return *boundsEditor; }
    ComponentHighlighter* getSelectionHighlighter() const noexcept { return selectionHighlighter.get(); }
    ComponentHighlighter* getFocusHighlighter() const noexcept { return focusHighlighter.get(); }
    juce::Component* getSelectedComponent() const noexcept { return selectedComponent.getComponent(); }
    /** How many times moves and resizes have updated the frames. */
    int getFrameUpdateCount() const noexcept { return frameUpdates; }

private:
    friend class ComponentTreeViewItem;
    void handleAsyncUpdate() override;
    void copyBounds();
    void frameNeedsUpdate() { triggerAsyncUpdate(); }
    void selectComponent (juce::Component* component);

    juce::TextButton refreshButton { "Refresh" };
    juce::ToggleButton showHighlightToggle { "Show Highlight" };
    juce::ToggleButton showFocusToggle { "Show Focus" };
    juce::TextButton copyBoundsButton { "Copy Bounds" };
    juce::TreeView treeView;
    std::unique_ptr<ComponentTreeViewItem> rootItem;
    std::unique_ptr<ComponentBoundsPropertyEditor> boundsEditor;
    std::unique_ptr<ComponentHighlighter> selectionHighlighter;
    std::unique_ptr<ComponentHighlighter> focusHighlighter;
    juce::Component::SafePointer<juce::Component> rootComponent;
    juce::Component::SafePointer<juce::Component> focusedComponent;
    juce::Component::SafePointer<juce::Component> selectedComponent;
    int frameUpdates = 0;

    JUCE_DECLARE_NON_COPYABLE (ComponentInspector)
};

/** One component of the hierarchy, its texts read when it was made and its flags kept up to date. */
class ComponentInspector::ComponentTreeViewItem : public juce::TreeViewItem, private juce::ComponentListener
{
public:
    ComponentTreeViewItem (ComponentInspector& owner, juce::Component& component);
    ~ComponentTreeViewItem() override;

    bool mightContainSubItems() override { return childCount > 0; }
    juce::String getUniqueName() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemSelectionChanged (bool isNowSelected) override;

    juce::Component* getComponent() const noexcept { return component.getComponent(); }
    /** The row's text: type, name, id and bounds. */
    juce::String getRowText() const;
    bool isVisibleFlag() const noexcept { return visible; }
    bool hasEmptyBounds() const noexcept { return emptyBounds; }
    bool isOutsideParent() const noexcept { return outsideParent; }

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void readFlags();

    ComponentInspector& owner;
    juce::Component::SafePointer<juce::Component> component;
    juce::String typeName, name, id;
    int childCount = 0;
    bool visible = false, emptyBounds = false, outsideParent = false;

    JUCE_DECLARE_NON_COPYABLE (ComponentTreeViewItem)
};

/** A 4-pixel frame around a component, drawn over the root; it takes no clicks. */
class ComponentInspector::ComponentHighlighter : public juce::Component
{
public:
    ComponentHighlighter();
    ~ComponentHighlighter() override;
    void paint (juce::Graphics& g) override;

    juce::Colour colour { 0xffffa500 };
};

/** The selected component's x, y, width and height as four text rows; a typed value moves or sizes it. */
class ComponentInspector::ComponentBoundsPropertyEditor : public juce::PropertyPanel, private juce::Value::Listener
{
public:
    explicit ComponentBoundsPropertyEditor (ComponentInspector& owner);
    ~ComponentBoundsPropertyEditor() override;
    void paint (juce::Graphics& g) override;

    /** Shows the component's bounds and makes it the target of typed values. */
    void setTarget (juce::Component* component);

    juce::Value x, y, width, height;

private:
    void valueChanged (juce::Value& value) override;

    ComponentInspector& owner;
    juce::Component::SafePointer<juce::Component> target;
};

class ComponentInspectorWindow : public DeveloperWindow
{
public:
    explicit ComponentInspectorWindow (juce::Component* root)
        : DeveloperWindow ("Component Inspector", std::make_unique<ComponentInspector> (root))
    {
    }

    ComponentInspector& getInspector() const noexcept { return static_cast<ComponentInspector&> (getContent()); }
};
