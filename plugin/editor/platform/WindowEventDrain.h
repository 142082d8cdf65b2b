#pragma once
// Input that reached the process but waits where the message loop does not look for it. The loop reads the window
// system's connection only when bytes arrive on it, yet any other call that waits on that connection for a reply
// (the musical view's render thread as it draws and swaps each frame, a question the message thread asks the window
// system from a timer) reads the events that came before the reply into the connection's queue, and there they
// wait until the next bytes arrive. While only the render thread talks to the window system (the editor drawn by
// it, a song that stands still because its output waits for a stopped sound server) that may be minutes: a click
// on the window's close button was not handled until the server went on. The drain looks at that queue a few times
// a frame on the message thread and hands what waits there to the framework's own handling, as the loop does when
// bytes arrive.
#include <juce_events/juce_events.h>

namespace QO
{
class WindowEventDrain final : private juce::Timer
{
public:
    /** Starts looking (message thread). */
    WindowEventDrain();
    ~WindowEventDrain() override;

private:
    /** Hands the events waiting in the connection's queue to the framework's handling. */
    void timerCallback() override;
};
}   // namespace QO
