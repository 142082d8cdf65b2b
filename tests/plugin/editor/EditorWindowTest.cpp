// The editor window: its two layouts driven by the keys and by clicks on its toggles, the floating panel dragged
// in the visual layout, the panels kept apart and inside the window, the first view of a new song and the view a
// restart brings back, the framework's standalone window widened by the layout, what closing saves and ends (also the
// standalone's close while a dialog or menu of it is open, and its quit past a modal component that will not end), the
// song chooser opened without starting a process, and a click that another thread read from the window system. Input
// through the window's peer.
#include "plugin/editor/PitchEditorModel.h"
#include "plugin/standalone/StandaloneWindow.h"
#include "tests/plugin/editor/EditorWindowSupport.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/support/RealInput.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SungSong.h"
#include "ui/BoundsText.h"
#include "tests/plugin/editor/MusicalViewScene.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiPalette.h"
#include "ui/UiStateKeys.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include <pthread.h>

namespace editorWindowTest
{
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;
using EditorWindow = qotest::EditorWindowFixture;

using qotest::chooserIn;
using qotest::fileNameBoxOf;

TEST_F (EditorWindow, TheProcessorMakesThisEditor)
{
    EXPECT_TRUE (processor->hasEditor());
    open();
    EXPECT_EQ (editor->getMusicalView().getParentComponent(), editor.get());
    EXPECT_TRUE (controller().isShowing());
}

TEST_F (EditorWindow, BothLayoutsFollowTheKeys)
{
    // A first open: the visualize layout at 960 x 500, resizable within its limits, the panel floating.
    open();
    EXPECT_EQ (editor->getBounds().getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 500);
    EXPECT_TRUE (editor->isResizable());
    ASSERT_NE (editor->getConstrainer(), nullptr);
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 800);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1080);
    EXPECT_EQ (editor->getMusicalView().getLayoutMode(), 2);
    EXPECT_TRUE (controller().isFloatingPanel());
    close();

    struct Saved
    {
        int w, h, expectedW, expectedH;
    };
    for (const auto& s : { Saved { 1200, 400, 800, 500 }, Saved { 1200, 600, 1200, 600 }, Saved { 700, 900, 800, 500 } })
    {
        SCOPED_TRACE (juce::String (s.w) + " x " + juce::String (s.h));
        setKey (Keys::editorWidthOnVisualizeMode, s.w);
        setKey (Keys::editorHeightOnVisualizeMode, s.h);
        open();
        EXPECT_EQ (editor->getWidth(), s.expectedW);
        EXPECT_EQ (editor->getHeight(), s.expectedH);
        close();
    }

    // Compact: exactly the panel's size, fixed for the host; back again restores the last visual size.
    setKey (Keys::editorWidthOnVisualizeMode, 1000);
    setKey (Keys::editorHeightOnVisualizeMode, 640);
    open();
    setKey (Keys::isEnableVisualize, false);
    EXPECT_EQ (editor->getMusicalView().getLayoutMode(), 1);
    EXPECT_EQ (editor->getBounds().getWidth(), ControllerComponent::designWidth);
    EXPECT_EQ (editor->getHeight(), ControllerComponent::designHeight);
    EXPECT_FALSE (editor->isResizable());
    const auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), limits->getMaximumWidth());
    EXPECT_EQ (limits->getMinimumHeight(), limits->getMaximumHeight());
    EXPECT_FALSE (controller().isFloatingPanel());
    EXPECT_EQ (controller().getPosition(), juce::Point<int>());
    EXPECT_EQ ((int) key (Keys::editorWidthOnVisualizeMode), 1000) << "compact never stores its size as the visual one";
    EXPECT_EQ ((int) key (Keys::editorHeightOnVisualizeMode), 640);

    setKey (Keys::isEnableVisualize, true);
    EXPECT_EQ (editor->getWidth(), 1000);
    EXPECT_EQ (editor->getHeight(), 640);
    EXPECT_TRUE (controller().isFloatingPanel());
}

