/*
 * Paints button background and caption from fixed colours, ignoring the background colour passed
 * in.
 */
#include "ui/editors/LyricEditorRoundButtonLookAndFeel.h"

namespace QO
{
LyricEditorRoundButtonLookAndFeel::LyricEditorRoundButtonLookAndFeel (juce::Typeface::Ptr face)
    : typeface (std::move (face))
    , font (juce::Font (typeface).withHeight (9.0f))
{
}

LyricEditorRoundButtonLookAndFeel::~LyricEditorRoundButtonLookAndFeel() = default;

void LyricEditorRoundButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                             const juce::Colour&, bool highlighted, bool down)
{
    // Down is tested first, because a pressed button is usually also under the mouse.
    g.setColour (juce::Colour (down ? downColour : highlighted ? overColour : normalColour));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 6.0f);
}

void LyricEditorRoundButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (juce::Colour (textColour));
    g.setFont (font);
    // The final 0.0f selects JUCE's default limit for squeezing text.
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                      juce::Justification::centred, 1, 0.0f);
}
}   // namespace QO
