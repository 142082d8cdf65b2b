#pragma once
// Pixel probes for drawing tests: a component that paints through a function, snapshots, colour checks
// with a tolerance, and the colour a translucent fill leaves over what lies below it.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qotest
{
/** A component that paints through a function. Unpainted pixels of its snapshot stay fully transparent. */
struct PaintProbe : juce::Component
{
    PaintProbe (int w, int h, std::function<void (juce::Graphics&)> p)
        : painter (std::move (p))
    {
        setSize (w, h);
    }
    void paint (juce::Graphics& g) override { painter (g); }
    std::function<void (juce::Graphics&)> painter;
};

/** A snapshot of a component at scale 1, children included. */
inline juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** The colour a stack of fills leaves, the first fill lowest. */
inline juce::Colour composite (juce::Colour below, juce::Colour above)
{
    return below.overlaidWith (above);
}

/** Expects a pixel within a tolerance per channel (alpha included). */
inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                             int tolerance = 1)
{
    const auto actual = image.getPixelAt (x, y);
    const auto off = [&] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) > tolerance; };
    if (off (actual.getAlpha(), expected.getAlpha())
        || (expected.getAlpha() != 0
            && (off (actual.getRed(), expected.getRed()) || off (actual.getGreen(), expected.getGreen())
                || off (actual.getBlue(), expected.getBlue()))))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                             << ", expected " << expected.toDisplayString (true);
    return ::testing::AssertionSuccess();
}

/** True when no pixel of the area has any alpha. */
inline bool nothingPaintedIn (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

/** How many pixels of the area are within a tolerance of a colour. */
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8)
{
    area = area.getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance
                && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance
                && std::abs (c.getAlpha() - colour.getAlpha()) <= tolerance)
                ++count;
        }
    return count;
}
}   // namespace qotest
