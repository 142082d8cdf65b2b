/*
 * Checks the colours, fonts, layouts and painting that LookAndFeel_QO supplies to JUCE components.
 * Most checks call the look's methods directly and compare the returned values; painting goes
 * through a probe or a component snapshot and is read back pixel by pixel. Where a look is
 * installed on a component or as the process default, the test uninstalls it at the end, because
 * JUCE does not own the look and asserts if one is destroyed while still in use.
 */
#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include "tests/ui/PixelProbes.h"

#include <gtest/gtest.h>

#include <functional>

using QO::LookAndFeel_QO;
namespace P = QO::UiPalette;

namespace
{
// A result of 0 means that nothing was painted there. JUCE also gives transparent black for a
// point outside the image, so a wrong coordinate can pass as an unpainted pixel.
juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}
}   // namespace

TEST (LookAndFeel_QO, SchemeColoursAndDefaultFace)
{
    LookAndFeel_QO laf;
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    const auto scheme = laf.getCurrentColourScheme();
    const auto dark = juce::LookAndFeel_V4::getDarkColourScheme();
    EXPECT_EQ (scheme.getUIColour (Scheme::windowBackground), P::background);
    EXPECT_EQ (scheme.getUIColour (Scheme::widgetBackground), P::background);
    EXPECT_EQ (scheme.getUIColour (Scheme::menuBackground), P::background);
    EXPECT_EQ (scheme.getUIColour (Scheme::highlightedText), P::black);
    EXPECT_EQ (scheme.getUIColour (Scheme::highlightedFill), P::highlight);
    // These entries are not overridden and must still match JUCE's dark scheme.
    for (auto kept : { Scheme::outline, Scheme::defaultText, Scheme::defaultFill, Scheme::menuText })
        EXPECT_EQ (scheme.getUIColour (kept), dark.getUIColour (kept));
    EXPECT_EQ (laf.findColour (juce::ScrollBar::thumbColourId), P::thumb);
    // A default juce::Font carries a placeholder name for the sans-serif face, and the look
    // resolves it to a real typeface.
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font())->getName(), "M PLUS 1");
}

