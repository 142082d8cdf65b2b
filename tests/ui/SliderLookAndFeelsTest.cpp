/*
 * Checks the horizontal, text and box slider looks, along with the colour scheme they share with
 * the round ones. LookedSlider joins a borrowed look to a slider with a range and value; the tests
 * then read its text box or probe a snapshot. Drawing depends on the value's proportion of its
 * range, so that function is tested by itself and pixel positions are derived from it. The box
 * slider is painted by a direct call into a taller probe, since its drawing runs past the slider's
 * height. Expected colours there are a face colour with the glass laid over it.
 */
#include "ui/SliderLookAndFeels.h"

#include "ui/LookAndFeel_QO.h"
#include "ui/RoundLookAndFeels.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace P = QO::UiPalette;
using qotest::composite;
using qotest::pixelNear;

namespace
{
/** A slider with a look, a range and a value; the look is detached before either is destroyed. */
struct LookedSlider
{
    // The look is kept by reference and must outlive this object. The range is set before the
    // value because the slider limits a value to its current range.
    LookedSlider (juce::LookAndFeel& look, juce::Slider::SliderStyle style, double minimum, double maximum,
                  double value, int w, int h)
        : slider (style, juce::Slider::TextBoxBelow)
    {
        slider.setLookAndFeel (&look);
        slider.setNormalisableRange ({ minimum, maximum });
        slider.setValue (value, juce::dontSendNotification);
        slider.setSize (w, h);
    }
    ~LookedSlider() { slider.setLookAndFeel (nullptr); }

    // Gives the first label among the children, or null if there is none. The slider owns it and
    // rebuilds it when its look changes, so the pointer should not be kept across such a change.
    juce::Label* textBox()
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    juce::Slider slider;
};

// These copies are made during static initialisation, so the look's own colours must have their
// values by then. C++ fixes no order between the dynamic initialisers of different source files.
const juce::Colour glassLeft = QO::BoxSliderLookAndFeel::glassLeft;
const juce::Colour glassRight = QO::BoxSliderLookAndFeel::glassRight;
const juce::Colour glassTop = QO::BoxSliderLookAndFeel::glassTop;
}   // namespace

// Compares the schemes entry by entry with a fresh LookAndFeel_QO, so a change to the palette
// scheme needs no change here, but a look built on another scheme fails with its name and entry
// number.
TEST (SliderLookAndFeels, EveryControllerLookStartsFromThePaletteScheme)
{
    QO::QOHorizontalSliderLookAndFeel horizontal;
    QO::QOTextSliderLookAndFeel text;
    QO::BoxSliderLookAndFeel box (false);
    // Colours alone are compared, so the default font's typeface will do.
    QO::QORoundButtonLookAndFeel round (juce::Font().getTypefacePtr(), 0.68f);
    QO::DynLookAndFeel knob (true);
    QO::LookAndFeel_QO reference;
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    const std::pair<const char*, juce::LookAndFeel_V4*> looks[] = {
        { "horizontal", &horizontal }, { "text", &text }, { "box", &box }, { "round", &round }, { "knob", &knob }
    };
    for (const auto& [name, look] : looks)
    {
        for (int i = 0; i < Scheme::numColours; ++i)
        {
            const auto id = (Scheme::UIColour) i;
            EXPECT_EQ (look->getCurrentColourScheme().getUIColour (id),
                       reference.getCurrentColourScheme().getUIColour (id))
                << name << " scheme entry " << i;
        }
        EXPECT_EQ (look->findColour (juce::TextEditor::highlightedTextColourId), P::white) << name;
    }
}

