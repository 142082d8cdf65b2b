/*
 * Draws linear sliders from their value and range, and places the text box that shows the value.
 * The three looks start from one shared set-up and get their text boxes from one shared helper, so
 * they differ only in drawing, layout and text alignment. The two that draw something ignore the
 * positions the framework passes in and work from sliderProportion, so a skewed slider is still
 * drawn linearly. They also ignore the passed x and y, so everything is measured from the
 * component's top left corner.
 */
#include "ui/SliderLookAndFeels.h"

#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include <algorithm>

namespace QO
{
namespace
{
// The set-up every slider look shares: the controller face at 14 px and the palette's scheme.
juce::Font setUpSliderLook (juce::LookAndFeel_V4& lookAndFeel)
{
    // Runs from the constructors' initialiser lists, where the LookAndFeel_V4 base is complete but
    // the look's own members are not, so it may touch only the base.
    auto font = TypefaceRegistry::fontFor (TypefaceRegistry::controllerFace);
    applyPaletteColourScheme (lookAndFeel);
    // Set after the scheme, so white wins whatever the scheme gives this colour.
    lookAndFeel.setColour (juce::TextEditor::highlightedTextColourId, UiPalette::white);
    font.setHeight (14.0f);
    return font;
}

juce::Label* paletteTextBox (juce::LookAndFeel_V4& lookAndFeel, juce::Slider& slider, const juce::Font& font,
                             bool centred)
{
    // The qualified name bypasses virtual dispatch. A plain call would land in the look's own
    // override, which calls this helper again without end. The slider that asked for the label
    // takes ownership of it.
    auto* box = lookAndFeel.juce::LookAndFeel_V4::createSliderTextBox (slider);
    applyPaletteTextBoxColours (*box);
    if (centred)
        box->setJustificationType (juce::Justification::centred);
    box->setFont (font);
    return box;
}

// The corners must follow the outline in one direction; swapping two neighbours would fill a bow
// tie instead of a face.
void fillQuad (juce::Graphics& g, juce::Colour colour, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c,
               juce::Point<float> d)
{
    juce::Path path;
    path.startNewSubPath (a);
    path.lineTo (b);
    path.lineTo (c);
    path.lineTo (d);
    path.closeSubPath();
    g.setColour (colour);
    g.fillPath (path);
}
}   // namespace

double sliderProportion (const juce::Slider& slider)
{
    const double minimum = slider.getMinimum();
    const double span = std::max (slider.getMaximum(), minimum) - minimum;
    // Written as a negation so that a NaN span also gives 0 instead of reaching the division.
    if (! (span > 0.0))
        return 0.0;
    return (slider.getValue() - minimum) / span;
}

//==============================================================================
QOHorizontalSliderLookAndFeel::QOHorizontalSliderLookAndFeel()
    : font (setUpSliderLook (*this))
{
}

void QOHorizontalSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int, float, float, float,
                                                      juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto p = (float) sliderProportion (slider);
    const auto W = (float) width;
    const auto w = W - 4.0f;
    // The track keeps 2 px free at each end, so the marker's pointer, 2 px to either side of X,
    // stays inside the width.
    const auto X = w * p + 2.0f;

    g.setColour (UiPalette::control);
    g.fillRect (juce::Rectangle<float> (2.0f, 8.0f, w, 8.0f));

    g.setColour (UiPalette::accent);
    // The bar runs between the centre and X, and a rectangle needs its left edge first, hence two
    // cases. With W = 104, w is 100: p = 0.75 puts X at 77 and fills 52 to 77, while p = 0.25 puts
    // X at 27 and fills 27 to 52.
    if (p >= 0.5f)
        g.fillRect (juce::Rectangle<float> (0.5f * W, 8.0f, (p - 0.5f) * w, 8.0f));
    else
        g.fillRect (juce::Rectangle<float> (X, 8.0f, (0.5f - p) * w, 8.0f));

    g.setColour (UiPalette::white);
    g.fillRect (juce::Rectangle<float> (X - 1.0f, 8.0f, 2.0f, 8.0f));
    juce::Path pointer;
    pointer.addTriangle (X, 6.0f, X - 2.0f, 0.0f, X + 2.0f, 0.0f);
    g.fillPath (pointer);

    g.setColour (UiPalette::control);
    g.fillEllipse (0.5f * W - 1.5f, 18.5f, 3.0f, 3.0f);
}

juce::Label* QOHorizontalSliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    return paletteTextBox (*this, slider, font, false);
}

