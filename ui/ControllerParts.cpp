#include "ui/ControllerParts.h"

namespace QO
{
SliderEditableLabel::SliderEditableLabel()
    : juce::Label ({}, {})
{
}

void SliderEditableLabel::mouseDoubleClick (const juce::MouseEvent& event)
{
    juce::Label::mouseDoubleClick (event);
    if (slider != nullptr)
        slider->setValue ((double) defaultValue, juce::sendNotificationAsync);
}

//==============================================================================
HandleablePane::HandleablePane() = default;

HandleablePane::~HandleablePane()
{
    handles.clear();
}

bool HandleablePane::hitTest (int x, int y)
{
    for (const auto& r : handles)
        if (r.getX() <= x && x < r.getRight() && r.getY() <= y && y < r.getBottom())
            return true;
    return false;
}

void rebuildHandleAreas (HandleablePane& pane, int panelWidth, int panelHeight, juce::Rectangle<int> titleArea,
                         juce::Rectangle<int> bodyArea)
{
    pane.setBounds (0, 0, panelWidth, panelHeight);
    pane.handles.add (bodyArea);
    pane.handles.subtract (titleArea);
    const int innerWidth = bodyArea.getWidth() - 12 < 13 ? 0 : bodyArea.getWidth() - 24;
    const int innerHeight = bodyArea.getHeight() < 13 ? 0 : bodyArea.getHeight() - 12;
    pane.handles.subtract ({ bodyArea.getX() + 12, bodyArea.getY(), innerWidth, innerHeight });
}
}   // namespace QO
