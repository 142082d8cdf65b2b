/*
 * Computes new positions for panels without changing their size; the functions hold no state and
 * return the moved rectangle. keptInside answers a change of the parent's area, while clearPlace
 * and clearOf move a panel off obstacles by ranking candidate positions that lie flush against
 * edges. Without a clear place the two differ: clearPlace returns nothing, clearOf the position
 * inside the area with the least overlap it found. sideOf reads where a panel stands, and besideOn
 * can put it against that side or the opposite one.
 */
#include "ui/PanelPlacement.h"

#include <cstdint>
#include <utility>

namespace QO::PanelPlacement
{
juce::Rectangle<int> movedInside (juce::Rectangle<int> panel, juce::Rectangle<int> area)
{
    // The outer jmax has the last word, so a panel too large for the area lands on its left edge.
    // In an area from 0 to 100, a panel 30 wide at 90 moves to 70, and one 120 wide moves to 0.
    const int x = juce::jmax (area.getX(), juce::jmin (panel.getX(), area.getRight() - panel.getWidth()));
    const int y = juce::jmax (area.getY(), juce::jmin (panel.getY(), area.getBottom() - panel.getHeight()));
    return panel.withPosition (x, y);
}

Side sideOf (juce::Rectangle<int> panel, juce::Rectangle<int> obstacle)
{
    // A positive gap is a clear distance and a negative one means the spans overlap on that axis.
    // A panel 20 to the right of the obstacle and 5 below it counts as right. On a tie the earlier
    // entry stays, so the order of this list matters.
    const std::pair<Side, int> gaps[] = {
        { Side::right, panel.getX() - obstacle.getRight() },
        { Side::left, obstacle.getX() - panel.getRight() },
        { Side::below, panel.getY() - obstacle.getBottom() },
        { Side::above, obstacle.getY() - panel.getBottom() },
    };
    auto widest = gaps[0];
    for (const auto& g : gaps)
        if (g.second > widest.second)
            widest = g;
    return widest.second >= 0 ? widest.first : Side::none;
}

Side opposite (Side side)
{
    switch (side)
    {
        case Side::right: return Side::left;
        case Side::left: return Side::right;
        case Side::below: return Side::above;
        case Side::above: return Side::below;
        case Side::none: break;
    }
    return Side::none;
}

juce::Rectangle<int> besideOn (juce::Rectangle<int> panel, juce::Rectangle<int> obstacle, Side side)
{
    switch (side)
    {
        case Side::right: return panel.withX (obstacle.getRight());
        case Side::left: return panel.withX (obstacle.getX() - panel.getWidth());
        case Side::below: return panel.withY (obstacle.getBottom());
        case Side::above: return panel.withY (obstacle.getY() - panel.getHeight());
        case Side::none: break;
    }
    return panel;
}

namespace
{
int64_t overlapOf (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    const auto common = a.getIntersection (b);
    // Widened before multiplying, so the product of two large sides does not overflow an int.
    // Rectangles that do not meet give 0.
    return (int64_t) common.getWidth() * common.getHeight();
}

int64_t distanceOf (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    // Measured between top-left corners, which is enough for panels of equal size. The square root
    // is left out because the results are just compared.
    const int64_t dx = a.getX() - b.getX(), dy = a.getY() - b.getY();
    return dx * dx + dy * dy;
}
}   // namespace

juce::Rectangle<int> keptInside (juce::Rectangle<int> panel, juce::Rectangle<int> before, juce::Rectangle<int> after)
{
    // How far the panel may stand out past each edge: no further than it did before.
    const int right = after.getRight() + juce::jmax (0, panel.getRight() - before.getRight());
    const int bottom = after.getBottom() + juce::jmax (0, panel.getBottom() - before.getBottom());
    // Moved towards the top-left, never past the area's top-left corner (or further than where it stands already).
    const int left = juce::jmin (after.getX(), panel.getX());
    const int top = juce::jmin (after.getY(), panel.getY());
    // An axis changes just when its far edge passes the limit, so a growing area moves nothing. If
    // a panel 200 wide ended at 820 in an area ending at 800 and the area now ends at 600, the
    // limit is 620 and x becomes 420.
    int x = panel.getX(), y = panel.getY();
    if (panel.getRight() > right)
        x = juce::jmax (left, right - panel.getWidth());
    if (panel.getBottom() > bottom)
        y = juce::jmax (top, bottom - panel.getHeight());
    return panel.withPosition (x, y);
}

std::optional<juce::Rectangle<int>> clearPlace (juce::Rectangle<int> panel,
                                                const std::vector<juce::Rectangle<int>>& obstacles,
                                                juce::Rectangle<int> area, juce::Point<int> standOut)
{
    // The nearest clear place has each coordinate at the panel's own or against an edge of an obstacle or of the
    // area, so those candidates are enough.
    const int w = panel.getWidth(), h = panel.getHeight();
    const int minX = area.getX(), minY = area.getY();
    const int maxX = area.getRight() + juce::jmax (0, standOut.x) - w;
    const int maxY = area.getBottom() + juce::jmax (0, standOut.y) - h;
    // The panel does not fit even with the stand-out. Leaving here also guarantees the ordered
    // bounds that jlimit needs.
    if (maxX < minX || maxY < minY)
        return {};
    // The last entry is flush inside the area, while maxX uses the full stand-out. With an area
    // from 0 to 500, a width of 200 and a stand-out of 50, these are 300 and 350. Obstacle edges
    // added below may be out of range and are dropped in the loop.
    std::vector<int> xs { juce::jlimit (minX, maxX, panel.getX()), minX, maxX, area.getRight() - w };
    std::vector<int> ys { juce::jlimit (minY, maxY, panel.getY()), minY, maxY, area.getBottom() - h };
    for (const auto& o : obstacles)
    {
        xs.insert (xs.end(), { o.getRight(), o.getX() - w });
        ys.insert (ys.end(), { o.getBottom(), o.getY() - h });
    }
    std::optional<juce::Rectangle<int>> best;
    int64_t bestOutside = 0, bestDistance = 0;
    for (const int x : xs)
        for (const int y : ys)
        {
            if (x < minX || x > maxX || y < minY || y > maxY)
                continue;
            const juce::Rectangle<int> place (x, y, w, h);
            bool clear = true;
            for (const auto& o : obstacles)
                clear = clear && ! place.intersects (o);
            if (! clear)
                continue;
            // The area outside is compared before distance, so a clear place wholly inside, with 0
            // outside, beats a nearer one that stands out.
            const auto outside = (int64_t) w * h - overlapOf (place, area);
            const auto distance = distanceOf (place, panel);
            if (! best || outside < bestOutside || (outside == bestOutside && distance < bestDistance))
            {
                best = place;
                bestOutside = outside;
                bestDistance = distance;
            }
        }
    return best;
}

juce::Rectangle<int> clearOf (juce::Rectangle<int> panel, juce::Rectangle<int> obstacle, juce::Rectangle<int> area)
{
    // Each round takes the best of the places beside the obstacle, seen from where the panel stands; a few rounds
    // reach the place no round improves on, so asking again keeps it.
    for (int round = 0; round < 4; ++round)
    {
        // Checked before anything moves, so a panel that is already clear is returned untouched
        // even if it lies partly outside the area.
        if (! panel.intersects (obstacle) || obstacle.isEmpty())
            return panel;
        // Moving a candidate back inside can push it onto the obstacle again, so overlap is
        // measured afterwards. With an area from 0 to 300, an obstacle from 100 to 250 and a panel
        // 80 wide, the right candidate slides from 250 back to 220 and overlaps, while the left
        // one at 20 is clear.
        const juce::Rectangle<int> candidates[] = {
            movedInside (panel.withX (obstacle.getRight()), area),
            movedInside (panel.withX (obstacle.getX() - panel.getWidth()), area),
            movedInside (panel.withY (obstacle.getBottom()), area),
            movedInside (panel.withY (obstacle.getY() - panel.getHeight()), area),
        };
        // The least overlap first, then the shortest move; the panel's own place (inside the area) wins a tie.
        auto best = movedInside (panel, area);
        auto bestOverlap = overlapOf (best, obstacle), bestDistance = distanceOf (best, panel);
        for (const auto& c : candidates)
        {
            const auto overlap = overlapOf (c, obstacle), distance = distanceOf (c, panel);
            if (overlap < bestOverlap || (overlap == bestOverlap && distance < bestDistance))
            {
                best = c;
                bestOverlap = overlap;
                bestDistance = distance;
            }
        }
        if (best == panel)
            break;
        panel = best;
    }
    return panel;
}
}   // namespace QO::PanelPlacement
