#pragma once
// Component bounds as UI-state text: "x y width height" in decimal. Stored panel positions are read back with
// boundsFromString, which takes any text: a field that is missing, empty, not a number or beyond the int range
// reads 0.
#include <juce_graphics/juce_graphics.h>

namespace QO
{
juce::String boundsToString (juce::Rectangle<int> bounds);
juce::Rectangle<int> boundsFromString (const juce::String& text);
}   // namespace QO
