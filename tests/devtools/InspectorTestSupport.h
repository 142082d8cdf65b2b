#pragma once
// Finding the rows of a property panel and typing into them the way a developer does: a click opens the row's
// text editor, the text is typed and Return commits it.
#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qotest
{
/** The first descendant of `parent` of type T whose name is `name` (any name when empty). */
template <typename T>
T* findChild (juce::Component& parent, const juce::String& name = {})
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            if (name.isEmpty() || found->getName() == name)
                return found;
        if (auto* deeper = findChild<T> (*child, name))
            return deeper;
    }
    return nullptr;
}

/** The text label of a text row. */
inline juce::Label* labelOf (juce::PropertyComponent& row)
{
    return findChild<juce::Label> (row);
}

/** Clicks a text row, types the text and presses Return; then lets the value notifications arrive. */
inline void typeIntoRow (RealInput& input, juce::PropertyComponent& row, const juce::String& text)
{
    auto* label = labelOf (row);
    input.click (*label);
    input.settle();
    input.key (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    input.type (text);
    input.key (juce::KeyPress (juce::KeyPress::returnKey));
    input.settle();
    pumpMessages (30);
}
}   // namespace qotest
