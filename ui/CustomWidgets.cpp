/*
 * Draws three custom widgets: a button shaped as a round head on a bar, a component that paints
 * through a supplied function, and a level meter. The button works out its geometry from its
 * current size at each paint. The meter polls its source on a timer, stores both levels in
 * decibels and asks for a repaint, so painting uses the stored values and never reads the source.
 */
#include "ui/CustomWidgets.h"

#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace QO
{
namespace
{
juce::Typeface::Ptr registryTypeface (int id)
{
    return TypefaceRegistry::fontFor (id).getTypefacePtr();
}
}   // namespace

//==============================================================================
KokeshiButton::KokeshiButton()
    : juce::Button ({})
    , typeface (registryTypeface (TypefaceRegistry::uiSans))
{
}

void KokeshiButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const float s = std::min (W, H);              // the head's width
    // The body starts under the head's centre and ends at the right edge. At 120 by 30, s is 30, R
    // is 105 and T is 20, so the bar runs from x 15 to 120 and from y 5 to 25.
    const float R = std::max (W - s / 2, 0.0f);   // the body's length, from the head's centre
    const float T = 2.0f * H / 3.0f;              // the body's height
    const bool enabled = isEnabled();             // false when any parent is disabled

    g.setColour (! enabled         ? UiPalette::disabled
                     : down        ? UiPalette::accent
                     : highlighted ? UiPalette::highlight
                                   : UiPalette::faceLight);
    g.fillRect (juce::Rectangle<float> (s / 2, H / 6, R, T));
    g.fillEllipse (0.0f, 0.0f, s, H);

    // Covers the middle of the head, leaving a ring in the state colour a tenth of the head's size
    // thick.
    g.setColour (UiPalette::panel);
    g.fillEllipse (0.1f * s, 0.1f * H, 0.8f * s, 0.8f * H);

    g.setFont (juce::Font (typeface).withHeight (0.7f * T));

    g.setColour (enabled ? UiPalette::white : UiPalette::disabled);
    g.drawText (headText, juce::Rectangle<float> (0.0f, 0.0f, s, H), juce::Justification::centred, true);

    g.setColour (UiPalette::buttonDetail);
    // A value text, when set, replaces the body text. At 120 by 30 it gets x 36 to 100, leaving a
    // gap as wide as the bar is high at the right end; the width stops at 0 on a very short body.
    g.drawText (bodyValueText.isNotEmpty() ? bodyValueText : bodyText,
                juce::Rectangle<float> (s / 2 + 0.2f * R, H / 6 + 0.15f * T,
                                        std::max (0.8f * R - std::min (R, T), 0.0f), 0.7f * T),
                juce::Justification::centred, true);
}

//==============================================================================
void LambdaPaintComponent::paint (juce::Graphics& g)
{
    // Calling an empty std::function would throw, so without one nothing is drawn.
    if (paintFunction)
        paintFunction (g);
}

//==============================================================================
LevelMeter::LevelMeter (const LevelSource& levelSource)
    : source (levelSource)
    , font (TypefaceRegistry::fontFor (TypefaceRegistry::controllerFace))
{
    // Clicks pass through the meter to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
    startTimer (pollIntervalMs);
}

LevelMeter::~LevelMeter()
{
    stopTimer();
}

float LevelMeter::levelToDb (float level) noexcept
{
    // Written so that a NaN level reads as silence too.
    return 20.0f * std::log10 (level >= FLT_MIN ? level : FLT_MIN);
}

juce::String LevelMeter::readoutText (float peak)
{
    // The same -72 dB floor as in paint: at or below it the bar is empty and the text shows minus
    // infinity.
    if (peak <= -72.0f)
        return juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e dB"));
    return (peak >= 0.0f ? "+" : "") + juce::String (peak, 1) + " dB";
}

void LevelMeter::timerCallback()
{
    // While hidden, the meter skips the source and keeps its last levels.
    if (! isShowing())
        return;
    envelopeDb = levelToDb (source.getEnvelopeLevel());
    peakDb = levelToDb (source.getPeakLevel());
    repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The bar takes the top 80 % of the height and the text the rest. At 40 by 100 the bar is 12
    // by 80 at x 14, with 20 pixels of text below.
    const int barH = (int) (0.8 * h);
    const int barArea = std::min (h, barH);
    const int textH = std::min ((int) (0.2 * h), h - barArea);
    const int barW = (int) (0.3 * w);
    const int barX = (w - barW) / 2;
    const int barY = (barArea - barH) / 2;

    {
        // The clip holds the marks inside the track, as a peak mark near the bottom can reach past
        // it. It must end before the readout, which lies below the bar.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (barX, barY, barW, barH);
        g.setColour (meterTrack);
        g.fillRect (barX, barY, barW, barH);

        if (peakDb > -72.0f)
        {
            // The scale runs from -72 to +6 dB, 78 dB in all. A peak of -33 dB gives f = 0.5, so
            // on an 80-pixel bar the mark starts at 40 and is 40 - 38 = 2 pixels high.
            const float f = juce::jlimit (0.0f, 1.0f, (peakDb + 72.0f) / 78.0f);
            const int top = (int) ((1.0f - f) * (float) barH);
            const int height = std::max (std::max (barH - top, 0) - (int) (f * (float) barH - 2.0f), 0);
            g.setColour (UiPalette::white);
            g.fillRect (barX, barY + top, barW, height);
        }

        if (envelopeDb > -72.0f)
        {
            const float f = juce::jlimit (0.0f, 1.0f, (envelopeDb + 72.0f) / 78.0f);
            const int top = (int) ((float) barH * (1.0f - f));
            // Drawn over the peak mark, from the envelope's level down to the bottom. The colour
            // follows the peak, so a peak above 0 dB shows as overload even when the envelope is
            // lower.
            g.setColour (peakDb > 0.0f ? UiPalette::overload : UiPalette::accent);
            g.fillRect (barX, barY + top, barW, std::max (barH - top, 0));
        }
    }

    g.setColour (UiPalette::white);
    g.setFont (font.withHeight (14.0f));
    g.drawFittedText (readoutText (peakDb), 0, barArea, w, textH, juce::Justification::centred, 1);
}
}   // namespace QO
