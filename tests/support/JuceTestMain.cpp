// Test main for JUCE-using tests: a message manager on the main thread, and a forgiving X
// error handler so windows can open under a bare X server with no window manager.
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdio>

namespace
{
int logXError (Display*, XErrorEvent* e)
{
    std::fprintf (stderr, "X error ignored in test: code %d request %d\n", e->error_code, e->request_code);
    return 0;
}
}   // namespace

namespace qotest
{
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}
}   // namespace qotest

int main (int argc, char** argv)
{
    XSetErrorHandler (logXError);
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return RUN_ALL_TESTS();
}
