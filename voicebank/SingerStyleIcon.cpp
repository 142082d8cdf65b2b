/*
 * Keeps a centred square inside the component and paints both the picture and the hover outline
 * against it. Resizing recomputes the square, while a new picture only asks for a repaint.
 */
#include "voicebank/SingerStyleIcon.h"

namespace VoiceBank
{
SingerStyleIcon::SingerStyleIcon (const SingerStyleEntry& style)
    : singerStyle (style)
{
}

void SingerStyleIcon::setImage (const juce::Image& newImage)
{
    image = newImage;
    repaint();
}

void SingerStyleIcon::resized()
{
    // The one-pixel margin leaves room for the outer half of the outline's stroke. A 100 by 80
    // component gives side 78 at (11, 1).
    const int side = std::min (getWidth(), getHeight()) - 2;
    iconBounds = { (getWidth() - side) / 2, (getHeight() - side) / 2, side, side };
    repaint();
}

void SingerStyleIcon::paint (juce::Graphics& g)
{
    if (image.getWidth() >= 1 && image.getHeight() >= 1 && ! iconBounds.isEmpty())
    {
        // Fitted into the square with its proportions, centred, scaled up as well as down.
        const auto area = iconBounds.toFloat();
        // The smaller ratio fits both sides: 200 by 100 in a 78 square is drawn 78 by 39.
        const float scale = std::min (area.getWidth() / (float) image.getWidth(),
                                      area.getHeight() / (float) image.getHeight());
        const float w = (float) image.getWidth() * scale, h = (float) image.getHeight() * scale;
        const juce::Rectangle<float> target (area.getCentreX() - w / 2, area.getCentreY() - h / 2, w, h);
        g.drawImage (image, target);
    }
    if (isHighlightEnabled && isMouseOver (false))
    {
        g.setColour (juce::Colours::yellow);
        g.drawRoundedRectangle (iconBounds.toFloat(), outlineCorner, outlineThickness);
    }
}
}   // namespace VoiceBank
