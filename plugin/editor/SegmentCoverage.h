#pragma once
// Anti-aliased drawing of thick straight segments straight into premultiplied ARGB pixels. A layer's segments are
// rectangles, and a pixel gets the share of its area that their union covers: where rectangles overlap, the
// overlap counts once, so a polyline's joints and a zoomed-out curve's stacked segments look as heavy as the shape
// they draw. Each pixel row is cut by subScanlines horizontal lines; on each, the rectangles crossing it give x
// intervals that are merged, and every merged interval adds its exact horizontal coverage, fractional ends
// included, to the row. A pixel's coverage depends only on the segments and its own position, never on the area
// drawn: an area drawn in pieces (strips) gets the same bytes as the whole area drawn at once.
#include <cstdint>
#include <vector>

namespace QO
{
class SegmentCoverage
{
public:
    /** Horizontal lines per pixel row at which the union is measured. */
    static constexpr int subScanlines = 16;
    /** The coverage of a fully covered pixel (fixed point): each line adds at most fullCoverage / subScanlines. */
    static constexpr int32_t fullCoverage = 1 << 16;

    /** Starts a layer over columns [left, left + width) and rows [top, top + height). */
    void begin (int left, int top, int width, int height);

    /** Adds the rectangle around the segment from a to b: halfWidth to each side of it, lengthened by extension
        beyond each end. A segment of no length, or not finite, adds nothing. */
    void addSegment (double ax, double ay, double bx, double by, double halfWidth, double extension);

    /** Blends a premultiplied ARGB colour (as juce::PixelARGB holds it) over the area's pixels by the share of
        each pixel the union of the layer's rectangles covers, and empties the layer. pixels points at the area's
        top-left pixel. */
    void composite (uint32_t* pixels, int strideInPixels, uint32_t premultipliedColour);

    /** Blends a premultiplied colour over a pixel at a coverage level of 0 to 255, as the framework's fills do. */
    static uint32_t blend (uint32_t pixel, uint32_t colour, uint32_t level) noexcept;

private:
    /** A rectangle as two slabs: |(p - centre) . along| <= halfLength and |(p - centre) . across| <= halfWidth. */
    struct Rectangle
    {
        double cx, cy, ux, uy, halfLength, halfWidth;
        double lowX, highX, lowY, highY;
        int firstRow, lastRow;
    };
    struct Interval
    {
        double from, to;
    };

    bool intervalAt (const Rectangle&, double y, Interval&) const noexcept;
    void addInterval (double from, double to) noexcept;

    int left = 0, top = 0, width = 0, height = 0;
    std::vector<Rectangle> rectangles;
    std::vector<int32_t> row;          // per pixel, the coverage of the row being measured
    std::vector<int32_t> runs;         // per pixel, the change of fully covered lines from the pixel before
    std::vector<uint32_t> order, active;
    std::vector<Interval> intervals;
};
}   // namespace QO
