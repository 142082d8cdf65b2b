#include "devtools/ValueTreeInspector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
const juce::Identifier parameterType ("PARAM"), parameterValue ("value");

bool isNumeric (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

/** The value a text row shows and writes: the node's property, shown cut when long. A cut value is read-only,
    text that reads as a non-finite number is refused on a numeric property or a parameter value, and writing
    back the text already shown changes nothing (so a row never turns a number into its own text by itself). */
class PropertyTextSource : public juce::Value::ValueSource, private juce::ValueTree::Listener
{
public:
    PropertyTextSource (juce::ValueTree node, const juce::Identifier& propertyName)
        : tree (std::move (node)), name (propertyName)
    {
        tree.addListener (this);
    }
    ~PropertyTextSource() override { tree.removeListener (this); }

    juce::var getValue() const override
    {
        const auto& stored = tree[name];
        bool cut = false;
        const auto text = ValueTreeInspector::shownText (stored, ValueTreeInspector::maxValueChars, cut);
        return cut ? juce::var (text) : stored;
    }

    void setValue (const juce::var& newValue) override
    {
        const auto& stored = tree[name];
        bool cut = false;
        const auto shown = ValueTreeInspector::shownText (stored, ValueTreeInspector::maxValueChars, cut);
        const auto text = newValue.toString();
        if (cut || text == shown)
        {
            if (text != shown)
                sendChangeMessage (false);   // the row goes back to what is stored
            return;
        }
        const bool numeric = isNumeric (stored) || (tree.hasType (parameterType) && name == parameterValue);
        if (numeric && ValueTreeInspector::readsAsNonFiniteNumber (text))
        {
            sendChangeMessage (false);
            return;
        }
        tree.setProperty (name, text, nullptr);
    }

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
    {
        if (property == name && changed == tree)
            sendChangeMessage (false);
    }

    juce::ValueTree tree;
    const juce::Identifier name;
};
}   // namespace

//==============================================================================
juce::String ValueTreeInspector::shownText (const juce::var& value, int maxChars, bool& wasCut)
{
    wasCut = false;
    if (! value.isString())
        return value.toString();
    const auto text = value.toString();   // shares the stored text
    // Counted over the bytes (a character starts at every byte that is no continuation byte), so a broken
    // sequence never carries the count past the end.
    const char* const start = text.toRawUTF8();
    const char* p = start;
    for (int count = 0; *p != 0; ++p)
        if ((static_cast<unsigned char> (*p) & 0xc0) != 0x80 && count++ == maxChars)
        {
            wasCut = true;
            return juce::String::fromUTF8 (start, (int) (p - start)) + juce::String::fromUTF8 ("\xe2\x80\xa6");
        }
    return text;
}

bool ValueTreeInspector::readsAsNonFiniteNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    const char* start = utf8.c_str();
    char* end = nullptr;
    const double number = std::strtod (start, &end);
    return end != start && ! std::isfinite (number);
}

//==============================================================================
ValueTreeInspector::ValueTreePropertyEditor::ValueTreePropertyEditor()
    : notEditableValue ("not editable")
{
    setOpaque (true);   // it fills its area, so nothing behind it is painted
}

ValueTreeInspector::ValueTreePropertyEditor::~ValueTreePropertyEditor() = default;

void ValueTreeInspector::ValueTreePropertyEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, false).brighter (0.5f));
}

//==============================================================================
ValueTreeInspector::ValueTreeInspector (juce::ValueTree& inspected)
    : selfToken (std::make_shared<ValueTreeInspector*> (this))
{
    setOpaque (true);
    layout.setItemLayout (0, -0.1, -0.9, -0.5);
    layout.setItemLayout (1, 4, 4, 4);
    layout.setItemLayout (2, -0.1, -0.9, -0.5);
    addAndMakeVisible (treeView);
    addAndMakeVisible (resizerBar);
    addAndMakeVisible (propertyEditor);

    if (inspected.isValid())
    {
        tree = &inspected;
        rootItem = std::make_unique<ValueTreeItem> (*this, inspected);
        treeView.setRootItem (rootItem.get());
        tree->addListener (this);
    }
}

ValueTreeInspector::~ValueTreeInspector()
{
    selfToken.reset();
    if (tree != nullptr)
        tree->removeListener (this);
    treeView.setRootItem (nullptr);
    rootItem.reset();
    propertyEditor.clear();
}

