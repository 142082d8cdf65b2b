/*
 * Turns mouse drags into a pencil stroke or an eraser span and hands the result to the canvas when
 * the button is released. The first drag event, not the press, creates the stroke; later ones from
 * the same input source go through add, which filters points and extends the outline. The preview
 * and the eraser's span are read from that outline, the pencil's result from the point list.
 * inputMode is looked up afresh at each step.
 */
#include "plugin/editor/DrawPathInputComonent.h"

#include "ui/ResourceImage.h"

#include <cmath>

namespace QO
{
namespace
{
/** A cursor from a 48 x 48 picture shown at 24 x 24. */
juce::MouseCursor cursorOf (const juce::Image& image, int hotSpotX, int hotSpotY)
{
    if (! image.isValid())
        return {};
    return juce::MouseCursor (juce::ScaledImage (image, 2.0), { hotSpotX, hotSpotY });
}

const juce::PathStrokeType previewStroke (DrawPathInputComonent::segmentThickness, juce::PathStrokeType::mitered,
                                          juce::PathStrokeType::butt);
}   // namespace

DrawPathInputComonent::DrawPathInputComonent (IDrawCanvas& c)
    : canvas (c)
    , pencilImage (resourceImage ("qo_pitch_pencil_png"))
    , eraserImage (resourceImage ("qo_pitch_eraser_png"))
    , pencilCursor (cursorOf (pencilImage, 2, 20))
    , eraserCursor (cursorOf (eraserImage, 2, 4))
{
}

DrawPathInputComonent::~DrawPathInputComonent() = default;

// A stroke in progress is kept: its next preview and its mouse-up follow the new mode. The whole
// component is repainted because the two modes' previews cover different areas.
void DrawPathInputComonent::setInputMode (int mode)
{
    inputMode = mode;
    repaint();
}

juce::Array<juce::Point<float>> DrawPathInputComonent::getStrokePoints() const
{
    return stroke != nullptr ? stroke->points : juce::Array<juce::Point<float>>();
}

juce::Rectangle<int> DrawPathInputComonent::getPreviewBounds() const
{
    return previewBoundsOf (stroke.get());
}

void DrawPathInputComonent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && onRightClick)
        onRightClick();
}

void DrawPathInputComonent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    if (! canvas.takesInput())
    {
        // No edit is taken now (another song is on its way): the tool draws nothing, and a stroke begun goes.
        if (stroke != nullptr)
        {
            // The bounds come from the stroke, so they are asked for before it is deleted.
            repaint (previewBoundsOf (stroke.get()));
            stroke.reset();
        }
        return;
    }
    // Only what changed of the preview is repainted: on a long song a whole-canvas repaint per mouse event is
    // too slow. The pencil's preview gains at most the new segment; the eraser's band moves from its old bounds
    // to its new ones; a replaced stroke's preview goes.
    const auto before = previewBoundsOf (stroke.get());
    if (stroke != nullptr && stroke->source == e.source)
    {
        // add overwrites lastAccepted, so the new segment's starting point is saved first.
        const auto from = stroke->lastAccepted;
        const int accepted = stroke->points.size();
        add (*stroke, e.position);
        if (stroke->points.size() == accepted)
            return;
        // The first accepted point adds no segment, so the pencil has nothing to repaint for it.
        // The margin of 4 pixels (1.5 * 2 + 1) covers the line's thickness and corners.
        if (inputMode == 1 && accepted > 0)
            repaint (juce::Rectangle<float> (from, e.position).expanded (segmentThickness * 2.0f + 1.0f)
                         .getSmallestIntegerContainer());
        else if (inputMode == 2)
            repaint (before.getUnion (previewBoundsOf (stroke.get())));
        return;
    }
    stroke.reset (new Stroke { e.source, {}, {}, {} });
    stroke->outline.startNewSubPath (e.position);
    add (*stroke, e.position);
    repaint (before.getUnion (previewBoundsOf (stroke.get())));
}

