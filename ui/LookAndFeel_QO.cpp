/*
 * Gives the editor's widgets their palette colours, fonts and layout through JUCE's look-and-feel
 * callbacks. The constructor installs the colour scheme first, then single colours, then fetches a
 * typeface that getTypefaceForFont hands out whenever a default sans-serif font is resolved, so
 * the drawing methods need not name a face. A slider obtains its buttons, text box and rectangles
 * from separate callbacks. Title-bar buttons carry their own colour and shapes, which they scale
 * to their size when painted.
 */
#include "ui/LookAndFeel_QO.h"

#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include <cmath>

namespace QO
{
void applyPaletteColourScheme (juce::LookAndFeel_V4& lookAndFeel)
{
    using Scheme = juce::LookAndFeel_V4::ColourScheme;
    // Starting from the current scheme keeps the entries that are not set below.
    auto scheme = lookAndFeel.getCurrentColourScheme();
    scheme.setUIColour (Scheme::windowBackground, UiPalette::background);
    scheme.setUIColour (Scheme::widgetBackground, UiPalette::background);
    scheme.setUIColour (Scheme::menuBackground, UiPalette::background);
    scheme.setUIColour (Scheme::highlightedText, UiPalette::black);
    scheme.setUIColour (Scheme::highlightedFill, UiPalette::highlight);
    // Installing the scheme also reloads the look's widget colours from it, so a setColour() for
    // one of those widgets has to come after this call or it is lost.
    lookAndFeel.setColourScheme (scheme);
}

void applyPaletteTextBoxColours (juce::Label& box)
{
    box.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    box.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    box.setColour (juce::Label::backgroundWhenEditingColourId, UiPalette::control);
    box.setColour (juce::Label::textColourId, UiPalette::white);
    box.setColour (juce::Label::textWhenEditingColourId, UiPalette::highlight);
}

LookAndFeel_QO::LookAndFeel_QO()
{
    applyPaletteColourScheme (*this);

    // Must follow the scheme, which would otherwise overwrite the thumb colour.
    setColour (juce::ScrollBar::thumbColourId, UiPalette::thumb);

    // Held here and answered by getTypefaceForFont rather than set with setDefaultSansSerifTypeface, which empties
    // the process's typeface and glyph caches each time: an editor makes several of these looks at every open.
    if (auto* registry = TypefaceRegistry::getInstance())
        sansSerifTypeface = registry->getTypeface (TypefaceRegistry::uiSans);
}

juce::Typeface::Ptr LookAndFeel_QO::getTypefaceForFont (const juce::Font& font)
{
    // A default font carries JUCE's placeholder name rather than that of a real face, so this
    // catches just the fonts that ask for the default. Fonts naming another face, and all fonts
    // when the registry gave no typeface, are resolved by the base class.
    if (sansSerifTypeface != nullptr && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return sansSerifTypeface;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void LookAndFeel_QO::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                                    bool)
{
    // Start and size run along the bar, and the bar's other dimension gives the thickness. A
    // vertical bar 10 wide at x 0 with its thumb at 20 and 50 long gives (0, 20, 10, 50), painted
    // as 8 by 48 after the one-pixel inset.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height);
    const auto colour = scrollbar.findColour (juce::ScrollBar::thumbColourId);
    g.setColour (isMouseOver ? colour.brighter (0.25f) : colour);
    g.fillRect (thumb.reduced (1).toFloat());   // reduced() never goes below zero size
}

juce::Font LookAndFeel_QO::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font ((float) buttonHeight * 0.5f);
}

juce::Font LookAndFeel_QO::getPopupMenuFont()
{
    return juce::Font (17.0f);
}

void LookAndFeel_QO::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool,
                                            juce::MenuBarComponent& menuBar)
{
    const auto colour = menuBar.findColour (juce::TextButton::buttonColourId);
    juce::Rectangle<int> r (width, height);

    // Each removeFrom call shrinks r, so the two edge lines are cut off first and the gradient
    // then fills what lies between them. At height 24 the lines take rows 0 and 23 and the
    // gradient covers rows 1 to 22, though its colours are spread over the full height.
    g.setColour (colour.contrasting (0.15f));
    g.fillRect (r.removeFromTop (1));
    g.fillRect (r.removeFromBottom (1));

    g.setGradientFill (juce::ColourGradient::vertical (colour, 0.0f, colour.darker (0.2f), (float) height));
    g.fillRect (r);
}

