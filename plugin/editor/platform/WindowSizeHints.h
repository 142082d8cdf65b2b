#pragma once
// Tells the window system the size limits of a top-level window as they stand now. The framework's X11 layer writes
// them only as it sets the window's size, and overwrites them in the same call with hints that hold the size alone,
// so a window manager would grant any size a user or a tool asks for.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
/** Passes the peer's constrainer limits (the window's minimum and maximum size) to the window manager now. */
void refreshWindowSizeLimits (juce::ComponentPeer& peer);
}   // namespace QO
