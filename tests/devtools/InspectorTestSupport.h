#pragma once
// Finding the rows of a property panel and typing into them the way a developer does: a click opens the row's
// text editor, the text is typed and Return commits it; and a root for the component inspector to inspect.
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

/** The inspected root: a panel of children, each with something to show. */
struct InspectedRoot : juce::Component
{
    InspectedRoot()
    {
        for (auto* c : { &box, &zeroWidth, &overhanging, &hidden })
            addAndMakeVisible (*c);
        addAndMakeVisible (first);
        addAndMakeVisible (second);
        hidden.setVisible (false);
        box.setComponentID ("box-id");
        setSize (400, 300);
        box.setBounds (20, 30, 100, 60);
        zeroWidth.setBounds (10, 10, 0, 20);
        overhanging.setBounds (380, 10, 50, 20);
        hidden.setBounds (10, 200, 40, 20);
        first.setBounds (150, 150, 100, 24);
        second.setBounds (150, 200, 100, 24);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::Component box { "box" }, zeroWidth { "zero" }, overhanging { "over" }, hidden { "hidden" };
    juce::TextEditor first { "first" }, second { "second" };
};
}   // namespace qotest
