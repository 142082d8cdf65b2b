// The X11 side: the window's normal hints, through the framework's own binding of the X library.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/editor/platform/WindowSizeHints.h"

namespace QO
{
namespace
{
/** Whether the window's normal hints already hold these limits (read as the window manager reads them). */
bool hintsHold (::Display* display, ::Window window, const XSizeHints& wanted)
{
    // WM_NORMAL_HINTS is 18 longs: the flags, four unused, then the minimum and maximum width and height.
    const juce::XWindowSystemUtilities::GetXProperty property (display, window, XA_WM_NORMAL_HINTS, 0, 18, false,
                                                                XA_WM_SIZE_HINTS);
    if (! property.success || property.actualFormat != 32 || property.numItems < 9 || property.data == nullptr)
        return false;
    const auto* values = reinterpret_cast<const long*> (property.data);
    return (values[0] & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize) && values[5] == wanted.min_width
           && values[6] == wanted.min_height && values[7] == wanted.max_width && values[8] == wanted.max_height;
}
}   // namespace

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
    const auto window = (::Window) peer.getNativeHandle();
    if (! hintsHold (display, window, *hints))
        x->xSetWMNormalHints (display, window, hints);
    x->xFree (hints);
}
}   // namespace QO
