#pragma once
// Anti-aliased drawing of thick straight segments straight into premultiplied ARGB pixels. A layer's segments are
// rectangles, and a pixel gets the share of its area that their union covers: where rectangles overlap, the
// overlap counts once, so a polyline's joints and a zoomed-out curve's stacked segments look as heavy as the shape
// they draw. Each pixel row is cut by subScanlines horizontal lines; on each, the rectangles crossing it give x
// intervals that are merged, and every merged interval adds its exact horizontal coverage, fractional ends
// included, to the row. Pixels that rectangles cover whole over the row's full height are known full without
// lines, and lines are measured only for the rectangles that reach the other pixels. A pixel's coverage depends only on the segments and its own position, never on the area
// drawn: an area drawn in pieces (strips) gets the same bytes as the whole area drawn at once.
#include <algorithm>
#include <atomic>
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

    /** Whether rows are measured four lines to a register (with AVX2, where the processor has it) or two (SSE2);
        the pixels are the same either way. The processor decides, and tests try both; returns whether the wide
        way is now taken. */
    static bool useWideLines (bool wide) noexcept;

    /** Blends a premultiplied colour over a pixel at a coverage level of 0 to 255, as the framework's fills do. */
    static uint32_t blend (uint32_t pixel, uint32_t colour, uint32_t level) noexcept;

private:
    /** A rectangle as two slabs: |(p - centre) . along| <= halfLength and |(p - centre) . across| <= halfWidth. On
        a horizontal line at y, with d = y - cy, the slabs bound x - cx to [fromA + kA d, toA + kA d] and
        [fromB + kB d, toB + kB d] (a slab whose normal has no x component bounds nothing in x: its bounds are
        infinite). */
    struct Rectangle
    {
        double cx, cy;
        double fromA, toA, kA, fromB, toB, kB;
        double lowX, highX, lowY, highY;
        double firstColumn, endColumn;   // floor (lowX) and ceil (highX), from the area's left column
        int firstRow, lastRow;

        double fromAt (double d) const noexcept { return std::max (fromA + kA * d, fromB + kB * d); }
        double toAt (double d) const noexcept { return std::min (toA + kA * d, toB + kB * d); }
    };
    struct Interval
    {
        double from, to;
    };

    void addInterval (double from, double to) noexcept;
    /** Adds the union of one line's intervals: each run of overlapping or touching ones once. */
    void addUnion (Interval* list, size_t count) noexcept;
    /** Merges the intervals into disjoint runs of overlapping or touching ones, in order, written over the front
        of the list, and returns how many there are. */
    static size_t mergeRuns (Interval* list, size_t count) noexcept;
    /** Marks in wholeBefore the columns of [firstColumn, endColumn) in the row [y, y + 1) that the active
        rectangles cover whole on every line, and returns whether there are any. */
    bool markWholeColumns (int y, int firstColumn, int endColumn) noexcept;
    /** Writes each line's intervals of the row [y, y + 1) from the n rectangles measured to its list in
        intervals (line k's at k n), and how many to counts; findIntervalsWide does the same with AVX2. */
    void findIntervals (int y, const uint32_t* measured, size_t n, size_t* counts) noexcept;
    void findIntervalsWide (int y, const uint32_t* measured, size_t n, size_t* counts) noexcept;

    static std::atomic<bool> wideLines;

    int left = 0, top = 0, width = 0, height = 0;
    std::vector<Rectangle> rectangles;
    std::vector<int32_t> row;          // per pixel, the coverage of the row being measured
    std::vector<int32_t> runs;         // per pixel, the change of fully covered lines from the pixel before
    std::vector<int32_t> wholeBefore;  // per pixel, how many pixels from the row's first are covered whole before it
    std::vector<uint32_t> order, active, sampled;
    std::vector<size_t> rowStarts;     // per row, where its rectangles start in order
    std::vector<Interval> intervals, spans;
};
}   // namespace QO
