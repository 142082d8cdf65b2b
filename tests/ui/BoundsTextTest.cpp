// Bounds as UI-state text: written as four decimal fields, read back from any text a stored state may hold.
#include "ui/BoundsText.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST (BoundsText, WrittenBoundsReadBackUnchanged)
{
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    for (const juce::Rectangle<int> r : { juce::Rectangle<int> (10, 20, 300, 400), juce::Rectangle<int> (-5, -7, 0, 0),
                                          juce::Rectangle<int> (small, big, 1, 2), juce::Rectangle<int> (0, 0, -3, 9) })
    {
        SCOPED_TRACE (r.toString());
        EXPECT_EQ (QO::boundsFromString (QO::boundsToString (r)), r);
    }
    EXPECT_EQ (QO::boundsToString ({ -1, 2, 30, 40 }), "-1 2 30 40");
}

TEST (BoundsText, AnyTextReadsAsFourFields)
{
    struct Case
    {
        const char* text;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { "10 20 300 400", { 10, 20, 300, 400 } },
        { "  \t10,20;300\n400", { 10, 20, 300, 400 } },
        { "10,,20 30", { 10, 0, 20, 30 } },            // two separators make an empty field
        { "10 20", { 10, 20, 0, 0 } },                 // missing fields read 0
        { "", {} },
        { "a b c d", {} },
        { "+5 -6 7px 8.9", { 5, -6, 7, 8 } },          // the digits up to the first other character
        { "1 2 3 4 5 6", { 1, 2, 3, 4 } },             // fields after the fourth are ignored
        { "99999999999 2 3 4", { 0, 2, 3, 4 } },       // beyond the int range reads 0
        { "2147483647 -2147483648 2147483648 -2147483649", { 2147483647, std::numeric_limits<int>::min(), 0, 0 } },
        { "1\r\n2\r\n3\r\n4", { 1, 0, 2, 0 } },        // CR and LF are separators of their own
        { "- + -- 4", { 0, 0, 0, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (QO::boundsFromString (c.text), c.expected);
    }
}
}   // namespace