// The inspector is opaque, so its window paints nothing behind it: it gives the tree's part (the tree view is
// transparent) and the resizer bar's the window's background itself, and the property editor paints its own
// part, each pixel once.
void ValueTreeInspector::paint (juce::Graphics& g)
{
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        g.fillAll (window->getBackgroundColour());
    else
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void ValueTreeInspector::resized()
{
    juce::Component* parts[] = { &treeView, &resizerBar, &propertyEditor };
    layout.layOutComponents (parts, 3, 0, 0, getWidth(), getHeight(), true, true);
}

void ValueTreeInspector::valueTreeRedirected (juce::ValueTree& redirected)
{
    if (tree == nullptr || &redirected != tree)
        return;
    juce::MessageManager::callAsync (
        [token = std::weak_ptr<ValueTreeInspector*> (selfToken)]
        {
            const auto self = token.lock();
            if (self == nullptr)
                return;
            auto& inspector = **self;
            const auto openness = inspector.treeView.getOpennessState (false);   // kept for the new tree
            inspector.treeView.setRootItem (nullptr);
            inspector.rootItem = std::make_unique<ValueTreeItem> (inspector, *inspector.tree);
            if (openness != nullptr)
                inspector.rootItem->restoreOpennessState (*openness);   // items made while no view listens
            inspector.treeView.setRootItem (inspector.rootItem.get());
        });
}

//==============================================================================
ValueTreeInspector::PendingItems::~PendingItems()
{
    stopTimer();
}

void ValueTreeInspector::PendingItems::add (ValueTreeItem& item)
{
    enqueue (item, &ValueTreeItem::scheduled, items);
}

void ValueTreeInspector::PendingItems::remove (ValueTreeItem& item)
{
    dequeue (item, &ValueTreeItem::scheduled, items);
}

void ValueTreeInspector::PendingItems::check (ValueTreeItem& item)
{
    enqueue (item, &ValueTreeItem::checkDue, checks);
}

void ValueTreeInspector::PendingItems::forget (ValueTreeItem& item)
{
    remove (item);
    dequeue (item, &ValueTreeItem::checkDue, checks);
}

void ValueTreeInspector::PendingItems::enqueue (ValueTreeItem& item, bool ValueTreeItem::*queued,
                                                std::vector<ValueTreeItem*>& queue)
{
    if (item.*queued)
        return;
    item.*queued = true;
    queue.push_back (&item);
    if (! isTimerRunning())
        startTimer (1);
}

void ValueTreeInspector::PendingItems::dequeue (ValueTreeItem& item, bool ValueTreeItem::*queued,
                                                std::vector<ValueTreeItem*>& queue)
{
    if (! (item.*queued))
        return;
    item.*queued = false;
    queue.erase (std::find (queue.begin(), queue.end(), &item));
    stopWhenIdle();
}

void ValueTreeInspector::PendingItems::stopWhenIdle()
{
    if (items.empty() && checks.empty())
        stopTimer();
}

void ValueTreeInspector::PendingItems::timerCallback()
{
    // Checks first (one may make an item's sub-items again, and so what is pending), each item once; a check
    // that makes items again deletes the sub-items, which leave the list themselves.
    while (! checks.empty())
    {
        auto* item = checks.front();
        checks.erase (checks.begin());
        item->checkDue = false;
        item->checkSubItems();
    }

    // A slice of about 5 ms of item making per turn, oldest first: the view's layout and paint of the new rows
    // follow in turns of their own.
    const double deadline = juce::Time::getMillisecondCounterHiRes() + 5.0;
    while (! items.empty())
    {
        auto* item = items.front();
        if (! item->makePendingSubItems (deadline))
            return;
        item->scheduled = false;
        items.erase (items.begin());
    }
    stopWhenIdle();
}

//==============================================================================
ValueTreeInspector::ValueTreeItem::ValueTreeItem (ValueTreeInspector& inspector, juce::ValueTree node)
    : owner (inspector), tree (std::move (node)), found (true)
{
}

ValueTreeInspector::ValueTreeItem::ValueTreeItem (ValueTreeInspector& inspector, int indexInParent)
    : owner (inspector), indexHint (indexInParent)
{
}

ValueTreeInspector::ValueTreeItem::~ValueTreeItem()
{
    owner.pendingItems.forget (*this);
    if (following)
        tree.removeListener (this);
    clearSubItems();
}

void ValueTreeInspector::ValueTreeItem::itemOpennessChanged (bool isNowOpen)
{
    if (! isNowOpen)
        return;   // the items stay and follow the node; what is pending waits for the next opening
    if (! following)
    {
        getNode();
        following = true;
        tree.addListener (this);
    }
    owner.pendingItems.remove (*this);
    makePendingSubItems (std::numeric_limits<double>::infinity());
}

void ValueTreeInspector::ValueTreeItem::makeSubItem (int index)
{
    addSubItem (new ValueTreeItem (owner, index), index);
}

bool ValueTreeInspector::ValueTreeItem::makePendingSubItems (double deadlineMs)
{
    if (! isOpen())
        return true;   // made when it is opened again
    const auto& node = getNode();
    for (int made = 1; getNumSubItems() < node.getNumChildren(); ++made)
    {
        makeSubItem (getNumSubItems());
        if (made % 64 == 0 && juce::Time::getMillisecondCounterHiRes() >= deadlineMs)
            return getNumSubItems() == node.getNumChildren();
    }
    return true;
}

void ValueTreeInspector::ValueTreeItem::schedulePendingSubItems()
{
    if (isOpen() && getNumPendingSubItems() > 0)
        owner.pendingItems.add (*this);
}

const juce::ValueTree& ValueTreeInspector::ValueTreeItem::getNode() const
{
    if (! found)
    {
        // Sub-items stand in child order, so the item's place among its parent's items is its node's place.
        auto* parent = dynamic_cast<ValueTreeItem*> (getParentItem());
        const int place = placeInParent();
        if (parent != nullptr && place >= 0)
        {
            tree = parent->getNode().getChild (place);
            found = tree.isValid();
        }
    }
    return tree;
}

int ValueTreeInspector::ValueTreeItem::placeInParent() const
{
    auto* parent = getParentItem();
    if (parent == nullptr)
        return -1;
    // Items are usually asked for in order and move by one place at a time: look near the last place first.
    const int count = parent->getNumSubItems();
    for (int distance = 0; distance < count; ++distance)
    {
        for (const int index : { indexHint + distance, indexHint - distance })
            if (index >= 0 && index < count && parent->getSubItem (index) == this)
            {
                indexHint = index;
                return index;
            }
        if (indexHint + distance >= count && indexHint - distance < 0)
            break;
    }
    return -1;
}

bool ValueTreeInspector::ValueTreeItem::standsFor (const juce::ValueTree& node, bool allMade)
{
    if (found)
        return tree == node;
    if (! allMade)
        return false;
    if (auto* parent = dynamic_cast<ValueTreeItem*> (getParentItem()))
        owner.pendingItems.check (*parent);
    return true;
}

void ValueTreeInspector::ValueTreeItem::checkSubItems()
{
    const int made = getNumSubItems();
    bool mirrored = made <= tree.getNumChildren();
    for (int i = 0; mirrored && i < made; ++i)
    {
        const auto* item = static_cast<const ValueTreeItem*> (getSubItem (i));
        mirrored = ! item->found || item->tree == tree.getChild (i);
    }
    if (! mirrored)
        refreshSubItems();
}

juce::String ValueTreeInspector::ValueTreeItem::getUniqueName() const
{
    if (! found)
    {
        if (getParentItem() == nullptr)
            return "root";
        return juce::String (placeInParent());
    }
    const auto parent = tree.getParent();
    if (! parent.isValid())
        return "root";
    // Children are usually asked for in order and move by one place at a time: look near the last place first.
    const int count = parent.getNumChildren();
    for (int distance = 0; distance < count; ++distance)
    {
        for (const int index : { indexHint + distance, indexHint - distance })
            if (index >= 0 && index < count && parent.getChild (index) == tree)
            {
                indexHint = index;
                return juce::String (index);
            }
        if (indexHint + distance >= count && indexHint - distance < 0)
            break;
    }
    return "-1";
}

juce::String ValueTreeInspector::ValueTreeItem::getPropertyText() const
{
    const auto& node = getNode();
    juce::String text;
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto name = node.getPropertyName (i);
        bool cut = false;
        if (i > 0)
            text << ",";
        text << " " << name.toString() << "=" << shownText (node[name], maxValueChars, cut);
        bool rowCut = false;
        const auto row = shownText (text, maxRowChars, rowCut);
        if (rowCut)
            return row;
    }
    return text;
}

