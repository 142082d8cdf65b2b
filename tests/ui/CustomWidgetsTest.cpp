/*
 * Paints the custom widgets, compares single pixels with the palette, and checks the level meter's
 * arithmetic, text and polling. The meter tests that draw go through ShownMeter, which puts the
 * meter in a window on the desktop and polls it by hand, so they need not wait for its own
 * polling. The button tests need no window: they snapshot the button or call its paint method with
 * the state flags given. Probe points are worked out from the size set in each test, so a changed
 * size means new points.
 */
#include "ui/CustomWidgets.h"

#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include "tests/support/MessagePump.h"
#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace P = QO::UiPalette;
using qotest::pixelNear;

namespace
{
const juce::String infinity = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));

// A level source under the test's control. Decibels become linear gain before they are stored, so
// -20 dB is kept as 0.1 and 6 dB as about 2.0.
struct FakeLevels : QO::LevelMeter::LevelSource
{
    float getEnvelopeLevel() const noexcept override { return envelope.load (std::memory_order_relaxed); }
    float getPeakLevel() const noexcept override { return peak.load (std::memory_order_relaxed); }
    void setDb (float envelopeDb, float peakDb)
    {
        envelope = std::pow (10.0f, envelopeDb / 20.0f);
        peak = std::pow (10.0f, peakDb / 20.0f);
    }
    std::atomic<float> envelope { 0.0f }, peak { 0.0f };
};

/** A meter polled once while it shows in a window, then snapshotted. */
struct ShownMeter
{
    explicit ShownMeter (int w = 60, int h = 200)
        : meter (levels)
    {
        window.setSize (w, h);
        meter.setBounds (0, 0, w, h);
        window.addAndMakeVisible (meter);
        // Being visible is not enough to show: the window also needs a place on the desktop.
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }
    ~ShownMeter() { window.removeFromDesktop(); }

    juce::Image pollAndSnapshot (float envelopeDb, float peakDb)
    {
        levels.setDb (envelopeDb, peakDb);
        meter.poll();
        return qotest::snapshotOf (meter);
    }

    // The meter is built on levels, so levels is declared first and outlives it.
    FakeLevels levels;
    juce::Component window;
    QO::LevelMeter meter;
};
}   // namespace

TEST (KokeshiButton, FaceColourFollowsEnabledDownAndHighlight)
{
    juce::Component parent;
    QO::KokeshiButton button;
    parent.addAndMakeVisible (button);
    button.setSize (200, 40);   // head 40 wide; body from x 20 to 200, y 6.7 to 33.3
    struct Case
    {
        const char* what;
        bool enabled, parentEnabled, highlighted, down;
        juce::Colour face;
    };
    // The rows go up in rank: highlight gives way to down, and down to disabled. A disabled parent
    // counts like a disabled button.
    const Case cases[] = {
        { "rest", true, true, false, false, P::faceLight },
        { "highlighted", true, true, true, false, P::highlight },
        { "down wins over highlighted", true, true, true, true, P::accent },
        { "disabled wins over down", false, true, true, true, P::disabled },
        { "disabled parent", true, false, false, false, P::disabled },
    };
    for (const auto& c : cases)
    {
        button.setEnabled (c.enabled);
        parent.setEnabled (c.parentEnabled);
        // The flags are passed straight to paintButton, so no mouse has to move; the probe gives
        // it something to paint on.
        qotest::PaintProbe probe (200, 40, [&] (juce::Graphics& g) { button.paintButton (g, c.highlighted, c.down); });
        const auto image = qotest::snapshotOf (probe);
        EXPECT_TRUE (pixelNear (image, 2, 20, c.face)) << c.what << ": the head's rim";
        EXPECT_TRUE (pixelNear (image, 100, 10, c.face)) << c.what << ": the body";
        EXPECT_TRUE (pixelNear (image, 20, 20, P::panel)) << c.what << ": the head's inside";
        EXPECT_TRUE (pixelNear (image, 100, 3, juce::Colours::transparentBlack)) << c.what << ": above the body";
    }
    parent.removeChildComponent (&button);
}

