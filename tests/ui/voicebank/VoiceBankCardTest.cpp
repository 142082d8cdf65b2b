// The picker's cards: what a card paints in each state, and how a picture covers its area.
#include "ui/voicebank/VoiceBankCardComponent.h"

#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

namespace voiceBankCardTest
{
namespace
{
const juce::Colour white { 0xffffffff }, plain { 0xff6e6e6e }, highlight { 0xff6366ab };

juce::Image solid (juce::Colour colour, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

/** A pixel's colour without its alpha, for probes on antialiased edges. */
bool rgbNear (juce::Colour actual, juce::Colour expected, int tolerance = 24)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}
}   // namespace

TEST (VoiceBankCard, PaintsItsPictureStripAndFrameForEachState)
{
    // A card of 78 x 148: image area (4, 4, 70, 123), name strip (4, 127, 70, 17).
    struct Row
    {
        const char* what;
        juce::Image thumbnail;
        bool selected, hovered;
        juce::Colour image, strip;
    };
    const Row rows[] = {
        { "no picture", {}, false, false, white, plain },
        { "picture", solid (juce::Colours::red, 20, 40), false, false, juce::Colours::red, plain },
        { "selected", solid (juce::Colours::red, 20, 40), true, false, juce::Colours::red, highlight },
        { "hovered", {}, false, true, white, highlight },
    };
    for (const auto& row : rows)
    {
        VoiceBankCardComponent card ("Name", "guid", row.thumbnail);
        card.setSize (78, 148);
        card.getSelection() = row.selected ? "guid" : "other";
        if (row.hovered)
            card.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f,
                                               0.0f, 0.0f, 0.0f, &card, &card, juce::Time(), {}, juce::Time(), 1,
                                               false));
        const auto image = qotest::snapshotOf (card);
        EXPECT_TRUE (qotest::pixelNear (image, 39, 60, row.image, 2)) << row.what;
        EXPECT_TRUE (qotest::pixelNear (image, 6, 136, row.strip, 2)) << row.what;
        EXPECT_TRUE (qotest::pixelNear (image, 72, 136, row.strip, 2)) << row.what;
        // The hover frame runs around the whole card, outside the card's own outline.
        const auto frame = image.getPixelAt (1, 74);
        if (row.hovered)
        {
            EXPECT_GT (frame.getAlpha(), 60) << row.what;
            EXPECT_TRUE (rgbNear (frame, highlight)) << row.what << " " << frame.toDisplayString (true);
        }
        else
        {
            EXPECT_EQ (frame.getAlpha(), 0) << row.what;
        }
    }
}

TEST (VoiceBankCard, ATallPictureCoversTheAreaCutEquallyTopAndBottom)
{
    // Blue above yellow, meeting in the middle: covering the 70 x 123 area scales it by 7, and an equal cut puts
    // the meeting row on the area's middle row (4 + 61.5).
    juce::Image tall (juce::Image::ARGB, 10, 100, true);
    tall.clear ({ 0, 0, 10, 50 }, juce::Colours::blue);
    tall.clear ({ 0, 50, 10, 50 }, juce::Colours::yellow);
    VoiceBankCardComponent card ("Tall", "guid", tall);
    card.setSize (78, 148);
    const auto image = qotest::snapshotOf (card);
    EXPECT_TRUE (qotest::pixelNear (image, 39, 58, juce::Colours::blue, 8));
    EXPECT_TRUE (qotest::pixelNear (image, 39, 73, juce::Colours::yellow, 8));
    EXPECT_TRUE (qotest::pixelNear (image, 39, 8, juce::Colours::blue, 8));
    EXPECT_TRUE (qotest::pixelNear (image, 39, 122, juce::Colours::yellow, 8));
}

}   // namespace voiceBankCardTest