// An editor makes several looks at each open: making one keeps the typefaces the process has resolved (a new face
// object for the same font would mean the caches were emptied, and every glyph drawn again from its outline).
TEST (LookAndFeel_QO, MakingOneKeepsTheProcessTypefaceCache)
{
    const juce::Font mono (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
    // Holding this reference keeps the face alive, so its address cannot be reused by a new object
    // and the pointer comparison at the end means something.
    const auto before = mono.getTypefacePtr();
    ASSERT_NE (before, nullptr);
    {
        // The look is both made and destroyed inside this scope, so the check covers its
        // destructor too.
        LookAndFeel_QO laf;
        EXPECT_EQ (laf.getTypefaceForFont (juce::Font())->getName(), "M PLUS 1");
    }
    // A Font remembers the typeface it has resolved, so asking mono again would prove nothing; a
    // new Font has to go through the cache.
    const juce::Font again (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain);
    EXPECT_EQ (again.getTypefacePtr().get(), before.get());
}

// The text box takes its space first, then the linear styles other than bars lose the thumb radius
// at both ends of their axis. For 200 x 40 with a 60 x 20 box on the left, the radius is min (12,
// 20) = 12, so the slider starts at 60 + 12 = 72 and is 200 - 60 - 24 = 116 wide; the box is
// centred at y = (40 - 20) / 2 = 10. Rotary styles lose no radius.
TEST (LookAndFeel_QO, SliderLayoutOverStylesAndTextBoxPositions)
{
    using S = juce::Slider;
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* what;
        S::SliderStyle style;
        S::TextEntryBoxPosition position;
        // The component's size, then the text box size asked for. The box may be larger than the
        // component: 80 px in a 50 px slider stays 80 px, and the slider area shrinks to width 0
        // instead of going negative, at x = 50 + 12 = 62 for the horizontal style.
        int w, h, tw, th;
        // Inc/dec areas lose 6 px at the top and 2 px at the bottom: a height of 20 gives y 6 and
        // height 12, and the 10 px left under a box give y 26 and height 2. At 5 px high there is
        // no room, so y stops at 5 with height 0. Bars are inset by 1 px on every side while their
        // text box covers the whole component. An empty textBox goes with NoTextBox.
        R slider, textBox;
    };
    // The thumb radius of the horizontal and vertical styles is the framework's: min (12, half the
    // component's height or width).
    const Case cases[] = {
        { "horizontal, left",
          S::LinearHorizontal,
          S::TextBoxLeft,
          200,
          40,
          60,
          20,
          { 72, 0, 116, 40 },
          { 0, 10, 60, 20 } },
        { "horizontal, right",
          S::LinearHorizontal,
          S::TextBoxRight,
          200,
          40,
          60,
          20,
          { 12, 0, 116, 40 },
          { 140, 10, 60, 20 } },
        { "horizontal, above",
          S::LinearHorizontal,
          S::TextBoxAbove,
          200,
          40,
          60,
          20,
          { 12, 20, 176, 20 },
          { 70, 0, 60, 20 } },
        { "horizontal, below",
          S::LinearHorizontal,
          S::TextBoxBelow,
          200,
          40,
          60,
          20,
          { 12, 0, 176, 20 },
          { 70, 20, 60, 20 } },
        { "horizontal, none", S::LinearHorizontal, S::NoTextBox, 200, 40, 60, 20, { 12, 0, 176, 40 }, {} },
        { "horizontal, box wider than slider",
          S::LinearHorizontal,
          S::TextBoxLeft,
          50,
          40,
          80,
          20,
          { 62, 0, 0, 40 },
          { 0, 10, 80, 20 } },
        { "rotary, box wider than slider",
          S::RotaryHorizontalVerticalDrag,
          S::TextBoxLeft,
          50,
          40,
          80,
          20,
          { 50, 0, 0, 40 },
          { 0, 10, 80, 20 } },
        { "rotary, below", S::Rotary, S::TextBoxBelow, 100, 100, 60, 20, { 0, 0, 100, 80 }, { 20, 80, 60, 20 } },
        { "vertical, below",
          S::LinearVertical,
          S::TextBoxBelow,
          40,
          200,
          30,
          20,
          { 0, 12, 40, 156 },
          { 5, 180, 30, 20 } },
        { "two-value vertical, right",
          S::TwoValueVertical,
          S::TextBoxRight,
          40,
          200,
          30,
          20,
          { 0, 12, 10, 176 },
          { 10, 90, 30, 20 } },
        { "three-value horizontal, box taller than slider",
          S::ThreeValueHorizontal,
          S::TextBoxAbove,
          100,
          10,
          40,
          30,
          { 5, 10, 90, 0 },
          { 30, 0, 40, 30 } },
        { "bar, left", S::LinearBar, S::TextBoxLeft, 200, 40, 60, 20, { 1, 1, 198, 38 }, { 0, 0, 200, 40 } },
        { "vertical bar, none, 1 px", S::LinearBarVertical, S::NoTextBox, 1, 1, 60, 20, { 1, 1, 0, 0 }, {} },
        { "inc/dec 20 px high, left",
          S::IncDecButtons,
          S::TextBoxLeft,
          100,
          20,
          60,
          20,
          { 60, 6, 40, 12 },
          { 0, 0, 60, 20 } },
        { "inc/dec, above", S::IncDecButtons, S::TextBoxAbove, 100, 30, 60, 20, { 0, 26, 100, 2 }, { 20, 0, 60, 20 } },
        { "inc/dec, below", S::IncDecButtons, S::TextBoxBelow, 100, 30, 60, 20, { 0, 6, 100, 2 }, { 20, 10, 60, 20 } },
        { "inc/dec, right, too low for the gap",
          S::IncDecButtons,
          S::TextBoxRight,
          100,
          5,
          60,
          5,
          { 0, 5, 40, 0 },
          { 40, 0, 60, 5 } },
    };
    LookAndFeel_QO laf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        S slider (c.style, c.position);
        // The constructor sets a default box size, so the row's own size has to be set before the
        // layout is asked for. The false leaves the box editable.
        slider.setTextBoxStyle (c.position, false, c.tw, c.th);
        slider.setSize (c.w, c.h);
        // The look is called directly and not installed on the slider, which only supplies its
        // style and sizes.
        const auto layout = laf.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.slider) << layout.sliderBounds.toString();
        EXPECT_EQ (layout.textBoxBounds, c.textBox) << layout.textBoxBounds.toString();
    }
}

