/*
 * Shows the model's current message and lets a click hide or show it. The click only writes the
 * shared state property; valueChanged then applies it to the label.
 */
#include "ui/LogMessageLabel.h"

#include "ui/UiStateKeys.h"

namespace QO
{
LogMessageLabel::LogMessageLabel (LogMessageModel& m)
    : model (m)
    , label (std::make_unique<juce::Label>())
{
    // Clicks pass through to this component, which stays clickable while the label is hidden.
    label->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*label);

    model.addListener (this);
    currentLogMessageChanged();

    // Listening before referTo makes the rebinding itself call valueChanged, which sets the
    // initial visibility.
    isShowLabel.addListener (this);
    isShowLabel.referTo (model.getState().getPropertyAsValue (UiStateKeys::isShowLogMessageLabel.name, nullptr, false));
}

LogMessageLabel::~LogMessageLabel()
{
    model.removeListener (this);
    isShowLabel.removeListener (this);
    // Assigning a fresh Value unbinds from the model's property without writing to it.
    isShowLabel = juce::Value();
    label.reset();
}

void LogMessageLabel::currentLogMessageChanged()
{
    if (const auto& message = model.getCurrentMessage())
    {
        label->setColour (juce::Label::textColourId, message->kind == 1 ? alertColour : normalColour);
        label->setText (message->text, juce::dontSendNotification);
    }
    else
    {
        label->setText ({}, juce::dontSendNotification);
    }
}

void LogMessageLabel::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (isShowLabel))
        label->setVisible ((bool) value.getValue());
}

void LogMessageLabel::mouseDown (const juce::MouseEvent&)
{
    draggedSincePress = false;
}

// The flag holds until the next press: 3 pixels out and back is still a drag, 2 pixels a click.
void LogMessageLabel::mouseDrag (const juce::MouseEvent& event)
{
    // On the screen: a label that moves with its dragged panel stays under the pointer.
    if (event.getScreenPosition().getDistanceFrom (event.getMouseDownScreenPosition()) > 2)
        draggedSincePress = true;
}

void LogMessageLabel::mouseUp (const juce::MouseEvent&)
{
    if (! draggedSincePress)
        isShowLabel = ! label->isVisible();
}

void LogMessageLabel::resized()
{
    label->setBounds (getLocalBounds());
}
}   // namespace QO
