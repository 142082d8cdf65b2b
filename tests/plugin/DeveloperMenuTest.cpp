// The standalone window's developer menus on the whole processor: what they list, what each action reaches, that
// a processor made for a host builds none, and a menu walked by input in a window with the menu bar.
#include "plugin/DeveloperMenu.h"

#include "engine/runtime/Profiler.h"
#include "tests/devtools/InspectorTestSupport.h"
#include "tests/devtools/MenuWalk.h"
#include "tests/plugin/DeveloperMenuSupport.h"
#include "ui/UiStateKeys.h"
#include "voicebank/LoadingWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace developerMenuTest
{

namespace
{
using qotest::MenuRow;
using qotest::developerTools::debugToolItems;
using DeveloperMenus = qotest::developerTools::DeveloperMenusFixture;
}   // namespace

TEST_F (DeveloperMenus, TheMenuBarListsTheTransportAndTheDebugMenu)
{
    EXPECT_EQ (DeveloperMenuBar::getMenuBarNames(), juce::StringArray ({ "Menu", "Debug" }));

    const std::vector<MenuRow> menu = { { "Transport Emulator", true, false, true } };
    EXPECT_EQ (qotest::rowsOf (DeveloperMenuBar::getMenuForIndex (*processor, 0)), menu);
    EXPECT_EQ (qotest::rowsOf (qotest::subMenuOf (DeveloperMenuBar::getMenuForIndex (*processor, 0), "Transport Emulator"))
                   .front(),
               (MenuRow { "Active", true, false }));

    const std::vector<MenuRow> debug = { { "Voice Bank Loading Tool" },
                                         { "-" },
                                         { "Debug Tools", true, false, true },
                                         { "-" },
                                         { "Clear Plugin Context" },
                                         { "Send Null Render Resource Request" },
                                         { "Show RozovAREngine Profiler" } };
    EXPECT_EQ (qotest::rowsOf (DeveloperMenuBar::getMenuForIndex (*processor, 1)), debug);
    std::vector<MenuRow> tools;
    for (const auto* item : debugToolItems)
        tools.push_back ({ item });
    EXPECT_EQ (qotest::rowsOf (qotest::subMenuOf (DeveloperMenuBar::getMenuForIndex (*processor, 1), "Debug Tools")),
               tools);

    for (const int index : { 2, -1, 100 })
        EXPECT_EQ (DeveloperMenuBar::getMenuForIndex (*processor, index).getNumItems(), 0) << index;
}

TEST_F (DeveloperMenus, EveryActionReachesTheProcessorAndTheEngine)
{
    auto& engine = processor->getEngine();
    auto& editorState = processor->getEditorStateTree();

    // "Menu": the transport emulator's items set what the audio thread reads.
    ASSERT_TRUE (qotest::choose (DeveloperMenuBar::getMenuForIndex (*processor, 0), "Active"));
    ASSERT_TRUE (qotest::choose (DeveloperMenuBar::getMenuForIndex (*processor, 0), "Playing"));
    ASSERT_TRUE (qotest::choose (DeveloperMenuBar::getMenuForIndex (*processor, 0), "2x play speed ratio"));
    auto& emulator = processor->getDebugTools().getTransportEmulator();
    EXPECT_TRUE (emulator.enabled.load());
    EXPECT_TRUE (emulator.playing.load());
    EXPECT_EQ (emulator.speedRatio.load(), 2.0);

    // "Clear Plugin Context" forgets the loaded names and puts the visibility keys back to their defaults.
    editorState.setProperty ("DornLoadedSequenceFileName", "song.mid", nullptr);
    const auto& lyricKey = QO::UiStateKeys::isShowLyricEditorOnVisualizeMode;
    editorState.setProperty (lyricKey.name, ! (bool) lyricKey.defaultValue, nullptr);
    ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), "Clear Plugin Context"));
    EXPECT_EQ (editorState["DornLoadedSequenceFileName"].toString(), "");
    EXPECT_EQ ((bool) editorState[lyricKey.name], (bool) lyricKey.defaultValue);
    ASSERT_TRUE (qotest::settle (*processor));

    // The null request is one more build job.
    const auto jobs = engine.getNewestJobSerial();
    ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), "Send Null Render Resource Request"));
    EXPECT_EQ (engine.getNewestJobSerial(), jobs + 1);
    ASSERT_TRUE (qotest::settle (*processor));

    // The profiler is shown, not started.
    ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), "Show RozovAREngine Profiler"));
    auto* profilerWindow = engine.getProfiler().getWindow();
    ASSERT_NE (profilerWindow, nullptr);
    EXPECT_TRUE (profilerWindow->isVisible());
    EXPECT_FALSE (engine.getProfiler().isEnabled());

    // The voice-bank loading tool: the loading service's window, replaced by a second choice, closed by hiding.
    auto& loading = processor->getLoadingService();
    ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), "Voice Bank Loading Tool"));
    juce::Component::SafePointer<juce::DocumentWindow> loadingWindow (loading.getLoadingWindow());
    ASSERT_NE (loadingWindow, nullptr);
    EXPECT_EQ (loadingWindow->getName(), "Voice Bank Loading");
    EXPECT_TRUE (loadingWindow->isVisible());
    EXPECT_EQ (loadingWindow->getContentComponent()->getBounds().getWidth(), 900);
    EXPECT_EQ (loadingWindow->getContentComponent()->getBounds().getHeight(), 600);
    loadingWindow->closeButtonPressed();
    EXPECT_FALSE (loadingWindow->isVisible());
    ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), "Voice Bank Loading Tool"));
    EXPECT_EQ (loadingWindow, nullptr) << "the first window is gone";
    ASSERT_NE (loading.getLoadingWindow(), nullptr);
    EXPECT_TRUE (loading.getLoadingWindow()->isVisible());

    // Every developer window but the component inspector, which needs an editor (a plain processor has none).
    auto& tools = processor->getDebugTools();
    for (const auto* item : debugToolItems)
        ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), item)) << item;
    EXPECT_NE (tools.getPluginParametersWindow(), nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE (tools.getValueTreeInspectorWindow (i), nullptr) << i;
    EXPECT_EQ (tools.getValueTreeInspectorWindow (0)->getName(), "ValueTree Inspector - Parameters");
    EXPECT_EQ (tools.getValueTreeInspectorWindow (3)->getName(), "ValueTree Inspector - rozov_ar_profiler");
    EXPECT_EQ (tools.getComponentInspectorWindow(), nullptr);
    EXPECT_NE (tools.getSystemInformationWindow(), nullptr);

    // A menu kept after its processor has gone does nothing; the processor goes with every window open.
    const auto kept = processor->createDeveloperMenu();
    processor.reset();
    EXPECT_TRUE (qotest::choose (kept, "Clear Plugin Context"));
    EXPECT_TRUE (qotest::choose (kept, "Voice Bank Loading Tool"));
    EXPECT_TRUE (qotest::choose (kept, "System Information"));
}

