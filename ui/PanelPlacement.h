#pragma once
// Where the editor's floating panels go when their window changes size or one is moved onto the other: kept inside
// the window as it shrinks, and the lyric panel kept clear of the controller panel. Rectangles in the coordinates
// of the panels' parent.
#include <juce_graphics/juce_graphics.h>

namespace QO::PanelPlacement
{
/** A panel's bounds after its parent's area went from `before` to `after`: a panel that lay wholly inside stays
    wholly inside where it fits, and one that a drag left partly outside gets no further outside. Only moves it. */
juce::Rectangle<int> keptInside (juce::Rectangle<int> panel, juce::Rectangle<int> before, juce::Rectangle<int> after);

/** `panel` moved clear of `obstacle` within `area`: where they overlap, the nearest place beside the obstacle
    (right, left, below or above) that lies inside the area and overlaps nothing; where the area has no such place,
    the place inside it that overlaps the obstacle least. A panel already clear stays where it is. */
juce::Rectangle<int> clearOf (juce::Rectangle<int> panel, juce::Rectangle<int> obstacle, juce::Rectangle<int> area);
}   // namespace QO::PanelPlacement