TEST (KokeshiButton, HeadIsACircleWhenWideAndAnEllipseWhenTall)
{
    QO::KokeshiButton wide, tall;
    wide.setSize (200, 40);
    tall.setSize (30, 60);
    const auto w = qotest::snapshotOf (wide), t = qotest::snapshotOf (tall);
    // Wide: the head is the 40 x 40 circle, its rim 4 px thick.
    EXPECT_TRUE (pixelNear (w, 20, 1, P::faceLight));
    EXPECT_TRUE (pixelNear (w, 1, 1, juce::Colours::transparentBlack));
    // Tall: the head fills 30 x 60, its rim 3 px at the sides and 6 px at the top.
    EXPECT_TRUE (pixelNear (t, 15, 2, P::faceLight));
    EXPECT_TRUE (pixelNear (t, 15, 30, P::panel));
    EXPECT_TRUE (pixelNear (t, 1, 1, juce::Colours::transparentBlack));
    // The pixel's centre (28.5, 12.5) lies outside the 30 x 60 ellipse, as 0.81 + 0.34 is more
    // than 1. With the body set in by a sixth of the height it begins at y 10, so the colour can
    // come only from the body.
    EXPECT_TRUE (pixelNear (t, 28, 12, P::faceLight)) << "the body shows beside the head's top";
}

TEST (KokeshiButton, TextsAndTheirColours)
{
    QO::KokeshiButton button;
    button.setSize (240, 42);   // head 42; T 28: font 19.6
    EXPECT_EQ (button.getTypeface(), QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans));
    button.headText = "1";
    button.bodyText = "Voice Bank";
    const auto caption = qotest::snapshotOf (button);
    // The block covers the middle of the head. A few pixels near white are enough, since glyph
    // edges are blended and no exact shape is expected.
    EXPECT_GT (qotest::countPixelsNear (caption, { 8, 8, 26, 26 }, P::white, 16), 4) << "white head text";
    EXPECT_GT (qotest::countPixelsNear (caption, { 40, 10, 160, 24 }, P::buttonDetail, 16), 4) << "dark body text";

    button.bodyValueText = "A Long Voice Bank Name";
    const auto chosen = qotest::snapshotOf (button);
    EXPECT_FALSE (chosen.getPixelData() == nullptr);
    bool differs = false;
    for (int y = 0; y < 42 && ! differs; ++y)
        for (int x = 0; x < 240 && ! differs; ++x)
            differs = chosen.getPixelAt (x, y) != caption.getPixelAt (x, y);
    EXPECT_TRUE (differs) << "the chosen name replaces the caption";

    // Clearing the name has to restore the caption exactly, so this comparison allows no
    // difference, while the one above needs just one.
    button.bodyValueText = {};
    const auto back = qotest::snapshotOf (button);
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 240; ++x)
            ASSERT_EQ (back.getPixelAt (x, y), caption.getPixelAt (x, y)) << "the caption again at " << x << ", " << y;

    button.setEnabled (false);
    const auto disabled = qotest::snapshotOf (button);
    EXPECT_EQ (qotest::countPixelsNear (disabled, { 8, 8, 26, 26 }, P::white, 16), 0) << "grey head text";
}

TEST (LambdaPaintComponent, PaintsThroughItsFunctionOrNothing)
{
    QO::LambdaPaintComponent component;
    component.setSize (20, 20);
    // Without a function the component must paint nothing and must not call the empty one.
    EXPECT_TRUE (qotest::nothingPaintedIn (qotest::snapshotOf (component), { 0, 0, 20, 20 }));
    component.paintFunction = [] (juce::Graphics& g) { g.fillAll (P::accent); };
    EXPECT_TRUE (pixelNear (qotest::snapshotOf (component), 10, 10, P::accent));
}