TEST (SliderLookAndFeels, ProportionIsLinearUnclampedAndZeroForAnEmptyRange)
{
    QO::QOHorizontalSliderLookAndFeel look;
    struct Case
    {
        double minimum, maximum, value, proportion;
    };
    // The proportion is (value - minimum) / (maximum - minimum): for -6 in -12..12 that is 6 / 24
    // = 0.25. For 5..5 the division would be 0 / 0, so the result is defined as 0.
    const Case cases[] = {
        { 0, 100, 0, 0.0 }, { 0, 100, 50, 0.5 }, { 0, 100, 100, 1.0 }, { -12, 12, -6, 0.25 }, { 5, 5, 5, 0.0 },
    };
    for (const auto& c : cases)
    {
        LookedSlider s (look, juce::Slider::LinearHorizontal, c.minimum, c.maximum, c.value, 200, 40);
        EXPECT_DOUBLE_EQ (QO::sliderProportion (s.slider), c.proportion) << c.minimum << ".." << c.maximum;
    }

    // A skewed range draws by value, not by the skewed slider position.
    juce::Slider skewed;
    // Interval 0 and skew 0.3: the slider position for 25 would be 0.25 to the power 0.3, about
    // 0.66, which is clearly apart from the expected 0.25.
    skewed.setNormalisableRange ({ 0.0, 100.0, 0.0, 0.3 });
    skewed.setValue (25.0, juce::dontSendNotification);
    EXPECT_DOUBLE_EQ (QO::sliderProportion (skewed), 0.25);
}

// The accent bar runs between the centre and the value, not from the minimum. At 0 it covers x 2
// to 100, so 50 is accent and 150 is track; at 100 the two swap. At 50 it has no length.
TEST (SliderLookAndFeels, HorizontalSliderAtMinimumMiddleAndMaximum)
{
    QO::QOHorizontalSliderLookAndFeel look;
    constexpr int W = 200;   // w = 196; the value position X = 196 p + 2; the centre is at 100
    struct Case
    {
        const char* what;
        double value;
        int accentX, controlX, markerX;
    };
    // An accentX of -1 means that no accent pixel is expected; the middle case counts accent
    // pixels over the track instead.
    const Case cases[] = {
        { "minimum: bar from x 2 to the centre", 0.0, 50, 150, 2 },
        { "maximum: bar from the centre to x 198", 100.0, 150, 50, 198 },
        { "middle: no bar, marker at the centre", 50.0, -1, 50, 100 },
    };
    for (const auto& c : cases)
    {
        LookedSlider s (look, juce::Slider::LinearHorizontal, 0.0, 100.0, c.value, W, 40);
        const auto image = qotest::snapshotOf (s.slider);
        if (c.accentX >= 0)
        {
            EXPECT_TRUE (pixelNear (image, c.accentX, 12, P::accent)) << c.what;
        }
        EXPECT_TRUE (pixelNear (image, c.controlX, 12, P::control)) << c.what;
        EXPECT_TRUE (pixelNear (image, c.markerX, 12, P::white)) << c.what;
        EXPECT_TRUE (pixelNear (image, 0, 12, juce::Colours::transparentBlack)) << c.what;   // track starts at 2
        EXPECT_TRUE (pixelNear (image, 100, 20, P::control)) << c.what;                      // centre dot
        // The pointer's apex sits 6 px down at the value position.
        EXPECT_GT (image.getPixelAt (c.markerX, 2).getAlpha(), 128) << c.what;
        if (c.value == 50.0)
        {
            // Covers the track's full width in the rows around y 12, so even a thin sliver of a
            // bar at the centre would be caught.
            EXPECT_EQ (qotest::countPixelsNear (image, { 2, 9, 196, 6 }, P::accent, 1), 0) << c.what;
        }
        ASSERT_NE (s.textBox(), nullptr);
        EXPECT_EQ (s.textBox()->getBounds(), juce::Rectangle<int> (0, 24, W, 14));
    }
}

