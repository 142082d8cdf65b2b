#pragma once
// The component in which the editor shows in-editor modal dialogs. The processor owns it for its whole life
// (the editor only adds the host component to itself), so a dialog shown before the editor opens is there
// when it does. Every shown dialog fills the host; the dialogs stay owned by their servers. Message thread.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace QO
{
class InteractiveDialogComponentHost : public juce::ComponentListener
{
public:
    static constexpr const char* componentName = "InteractiveComponentHost";

    /** Creates the host component: named, passing clicks through to its children only. */
    InteractiveDialogComponentHost();

    /** Detaches every shown dialog (last first, with notifications) without deleting it, then deletes the host
        component. */
    ~InteractiveDialogComponentHost() override;

    juce::Component& getHostComponent() noexcept { return *hostComponent; }

    /** Makes a dialog visible and adds it on top of the other children; one already shown keeps its place.
        Answers the host component's child count afterwards. */
    int showDialog (juce::Component* dialog);

    /** Removes a shown dialog (a component that is not a child is ignored). Answers the child count afterwards. */
    int hideDialog (juce::Component* dialog);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged (juce::Component& component) override;

private:
    void fillWithChildren();

    std::unique_ptr<juce::Component> hostComponent;

    JUCE_DECLARE_NON_COPYABLE (InteractiveDialogComponentHost)
};
}   // namespace QO