TEST_F (DeveloperMenus, AMoveInThePluginParametersWindowIsOneHostVisibleChangeWithItsGesture)
{
    struct Listener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float) override { changed.add (i); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { begun.add (i); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { ended.add (i); }
        juce::Array<int> changed, begun, ended;
    } listener;

    ASSERT_TRUE (qotest::choose (processor->createDeveloperMenu(), "Plugin Parameters"));
    auto* window = processor->getDebugTools().getPluginParametersWindow();
    ASSERT_NE (window, nullptr);
    window->setTopLeftPosition (qotest::TestWindow::offScreen);   // input comes through its peer only
    auto* slider = qotest::findChild<juce::Slider> (window->getEditor());
    ASSERT_NE (slider, nullptr);
    qotest::pumpMessages (20);

    processor->addListener (&listener);
    qotest::RealInput input (*window);
    const auto track = slider->getLocalBounds();
    input.click (*slider, { (float) track.getX() + (float) track.getWidth() * 0.9f, (float) track.getCentreY() });
    qotest::pumpMessages (30);
    processor->removeListener (&listener);
    ASSERT_EQ (listener.changed.size(), 1);
    EXPECT_EQ (listener.begun, listener.changed);
    EXPECT_EQ (listener.ended, listener.changed);
}

TEST_F (DeveloperMenus, AProcessorMadeForAHostBuildsNoDeveloperMenuOrWindow)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE ((int) type);
        auto hosted = qotest::makeProcessorUnder (type);
        EXPECT_EQ (hosted->createDeveloperMenu().getNumItems(), 0);
        for (const int index : { 0, 1 })
            EXPECT_EQ (DeveloperMenuBar::getMenuForIndex (*hosted, index).getNumItems(), 0);
        auto& tools = hosted->getDebugTools();
        EXPECT_EQ (tools.getPluginParametersWindow(), nullptr);
        EXPECT_EQ (tools.getSystemInformationWindow(), nullptr);
        EXPECT_EQ (hosted->getEngine().getProfiler().getWindow(), nullptr);
    }
}

namespace
{
/** The menu-bar model a standalone window holds: the developer menus of one processor. */
struct MenuBarModel : juce::MenuBarModel
{
    explicit MenuBarModel (RozovArAudioProcessor& p)
        : processor (p)
    {
    }
    juce::StringArray getMenuBarNames() override { return DeveloperMenuBar::getMenuBarNames(); }
    juce::PopupMenu getMenuForIndex (int index, const juce::String&) override
    {
        return DeveloperMenuBar::getMenuForIndex (processor, index);
    }
    void menuItemSelected (int, int) override {}
    RozovArAudioProcessor& processor;
};

using qotest::newestOtherWindow;
}   // namespace

