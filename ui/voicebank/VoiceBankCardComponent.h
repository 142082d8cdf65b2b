#pragma once
// One installed voice bank in the picker's grid: its thumbnail above a strip with its name, drawn highlighted
// when it is the picked voice bank or under the mouse. It keeps its own copies of what it shows.
#include <juce_gui_basics/juce_gui_basics.h>

class VoiceBankCardComponent : public juce::Component
{
public:
    /** `name` is the voice bank's one-line name; `thumbnail` may be empty (a white card). */
    VoiceBankCardComponent (const juce::String& name, const juce::String& vdefGuid, const juce::Image& thumbnail);
    /** A card of a grid: it draws its name in `font` and refers to the grid's `selection`, both shared with its
        other cards. */
    VoiceBankCardComponent (const juce::String& name, const juce::String& vdefGuid, const juce::Image& thumbnail,
                            const juce::Font& font, const juce::Value& selection);

    /** The picked voice bank's GUID as text, shared with the catalogue and the picker. */
    juce::Value& getSelection() noexcept { return selection; }

    const juce::String& getCardName() const noexcept { return name; }
    const juce::String& getVdefGuid() const noexcept { return vdefGuid; }
    const juce::Image& getThumbnail() const noexcept { return thumbnail; }
    /** The picture read for this card's voice bank (empty: a white card). */
    void setThumbnail (const juce::Image& picture);
    bool isHovered() const noexcept { return hovered; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static const juce::Colour plainColour, highlightColour;

private:
    const juce::String name, vdefGuid;
    juce::Image thumbnail;
    juce::Font font;
    juce::Value selection;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE (VoiceBankCardComponent)
};
