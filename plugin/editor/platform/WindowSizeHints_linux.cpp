// The X11 side: the window's normal hints, through the framework's own binding of the X library.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/editor/platform/WindowSizeHints.h"

namespace QO
{
void setWindowSizeLimits (juce::ComponentPeer& peer, juce::Point<int> minimum, juce::Point<int> maximum)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* hints = x->xAllocSizeHints();
    if (hints == nullptr)
        return;
    const auto scale = peer.getPlatformScaleFactor();
    const auto physical = [scale] (int size) { return juce::jmax (1, juce::roundToInt (size * scale)); };
    hints->min_width = physical (minimum.x);
    hints->min_height = physical (minimum.y);
    hints->max_width = physical (juce::jmax (minimum.x, maximum.x));
    hints->max_height = physical (juce::jmax (minimum.y, maximum.y));
    hints->flags = PMinSize | PMaxSize;
    x->xSetWMNormalHints (display, (::Window) peer.getNativeHandle(), hints);
    x->xFree (hints);
}
}   // namespace QO