TEST_F (DeveloperMenus, DebugToolsSystemInformationIsChosenByRealInputInAWindowWithTheMenuBar)
{
    MenuBarModel model (*processor);
    juce::Component standInEditor;
    standInEditor.setSize (400, 300);
    juce::DocumentWindow window ("QOBeta", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    window.setMenuBar (&model, 0);
    window.setContentNonOwned (&standInEditor, true);
    window.setTopLeftPosition (qotest::TestWindow::offScreen);   // input comes through the peers only
    window.setVisible (true);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return window.isShowing(); }, qotest::kPatientWaitMs));
    qotest::RealInput input (window);

    auto* menuBar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
    ASSERT_NE (menuBar, nullptr);
    // "Debug" stands right of "Menu", each as wide as the look-and-feel makes its title.
    auto& lf = menuBar->getLookAndFeel();
    const int menuWidth = lf.getMenuBarItemWidth (*menuBar, 0, "Menu");
    const int debugWidth = lf.getMenuBarItemWidth (*menuBar, 1, "Debug");

    // One walk through the menus by input. Menus close themselves whenever the process loses the focus (other
    // test processes share the display and take it), so a walk whose menu went away starts again from the bar.
    const auto walk = [&]
    {
        juce::PopupMenu::dismissAllActiveMenus();
        qotest::pumpMessages (50);
        input.click (*menuBar, { (float) (menuWidth + debugWidth / 2), (float) menuBar->getHeight() / 2.0f });
        juce::Component::SafePointer<juce::Component> debugMenu;
        if (! qotest::pumpMessagesUntil ([&] { return (debugMenu = newestOtherWindow ({ &window })) != nullptr; },
                                         5000)
            || debugMenu->getNumChildComponents() < 1)
            return;

        // "Debug Tools" is the menu's third row, below the loading tool and a separator: pointing at it opens its
        // sub-menu.
        if (debugMenu->getNumChildComponents() < 3)
            return;
        qotest::RealInput menuInput (*debugMenu);
        juce::Component::SafePointer<juce::Component> toolsRow (debugMenu->getChildComponent (2));
        juce::Component::SafePointer<juce::Component> toolsMenu;
        const auto toolsMenuOpened = [&]
        {
            return debugMenu != nullptr && (toolsMenu = newestOtherWindow ({ &window, debugMenu.getComponent() })) != nullptr;
        };
        menuInput.moveTo (*toolsRow, toolsRow->getLocalBounds().getCentre().toFloat());
        for (int attempt = 0; attempt < 20 && toolsRow != nullptr && ! qotest::pumpMessagesUntil (toolsMenuOpened, 300);
             ++attempt)
        {
            if (toolsRow == nullptr)
                return;
            // A menu takes no click in its first moments, and a loaded machine may let them last.
            menuInput.moveTo (*toolsRow,
                              toolsRow->getLocalBounds().getCentre().toFloat().translated ((float) (attempt % 3), 0.0f));
            if (toolsRow == nullptr)
                return;
            menuInput.click (*toolsRow);
        }
        if (! toolsMenuOpened())
            return;
        EXPECT_EQ (toolsMenu->getNumChildComponents(), (int) std::size (debugToolItems));
        if (toolsMenu->getNumChildComponents() <= 6)
            return;

        qotest::RealInput toolsInput (*toolsMenu);
        juce::Component::SafePointer<juce::Component> systemRow (toolsMenu->getChildComponent (6));
        toolsInput.moveTo (*systemRow, systemRow->getLocalBounds().getCentre().toFloat());
        qotest::pumpMessages (300);   // a menu takes no click in its first moments
        if (systemRow == nullptr)
            return;
        toolsInput.moveTo (*systemRow, systemRow->getLocalBounds().getCentre().toFloat().translated (2.0f, 0.0f));
        if (systemRow == nullptr)
            return;
        toolsInput.click (*systemRow);
        qotest::pumpMessagesUntil ([&] { return processor->getDebugTools().getSystemInformationWindow() != nullptr; },
                                   5000);
    };
    for (int walks = 0; walks < 10 && processor->getDebugTools().getSystemInformationWindow() == nullptr; ++walks)
        walk();
    ASSERT_NE (processor->getDebugTools().getSystemInformationWindow(), nullptr);
    auto* report = processor->getDebugTools().getSystemInformationWindow();
    EXPECT_EQ (report->getName(), "System Information");
    EXPECT_TRUE (report->isVisible());
    EXPECT_TRUE (report->getInformation().getReportBox().getText().startsWith ("Here are a few system statistics..."));
    window.setMenuBar (nullptr);
}

}   // namespace developerMenuTest
