#pragma once
// Two small parts of the controller panel: the caption under a parameter slider, whose double-click puts the
// slider back to its default, and the transparent pane that takes mouse presses only in the panel's border
// bands, so the floating panel can be grabbed there; and the function that lays out those bands.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
/** A caption label that returns its slider to a default value on a double-click. */
class SliderEditableLabel : public juce::Label
{
public:
    SliderEditableLabel();

    /** The framework label's own double-click (its editor opens when it is editable on double-click), then,
        with a slider set, a posted call sets the slider to the default inside the slider's drag notifications,
        so a parameter attachment reports one host gesture. */
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::Slider* slider = nullptr;   // set by the owner
    float defaultValue = 0.0f;        // set by the owner

private:
    JUCE_DECLARE_NON_COPYABLE (SliderEditableLabel)
};

/** A transparent pane over the whole panel that is hit only inside its handle areas; presses elsewhere
    reach the components behind it. It draws nothing; its owner listens to its mouse events. */
class HandleablePane : public juce::Component
{
public:
    HandleablePane();
    ~HandleablePane() override;

    bool hitTest (int x, int y) override;

    juce::RectangleList<int> handles;   // in the pane's coordinates

private:
    JUCE_DECLARE_NON_COPYABLE (HandleablePane)
};

/** Covers the whole panel with the pane and gives it the border bands of the body: the body added, the title
    taken away, and the inner area (the body less 12 pixels at the left, right and bottom) taken away. The
    handles are not cleared first; the same rectangles added and taken each time leave them unchanged. */
void rebuildHandleAreas (HandleablePane& pane, int panelWidth, int panelHeight, juce::Rectangle<int> titleArea,
                         juce::Rectangle<int> bodyArea);
}   // namespace QO