TEST_F (EditorWindow, WhatIsShownFollowsTheVisibilityKeysDialogsAndTheDataUseQuestion)
{
    open();
    auto& lyric = editor->getLyricEditorView();
    auto& pitch = editor->getPitchEditorView();
    auto& exportButton = editor->getExportButton();
    const std::vector<juce::Component*> toggles { &editor->getMainControllerToggle(), &editor->getLyricEditorToggle(),
                                                  &editor->getPitchEditorToggle(), &editor->getMainControllerLabel(),
                                                  &editor->getLyricEditorLabel(), &editor->getPitchEditorLabel() };

    // Until a complete voice enables them, the lyric and pitch editors stay hidden whatever their keys say.
    EXPECT_FALSE (lyric.isVisible());
    EXPECT_FALSE (pitch.isVisible());
    EXPECT_FALSE ((bool) key (Keys::isIgnoreFollowFlag));
    for (auto* c : toggles)
    {
        EXPECT_TRUE (c->isVisible());
        EXPECT_FALSE (c->isEnabled());
    }
    EXPECT_TRUE (exportButton.isVisible());

    for (const auto* k : { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl,
                           &Keys::isEnablePitchEditorVisibilityControl })
        setKey (*k, true);
    EXPECT_TRUE (lyric.isVisible());
    EXPECT_TRUE (pitch.isVisible());
    EXPECT_TRUE ((bool) key (Keys::isIgnoreFollowFlag)) << "the shown pitch editor suspends follow";
    for (auto* c : toggles)
        EXPECT_TRUE (c->isEnabled());

    struct Case
    {
        const char* what;
        const QO::EditorStateKey* key;
        juce::var value;
        bool controller, lyric, pitch, exportButton, togglesEnabled, togglesVisible;
    };
    const Case cases[] = {
        { "main hidden", &Keys::isShowMainControllerOnVisualizeMode, false, false, true, true, true, true, true },
        { "lyric hidden", &Keys::isShowLyricEditorOnVisualizeMode, false, true, false, true, true, true, true },
        { "pitch hidden", &Keys::isShowPitchEditorOnVisualizeMode, false, true, true, false, true, true, true },
        { "export hidden", &Keys::isShowButtonExportQOFOnVisualizeMode, false, true, true, true, false, true, true },
        { "a dialog open", &Keys::isEnteredInteractiveState, true, true, true, true, true, false, true },
        { "the alert open", &Keys::isShowAlertComponent, true, true, true, true, true, false, true },
        { "the data-use question", &Keys::isShownDataUseAgreementDialog, true, true, false, false, false, true, false },
        { "compact", &Keys::isEnableVisualize, false, true, false, false, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = key (*c.key);
        if (c.key == &Keys::isEnteredInteractiveState || c.key == &Keys::isShowAlertComponent)
            setKey (Keys::isShowMainControllerOnVisualizeMode, false);   // a dialog shows the panel anyway
        setKey (*c.key, c.value);
        EXPECT_EQ (controller().isVisible(), c.controller);
        EXPECT_EQ (lyric.isVisible(), c.lyric);
        EXPECT_EQ (pitch.isVisible(), c.pitch);
        // The flag says whether the pitch editor's own keys show it; the question hides it over them.
        EXPECT_EQ ((bool) key (Keys::isIgnoreFollowFlag), c.pitch || c.key == &Keys::isShownDataUseAgreementDialog);
        EXPECT_EQ (exportButton.isVisible(), c.exportButton);
        for (auto* t : toggles)
        {
            EXPECT_EQ (t->isEnabled(), c.togglesEnabled);
            EXPECT_EQ (t->isVisible(), c.togglesVisible);
        }
        setKey (*c.key, before);
        setKey (Keys::isShowMainControllerOnVisualizeMode, true);
    }
}

TEST_F (EditorWindow, ClicksOnTheThreeTogglesFlipTheirKeysAndPictures)
{
    for (const auto* k : { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl,
                           &Keys::isEnablePitchEditorVisibilityControl })
        setKey (*k, true);
    open();
    struct Toggle
    {
        juce::ImageButton& button;
        const QO::EditorStateKey& key;
        juce::Component& pane;
    };
    const Toggle toggles[] = {
        { editor->getMainControllerToggle(), Keys::isShowMainControllerOnVisualizeMode, controller() },
        { editor->getLyricEditorToggle(), Keys::isShowLyricEditorOnVisualizeMode, editor->getLyricEditorView() },
        { editor->getPitchEditorToggle(), Keys::isShowPitchEditorOnVisualizeMode, editor->getPitchEditorView() },
    };
    for (const auto& t : toggles)
    {
        SCOPED_TRACE (t.key.name.toString());
        EXPECT_TRUE (t.button.getToggleState());
        EXPECT_TRUE (isLight (centreOf (t.button))) << "on: a light square in a dark frame";
        EXPECT_TRUE (t.pane.isVisible());
        for (const bool shown : { false, true })
        {
            input->click (t.button);
            pumpMessages (40);
            EXPECT_EQ ((bool) key (t.key), shown);
            EXPECT_EQ (t.button.getToggleState(), shown);
            EXPECT_EQ (t.pane.isVisible(), shown);
            EXPECT_EQ (isLight (centreOf (t.button)), shown) << "off: a dark grey square";
        }
    }
}

TEST_F (EditorWindow, TheFloatingPanelIsDraggedInTheVisualLayoutAndKeepsItsPlace)
{
    open();
    auto& view = editor->getMusicalView();
    auto& panel = controller();
    const auto start = panel.getPosition();

    // A drag on the left band moves it; far to the left it stops with a fifth of its width inside.
    input->drag (view, (start + juce::Point<int> (5, 100)).toFloat(), (start + juce::Point<int> (65, 130)).toFloat());
    EXPECT_EQ (panel.getPosition(), start + juce::Point<int> (60, 30));
    const auto moved = panel.getPosition();
    input->drag (view, (moved + juce::Point<int> (5, 100)).toFloat(), (moved + juce::Point<int> (-1500, 100)).toFloat(), 16);
    EXPECT_EQ (panel.getX(), 156 - 780);

    // The wheel over the panel leaves the view's scroll position.
    const auto horizontal = view.getHorizontalScrollBar().getCurrentRange();
    const auto vertical = view.getVerticalScrollBar().getCurrentRange();
    input->wheel (view, (panel.getPosition() + juce::Point<int> (700, 150)).toFloat(), 4);
    pumpMessages (60);
    EXPECT_EQ (view.getHorizontalScrollBar().getCurrentRange(), horizontal);
    EXPECT_EQ (view.getVerticalScrollBar().getCurrentRange(), vertical);

    // The place survives closing and opening again.
    const auto place = panel.getBounds();
    close();
    open();
    EXPECT_EQ (controller().getBounds(), place);
}

TEST_F (EditorWindow, AfterLayoutRoundTripsAndRestartsThePanelFloatsAtItsPlaceClearOfTheViewsControls)
{
    const auto clickVisual = [&] (bool visual)
    {
        input->click (*controller().findChildWithID ("visualizeButton"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->getMusicalView().getLayoutMode() == (visual ? 2 : 1); },
                                        qotest::kPatientWaitMs));
        pumpMessages (40);
    };
    const auto restart = [&]
    {
        close();   // saves editor.dat
        processor.reset();
        processor = qotest::makeProcessor();
        pumpMessages (50);
        setKey (Keys::isShownDataUseAgreementDialog, false);
        open();
        enableControls();
    };
    // The areas the panel must leave alone: the three toggles with their labels, and the pitch editor's pencil
    // and eraser.
    const auto viewControls = [&]
    {
        auto area = editor->getPitchEditorToggle().getBounds();
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &editor->getPitchEditorLabel(), &editor->getMainControllerToggle(), &editor->getMainControllerLabel(),
                 &editor->getLyricEditorToggle(), &editor->getLyricEditorLabel() })
            area = area.getUnion (c->getBounds());
        return std::vector<juce::Rectangle<int>> { area, juce::Rectangle<int> (12, 48, 24, 60) };
    };
    // The screen as the user sees it (the GL frame with the children painted over it) against the same screen with
    // the panel taken away: over the view's controls they must be the same.
    const auto expectControlsUncovered = [&]
    {
        const auto shown = settledGrab();
        controller().setVisible (false);
        const auto without = settledGrab();
        controller().setVisible (true);
        ASSERT_TRUE (shown.isValid() && without.isValid());
        for (const auto& area : viewControls())
        {
            EXPECT_FALSE (area.intersects (controller().getBounds())) << area.toString();
            int differing = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    differing += shown.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "pixels the panel changes over " << area.toString();
        }
        // And the probe sees the panel where it is: its title bar differs from the view without it.
        const auto title = controller().getBounds().withHeight (28).getIntersection (editor->getLocalBounds());
        int titleDiffering = 0;
        for (int y = title.getY(); y < title.getBottom(); ++y)
            for (int x = title.getX(); x < title.getRight(); ++x)
                titleDiffering += shown.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
        EXPECT_GT (titleDiffering, title.getWidth() * title.getHeight() / 2) << "the panel's title bar on the screen";
    };
    // The panel floats where expected, and a drag by its title bar (its own background, right of the log line)
    // moves it there and stores the new place.
    const auto expectFloatingAtAndDrag = [&] (juce::Rectangle<int> expected, juce::Point<int> by)
    {
        auto& panel = controller();
        EXPECT_EQ (editor->getMusicalView().getLayoutMode(), 2);
        EXPECT_TRUE (panel.isFloatingPanel());
        EXPECT_EQ (panel.getBounds(), expected);
        expectControlsUncovered();
        const auto grip = (panel.getPosition() + juce::Point<int> (650, 12)).toFloat();
        input->drag (editor->getMusicalView(), grip, grip + by.toFloat(), 10);
        pumpMessages (40);
        EXPECT_EQ (panel.getPosition(), expected.getPosition() + by);
        EXPECT_EQ (key (Keys::boundsOfControllerOnVisualizeMode).toString(), QO::boundsToString (panel.getBounds()));
        return panel.getBounds();
    };

    const juce::Rectangle<int> firstPlace (40, 40, 780, 320);
    path = qotest::TestWindow::Path::xServer;   // grabs of the screen: the GL frame with its children over it
    open();
    enableControls();

    // Nothing stored yet: the round trip ends at the panel's first place, not in the corner it docked in.
    EXPECT_TRUE (key (Keys::boundsOfControllerOnVisualizeMode).toString().isEmpty());
    clickVisual (false);
    EXPECT_EQ (controller().getPosition(), juce::Point<int>());
    clickVisual (true);
    // (The lyric panel beside the panel is pushed along by it; it has the room for these moves.)
    auto place = expectFloatingAtAndDrag (firstPlace, { 30, 70 });

    // A place of the user's own survives the round trip.
    clickVisual (false);
    clickVisual (true);
    place = expectFloatingAtAndDrag (place, { -20, 30 });

    // Compact, restart, visual: at the stored place; and with nothing stored, at the first place.
    for (const bool stored : { true, false })
    {
        SCOPED_TRACE (stored ? "a place stored" : "nothing stored");
        if (! stored)
            setKey (Keys::boundsOfControllerOnVisualizeMode, juce::String());
        clickVisual (false);
        restart();
        EXPECT_EQ (editor->getMusicalView().getLayoutMode(), 1);
        EXPECT_EQ (controller().getPosition(), juce::Point<int>());
        clickVisual (true);
        place = expectFloatingAtAndDrag (stored ? place : firstPlace, { 30, 10 });
    }
}

TEST_F (EditorWindow, TheFloatingPanelDragsByItsWholeTitleBarAndTheLogLineStillTogglesOnAClick)
{
    open();
    auto& view = editor->getMusicalView();
    auto& panel = controller();
    auto& logLine = *panel.findChildWithID ("logMessageLabel");
    const auto logTextShown = [&]
    { return (bool) processor->getLogMessageModel().getState()[Keys::isShowLogMessageLabel.name]; };
    ASSERT_TRUE (logTextShown());

    // Grips along the title bar: on the logo, on the log line (its ends and its middle) and right of it.
    for (const int x : { 100, 256, 390, 524, 650 })
    {
        SCOPED_TRACE ("grip at x " + juce::String (x));
        const auto start = panel.getPosition();
        const auto grip = (start + juce::Point<int> (x, 14)).toFloat();
        input->drag (view, grip, grip + juce::Point<float> (30.0f, 20.0f), 10);
        pumpMessages (20);
        EXPECT_EQ (panel.getPosition(), start + juce::Point<int> (30, 20));
        EXPECT_TRUE (logTextShown()) << "a drag leaves the log line's text shown";
    }

    // A click on the log line, with no drag, still hides its text and the next shows it; the panel stays.
    const auto place = panel.getPosition();
    for (const bool shown : { false, true })
    {
        input->click (logLine);
        pumpMessages (20);
        EXPECT_EQ (logTextShown(), shown);
        EXPECT_EQ (panel.getPosition(), place);
    }
}

