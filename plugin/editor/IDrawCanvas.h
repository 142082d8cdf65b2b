#pragma once
// What the pencil and eraser input layer hands its canvas: finished gestures in the layer's own pixels, with the
// layer's area (0, 0, width, height). Message thread only.
#include <juce_graphics/juce_graphics.h>

namespace QO
{
class IDrawCanvas
{
public:
    virtual ~IDrawCanvas() = default;
    /** A finished pencil stroke: its accepted points, in drag order (possibly one, or none). */
    virtual void drawPathInput (juce::Rectangle<int> area, const juce::Array<juce::Point<float>>& points) = 0;
    /** A finished eraser sweep over the horizontal pixel span xRange. */
    virtual void eraseRangeInput (juce::Rectangle<int> area, juce::Range<int> xRange) = 0;
    /** Whether gestures are taken now: while they are not, the layer draws no stroke and hands over none. */
    virtual bool takesInput() { return true; }
};
}   // namespace QO
