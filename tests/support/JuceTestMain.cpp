// Test main for JUCE-using tests: a message manager on the main thread, a forgiving X error handler so
// windows can open under a bare X server with no window manager, and Mesa's driver libraries held loaded to
// the end, so that the leak checker still finds their names in the stacks of what they keep at exit. A test
// that drives X input is started with QO_OWN_X_SCREEN naming the launcher of a private X server, and runs
// itself again under it, so no other process's window can take its pointer, keys or clipboard. The user and common
// application-data roots are folders of the process's own: what a user of the machine set up (a data-use answer, an
// installed voice) never changes what a test finds.

#include "tests/support/ScopedAppDataFolders.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace
{
int logXError (Display*, XErrorEvent* e)
{
    std::fprintf (stderr, "X error ignored in test: code %d request %d\n", e->error_code, e->request_code);
    return 0;
}
}   // namespace

int main (int argc, char** argv)
{
    if (const char* launcher = std::getenv ("QO_OWN_X_SCREEN"); launcher != nullptr && *launcher != 0)
    {
        const std::string launcherPath (launcher);
        unsetenv ("QO_OWN_X_SCREEN");
        char self[4096] = {};
        if (readlink ("/proc/self/exe", self, sizeof (self) - 1) <= 0)
        {
            std::fprintf (stderr, "cannot find this test's own executable\n");
            return 1;
        }
        std::vector<char*> args { const_cast<char*> (launcherPath.c_str()), self };
        for (int i = 1; i < argc; ++i)
            args.push_back (argv[i]);
        args.push_back (nullptr);
        execv (launcherPath.c_str(), args.data());
        std::fprintf (stderr, "cannot start the private X screen launcher %s\n", launcherPath.c_str());
        return 1;
    }
    // A library loaded with RTLD_NODELETE stays mapped after its last dlclose: the GL driver is unloaded when
    // the last context goes, and its leaks would then lose the module names the suppressions match.
    for (const char* library : { "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so" })
        dlopen (library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    XSetErrorHandler (logXError);
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    auto& roots = qotest::processRoots();
    roots = { qotest::uniqueTempFolder ("qo-test-user"), qotest::uniqueTempFolder ("qo-test-common") };
    roots.user.createDirectory();
    roots.common.createDirectory();
    AppDataFolders::setUserRootOverride (roots.user);
    AppDataFolders::setCommonRootOverride (roots.common);
    const int result = RUN_ALL_TESTS();
    AppDataFolders::setUserRootOverride ({});
    AppDataFolders::setCommonRootOverride ({});
    roots.user.deleteRecursively();
    roots.common.deleteRecursively();
    return result;
}
