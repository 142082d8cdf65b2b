#pragma once
// The editor's one-line status area: shows the log model's current message (red for alerts, else white);
// a click hides or shows the text, and the choice goes to "IsShowLogMessageLabel" of the model's tree.
#include "ui/LogMessageModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
class LogMessageLabel : public juce::Component, public LogMessageModel::Listener, public juce::Value::Listener
{
public:
    explicit LogMessageLabel (LogMessageModel& model);
    ~LogMessageLabel() override;

    void currentLogMessageChanged() override;
    void valueChanged (juce::Value& value) override;
    /** A click (a press and a release with no drag between them) hides or shows the text; a drag leaves it, so
        the panel that holds the label can be dragged by it. */
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void resized() override;

    /** The inner label that shows the text. */
    juce::Label& getLabel() noexcept { return *label; }

    static inline const juce::Colour alertColour { 0xffff0000 };
    static inline const juce::Colour normalColour { 0xffffffff };

private:
    LogMessageModel& model;
    std::unique_ptr<juce::Label> label;
    juce::Value isShowLabel;
    bool draggedSincePress = false;

    JUCE_DECLARE_NON_COPYABLE (LogMessageLabel)
};
}   // namespace QO
