#pragma once
// One singer style of the loading tool's list: the style's picture fitted into a square, outlined while the
// mouse is over it. It handles no clicks; the list viewer listens to its mouse events.
#include "voicebank/VoiceBankEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VoiceBank
{
class SingerStyleIcon : public juce::Component
{
public:
    explicit SingerStyleIcon (const SingerStyleEntry& style);

    const SingerStyleEntry& getSingerStyle() const noexcept { return singerStyle; }
    juce::Rectangle<int> getIconBounds() const noexcept { return iconBounds; }

    /** The style's picture; an empty image draws nothing. */
    void setImage (const juce::Image& newImage);
    const juce::Image& getImage() const noexcept { return image; }

    void setHighlightEnabled (bool enabled) noexcept { isHighlightEnabled = enabled; }

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr float outlineCorner = 12.0f, outlineThickness = 2.0f;

private:
    SingerStyleEntry singerStyle;
    juce::Rectangle<int> iconBounds;
    juce::Image image;
    bool isHighlightEnabled = true;

    JUCE_DECLARE_NON_COPYABLE (SingerStyleIcon)
};
}   // namespace VoiceBank