juce::Slider::SliderLayout QOHorizontalSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    // The slider area must span the whole component, since drawLinearSlider takes its width from
    // it and draws from 0. The text starts at 24, below the centre dot that ends at 21.5.
    layout.sliderBounds = { 0, 0, slider.getWidth(), slider.getHeight() };
    layout.textBoxBounds = { 0, 24, slider.getWidth(), 14 };
    return layout;
}

//==============================================================================
QOTextSliderLookAndFeel::QOTextSliderLookAndFeel()
    : font (setUpSliderLook (*this))
{
}

void QOTextSliderLookAndFeel::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                                                juce::Slider::SliderStyle, juce::Slider&)
{
}

juce::Label* QOTextSliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    return paletteTextBox (*this, slider, font, false);
}

juce::Slider::SliderLayout QOTextSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    layout.textBoxBounds = { 0, 0, slider.getWidth(), 14 };
    return layout;
}

//==============================================================================
BoxSliderLookAndFeel::BoxSliderLookAndFeel (bool isBipolar)
    : font (setUpSliderLook (*this))
    , bipolar (isBipolar)
{
}

void BoxSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                             juce::Slider::SliderStyle, juce::Slider& slider)
{
    using Pt = juce::Point<float>;
    const auto p = (float) sliderProportion (slider);
    const auto W = (float) width, H = (float) height;
    // The box is 15 px wide whatever the component's width; the pointer reaches another 7 px to
    // the left.
    const float cx = 0.5f * W, xl = cx - 7.5f, xr = cx + 7.5f;
    const float v = H * (1.0f - p);   // the value level: 0 at the maximum, H at the minimum
    const float m = 0.5f * H;

    // Painted back to front: column, lid, glass, pointer. Here the column stands below the lid,
    // down to the floor or, when bipolar, to the middle. With H = 100 and p = 0.75, v is 25 and a
    // bipolar column covers 25 to 50. At exactly 0.5 a bipolar box shows the lid alone.
    if (! bipolar || p > 0.5f)
    {
        const float b = bipolar ? m : H;
        fillQuad (g, UiPalette::faceLight, Pt (xl, v + 4), Pt (xl, b + 4), Pt (cx, b + 8), Pt (cx, v + 8));
        fillQuad (g, UiPalette::faceShade, Pt (cx, v + 8), Pt (cx, b + 8), Pt (xr, b + 4), Pt (xr, v + 4));
    }

    fillQuad (g, UiPalette::faceTop, Pt (xl, v + 4), Pt (cx, v), Pt (xr, v + 4), Pt (cx, v + 8));
    fillQuad (g, UiPalette::faceEdge, Pt (xl, v + 4), Pt (xl, v + 7), Pt (cx, v + 11), Pt (cx, v + 8));
    fillQuad (g, UiPalette::faceShade, Pt (cx, v + 8), Pt (cx, v + 11), Pt (xr, v + 7), Pt (xr, v + 4));

    // Below the middle the column hangs from m down to v, so it is painted over the lid and gets
    // its own top face at m. With H = 100 and p = 0.25 it covers 50 to 75.
    if (bipolar && p < 0.5f)
    {
        fillQuad (g, UiPalette::faceLight, Pt (xl, v + 4), Pt (xl, m + 4), Pt (cx, m + 8), Pt (cx, v + 8));
        fillQuad (g, UiPalette::faceShade, Pt (cx, v + 8), Pt (cx, m + 8), Pt (xr, m + 4), Pt (xr, v + 4));
        fillQuad (g, UiPalette::faceEdge, Pt (xl, m + 4), Pt (cx, m), Pt (xr, m + 4), Pt (cx, m + 8));
    }

    // The glass is translucent and comes after the solid faces, so they show through it.
    fillQuad (g, glassLeft, Pt (xl, 4), Pt (xl, H + 4), Pt (cx, H + 8), Pt (cx, 8));
    fillQuad (g, glassRight, Pt (cx, 8), Pt (cx, H + 8), Pt (xr, H + 4), Pt (xr, 4));
    fillQuad (g, glassTop, Pt (xl, 4), Pt (cx, 8), Pt (xr, 4), Pt (cx, 0));

    juce::Path pointer;
    pointer.addTriangle (xl - 3.0f, v + 4.0f, xl - 7.0f, v + 2.5f, xl - 7.0f, v + 5.5f);
    g.setColour (UiPalette::white);
    g.fillPath (pointer);
}

juce::Label* BoxSliderLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    return paletteTextBox (*this, slider, font, true);
}

juce::Slider::SliderLayout BoxSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    const int h = slider.getHeight();
    // Only the text box is replaced; the slider area, and with it the height the box is drawn to,
    // stays as the base layout computes it.
    layout.textBoxBounds = { 0, (int) ((float) h - 16.0f), slider.getWidth(), 16 };
    return layout;
}
}   // namespace QO
