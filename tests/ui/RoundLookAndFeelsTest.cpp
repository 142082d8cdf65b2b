/*
 * Checks the round button look and the knob look, mostly by painting into an image and probing
 * pixels against the palette. A test builds a look, attaches it to a button or slider, takes a
 * snapshot and reads pixels at positions worked out from the looks' proportions. Glyphs and dots
 * are antialiased, so they are checked by counting near matches or by alpha instead of by exact
 * colour. Text box layout, fonts and colours are read from the look or the label without painting.
 * Looks are attached by reference, so they have to outlive the attachment.
 */
#include "ui/RoundLookAndFeels.h"

#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace P = QO::UiPalette;
using qotest::pixelNear;

namespace
{
// The tests compare this pointer with the one held by a font, so they rely on the registry
// returning the same typeface object on repeated calls.
juce::Typeface::Ptr uiFace()
{
    return QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans);
}

/** A knob slider (range 0..1, no text box) with a look, in an optional parent. */
struct Knob
{
    // The look is borrowed: it must be declared before the knob so that the destructor can still
    // detach the slider from a living look.
    Knob (QO::DynLookAndFeel& look, double value, int w, int h)
        : slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
    {
        slider.setLookAndFeel (&look);
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (w, h);
    }
    ~Knob() { slider.setLookAndFeel (nullptr); }
    juce::Slider slider;
};

/** A point at a distance from the knob's centre, at an angle clockwise from 12 o'clock. */
juce::Point<int> onCircle (juce::Point<float> centre, float radius, float angle)
{
    // Rounds down to the pixel that contains the point. With centre (24, 29) and radius 22, angle
    // 0 gives (24, 7) and 1.5 pi gives (2, 29); y grows downwards, hence the minus before the
    // cosine.
    return { (int) std::floor (centre.x + radius * std::sin (angle)),
             (int) std::floor (centre.y - radius * std::cos (angle)) };
}

constexpr float pi = juce::MathConstants<float>::pi;
}   // namespace

TEST (RoundButtonLookAndFeel, FillFollowsDownThenHighlight)
{
    QO::QORoundButtonLookAndFeel look (uiFace(), 0.68f);
    juce::TextButton button;
    button.setLookAndFeel (&look);
    button.setSize (40, 40);
    struct Case
    {
        bool highlighted, down;
        juce::Colour fill;
    };
    // Down takes precedence: with both flags set the fill is the accent, not the highlight.
    const Case cases[] = { { false, false, P::control },
                           { true, false, P::highlight },
                           { false, true, P::accent },
                           { true, true, P::accent } };
    for (const auto& c : cases)
    {
        qotest::PaintProbe probe (40, 40,
                                  [&] (juce::Graphics& g) {
                                      // Red is passed as the button's background colour but is
                                      // expected nowhere, which proves that the fill comes from
                                      // the palette. Passing the two flags directly avoids having
                                      // to simulate a mouse.
                                      look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
                                  });
        const auto image = qotest::snapshotOf (probe);
        EXPECT_TRUE (pixelNear (image, 20, 20, c.fill)) << c.highlighted << c.down;
        // Three pixels below the top edge on the centre line, still inside the 40 px circle, so
        // the fill must reach nearly to the edge in the same colour.
        EXPECT_TRUE (pixelNear (image, 20, 3, c.fill)) << c.highlighted << c.down;
        EXPECT_TRUE (pixelNear (image, 1, 1, juce::Colours::transparentBlack)) << "an ellipse leaves the corners";
    }
    button.setLookAndFeel (nullptr);
}

TEST (RoundButtonLookAndFeel, CaptionHeightIsAFixedFractionOfTheButtonHeight)
{
    QO::QORoundButtonLookAndFeel key (uiFace(), 0.68f);
    juce::TextButton button ("C#");
    button.setLookAndFeel (&key);
    button.setSize (40, 40);
    const auto image = qotest::snapshotOf (button);
    // 0.68 x 40 = 27.2. The font is read after the snapshot, once the caption has been drawn at
    // this button size.
    EXPECT_FLOAT_EQ (key.getFont().getHeight(), 27.2f);
    EXPECT_EQ (key.getFont().getTypefacePtr(), uiFace());
    // The 24 x 24 centre lies within the circle, so the transparent corners stay out of the count;
    // the tolerance of 24 admits slightly blended glyph edges.
    EXPECT_GT (qotest::countPixelsNear (image, { 8, 8, 24, 24 }, P::white, 24), 10) << "white caption";

    QO::QORoundButtonLookAndFeel tuning (uiFace(), 0.82f);
    button.setLookAndFeel (&tuning);
    // Width and height differ on purpose here: 0.82 x 25 = 20.5, whereas the width would give
    // 24.6. The discarded snapshot that follows is needed for its painting.
    button.setSize (30, 25);
    (void) qotest::snapshotOf (button);
    EXPECT_FLOAT_EQ (tuning.getFont().getHeight(), 20.5f);
    // The second look was declared after the button and is destroyed before it, so without this
    // call the button would still refer to a look that is going away.
    button.setLookAndFeel (nullptr);
}

