#pragma once
// Small components of the controller panel that draw themselves: the numbered step buttons (a round head
// joined to a bar), a component painted by a function its owner supplies, and the output level meter.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace QO
{
/** A step button: a circle carrying the step number and a bar carrying a caption, or the name of what was
    chosen when that is set. The owner sets the texts and repaints; clicks are the framework button's. */
class KokeshiButton : public juce::Button
{
public:
    KokeshiButton();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::String headText;        // drawn in the circle
    juce::String bodyText;        // the caption, drawn in the bar when bodyValueText is empty
    juce::String bodyValueText;   // drawn in the bar instead of the caption when not empty

    const juce::Typeface::Ptr& getTypeface() const noexcept { return typeface; }

private:
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE (KokeshiButton)
};

/** A plain component whose painting is its owner's function; without one it paints nothing. */
class LambdaPaintComponent : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    std::function<void (juce::Graphics&)> paintFunction;
};

/** The output level meter: a vertical bar linear in dB from -72 (bottom) to +6 (top) with a peak mark and a
    dB readout, polled about 30 times a second while it is showing. It takes no mouse clicks. */
class LevelMeter : public juce::Component, private juce::Timer
{
public:
    /** Where the levels come from: the processor's output level detector. Both are linear levels that the
        audio thread writes as whole 32-bit floats; implementations read them with relaxed atomic loads. */
    class LevelSource
    {
    public:
        virtual ~LevelSource() = default;
        virtual float getEnvelopeLevel() const noexcept = 0;
        virtual float getPeakLevel() const noexcept = 0;
    };

    /** The source must outlive the meter. Starts polling at once. */
    explicit LevelMeter (const LevelSource& source);
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;

    /** The smoothed and the held level in dB as last polled; -100 before the first poll. */
    float getEnvelopeDb() const noexcept { return envelopeDb; }
    float getPeakDb() const noexcept { return peakDb; }

    /** The readout for a peak in dB: "-\u221e dB" at -72 dB or less, else the level with one decimal place
        and a "+" from 0 dB up. */
    static juce::String readoutText (float peakDb);

    /** A linear level in dB; levels below the smallest normal float count as that value (-758.5956 dB). */
    static float levelToDb (float level) noexcept;

    /** The track behind the bar. */
    static inline const juce::Colour meterTrack { 0x33ffffff };

    static constexpr int pollIntervalMs = 33;

    /** One poll, as the timer does it (nothing while the meter is not showing). */
    void poll() { timerCallback(); }

private:
    void timerCallback() override;

    const LevelSource& source;
    float envelopeDb = -100.0f;
    float peakDb = -100.0f;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE (LevelMeter)
};
}   // namespace QO
