#include "plugin/editor/SegmentCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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
    wholeBefore.assign ((size_t) width + 1, 0);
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
    const double halfLength = 0.5 * length + extension;
    if (! (halfLength > 0.0) || ! (halfWidth > 0.0))
        return;
    // With t = x - cx: |t dx + d dy| <= halfLength and |-t dy + d dx| <= halfWidth, each solved for t once here
    // rather than on every line. A slab |t a + d b| <= half bounds t by -half / |a| + k d and half / |a| + k d
    // with k = -b / a, or not at all when a is negligible.
    const auto solve = [] (double a, double b, double half, double& from, double& to, double& k)
    {
        if (std::abs (a) > negligible)
        {
            k = -b / a;
            to = half / std::abs (a);
            from = -to;
        }
        else
        {
            from = -HUGE_VAL;
            to = HUGE_VAL;
            k = 0.0;
        }
    };
    solve (dx, dy, halfLength, r.fromA, r.toA, r.kA);
    solve (-dy, dx, halfWidth, r.fromB, r.toB, r.kB);
    const double reachX = std::abs (dx) * halfLength + std::abs (dy) * halfWidth;
    const double reachY = std::abs (dy) * halfLength + std::abs (dx) * halfWidth;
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

void SegmentCoverage::addInterval (double from, double to) noexcept
{
    // Each pixel's share is worked out from the interval's ends and the pixel alone, and whole pixels add through
    // runs: a pixel gets the same integer whichever pixel the area starts at. The shares are not negative, so
    // adding a half and truncating rounds them.
    const auto fixed = [] (double share) { return (int32_t) (share * lineCoverage + 0.5); };
    const double low = std::max (from, (double) left), high = std::min (to, (double) (left + width));
    if (! (high > low))
        return;
    const double firstColumn = std::floor (low), lastColumn = std::floor (high);
    const int first = (int) firstColumn - left, last = (int) lastColumn - left;
    if (first == last)
    {
        row[(size_t) first] += fixed (high - low);
        return;
    }
    row[(size_t) first] += fixed (firstColumn + 1.0 - low);
    runs[(size_t) first + 1] += lineCoverage;
    runs[(size_t) last] -= lineCoverage;
    row[(size_t) last] += fixed (high - lastColumn);
}

