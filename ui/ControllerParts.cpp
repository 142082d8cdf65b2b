#include "ui/ControllerParts.h"

#include <memory>
#include <new>

namespace QO
{
SliderEditableLabel::SliderEditableLabel()
    : juce::Label ({}, {})
{
}

void SliderEditableLabel::mouseDoubleClick (const juce::MouseEvent& event)
{
    juce::Label::mouseDoubleClick (event);
    if (slider == nullptr)
        return;
    // The value is set at once and its listeners hear of it asynchronously; the slider's drag notifications are
    // posted around that notification (the message queue keeps their order), so a parameter attachment shows the
    // host one gesture: begin, the change, end.
    struct PostedDrag
    {
        using Drag = juce::Slider::ScopedDragNotification;
        alignas (Drag) unsigned char storage[sizeof (Drag)];
        bool begun = false;
    };
    auto drag = std::make_shared<PostedDrag>();
    const juce::Component::SafePointer<juce::Slider> target (slider);
    juce::MessageManager::callAsync ([target, drag]
    {
        if (target != nullptr)
        {
            new (drag->storage) PostedDrag::Drag (*target);
            drag->begun = true;
        }
    });
    slider->setValue ((double) defaultValue, juce::sendNotificationAsync);
    juce::MessageManager::callAsync ([target, drag]
    {
        // A slider deleted meanwhile has nobody left to tell; its notification is simply not ended.
        if (drag->begun && target != nullptr)
            std::destroy_at (std::launder (reinterpret_cast<PostedDrag::Drag*> (drag->storage)));
    });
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
