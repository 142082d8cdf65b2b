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
    // The place and size as the framework gives them when it sets the window's bounds: without a place in its hints,
    // a window manager that maps the window after this (a busy one) puts it where its own rule says, and the
    // standalone would not open where it was.
    const auto bounds = peer.getBounds();
    hints->x = juce::roundToInt (bounds.getX() * scale);
    hints->y = juce::roundToInt (bounds.getY() * scale);
    hints->width = physical (bounds.getWidth());
    hints->height = physical (bounds.getHeight());
    hints->flags = PMinSize | PMaxSize | USPosition | USSize;
    x->xSetWMNormalHints (display, (::Window) peer.getNativeHandle(), hints);
    x->xFree (hints);
}
}   // namespace QO