TEST_F (EditorWindow, ShrunkToItsSmallestSizeTheVisualLayoutKeepsEveryPanelInsideTheWindow)
{
    enableControls();
    path = qotest::TestWindow::Path::xServer;   // grabs of the screen: the GL frame with its children over it
    open();
    auto& view = editor->getMusicalView();
    auto& panel = controller();
    auto& lyric = editor->getLyricEditorView();
    ASSERT_TRUE (lyric.isVisible());
    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* c : editor->getChildren())
        if (auto* r = dynamic_cast<juce::ResizableCornerComponent*> (c))
            corner = r;
    ASSERT_NE (corner, nullptr);

    // The panel dragged towards the right edge of a window of the first size, then the window dragged by its
    // corner down to its smallest size.
    const auto grip = (panel.getPosition() + juce::Point<int> (650, 12)).toFloat();
    input->drag (view, grip, grip + juce::Point<float> (110.0f, 0.0f), 10);
    pumpMessages (40);
    EXPECT_EQ (panel.getRight(), lyric.getX()) << "the panel pushes the lyric panel to the window's edge";
    EXPECT_EQ (lyric.getRight(), editor->getWidth());
    const auto from = corner->getLocalBounds().getCentre().toFloat();
    input->drag (*corner, from, from + juce::Point<float> (-500.0f, -400.0f), 12);
    pumpMessages (60);
    ASSERT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (0, 0, 800, 500));

    // The panel is inside but for the strip past the right edge that keeps it off the pencil and the eraser: a
    // panel 780 wide wholly inside a window 800 wide covers them or the zoom buttons wherever it stands.
    const auto window = editor->getLocalBounds();
    const auto pencilColumn = editor->getPitchEditorView().getPalette().getPencilButton().getBounds();
    EXPECT_TRUE (window.contains (panel.getBounds().withRight (window.getRight()))) << panel.getBounds().toString();
    EXPECT_EQ (panel.getX(), pencilColumn.getRight()) << panel.getBounds().toString();
    EXPECT_TRUE (window.contains (lyric.getBounds())) << lyric.getBounds().toString();
    EXPECT_EQ (key (Keys::boundsOfControllerOnVisualizeMode).toString(), QO::boundsToString (panel.getBounds()))
        << "the place the panel was moved to is its stored place";

    // On the screen: the panel's three switches are in the window, drawn there by the panel (the screen without
    // the panel differs over each of them).
    const auto shown = settledGrab();
    panel.setVisible (false);
    const auto without = settledGrab();
    panel.setVisible (true);
    for (const char* id : { "keepVoicingButton", "guideToneButton", "visualizeButton" })
    {
        SCOPED_TRACE (id);
        auto& button = *panel.findChildWithID (id);
        const auto area = editor->getLocalArea (&button, button.getLocalBounds());
        ASSERT_TRUE (window.contains (area)) << area.toString();
        EXPECT_GT (differingIn (shown, without, area), area.getWidth() * area.getHeight() / 4);
    }
}

TEST_F (EditorWindow, TheFloatingPanelAndTheLyricPanelNeverOverlapWhereTheWindowHasRoomForBoth)
{
    enableControls();
    // The panels at their first places: the lyric panel right beside the floating one, 54 pixels from the edge
    // of a window 960 wide. A panel dragged onto the other pushes it along to the window's edge, where the
    // lyric panel stops the floating one; the lyric panel dragged onto the floating one stops beside it.
    struct Case
    {
        const char* what;
        bool dragPanel;
        juce::Point<int> by;
        juce::Point<int> panelAt, lyricAt;
    };
    const Case cases[] = {
        { "the panel dragged right onto the lyric panel", true, { 30, 0 }, { 70, 40 }, { 850, 40 } },
        { "the panel dragged right past the window's room", true, { 60, 0 }, { 94, 40 }, { 874, 40 } },
        { "the panel dragged down and right across it", true, { 90, 100 }, { 94, 140 }, { 874, 40 } },
        { "the lyric panel dragged onto the panel", false, { -300, 40 }, { 40, 40 }, { 820, 80 } },
    };
    path = qotest::TestWindow::Path::xServer;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both at their first places in a window of the first size.
        setKey (Keys::boundsOfControllerOnVisualizeMode, juce::String());
        QO::UiState::write (processor->getLyricEditorStateTree(), Keys::lyricEditorBoundsOfControllerOnVisualizeMode,
                            juce::String());
        open();
        auto& view = editor->getMusicalView();
        auto& panel = controller();
        auto& lyric = editor->getLyricEditorView();
        ASSERT_TRUE (lyric.isVisible());
        ASSERT_FALSE (lyric.getBounds().intersects (panel.getBounds()));

        auto& moved = c.dragPanel ? static_cast<juce::Component&> (panel) : static_cast<juce::Component&> (lyric);
        const auto grip = (moved.getPosition() + juce::Point<int> (c.dragPanel ? 650 : 40, 12)).toFloat();
        input->drag (view, grip, grip + c.by.toFloat(), 12);
        pumpMessages (60);

        EXPECT_FALSE (lyric.getBounds().intersects (panel.getBounds()))
            << "panel " << panel.getBounds().toString() << ", lyric panel " << lyric.getBounds().toString();
        EXPECT_TRUE (editor->getLocalBounds().contains (lyric.getBounds())) << lyric.getBounds().toString();
        EXPECT_EQ (panel.getPosition(), c.panelAt);
        EXPECT_EQ (lyric.getPosition(), c.lyricAt);
        if (c.dragPanel)
        {
            EXPECT_EQ (key (Keys::boundsOfControllerOnVisualizeMode).toString(),
                       QO::boundsToString (panel.getBounds()));
        }
        EXPECT_EQ (lyric.boundsValue.toString(), QO::boundsToString (lyric.getBounds()))
            << "the lyric panel's new place is its stored place";

        // On the screen the lyric panel is whole: its title bar and the foot of its list, not under the panel.
        const auto shown = settledGrab();
        const auto title = lyric.getBounds().getTopRight() + juce::Point<int> (-6, 10);
        const auto list = lyric.getBounds().getBottomLeft() + juce::Point<int> (30, -20);
        EXPECT_TRUE (near (shown.getPixelAt (title.x, title.y), QO::UiPalette::panel)) << title.toString();
        EXPECT_TRUE (near (shown.getPixelAt (list.x, list.y), QO::UiPalette::listBackground)) << list.toString();
        close();
    }
}

TEST_F (EditorWindow, APanelTheEditorPlacesCoversNoToolFromTheSmallestSizeUp)
{
    // The panels at their places in a window of the first size, then the window given each size: the editor places
    // both panels itself, and neither covers a tool, nor the lyric panel the floating one. Where the window has no
    // room, the floating panel stands out past the right edge and the lyric panel shows fewer lines, never fewer
    // than three. At the smallest size the screen shows every tool as without the panels, and a click on each
    // tool's button reaches it.
    enableControls();
    path = qotest::TestWindow::Path::xServer;   // the screen itself: the GL frame with its children over it
    const auto buttons = [&]
    {
        auto& view = editor->getMusicalView();
        auto& palette = editor->getPitchEditorView().getPalette();
        return std::vector<juce::Component*> { &editor->getPitchEditorToggle(),   &editor->getMainControllerToggle(),
                                               &editor->getLyricEditorToggle(),   &palette.getPencilButton(),
                                               &palette.getEraserButton(),        &view.getVerticalFollowToggle(),
                                               &view.getHorizontalFollowToggle(), &view.getVerticalZoomInButton(),
                                               &view.getVerticalZoomOutButton(),  &view.getHorizontalZoomInButton(),
                                               &view.getHorizontalZoomOutButton() };
    };
    const auto toolAreas = [&]
    {
        auto& view = editor->getMusicalView();
        auto tools = buttons();
        for (juce::Component* label : std::initializer_list<juce::Component*> {
                 &editor->getPitchEditorLabel(), &editor->getMainControllerLabel(), &editor->getLyricEditorLabel(),
                 &view.getVerticalFollowLabel(), &view.getHorizontalFollowLabel() })
            tools.push_back (label);
        std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> areas;
        for (auto* tool : tools)
        {
            EXPECT_TRUE (tool->isShowing());
            areas.emplace_back (tool, editor->getLocalArea (tool, tool->getLocalBounds()));
        }
        return areas;
    };

    struct Start
    {
        const char* what;
        juce::Point<int> panelBy, lyricBy;   // drags in the window of the first size
    };
    const Start starts[] = {
        { "both panels at their first places", {}, {} },
        { "the panel dragged lower and left, the lyric panel right", { -20, 100 }, { 40, 0 } },
    };
    const juce::Point<int> sizes[] = { { 800, 500 },  { 840, 520 },   { 900, 560 },
                                       { 1100, 700 }, { 1280, 1000 }, { 800, 500 } };
    for (const auto& start : starts)
    {
        SCOPED_TRACE (start.what);
        setKey (Keys::boundsOfControllerOnVisualizeMode, juce::String());
        QO::UiState::write (processor->getLyricEditorStateTree(), Keys::lyricEditorBoundsOfControllerOnVisualizeMode,
                            juce::String());
        setKey (Keys::editorWidthOnVisualizeMode, RozovArAudioProcessorEditor::defaultWidth);
        setKey (Keys::editorHeightOnVisualizeMode, RozovArAudioProcessorEditor::defaultHeight);
        open();
        auto& view = editor->getMusicalView();
        auto& panel = controller();
        auto& lyric = editor->getLyricEditorView();
        ASSERT_TRUE (lyric.isVisible());
        const std::initializer_list<std::pair<juce::Component*, juce::Point<int>>> drags { { &panel, start.panelBy },
                                                                                           { &lyric, start.lyricBy } };
        for (const auto& [moved, by] : drags)
            if (! by.isOrigin())
            {
                const auto grip = (moved->getPosition() + juce::Point<int> (moved == &panel ? 650 : 40, 12)).toFloat();
                input->drag (view, grip, grip + by.toFloat(), 10);
                pumpMessages (40);
            }
        for (const auto& [tool, area] : toolAreas())
        {
            ASSERT_FALSE (area.intersects (panel.getBounds())) << area.toString();
            ASSERT_FALSE (area.intersects (lyric.getBounds())) << area.toString();
        }

        bool probed = false;
        for (const auto size : sizes)
        {
            SCOPED_TRACE (size.toString());
            editor->setSize (size.x, size.y);
            pumpMessages (60);
            ASSERT_EQ (editor->getLocalBounds().getBottomRight(), size);
            const auto window = editor->getLocalBounds();
            const auto panelArea = panel.getBounds(), lyricArea = lyric.getBounds();
            for (const auto& [tool, area] : toolAreas())
            {
                EXPECT_FALSE (area.intersects (panelArea))
                    << "the panel " << panelArea.toString() << " over " << tool->getName() << " " << area.toString();
                EXPECT_FALSE (area.intersects (lyricArea))
                    << "the lyric panel " << lyricArea.toString() << " over " << area.toString();
            }
            EXPECT_FALSE (lyricArea.intersects (panelArea)) << lyricArea.toString() << " " << panelArea.toString();
            EXPECT_TRUE (window.contains (lyricArea)) << lyricArea.toString();
            EXPECT_GE (lyricArea.getHeight(), QO::LyricEditorView::heightShowingLines (3));
            EXPECT_GE (lyric.getListBox().getHeight(), 3 * QO::LyricEditorView::rowHeight);
            if (size.x >= 1100)
            {
                EXPECT_EQ (lyricArea.getHeight(), ControllerComponent::designHeight) << "room for its whole height";
            }
            // The floating panel stands inside but for a strip past the right edge, narrower than the pencil's
            // column: its switches are in the window.
            EXPECT_TRUE (window.getX() <= panelArea.getX() && window.getY() <= panelArea.getY());
            EXPECT_LE (panelArea.getRight() - window.getRight(), 16) << panelArea.toString();
            for (const char* id : { "keepVoicingButton", "guideToneButton", "visualizeButton" })
            {
                auto& button = *panel.findChildWithID (id);
                EXPECT_TRUE (window.contains (editor->getLocalArea (&button, button.getLocalBounds()))) << id;
            }

            if (size != juce::Point<int> (800, 500) || std::exchange (probed, true))
                continue;
            // On the screen each tool shows as it does without the panels over the view, and the panels show.
            const auto shown = settledGrab();
            panel.setVisible (false);
            lyric.setVisible (false);
            const auto without = settledGrab();
            panel.setVisible (true);
            lyric.setVisible (true);
            pumpMessages (40);
            for (const auto& [tool, area] : toolAreas())
                EXPECT_EQ (differingIn (shown, without, area), 0) << "pixels a panel changes over " << area.toString();
            for (const auto& title : { panelArea.withHeight (28).getIntersection (window), lyricArea.withHeight (28) })
                EXPECT_GT (differingIn (shown, without, title), title.getWidth() * title.getHeight() / 2)
                    << "a panel's title bar on the screen " << title.toString();
            // A click at the middle of each button reaches that button; the three toggles last, as they take the
            // panels and the pitch editor's pencil and eraser away.
            auto clicked = buttons();
            std::rotate (clicked.begin(), clicked.begin() + 3, clicked.end());
            for (auto* button : clicked)
            {
                struct Presses : juce::MouseListener
                {
                    void mouseDown (const juce::MouseEvent&) override { ++count; }
                    int count = 0;
                } presses;
                const auto centre = editor->getLocalArea (button, button->getLocalBounds()).getCentre();
                auto* hit = editor->getComponentAt (centre);
                EXPECT_TRUE (hit == button || button->isParentOf (hit)) << centre.toString();
                button->addMouseListener (&presses, true);
                input->click (*editor, centre.toFloat());
                pumpMessages (20);
                button->removeMouseListener (&presses);
                EXPECT_EQ (presses.count, 1) << "a click at " << centre.toString();
            }
            // The toggles clicked put the panels and the pitch editor away: shown again for the next sizes.
            for (const auto* k : { &Keys::isShowMainControllerOnVisualizeMode, &Keys::isShowLyricEditorOnVisualizeMode,
                                   &Keys::isShowPitchEditorOnVisualizeMode })
                setKey (*k, true);
            ASSERT_TRUE (lyric.isVisible() && panel.isVisible());
        }
        close();
    }
}

