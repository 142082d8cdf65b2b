// Starts the built standalone instrument under the test's X display, as a user would, and checks that it
// opens its window and keeps running, that the window shows the instrument's own editor at its size, and that the
// developer menus answer real input from the X server.
#include "tests/plugin/PluginTestSupport.h"
#include "tests/plugin/host/ScopedHome.h"
#include "tests/support/RealInput.h"
#include "tests/ui/PixelProbes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Whether a top-level window of the display has a name containing the text. */
bool hasTopLevelWindowNamed (const char* text)
{
    return qotest::ScreenInput().findTopLevelWindow (text).id != 0;
}

using qotest::ScopedHome;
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
    const auto deadline = juce::Time::getMillisecondCounter() + 180000;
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

namespace
{
/** The built standalone started with a fresh HOME, stopped at the end. */
struct RunningStandalone
{
    RunningStandalone()
    {
        const juce::File app (QO_QOBETA_STANDALONE);
        if (app.existsAsFile())
            process.start (juce::StringArray { app.getFullPathName() }, 0);
    }
    ~RunningStandalone()
    {
        if (process.isRunning())
            process.kill();
        process.waitForProcessToFinish (10000);
    }
    ScopedHome home;
    juce::ChildProcess process;
};

/** Polls a condition every 100 ms until it holds or a deadline passes. */
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (100);
    }
    return true;
}

/** The bounds of the pixels within a tolerance of a colour, in image coordinates. */
juce::Rectangle<int> extentOf (const juce::Image& image, juce::Colour colour, int tolerance = 2)
{
    juce::Rectangle<int> extent;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (qotest::pixelNear (image, x, y, colour, tolerance))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                extent = any ? extent.getUnion (pixel) : pixel;
                any = true;
            }
    return extent;
}

// The framework's standalone window draws its own frame: a resizable border, the title bar, then the menu bar the
// editor installs, and the editor below them.
constexpr int frameBorder = 4, titleBarHeight = 26, menuBarHeight = 24;
constexpr int contentWidth = 960, contentHeight = 500;
const juce::Colour panelTitleBar (0xff282828);
// The accept button's colour is the palette's accent, ff6366ab; the look-and-feel fills a button without the focus
// with that colour at 0.9 of its saturation.
const juce::Colour acceptButton = juce::Colour (0xff6366ab).withMultipliedSaturation (0.9f);
}   // namespace

TEST (QOBetaStandalone, ShowsTheEditorAtItsSizeWithTheDataUseQuestionAndItsDeveloperMenusAnswerRealInput)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run under an X display (xvfb-run)";
    ASSERT_TRUE (juce::File (QO_QOBETA_STANDALONE).existsAsFile());
    qotest::ScreenInput screen;
    ASSERT_TRUE (screen.findTopLevelWindow ("QOBeta").name.isEmpty()) << "another instance is showing";

    RunningStandalone app;
    ASSERT_TRUE (app.process.isRunning());
    qotest::ScreenInput::TopLevel window;
    ASSERT_TRUE (waitFor (
        [&]
        {
            window = screen.findTopLevelWindow ("QOBeta");
            return window.id != 0 || ! app.process.isRunning();
        },
        60000));
    ASSERT_NE (window.id, 0u);

    // The content area below the title bar and the menu bar is the editor's default size: the window is sized from
    // its content, not the whole window to the editor.
    const juce::Rectangle<int> content (window.screenBounds.getX() + frameBorder,
                                        window.screenBounds.getY() + frameBorder + titleBarHeight + menuBarHeight,
                                        contentWidth, contentHeight);
    // The window may be replaced while it settles: wait until the grab shows the panel.
    juce::Image grab;
    const bool panelShown = waitFor (
        [&]
        {
            window = screen.findTopLevelWindow ("QOBeta");
            if (window.id == 0)
                return false;
            grab = screen.grabScreen (window.screenBounds);
            return extentOf (grab, acceptButton).getWidth() > 40;
        },
        180000);   // a sanitizer build on a loaded machine takes minutes to paint its first frames
    // The last grab is kept for a look by eye (QO_STANDALONE_GRAB names the file).
    if (const auto keep = juce::SystemStats::getEnvironmentVariable ("QO_STANDALONE_GRAB", {}); keep.isNotEmpty()
        && grab.isValid())
    {
        juce::File (keep).deleteFile();
        juce::FileOutputStream out ((juce::File (keep)));
        juce::PNGImageFormat().writeImageToStream (grab, out);
    }
    ASSERT_TRUE (panelShown) << "no data-use question in the window within three minutes: " << window.name << " at "
                             << window.screenBounds.toString();
    EXPECT_EQ (window.screenBounds.getWidth(), contentWidth + 2 * frameBorder);
    EXPECT_EQ (window.screenBounds.getHeight(), contentHeight + 2 * frameBorder + titleBarHeight + menuBarHeight);
    const auto inContent = content - window.screenBounds.getPosition();

    // The floating panel at its first place, (40, 40) in the musical view: its title bar along its top edge.
    for (const auto& probe : { juce::Point<int> (60, 44), juce::Point<int> (400, 44), juce::Point<int> (800, 44) })
        EXPECT_TRUE (qotest::pixelNear (grab, inContent.getX() + probe.x, inContent.getY() + probe.y, panelTitleBar, 2))
            << "panel title bar at " << probe.toString();

    // The data-use question's accept button: a 70 x 28 button inside the panel.
    const auto accept = extentOf (grab, acceptButton) - inContent.getPosition();
    EXPECT_NEAR (accept.getWidth(), 70, 2) << accept.toString();
    EXPECT_NEAR (accept.getHeight(), 28, 2) << accept.toString();
    EXPECT_TRUE (juce::Rectangle<int> (40, 40, 780, 320).contains (accept)) << accept.toString();

    // The developer menus by keys and clicks through the X server: "Menu" opens by a click on the bar, the right
    // arrow moves to "Debug", then down to "Debug Tools" (past the loading tool and a separator), right into its
    // sub-menu and down to "System Information", the seventh of its items.
    const juce::Point<int> menuTitle (window.screenBounds.getX() + frameBorder + 12,
                                      window.screenBounds.getY() + frameBorder + titleBarHeight + menuBarHeight / 2);
    const auto keys = [&] (std::initializer_list<int> codes)
    {
        for (const int code : codes)
        {
            screen.key (juce::KeyPress (code));
            juce::Thread::sleep (150);
        }
    };
    bool reportShown = false;
    for (int attempt = 0; attempt < 5 && ! reportShown && app.process.isRunning(); ++attempt)
    {
        screen.key (juce::KeyPress (juce::KeyPress::escapeKey));
        screen.focus (window.id);
        const auto before = screen.topLevelWindows().size();
        screen.click (menuTitle);
        if (! waitFor ([&] { return screen.topLevelWindows().size() > before; }, 10000))
            continue;
        juce::Thread::sleep (300);   // a menu takes no input in its first moments
        keys ({ juce::KeyPress::rightKey, juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey });
        juce::Thread::sleep (300);
        keys ({ juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::downKey,
                juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey });
        reportShown = waitFor ([&] { return screen.findTopLevelWindow ("System Information").id != 0; }, 10000);
    }
    EXPECT_TRUE (reportShown) << "the System Information window never showed";
    EXPECT_TRUE (app.process.isRunning());
}
