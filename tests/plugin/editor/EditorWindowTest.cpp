// The editor window: its two layouts driven by the keys and by clicks on its toggles, the floating panel dragged
// in the visual layout, what closing saves and ends, the trees' keys after an editor's life, and 200 opens and
// closes beside a running audio thread. Input through the window's peer.
#include "plugin/editor/PitchEditorModel.h"
#include "plugin/editor/RozovArAudioProcessorEditor.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/RealInput.h"
#include "ui/BoundsText.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <thread>

using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;

namespace
{
class EditorWindow : public ::testing::Test
{
protected:
    EditorWindow()
    {
        processor = qotest::makeProcessor();
        pumpMessages (50);
        setKey (Keys::isShownDataUseAgreementDialog, false);
    }
    ~EditorWindow() override { close(); }

    void open (bool show = true)
    {
        editor.reset (dynamic_cast<RozovArAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        if (show)
        {
            const bool onScreen = path == qotest::TestWindow::Path::xServer;
            window = std::make_unique<qotest::TestWindow> (*editor, path, onScreen ? juce::Point<int> { 20, 20 }
                                                                                   : juce::Point<int>());
            input = std::make_unique<qotest::RealInput> (*editor, path);
        }
        pumpMessages (40);
    }

    void close()
    {
        input.reset();
        window.reset();
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pumpMessages (10);
    }

    juce::ValueTree& state() const { return processor->getEditorStateTree(); }
    void setKey (const QO::EditorStateKey& key, const juce::var& value)
    {
        QO::UiState::write (state(), key, value);
        pumpMessages (40);
    }
    juce::var key (const QO::EditorStateKey& k) const { return state()[k.name]; }

    ControllerComponent& controller() const { return editor->getMusicalView().getController(); }

    /** The colour at the centre of a toggle's picture, drawn by the framework's software renderer. */
    static juce::Colour centreOf (juce::Component& toggle)
    {
        const auto image = toggle.createComponentSnapshot (toggle.getLocalBounds(), false, 1.0f);
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    }
    static bool isLight (juce::Colour c) { return c.getBrightness() > 0.8f && c.getAlpha() == 0xff; }

    qotest::ScopedUserFolder user;
    qotest::ScopedQuietAnalytics quiet;
    qotest::ScopedDataUseAnswer answered { true, false };
    std::unique_ptr<RozovArAudioProcessor> processor;
    std::unique_ptr<RozovArAudioProcessorEditor> editor;
    std::unique_ptr<qotest::TestWindow> window;
    std::unique_ptr<qotest::RealInput> input;
    /** Where shown editors stand and take their input: through their peer, off the screen, unless a test needs the
        screen itself. */
    qotest::TestWindow::Path path = qotest::TestWindow::Path::peer;
};

/** What a process holds that an editor's life may leak. */
struct ProcessHoldings
{
    size_t heapInUse = 0;
    int threads = 0, openFiles = 0, desktopComponents = 0, loadingClients = 0;

