#pragma once
// Where the editor's floating panels go when their window changes size or one is moved onto the other: kept inside
// the window as it shrinks, and the lyric panel kept clear of the controller panel. Rectangles in the coordinates
// of the panels' parent.
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace QO::PanelPlacement
{
/** A panel's bounds after its parent's area went from `before` to `after`: a panel that lay wholly inside stays
    wholly inside where it fits, and one that a drag left partly outside gets no further outside. Only moves it. */
juce::Rectangle<int> keptInside (juce::Rectangle<int> panel, juce::Rectangle<int> before, juce::Rectangle<int> after);

/** Which side of `obstacle` a panel stands on: the side across which the gap between them is widest (touching
    counts), or none while they overlap. */
enum class Side
{
    none,
    right,
    left,
    below,
    above
};
Side sideOf (juce::Rectangle<int> panel, juce::Rectangle<int> obstacle);
Side opposite (Side side);

/** The panel moved across one axis only, so that it stands right against the obstacle on that side. */
juce::Rectangle<int> besideOn (juce::Rectangle<int> panel, juce::Rectangle<int> obstacle, Side side);

/** The panel moved the least so that it lies inside the area (a panel larger than the area keeps to its top-left
    corner). */
juce::Rectangle<int> movedInside (juce::Rectangle<int> panel, juce::Rectangle<int> area);

/** The place nearest to `panel`'s for a panel of its size that overlaps none of the obstacles (the window's
    tools, another panel): wholly inside `area` where there is one; where there is none, up to `standOut` past the
    area's right and bottom edges, the place that leaves the least of the panel outside (then the nearest). Never
    past the area's left or top edge. Empty where no place is clear. Touching edges do not overlap. */
std::optional<juce::Rectangle<int>> clearPlace (juce::Rectangle<int> panel,
                                                const std::vector<juce::Rectangle<int>>& obstacles,
                                                juce::Rectangle<int> area, juce::Point<int> standOut = {});

/** `panel` moved clear of `obstacle` within `area`: where they overlap, the nearest place beside the obstacle
    (right, left, below or above) that lies inside the area and overlaps nothing; where the area has no such place,
    the place inside it that overlaps the obstacle least. A panel already clear stays where it is. */
juce::Rectangle<int> clearOf (juce::Rectangle<int> panel, juce::Rectangle<int> obstacle, juce::Rectangle<int> area);
}   // namespace QO::PanelPlacement
