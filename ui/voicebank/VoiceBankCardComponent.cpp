/*
 * Draws one card and keeps track of whether the mouse is over it. Hovering, resizing and a new
 * picture only store state and ask for a repaint; paint works out the whole look from the size,
 * the hover flag and a comparison of the card's GUID with the selection value.
 */
#include "ui/voicebank/VoiceBankCardComponent.h"

#include "ui/TypefaceRegistry.h"

const juce::Colour VoiceBankCardComponent::plainColour { 0xff6e6e6e };
const juce::Colour VoiceBankCardComponent::highlightColour { 0xff6366ab };

VoiceBankCardComponent::VoiceBankCardComponent (const juce::String& n, const juce::String& guid,
                                                const juce::Image& picture)
    : name (n)
    , vdefGuid (guid)
    , thumbnail (picture)
    , font (QO::TypefaceRegistry::fontFor (2))
{
}

// A copied juce::Value refers to the same source as the original, so the card reads the grid's
// current pick at each paint without being told of it.
VoiceBankCardComponent::VoiceBankCardComponent (const juce::String& n, const juce::String& guid,
                                                const juce::Image& picture, const juce::Font& f,
                                                const juce::Value& picked)
    : name (n)
    , vdefGuid (guid)
    , thumbnail (picture)
    , font (f)
    , selection (picked)
{
}

void VoiceBankCardComponent::setThumbnail (const juce::Image& picture)
{
    thumbnail = picture;
    repaint();
}

void VoiceBankCardComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void VoiceBankCardComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void VoiceBankCardComponent::resized()
{
    repaint();
}

void VoiceBankCardComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // The sizes are clamped so that a tiny card gives no negative extents. A card of 78 by 148 has
    // an inner area of 70 by 140, a name strip 17 high from y 127, and 123 left for the picture.
    const int innerWidth = w < 9 ? 0 : w - 8;
    const int height = std::max (h, 8);
    const int innerHeight = height - 8;
    const int stripHeight = std::min (innerHeight, 17);
    const int imageHeight = std::max (innerHeight - stripHeight, 0);
    const int stripTop = height - stripHeight - 4;
    const bool selected = selection.toString() == vdefGuid;
    const auto stateColour = selected || hovered ? highlightColour : plainColour;
    const juce::Rectangle<float> inner (4.0f, 4.0f, (float) innerWidth, (float) innerHeight);

    {
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (inner, 4.0f);
        // The clip has to be in place before the fill, which would otherwise paint the corners
        // white too.
        g.reduceClipRegion (clip);
        g.fillAll (juce::Colours::white);
        if (thumbnail.isValid())
        {
            // Scaled to cover the image area, centred; what overflows is cut off.
            const float scale = std::max ((float) innerWidth / (float) thumbnail.getWidth(),
                                          (float) imageHeight / (float) thumbnail.getHeight());
            // A picture of 100 by 100 on an area of 70 by 123 is scaled by the larger of 0.7 and
            // 1.23, so it becomes 123 wide and starts at x = 4 + (70 - 123) / 2 = -22.5.
            const float x = 4.0f + ((float) innerWidth - (float) thumbnail.getWidth() * scale) / 2.0f;
            const float y = 4.0f + ((float) imageHeight - (float) thumbnail.getHeight() * scale) / 2.0f;
            g.drawImageTransformed (thumbnail,
                                    juce::AffineTransform::scale (scale).translated (x, y));
        }
    }

    g.setColour (stateColour);
    g.drawRoundedRectangle (inner, 4.0f, 1.0f);

    {
        const juce::Graphics::ScopedSaveState saved (g);
        // Only the strip's part of the full rounded shape gets through this clip: round corners
        // below, a straight edge above. The fill still uses the state colour set before the block.
        g.reduceClipRegion (4, stripTop, innerWidth, stripHeight);
        g.fillRoundedRectangle (inner, 4.0f);
        g.setColour (juce::Colours::white);
        g.setFont (font.withHeight ((float) stripHeight * 0.8f));
        g.drawFittedText (name, juce::Rectangle<int> (11, stripTop, (int) ((float) innerWidth - 14.0f), stripHeight),
                          juce::Justification::centred, 1, 0.0f);
    }

    if (hovered)
    {
        g.setColour (highlightColour);
        g.drawRoundedRectangle (1.0f, 1.0f, (float) (w < 3 ? 0 : w - 2), (float) (std::max (h, 2) - 2), 4.0f, 1.0f);
    }
}
