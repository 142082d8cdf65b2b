// The X11 side: the window's normal hints, written by the framework's own function for them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/editor/platform/WindowSizeHints.h"

namespace QO
{
void refreshWindowSizeLimits (juce::ComponentPeer& peer)
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        windowSystem->updateConstraints ((::Window) peer.getNativeHandle());
}
}   // namespace QO
