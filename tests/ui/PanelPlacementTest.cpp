// Where the floating panels go: kept inside a shrinking area no further out than they were, and a panel moved
// clear of another.
#include "ui/PanelPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
namespace Place = QO::PanelPlacement;
using Rect = juce::Rectangle<int>;
}   // namespace

// A panel that fitted before must fit afterwards: 150 + 780 = 930 lay within 960, so x becomes 800
// - 780 = 20. One that hung 100 past the right edge keeps that overhang, ending at 900 against
// 800, so x is 120. Height works the same way, 400 - 320 = 80, while a panel hanging past the left
// edge stays put.
TEST (PanelPlacement, AShrinkKeepsAPanelInsideOrNoFurtherOutThanItWas)
{
    const Rect before (0, 0, 960, 500);
    struct Case
    {
        const char* name;
        Rect panel, after, expected;
    };
    const Case cases[] = {
        { "inside both", { 10, 40, 780, 320 }, { 0, 0, 800, 500 }, { 10, 40, 780, 320 } },
        { "inside before, pulled in", { 150, 40, 780, 320 }, { 0, 0, 800, 500 }, { 20, 40, 780, 320 } },
        { "out past the right edge by 100", { 280, 40, 780, 320 }, { 0, 0, 800, 500 }, { 120, 40, 780, 320 } },
        { "out past the left edge", { -624, 40, 780, 320 }, { 0, 0, 800, 500 }, { -624, 40, 780, 320 } },
        { "inside before, pulled up", { 100, 150, 86, 320 }, { 0, 0, 800, 400 }, { 100, 80, 86, 320 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Place::keptInside (c.panel, before, c.after), c.expected) << c.name;
}

// The controller covers x 100 to 880 and y 40 to 360 with exclusive far edges, so a panel starting
// at x 880 touches it and is still clear. From x 820 the right side would end at 966, past 960, so
// the panel goes to 100 - 86 = 14. In the third case left costs 286 px and below 260, so below
// wins.
TEST (PanelPlacement, APanelGoesToTheNearestPlaceClearOfTheOtherOrOverlapsItLeast)
{
    const Rect area (0, 0, 960, 500), controller (100, 40, 780, 320);
    struct Case
    {
        const char* name;
        Rect panel, expected;
    };
    const Case cases[] = {
        { "already clear", { 880, 40, 86, 320 }, { 880, 40, 86, 320 } },
        { "no room right: left of it", { 820, 40, 86, 320 }, { 14, 40, 86, 320 } },
        { "room below", { 300, 100, 86, 100 }, { 300, 360, 86, 100 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Place::clearOf (c.panel, controller, area), c.expected) << c.name;

    // No room anywhere: the least overlap (a strip beside it and the rows below it), and that place is kept when
    // asked again.
    const Rect small (0, 0, 800, 500), wide (20, 40, 780, 320);
    // Neither the 20 px strip on the left nor the 140 rows below can hold 86 x 320. In the bottom
    // left corner the overlap is 66 x 180; in the top left it would be 66 x 280.
    const auto least = Place::clearOf ({ 714, 40, 86, 320 }, wide, small);
    EXPECT_EQ (least, Rect (0, 180, 86, 320));
    EXPECT_EQ (Place::clearOf (least, wide, small), least);
}

// A gap of 0 still counts as a side, but x 870 against an edge at 880 overlaps by 10 and gives
// none. Both besideOn calls change x alone, the second to 874 - 780 = 94.
TEST (PanelPlacement, SidesAreThoseOfTheWidestGap)
{
    const Rect controller (100, 40, 780, 320);
    EXPECT_EQ (Place::sideOf ({ 880, 40, 86, 320 }, controller), Place::Side::right);
    EXPECT_EQ (Place::sideOf ({ 0, 40, 86, 320 }, controller), Place::Side::left);
    EXPECT_EQ (Place::sideOf ({ 300, 380, 86, 100 }, controller), Place::Side::below);
    EXPECT_EQ (Place::sideOf ({ 870, 40, 86, 320 }, controller), Place::Side::none);
    EXPECT_EQ (Place::besideOn ({ 870, 40, 86, 320 }, controller, Place::Side::right), Rect (880, 40, 86, 320));
    EXPECT_EQ (Place::besideOn (controller, { 874, 40, 86, 320 }, Place::Side::left), Rect (94, 40, 780, 320));
    EXPECT_EQ (Place::opposite (Place::Side::above), Place::Side::below);
}

TEST (PanelPlacement, AClearPlaceIsTheNearestThatCoversNoToolInsideOrStandingOutLeast)
{
    // Tools as the editor's window shows them at 800 x 500: the toggles along the top, the pencil and eraser at the
    // left edge, the follow switches at the foot, the zoom buttons at the right.
    const Rect area (0, 0, 800, 500);
    const std::vector<Rect> tools {
        { 14, 14, 320, 14 }, { 12, 48, 24, 60 }, { 8, 464, 214, 14 }, { 764, 370, 20, 44 }, { 740, 464, 44, 20 }
    };
    const juce::Point<int> farOut (624, 256);   // a fifth of 780 x 320 stays inside
    struct Case
    {
        const char* name;
        Rect panel;
        std::vector<Rect> obstacles;
        juce::Point<int> standOut;
        std::optional<Rect> expected;
    };
    // An empty standOut keeps the result inside the area. The shortest shift wins: off the toggles
    // it is 18 px down against 34 px right. At x 36 the wide panel ends at 816, 16 past the area,
    // which needs farOut.
    const Case cases[] = {
        { "clear where it is", { 100, 40, 300, 200 }, tools, {}, Rect (100, 40, 300, 200) },
        { "over the pencil: right of it", { 20, 60, 300, 200 }, tools, {}, Rect (36, 60, 300, 200) },
        { "over the toggles: below them", { 300, 10, 300, 200 }, tools, {}, Rect (300, 28, 300, 200) },
        { "no room inside: out past the right edge by the pencil's column",
          { 20, 40, 780, 320 },
          tools,
          farOut,
          Rect (36, 40, 780, 320) },
        { "the same without leave to stand out: none", { 20, 40, 780, 320 }, tools, {}, std::nullopt },
        { "never past the left or top edge", { -100, -50, 300, 200 }, {}, farOut, Rect (0, 0, 300, 200) },
        { "the lyric panel below the panel, left of the zoom buttons",
          { 714, 40, 86, 125 },
          [&]
          {
              // A copy, so the large panel is an obstacle for this case alone. Below it, the lyric
              // panel must end where the lower zoom button starts: 740 - 86 = 654.
              auto o = tools;
              o.push_back ({ 36, 40, 780, 320 });
              return o;
          }(),
          {},
          Rect (654, 360, 86, 125) },
        { "no room at all", { 0, 0, 86, 320 }, { { 0, 0, 800, 500 } }, {}, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto place = Place::clearPlace (c.panel, c.obstacles, area, c.standOut);
        // Ends the test on a mismatch, so an empty expected value is not dereferenced below.
        ASSERT_EQ (place.has_value(), c.expected.has_value());
        if (place)
        {
            EXPECT_EQ (*place, *c.expected) << place->toString();
        }
    }
}
