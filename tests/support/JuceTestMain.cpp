// Test main for JUCE-using tests: a message manager on the main thread, a forgiving X error handler so
// windows can open under a bare X server with no window manager, and Mesa's driver libraries held loaded to
// the end, so that the leak checker still finds their names in the stacks of what they keep at exit.
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <dlfcn.h>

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
    // A library loaded with RTLD_NODELETE stays mapped after its last dlclose: the GL driver is unloaded when
    // the last context goes, and its leaks would then lose the module names the suppressions match.
    for (const char* library : { "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
        dlopen (library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    XSetErrorHandler (logXError);
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return RUN_ALL_TESTS();
}
