/*
 * Shows a component hierarchy as tree rows and lets one component at a time be framed, moved and
 * resized. Selecting a row goes through selectComponent, which hands the component to the bounds
 * rows and to the red frame. A typed number reaches valueChanged, which sets the bounds; the tree
 * item listening to that component then asks for a frame update on the message loop. The inspected
 * components are not owned here and may be deleted at any time, so they are held by SafePointer
 * and tested before use.
 */
#include "devtools/ComponentInspector.h"

#include "ui/BoundsText.h"

#include <typeinfo>

namespace
{
// Turns a row's value, typed text or a number set by code, into an int from low to high. The text
// is read as 64 bits and limited before the cast, so a number past the int range is limited, not
// wrapped. With limits of 0 and 16384, "20000" gives 16384, "-5" gives 0 and "abc" gives 0.
int clampTyped (const juce::var& value, int low, int high)
{
    return (int) juce::jlimit ((juce::int64) low, (juce::int64) high, value.toString().getLargeIntValue());
}
}   // namespace

//==============================================================================
ComponentInspector::ComponentInspector (juce::Component* root)
    : rootComponent (root)
{
    refreshButton.onClick = [this] { rebuildTree(); };
    // A click flips the toggle before onClick runs, so the handler reads the new state.
    showHighlightToggle.setClickingTogglesState (true);
    showHighlightToggle.onClick = [this] { updateSelectionHighlight(); };
    showFocusToggle.setClickingTogglesState (true);
    showFocusToggle.onClick = [this] { updateFocusHighlight(); };
    copyBoundsButton.onClick = [this] { copyBounds(); };

    addAndMakeVisible (refreshButton);
    addAndMakeVisible (showHighlightToggle);
    addAndMakeVisible (showFocusToggle);
    addAndMakeVisible (copyBoundsButton);
    // This first build finds no earlier root item, so no selection is restored and selectComponent
    // is not reached while boundsEditor is still null.
    rebuildTree();
    addAndMakeVisible (treeView);

    boundsEditor = std::make_unique<ComponentBoundsPropertyEditor> (*this);
    addAndMakeVisible (*boundsEditor);

    juce::Desktop::getInstance().addFocusChangeListener (this);
}

ComponentInspector::~ComponentInspector()
{
    // From here on no focus change, and after the next line no pending update, can reach an
    // inspector that is being destroyed.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    cancelPendingUpdate();
    // rootItem is declared after treeView and so is destroyed before it; the view, which doesn't
    // own its root, must let go first or it would hold a dangling pointer.
    treeView.setRootItem (nullptr);
}

void ComponentInspector::resized()
{
    refreshButton.setBounds (4, 4, 132, 24);
    showHighlightToggle.setBounds (144, 4, 132, 24);
    showFocusToggle.setBounds (284, 4, 132, 24);
    copyBoundsButton.setBounds (424, 4, 132, 24);
    // The bounds rows take their full content height p at the bottom and the tree gets what is
    // left under the 32-pixel button strip. With a height of 800 and p = 100 the tree runs from 32
    // to 700; in a window too low for both, its height stops at 0.
    const int p = boundsEditor->getTotalContentHeight();
    treeView.setBounds (0, 32, getWidth(), juce::jmax (0, getHeight() - p - 32));
    boundsEditor->setBounds (0, getHeight() - p, getWidth(), p);
}

void ComponentInspector::globalFocusChanged (juce::Component* focused)
{
    // focused is null when nothing has the focus, and the old frame is then just removed.
    focusedComponent = focused;
    updateFocusHighlight();
}

void ComponentInspector::rebuildTree()
{
    // Read while the old items still exist, since open branches are stored by getUniqueName. The
    // view is then detached before the assignment to rootItem deletes the old items.
    const auto openness = treeView.getOpennessState (true);
    treeView.setRootItem (nullptr);
    if (rootComponent != nullptr)
        rootItem = std::make_unique<ComponentTreeViewItem> (*this, *rootComponent);
    else
        rootItem.reset();
    treeView.setRootItem (rootItem.get());
    if (rootItem != nullptr && openness != nullptr)
        treeView.restoreOpennessState (*openness, true);
}

namespace
{
// Replaces a frame instead of moving it: the old one goes in any case, and a new one is made only
// if it is wanted and both root and target still exist. The root lists the frame as a child but
// the unique_ptr owns it.
void placeFrame (std::unique_ptr<ComponentInspector::ComponentHighlighter>& frame, juce::Component* root,
                 juce::Component* target, bool wanted, juce::Colour colour)
{
    if (frame != nullptr)
    {
        if (root != nullptr)
            root->removeChildComponent (frame.get());
        frame.reset();
    }
    if (! wanted || root == nullptr || target == nullptr)
        return;
    frame = std::make_unique<ComponentInspector::ComponentHighlighter>();
    frame->colour = colour;
    // Converts the target's area to the root's coordinates through all the parents between. A
    // target at (10, 20) in a panel at (30, 40) of the root gets its frame at (40, 60).
    frame->setBounds (root->getLocalArea (target, target->getLocalBounds()));
    // addChildComponent doesn't make a child visible, so this has to be done separately.
    frame->setVisible (true);
    root->addChildComponent (*frame);
    frame->toFront (false);
}
}   // namespace