TEST (LookAndFeel_QO, ScrollBarThumbIsSquareShrunkAndBrightensOnHover)
{
    LookAndFeel_QO laf;
    juce::ScrollBar bar (true);
    bar.setLookAndFeel (&laf);
    // Paints a thumb into a 20 x 100 image. start and size run along the thumb's axis: y when
    // vertical, x when not.
    auto thumb = [&] (int start, int size, bool over, bool vertical = true)
    {
        qotest::PaintProbe probe (20, 100,
                     [&] (juce::Graphics& g)
                     { laf.drawScrollbar (g, bar, 0, 0, 20, 100, vertical, start, size, over, false); });
        return qotest::snapshotOf (probe);
    };

    // The thumb covers y 10 to 49 and loses 1 px on every side, so rows 11 to 48 are filled and
    // rows 10 and 49 stay empty.
    const auto rest = thumb (10, 40, false);         // fills (1, 11, 18, 38)
    EXPECT_EQ (argbAt (rest, 1, 11), 0xff6e6e6eu);   // square corner
    EXPECT_EQ (argbAt (rest, 3, 13), 0xff6e6e6eu);
    EXPECT_EQ (argbAt (rest, 16, 46), 0xff6e6e6eu);
    EXPECT_EQ (argbAt (rest, 0, 30), 0u);   // 1 px margin, no track
    EXPECT_EQ (argbAt (rest, 10, 10), 0u);
    EXPECT_EQ (argbAt (rest, 10, 49), 0u);
    EXPECT_EQ (argbAt (rest, 10, 80), 0u);

    EXPECT_EQ (argbAt (thumb (10, 40, true), 3, 13), 0xff8b8b8bu);
    // (13, 3) tells the two directions apart: a vertical thumb starts at y = 11 and would leave it
    // empty, while a horizontal one starts at x = 11 and fills it.
    EXPECT_EQ (argbAt (thumb (10, 40, false, false), 13, 3), 0xff6e6e6eu);   // horizontal: x is the thumb axis

    // The 1 px margin on both sides uses up a size of 2 (2 - 2 = 0) and more than uses up a size
    // of 1, so nothing may be drawn, hovered or not.
    EXPECT_TRUE (qotest::nothingPaintedIn (thumb (10, 2, false), { 0, 0, 20, 100 }));
    EXPECT_TRUE (qotest::nothingPaintedIn (thumb (10, 1, true), { 0, 0, 20, 100 }));
    bar.setLookAndFeel (nullptr);
}

TEST (LookAndFeel_QO, MenuBarKeepsItsColourOpaque)
{
    LookAndFeel_QO laf;
    juce::MenuBarComponent bar;
    const juce::Colour c (0xff3050a0);
    bar.setColour (juce::TextButton::buttonColourId, c);
    // The height varies because the two edge lines take the first and last rows, and very low bars
    // have no room for more.
    auto paint = [&] (int height)
    {
        qotest::PaintProbe probe (8, height, [&] (juce::Graphics& g) { laf.drawMenuBarBackground (g, 8, height, true, bar); });
        return qotest::snapshotOf (probe);
    };

    const auto edge = c.contrasting (0.15f).getARGB();
    // With a single row the top and bottom lines fall on the same pixel, which must still have the
    // plain edge colour and not a blend of two passes.
    const auto one = paint (1);
    EXPECT_EQ (argbAt (one, 3, 0), edge);

    const auto two = paint (2);
    EXPECT_EQ (argbAt (two, 3, 0), edge);
    EXPECT_EQ (argbAt (two, 3, 1), edge);

    const auto tall = paint (20);
    EXPECT_EQ (argbAt (tall, 3, 0), edge);
    EXPECT_EQ (argbAt (tall, 3, 19), edge);
    // Rows 2 and 17 lie just inside the edge lines, where the gradient has already moved a little
    // from its end colours, so the comparison allows a small difference.
    EXPECT_TRUE (qotest::pixelNear (tall, 3, 2, c, 4)) << "top of the gradient";
    EXPECT_TRUE (qotest::pixelNear (tall, 3, 17, c.darker (0.2f), 4)) << "bottom of the gradient";
}

