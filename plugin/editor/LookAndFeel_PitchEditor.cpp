/*
 * Draws the pitch editor's right-click menu: the background with its frame and the separators are
 * painted here, while every other item goes to LookAndFeel_QO.
 */
#include "plugin/editor/LookAndFeel_PitchEditor.h"

#include <cmath>

namespace QO
{
LookAndFeel_PitchEditor::LookAndFeel_PitchEditor()
{
    setColour (juce::PopupMenu::textColourId, juce::Colour (menuText));
}

LookAndFeel_PitchEditor::~LookAndFeel_PitchEditor() = default;

void LookAndFeel_PitchEditor::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (menuBackground));
    // The frame comes after the fill, which would otherwise cover it.
    g.setColour (juce::Colour (menuBorder));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void LookAndFeel_PitchEditor::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                 bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                                 bool hasSubMenu, const juce::String& text,
                                                 const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                                 const juce::Colour* textColour)
{
    if (! isSeparator)
    {
        LookAndFeel_QO::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu, text,
                                           shortcutKeyText, icon, textColour);
        return;
    }
    // A one-pixel line across the item, 5 pixels in from each side, at its middle row.
    const int h = std::max (area.getHeight(), 0);
    // nearbyint rounds halves to even by default: height 10 gives 4.5, so row 4; height 12 gives
    // 5.5, so row 6. Height 0 gives row 0 and an empty line.
    const int t = std::min (h, (int) std::nearbyint ((double) h * 0.5 - 0.5));
    // The cast selects the 0 to 255 overload; 0x4c is 76, about 30% opaque.
    g.setColour (juce::Colour (separator).withAlpha ((juce::uint8) 0x4c));
    g.fillRect (area.getX() + 5, area.getY() + t, std::max (area.getWidth() - 10, 0), std::min (h - t, 1));
}

int LookAndFeel_PitchEditor::getPopupMenuBorderSize()
{
    // Keeps the items clear of the one-pixel frame.
    return 2;
}
}   // namespace QO