void ComponentInspector::updateSelectionHighlight()
{
    placeFrame (selectionHighlighter, rootComponent.getComponent(), selectedComponent.getComponent(),
                showHighlightToggle.getToggleState(), juce::Colour (0xffff0000));
}

void ComponentInspector::updateFocusHighlight()
{
    // Only what the root holds: a focused text box of another window has no place in the root's frame.
    auto* root = rootComponent.getComponent();
    auto* focused = focusedComponent.getComponent();
    // isParentOf finds descendants at any depth but doesn't count the root itself, hence the
    // separate comparison.
    const bool inside = root != nullptr && focused != nullptr && (focused == root || root->isParentOf (focused));
    placeFrame (focusHighlighter, root, inside ? focused : nullptr, showFocusToggle.getToggleState(),
                juce::Colour (0xffffff00));
}

void ComponentInspector::handleAsyncUpdate()
{
    // Both frames are placed again because a move of any ancestor also shifts the selected or
    // focused component within the root.
    ++frameUpdates;
    updateSelectionHighlight();
    updateFocusHighlight();
}

void ComponentInspector::copyBounds()
{
    if (auto* selected = selectedComponent.getComponent())
        juce::SystemClipboard::copyTextToClipboard (QO::boundsToString (selected->getBounds()));
}

void ComponentInspector::selectComponent (juce::Component* component)
{
    // The frame is drawn from selectedComponent, so it must be set before
    // updateSelectionHighlight.
    selectedComponent = component;
    boundsEditor->setTarget (component);
    updateSelectionHighlight();
    copyBoundsButton.setEnabled (component != nullptr);
}

//==============================================================================
ComponentInspector::ComponentTreeViewItem::ComponentTreeViewItem (ComponentInspector& o, juce::Component& c)
    : owner (o), component (&c)
{
    // c is a reference to a polymorphic type, so typeid gives the class of the actual object, in
    // the compiler's own spelling.
    typeName = typeid (c).name();
    name = c.getName();
    id = c.getComponentID();
    // Frames are left out of the count and the rows alike: each update deletes and remakes them,
    // so a row for one would soon point at a deleted component.
    for (auto* child : c.getChildren())
        if (dynamic_cast<ComponentHighlighter*> (child) == nullptr)   // the inspector's own frames
            ++childCount;
    readFlags();
    // Each new item builds its own children in turn, so the whole branch exists when the
    // constructor returns. addSubItem takes ownership.
    for (auto* child : c.getChildren())
        if (dynamic_cast<ComponentHighlighter*> (child) == nullptr)
            addSubItem (new ComponentTreeViewItem (owner, *child));
    c.addComponentListener (this);
}

ComponentInspector::ComponentTreeViewItem::~ComponentTreeViewItem()
{
    // The component may have been deleted before its row; there is then no listener left to
    // remove.
    if (auto* c = component.getComponent())
        c->removeComponentListener (this);
    clearSubItems();
}

// Refreshes what paintItem colours by; once the component is deleted, the last flags stay.
void ComponentInspector::ComponentTreeViewItem::readFlags()
{
    auto* c = component.getComponent();
    if (c == nullptr)
        return;
    visible = c->isVisible();
    emptyBounds = c->getWidth() == 0 || c->getHeight() == 0;
    outsideParent = false;
    // Touching the edge still counts as inside. In a parent 200 wide, a child at x = 150 with
    // width 50 ends at 200 and passes; with width 60 it ends at 210 and is marked.
    if (auto* parent = c->getParentComponent())
        outsideParent = c->getX() < 0 || c->getY() < 0 || c->getRight() > parent->getWidth()
                        || c->getBottom() > parent->getHeight();
}

// Keys the saved open state, so it must differ between siblings, which the child index does. If
// the order of children changes, the state saved for index 2 goes to whichever child now has index
// 2.
juce::String ComponentInspector::ComponentTreeViewItem::getUniqueName() const
{
    auto* c = component.getComponent();
    if (c == nullptr)
        return "null";
    auto* parent = c->getParentComponent();
    if (parent == nullptr)
        return "root";
    return juce::String (parent->getIndexOfChildComponent (c));
}

juce::String ComponentInspector::ComponentTreeViewItem::getRowText() const
{
    auto* c = component.getComponent();
    // The bounds are read at each call, while the type, name and id date from the item's
    // construction and so remain readable after the component is gone.
    const auto bounds = c != nullptr ? QO::boundsToString (c->getBounds()) : juce::String ("Component was deleted");
    return typeName + ", name=" + name + ", id=" + id + ", bounds=" + bounds;
}