TEST (LookAndFeel_QO, DocumentWindowTitleBarAndButtons)
{
    LookAndFeel_QO laf;
    // The last argument keeps the window off the desktop, so no native window is opened.
    juce::DocumentWindow window ("Gallery", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    // The look draws the title bar and supplies its buttons only when the native title bar is off.
    window.setUsingNativeTitleBar (false);
    // A change of look makes the window create its buttons again, so the close button must be
    // fetched after this line.
    window.setLookAndFeel (&laf);
    window.setSize (400, 200);

    auto* close = dynamic_cast<QO::LookAndFeel_QO_DocumentWindowButton*> (window.getCloseButton());
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getName(), "close");
    const auto snapshot = window.createComponentSnapshot (window.getLocalBounds());
    const auto titleHeight = window.getTitleBarHeight();
    // Above 4, both sampled rows lie inside the bar and differ: a height of 5 gives rows 2 and 3.
    ASSERT_GT (titleHeight, 4);
    EXPECT_EQ (argbAt (snapshot, 2, 2), 0xff282828u);
    EXPECT_EQ (argbAt (snapshot, 2, titleHeight - 2), 0xff282828u);

    struct Case
    {
        // One of the juce::DocumentWindow button flags: minimise is 1, maximise 2 and close 4.
        int type;
        const char* name;
        juce::uint32 colour;
    };
    for (const auto& c :
         { Case { 4, "close", 0xff9a131d }, Case { 1, "minimise", 0xffaa8811 }, Case { 2, "maximise", 0xff0a830a } })
    {
        // The look hands over a raw pointer that the caller must delete.
        std::unique_ptr<juce::Button> button (laf.createDocumentWindowButton (c.type));
        auto* own = dynamic_cast<QO::LookAndFeel_QO_DocumentWindowButton*> (button.get());
        ASSERT_NE (own, nullptr) << c.type;
        EXPECT_EQ (own->getName(), c.name);
        EXPECT_EQ (own->getColour().getARGB(), c.colour);
    }
    // The types are bit flags, and none of these is a single button: 0 is no flag, 3 is minimise
    // with maximise, and 7 is all three. The unique_ptr frees a button returned by mistake.
    for (int type : { 0, 3, 7 })
        EXPECT_EQ (std::unique_ptr<juce::Button> (laf.createDocumentWindowButton (type)), nullptr) << type;

    window.setLookAndFeel (nullptr);
}

TEST (LookAndFeel_QO, WindowButtonStates)
{
    LookAndFeel_QO laf;
    std::unique_ptr<juce::Button> owned (laf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    auto& button = dynamic_cast<QO::LookAndFeel_QO_DocumentWindowButton&> (*owned);
    button.setSize (40, 20);   // the cross sits in the centred 20 x 20 square, shrunk by 6 px
    const auto colour = button.getColour();

    // The two states are passed straight to paintButton, so no mouse is needed; whether the button
    // is enabled is read from the component itself.
    auto paint = [&] (bool highlighted, bool down)
    {
        qotest::PaintProbe probe (40, 20, [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); });
        return qotest::snapshotOf (probe);
    };
    // The square starts at x = (40 - 20) / 2 = 10, and shrinking by 6 px puts the cross in (16, 6,
    // 8, 8). Its strokes meet at (20, 10), while (2, 2) lies well outside and shows the
    // background.
    const int edgeX = 2, edgeY = 2, centreX = 20, centreY = 10;

    const auto rest = paint (false, false);
    EXPECT_EQ (argbAt (rest, edgeX, edgeY), 0xff282828u);
    EXPECT_EQ (argbAt (rest, centreX, centreY), colour.getARGB());

    // Hovering swaps the two colours: the background takes the button's colour and the cross takes
    // the dark one.
    const auto over = paint (true, false);
    EXPECT_EQ (argbAt (over, edgeX, edgeY), colour.getARGB());
    EXPECT_EQ (argbAt (over, centreX, centreY), 0xff282828u);

    // Alpha 0x99 is 153 / 255 = 0.6, so this is 60 % of the button's colour over the panel colour.
    // Pressed and disabled states share it, and the tolerance of 1 allows for rounding in the
    // blend.
    const auto translucent = P::panel.overlaidWith (colour.withAlpha ((juce::uint8) 0x99));
    EXPECT_TRUE (qotest::pixelNear (paint (false, true), centreX, centreY, translucent, 1)) << "down";

    button.setEnabled (false);
    // A disabled button still swaps its colours under the highlight, but its background is the
    // translucent shade.
    const auto disabledOver = paint (true, false);
    EXPECT_TRUE (qotest::pixelNear (disabledOver, edgeX, edgeY, translucent, 1)) << "disabled, highlighted";
    EXPECT_EQ (argbAt (disabledOver, centreX, centreY), 0xff282828u);

    juce::Component parent;   // a disabled parent disables the button
    // The button's own flag is set back to enabled, so the translucent cross below can only come
    // from the parent: isEnabled is false when a parent is disabled.
    button.setEnabled (true);
    parent.addAndMakeVisible (button);
    parent.setEnabled (false);
    EXPECT_TRUE (qotest::pixelNear (paint (false, false), centreX, centreY, translucent, 1)) << "disabled parent";
    // Adding a child does not pass on ownership; the unique_ptr still deletes the button.
    parent.removeChildComponent (&button);
}