TEST_F (EditorWindow, TheCompactLayoutShowsNoVisualToggles)
{
    enableControls();
    path = qotest::TestWindow::Path::xServer;
    open();
    input->click (*controller().findChildWithID ("visualizeButton"));
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return editor->getMusicalView().getLayoutMode() == 1; }, qotest::kPatientWaitMs));
    pumpMessages (40);

    const std::vector<juce::Component*> toggles { &editor->getMainControllerToggle(), &editor->getLyricEditorToggle(),
                                                  &editor->getPitchEditorToggle(), &editor->getMainControllerLabel(),
                                                  &editor->getLyricEditorLabel(), &editor->getPitchEditorLabel() };
    for (auto* t : toggles)
        EXPECT_FALSE (t->isVisible());

    // On the screen, where the toggles stand is the docked panel's header alone: the same as with the toggles
    // taken away.
    const auto shown = settledGrab();
    std::vector<bool> wasVisible;
    for (auto* t : toggles)
    {
        wasVisible.push_back (t->isVisible());
        t->setVisible (false);
    }
    const auto header = settledGrab();
    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->setVisible (wasVisible[i]);
    int differing = 0;
    for (auto* t : toggles)
        differing += differingIn (shown, header, t->getBounds());
    EXPECT_EQ (differing, 0) << "pixels drawn over the panel's header";

    // Back in the visual layout they show again.
    input->click (*controller().findChildWithID ("visualizeButton"));
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return editor->getMusicalView().getLayoutMode() == 2; }, qotest::kPatientWaitMs));
    pumpMessages (40);
    for (auto* t : toggles)
        EXPECT_TRUE (t->isVisible());
}

TEST_F (EditorWindow, TheFirstViewOfANewSongShowsItsFirstNotesClearOfThePanelOverSeveralBars)
{
    // A song at 90 beats a minute in 4/4 (a bar is 2.67 s): a bar's rest, then notes from G3 to D4.
    qotest::SungSong song;
    song.bpm = 90.0;
    song.notes = { { -1, 4 }, { 55, 2 }, { 57, 2 }, { 59, 2 }, { 60, 2 }, { 62, 4 }, { 60, 4 }, { 59, 4 }, { 57, 8 } };
    const auto folder = qotest::uniqueTempFolder ("qo-first-view");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("song.musicxml");
    ASSERT_TRUE (file.replaceWithText (song.toMusicXml()));
    const double bar = 4.0 * song.secondsPerBeat();
    const double firstNote = bar;

    // The editor opened before any song, as a user opens it, then a voice and the song.
    open();
    enginetest::VoiceFiles voice;
    ASSERT_TRUE (qotest::loadVoiceAndSequence (
        *processor, voice,
        { SequenceSourceType::File, file.getFullPathName().toStdString(), "song.musicxml", 1, {}, {}, {}, {} }));
    auto& view = editor->getMusicalView();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! (bool) key (Keys::isShouldInvokeResetScrollBarRange); }, 60000));
    pumpMessages (200);

    // Several bars from just before the first note.
    const auto time = view.getHorizontalRange();
    const auto pitch = view.getVerticalRange();
    EXPECT_GE (time.getLength(), 3.0 * bar) << time.getStart() << " .. " << time.getEnd() << " s";
    EXPECT_LE (time.getLength(), 6.0 * bar);
    EXPECT_LE (time.getStart(), firstNote);
    EXPECT_GE (time.getStart(), firstNote - bar);

    // Every note of the song in the pitch window, and the first note's box in the view clear of both panels.
    const float w = (float) view.getWidth(), h = (float) view.getHeight();
    const auto xOf = [&] (double seconds) { return (float) ((seconds - time.getStart()) / time.getLength() * w); };
    const auto yOf = [&] (double cents) { return (float) ((pitch.getEnd() - cents) / pitch.getLength() * h); };
    for (const int number : { 55, 62 })
        EXPECT_TRUE (pitch.contains ((number - 69) * 100.0)) << number;
    const juce::Rectangle<float> note (xOf (firstNote), yOf (-1350.0),
                                       xOf (firstNote + 2.0 * song.secondsPerBeat()) - xOf (firstNote),
                                       yOf (-1450.0) - yOf (-1350.0));
    EXPECT_FALSE (note.intersects (controller().getBounds().toFloat())) << note.toString();
    EXPECT_FALSE (note.intersects (editor->getLyricEditorView().getBounds().toFloat())) << note.toString();
    EXPECT_TRUE (editor->getLocalBounds().toFloat().contains (note)) << note.toString();

    // In the drawn frame, the note's box is drawn in its grey where it is expected.
    const auto frame = qotest::captureSettledFrame (view);
    ASSERT_TRUE (frame.isValid());
    const auto centre = note.getCentre().roundToInt();
    const auto c = frame.getPixelAt (centre.x, centre.y);
    EXPECT_TRUE (c.getRed() == c.getGreen() && c.getGreen() == c.getBlue() && c.getRed() >= 95 && c.getRed() <= 120)
        << "the first note's box at " << centre.toString() << " reads " << c.toDisplayString (false);
    folder.deleteRecursively();
}