// An empty range has proportion 0 and must look exactly like a slider at its minimum. The
// assertion stops at the first differing pixel instead of reporting up to 22 x 200 = 4400 of them.
TEST (SliderLookAndFeels, AnEmptyRangeDrawsAtItsStart)
{
    QO::QOHorizontalSliderLookAndFeel look;
    LookedSlider empty (look, juce::Slider::LinearHorizontal, 5.0, 5.0, 5.0, 200, 40);
    LookedSlider atMinimum (look, juce::Slider::LinearHorizontal, 0.0, 100.0, 0.0, 200, 40);
    const auto a = qotest::snapshotOf (empty.slider), b = qotest::snapshotOf (atMinimum.slider);
    for (int y = 0; y < 22; ++y)   // the slider rows; the value texts differ
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ (a.getPixelAt (x, y), b.getPixelAt (x, y)) << x << ", " << y;
}

TEST (SliderLookAndFeels, TextSliderShowsOnlyItsTextInTheTopStrip)
{
    QO::QOTextSliderLookAndFeel look;
    LookedSlider s (look, juce::Slider::LinearHorizontal, -12.0, 12.0, 3.0, 120, 60);
    ASSERT_NE (s.textBox(), nullptr);
    EXPECT_EQ (s.textBox()->getBounds(), juce::Rectangle<int> (0, 0, 120, 14));
    const auto image = qotest::snapshotOf (s.slider);
    // The strip takes 14 of the 60 rows, so the remaining 46 must be untouched, with no track or
    // marker.
    EXPECT_TRUE (qotest::nothingPaintedIn (image, { 0, 14, 120, 46 }));
    EXPECT_GT (qotest::countPixelsNear (image, { 0, 0, 120, 14 }, P::white, 40), 0);
}

TEST (SliderLookAndFeels, TextBoxesTakeThePaletteAndTheControllerFace)
{
    QO::QOHorizontalSliderLookAndFeel horizontal;
    QO::QOTextSliderLookAndFeel text;
    QO::BoxSliderLookAndFeel box (true);
    const std::tuple<const char*, juce::LookAndFeel*, bool> looks[] = { { "horizontal", &horizontal, false },
                                                                        { "text", &text, false },
                                                                        { "box", &box, true } };
    const auto face = QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::controllerFace);
    for (const auto& [name, look, centred] : looks)
    {
        // The same vertical style serves the three looks, since the label's font and colours are
        // under test here and not the drawing.
        LookedSlider s (*look, juce::Slider::LinearVertical, 0.0, 1.0, 0.5, 40, 120);
        auto* label = s.textBox();
        ASSERT_NE (label, nullptr) << name;
        EXPECT_EQ (label->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack) << name;
        EXPECT_EQ (label->findColour (juce::Label::outlineWhenEditingColourId), juce::Colours::transparentBlack)
            << name;
        EXPECT_EQ (label->findColour (juce::Label::backgroundWhenEditingColourId), P::control) << name;
        EXPECT_EQ (label->findColour (juce::Label::textColourId), P::white) << name;
        EXPECT_EQ (label->findColour (juce::Label::textWhenEditingColourId), P::highlight) << name;
        EXPECT_EQ (label->getFont().getTypefacePtr(), face) << name;
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 14.0f) << name;
        // Centring is required of the box look alone; the flag leaves the other two unchecked.
        if (centred)
        {
            EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred)) << name;
        }
    }
    // The box look places its text in the bottom 16 rows: 121 - 16 = 105.
    LookedSlider s (box, juce::Slider::LinearVertical, 0.0, 1.0, 0.5, 40, 121);
    EXPECT_EQ (s.textBox()->getBounds(), juce::Rectangle<int> (0, 105, 40, 16));
}

