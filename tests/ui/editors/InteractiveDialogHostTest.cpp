/*
 * Checks the component that shows interactive dialogs on top of each other, each filling the whole
 * host. The host only borrows the dialogs: hiding one, or destroying the host, detaches it and
 * leaves its deletion to the owner. Showing and hiding both answer how many dialogs are shown
 * afterwards.
 */
#include "ui/editors/InteractiveDialogComponentHost.h"

#include <gtest/gtest.h>

namespace
{
/** A dialog that records whether it still exists. */
struct Dialog : juce::Component
{
    // The flag belongs to the test and must outlive the dialog, whose destructor writes to it.
    explicit Dialog (bool& aliveFlag)
        : alive (aliveFlag)
    {
        alive = true;
    }
    ~Dialog() override { alive = false; }
    bool& alive;
};
}   // namespace

TEST (InteractiveDialogHost, TheHostComponentPassesClicksToItsDialogsOnly)
{
    QO::InteractiveDialogComponentHost host;
    auto& component = host.getHostComponent();
    EXPECT_EQ (component.getName(), "InteractiveComponentHost");
    // They start as the opposite of what is expected, so the call has to set both.
    bool self = true, children = false;
    component.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
}

TEST (InteractiveDialogHost, ShownDialogsFillTheHostAndStayOwnedByTheirServers)
{
    bool firstAlive = false, secondAlive = false;
    // Owned outside the host's scope, so the dialogs can be examined after the host is gone.
    auto first = std::make_unique<Dialog> (firstAlive);
    auto second = std::make_unique<Dialog> (secondAlive);
    {
        QO::InteractiveDialogComponentHost host;
        auto& component = host.getHostComponent();
        component.setSize (300, 200);

        EXPECT_EQ (host.showDialog (first.get()), 1);
        EXPECT_TRUE (first->isVisible());
        EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 300, 200));

        EXPECT_EQ (host.showDialog (second.get()), 2);
        // JUCE draws children with a higher index in front.
        EXPECT_EQ (component.getChildComponent (1), second.get());   // on top

        EXPECT_EQ (host.showDialog (first.get()), 2);   // already shown: keeps its place
        EXPECT_EQ (component.getChildComponent (0), first.get());

        component.setSize (640, 480);   // a resize reaches every dialog
        EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 640, 480));
        EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 0, 640, 480));

        EXPECT_EQ (host.hideDialog (first.get()), 1);
        EXPECT_TRUE (firstAlive);
        EXPECT_EQ (first->getParentComponent(), nullptr);
        // Hiding a dialog twice, or passing null, leaves the count at 1 for the second dialog.
        EXPECT_EQ (host.hideDialog (first.get()), 1);   // not shown: ignored
        EXPECT_EQ (host.hideDialog (nullptr), 1);
        EXPECT_EQ (host.showDialog (nullptr), 1);
    }
    // The host's end detaches the dialog still shown without deleting it.
    EXPECT_TRUE (secondAlive);
    EXPECT_EQ (second->getParentComponent(), nullptr);
}