TEST_F (EditorWindow, ASongOpenedShowsItsStartClearOfThePanelWhereTheUserMovedItAlsoWhenOpenedAgain)
{
    // The demo song's notes: eleven notes from C4 to G4 over four bars at 100 beats a minute.
    qotest::SungSong song;
    song.bpm = 100.0;
    song.notes = { { 60, 1 }, { 62, 1 }, { 64, 1 }, { 65, 1 }, { 67, 2 }, { 64, 2 },
                   { 65, 1 }, { 64, 1 }, { 62, 1 }, { 64, 1 }, { 60, 4 } };
    const auto folder = qotest::uniqueTempFolder ("qo-first-view-moved");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Demo Song.musicxml");
    ASSERT_TRUE (file.replaceWithText (song.toMusicXml()));
    const auto other = folder.getChildFile ("Other Song.musicxml");
    ASSERT_TRUE (other.replaceWithText (song.toMusicXml()));

    enableControls();
    open();
    enginetest::VoiceFiles voice;
    processor->getEngine().requestBuildWithConfig (voice.config());
    ASSERT_TRUE (qotest::settle (*processor));
    setKey (Keys::dornLoadedVoiceBankGUID, "a-voice");   // step 2 needs a voice
    auto& view = editor->getMusicalView();
    auto& panel = controller();

    // Opens a song as a user does: step 2, the path typed into the dialog's file-name box and confirmed.
    const auto openSong = [&] (const juce::File& chosen)
    {
        ASSERT_NO_FATAL_FAILURE (chooseSong (chosen));
        pumpMessages (50);
        ASSERT_TRUE (qotest::settle (*processor));
        ASSERT_TRUE (
            pumpMessagesUntil ([&] { return ! (bool) key (Keys::isShouldInvokeResetScrollBarRange); }, 60000));
        pumpMessages (200);
    };
    const auto drag = [&] (juce::Point<int> by)
    {
        const auto from = panel.getPosition();
        const auto grip = (from + juce::Point<int> (650, 12)).toFloat();
        input->drag (view, grip, grip + by.toFloat(), 12);
        pumpMessages (60);
        ASSERT_EQ (panel.getPosition(), from + by);
    };
    // The notes the view shows, each note's box as the view draws it: several of them, none under the panel.
    const auto expectTheStartClearOfThePanel = [&]
    {
        const auto time = view.getHorizontalRange();
        const auto pitch = view.getVerticalRange();
        const float w = (float) view.getWidth(), h = (float) view.getHeight();
        const auto xOf = [&] (double seconds) { return (float) ((seconds - time.getStart()) / time.getLength() * w); };
        const auto yOf = [&] (double cents) { return (float) ((pitch.getEnd() - cents) / pitch.getLength() * h); };
        int shown = 0, underThePanel = 0;
        juce::String under;
        for (const auto& span : song.spans())
        {
            const double cents = (span.noteNumber - 69) * 100.0;
            const juce::Rectangle<float> box (xOf (span.start), yOf (cents + 50.0),
                                              xOf (span.end) - xOf (span.start),
                                              yOf (cents - 50.0) - yOf (cents + 50.0));
            const auto seen = box.getIntersection (view.getLocalBounds().toFloat());
            if (seen.isEmpty())
                continue;
            ++shown;
            if (seen.intersects (panel.getBounds().toFloat()))
            {
                ++underThePanel;
                under << span.noteNumber << " at " << box.toString() << "; ";
            }
        }
        EXPECT_GE (shown, 8) << "the view shows the song's start";
        EXPECT_EQ (underThePanel, 0) << under << "panel " << panel.getBounds().toString() << ", pitch window "
                                     << pitch.getStart() << " .. " << pitch.getEnd();
    };

    // The song opened with the panel where it first stands, then the panel dragged lower and the same song opened
    // again; another song after a drag lower still, then back up and to the right.
    openSong (file);
    expectTheStartClearOfThePanel();
    {
        SCOPED_TRACE ("the same song again, the panel lower");
        drag ({ 0, 110 });
        openSong (file);
        expectTheStartClearOfThePanel();
    }
    {
        SCOPED_TRACE ("another song, the panel at the bottom");
        drag ({ 0, 60 });
        openSong (other);
        expectTheStartClearOfThePanel();
    }
    {
        SCOPED_TRACE ("the first song again, the panel higher and to the right");
        drag ({ 40, -80 });
        openSong (file);
        expectTheStartClearOfThePanel();
    }
    close();
    folder.deleteRecursively();
}

TEST_F (EditorWindow, ARestartShowsTheWindowItsStateSavedOnceTheSongIsBuilt)
{
    // A song of 12 s at 120 beats a minute: a bar's rest, then notes from C4 to G4.
    qotest::SungSong song;
    song.notes = { { -1, 4 }, { 60, 4 }, { 62, 4 }, { 64, 4 }, { 65, 4 }, { 67, 4 } };
    const auto folder = qotest::uniqueTempFolder ("qo-restart-view");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("song.musicxml");
    ASSERT_TRUE (file.replaceWithText (song.toMusicXml()));
    enginetest::VoiceFiles voice;
    const auto configuration = folder.getChildFile ("voice.json");
    ASSERT_TRUE (configuration.replaceWithText (juce::JSON::toString (voice.config().modelConfig)));

    // The song and its voice in a session; the follow switches off, so that nothing but the restore moves the view.
    open();
    enableControls();
    ASSERT_TRUE (qotest::loadVoiceAndSequence (
        *processor, voice,
        { SequenceSourceType::File, file.getFullPathName().toStdString(), "song.musicxml", 1, {}, {}, {}, {} }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! (bool) key (Keys::isShouldInvokeResetScrollBarRange); }, 60000));
    const auto frames = qotest::currentResource (*processor)->preComputeData->frameValues.size();
    ASSERT_GT (frames, 0u);
    const double songEnd = (double) ((float) frames * 0.005f);
    close();

    // The state a quit saves with a window of the view's, and the voice named in it directly (none is installed)
    // unless it comes later.
    const auto savedWith = [&] (std::array<double, 4> window, bool voiceInState)
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        auto parsed = juce::JSON::parse (block.toString());
        auto* object = parsed.getDynamicObject();
        EXPECT_NE (object, nullptr);
        if (object != nullptr)
        {
            const char* names[] = { "HSCROLL_RANGE_START", "HSCROLL_RANGE_END", "VSCROLL_RANGE_START",
                                    "VSCROLL_RANGE_END" };
            for (size_t i = 0; i < 4; ++i)
                object->setProperty (names[i], window[i]);
            // No installed voice: the loading service's record would unload the voice named below.
            object->setProperty ("VOICEBANK_LOADING_SERVICE_STATE", juce::String());
            if (voiceInState)
            {
                object->setProperty ("MODEL_FILE_PATH", configuration.getFullPathName());
                object->setProperty ("MODEL_NAME", "style");
            }
        }
        return juce::JSON::toString (parsed);
    };

    // The standalone opens its window at once; a host may open the editor later; an installed voice is loaded
    // once its scan is done, after the song's build.
    enum Order
    {
        editorAtOnce,
        editorLater,
        voiceAfterSong
    };
    struct Case
    {
        const char* name;
        std::array<double, 4> saved;
        Order order;
        juce::Range<double> time, pitch;
    };
    const Case cases[] = {
        { "inside, editor at once", { 0.0, 9.6, -1600.0, 3400.0 }, editorAtOnce, { 0.0, 9.6 }, { -1600.0, 3400.0 } },
        { "inside, editor later", { 1.5, 7.5, -2400.0, 600.0 }, editorLater, { 1.5, 7.5 }, { -2400.0, 600.0 } },
        { "inside, voice later", { 2.0, 9.0, -1200.0, 1800.0 }, voiceAfterSong, { 2.0, 9.0 }, { -1200.0, 1800.0 } },
        // Beyond the song's end and below the lowest pitch: the same sizes, moved inside the limits.
        { "beyond", { 20.0, 26.0, -6000.0, -5000.0 }, editorAtOnce, { songEnd - 6.0, songEnd }, { -4800.0, -3800.0 } },
    };
    std::vector<juce::String> states;
    for (const auto& c : cases)
        states.push_back (savedWith (c.saved, c.order != voiceAfterSong));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& state = states[i];
        SCOPED_TRACE (c.name);
        close();
        processor.reset();
        processor = qotest::makeProcessor();
        setKey (Keys::isShownDataUseAgreementDialog, false);
        // The restore asks for the song's build; its frames exist only once the build is done.
        processor->setStateInformation (state.toRawUTF8(), (int) state.getNumBytesAsUTF8());
        const auto before = qotest::currentResource (*processor);
        ASSERT_TRUE (before == nullptr || before->preComputeData->frameValues.empty());
        if (c.order != editorLater)
        {
            open();
            // No block has run, so the song's build is not current yet: the view has only its placeholder limits.
            // A save now (a host saving the project it just opened, a quick quit) keeps the window.
            ASSERT_TRUE (
                pumpMessagesUntil ([&] { return ! (bool) key (Keys::isShouldInvokeResetScrollBarRange); }, 60000));
            ASSERT_EQ (editor->getMusicalView().getHorizontalScrollBar().getRangeLimit(),
                       juce::Range<double> (0.0, 1.0));
            juce::MemoryBlock early;
            processor->getStateInformation (early);
            const auto parsed = juce::JSON::parse (early.toString());
            EXPECT_EQ ((double) parsed["HSCROLL_RANGE_START"], c.saved[0]);
            EXPECT_EQ ((double) parsed["HSCROLL_RANGE_END"], c.saved[1]);
            EXPECT_EQ ((double) parsed["VSCROLL_RANGE_START"], c.saved[2]);
            EXPECT_EQ ((double) parsed["VSCROLL_RANGE_END"], c.saved[3]);
        }
        if (c.order == voiceAfterSong)
        {
            // The song's build without a voice ends with nothing to render; then the voice comes.
            ASSERT_TRUE (pumpMessagesUntil (
                [&]
                {
                    juce::AudioBuffer<float> buffer (2, 256);
                    juce::MidiBuffer midi;
                    processor->processBlock (buffer, midi);
                    return ! processor->getEngine().isBuilding() && processor->getEngine().getNumBuildJobs() == 0;
                },
                60000));
            processor->getEngine().requestBuildWithConfig (voice.config());
        }
        ASSERT_TRUE (qotest::settle (*processor));
        if (c.order == editorLater)
            open();
        auto& view = editor->getMusicalView();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! (bool) key (Keys::isShouldInvokeResetScrollBarRange); }, 60000));
        pumpMessages (200);
        ASSERT_EQ (view.getHorizontalScrollBar().getRangeLimit().getEnd(), songEnd);

        const auto time = view.getHorizontalRange(), pitch = view.getVerticalRange();
        EXPECT_NEAR (time.getStart(), c.time.getStart(), 1e-6) << time.getStart() << " .. " << time.getEnd() << " s";
        EXPECT_NEAR (time.getEnd(), c.time.getEnd(), 1e-6);
        EXPECT_NEAR (pitch.getStart(), c.pitch.getStart(), 1e-6) << pitch.getStart() << " .. " << pitch.getEnd();
        EXPECT_NEAR (pitch.getEnd(), c.pitch.getEnd(), 1e-6);
        // The keys, and so the next save, hold the window shown.
        EXPECT_NEAR ((double) key (Keys::horizontalScrollRangeStart), time.getStart(), 1e-9);
        EXPECT_NEAR ((double) key (Keys::horizontalScrollRangeEnd), time.getEnd(), 1e-9);
        EXPECT_NEAR ((double) key (Keys::verticalScrollRangeStart), pitch.getStart(), 1e-9);
        EXPECT_NEAR ((double) key (Keys::verticalScrollRangeEnd), pitch.getEnd(), 1e-9);
    }

    // A song the user opens afterwards opens on its first notes (a bar in), not on the restored window.
    const auto other = folder.getChildFile ("other.musicxml");
    ASSERT_TRUE (other.replaceWithText (song.toMusicXml()));
    processor->getSequenceSourceInfoPostman().loadSequenceSource (
        { SequenceSourceType::File, other.getFullPathName().toStdString(), "other.musicxml", 1, {}, {}, {}, {} },
        SequenceSourceOrigin::Editor, 0);
    ASSERT_TRUE (qotest::settle (*processor));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! (bool) key (Keys::isShouldInvokeResetScrollBarRange); }, 60000));
    pumpMessages (200);
    const auto time = editor->getMusicalView().getHorizontalRange();
    const double bar = 4.0 * song.secondsPerBeat();
    EXPECT_LE (time.getStart(), bar) << time.getStart() << " .. " << time.getEnd() << " s";
    EXPECT_GE (time.getStart(), 0.0);
    EXPECT_GE (time.getLength(), 3.0 * bar);
    close();
    folder.deleteRecursively();
}

