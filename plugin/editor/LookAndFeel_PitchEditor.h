#pragma once
// The pitch editor's look: the editor's general look with the pitch editor's own right-click menu colours (dark
// background, a darker one-pixel border, faint separators, light text).
#include "ui/LookAndFeel_QO.h"

namespace QO
{
class LookAndFeel_PitchEditor : public LookAndFeel_QO
{
public:
    static constexpr juce::uint32 menuText = 0xffececed;
    static constexpr juce::uint32 menuBackground = 0xff3e3a39;
    static constexpr juce::uint32 menuBorder = 0xff282828;
    static constexpr juce::uint32 separator = 0xffb3b3b4;   ///< drawn at alpha 0x4c

    LookAndFeel_PitchEditor();
    ~LookAndFeel_PitchEditor() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    int getPopupMenuBorderSize() override;

private:
    JUCE_DECLARE_NON_COPYABLE (LookAndFeel_PitchEditor)
};
}   // namespace QO
