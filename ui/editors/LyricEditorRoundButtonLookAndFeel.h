#pragma once
// The lyric editor's text buttons: a filled rounded rectangle (dark teal while down, pale while the mouse is over
// it, grey otherwise) with a small dark caption on one line. The view owns one for its whole life.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
class LyricEditorRoundButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 downColour = 0xff46a0a0;
    static constexpr juce::uint32 overColour = 0xffd2e6e6;
    static constexpr juce::uint32 normalColour = 0xffb2b2b3;
    static constexpr juce::uint32 textColour = 0xff3c3c3c;

    explicit LyricEditorRoundButtonLookAndFeel (juce::Typeface::Ptr typeface);
    ~LyricEditorRoundButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::Typeface::Ptr typeface;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE (LyricEditorRoundButtonLookAndFeel)
};
}   // namespace QO