void SegmentCoverage::addUnion (Interval* list, size_t count) noexcept
{
    // The intervals come in the layer's order, in which a polyline's come nearly sorted.
    for (size_t i = 1; i < count; ++i)
    {
        const Interval moved = list[i];
        size_t j = i;
        for (; j > 0 && list[j - 1].from > moved.from; --j)
            list[j] = list[j - 1];
        list[j] = moved;
    }
    for (size_t i = 0; i < count;)
    {
        double from = list[i].from, to = list[i].to;
        for (++i; i < count && list[i].from <= to; ++i)
            to = std::max (to, list[i].to);
        addInterval (from, to);
    }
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

bool SegmentCoverage::markWholeColumns (int y, int firstColumn, int endColumn) noexcept
{
    // A rectangle's left bound is convex in y and its right bound concave, so over the row's height the rectangle
    // covers, on every line, the x interval between the larger left bound and the smaller right bound at the
    // row's top and bottom. Columns inside the union of those spans are covered whole on every line: exactly
    // what measuring them line by line gives, so they need no lines.
    spans.clear();
    const double y0 = (double) y, y1 = y0 + 1.0;
    for (auto index : active)
    {
        const auto& r = rectangles[index];
        if (r.lowY > y0 || r.highY < y1)
            continue;
        const double from = r.cx + std::max (r.fromAt (y0 - r.cy), r.fromAt (y1 - r.cy));
        const double to = r.cx + std::min (r.toAt (y0 - r.cy), r.toAt (y1 - r.cy));
        if (to > from)
            spans.push_back ({ from, to });
    }
    if (spans.empty())
        return false;
    for (size_t i = 1; i < spans.size(); ++i)
        for (size_t j = i; j > 0 && spans[j - 1].from > spans[j].from; --j)
            std::swap (spans[j - 1], spans[j]);
    // row, empty between rows, is borrowed to mark the columns.
    bool any = false;
    for (size_t i = 0; i < spans.size();)
    {
        double from = spans[i].from, to = spans[i].to;
        for (++i; i < spans.size() && spans[i].from <= to; ++i)
            to = std::max (to, spans[i].to);
        const double first = std::max ((double) firstColumn, std::ceil (from) - left);
        const double end = std::min ((double) endColumn, std::floor (to) - left);
        for (int x = (int) first; x < (int) end; ++x)
        {
            row[(size_t) x] = 1;
            any = true;
        }
    }
    if (! any)
        return false;
    wholeBefore[(size_t) firstColumn] = 0;
    for (int x = firstColumn; x < endColumn; ++x)
    {
        wholeBefore[(size_t) x + 1] = wholeBefore[(size_t) x] + row[(size_t) x];
        row[(size_t) x] = 0;
    }
    return true;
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
        {
            std::sort (active.begin() + (std::ptrdiff_t) before, active.end());
            std::inplace_merge (active.begin(), active.begin() + (std::ptrdiff_t) before, active.end());
        }

        double lowX = HUGE_VAL, highX = -HUGE_VAL;
        for (auto index : active)
        {
            lowX = std::min (lowX, rectangles[index].lowX);
            highX = std::max (highX, rectangles[index].highX);
        }
        const int firstColumn = (int) std::max (0.0, std::floor (lowX) - left);
        const int endColumn = (int) std::min ((double) width, std::ceil (highX) - left + 1.0);

        // Lines are measured only for the rectangles that reach a column not covered whole.
        const bool wholeColumns = markWholeColumns (y, firstColumn, endColumn);
        const std::vector<uint32_t>* measured = &active;
        if (wholeColumns)
        {
            sampled.clear();
            for (auto index : active)
            {
                const auto& r = rectangles[index];
                const int a = (int) std::max ((double) firstColumn, std::floor (r.lowX) - left);
                const int b = (int) std::min ((double) endColumn, std::ceil (r.highX) - left);
                if (b <= a || wholeBefore[(size_t) b] - wholeBefore[(size_t) a] != b - a)
                    sampled.push_back (index);
            }
            measured = &sampled;
        }
        // Lines are measured in pairs, half a row apart: their intervals are found in one pass over the
        // rectangles, two independent lists.
        const size_t n = measured->size();
        if (intervals.size() < 2 * n)
            intervals.resize (2 * n);
        for (int line = 0; line < subScanlines / 2 && n > 0; ++line)
        {
            const double at = (double) y + ((double) line + 0.5) / subScanlines;
            const double at2 = at + 0.5;
            Interval* first = intervals.data();
            Interval* second = first + n;
            size_t count = 0, count2 = 0;
            for (auto index : *measured)
            {
                // Written always and kept when it crosses the line: a line crosses about half the rectangles
                // measured, in no order a branch could learn.
                const auto& r = rectangles[index];
                const double d = at - r.cy, from = r.fromAt (d), to = r.toAt (d);
                const double d2 = at2 - r.cy, from2 = r.fromAt (d2), to2 = r.toAt (d2);
                first[count] = { r.cx + from, r.cx + to };
                second[count2] = { r.cx + from2, r.cx + to2 };
                count += (size_t) ((at >= r.lowY) & (at <= r.highY) & (to > from));
                count2 += (size_t) ((at2 >= r.lowY) & (at2 <= r.highY) & (to2 > from2));
            }
            addUnion (first, count);
            addUnion (second, count2);
        }

        uint32_t* out = pixels + (size_t) (y - top) * (size_t) strideInPixels;
        int32_t whole = 0;
        for (int x = firstColumn; x < endColumn; ++x)
        {
            whole += runs[(size_t) x];
            int32_t coverage = std::min (fullCoverage, whole + row[(size_t) x]);
            if (wholeColumns && wholeBefore[(size_t) x + 1] != wholeBefore[(size_t) x])
                coverage = fullCoverage;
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
