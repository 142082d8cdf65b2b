// Starts the built standalone instrument under the test's X display, as a user would, and checks that it
// opens its window and keeps running.
#include "tests/plugin/PluginTestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace
{
/** Whether a top-level window of the display has a name containing the text. */
bool hasTopLevelWindowNamed (const char* text)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    bool found = false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            // The framework stores the name as UTF-8 text, which XFetchName does not return.
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                found = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems)
                            .contains (text);
                XFree (name.value);
            }
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return found;
}

/** Sets HOME to a fresh folder for this process and the processes it starts, and back afterwards. */
struct ScopedHome
{
    ScopedHome()
        : folder (qotest::uniqueTempFolder ("qo-standalone-home"))
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }
    juce::File folder;
    juce::String previous;
};
}   // namespace

TEST (QOBetaStandalone, StartsUnderTheDisplayAndKeepsRunning)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run under an X display (xvfb-run)";
    const juce::File app (QO_QOBETA_STANDALONE);
    ASSERT_TRUE (app.existsAsFile()) << app.getFullPathName();
    ASSERT_FALSE (hasTopLevelWindowNamed ("QOBeta")) << "another instance is showing on this display";

    ScopedHome home;
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { app.getFullPathName() }, 0));

    // The window is looked for until it is seen once: the framework may replace its native window while it
    // settles, so a second look can fall between the two.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    bool shown = false;
    while (! (shown = hasTopLevelWindowNamed ("QOBeta")) && process.isRunning()
           && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (100);
    EXPECT_TRUE (shown);

    // Still there a few seconds later, and its editor state written under the test's home (however long a
    // loaded machine takes to get there).
    juce::Thread::sleep (3000);
    EXPECT_TRUE (process.isRunning());
    const auto editorStates = [&]
    { return home.folder.findChildFiles (juce::File::findFiles, true, "editor.dat").size(); };
    const auto stateDeadline = juce::Time::getMillisecondCounter() + 60000;
    while (editorStates() == 0 && process.isRunning() && juce::Time::getMillisecondCounter() < stateDeadline)
        juce::Thread::sleep (100);
    EXPECT_EQ (editorStates(), 1) << "no editor state written within 60 s";
    EXPECT_TRUE (process.isRunning());

    if (process.isRunning())
        process.kill();
    process.waitForProcessToFinish (10000);
}