juce::Font LookAndFeel_QO::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    const auto labelFace = font.getTypefacePtr();
    const auto defaultFace = juce::Font().getTypefacePtr();
    // Faces are compared by name. A label using the default face keeps its own font, size
    // included; any other label gets a default font as tall as the label itself, so its text grows
    // with its bounds.
    if (labelFace != nullptr && defaultFace != nullptr && labelFace->getName() == defaultFace->getName())
        return font;
    return juce::Font ((float) label.getHeight());
}

juce::Button* LookAndFeel_QO::createSliderButton (juce::Slider&, bool isIncrement)
{
    // The direction is a fraction of a clockwise turn starting from right, so 0.75 points up and
    // 0.25 points down. The slider takes ownership of the button.
    return new juce::ArrowButton (isIncrement ? "+" : "-", isIncrement ? 0.75f : 0.25f, UiPalette::white);
}

juce::Label* LookAndFeel_QO::createSliderTextBox (juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox (slider);
    applyPaletteTextBoxColours (*box);
    return box;
}

// Places the text box first and the slider's working area second. The two are worked out
// separately: the box keeps its requested size even when the slider is smaller, while the working
// area is clamped so that its size never goes negative.
juce::Slider::SliderLayout LookAndFeel_QO::getSliderLayout (juce::Slider& slider)
{
    using S = juce::Slider;
    const int W = slider.getWidth(), H = slider.getHeight();
    const int tw = slider.getTextBoxWidth(), th = slider.getTextBoxHeight();
    const auto position = slider.getTextBoxPosition();
    const auto style = slider.getSliderStyle();
    const bool isBar = style == S::LinearBar || style == S::LinearBarVertical;

    S::SliderLayout layout;   // both rectangles start empty
    if (position != S::NoTextBox)
    {
        // A bar shows its value on top of itself, so the text box covers the whole component.
        if (isBar)
            layout.textBoxBounds = { 0, 0, W, H };
        else
        {
            // Beside the slider the box is centred vertically, above or below it horizontally.
            // With W 100 and tw 40, x is 0 on the left, 60 on the right and 30 otherwise.
            const int x = position == S::TextBoxLeft ? 0 : position == S::TextBoxRight ? W - tw : (W - tw) / 2;
            const int y = position == S::TextBoxLeft || position == S::TextBoxRight ? (H - th) / 2
                : position == S::TextBoxAbove                                       ? 0
                                                                                    : H - th;
            layout.textBoxBounds = { x, y, tw, th };
        }
    }

    if (isBar)
    {
        // Leaves a one-pixel border. Raising the size to at least 2 before subtracting keeps it
        // from going negative: a width of 100 gives 98, a width of 1 gives 0.
        layout.sliderBounds = { 1, 1, juce::jmax (W, 2) - 2, juce::jmax (H, 2) - 2 };
        return layout;
    }

    int x = 0, y = 0, width = W, height = H;
    // These repeat y and height for a box above or below, because the button style recomputes both
    // from the untouched room.
    int top = 0, available = H;   // the inc/dec buttons' vertical room
    switch (position)
    {
        case S::TextBoxLeft:
            x = juce::jmin (W, tw);
            width = W - x;
            break;
        case S::TextBoxRight: width = juce::jmax (0, W - tw); break;
        case S::TextBoxBelow: height = available = juce::jmax (0, H - th); break;
        case S::TextBoxAbove:
            y = top = juce::jmin (H, th);
            height = available = H - top;
            break;
        case S::NoTextBox: break;
    }

    if (style == S::IncDecButtons)
    {
        // Leaves up to 6 pixels above the buttons and 2 below. With H 60 and a 20-pixel box above,
        // top is 20 and available 40, so the buttons start at 26 and are 32 high, ending at 58.
        // With 4 pixels available the gap takes them all and the height is 0.
        const int gap = juce::jmin (available, 6);
        y = top + gap;
        height = juce::jmax (0, available - gap - 2);
    }
    else if (style == S::LinearHorizontal || style == S::TwoValueHorizontal || style == S::ThreeValueHorizontal)
    {
        // The track is shortened by the thumb's radius at both ends, so a thumb centred on either
        // end still fits. A width of 100 with radius 8 gives a track from 8 to 92.
        const int r = getSliderThumbRadius (slider);
        x += r;
        width = juce::jmax (0, width - 2 * r);
        height = juce::jmax (0, height);
    }
    else if (style == S::LinearVertical || style == S::TwoValueVertical || style == S::ThreeValueVertical)
    {
        const int r = getSliderThumbRadius (slider);
        y += r;
        width = juce::jmax (0, width);
        height = juce::jmax (0, height - 2 * r);
    }

    // Styles not matched above, such as the rotary ones, get the room left by the text box
    // unchanged.
    layout.sliderBounds = { x, y, width, height };
    return layout;
}

