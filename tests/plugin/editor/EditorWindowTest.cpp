// The editor window: its two layouts driven by the keys and by clicks on its toggles, the floating panel dragged
// in the visual layout, what closing saves and ends. Input through the window's peer.
#include "plugin/editor/PitchEditorModel.h"
#include "tests/plugin/editor/EditorWindowSupport.h"
#include "ui/BoundsText.h"
#include "ui/TypefaceRegistry.h"

#include <gtest/gtest.h>

namespace editorWindowTest
{
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;
using EditorWindow = qotest::EditorWindowFixture;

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
        { "compact", &Keys::isEnableVisualize, false, true, false, false, false, true, true },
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
    const auto enableControls = [&]
    {
        // What a loaded voice enables: the three toggles and the pitch editor with its tools; no follow, so the
        // view's ranges stay put between frames.
        for (const auto* k : { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl,
                               &Keys::isEnablePitchEditorVisibilityControl })
            setKey (*k, true);
        setKey (Keys::isEnableVerticalFollow, false);
        setKey (Keys::isEnableHorizontalFollow, false);
    };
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
    const auto settledGrab = [&]
    {
        // Two grabs some frames apart that agree: no frame begun before a change is still on its way.
        auto& view = editor->getMusicalView();
        juce::Image last;
        for (int attempt = 0; attempt < 40; ++attempt)
        {
            input->settle();
            const auto from = view.getFrameCount();
            pumpMessagesUntil ([&] { return view.getFrameCount() >= from + 3; }, 10000);
            auto grab = input->grab (*editor).createCopy();
            bool same = last.isValid();
            for (int y = 0; same && y < grab.getHeight(); ++y)
                for (int x = 0; same && x < grab.getWidth(); ++x)
                    same = grab.getPixelAt (x, y) == last.getPixelAt (x, y);
            if (same)
                return grab;
            last = grab;
        }
        ADD_FAILURE() << "the screen never settled";
        return last;
    };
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
    auto place = expectFloatingAtAndDrag (firstPlace, { 60, 70 });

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