// The sweep runs clockwise from 1.2 pi to 2.8 pi, so a value v ends at 1.2 pi + 1.6 pi x v. The
// left probe is passed at v = 0.1875, the top at 0.5 and the right at 0.8125. At exactly 0.5 the
// arc stops at x 24, and the top probe, pixel 24, lies just beyond it and keeps the ring colour.
TEST (DynLookAndFeel, ValueArcSweepsFromLowerLeftToLowerRightOnlyWhenEnabled)
{
    QO::DynLookAndFeel look (true);   // compact: A 5, D 48, ring 44 wide, 4 thick
    constexpr int W = 48;
    const juce::Point<float> c (24.0f, 29.0f);   // x + s/2, y + A + s/2
    const float R = 22.0f;
    // The angles are written within the arc's own range, 1.5 pi and 2.5 pi, to match the sweep.
    // The bottom, at pi, falls in the gap between 0.8 pi and 1.2 pi, where the value arc does not
    // go.
    const auto top = onCircle (c, R, 0.0f), left = onCircle (c, R, 1.5f * pi), right = onCircle (c, R, 2.5f * pi),
               bottom = onCircle (c, R, pi);

    struct Case
    {
        const char* what;
        double value;
        bool enabled, parentEnabled;
        juce::Colour atTop, atLeft, atRight;
    };
    const Case cases[] = {
        { "at 0: no value arc", 0.0, true, true, P::control, P::control, P::control },
        { "at 1: 1.2 pi to 2.8 pi", 1.0, true, true, P::faceLight, P::faceLight, P::faceLight },
        { "at 0.5: up to 12 o'clock", 0.5, true, true, P::control, P::faceLight, P::control },
        { "disabled: ring only", 1.0, false, true, P::control, P::control, P::control },
        { "in a disabled parent: ring only", 1.0, true, false, P::control, P::control, P::control },
    };
    for (const auto& k : cases)
    {
        Knob knob (look, k.value, W, 60);
        juce::Component parent;
        parent.setSize (W, 60);
        parent.addAndMakeVisible (knob.slider);
        knob.slider.setEnabled (k.enabled);
        // A JUCE component counts as enabled only if its parents are too, so the slider's own flag
        // stays true here while the ring must still look disabled.
        parent.setEnabled (k.parentEnabled);
        const auto image = qotest::snapshotOf (knob.slider);
        EXPECT_TRUE (pixelNear (image, top.x, top.y, k.atTop)) << k.what;
        EXPECT_TRUE (pixelNear (image, left.x, left.y, k.atLeft)) << k.what;
        EXPECT_TRUE (pixelNear (image, right.x, right.y, k.atRight)) << k.what;
        EXPECT_TRUE (pixelNear (image, bottom.x, bottom.y, P::control)) << k.what << ": the gap at the bottom";
        // The three tick dots, 27 px out: start (lower left), top and end (lower right).
        for (const float angle : { 1.2f * pi, 0.0f, 2.8f * pi })
        {
            // The top dot lands at (24, 2), the start at about (8, 50) and the end at about (39,
            // 50).
            const juce::Point<float> dot (c.x + 27.0f * std::sin (angle), c.y - 27.0f * std::cos (angle));
            EXPECT_GT (image.getPixelAt ((int) dot.x, (int) dot.y).getAlpha(), 40) << k.what << " dot at " << angle;
        }
        // The parent is declared after the knob and is destroyed first, so the slider is taken out
        // while both exist.
        parent.removeChildComponent (&knob.slider);
    }
}

// The left probe needs an arc beyond 0.1875 and the top one beyond 0.5. Value 0.2 with +0.4 has to
// stop at 0.4, so it colours the left but not the top; a plain sum of 0.6 would colour both.
// Unlike the outer value arc, this one does not depend on the enabled state.
TEST (DynLookAndFeel, InnerArcIsClampedAndDrawnEvenWhenDisabled)
{
    QO::DynLookAndFeel look (true);
    const juce::Point<float> c (24.0f, 29.0f);
    const float r = 16.0f;   // q at the design width; 2 px thick
    const auto top = onCircle (c, r, 0.0f), left = onCircle (c, r, 1.5f * pi), bottom = onCircle (c, r, pi);
    struct Case
    {
        const char* what;
        double value, innerRelative;
        bool enabled;
        bool atLeft, atTop;
    };
    const Case cases[] = {
        { "-1 at 0.3 clamps to an empty arc", 0.3, -1.0, true, false, false },
        { "+1 at 0.8 clamps to the full sweep", 0.8, 1.0, true, true, true },
        { "+0.4 at 0.2 reaches 0.4, short of the top", 0.2, 0.4, true, true, false },
        { "disabled knob keeps its inner arc", 0.8, 1.0, false, true, true },
    };
    for (const auto& k : cases)
    {
        Knob knob (look, k.value, 48, 60);
        knob.slider.getProperties().set ("innerRelative", k.innerRelative);
        knob.slider.setEnabled (k.enabled);
        const auto image = qotest::snapshotOf (knob.slider);
        // Where the arc does not reach, the pixel is fully transparent: no ring lies under the
        // inner arc.
        const auto expect = [] (bool drawn) { return drawn ? P::accent : juce::Colours::transparentBlack; };
        EXPECT_TRUE (pixelNear (image, left.x, left.y, expect (k.atLeft))) << k.what;
        EXPECT_TRUE (pixelNear (image, top.x, top.y, expect (k.atTop))) << k.what;
        EXPECT_TRUE (pixelNear (image, bottom.x, bottom.y, juce::Colours::transparentBlack)) << k.what;
    }

    Knob plain (look, 0.8, 48, 60);   // no property: no inner arc
    EXPECT_TRUE (pixelNear (qotest::snapshotOf (plain.slider), top.x, top.y, juce::Colours::transparentBlack));
}