void ComponentInspector::ComponentTreeViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    juce::Graphics::ScopedSaveState state (g);
    // Empty bounds win over hanging outside, so a row gets one of the two colours. The fills have
    // alpha 0x66, 40 percent, so the selection's green blends with the mark beneath it.
    if (emptyBounds)
        g.fillAll (juce::Colour (0xffff0000).withAlpha ((juce::uint8) 0x66));
    else if (outsideParent)
        g.fillAll (juce::Colour (0xffffff00).withAlpha ((juce::uint8) 0x66));
    if (isSelected())
        g.fillAll (juce::Colour (0xff008000).withAlpha ((juce::uint8) 0x66));
    g.setColour (visible ? juce::Colour (0xffffffff) : juce::Colour (0xff808080));
    g.drawText (getRowText(), 0, 0, width, height, juce::Justification::left, true);
}

void ComponentInspector::ComponentTreeViewItem::itemSelectionChanged (bool isNowSelected)
{
    // Deselection is ignored, so the inspector keeps its last component until another row is
    // selected.
    if (! isNowSelected || component == nullptr)
        return;
    owner.selectComponent (component.getComponent());
}

void ComponentInspector::ComponentTreeViewItem::componentMovedOrResized (juce::Component&, bool, bool)
{
    readFlags();
    repaintItem();
    owner.frameNeedsUpdate();   // one frame update for a whole layout pass
}

//==============================================================================
ComponentInspector::ComponentHighlighter::ComponentHighlighter()
{
    // The frame covers the target's whole area, so without this it would catch the clicks meant
    // for the component under it.
    setInterceptsMouseClicks (false, false);
}

ComponentInspector::ComponentHighlighter::~ComponentHighlighter() = default;

void ComponentInspector::ComponentHighlighter::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.drawRect (getLocalBounds().toFloat(), 4.0f);
}

//==============================================================================
ComponentInspector::ComponentBoundsPropertyEditor::ComponentBoundsPropertyEditor (ComponentInspector& o)
    : owner (o)
{
    juce::Array<juce::PropertyComponent*> rows;
    // Each row edits the Value it is given, so typed text arrives in x, y, width or height as a
    // string. The limit of 8 characters includes a minus sign. The panel takes ownership of the
    // rows.
    rows.add (new juce::TextPropertyComponent (x, "x", 8, false, true));
    rows.add (new juce::TextPropertyComponent (y, "y", 8, false, true));
    rows.add (new juce::TextPropertyComponent (width, "width", 8, false, true));
    rows.add (new juce::TextPropertyComponent (height, "height", 8, false, true));
    addProperties (rows, 0);
    for (auto* v : { &x, &y, &width, &height })
        v->addListener (this);
}

ComponentInspector::ComponentBoundsPropertyEditor::~ComponentBoundsPropertyEditor()
{
    for (auto* v : { &x, &y, &width, &height })
        v->removeListener (this);
}

void ComponentInspector::ComponentBoundsPropertyEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId).brighter (0.5f));
}

void ComponentInspector::ComponentBoundsPropertyEditor::setTarget (juce::Component* component)
{
    // Listeners of a Value are called later, from the message loop, so when valueChanged runs
    // after the assignments below, all four values already belong to this component. With null the
    // rows keep their old numbers, but typing has no effect.
    target = component;
    if (component == nullptr)
        return;
    const auto b = component->getBounds();
    x = b.getX();
    y = b.getY();
    width = b.getWidth();
    height = b.getHeight();
}

void ComponentInspector::ComponentBoundsPropertyEditor::valueChanged (juce::Value&)
{
    auto* c = target.getComponent();
    if (c == nullptr)
        return;
    // Eight digits reach 99,999,999; a buffered or GL component of that size would take gigabytes.
    constexpr int limit = ComponentInspector::maxTypedCoordinate;
    // All four values are read whichever one changed, since setBounds needs the complete
    // rectangle.
    const juce::Rectangle<int> bounds { clampTyped (x.getValue(), -limit, limit),
                                        clampTyped (y.getValue(), -limit, limit),
                                        clampTyped (width.getValue(), 0, limit),
                                        clampTyped (height.getValue(), 0, limit) };
    c->setBounds (bounds);
    // The rows show what was applied.
    const int applied[] = { bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight() };
    juce::Value* values[] = { &x, &y, &width, &height };
    // Writing only where the text differs lets the exchange settle: "20000" is replaced by 16384,
    // which calls this method once more, and then everything matches. A typed "300" is left as it
    // is.
    for (int i = 0; i < 4; ++i)
        if (values[i]->getValue().toString() != juce::String (applied[i]))
            *values[i] = applied[i];
}