    static int entriesOf (const char* folder)
    {
        return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }
    static ProcessHoldings now (RozovArAudioProcessor& processor)
    {
        return { mallinfo2().uordblks, entriesOf ("/proc/self/task"), entriesOf ("/proc/self/fd"),
                 juce::Desktop::getInstance().getNumComponents(), processor.getLoadingService().getNumClients() };
    }
};
}   // namespace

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
        for (const auto* k :
             { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl,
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

TEST_F (EditorWindow, EveryTreeHoldsExactlyTheTableKeysInOrderBeforeAndAfterAnEditor)
{
    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        const std::pair<juce::ValueTree, const std::vector<const QO::EditorStateKey*>*> trees[] = {
            { processor->getEditorStateTree(), &QO::UiState::editorKeys() },
            { processor->getEditorStateTree().getChildWithName (QO::UiStateTrees::logMessage),
              &QO::UiState::logMessageKeys() },
            { processor->getLyricEditorStateTree(), &QO::UiState::lyricEditorKeys() },
            { processor->getPitchEditorStateTree(), &QO::UiState::pitchEditorKeys() },
        };
        for (const auto& [tree, keys] : trees)
        {
            SCOPED_TRACE (tree.getType().toString());
            ASSERT_TRUE (tree.isValid());
            ASSERT_EQ (tree.getNumProperties(), (int) keys->size());
            for (int i = 0; i < tree.getNumProperties(); ++i)
            {
                const auto& k = *(*keys)[(size_t) i];
                EXPECT_EQ (tree.getPropertyName (i), k.name);
                const auto& v = tree[k.name];
                EXPECT_EQ (v.isBool(), k.defaultValue.isBool()) << k.name.toString();
                EXPECT_EQ (v.isInt(), k.defaultValue.isInt()) << k.name.toString();
                EXPECT_EQ (v.isDouble(), k.defaultValue.isDouble()) << k.name.toString();
                EXPECT_EQ (v.isString(), k.defaultValue.isString()) << k.name.toString();
            }
        }
        const auto root = processor->getEditorStateTree();
        ASSERT_EQ (root.getNumChildren(), 3);
        EXPECT_EQ (root.getChild (0).getType(), QO::UiStateTrees::logMessage);
        EXPECT_EQ (root.getChild (1), processor->getLyricEditorStateTree());
        EXPECT_EQ (root.getChild (2), processor->getPitchEditorStateTree());
        EXPECT_EQ (processor->getLyricEditorStateTree(), processor->getLyricEditorModel().getState())
            << "the lyric tree is the model's own";
        EXPECT_EQ (processor->getPitchEditorStateTree(), processor->getPitchEditorModel().getStateTree())
            << "the pitch tree is the model's own";
    };
    check ("fresh");
    open();
    for (const auto* k : { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnablePitchEditorVisibilityControl })
        setKey (*k, true);
    setKey (Keys::isEnableVisualize, false);
    setKey (Keys::isEnableVisualize, true);
    close();
    check ("after an editor opened and closed");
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

TEST_F (EditorWindow, TwoHundredOpensAndClosesBesideRunningAudioLeaveNothingBehind)
{
    processor->prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<size_t> allocations { 0 }, locks { 0 }, blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (64);
        qotest::ScopedAllocationCount allocationCount;
        qotest::ScopedLockCount lockCount;
        lockCount.allow (&processor->getMidiCommandQueue().getLock());
        lockCount.allow (&processor->getGuideToneStage().getSynthesizerLock());
        while (! stop.load())
        {
            processor->processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        allocations = allocationCount.allocations() + allocationCount.deallocations();
        locks = lockCount.lockAttempts() + lockCount.conditionWaits();
    });

    std::vector<ProcessHoldings> samples;
    for (int cycle = 0; cycle < 200; ++cycle)
    {
        open();
        ASSERT_TRUE (editor->isShowing());
        close();
        if (cycle >= 19)
            samples.push_back (ProcessHoldings::now (*processor));
    }
    // A thread that ends after the editor went (a build worker's or a loader's last job) may still be on its way
    // out when the last sample is taken: the count must come back to where it was after the warm-up, with the
    // audio thread still running as it was then.
    const auto threadsNow = [] { return ProcessHoldings::entriesOf ("/proc/self/task"); };
    const int baseThreads = samples.front().threads;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return threadsNow() <= baseThreads; }, qotest::kPatientWaitMs))
        << threadsNow() << " threads at the end against " << baseThreads << " after the warm-up";
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0u);
    EXPECT_EQ (allocations.load(), 0u) << "the audio thread allocates nothing";
    EXPECT_EQ (locks.load(), 0u) << "the audio thread takes no lock";

    // After 20 warm-up cycles the threads, open files, desktop components and the loading service's clients are
    // back where they were, and the heap in use has no upward trend. A shown editor's GL window holds 17 MB of the
    // driver's buffers (960 x 500, multisampled), which the driver kept when the framework closed the context while
    // its render thread still had it current; the bounds below catch one such window, or 20 KB a cycle.
    const auto& base = samples.front();
    const auto& last = samples.back();
    EXPECT_EQ (last.openFiles, base.openFiles);
    EXPECT_EQ (last.desktopComponents, base.desktopComponents);
    EXPECT_EQ (last.loadingClients, base.loadingClients);
    const auto heapOf = [] (const ProcessHoldings& h) { return (double) h.heapInUse; };
    const auto meanHeap = [&] (size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += heapOf (samples[i]);
        return sum / (double) (to - from);
    };
    ASSERT_GE (samples.size(), 101u);
    const size_t lastHundred = samples.size() - 100;
    const double megabyte = 1024.0 * 1024.0;
    EXPECT_LT (heapOf (last) - heapOf (base), 4.0 * megabyte)
        << "heap in use " << base.heapInUse << " after the warm-up, " << last.heapInUse << " at the end";
    EXPECT_LT (heapOf (last) - heapOf (samples[lastHundred]), 2.0 * megabyte) << "over the last 100 cycles";
    EXPECT_LT (meanHeap (lastHundred + 50, samples.size()) - meanHeap (lastHundred, lastHundred + 50), 1.0 * megabyte)
        << "the later half of the last 100 cycles against the earlier";
}