TEST (DynLookAndFeel, LargeKnobDrawsPercentAndItsCaption)
{
    QO::DynLookAndFeel look (false);                           // large: A 6, D 130
    // With s 130 and t 10 this is 130 - 10 - 36 = 84 across and 6 + 58.5 - 3 = 61.5 down, cut to
    // 61.
    const juce::Rectangle<int> percentArea (84, 61, 24, 24);   // (s - t - 36, A + 0.45 s - 3)
    const juce::Rectangle<int> captionArea (0, 85, 130, 10);   // y + A + s * 1.84 / 3
    // At 0 no value arc blends into colours near the caption's.
    Knob captioned (look, 0.0, 130, 150);
    captioned.slider.getProperties().set ("InnerText", "Power");
    const auto image = qotest::snapshotOf (captioned.slider);
    EXPECT_GT (qotest::countPixelsNear (image, percentArea, P::white, 24), 8);
    EXPECT_GT (qotest::countPixelsNear (image, captionArea, P::labelText, 24), 8);

    // The same knob without the property is the control: it shows that the pixels counted above
    // come from the caption and not from the ring or the percent sign.
    Knob bare (look, 0.0, 130, 150);
    EXPECT_EQ (qotest::countPixelsNear (qotest::snapshotOf (bare.slider), captionArea, P::labelText, 24), 0)
        << "no caption property, no caption";

    QO::DynLookAndFeel compact (true);
    Knob small (compact, 0.0, 48, 60);
    small.slider.getProperties().set ("InnerText", "Air");
    EXPECT_EQ (qotest::countPixelsNear (qotest::snapshotOf (small.slider), { 0, 0, 48, 60 }, P::labelText, 24), 0)
        << "compact knobs draw neither";
}

TEST (DynLookAndFeel, ValueTextSitsInsideTheRing)
{
    struct Case
    {
        bool compact;
        int w, h;
        juce::Rectangle<int> textBox;
    };
    // Fractions are cut: 16 x 48 / 34 = 22.6 gives a height of 22, and width 34 gives exactly 16.
    // A slider of size zero must still get a valid box, 1 wide and 0 high, with y at the large
    // knob's A of 6.
    const Case cases[] = {
        { true, 48, 60, { 6, 22, 34, 22 } },   // h = 16 W / 34
        { true, 34, 50, { 4, 21, 24, 16 } },
        { false, 130, 150, { 32, 56, 65, 34 } },   // h = 34 W / 130
        { false, 0, 0, { 0, 6, 1, 0 } },
    };
    for (const auto& c : cases)
    {
        QO::DynLookAndFeel look (c.compact);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.setLookAndFeel (&look);
        slider.setSize (c.w, c.h);
        // TextBoxBelow asks for a box under the knob, yet the expected boxes lie within it: at
        // width 48 the text takes y 22 to 44 while the knob spans 5 to 53.
        EXPECT_EQ (look.getSliderLayout (slider).textBoxBounds, c.textBox) << c.compact << " " << c.w;
        slider.setLookAndFeel (nullptr);
    }
}

TEST (DynLookAndFeel, TextBoxUsesTheValueFontAndThePalette)
{
    for (const bool compact : { true, false })
    {
        QO::DynLookAndFeel look (compact);
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.setLookAndFeel (&look);
        slider.setSize (compact ? 48 : 130, compact ? 60 : 150);
        // The slider offers no accessor for its text box, so it is looked up among the children.
        // The look has to be attached first, because the slider has its look create that label.
        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                box = label;
        ASSERT_NE (box, nullptr);
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), compact ? 16.0f : 34.0f);
        EXPECT_EQ (box->getFont().getTypefacePtr(),
                   QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::controllerFace));
        EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (box->findColour (juce::Label::textColourId), P::white);
        // With the parent's cursor, moving over the text does not change the pointer that the
        // slider shows.
        EXPECT_EQ (box->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::ParentCursor));

        slider.setLookAndFeel (nullptr);
    }
}