// Takes a point only when it lies more than one pixel from the last accepted one, not from the
// last event, so slow movement adds up: after (10, 10), (10.6, 10) is dropped and (11.2, 10) is
// taken, its distance being 1.2.
void DrawPathInputComonent::add (Stroke& s, juce::Point<float> p)
{
    const auto d = std::hypot (p.x - s.lastAccepted.x, p.y - s.lastAccepted.y);
    if (! (d > 1.0f))
        return;
    // The first point only sets where the next segment begins.
    if (s.lastAccepted != juce::Point<float>())
        s.outline.addLineSegment ({ s.lastAccepted, p }, segmentThickness);
    s.lastAccepted = p;
    s.points.add (p);
}

// Only x counts, and the minimum with the absolute difference makes the direction irrelevant: end
// points at x 120 and 80 give start 80 and length 40 in either order.
juce::Range<float> DrawPathInputComonent::eraserSpan (const juce::Path& outline)
{
    const auto identity = juce::AffineTransform();
    const float tolerance = 0.6f;
    const auto s = outline.getPointAlongPath (0.0f, identity, tolerance);
    const auto e = outline.getPointAlongPath (outline.getLength (identity, tolerance), identity, tolerance);
    const float start = std::min (s.x, e.x);
    return { start, start + std::abs (s.x - e.x) };
}

juce::Rectangle<int> DrawPathInputComonent::previewBoundsOf (const Stroke* s) const
{
    if (s == nullptr)
        return {};
    if (inputMode == 1)
    {
        // The stroked outline reaches at most half the thickness, and a mitre's corner, beyond the path.
        return s->outline.getBounds().expanded (segmentThickness * 2.0f + 1.0f).getSmallestIntegerContainer();
    }
    if (inputMode == 2)
    {
        const auto span = eraserSpan (s->outline);
        // Truncated just as in paint, so the repainted area and the filled band agree: 10.6 to
        // 20.4 covers pixels 10 to 19.
        const int x1 = (int) span.getStart(), x2 = (int) span.getEnd();
        return { x1, 0, std::max (0, x2 - x1), getHeight() };
    }
    return {};
}

void DrawPathInputComonent::mouseUp (const juce::MouseEvent& e)
{
    // A click without a drag has no stroke, and a release from another source leaves the current
    // stroke running.
    if (stroke == nullptr || stroke->source != e.source)
    {
        repaint();
        return;
    }
    stroke->outline.closeSubPath();
    const auto area = getLocalBounds();
    if (inputMode == 1)
    {
        canvas.drawPathInput (area, stroke->points);
    }
    else if (inputMode == 2)
    {
        const auto span = eraserSpan (stroke->outline);
        // Nearest integers, halves to even (the default rounding mode).
        const int start = (int) std::nearbyint (span.getStart());
        // Start and length are rounded separately: 10.6 to 20.4 gives 11 and 10, thus the range 11
        // to 21.
        const int length = (int) std::nearbyint (span.getLength());
        canvas.eraseRangeInput (area, { start, start + length });
    }
    stroke.reset();
    repaint();
}

juce::MouseCursor DrawPathInputComonent::getMouseCursor()
{
    if (inputMode == 1)
        return pencilCursor;
    if (inputMode == 2)
        return eraserCursor;
    return juce::Component::getMouseCursor();
}

void DrawPathInputComonent::paint (juce::Graphics& g)
{
    if (stroke == nullptr)
        return;
    if (inputMode == 1)
    {
        g.setColour (juce::Colour (strokeColour));
        g.strokePath (stroke->outline, previewStroke);
    }
    else if (inputMode == 2)
    {
        const auto span = eraserSpan (stroke->outline);
        const int x1 = (int) span.getStart(), x2 = (int) span.getEnd();
        g.setColour (juce::Colour (eraserColour));
        g.fillRect (x1, 0, std::max (0, x2 - x1), getHeight());
    }
}
}   // namespace QO
