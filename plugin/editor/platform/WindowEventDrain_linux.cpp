// The X11 side: the framework's display connection and its own handler for the connection's events.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "plugin/editor/platform/WindowEventDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace QO
{
namespace
{
/** Less than a frame: a click waits no longer than this for its turn. */
constexpr int lookIntervalMs = 15;
}   // namespace

WindowEventDrain::WindowEventDrain()
{
    startTimer (lookIntervalMs);
}

WindowEventDrain::~WindowEventDrain()
{
    stopTimer();
}

void WindowEventDrain::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    int waiting = 0, connection = -1;
    {
        // Only what was read already: nothing is read or written here.
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        waiting = x->xEventsQueued (display, QueuedAlready);
        connection = x->xConnectionNumber (display);
    }
    // The handler the loop calls when bytes arrive: it takes every event from the queue and the connection.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}
}   // namespace QO
