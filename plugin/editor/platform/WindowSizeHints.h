#pragma once
// Tells the window manager the size limits of a top-level window. The framework's X11 layer writes them only as it
// sets the window's size, and overwrites them in the same call with hints that hold the size alone (and for a window
// that draws its own title bar it would give the size it has as both limits), so a window manager would grant any
// size a user or a tool asks for.
#include <juce_gui_basics/juce_gui_basics.h>

namespace QO
{
/** Asks the window manager to keep the peer's window between these sizes (the window's own, with its border), and
    keeps the place and size the framework asked for with them. Writes nothing when the window's hints hold these
    limits already, so it may be called as often as they need checking. */
void setWindowSizeLimits (juce::ComponentPeer& peer, juce::Point<int> minimum, juce::Point<int> maximum);
}   // namespace QO
