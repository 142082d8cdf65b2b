#include "plugin/editor/SegmentCoverage.h"

#include <algorithm>
#include <cmath>

namespace QO
{
namespace
{
constexpr int32_t lineCoverage = SegmentCoverage::fullCoverage / SegmentCoverage::subScanlines;
static_assert (lineCoverage * SegmentCoverage::subScanlines == SegmentCoverage::fullCoverage);

/** Below this a direction's component is taken as none: the slab it bounds is then wider than any picture. */
constexpr double negligible = 1.0e-9;
}   // namespace

void SegmentCoverage::begin (int l, int t, int w, int h)
{
    left = l;
    top = t;
    width = std::max (0, w);
    height = std::max (0, h);
    rectangles.clear();
    row.assign ((size_t) width + 1, 0);
    runs.assign ((size_t) width + 1, 0);
}

void SegmentCoverage::addSegment (double ax, double ay, double bx, double by, double halfWidth, double extension)
{
    double dx = bx - ax, dy = by - ay;
    const double length = std::sqrt (dx * dx + dy * dy);
    if (! (length > 0.0) || ! std::isfinite (length) || ! std::isfinite (halfWidth) || ! std::isfinite (extension)
        || ! std::isfinite (ax) || ! std::isfinite (ay))
        return;
    dx /= length;
    dy /= length;
    Rectangle r;
    r.cx = 0.5 * (ax + bx);
    r.cy = 0.5 * (ay + by);
    r.ux = dx;
    r.uy = dy;
    r.halfLength = 0.5 * length + extension;
    r.halfWidth = halfWidth;
    if (! (r.halfLength > 0.0) || ! (r.halfWidth > 0.0))
        return;
    const double reachX = std::abs (dx) * r.halfLength + std::abs (dy) * r.halfWidth;
    const double reachY = std::abs (dy) * r.halfLength + std::abs (dx) * r.halfWidth;
    r.lowX = r.cx - reachX;
    r.highX = r.cx + reachX;
    r.lowY = r.cy - reachY;
    r.highY = r.cy + reachY;
    // Nothing of a rectangle outside the area reaches its pixels.
    if (r.highY <= (double) top || r.lowY >= (double) (top + height) || r.lowX >= (double) (left + width)
        || r.highX <= (double) left)
        return;
    r.firstRow = (int) std::max ((double) top, std::floor (r.lowY));
    r.lastRow = (int) std::min ((double) (top + height - 1), std::ceil (r.highY) - 1.0);
    if (r.firstRow > r.lastRow)
        return;
    rectangles.push_back (r);
}

bool SegmentCoverage::intervalAt (const Rectangle& r, double y, Interval& out) const noexcept
{
    if (y < r.lowY || y > r.highY)
        return false;
    // With t = x - cx and d = y - cy: |t ux + d uy| <= halfLength and |d ux - t uy| <= halfWidth.
    const double d = y - r.cy;
    double from = -HUGE_VAL, to = HUGE_VAL;
    if (std::abs (r.ux) > negligible)
    {
        const double a = (-r.halfLength - d * r.uy) / r.ux, b = (r.halfLength - d * r.uy) / r.ux;
        from = std::min (a, b);
        to = std::max (a, b);
    }
    else if (std::abs (d * r.uy) > r.halfLength)
        return false;
    if (std::abs (r.uy) > negligible)
    {
        const double a = (d * r.ux - r.halfWidth) / r.uy, b = (d * r.ux + r.halfWidth) / r.uy;
        from = std::max (from, std::min (a, b));
        to = std::min (to, std::max (a, b));
    }
    else if (std::abs (d * r.ux) > r.halfWidth)
        return false;
    if (! (to > from))
        return false;
    out = { r.cx + from, r.cx + to };
    return true;
}

void SegmentCoverage::addInterval (double from, double to) noexcept
{
    // Each pixel's share is worked out from the interval's ends and the pixel alone, and whole pixels add through
    // runs: a pixel gets the same integer whichever pixel the area starts at.
    const double low = std::max (from, (double) left), high = std::min (to, (double) (left + width));
    if (! (high > low))
        return;
    const double firstColumn = std::floor (low), lastColumn = std::floor (high);
    const int first = (int) firstColumn - left, last = (int) lastColumn - left;
    if (first == last)
    {
        row[(size_t) first] += (int32_t) std::lround ((high - low) * lineCoverage);
        return;
    }
    row[(size_t) first] += (int32_t) std::lround ((firstColumn + 1.0 - low) * lineCoverage);
    runs[(size_t) first + 1] += lineCoverage;
    runs[(size_t) last] -= lineCoverage;
    row[(size_t) last] += (int32_t) std::lround ((high - lastColumn) * lineCoverage);
}

uint32_t SegmentCoverage::blend (uint32_t pixel, uint32_t colour, uint32_t level) noexcept
{
    const auto mask = [] (uint32_t v) { return (v >> 8) & 0x00ff00ffu; };
    const auto clamp = [&] (uint32_t v) { return (v | (0x01000100u - mask (v))) & 0x00ff00ffu; };
    uint32_t rb = colour & 0x00ff00ffu, ag = (colour >> 8) & 0x00ff00ffu;
    if (level < 255)
    {
        rb = mask (level * rb);
        ag = mask (level * ag);
    }
    const uint32_t alpha = 0x100u - (ag >> 16);
    rb += mask ((pixel & 0x00ff00ffu) * alpha);
    ag += mask (((pixel >> 8) & 0x00ff00ffu) * alpha);
    return clamp (rb) | (clamp (ag) << 8);
}

void SegmentCoverage::composite (uint32_t* pixels, int strideInPixels, uint32_t colour)
{
    // Rectangles enter the active list at their first row and leave after their last; the list keeps the layer's
    // order, in which a polyline's intervals come nearly sorted.
    order.resize (rectangles.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = (uint32_t) i;
    std::stable_sort (order.begin(), order.end(),
                      [this] (uint32_t a, uint32_t b) { return rectangles[a].firstRow < rectangles[b].firstRow; });
    active.clear();
    size_t next = 0;
    for (int y = top; y < top + height && (next < order.size() || ! active.empty());)
    {
        if (active.empty() && rectangles[order[next]].firstRow > y)
            y = rectangles[order[next]].firstRow;
        const size_t before = active.size();
        while (next < order.size() && rectangles[order[next]].firstRow <= y)
            active.push_back (order[next++]);
        if (active.size() != before)
            for (size_t i = 1; i < active.size(); ++i)
                for (size_t j = i; j > 0 && active[j - 1] > active[j]; --j)
                    std::swap (active[j - 1], active[j]);

        double lowX = HUGE_VAL, highX = -HUGE_VAL;
        for (auto index : active)
        {
            lowX = std::min (lowX, rectangles[index].lowX);
            highX = std::max (highX, rectangles[index].highX);
        }
        for (int line = 0; line < subScanlines; ++line)
        {
            const double at = (double) y + ((double) line + 0.5) / subScanlines;
            intervals.clear();
            for (auto index : active)
            {
                Interval interval;
                if (intervalAt (rectangles[index], at, interval))
                {
                    intervals.push_back (interval);
                    for (size_t j = intervals.size() - 1; j > 0 && intervals[j - 1].from > intervals[j].from; --j)
                        std::swap (intervals[j - 1], intervals[j]);
                }
            }
            for (size_t i = 0; i < intervals.size();)
            {
                double from = intervals[i].from, to = intervals[i].to;
                for (++i; i < intervals.size() && intervals[i].from <= to; ++i)
                    to = std::max (to, intervals[i].to);
                addInterval (from, to);
            }
        }

        const int firstColumn = (int) std::max (0.0, std::floor (lowX) - left);
        const int endColumn = (int) std::min ((double) width, std::ceil (highX) - left + 1.0);
        uint32_t* out = pixels + (size_t) (y - top) * (size_t) strideInPixels;
        int32_t whole = 0;
        for (int x = firstColumn; x < endColumn; ++x)
        {
            whole += runs[(size_t) x];
            const int32_t coverage = std::min (fullCoverage, whole + row[(size_t) x]);
            runs[(size_t) x] = 0;
            row[(size_t) x] = 0;
            const auto level = (uint32_t) (((int64_t) coverage * 255 + fullCoverage / 2) / fullCoverage);
            if (level != 0)
                out[x] = blend (out[x], colour, level);
        }
        runs[(size_t) width] = 0;
        row[(size_t) width] = 0;

        ++y;
        active.erase (std::remove_if (active.begin(), active.end(), [this, y] (uint32_t index)
                                      { return rectangles[index].lastRow < y; }),
                      active.end());
    }
    rectangles.clear();
}
}   // namespace QO