void LookAndFeel_QO::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                 int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                 bool drawTitleTextOnLeft)
{
    if (w * h == 0)
        return;

    g.setColour (UiPalette::panel);
    g.fillAll();

    const juce::Font font ((float) h * 0.65f, juce::Font::plain);
    g.setFont (font);

    // Rounded up, since a width cut down to a whole pixel could make drawText shorten the name
    // with an ellipsis.
    int textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconW = 0, iconH = 0;
    const bool hasIcon = icon != nullptr && icon->getHeight() > 0;   // a zero-height picture cannot be scaled
    if (hasIcon)
    {
        // The icon is scaled to the font's height and given 4 extra pixels of width. In a bar 30
        // high the font is 19.5, so iconH is 19, and a 32 by 16 icon gets 32 * 19 / 16 + 4 = 42.
        iconH = (int) font.getHeight();
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }

    // From here until the icon is drawn, textW covers icon and name together. Centring uses the
    // whole window width, then the block is pushed left if it runs past the title space. With w
    // 400, a space from 20 to 320 and a block of 260, centring gives 70, which would end at 330,
    // so textX becomes 60.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;

    if (hasIcon)
    {
        // Fades just the icon of an inactive window; the setColour() below replaces this opacity
        // before the name is drawn.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        textX += iconW;
        textW -= iconW;
    }

    // A colour set on the window or on this look wins, and the scheme's text colour is the
    // fallback.
    if (window.isColourSpecified (juce::DocumentWindow::textColourId)
        || isColourSpecified (juce::DocumentWindow::textColourId))
        g.setColour (window.findColour (juce::DocumentWindow::textColourId));
    else
        g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::defaultText));

    g.drawText (window.getName(), textX, 0, textW, h, juce::Justification::centredLeft, true);
}

juce::Button* LookAndFeel_QO::createDocumentWindowButton (int buttonType)
{
    // Relative to the unit square in which the shapes are laid out. Their coordinates have no
    // pixel meaning, because paintButton scales each path to the button.
    constexpr float thickness = 0.15f;
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, thickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, thickness);
        return new LookAndFeel_QO_DocumentWindowButton ("close", juce::Colour (0xff9a131d), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);
        return new LookAndFeel_QO_DocumentWindowButton ("minimise", juce::Colour (0xffaa8811), shape, shape);
    }

    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, thickness);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, thickness);

        // Two overlapping windows, used as the toggled shape: the open line traces the visible
        // part of the rear one and the rectangle, from 45 to 145, is the front one. This path is
        // on a larger scale than the plus sign, which does not matter since each is fitted
        // separately.
        juce::Path frame;
        frame.startNewSubPath (45.0f, 100.0f);
        frame.lineTo (0.0f, 100.0f);
        frame.lineTo (0.0f, 0.0f);
        frame.lineTo (100.0f, 0.0f);
        frame.lineTo (100.0f, 45.0f);
        frame.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        // Replaces the line with its stroked outline, because paintButton fills paths and does not
        // stroke them.
        juce::PathStrokeType (30.0f).createStrokedPath (frame, frame);
        return new LookAndFeel_QO_DocumentWindowButton ("maximise", juce::Colour (0xff0a830a), shape, frame);
    }

    return nullptr;
}

//==============================================================================
LookAndFeel_QO_DocumentWindowButton::LookAndFeel_QO_DocumentWindowButton (const juce::String& name, juce::Colour c,
                                                                          const juce::Path& normal,
                                                                          const juce::Path& toggled)
    : juce::Button (name)
    , colour (c)
    , normalShape (normal)
    , toggledShape (toggled)
{
}

void LookAndFeel_QO_DocumentWindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                       bool shouldDrawButtonAsDown)
{
    g.fillAll (UiPalette::panel);

    g.setColour (! isEnabled() || shouldDrawButtonAsDown ? colour.withAlpha (0.6f) : colour);
    if (shouldDrawButtonAsHighlighted)
    {
        // While highlighted the colours swap: the button's colour fills the background and the
        // shape is drawn in the panel colour. A faded colour blends with the panel fill painted
        // above.
        g.fillAll();
        g.setColour (UiPalette::panel);
    }

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    // Centres a square as high as the button and trims 30 percent from each side. A button 30 high
    // leaves 12 by 12 for the shape, whatever its width.
    const auto area = juce::Justification (juce::Justification::centred)
                          .appliedToRectangle (juce::Rectangle<int> (getHeight(), getHeight()), getLocalBounds())
                          .toFloat()
                          .reduced ((float) getHeight() * 0.3f);
    // Keeping the proportions stops the flat minimise line from being stretched into a block.
    g.fillPath (shape, shape.getTransformToScaleToFit (area, true));
}
}   // namespace QO