TEST (LevelMeter, LevelsInDecibelsAndTheReadout)
{
    struct Level
    {
        float level, db;
    };
    // Levels below the smallest normal float, about 1.18e-38, count as that value, which is where
    // -758.6 dB comes from. Zero, a denormal such as 1.0e-39 and a negative level thus give a
    // finite number instead of minus infinity or NaN.
    const Level levels[] = { { 1.0f, 0.0f },       { 0.5f, -6.0206f },       { 2.0f, 6.0206f },
                             { 0.0f, -758.5956f }, { 1.0e-39f, -758.5956f }, { -1.0f, -758.5956f } };
    for (const auto& l : levels)
        EXPECT_NEAR (QO::LevelMeter::levelToDb (l.level), l.db, 1.0e-3) << l.level;

    struct Readout
    {
        float peakDb;
        juce::String text;
    };
    // The infinity sign depends on the value before rounding: -72 gets it, while -71.96 is just
    // above and rounds to -72.0. Zero and up carry a plus sign.
    const Readout readouts[] = {
        { -100.0f, "-" + infinity + " dB" },
        { -72.0f, "-" + infinity + " dB" },
        { -71.96f, "-72.0 dB" },
        { -3.0f, "-3.0 dB" },
        { 0.0f, "+0.0 dB" },
        { 5.96f, "+6.0 dB" },
    };
    for (const auto& r : readouts)
        EXPECT_EQ (QO::LevelMeter::readoutText (r.peakDb), r.text) << r.peakDb;
}

TEST (LevelMeter, ControllerFaceHasItsOwnInfinityGlyph)
{
    // A character the face lacks is drawn as the missing-glyph box; the infinity sign must not be one.
    const auto face = QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::controllerFace);
    const auto outlineOf = [&] (const juce::String& text)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions (text, glyphs, offsets);
        juce::Path path;
        if (! glyphs.isEmpty())
            face->getOutlineForGlyph (glyphs[0], path);
        return path;
    };
    const auto infinityOutline = outlineOf (infinity);
    const auto missingOutline = outlineOf (juce::String::charToString (0x0416));   // not in the face
    EXPECT_FALSE (infinityOutline.isEmpty());
    EXPECT_NE (infinityOutline.getBounds(), missingOutline.getBounds());
    EXPECT_GT (infinityOutline.getBounds().getWidth(), infinityOutline.getBounds().getHeight())
        << "an infinity sign is wider than tall";
}

TEST (LevelMeter, BarPeakMarkAndReadoutDrawExactly)
{
    ShownMeter shown;   // 60 x 200: bar 18 wide at x 21, 160 high; readout in y 160 to 200
    const auto track = P::white.withAlpha ((juce::uint8) 0x33);
    struct Probe
    {
        int x, y;
        juce::Colour colour;
    };
    struct Case
    {
        const char* what;
        float envelopeDb, peakDb;
        juce::String readout;
        std::vector<Probe> probes;
    };
    // The rows fit a scale of 78 dB, from +6 at row 0 to -72 at row 160: -6 dB is 12 / 78 of 160,
    // row 24, and -40 dB is 46 / 78 of it, row 94. By the same scale 0 dB starts near row 12,
    // which is why row 5 is still track there.
    const Case cases[] = {
        { "silence: empty bar, no peak mark",
          -200.0f,
          -200.0f,
          "-" + infinity + " dB",
          { { 30, 2, track }, { 30, 80, track }, { 30, 157, track }, { 10, 80, juce::Colours::transparentBlack } } },
        { "-40 dB under a -6 dB peak: mark at row 24, bar from 94",
          -40.0f,
          -6.0f,
          "-6.0 dB",
          { { 30, 10, track }, { 30, 25, P::white }, { 30, 50, track }, { 30, 120, P::accent } } },
        { "a peak of exactly 0 dB keeps the accent colour",
          0.0f,
          0.0f,
          "+0.0 dB",
          { { 30, 5, track }, { 30, 80, P::accent } } },
        { "+6 dB fills the bar; over 0 dB it turns to the overload colour",
          6.0f,
          6.0f,
          "+6.0 dB",
          { { 30, 0, P::overload }, { 30, 80, P::overload }, { 30, 159, P::overload } } },
        { "far in overload the bar stays full",
          20.0f,
          20.0f,
          "+20.0 dB",
          { { 30, 0, P::overload }, { 22, 159, P::overload } } },
    };
    // One meter runs through all the cases, so each poll also has to replace what the case before
    // it left.
    for (const auto& c : cases)
    {
        const auto image = shown.pollAndSnapshot (c.envelopeDb, c.peakDb);
        for (const auto& p : c.probes)
            EXPECT_TRUE (pixelNear (image, p.x, p.y, p.colour)) << c.what;
        // The readout follows the peak, not the envelope: the second case reads -6.0 with the
        // envelope at -40.
        EXPECT_EQ (QO::LevelMeter::readoutText (shown.meter.getPeakDb()), c.readout) << c.what;
        EXPECT_TRUE (qotest::nothingPaintedIn (image, { 0, 0, 21, 160 })) << c.what << ": left of the bar";
        EXPECT_TRUE (qotest::nothingPaintedIn (image, { 39, 0, 21, 160 })) << c.what << ": right of the bar";
        EXPECT_GT (qotest::countPixelsNear (image, { 0, 160, 60, 40 }, P::white, 40), 4) << c.what << ": readout";
    }
}