TEST_F (EditorWindow, TheStandaloneWindowDrawsItsWholeTitleBarWhenTheVisualLayoutWidensItAfterACompactRestart)
{
    // A restart in the compact layout, with a visual size of the user's own stored.
    setKey (Keys::editorWidthOnVisualizeMode, 1187);
    setKey (Keys::editorHeightOnVisualizeMode, 560);
    setKey (Keys::isEnableVisualize, false);
    processor->saveEditorState();

    juce::StandaloneFilterWindow window ("QOBeta", juce::Colours::black, nullptr, false);
    auto* restarted = dynamic_cast<RozovArAudioProcessorEditor*> (window.getAudioProcessor()->getActiveEditor());
    ASSERT_NE (restarted, nullptr);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing() && restarted->isShowing(); }, 60000));
    pumpMessages (200);
    ASSERT_EQ (restarted->getWidth(), ControllerComponent::designWidth);
    const int compactWidth = window.getWidth();

    // From here on only the window's own repaints draw it, as on a window system that sends no expose for what a
    // resize adds. The user switches to the visual layout.
    qotest::stopExposeEvents (window);
    qotest::RealInput screen (window, qotest::RealInput::Path::xServer);
    screen.click (*restarted->getMusicalView().getController().findChildWithID ("visualizeButton"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return restarted->getWidth() == 1187; }, 60000));
    pumpMessages (300);
    screen.settle();

    // The title bar on the screen is the one the window draws, right of where the compact window ended too.
    auto* minimise = window.getMinimiseButton();
    ASSERT_NE (minimise, nullptr);
    const auto bar = window.getTitleBarArea();
    const auto drawn = window.createComponentSnapshot (bar, true, 1.0f);
    const auto grabbed = screen.grabScreen (bar + window.getScreenPosition());
    ASSERT_EQ (grabbed.getWidth(), bar.getWidth());
    int differing = 0, black = 0;
    for (int y = 0; y < bar.getHeight(); ++y)
        for (int x = compactWidth - bar.getX(); x < minimise->getX() - bar.getX(); ++x)
        {
            const auto seen = grabbed.getPixelAt (x, y);
            differing += seen != drawn.getPixelAt (x, y) ? 1 : 0;
            black += seen == juce::Colours::black ? 1 : 0;
        }
    EXPECT_EQ (differing, 0) << black << " of them black, between x " << compactWidth << " and the minimise button at "
                             << minimise->getX();
}

TEST_F (EditorWindow, AResizeFromOutsideKeepsTheWholeEditorShownAndGrowingAgainGivesThePanelsBackTheirPlaces)
{
    // The standalone started in the visual layout at its first size, with both floating panels.
    enableControls();
    setKey (Keys::isEnableVisualize, true);
    setKey (Keys::isShowMainControllerOnVisualizeMode, true);
    setKey (Keys::isShowLyricEditorOnVisualizeMode, true);
    processor->saveEditorState();

    juce::StandaloneFilterWindow window ("QOBeta", juce::Colours::black, nullptr, false);
    auto* started = dynamic_cast<RozovArAudioProcessorEditor*> (window.getAudioProcessor()->getActiveEditor());
    ASSERT_NE (started, nullptr);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing() && started->isShowing(); }, 60000));
    pumpMessages (200);
    qotest::drainWindowSystemEvents();
    ASSERT_EQ (started->getWidth(), RozovArAudioProcessorEditor::defaultWidth);
    // The started instance has no voice: its panel toggles are enabled as a loaded voice enables them.
    auto& startedState = started->getProcessor().getEditorStateTree();
    for (const auto* k : { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl })
        startedState.setProperty (k->name, true, nullptr);
    pumpMessages (100);
    auto& panel = started->getMusicalView().getController();
    auto& lyric = started->getLyricEditorView();
    ASSERT_TRUE (panel.isVisible());
    ASSERT_TRUE (lyric.isVisible());
    const auto panelPlace = panel.getBounds(), lyricPlace = lyric.getBounds();
    const auto firstSize = window.getLocalBounds();

    // The window manager is asked to keep the window large enough for the whole editor, and asked again after the
    // framework has set the window's size (which writes the window's hints without the limits).
    const auto border = window.getContentComponentBorder();
    const auto minimumAsked = [&]
    {
        juce::Point<int> asked;
        pumpMessagesUntil (
            [&]
            {
                asked = qotest::minimumSizeAskedOfTheWindowManager (window);
                return asked.x >= RozovArAudioProcessorEditor::minimumWidth + border.getLeftAndRight()
                       && asked.y >= RozovArAudioProcessorEditor::minimumHeight + border.getTopAndBottom();
            },
            10000);
        return asked;
    };
    const auto asked = minimumAsked();
    EXPECT_GE (asked.x, RozovArAudioProcessorEditor::minimumWidth + border.getLeftAndRight());
    EXPECT_GE (asked.y, RozovArAudioProcessorEditor::minimumHeight + border.getTopAndBottom());
    // Its place is kept beside the limits, so that a window manager shows it where it was put (the standalone opens
    // where it was closed).
    const auto place = qotest::placeAskedOfTheWindowManager (window);
    ASSERT_TRUE (place.has_value());
    EXPECT_EQ (*place, window.getPosition());

    // Sizes given from outside, as a window manager that ignores the request or `xdotool windowsize` gives them:
    // the window on the X server ends as large as the editor at its minimum at least, with the whole editor in
    // it, the floating panel inside the editor and the lyric panel clear of it or behind it.
    const auto wholeEditorShown = [&]
    {
        qotest::drainWindowSystemEvents();
        auto* content = window.getContentComponent();
        const auto onServer = qotest::sizeOnTheXServer (window);
        return content != nullptr && started->getWidth() >= RozovArAudioProcessorEditor::minimumWidth
               && started->getHeight() >= RozovArAudioProcessorEditor::minimumHeight
               && content->getLocalBounds().contains (started->getBounds())
               && window.getLocalBounds().contains (content->getBounds())
               && onServer == window.getLocalBounds().getBottomRight();
    };
    // The second size leaves the editor at the size the first gave it: nothing of the editor's changes.
    for (const auto size : { juce::Point<int> (700, 450), juce::Point<int> (650, 400), juce::Point<int> (1100, 300),
                             juce::Point<int> (640, 800) })
    {
        SCOPED_TRACE (size.toString());
        qotest::resizeFromOutside (window, size.x, size.y);
        EXPECT_TRUE (pumpMessagesUntil (wholeEditorShown, 20000))
            << "window " << window.getBounds().toString() << " (" << qotest::sizeOnTheXServer (window).toString()
            << " on the X server), editor " << started->getBounds().toString();
        EXPECT_TRUE (started->getLocalBounds().contains (panel.getBounds())) << panel.getBounds().toString();
        EXPECT_EQ (panel.getY(), panelPlace.getY());
        const auto askedAgain = minimumAsked();
        EXPECT_GE (askedAgain.x, RozovArAudioProcessorEditor::minimumWidth + border.getLeftAndRight());
        EXPECT_GE (askedAgain.y, RozovArAudioProcessorEditor::minimumHeight + border.getTopAndBottom());
        if (lyric.getBounds().intersects (panel.getBounds()))
        {
            auto& view = started->getMusicalView();
            EXPECT_LT (view.getIndexOfChildComponent (&lyric), view.getIndexOfChildComponent (&panel));
        }
    }

    // Given its first size again, the panels stand where they stood.
    qotest::resizeFromOutside (window, firstSize.getWidth(), firstSize.getHeight());
    EXPECT_TRUE (pumpMessagesUntil (
        [&]
        {
            qotest::drainWindowSystemEvents();
            return started->getWidth() == RozovArAudioProcessorEditor::defaultWidth;
        },
        20000))
        << started->getBounds().toString();
    pumpMessages (100);
    EXPECT_EQ (panel.getBounds(), panelPlace);
    EXPECT_EQ (lyric.getBounds(), lyricPlace);
    window.setVisible (false);
}

