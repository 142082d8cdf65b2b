/*
 * Paints round buttons and rotary knobs in the palette's colours, working from the component's
 * current size so that they follow a resize. A knob is built up in layers: tick dots, a base ring,
 * the value arc over it and an optional inner arc. The inner arc and the caption come from the
 * slider's properties, read while painting, so a changed property shows at the next repaint. The
 * compact form leaves out the percent sign and caption and places its text box differently.
 */
#include "ui/RoundLookAndFeels.h"

#include "ui/LookAndFeel_QO.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include <algorithm>

namespace QO
{
namespace
{
void applyRoundLookColours (juce::LookAndFeel_V4& lookAndFeel)
{
    // The scheme goes first because installing it resets the look's colours, including the one set
    // next.
    applyPaletteColourScheme (lookAndFeel);
    lookAndFeel.setColour (juce::TextEditor::highlightedTextColourId, UiPalette::white);
}

juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path path;
    // Angles are in radians, clockwise from the top. The final true starts a new sub-path, so no
    // line is drawn to the arc from elsewhere.
    path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return path;
}
}   // namespace

//==============================================================================
QORoundButtonLookAndFeel::QORoundButtonLookAndFeel (juce::Typeface::Ptr face, float scale)
    : typeface (std::move (face))
    , font (typeface != nullptr ? juce::Font (typeface) : juce::Font())
    , textScale (scale)
{
    applyRoundLookColours (*this);
}

void QORoundButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                     bool isHighlighted, bool isDown)
{
    g.setColour (isDown ? UiPalette::accent : isHighlighted ? UiPalette::highlight : UiPalette::control);
    g.fillEllipse (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight());
}

void QORoundButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (UiPalette::white);
    // The shared font is resized at each draw, so one look can serve buttons of different heights.
    // A button 40 high with a scale of 0.5 gets 20.
    font.setHeight ((float) button.getHeight() * textScale);
    g.setFont (font);
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                      1, 0.0f);
}

//==============================================================================
DynLookAndFeel::DynLookAndFeel (bool isCompact)
    : valueFont (TypefaceRegistry::fontFor (TypefaceRegistry::controllerFace))
    , captionFont (TypefaceRegistry::fontFor (TypefaceRegistry::uiSans))
    , percentFont (TypefaceRegistry::fontFor (TypefaceRegistry::controllerFace))
    , compact (isCompact)
{
    applyRoundLookColours (*this);
    valueFont.setHeight (size().valueFontHeight);
}

void DynLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int, float sliderPos, float, float,
                                       juce::Slider& slider)
{
    // Radii scale with the width, while the top offset, line thicknesses and dot sizes are used as
    // they stand. If the ring's diameter were half the design width, a knob 80 wide would get R =
    // 20. The height plays no part, so the slider must be tall enough for a dial as high as it is
    // wide.
    const auto& z = size();
    const auto W = (float) width;
    const float s = z.designWidth * W / z.designWidth;
    const float R = 0.5f * z.ringDiameter * W / z.designWidth;
    const juce::Point<float> c ((float) x + 0.5f * s, (float) y + z.topOffset + 0.5f * s);
    // Distance from the centre to a dot: the ring's outer edge, half a thickness beyond R, plus
    // the gap.
    const float rho = 0.5f * z.ringThickness + R + z.tickDotGap;
    const juce::PathStrokeType stroke (z.ringThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    g.setColour (UiPalette::control);
    // Dots mark the start, the top and the end of the sweep; a full turn is the same as straight
    // up. Each dot is built above the origin, rotated about it and then moved to the centre, and
    // this order is what makes it circle the knob.
    for (const float angle : { startAngle, 2.0f * juce::MathConstants<float>::pi, startAngle + sweepAngle })
    {
        juce::Path dot;
        const float r = z.tickDotRadius;
        dot.addEllipse (-r, -rho - r, 2.0f * r, 2.0f * r);
        dot.applyTransform (juce::AffineTransform::rotation (angle).translated (c));
        g.fillPath (dot);
    }

    g.strokePath (arc (c, R, 0.0f, juce::MathConstants<float>::twoPi), stroke);

    if (slider.isEnabled())   // false when any parent is disabled
    {
        g.setColour (UiPalette::faceLight);
        g.strokePath (arc (c, R, startAngle, startAngle + sweepAngle * sliderPos), stroke);
    }

    const auto& properties = slider.getProperties();
    if (properties.contains (innerRelativeProperty))
    {
        const float r = z.innerArcRadius * W / z.designWidth;
        const float relative = (float) (double) properties[innerRelativeProperty];
        // A relative amount of 1 shifts the arc by half the range. Position 0.5 with -0.5 ends at
        // 0.25, and 0.75 with 1 would reach 1.25 and is held at 1.
        const float v = juce::jlimit (0.0f, 1.0f, sliderPos + 0.5f * relative);
        g.setColour (UiPalette::accent);
        g.strokePath (
            arc (c, r, startAngle, startAngle + sweepAngle * v),
            juce::PathStrokeType (z.innerArcThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    if (compact)
        return;

    g.setColour (UiPalette::white);
    g.setFont (percentFont.withHeight (24.0f));
    g.drawText (
        "%", juce::Rectangle<int> ((int) (s - z.ringThickness - 36.0f), (int) (z.topOffset + 0.45f * s - 3.0f), 24, 24),
        juce::Justification::right, true);

    g.setColour (UiPalette::labelText);
    g.setFont (captionFont.withHeight (14.0f));
    g.drawText (properties[innerTextProperty].toString(),
                juce::Rectangle<int> (0, (int) ((float) y + z.topOffset + s * 1.84f / 3.0f), width, 10),
                juce::Justification::centred, true);
}

juce::Label* DynLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    box->addMouseListener (&slider, false);   // drags on the value text turn the knob
    box->setMouseCursor (juce::MouseCursor::ParentCursor);
    applyPaletteTextBoxColours (*box);
    box->setJustificationType (juce::Justification::centred);
    box->setFont (valueFont);
    return box;
}

juce::Slider::SliderLayout DynLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // Just the text box is replaced below; the slider bounds computed by the base class stay and
    // reach drawRotarySlider as its x, y and width.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    const auto W = (float) slider.getWidth(), H = (float) slider.getHeight();
    if (compact)
    {
        // The box height follows the width, and the jmax-like guards keep at least one pixel of
        // width. At 34 by 60 the box is 24 by 16 at (4, 26).
        const float h = 16.0f * W / 34.0f;
        layout.textBoxBounds = { (int) std::max (0.0f, W / 7.0f), (int) (4.0f + 0.5f * (H - h)),
                                 (int) std::max (1.0f, W * 5.0f / 7.0f), (int) h };
    }
    else
    {
        // At 130 by 130 the box is 65 by 34 at (32, 47), slightly above the middle.
        const float h = 34.0f * W / 130.0f;
        layout.textBoxBounds = { (int) std::max (0.0f, W / 4.0f), (int) (6.0f + 0.45f * H - 0.5f * h),
                                 (int) std::max (1.0f, W / 2.0f), (int) h };
    }
    return layout;
}
}   // namespace QO