TEST (LevelMeter, InfinityReadoutCarriesInk)
{
    ShownMeter shown (120, 200);
    const auto image = shown.pollAndSnapshot (-200.0f, -200.0f);
    // Font height and area must be those the meter uses, or the box found here would not lie over
    // the sign in the picture.
    const auto font = QO::TypefaceRegistry::fontFor (QO::TypefaceRegistry::controllerFace).withHeight (14.0f);
    juce::GlyphArrangement glyphs;   // laid out as the meter lays out its readout
    glyphs.addFittedText (font, QO::LevelMeter::readoutText (-200.0f), 0.0f, 160.0f, 120.0f, 40.0f,
                          juce::Justification::centred, 1);
    // Minus, infinity, space, d and B: the sign is glyph 1.
    ASSERT_EQ (glyphs.getNumGlyphs(), 5);
    const auto box = glyphs.getGlyph (1).getBounds().getSmallestIntegerContainer();
    EXPECT_EQ (glyphs.getGlyph (1).getCharacter(), infinity[0]);
    EXPECT_GT (qotest::countPixelsNear (image, box, P::white, 64), 3) << "ink where the infinity sign sits";
}

TEST (LevelMeter, PollsOnlyWhileShowing)
{
    FakeLevels levels;
    levels.setDb (-10.0f, -3.0f);
    juce::Component window;
    QO::LevelMeter meter (levels);
    // Both start as true, so a false can only have come from the call.
    bool clicks = true, childClicks = true;
    meter.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    window.setSize (60, 200);
    meter.setBounds (0, 0, 60, 200);
    window.addAndMakeVisible (meter);

    // Gives a wrong poll time to arrive; -100 is what a meter holds before its first one.
    qotest::pumpMessages (150);
    EXPECT_EQ (meter.getPeakDb(), -100.0f) << "not on screen: no poll";
    EXPECT_EQ (meter.getEnvelopeDb(), -100.0f);

    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return std::abs (meter.getPeakDb() + 3.0f) < 0.01f; }, qotest::kPatientWaitMs));
    EXPECT_NEAR (meter.getEnvelopeDb(), -10.0f, 0.01f);

    window.setVisible (false);
    qotest::pumpMessages (60);   // a poll that was due may still arrive
    // The levels change only after the pause; a later poll would bring -1 dB, so -3 dB shows that
    // none came.
    levels.setDb (-20.0f, -1.0f);
    qotest::pumpMessages (200);
    EXPECT_NEAR (meter.getPeakDb(), -3.0f, 0.01f) << "hidden: no poll";
    window.removeFromDesktop();
}
