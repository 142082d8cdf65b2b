#pragma once
// The controller panel's three linear-slider looks: a thin horizontal track with a centre-anchored bar, a
// text-only slider, and an upright isometric box meter (optionally growing from its middle). Each draws
// in slider-component coordinates from the slider's own value and range.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
/** The value's place in the slider's range, linear and unclamped: (value - min) / (max - min). A range whose
    maximum is not above its minimum has no length and gives 0. */
double sliderProportion (const juce::Slider& slider);

/** Track, bar from the centre to the value, marker with a pointer, value text underneath. */
class QOHorizontalSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QOHorizontalSliderLookAndFeel();

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE (QOHorizontalSliderLookAndFeel)
};

/** No slider drawing at all: only the value text, in a strip at the top. */
class QOTextSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QOTextSliderLookAndFeel();

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE (QOTextSliderLookAndFeel)
};

/** A vertical meter as an upright isometric box: solid column to the value under a lid, a glass column over
    the whole range, a pointer at the value, the value text at the bottom. Bipolar boxes grow from the middle. */
class BoxSliderLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit BoxSliderLookAndFeel (bool bipolar);

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    const juce::Font& getFont() const noexcept { return font; }
    bool isBipolar() const noexcept { return bipolar; }

    /** The glass column's colours. */
    static inline const juce::Colour glassLeft { juce::Colours::white.withAlpha (0.4f) };
    static inline const juce::Colour glassRight { juce::Colours::white.withAlpha (0.3f) };
    static inline const juce::Colour glassTop { juce::Colours::white.withAlpha (0.5f) };

private:
    juce::Font font;
    bool bipolar;

    JUCE_DECLARE_NON_COPYABLE (BoxSliderLookAndFeel)
};
}   // namespace QO
