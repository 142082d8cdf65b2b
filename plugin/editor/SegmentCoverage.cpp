#include "plugin/editor/SegmentCoverage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <immintrin.h>

namespace QO
{
std::atomic<bool> SegmentCoverage::wideLines { __builtin_cpu_supports ("avx2") != 0 };

bool SegmentCoverage::useWideLines (bool wide) noexcept
{
    const bool usable = wide && __builtin_cpu_supports ("avx2") != 0;
    wideLines.store (usable, std::memory_order_relaxed);
    return usable;
}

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
    r.firstColumn = std::floor (r.lowX) - left;
    r.endColumn = std::ceil (r.highX) - left;
    rectangles.push_back (r);
}

[[gnu::always_inline]] inline void SegmentCoverage::addInterval (double from, double to) noexcept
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

size_t SegmentCoverage::mergeRuns (Interval* list, size_t count) noexcept
{
    // The union is gathered as disjoint runs in order, each interval merged into the runs it overlaps or touches
    // (a run's ends are the smallest start and the largest end of its intervals, whatever their order): a line
    // has a few runs however many intervals cross it, so an interval finds its place in a step or two. The runs
    // are written over the front of the list, which the intervals not yet merged never reach.
    size_t runCount = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const Interval next = list[i];
        // Most intervals start at or after the last run's start (a polyline's come nearly in order): they extend
        // that run or start a new one after it.
        if (runCount > 0 && list[runCount - 1].from <= next.from)
        {
            Interval& last = list[runCount - 1];
            if (next.from <= last.to)
                last.to = std::max (last.to, next.to);
            else
                list[runCount++] = next;
            continue;
        }
        size_t j = runCount;
        while (j > 0 && list[j - 1].to >= next.from)
            --j;
        // Runs [j, runCount) end at or after next's start; those starting at or before its end merge with it.
        if (j == runCount || list[j].from > next.to)
        {
            for (size_t k = runCount; k > j; --k)
                list[k] = list[k - 1];
            list[j] = next;
            ++runCount;
            continue;
        }
        Interval merged { std::min (list[j].from, next.from), std::max (list[j].to, next.to) };
        size_t after = j + 1;
        while (after < runCount && list[after].from <= merged.to)
            merged.to = std::max (merged.to, list[after++].to);
        list[j] = merged;
        if (after != j + 1)
        {
            size_t to = j + 1;
            for (size_t k = after; k < runCount; ++k)
                list[to++] = list[k];
            runCount = to;
        }
    }
    return runCount;
}

void SegmentCoverage::addUnion (Interval* list, size_t count) noexcept
{
    const size_t runCount = mergeRuns (list, count);
    for (size_t i = 0; i < runCount; ++i)
        addInterval (list[i].from, list[i].to);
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
    // The row's top and bottom in one register, each lane worked out as the one-line arithmetic does it.
    const __m128d edges = _mm_set_pd (y1, y0);
    for (auto index : active)
    {
        const auto& r = rectangles[index];
        if (r.lowY > y0 || r.highY < y1)
            continue;
        const __m128d d = _mm_sub_pd (edges, _mm_set1_pd (r.cy));
        const __m128d kA = _mm_mul_pd (_mm_set1_pd (r.kA), d), kB = _mm_mul_pd (_mm_set1_pd (r.kB), d);
        const __m128d fromAt = _mm_max_pd (_mm_add_pd (_mm_set1_pd (r.fromB), kB), _mm_add_pd (_mm_set1_pd (r.fromA), kA));
        const __m128d toAt = _mm_min_pd (_mm_add_pd (_mm_set1_pd (r.toB), kB), _mm_add_pd (_mm_set1_pd (r.toA), kA));
        // std::max (top, bottom) is maxsd (bottom, top), std::min (top, bottom) is minsd (bottom, top).
        const double from = r.cx + _mm_cvtsd_f64 (_mm_max_sd (_mm_unpackhi_pd (fromAt, fromAt), fromAt));
        const double to = r.cx + _mm_cvtsd_f64 (_mm_min_sd (_mm_unpackhi_pd (toAt, toAt), toAt));
        if (to > from)
            spans.push_back ({ from, to });
    }
    if (spans.empty())
        return false;
    const size_t runCount = mergeRuns (spans.data(), spans.size());
    // Whole columns, counted from the row's first column.
    int counted = 0, x = firstColumn;
    wholeBefore[(size_t) firstColumn] = 0;
    for (size_t i = 0; i < runCount; ++i)
    {
        const double first = std::min ((double) endColumn, std::max ((double) firstColumn, std::ceil (spans[i].from) - left));
        const double end = std::min ((double) endColumn, std::floor (spans[i].to) - left);
        for (; x < (int) first; ++x)
            wholeBefore[(size_t) x + 1] = counted;
        for (; x < (int) end; ++x)
            wholeBefore[(size_t) x + 1] = ++counted;
    }
    for (; x < endColumn; ++x)
        wholeBefore[(size_t) x + 1] = counted;
    return counted > 0;
}