void ValueTreeInspector::ValueTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    const juce::Font font;
    const auto type = getNode().getType().toString();
    if (isSelected())
        g.fillAll (juce::Colour (0x80ffff00));
    g.setFont (font);
    g.setColour (juce::Colours::white);
    g.drawText (type, 0, 0, width, height, juce::Justification::left, false);
    const int x = (int) font.getStringWidthFloat (type) + 16;
    g.drawText (getPropertyText(), x, 0, width - x, height, juce::Justification::left, true);
}

void ValueTreeInspector::ValueTreeItem::itemSelectionChanged (bool isNowSelected)
{
    if (! isNowSelected)
        return;
    auto node = getNode();
    auto& propertyEditor = owner.propertyEditor;
    propertyEditor.clear();
    propertyEditor.tree = node;

    juce::Array<juce::PropertyComponent*> rows;
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto name = node.getPropertyName (i);
        const auto& value = node[name];
        if (value.isObject())
        {
            auto* row = new juce::TextPropertyComponent (propertyEditor.notEditableValue, name.toString(),
                                                         maxValueChars, false, false);
            row->setEnabled (false);
            rows.add (row);
        }
        else if (value.isBool())
        {
            rows.add (new juce::BooleanPropertyComponent (node.getPropertyAsValue (name, nullptr), name.toString(), {}));
        }
        else
        {
            bool cut = false;
            shownText (value, maxValueChars, cut);
            rows.add (new juce::TextPropertyComponent (juce::Value (new PropertyTextSource (node, name)),
                                                       name.toString(), maxValueChars, false, ! cut));
        }
    }
    propertyEditor.addProperties (rows, 0);
}