TEST (LookAndFeel_QO, LabelsKeepDefaultFacesAndOtherFacesBecomeTheDefaultAtLabelHeight)
{
    LookAndFeel_QO laf;
    // Fonts resolve their typeface through the default look, so it has to be installed before
    // getTypefacePtr is compared below.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    const auto uiFace = QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::uiSans)->getName();

    juce::Label plain, other;
    plain.setSize (100, 30);
    plain.setFont (juce::Font (13.0f));
    other.setSize (100, 24);
    other.setFont (juce::Font (QO::TypefaceRegistry::getInstance()->getTypeface (QO::TypefaceRegistry::controllerFace))
                       .withHeight (40.0f));

    // A label with a default face keeps its own height, 13 in a label 30 px high.
    const auto kept = laf.getLabelFont (plain);
    EXPECT_FLOAT_EQ (kept.getHeight(), 13.0f);
    EXPECT_EQ (kept.getTypefacePtr()->getName(), uiFace);

    // Any other face is replaced, and its height goes with it: the 40 px asked for becomes the
    // label's 24 px.
    const auto replaced = laf.getLabelFont (other);
    EXPECT_FLOAT_EQ (replaced.getHeight(), 24.0f);
    EXPECT_EQ (replaced.getTypefacePtr()->getName(), uiFace);

    juce::TextButton button;
    // The font takes half the button's height: 100 gives 50.
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 100).getHeight(), 50.0f);   // no upper cap
    EXPECT_FLOAT_EQ (laf.getPopupMenuFont().getHeight(), 17.0f);
    // Passing null brings back JUCE's own default. It must happen before laf is destroyed, and an
    // ASSERT_ added above would return early and skip it.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (LookAndFeel_QO, SliderTextBoxesAndButtons)
{
    LookAndFeel_QO laf;
    juce::Slider slider (juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft);
    // The look creates the box and the caller owns it; the slider is passed in but does not take
    // it as a child here.
    std::unique_ptr<juce::Label> box (laf.createSliderTextBox (slider));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (box->findColour (juce::Label::outlineWhenEditingColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (box->findColour (juce::Label::backgroundWhenEditingColourId), P::control);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), P::white);
    EXPECT_EQ (box->findColour (juce::Label::textWhenEditingColourId), P::highlight);

    std::unique_ptr<juce::Button> up (laf.createSliderButton (slider, true)),
        down (laf.createSliderButton (slider, false));
    // The names tell the two buttons apart; what is drawn is an arrow, not the sign.
    EXPECT_EQ (up->getName(), "+");
    EXPECT_EQ (down->getName(), "-");
    EXPECT_NE (dynamic_cast<juce::ArrowButton*> (up.get()), nullptr);

    // The arrows point up and down: the upper half of the "+" arrow's area carries its tip.
    auto inkRows = [] (juce::Button& b)
    {
        b.setSize (20, 20);
        auto image = b.createComponentSnapshot (b.getLocalBounds());
        int top = 0, bottom = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    (y < 10 ? top : bottom) += 1;
        return std::pair<int, int> (top, bottom);
    };
    const auto [upTop, upBottom] = inkRows (*up);
    const auto [downTop, downBottom] = inkRows (*down);
    EXPECT_LT (upTop, upBottom);   // an upward triangle is wide at the bottom
    // The downward arrow is the reverse, with its wide side in the upper half, so a pair of
    // swapped directions fails both checks.
    EXPECT_GT (downTop, downBottom);
}