void SegmentCoverage::findIntervals (int y, const uint32_t* measured, size_t n, size_t* counts) noexcept
{
    // Every line's intervals are found in one pass over the rectangles, each rectangle loaded once for the row:
    // a list per line. The lines go in pairs half a row apart, both in one register, each lane worked out as the
    // one-line arithmetic does it, operation by operation (std::max (a, b) is maxpd (b, a), std::min (a, b) is
    // minpd (b, a)).
    constexpr int pairs = subScanlines / 2;
    __m128d lines[pairs];
    for (int line = 0; line < pairs; ++line)
    {
        const double at = (double) y + ((double) line + 0.5) / subScanlines;
        lines[line] = _mm_set_pd (at + 0.5, at);
    }
    Interval* lists = intervals.data();
    std::fill (counts, counts + subScanlines, (size_t) 0);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& r = rectangles[measured[i]];
        const __m128d cy = _mm_set1_pd (r.cy), cx = _mm_set1_pd (r.cx);
        const __m128d fromA = _mm_set1_pd (r.fromA), fromB = _mm_set1_pd (r.fromB);
        const __m128d toA = _mm_set1_pd (r.toA), toB = _mm_set1_pd (r.toB);
        const __m128d kA = _mm_set1_pd (r.kA), kB = _mm_set1_pd (r.kB);
        const __m128d lowY = _mm_set1_pd (r.lowY), highY = _mm_set1_pd (r.highY);
        for (int line = 0; line < pairs; ++line)
        {
            // Written always and kept when it crosses the line: a line crosses most rectangles measured, in no
            // order a branch could learn.
            const __m128d d = _mm_sub_pd (lines[line], cy);
            const __m128d ad = _mm_mul_pd (kA, d), bd = _mm_mul_pd (kB, d);
            const __m128d from = _mm_max_pd (_mm_add_pd (fromB, bd), _mm_add_pd (fromA, ad));
            const __m128d to = _mm_min_pd (_mm_add_pd (toB, bd), _mm_add_pd (toA, ad));
            const __m128d x0 = _mm_add_pd (cx, from), x1 = _mm_add_pd (cx, to);
            const __m128d crossing = _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (lines[line], lowY),
                                                              _mm_cmple_pd (lines[line], highY)),
                                                 _mm_cmpgt_pd (to, from));
            const int kept = _mm_movemask_pd (crossing);
            size_t& count = counts[line];
            size_t& count2 = counts[line + pairs];
            _mm_storeu_pd (&lists[(size_t) line * n + count].from, _mm_unpacklo_pd (x0, x1));
            _mm_storeu_pd (&lists[(size_t) (line + pairs) * n + count2].from, _mm_unpackhi_pd (x0, x1));
            count += (size_t) (kept & 1);
            count2 += (size_t) (kept >> 1);
        }
    }
}

__attribute__ ((target ("avx2"))) void SegmentCoverage::findIntervalsWide (int y, const uint32_t* measured, size_t n,
                                                                          size_t* counts) noexcept
{
    // findIntervals with four lines in a register: lines k, k + 4, k + 8 and k + 12. The same operations in the
    // same order on each lane (no fused multiply-add), so the same intervals.
    constexpr int quads = subScanlines / 4, pairs = subScanlines / 2;
    __m256d lines[quads];
    for (int line = 0; line < quads; ++line)
    {
        const double at = (double) y + ((double) line + 0.5) / subScanlines;
        const double at4 = (double) y + ((double) (line + quads) + 0.5) / subScanlines;
        lines[line] = _mm256_set_pd (at4 + 0.5, at + 0.5, at4, at);
    }
    Interval* lists = intervals.data();
    std::fill (counts, counts + subScanlines, (size_t) 0);
    for (size_t i = 0; i < n; ++i)
    {
        const auto& r = rectangles[measured[i]];
        const __m256d cy = _mm256_set1_pd (r.cy), cx = _mm256_set1_pd (r.cx);
        const __m256d fromA = _mm256_set1_pd (r.fromA), fromB = _mm256_set1_pd (r.fromB);
        const __m256d toA = _mm256_set1_pd (r.toA), toB = _mm256_set1_pd (r.toB);
        const __m256d kA = _mm256_set1_pd (r.kA), kB = _mm256_set1_pd (r.kB);
        const __m256d lowY = _mm256_set1_pd (r.lowY), highY = _mm256_set1_pd (r.highY);
        for (int line = 0; line < quads; ++line)
        {
            const __m256d d = _mm256_sub_pd (lines[line], cy);
            const __m256d ad = _mm256_mul_pd (kA, d), bd = _mm256_mul_pd (kB, d);
            const __m256d from = _mm256_max_pd (_mm256_add_pd (fromB, bd), _mm256_add_pd (fromA, ad));
            const __m256d to = _mm256_min_pd (_mm256_add_pd (toB, bd), _mm256_add_pd (toA, ad));
            const __m256d x0 = _mm256_add_pd (cx, from), x1 = _mm256_add_pd (cx, to);
            const __m256d crossing = _mm256_and_pd (_mm256_and_pd (_mm256_cmp_pd (lines[line], lowY, _CMP_GE_OS),
                                                                    _mm256_cmp_pd (lines[line], highY, _CMP_LE_OS)),
                                                    _mm256_cmp_pd (to, from, _CMP_GT_OS));
            const int kept = _mm256_movemask_pd (crossing);
            // Lanes 0 and 2 (lines k, k + 8) in the low pairs, lanes 1 and 3 (k + 4, k + 12) in the high ones.
            const __m256d even = _mm256_unpacklo_pd (x0, x1), odd = _mm256_unpackhi_pd (x0, x1);
            const int at[4] = { line, line + quads, line + pairs, line + quads + pairs };
            _mm_storeu_pd (&lists[(size_t) at[0] * n + counts[at[0]]].from, _mm256_castpd256_pd128 (even));
            _mm_storeu_pd (&lists[(size_t) at[1] * n + counts[at[1]]].from, _mm256_castpd256_pd128 (odd));
            _mm_storeu_pd (&lists[(size_t) at[2] * n + counts[at[2]]].from, _mm256_extractf128_pd (even, 1));
            _mm_storeu_pd (&lists[(size_t) at[3] * n + counts[at[3]]].from, _mm256_extractf128_pd (odd, 1));
            counts[at[0]] += (size_t) (kept & 1);
            counts[at[1]] += (size_t) ((kept >> 1) & 1);
            counts[at[2]] += (size_t) ((kept >> 2) & 1);
            counts[at[3]] += (size_t) (kept >> 3);
        }
    }
}