ValueTreeInspector::ValueTreeItem* ValueTreeInspector::ValueTreeItem::subItemAt (int index) const
{
    return dynamic_cast<ValueTreeItem*> (getSubItem (index));
}

void ValueTreeInspector::ValueTreeItem::refreshSubItems()
{
    const auto openness = getOpennessState();
    owner.pendingItems.remove (*this);
    clearSubItems();
    if (isOpen())
        makePendingSubItems (std::numeric_limits<double>::infinity());
    if (openness != nullptr)
        restoreOpennessState (*openness);
}

// The node's listener hears its own changes and those of every node below it. Only an item that has made its
// sub-items listens, and the parent of every item is such an item, so changes to a child's properties arrive
// here as well.
void ValueTreeInspector::ValueTreeItem::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier&)
{
    if (changed == tree)
        repaintItem();
    else if (isOpen() && areAllParentsOpen() && changed.getParent() == tree)
        if (auto* view = getOwnerView())
            view->repaint();   // a child's row; one coalesced repaint however many change
}

// The sub-items are the items of the node's first children; the rest are pending. A change among the first
// children changes the items at once, one in the pending ones only what is pending.
void ValueTreeInspector::ValueTreeItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != tree)
        return;
    const int count = tree.getNumChildren();
    const int made = getNumSubItems();
    const int index = tree.getChild (count - 1) == child ? count - 1 : tree.indexOf (child);
    if (index < 0 || made > count - 1)
        refreshSubItems();
    else if (index < made)
        makeSubItem (index);
    else
        schedulePendingSubItems();
}

void ValueTreeInspector::ValueTreeItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child,
                                                                int index)
{
    if (parent != tree)
        return;
    const int made = getNumSubItems();
    if (index >= made && made <= tree.getNumChildren())
        return;   // it was still pending
    auto* item = subItemAt (index);
    if (item != nullptr && item->standsFor (child, made == tree.getNumChildren() + 1)
        && made <= tree.getNumChildren() + 1)
        removeSubItem (index);
    else
        refreshSubItems();
}

void ValueTreeInspector::ValueTreeItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex,
                                                                     int newIndex)
{
    if (parent != tree)
        return;
    const int made = getNumSubItems();
    if (made > tree.getNumChildren() || oldIndex == newIndex)
        return refreshSubItems();   // a sort tells only that the order changed
    auto* item = subItemAt (oldIndex);
    if (oldIndex >= made && newIndex >= made)
        return;   // both places among the pending children
    if (oldIndex < made
        && (item == nullptr || ! item->standsFor (tree.getChild (newIndex), made == tree.getNumChildren())))
        return refreshSubItems();
    if (oldIndex < made && newIndex < made)
    {
        removeSubItem (oldIndex, false);
        addSubItem (item, newIndex);
    }
    else if (oldIndex < made)
    {
        removeSubItem (oldIndex);   // moved among the pending children: its item comes again in its turn
        schedulePendingSubItems();
    }
    else
    {
        makeSubItem (newIndex);   // a pending child moved among the made ones
    }
}

void ValueTreeInspector::ValueTreeItem::valueTreeRedirected (juce::ValueTree& redirected)
{
    if (redirected == tree)
        refreshSubItems();
}
