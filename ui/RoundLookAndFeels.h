#pragma once
// Round looks of the controller panel: text buttons drawn as filled circles with a caption scaled to the
// button's height, and rotary sliders drawn as knobs (ring, tick dots, value arc, an optional inner arc
// from the slider's "innerRelative" property, and on the large knob a "%" sign and an "InnerText" caption).
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
/** Text buttons as filled ellipses; the caption's height is the button's height times the text scale. */
class QORoundButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QORoundButtonLookAndFeel (juce::Typeface::Ptr typeface, float textScale);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    /** The caption font; its height is that of the last caption drawn. */
    const juce::Font& getFont() const noexcept { return font; }
    float getTextScale() const noexcept { return textScale; }

private:
    juce::Typeface::Ptr typeface;
    juce::Font font;
    float textScale;

    JUCE_DECLARE_NON_COPYABLE (QORoundButtonLookAndFeel)
};

/** Rotary sliders as knobs, compact or large. The sweep is fixed (1.2 pi to 2.8 pi, clockwise from 12
    o'clock) whatever the slider's own rotary parameters. */
class DynLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit DynLookAndFeel (bool compact);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    /** The knob's size row. */
    struct Size
    {
        float topOffset;           // A
        float designWidth;         // D
        float ringThickness;       // t
        float ringDiameter;        // d, at the design width
        float innerArcRadius;      // q, at the design width
        float innerArcThickness;   // u
        float tickDotRadius;
        float tickDotGap;   // between the ring and the dots
        float valueFontHeight;
    };
    static constexpr Size compactSize { 5.0f, 48.0f, 4.0f, 44.0f, 16.0f, 2.0f, 1.5f, 3.0f, 16.0f };
    static constexpr Size largeSize { 6.0f, 130.0f, 10.0f, 120.0f, 49.0f, 4.0f, 2.0f, 4.0f, 34.0f };

    static constexpr float startAngle = 1.2f * juce::MathConstants<float>::pi;
    static constexpr float sweepAngle = 1.6f * juce::MathConstants<float>::pi;

    /** The slider component properties the knob reads. */
    static inline const juce::Identifier innerRelativeProperty { "innerRelative" };
    static inline const juce::Identifier innerTextProperty { "InnerText" };

    bool isCompact() const noexcept { return compact; }
    const Size& size() const noexcept { return compact ? compactSize : largeSize; }
    const juce::Font& getValueFont() const noexcept { return valueFont; }

private:
    juce::Font valueFont;
    juce::Font captionFont;
    juce::Font percentFont;
    bool compact;

    JUCE_DECLARE_NON_COPYABLE (DynLookAndFeel)
};
}   // namespace QO