void SegmentCoverage::composite (uint32_t* pixels, int strideInPixels, uint32_t colour)
{
    // Rectangles enter the active list at their first row and leave after their last; the list keeps the layer's
    // order, in which a polyline's intervals come nearly sorted.
    // By first row, and in the layer's order within a row (counted, as the rows are few).
    order.resize (rectangles.size());
    rowStarts.assign ((size_t) height + 1, 0);
    for (const auto& r : rectangles)
        ++rowStarts[(size_t) (r.firstRow - top) + 1];
    for (size_t i = 1; i < rowStarts.size(); ++i)
        rowStarts[i] += rowStarts[i - 1];
    for (size_t i = 0; i < rectangles.size(); ++i)
        order[rowStarts[(size_t) (rectangles[i].firstRow - top)]++] = (uint32_t) i;
    active.clear();
    size_t next = 0;
    for (int y = top; y < top + height && (next < order.size() || ! active.empty());)
    {
        if (active.empty() && rectangles[order[next]].firstRow > y)
            y = rectangles[order[next]].firstRow;
        // The newcomers all start at this row, so they come in the layer's order: merged into the list from
        // its end.
        const size_t newcomers = next;
        while (next < order.size() && rectangles[order[next]].firstRow <= y)
            ++next;
        if (next != newcomers)
        {
            size_t kept = active.size(), added = next - newcomers;
            active.resize (kept + added);
            for (size_t at = kept + added; added > 0;)
                active[--at] = kept > 0 && active[kept - 1] > order[newcomers + added - 1] ? active[--kept]
                                                                                           : order[newcomers + --added];
        }

        double lowX = HUGE_VAL, highX = -HUGE_VAL;
        for (auto index : active)
        {
            lowX = std::min (lowX, rectangles[index].firstColumn);
            highX = std::max (highX, rectangles[index].endColumn);
        }
        // floor and ceil keep the order: the columns of the smallest and the largest bound.
        const int firstColumn = (int) std::max (0.0, lowX);
        const int endColumn = (int) std::min ((double) width, highX + 1.0);

        // Lines are measured only for the rectangles that reach a column not covered whole.
        const bool wholeColumns = markWholeColumns (y, firstColumn, endColumn);
        const std::vector<uint32_t>* measured = &active;
        if (wholeColumns)
        {
            sampled.clear();
            for (auto index : active)
            {
                const auto& r = rectangles[index];
                const int a = (int) std::max ((double) firstColumn, r.firstColumn);
                const int b = (int) std::min ((double) endColumn, r.endColumn);
                if (b <= a || wholeBefore[(size_t) b] - wholeBefore[(size_t) a] != b - a)
                    sampled.push_back (index);
            }
            measured = &sampled;
        }
        const size_t n = measured->size();
        if (n > 0)
        {
            if (intervals.size() < subScanlines * n)
                intervals.resize (subScanlines * n);
            size_t counts[subScanlines];
            if (wideLines.load (std::memory_order_relaxed))
                findIntervalsWide (y, measured->data(), n, counts);
            else
                findIntervals (y, measured->data(), n, counts);
            for (int line = 0; line < subScanlines; ++line)
                addUnion (intervals.data() + (size_t) line * n, counts[line]);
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
