#pragma once
// The four ranges of the musical view that the pitch canvas draws with and hands, by value, with every pencil
// stroke and eraser span, so the model maps pixels to time and pitch exactly as the canvas drew them.
#include <juce_core/juce_core.h>

namespace QO
{
struct ViewRange
{
    juce::Range<double> totalTimeRange;     ///< seconds; carried along, not used for mapping
    juce::Range<double> visibleTimeRange;   ///< seconds: the canvas's left and right edges
    juce::Range<double> totalPitchRange;    ///< cents: min and max of the scrollable area
    /** Cents measured from the total minimum, growing downwards: the pitch at the canvas's top edge is
        max − (start − min), at its bottom edge max − (end − min). */
    juce::Range<double> visibleVerticalRange;
};
}   // namespace QO