TEST_F (EditorWindow, TheStandaloneWindowStillAsksForItsSizeLimitsAfterTheFrameworkMakesItsPaintImageAnew)
{
    // The framework lets a window's paint image go after three seconds without a repaint, and the repaint that makes
    // it anew puts the window where it is, writing its size hints without the limits; no component moves, so nothing
    // of the editor hears of it. A window manager would then let the window be made smaller than the editor.
    enableControls();
    setKey (Keys::isEnableVisualize, true);
    processor->saveEditorState();
    juce::StandaloneFilterWindow window ("QOBeta", juce::Colours::black, nullptr, false);
    ASSERT_NE (window.getAudioProcessor()->getActiveEditor(), nullptr);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing(); }, 60000));
    const auto border = window.getContentComponentBorder();
    const juce::Point<int> smallest (RozovArAudioProcessorEditor::minimumWidth + border.getLeftAndRight(),
                                     RozovArAudioProcessorEditor::minimumHeight + border.getTopAndBottom());
    const auto asksForItsLimits = [&]
    {
        const auto asked = qotest::minimumSizeAskedOfTheWindowManager (window);
        return asked.x >= smallest.x && asked.y >= smallest.y;
    };
    ASSERT_TRUE (pumpMessagesUntil (asksForItsLimits, 10000));

    pumpMessages (4000);   // longer than the three seconds after which the framework lets the paint image go
    window.repaint();
    // Asked for again, and for good: held for a second.
    juce::uint32 heldSince = 0;
    EXPECT_TRUE (pumpMessagesUntil (
        [&]
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (! asksForItsLimits())
                heldSince = 0;
            else if (heldSince == 0)
                heldSince = now;
            return heldSince != 0 && now - heldSince >= 1000;
        },
        10000))
        << "the window asks for " << qotest::minimumSizeAskedOfTheWindowManager (window).toString();
    window.setVisible (false);
}

TEST_F (EditorWindow, AStandaloneCloseWhileADialogOrAMenuIsOpenEndsItSavesTheStateAndQuits)
{
    // A song the chooser would open: its path is typed into the chooser's file-name box, so a chooser that ended
    // with a result would open it.
    qotest::SungSong song;
    song.notes = { { 60, 1 }, { 62, 1 } };
    const auto folder = qotest::uniqueTempFolder ("qo-close-chooser");
    ASSERT_TRUE (folder.createDirectory());
    const auto songFile = folder.getChildFile ("Song.musicxml");
    ASSERT_TRUE (songFile.replaceWithText (song.toMusicXml()));

    enum class Open
    {
        songChooser,            // inside the panel, as it opened
        songChooserWithAPath,   // the same with the song's path typed into its name box
        audioSettings,          // Options > Audio/MIDI Settings, a window of its own
        menu                    // the Options menu
    };
    using Close = std::function<void (QO::StandaloneWindow&, qotest::RealInput&)>;
    const Close click = [] (QO::StandaloneWindow& w, qotest::RealInput& in)
    {
        ASSERT_NE (w.getCloseButton(), nullptr);
        in.click (*w.getCloseButton());
    };
    const Close windowManager = [] (QO::StandaloneWindow& w, qotest::RealInput&)
    { qotest::closeAsAWindowManagerDoes (w); };
    const Close systemQuit = [] (QO::StandaloneWindow& w, qotest::RealInput&) { w.quitSavingState(); };
    struct Row
    {
        const char* what;
        Open open;
        Close close;
    };
    const Row rows[] = {
        { "the song chooser open, a click on the close button", Open::songChooser, click },
        { "the song chooser open with a path typed, a click on the close button", Open::songChooserWithAPath, click },
        { "the song chooser open with a path typed, the window manager's close", Open::songChooserWithAPath,
          windowManager },
        { "the song chooser open with a path typed, the system's quit request", Open::songChooserWithAPath,
          systemQuit },
        { "the audio settings open, a click on the close button", Open::audioSettings, click },
        { "the audio settings open, the window manager's close", Open::audioSettings, windowManager },
        { "a menu open, a click on the close button", Open::menu, click },
        { "a menu open, the window manager's close", Open::menu, windowManager },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::PropertySet settings;
        std::unique_ptr<QO::StandaloneWindow> window;
        juce::Component::SafePointer<juce::Component> opened;   // the chooser, the settings' window or the menu
        int quits = 0, modalAtQuit = -1, roundsAtQuit = -1;
        bool openAtQuit = true, savedAtQuit = false;
        window = std::make_unique<QO::StandaloneWindow> (
            "QOBeta", juce::Colours::black, &settings, nullptr,
            [&]
            {
                // What a quit finds: nothing open or modal left, and the state saved as it stands.
                ++quits;
                roundsAtQuit = window->getQuitRounds();
                modalAtQuit = juce::ModalComponentManager::getInstance()->getNumModalComponents();
                openAtQuit = opened != nullptr && opened->isShowing();
                juce::MemoryBlock state;
                window->getAudioProcessor()->getStateInformation (state);
                savedAtQuit = settings.getValue ("filterState") == state.toBase64Encoding();
            });
        auto* started = dynamic_cast<RozovArAudioProcessorEditor*> (window->getAudioProcessor()->getActiveEditor());
        ASSERT_NE (started, nullptr);
        auto& startedProcessor = started->getProcessor();
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing() && started->isShowing(); }, 60000));
        qotest::RealInput screen (*window, qotest::RealInput::Path::xServer);
        ASSERT_TRUE (settings.getValue ("filterState").isEmpty());

        if (row.open == Open::songChooser || row.open == Open::songChooserWithAPath)
        {
            // Step 2 (which needs a voice) opens the chooser inside the panel; the song's path may go into its name
            // box.
            startedProcessor.getEditorStateTree().setProperty (Keys::dornLoadedVoiceBankGUID.name, "a-voice", nullptr);
            auto& panel = started->getMusicalView().getController();
            auto& step = *panel.findChildWithID ("sequenceStepButton");
            ASSERT_TRUE (pumpMessagesUntil ([&] { return step.isEnabled(); }, qotest::kPatientWaitMs));
            screen.click (step);
            juce::FileChooserDialogBox* chooser = nullptr;
            ASSERT_TRUE (pumpMessagesUntil (
                [&]
                {
                    chooser = chooserIn (panel);
                    return chooser != nullptr && chooser->isShowing();
                },
                qotest::kPatientWaitMs));
            opened = chooser;
            if (row.open == Open::songChooserWithAPath)
            {
                auto* name = fileNameBoxOf (*chooser);
                ASSERT_NE (name, nullptr);
                screen.click (*name);
                name->selectAll();
                screen.type (songFile.getFullPathName());
                ASSERT_EQ (name->getText(), songFile.getFullPathName());
            }
        }
        else if (row.open == Open::audioSettings)
        {
            // What the Options menu's first item does.
            window->getPluginHolder()->showAudioSettingsDialog();
            ASSERT_TRUE (pumpMessagesUntil (
                [&]
                {
                    opened = qotest::newestOtherWindow ({ window.get() });
                    return opened != nullptr && opened->isShowing();
                },
                qotest::kPatientWaitMs));
            EXPECT_NE (dynamic_cast<juce::DialogWindow*> (opened.getComponent()), nullptr);
        }
        else
        {
            // A click on the title bar's Options button opens its menu.
            juce::Component* options = nullptr;
            for (auto* c : window->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (c); b != nullptr && b->getButtonText() == "Options")
                    options = b;
            ASSERT_NE (options, nullptr);
            screen.click (*options);
            ASSERT_TRUE (pumpMessagesUntil (
                [&]
                {
                    opened = qotest::newestOtherWindow ({ window.get() });
                    return opened != nullptr && opened->isShowing();
                },
                qotest::kPatientWaitMs));
        }
        ASSERT_TRUE (opened->isCurrentlyModal());

        // Closed with it open: it ends as cancelled at the first time the quit ends modal components (the chooser's
        // completion ran, choosing nothing), the state is saved as it stands then, and the application quits without
        // waiting another round.
        row.close (*window, screen);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return quits > 0; }, qotest::kPatientWaitMs)) << "no quit";
        EXPECT_LE (roundsAtQuit, 1) << "the quit waited " << roundsAtQuit << " rounds for it to end";
        EXPECT_FALSE (openAtQuit) << "it was still open at the quit";
        EXPECT_EQ (modalAtQuit, 0);
        EXPECT_TRUE (savedAtQuit) << "the state saved is not the state at the quit";
        pumpMessages (200);
        EXPECT_EQ (quits, 1);
        const auto source = startedProcessor.getSequenceSourceInfoPostman().getSequenceSourceInfo();
        EXPECT_TRUE (source.filePath.empty()) << "the cancelled chooser opened " << source.filePath;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        window->setVisible (false);
        window.reset();
        pumpMessages (50);
    }
    folder.deleteRecursively();
}

