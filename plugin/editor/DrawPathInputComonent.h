#pragma once
// The pitch editor's input layer: it lies over the canvas, draws nothing while idle and turns mouse gestures
// into edits. With the pencil (mode 1) a left drag becomes a stroke whose accepted points reach the canvas on
// mouse-up; with the eraser (mode 2) a drag becomes a horizontal pixel span. During the drag it paints a live
// preview (the stroke's outline, or the erased band). A right press asks the owner for the context menu.
#include "plugin/editor/IDrawCanvas.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace QO
{
class DrawPathInputComonent : public juce::Component
{
public:
    static constexpr juce::uint32 strokeColour = 0xfff5b32c;
    static constexpr juce::uint32 eraserColour = 0x99ffffff;
    static constexpr float segmentThickness = 1.5f;

    explicit DrawPathInputComonent (IDrawCanvas& canvas);
    ~DrawPathInputComonent() override;

    /** Called on every right-button press; set by the owner. */
    std::function<void()> onRightClick;

    /** 1 pencil, 2 eraser; any other value draws and hands over nothing. Repaints. */
    void setInputMode (int mode);
    int getInputMode() const noexcept { return inputMode; }

    /** The accepted points of the stroke being drawn (empty when idle). */
    juce::Array<juce::Point<float>> getStrokePoints() const;
    /** Where the preview of the stroke being drawn paints (empty when idle). */
    juce::Rectangle<int> getPreviewBounds() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;

    /** The cursors of the two tools (made once). */
    const juce::MouseCursor& getPencilCursor() const noexcept { return pencilCursor; }
    const juce::MouseCursor& getEraserCursor() const noexcept { return eraserCursor; }

private:
    struct Stroke
    {
        juce::MouseInputSource source;
        juce::Path outline;
        juce::Point<float> lastAccepted;   ///< (0, 0): no point accepted yet
        juce::Array<juce::Point<float>> points;
    };

    void add (Stroke& stroke, juce::Point<float> p);
    /** The eraser's span of the outline as it stands: from its start to the start of its last segment. */
    static juce::Range<float> eraserSpan (const juce::Path& outline);
    juce::Rectangle<int> previewBoundsOf (const Stroke* stroke) const;

    std::unique_ptr<Stroke> stroke;
    IDrawCanvas& canvas;
    int inputMode = 1;
    juce::Image pencilImage, eraserImage;
    juce::MouseCursor pencilCursor, eraserCursor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrawPathInputComonent)
};
}   // namespace QO