// The value level is y = 100 x (1 - value) + 4, so the lid sits at 104 for 0, 79 for 0.25, 54 for
// 0.5 and 4 for 1. A plain column rises from the bottom to the lid; a bipolar one joins the lid
// and the middle at 54. Probes left of x 20 see the left glass and those right of it the right
// glass, both laid over the faces.
TEST (SliderLookAndFeels, BoxSliderFacesAtTheEndsAndBipolarQuarter)
{
    constexpr int W = 40, H = 100;   // cx 20, xl 12.5, xr 27.5; the drawing spans y 0 to H + 8
    struct Probe
    {
        int x, y;
        juce::Colour expected;
    };
    struct Case
    {
        const char* what;
        bool bipolar;
        double value;   // range 0..1
        std::vector<Probe> probes;
    };
    // Over a fully transparent pixel the composite is the glass colour itself, so these probes
    // prove that no face was drawn there.
    const auto clear = juce::Colours::transparentBlack;
    const Case cases[] = {
        { "plain minimum: no column, lid at the bottom",
          false,
          0.0,
          { { 15, 50, composite (clear, glassLeft) },
            { 25, 50, composite (clear, glassRight) },
            { 17, 103, composite (P::faceTop, glassLeft) },
            { 23, 103, composite (P::faceTop, glassRight) } } },
        { "plain maximum: full column, lid level with the glass top",
          false,
          1.0,
          { { 15, 50, composite (P::faceLight, glassLeft) },
            { 25, 50, composite (P::faceShade, glassRight) },
            { 20, 4, composite (P::faceTop, glassTop) } } },
        { "bipolar 25 %: lower column from the lid up to the middle cap, nothing above",
          true,
          0.25,
          { { 15, 30, composite (clear, glassLeft) },
            { 25, 30, composite (clear, glassRight) },
            { 18, 54, composite (P::faceEdge, glassLeft) },
            { 15, 68, composite (P::faceLight, glassLeft) },
            { 25, 68, composite (P::faceShade, glassRight) },
            { 17, 78, composite (P::faceLight, glassLeft) },   // the column hides the lid's top
            { 16, 82, composite (P::faceEdge, glassLeft) },
            { 15, 95, composite (clear, glassLeft) } } },
        { "bipolar 75 %: upper column from the middle up to the lid",
          true,
          0.75,
          { { 15, 45, composite (P::faceLight, glassLeft) },
            { 25, 45, composite (P::faceShade, glassRight) },
            { 15, 80, composite (clear, glassLeft) } } },
        { "bipolar exactly half: only the lid at the middle",
          true,
          0.5,
          { { 15, 30, composite (clear, glassLeft) },
            { 17, 53, composite (P::faceTop, glassLeft) },
            { 15, 80, composite (clear, glassLeft) } } },
    };
    for (const auto& c : cases)
    {
        QO::BoxSliderLookAndFeel look (c.bipolar);
        LookedSlider s (look, juce::Slider::LinearVertical, 0.0, 1.0, c.value, W, H);
        // Rows beyond H are needed because the glass ends at H + 8, which a snapshot of the slider
        // itself would cut off. The slider positions are passed as 0 in each case while the
        // expected level changes, so the look must take the level from the slider's value.
        qotest::PaintProbe probe (
            W, H + 15,
            [&] (juce::Graphics& g)
            { look.drawLinearSlider (g, 0, 0, W, H, 0.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, s.slider); });
        const auto image = qotest::snapshotOf (probe);
        for (const auto& p : c.probes)
            EXPECT_TRUE (pixelNear (image, p.x, p.y, p.expected)) << c.what;
        // The glass ends at H + 8; the lid's edges reach 3 px further, so below the minimum's lid nothing.
        EXPECT_TRUE (qotest::nothingPaintedIn (image, { 0, H + 12, W, 3 })) << c.what;
        // The box's right side is at 27.5, so from x 29 on nothing may be painted, text included.
        EXPECT_TRUE (qotest::nothingPaintedIn (image, { 29, 0, W - 29, H + 15 })) << c.what;
        // The pointer sits left of the box at the value level.
        const int pointerY = (int) std::lround (H * (1.0 - c.value) + 4.0);
        // x 7 lies left of the box's edge at 12.5, and the row is the lid's level: 79 for 0.25,
        // for example.
        EXPECT_GT (image.getPixelAt (7, pointerY).getAlpha(), 100) << c.what;
    }
}
