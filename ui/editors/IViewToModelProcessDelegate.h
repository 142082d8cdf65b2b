#pragma once
// What the pitch canvas asks of the pitch editor's model: it hands over finished pencil strokes and eraser
// spans with the view range it drew with, holds and reads the edit tree and asks whether the model is busy.
// Message thread only.
#include "ui/editors/ViewRange.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace QO
{
class IViewToModelProcessDelegate
{
public:
    virtual ~IViewToModelProcessDelegate() = default;
    /** A finished pencil stroke: points in canvas pixels (x from the left edge, y downwards); of the bounds
        only the width and height are used. */
    virtual void processDrawnPath (juce::Rectangle<int> canvasBounds, const juce::Array<juce::Point<float>>& points,
                                   ViewRange viewRange) = 0;
    /** A finished eraser sweep over the horizontal pixel span (start, end). */
    virtual void processErasedRange (juce::Rectangle<int> canvasBounds, juce::Range<int> erasedPixels,
                                     ViewRange viewRange) = 0;
    /** The edit tree "pitch_edit_sequence_state": one "PitchSequenceEditData" child holding one
        "pitch_element" per frame ("index", "pitch_cent", "edited"). Read it only while the model is idle. */
    virtual const juce::ValueTree& getEditorDataSet() = 0;
    /** A canvas holds the edit tree from its construction to its destruction. A model may keep the tree's
        elements only while a canvas holds it, and build them again when the tree is next asked for. */
    virtual void holdEditorDataSet() {}
    virtual void releaseEditorDataSet() {}
    virtual bool isBusyProcessing() = 0;
    /** Whether strokes and erasures are taken now; a layer that draws them shows none while they are not. */
    virtual bool takesEdits() { return true; }
};
}   // namespace QO