TEST_F (EditorWindow, AStandaloneQuitEndsAlsoWhenAModalComponentWillNotEnd)
{
    // A modal component that starts again whenever it is ended: the quit ends it a bounded number of times, saving
    // each time, and then quits with it still there.
    juce::PropertySet settings;
    int quits = 0;
    QO::StandaloneWindow window ("QOBeta", juce::Colours::black, &settings, nullptr, [&] { ++quits; });
    struct Stubborn final : juce::Component
    {
        void start()
        {
            enterModalState (false,
                             juce::ModalCallbackFunction::create (
                                 [this] (int)
                                 {
                                     ++ends;
                                     if (stubborn)
                                         start();
                                 }));
        }
        int ends = 0;
        bool stubborn = true;
    } stubborn;
    stubborn.setSize (100, 100);
    window.getContentComponent()->addAndMakeVisible (stubborn);
    stubborn.start();
    ASSERT_TRUE (stubborn.isCurrentlyModal());

    window.quitSavingState();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return quits > 0; }, qotest::kPatientWaitMs)) << "the quit waits for it";
    EXPECT_TRUE (stubborn.isCurrentlyModal());
    EXPECT_GT (stubborn.ends, 1);
    EXPECT_EQ (window.getQuitRounds(), QO::StandaloneWindow::maxQuitRounds);
    EXPECT_FALSE (settings.getValue ("filterState").isEmpty());
    pumpMessages (300);
    EXPECT_EQ (quits, 1) << "the quit went on after it quit";

    stubborn.stubborn = false;
    stubborn.exitModalState (0);
    pumpMessages (50);
}

TEST_F (EditorWindow, TheSongChooserStartsNoProcessWhereNoDesktopDialogIsInstalled)
{
    // Starting a process forks this one, and the fork leaves all of its memory copy-on-write: the quit that follows
    // then takes a fault on every page it frees, about a second on a loaded machine, with the chooser still open or
    // long closed. Where the search path holds neither desktop dialog, a click on step 2 opens the framework's own
    // chooser inside the panel and starts nothing, not even a look for the dialogs.
    const auto noPrograms = qotest::uniqueTempFolder ("qo-no-desktop-dialog");
    ASSERT_TRUE (noPrograms.createDirectory());
    const qotest::ScopedVariable searchPath ("PATH", noPrograms.getFullPathName());
    static std::atomic<int> forks { 0 };
    static const int counting = pthread_atfork ([] { forks.fetch_add (1); }, nullptr, nullptr);
    ASSERT_EQ (counting, 0);

    open();
    setKey (Keys::dornLoadedVoiceBankGUID, "a-voice");   // step 2 needs a voice
    auto& panel = controller();
    auto& step = *panel.findChildWithID ("sequenceStepButton");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return step.isEnabled(); }, qotest::kPatientWaitMs));
    const auto forksBefore = forks.load();
    input->click (step);
    juce::FileChooserDialogBox* chooser = nullptr;
    ASSERT_TRUE (pumpMessagesUntil (
        [&]
        {
            chooser = chooserIn (panel);
            return chooser != nullptr && chooser->isShowing();
        },
        qotest::kPatientWaitMs));
    EXPECT_TRUE (chooser->isCurrentlyModal());
    EXPECT_EQ (forks.load() - forksBefore, 0) << "opening the chooser started a process";

    chooser->exitModalState (0);
    pumpMessages (50);
    noPrograms.deleteRecursively();
}

TEST_F (EditorWindow, AClickAnotherThreadReadFromTheWindowSystemIsHandledThoughNothingElseArrives)
{
    // The editor open, as the standalone's is beside its window's title bar and close button; here it draws nothing,
    // so nothing else comes from the window system while the click waits. The button stands in a window of its own.
    open (false);
    juce::TextButton button ("Close");
    button.setSize (160, 60);
    int clicks = 0;
    button.onClick = [&] { ++clicks; };
    const qotest::TestWindow shown (button, qotest::TestWindow::Path::xServer, { 60, 60 });
    qotest::ScreenInput screen;
    qotest::drainWindowSystemEvents();

    // The click reaches the process while the message thread is busy, and a call of another thread reads it in
    // before the message thread looks at the connection again (the render thread swapping a frame): no bytes are
    // left to wake the message loop.
    screen.click (button.getScreenBounds().getCentre());
    ASSERT_GT (qotest::readWindowSystemEventsOnAnotherThread(), 0) << "the click was not read in";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return clicks > 0; }, qotest::kPatientWaitMs))
        << "the click waited in the connection's queue";
    EXPECT_EQ (clicks, 1);
}

TEST_F (EditorWindow, EditorDatGetsTheVisualSizeAtEachShownCloseAndNothingWhenNeverShown)
{
    const auto file = user.file ("editor.dat");
    const auto savedSize = [&]
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
        return xml == nullptr ? juce::Point<int> (-1, -1)
                              : juce::Point<int> (xml->getIntAttribute ("EditorWidthOnVisualizeMode"),
                                                  xml->getIntAttribute ("EditorHeightOnVisualizeMode"));
    };
    ASSERT_TRUE (file.existsAsFile());

    for (const auto size : { juce::Point<int> (1000, 600), juce::Point<int> (1300, 700) })
    {
        open();
        editor->setSize (size.x, size.y);
        pumpMessages (20);
        close();
        EXPECT_EQ (savedSize(), size);
    }

    // Never shown: the file keeps its bytes, however the keys changed meanwhile.
    juce::MemoryBlock before;
    file.loadFileAsData (before);
    open (false);
    editor->setSize (900, 550);
    close();
    juce::MemoryBlock after;
    file.loadFileAsData (after);
    EXPECT_EQ (before, after);
}

TEST_F (EditorWindow, ClosingOneEditorLeavesAnotherInstancesDialogAndMenuOpen)
{
    open();
    auto otherProcessor = qotest::makeProcessor();
    std::unique_ptr<RozovArAudioProcessorEditor> other (
        dynamic_cast<RozovArAudioProcessorEditor*> (otherProcessor->createEditorIfNeeded()));
    auto otherWindow = std::make_unique<qotest::TestWindow> (*other);
    pumpMessages (40);

    // A dialog and a menu in each editor.
    juce::Component ownDialog, otherDialog;
    for (auto [e, dialog] : { std::pair { editor.get(), &ownDialog }, std::pair { other.get(), &otherDialog } })
    {
        e->getMusicalView().addAndMakeVisible (*dialog);
        dialog->setBounds (100, 100, 200, 100);
        dialog->enterModalState (false);
    }
    juce::PopupMenu menu;
    menu.addItem (1, "item");
    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&other->getPopupMenuParent()));
    juce::PopupMenu ownMenu;
    ownMenu.addItem (1, "item");
    ownMenu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&editor->getPopupMenuParent()));
    pumpMessages (60);
    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal.getNumModalComponents(), 4);
    ASSERT_EQ (other->getPopupMenuParent().getNumChildComponents(), 1);

    close();
    pumpMessages (60);
    EXPECT_FALSE (ownDialog.isCurrentlyModal (false));
    EXPECT_TRUE (otherDialog.isCurrentlyModal (false)) << "the other instance's dialog stays";
    EXPECT_EQ (modal.getNumModalComponents(), 2);
    EXPECT_EQ (other->getPopupMenuParent().getNumChildComponents(), 1) << "the other instance's menu stays";

    juce::PopupMenu::dismissAllActiveMenus();
    otherDialog.exitModalState (0);
    pumpMessages (40);
    otherWindow.reset();
    otherProcessor->editorBeingDeleted (other.get());
    other.reset();
}

}   // namespace editorWindowTest
