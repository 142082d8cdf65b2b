#pragma once
// The editor's general look-and-feel: the framework's dark scheme re-coloured from the palette, the
// registry's UI face as the default sans-serif typeface, and its own scroll bars, menu bar, labels,
// slider boxes and document-window title bar with its buttons.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
/** The palette's colour scheme: the current scheme with the window, widget and menu backgrounds in the
    background colour, highlighted text black on the highlight colour; the other entries unchanged. Every
    look-and-feel of the editor starts from it. */
void applyPaletteColourScheme (juce::LookAndFeel_V4& lookAndFeel);

/** The palette's colours of a slider's value box: no outline, white text, highlight-coloured text on the
    control colour while it is edited. */
void applyPaletteTextBoxColours (juce::Label& box);

class LookAndFeel_QO : public juce::LookAndFeel_V4
{
public:
    LookAndFeel_QO();

    /** The registry's UI face for the default sans-serif font, as a default sans-serif typeface would give it. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Button* createSliderButton (juce::Slider&, bool isIncrement) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;

private:
    juce::Typeface::Ptr sansSerifTypeface;

    JUCE_DECLARE_NON_COPYABLE (LookAndFeel_QO)
};

/** A document window's title-bar button: a shape in the button's colour on the panel colour. */
class LookAndFeel_QO_DocumentWindowButton : public juce::Button
{
public:
    LookAndFeel_QO_DocumentWindowButton (const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                                         const juce::Path& toggledShape);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Colour getColour() const noexcept { return colour; }

private:
    juce::Colour colour;
    juce::Path normalShape, toggledShape;

    JUCE_DECLARE_NON_COPYABLE (LookAndFeel_QO_DocumentWindowButton)
};
}   // namespace QO
