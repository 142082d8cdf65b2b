/*
 * Listens to its own host component and gives every child the full local bounds whenever the host
 * changes size or its child list changes, so showDialog needs no layout call.
 */
#include "ui/editors/InteractiveDialogComponentHost.h"

namespace QO
{
InteractiveDialogComponentHost::InteractiveDialogComponentHost()
    : hostComponent (std::make_unique<juce::Component> (componentName))
{
    hostComponent->setInterceptsMouseClicks (false, true);
    hostComponent->addComponentListener (this);
}

InteractiveDialogComponentHost::~InteractiveDialogComponentHost()
{
    // Stop listening first, or each removal below would call back into the layout code during
    // destruction.
    hostComponent->removeComponentListener (this);
    for (int i = hostComponent->getNumChildComponents(); --i >= 0;)
        hostComponent->removeChildComponent (i);
    hostComponent.reset();
}

int InteractiveDialogComponentHost::showDialog (juce::Component* dialog)
{
    if (dialog != nullptr)
    {
        // Needed because addChildComponent leaves visibility as it is.
        dialog->setVisible (true);
        hostComponent->addChildComponent (*dialog, -1);
    }
    return hostComponent->getNumChildComponents();
}

int InteractiveDialogComponentHost::hideDialog (juce::Component* dialog)
{
    // The index is -1 for a component that is not a child.
    const int index = hostComponent->getIndexOfChildComponent (dialog);
    if (dialog != nullptr && index >= 0)
        hostComponent->removeChildComponent (index);
    return hostComponent->getNumChildComponents();
}

void InteractiveDialogComponentHost::componentMovedOrResized (juce::Component&, bool, bool)
{
    fillWithChildren();
}

void InteractiveDialogComponentHost::componentChildrenChanged (juce::Component&)
{
    fillWithChildren();
}

void InteractiveDialogComponentHost::fillWithChildren()
{
    const auto bounds = hostComponent->getLocalBounds();
    for (auto* child : hostComponent->getChildren())
        child->setBounds (bounds);
}
}   // namespace QO
