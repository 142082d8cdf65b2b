/*
 * Builds the plugin's editor around one musical view that holds the lyric and pitch panels and
 * their toggles, and switches it between a resizable visual layout and a fixed compact one. The
 * display state lives in the processor's editor state tree. Value members are bound to its
 * properties, so a toggle click only writes the tree, and valueChanged answers by laying the views
 * out or scheduling a switch of layout. A change of size runs from resized() through the placing
 * helpers to keepLyricPanelClear, which settles where the two floating panels stand. In the
 * standalone wrapper the editor also gives its window a look, a menu bar and size limits, and
 * posts work to the message queue where it has to follow the current call.
 */
#include "plugin/editor/RozovArAudioProcessorEditor.h"

#include "plugin/DeveloperMenu.h"
#include "plugin/ProcessWideState.h"
#include "plugin/QOFExport.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/LyricEditorModel.h"
#include "plugin/editor/PitchEditorCommandTarget.h"
#include "plugin/editor/PitchEditorModel.h"
#include "plugin/editor/platform/WindowSizeHints.h"
#include "ui/BoundsText.h"
#include "ui/PanelPlacement.h"
#include "ui/ResourceImage.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <utility>

namespace
{
namespace Keys = QO::UiStateKeys;

// About 30 ticks a second. timerCallback adds this same constant up to time its slower check, so
// the two stay in step when it is changed.
constexpr int timerIntervalMs = 33;
constexpr int tooltipDelayMs = 700;
// labelWidth is also the first width of a lyric panel that has no bounds yet, so changing it moves
// more than the labels.
constexpr int controlSize = 14, controlY = 14, labelWidth = 86;

using QO::resourceImage;

}   // namespace

//==============================================================================
RozovArAudioProcessorEditor::StandaloneWrapperMenuBarModel::StandaloneWrapperMenuBarModel (RozovArAudioProcessorEditor& e)
    : editor (e)
{
}

RozovArAudioProcessorEditor::StandaloneWrapperMenuBarModel::~StandaloneWrapperMenuBarModel() = default;

juce::StringArray RozovArAudioProcessorEditor::StandaloneWrapperMenuBarModel::getMenuBarNames()
{
    return DeveloperMenuBar::getMenuBarNames();
}

juce::PopupMenu RozovArAudioProcessorEditor::StandaloneWrapperMenuBarModel::getMenuForIndex (int index,
                                                                                             const juce::String&)
{
    // The model reaches the processor through its editor reference, so it must be off the window's
    // menu bar before the editor goes; the editor's destructor sees to that.
    return DeveloperMenuBar::getMenuForIndex (editor.getProcessor(), index);
}

//==============================================================================
void RozovArAudioProcessorEditor::MusicalViewScrollPositionTransfer::scrollBarMoved (juce::ScrollBar* bar, double)
{
    // The position passed in is not used, as the bar's current range holds it together with the
    // visible length. A call replaces the ranges of one axis and leaves the other at its last
    // values, so the callback can read all four members after either bar moves.
    const juce::Range<double> total (bar->getMinimumRangeLimit(), bar->getMaximumRangeLimit());
    const auto visible = bar->getCurrentRange();
    if (bar->isVertical())
    {
        verticalTotalRange = total;
        verticalVisibleRange = visible;
    }
    else
    {
        horizontalTotalRange = total;
        horizontalVisibleRange = visible;
    }
    if (onScrollRangesChanged)
        onScrollRangesChanged();
}

//==============================================================================
RozovArAudioProcessorEditor::RozovArAudioProcessorEditor (RozovArAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , typeface (QO::TypefaceRegistry::getInstance()->getTypeface (2))
    , musicalView (p, &p, typeface)
{
    // Made before the labels are set up, because setupVisibilityControl hands them this pointer
    // directly.
    lookAndFeel = std::make_unique<QO::LookAndFeel_QO>();
    mainControllerToggle = std::make_unique<juce::ImageButton>();
    mainControllerLabel = std::make_unique<juce::Label>();
    lyricEditorView = std::make_unique<QO::LyricEditorView> (p.getLyricEditorModel(), typeface);
    lyricEditorToggle = std::make_unique<juce::ImageButton>();
    lyricEditorLabel = std::make_unique<juce::Label>();
    pitchEditorView = std::make_unique<QO::PitchEditorView> (p.getPitchEditorModel(), p.getPitchEditorCommandTarget());
    pitchEditorToggle = std::make_unique<juce::ImageButton>();
    pitchEditorLabel = std::make_unique<juce::Label>();
    scrollPositionTransfer = std::make_unique<MusicalViewScrollPositionTransfer>();
    exportButton = std::make_unique<juce::ImageButton>();
    // With no parent the tooltip gets a desktop window of its own and is not clipped to the
    // editor.
    tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, tooltipDelayMs);
    popupMenuParent = std::make_shared<juce::Component> ("PopupMenuParent");

    // The default look serves components outside this editor's tree, such as the tooltip's desktop
    // window. The editor's own look, set next, reaches its children by inheritance.
    juce::LookAndFeel::setDefaultLookAndFeel (ProcessWideState::getDefaultLookAndFeel());
    setLookAndFeel (lookAndFeel.get());

    const auto exportOff = resourceImage ("qo_export_qof_off_png");
    const auto exportOn = resourceImage ("qo_export_qof_on_png");
    exportButton->setImages (false, true, true, exportOff, 1.0f, juce::Colours::transparentBlack, exportOn, 1.0f,
                             juce::Colours::transparentBlack, exportOn, 1.0f, juce::Colours::transparentBlack);
    // The click goes to the command manager, so there is no onClick here; the last argument lets
    // the button take its tooltip from the command.
    exportButton->setCommandToTrigger (&p.getCommandManager(), QO::exportQOFCommandId, true);

    setResizable (true, true);
    // setSize calls resized() at once, and that reaches into the toggles, labels, both panels, the
    // export button and the popup parent. All of them have to exist before this line.
    setSize (defaultWidth, defaultHeight);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setSize (defaultWidth, defaultHeight);
    addAndMakeVisible (musicalView);

    setupVisibilityControl (*mainControllerToggle, *mainControllerLabel, "Main Controller",
                            Keys::isShowMainControllerOnVisualizeMode);
    setupVisibilityControl (*lyricEditorToggle, *lyricEditorLabel, "Lyrics Editor", Keys::isShowLyricEditorOnVisualizeMode);
    setupVisibilityControl (*pitchEditorToggle, *pitchEditorLabel, "Pitch Editor", Keys::isShowPitchEditorOnVisualizeMode);
    musicalView.addAndMakeVisible (*mainControllerToggle);
    musicalView.addAndMakeVisible (*mainControllerLabel);
    musicalView.addAndMakeVisible (*lyricEditorToggle);
    musicalView.addAndMakeVisible (*lyricEditorLabel);
    // Added without being shown; layoutVisibleViews decides from the state tree when it appears.
    musicalView.addChildComponent (*lyricEditorView);

    const juce::Component::SafePointer<RozovArAudioProcessorEditor> safeThis (this);
    // The transfer object calls this for both scroll bars. The pitch view draws over the same area
    // as the musical view, so it is handed the ranges of both axes each time, whichever bar moved.
    scrollPositionTransfer->onScrollRangesChanged = [safeThis]
    {
        if (safeThis == nullptr)
            return;
        const auto& t = *safeThis->scrollPositionTransfer;
        safeThis->pitchEditorView->setViewRange (
            { t.horizontalTotalRange, t.horizontalVisibleRange, t.verticalTotalRange, t.verticalVisibleRange });
    };
    musicalView.getHorizontalScrollBar().addListener (scrollPositionTransfer.get());
    musicalView.getVerticalScrollBar().addListener (scrollPositionTransfer.get());

    // Index 0 is the back of the z-order. The view goes in after the label and so lands behind it,
    // and both lie behind the children added before. The pitch view fills the whole editor and
    // would otherwise cover the toggles and the lyric panel.
    musicalView.addChildComponent (*pitchEditorLabel, 0);
    musicalView.addChildComponent (*pitchEditorView, 0);
    pitchEditorLabel->setVisible (true);
    musicalView.addAndMakeVisible (*pitchEditorToggle);
    pitchEditorView->setPopupMenuParent (popupMenuParent);
    // Starts the view with empty ranges; real ones arrive with the first scroll bar callback.
    pitchEditorView->setViewRange ({});

    musicalView.addChildComponent (*exportButton);
    popupMenuParent->setAlwaysOnTop (true);
    // It lies over the whole editor, so its own area lets clicks through to what is below, while
    // menus placed inside it still receive theirs.
    popupMenuParent->setInterceptsMouseClicks (false, true);
    popupMenuParent->setVisible (true);
    musicalView.addChildComponent (*popupMenuParent);

    // isShowLoadingMessage is bound below but not listened to: timerCallback writes it and no
    // layout here depends on it. The destructor repeats this list, and a Value added here has to
    // be added there too.
    for (auto* v : { &isEnableVisualize, &editorWidthOnVisualizeMode, &editorHeightOnVisualizeMode,
                     &isShowMainControllerOnVisualizeMode, &isShowLyricEditorOnVisualizeMode,
                     &isShowPitchEditorOnVisualizeMode, &isIgnoreFollowFlag, &isEnableMainControllerVisibilityControl,
                     &isShowMainControllerVisibilityControl, &isEnableLyricEditorVisibilityControl,
                     &isShowLyricEditorVisibilityControl, &isEnablePitchEditorVisibilityControl,
                     &isShowPitchEditorVisibilityControl, &isEnteredInteractiveState, &isShowAlertComponent,
                     &isShowButtonExportQOFOnVisualizeMode, &isShownDataUseAgreementDialog })
        v->addListener (this);

    // referTo calls a Value's listeners at once, so valueChanged already runs inside this loop.
    // The first binding posts an async update, and several later ones lay the views out while
    // others are still unbound. The updateVisualizeMode call further down sets the state again
    // with all of them bound.
    auto& tree = p.getEditorStateTree();
    for (auto [value, key] : std::initializer_list<std::pair<juce::Value*, const QO::EditorStateKey*>> {
             { &isEnableVisualize, &Keys::isEnableVisualize },
             { &editorWidthOnVisualizeMode, &Keys::editorWidthOnVisualizeMode },
             { &editorHeightOnVisualizeMode, &Keys::editorHeightOnVisualizeMode },
             { &isShowMainControllerOnVisualizeMode, &Keys::isShowMainControllerOnVisualizeMode },
             { &isShowLyricEditorOnVisualizeMode, &Keys::isShowLyricEditorOnVisualizeMode },
             { &isShowPitchEditorOnVisualizeMode, &Keys::isShowPitchEditorOnVisualizeMode },
             { &isIgnoreFollowFlag, &Keys::isIgnoreFollowFlag },
             { &isShowLoadingMessage, &Keys::isShowLoadingMessage },
             { &isEnableMainControllerVisibilityControl, &Keys::isEnableMainControllerVisibilityControl },
             { &isShowMainControllerVisibilityControl, &Keys::isShowMainControllerVisibilityControl },
             { &isEnableLyricEditorVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl },
             { &isShowLyricEditorVisibilityControl, &Keys::isShowLyricEditorVisibilityControl },
             { &isEnablePitchEditorVisibilityControl, &Keys::isEnablePitchEditorVisibilityControl },
             { &isShowPitchEditorVisibilityControl, &Keys::isShowPitchEditorVisibilityControl },
             { &isEnteredInteractiveState, &Keys::isEnteredInteractiveState },
             { &isShowAlertComponent, &Keys::isShowAlertComponent },
             { &isShowButtonExportQOFOnVisualizeMode, &Keys::isShowButtonExportQOFOnVisualizeMode },
             { &isShownDataUseAgreementDialog, &Keys::isShownDataUseAgreementDialog } })
        value->referTo (tree.getPropertyAsValue (key->name, nullptr, false));

    // Attached after the bindings, so the panel moves made up to here are not reported to the
    // keeper, while those of the first updateVisualizeMode are.
    musicalView.getController().addComponentListener (&panelKeeper);
    lyricEditorView->addComponentListener (&panelKeeper);

    // Called directly instead of through the async update, so the editor already has the size of
    // its layout when the constructor returns and a host asks for it.
    updateVisualizeMode();
    startTimer (timerIntervalMs);
}

// Cuts the ways back into the editor while its members still exist: the timer, the pending update,
// the listeners and the window's pointers to objects the editor owns. Only then is the state
// saved, and the look-and-feel is released near the end because components hold plain references
// to it.
RozovArAudioProcessorEditor::~RozovArAudioProcessorEditor()
{
    stopTimer();
    if (auto* window = watchedWindow.getComponent())
        window->removeComponentListener (&windowLimitsKeeper);
    // A switch of layout may still be waiting from valueChanged; it must not run on an editor that
    // is being taken apart.
    cancelPendingUpdate();
    musicalView.getController().removeComponentListener (&panelKeeper);
    lyricEditorView->removeComponentListener (&panelKeeper);

    // The window is found through the parent chain, so this part runs only while the editor still
    // sits inside it. The window can outlive the editor and would keep pointers to the menu model
    // and the look.
    if (auto* window = findStandaloneWindow())
    {
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
        // A menu bar that shows some other model is left in place; only the one built on this
        // editor's model is taken away.
        if (menuBarModel != nullptr && bar != nullptr && bar->getModel() == menuBarModel.get())
            window->setMenuBar (nullptr);
        if (&window->getLookAndFeel() == lookAndFeel.get())
            window->setLookAndFeel (nullptr);
    }

    scrollPositionTransfer->onScrollRangesChanged = nullptr;
    musicalView.getHorizontalScrollBar().removeListener (scrollPositionTransfer.get());
    musicalView.getVerticalScrollBar().removeListener (scrollPositionTransfer.get());
    // The listeners come off before the size is written below, so that write cannot come back
    // through valueChanged.
    for (auto* v : { &isEnableVisualize, &editorWidthOnVisualizeMode, &editorHeightOnVisualizeMode,
                     &isShowMainControllerOnVisualizeMode, &isShowLyricEditorOnVisualizeMode,
                     &isShowPitchEditorOnVisualizeMode, &isIgnoreFollowFlag, &isEnableMainControllerVisibilityControl,
                     &isShowMainControllerVisibilityControl, &isEnableLyricEditorVisibilityControl,
                     &isShowLyricEditorVisibilityControl, &isEnablePitchEditorVisibilityControl,
                     &isShowPitchEditorVisibilityControl, &isEnteredInteractiveState, &isShowAlertComponent,
                     &isShowButtonExportQOFOnVisualizeMode, &isShownDataUseAgreementDialog })
        v->removeListener (this);

    // In the compact layout the editor has the controller's size. Writing that here would lose the
    // size the visual layout is to come back to.
    if (isVisualizeMode())
    {
        auto& tree = processor.getEditorStateTree();
        QO::UiState::write (tree, Keys::editorWidthOnVisualizeMode, getWidth());
        QO::UiState::write (tree, Keys::editorHeightOnVisualizeMode, getHeight());
    }
    // An editor that was made and deleted without ever being on screen does not ask the processor
    // to save.
    if (hasBeenShowing)
        processor.saveEditorState();

    // The labels were given the look one by one, so clearing it on the editor alone would leave
    // them pointing at an object about to be destroyed.
    for (juce::Component* c : { static_cast<juce::Component*> (mainControllerLabel.get()),
                                static_cast<juce::Component*> (lyricEditorLabel.get()),
                                static_cast<juce::Component*> (pitchEditorLabel.get()),
                                static_cast<juce::Component*> (exportButton.get()) })
        c->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    endModalStateInside();

}

// Ends modal states of the editor and of anything at any depth inside it, so that no modal entry
// keeps blocking input for a component that is going away. Modal components elsewhere are not
// touched.
void RozovArAudioProcessorEditor::endModalStateInside()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    // Ending a modal state takes it out of the active count and moves the next one to the same
    // index, so i advances only past those that stay. With three active and only the middle one
    // inside the editor, i goes to 1, ends that one, finds the former third at 1, steps to 2 and
    // stops, as two remain.
    for (int i = 0; i < modal.getNumModalComponents();)
    {
        auto* c = modal.getModalComponent (i);   // 0 is the topmost
        if (c != nullptr && (c == this || isParentOf (c)))
            c->exitModalState (0);
        else
            ++i;
    }
}

// Sets up one toggle with its label for one property of the state tree. A click flips only the
// property. The button's toggle state follows when valueChanged leads to layoutVisibleViews, so
// the tree remains the one source and a change from elsewhere shows the same way.
void RozovArAudioProcessorEditor::setupVisibilityControl (juce::ImageButton& toggle, juce::Label& label,
                                                          const juce::String& text, const QO::EditorStateKey& key)
{
    const auto off = resourceImage ("qo_visibility_off_png");
    const auto on = resourceImage ("qo_visibility_on_png");
    // An ImageButton draws its down image while it is toggled on, not just while it is pressed.
    // That is why the lit picture is given in the third place and the unlit one serves for both
    // normal and hover.
    toggle.setImages (false, true, true, off, 1.0f, juce::Colours::transparentBlack, off, 1.0f,
                      juce::Colours::transparentBlack, on, 1.0f, juce::Colours::transparentBlack);
    const juce::Component::SafePointer<RozovArAudioProcessorEditor> safeThis (this);
    // The key is kept by address, so it has to outlive the button. The keys passed in are
    // namespace-level objects, and a temporary would not do.
    const auto* keyPointer = &key;
    toggle.onClick = [safeThis, keyPointer]
    {
        if (safeThis == nullptr)
            return;
        auto& tree = safeThis->processor.getEditorStateTree();
        // A property that is not set reads as false, so the first click on it writes true.
        QO::UiState::write (tree, *keyPointer, ! (bool) tree[keyPointer->name]);
    };
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setLookAndFeel (lookAndFeel.get());
}

bool RozovArAudioProcessorEditor::isVisualizeMode() const
{
    // This is the requested mode and changes as soon as the tree does. musicalView.getLayoutMode()
    // follows only when updateVisualizeMode runs, so the two can differ for a moment, and code
    // that places the floating panels asks for both.
    return (bool) isEnableVisualize.getValue();
}

juce::DocumentWindow* RozovArAudioProcessorEditor::findStandaloneWindow() const
{
    // In a host the window belongs to the host, so null comes back and the window code of every
    // caller drops out here. The standalone wrapper also gives null until the editor has been
    // added to its window.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return nullptr;
    return findParentComponentOfClass<juce::StandaloneFilterWindow>();
}

// Called for each change along the parent chain, so every step has to stand being repeated. The
// order matters: the menu bar is installed first, because it adds to the border that the content
// size and the limits are reckoned from.
void RozovArAudioProcessorEditor::parentHierarchyChanged()
{
    if (isShowing())
        hasBeenShowing = true;

    auto* window = findStandaloneWindow();
    if (window == nullptr)
        return;
    // The editor's size as it is now: installing the menu bar lays the window out again, and a window that has
    // not taken its size yet squeezes its content, which the editor's limits then turn into the minimum size.
    const int width = getWidth(), height = getHeight();
    window->setLookAndFeel (lookAndFeel.get());
    // A window that already has a menu bar keeps it, so repeated calls neither rebuild the bar nor
    // replace the model it points to.
    if (window->getMenuBarComponent() == nullptr)
    {
        menuBarModel = std::make_unique<StandaloneWrapperMenuBarModel> (*this);
        window->setMenuBar (menuBarModel.get(), 0);
    }
    // The content area below the title and menu bars takes the editor's size, not the whole window.
    window->setContentComponentSize (width, height);
    // The listener changes over only when the window is a different one. A window deleted in the
    // meantime reads as null and needs no removal.
    if (watchedWindow.getComponent() != window)
    {
        if (auto* old = watchedWindow.getComponent())
            old->removeComponentListener (&windowLimitsKeeper);
        window->addComponentListener (&windowLimitsKeeper);
        watchedWindow = window;
    }
    limitStandaloneWindowSize();
}

void RozovArAudioProcessorEditor::parentSizeChanged()
{
    // A window made smaller than the editor from outside (a window manager that ignores the size limits, or a
    // resize request sent straight to the X server) has that size already; the editor keeps its own (its limits),
    // and the window is asked back to the size that shows all of it. A window manager that answers with the same
    // size again is not asked again.
    auto* window = findStandaloneWindow();
    auto* parent = getParentComponent();
    if (window == nullptr || parent == nullptr || ! window->isOnDesktop())
        return;
    // Asked for on each change of the window's size, also when the editor fits, since each such
    // change may have written the hints without the limits.
    refreshStandaloneWindowLimitsSoon();
    const auto parentArea = parent->getLocalBounds();
    // The editor's right and bottom edges are compared, not its width and height, so its offset
    // inside the parent counts too. Once all of it fits, the remembered size is cleared and the
    // same small size will be answered again if it returns.
    if (parentArea.getWidth() >= getRight() && parentArea.getHeight() >= getBottom())
    {
        refusedParentSize = {};
        return;
    }
    // If the editor ends at 1000 and the parent comes back 800 wide, the first call remembers that
    // area and asks for 1000. If the answer is the same area again, the call ends here, which
    // keeps the two from resizing each other without end.
    if (parentArea == refusedParentSize)
        return;
    refusedParentSize = parentArea;
    const juce::Component::SafePointer<RozovArAudioProcessorEditor> safeThis (this);
    // Posted so that the window is not resized from inside its own resize.
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis == nullptr)
            return;
        auto* w = safeThis->findStandaloneWindow();
        auto* p = safeThis->getParentComponent();
        // Measured again, as the size may have changed while the call waited. Each direction takes
        // the larger value: a parent of 800 by 900 around an editor of 1000 by 600 is asked to
        // become 1000 by 900, so spare height is kept.
        if (w != nullptr && p != nullptr
            && (p->getWidth() < safeThis->getRight() || p->getHeight() < safeThis->getBottom()))
            w->setContentComponentSize (std::max (p->getWidth(), safeThis->getRight()),
                                        std::max (p->getHeight(), safeThis->getBottom()));
    });
}

void RozovArAudioProcessorEditor::limitStandaloneWindowSize()
{
    auto* window = findStandaloneWindow();
    auto* own = getConstrainer();
    if (window == nullptr || own == nullptr || window->getConstrainer() == nullptr)
        return;
    // The framework's standalone window checks its sizes against the editor's limits, but tells the window
    // manager the limits of its own constrainer, which it never sets: without this any size would do.
    const auto border = window->getContentComponentBorder();
    // The window's limits are the editor's plus all that surrounds it. With side borders of 4
    // each, 50 above and 4 below, and the editor at 0,0, across is 8 and down is 54, so an editor
    // minimum of 600 by 400 becomes 608 by 454 for the window.
    const int across = border.getLeftAndRight() + getX(), down = border.getTopAndBottom() + getY();
    window->getConstrainer()->setSizeLimits (own->getMinimumWidth() + across, own->getMinimumHeight() + down,
                                             own->getMaximumWidth() + across, own->getMaximumHeight() + down);
    refreshStandaloneWindowLimitsSoon();
}

// Requests are merged: while one is waiting, further calls return at once, and a burst of size
// changes ends in a single write of the hints.
void RozovArAudioProcessorEditor::refreshStandaloneWindowLimitsSoon()
{
    // After the call that changes the window's size has returned: the framework's X11 layer, setting a window's
    // size, writes the window's size hints without the limits.
    if (std::exchange (windowLimitsPending, true))
        return;
    const juce::Component::SafePointer<RozovArAudioProcessorEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis == nullptr)
            return;
        // Cleared before the early returns below. If it stayed set after one of them, no later
        // request would ever be posted.
        safeThis->windowLimitsPending = false;
        auto* window = safeThis->findStandaloneWindow();
        // There is no peer until the window is on the desktop. Nothing is written then, and a
        // later request, such as the timer's, makes up for it.
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr)
            return;
        // A window that is not resizable keeps the size it has.
        const auto* limits = window->getConstrainer();
        // Equal minimum and maximum tell the window manager that the size is fixed.
        if (limits == nullptr || ! window->isResizable())
            QO::setWindowSizeLimits (*peer, window->getLocalBounds().getBottomRight(),
                                     window->getLocalBounds().getBottomRight());
        else
            QO::setWindowSizeLimits (*peer, { limits->getMinimumWidth(), limits->getMinimumHeight() },
                                     { limits->getMaximumWidth(), limits->getMaximumHeight() });
    });
}

// The Value passed in is a copy, so comparing addresses with the members would never match; the
// underlying source is compared instead.
void RozovArAudioProcessorEditor::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (isEnableVisualize))
    {
        // The switch resizes the editor and its window, so it waits until the current callback is
        // over. Several changes before it runs lead to one switch, made with the latest value.
        triggerAsyncUpdate();
        return;
    }
    // The stored width and height have no case here: a change to them from outside takes effect
    // the next time updateVisualizeMode reads them.
    for (auto* v : { &isEnteredInteractiveState, &isShowAlertComponent, &isEnableMainControllerVisibilityControl,
                     &isShowMainControllerVisibilityControl, &isEnableLyricEditorVisibilityControl,
                     &isShowLyricEditorVisibilityControl, &isEnablePitchEditorVisibilityControl,
                     &isShowPitchEditorVisibilityControl, &isShowMainControllerOnVisualizeMode,
                     &isShowLyricEditorOnVisualizeMode, &isShowPitchEditorOnVisualizeMode,
                     &isShowButtonExportQOFOnVisualizeMode, &isShownDataUseAgreementDialog })
        if (value.refersToSameSourceAs (*v))
        {
            layoutVisibleViews();
            return;
        }
}

void RozovArAudioProcessorEditor::handleAsyncUpdate()
{
    updateVisualizeMode();
}

void RozovArAudioProcessorEditor::updateVisualizeMode()
{
    auto& controller = musicalView.getController();
    // The framework's standalone window takes its resizability from the editor only when it is made: it follows
    // the layout here, so after a start in the compact layout the visual one gets the window's resizable border
    // too, whose repaint covers what the window gains (the window's own repaint of a resize stops at its old size).
    auto* window = findStandaloneWindow();
    if (isVisualizeMode())
    {
        // Read before anything is resized. The calls below can change the editor's size, and
        // resized() writes that size to these same properties, which would replace the stored size
        // before it was used.
        int w = (int) editorWidthOnVisualizeMode.getValue();
        int h = (int) editorHeightOnVisualizeMode.getValue();
        if (window != nullptr)
            window->setResizable (true, false);
        setResizable (true, true);
        setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
        // One side below its minimum resets both. A stored width of twice the minimum with a
        // height of 0 opens at the minimum width and height; a size never stored reads as 0 and
        // ends the same way.
        if (w < minimumWidth || h < minimumHeight)
        {
            w = minimumWidth;
            h = minimumHeight;
        }
        setSize (w, h);
        setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
        musicalView.setLayoutMode (2);
        // With no text there, the panel keeps the bounds resized() gave it. Restored after
        // setSize, so the placing done during the resize does not get the last word over the
        // stored place.
        const auto lyricBounds = lyricEditorView->boundsValue.toString();
        if (lyricBounds.isNotEmpty())
            lyricEditorView->setBounds (QO::boundsFromString (lyricBounds));
    }
    else
    {
        const int w = controller.getWidth(), h = controller.getHeight();
        // Equal limits hold the editor to the controller's size. They come before setSize, so the
        // visual layout's larger minimum no longer applies when the editor shrinks. On the way
        // into the visual layout the limits are likewise widened first.
        setResizeLimits (w, h, w, h);
        setSize (w, h);
        setResizable (false, false);
        if (window != nullptr)
            window->setResizable (false, false);
        musicalView.setLayoutMode (1);
    }
    // Has to follow setLayoutMode, since it reads the mode from the musical view.
    layoutVisibleViews();
    limitStandaloneWindowSize();
}

// Separates the lyric panel from the controller when they overlap in the visual layout, and
// records where both ended up. moved is the panel whose move led here, or null when a layout did;
// only a move can push the other panel along or be remembered as the user's choice.
void RozovArAudioProcessorEditor::keepLyricPanelClear (const juce::Component* moved)
{
    namespace Place = QO::PanelPlacement;
    // The setBounds calls below move panels that are being listened to; this stops such a move
    // from starting the work again halfway through. resized() uses the same flag while it places
    // both.
    if (keepingPanels)
        return;
    auto& controller = musicalView.getController();
    if (musicalView.getLayoutMode() == 2 && isVisualizeMode() && controller.isVisible() && lyricEditorView->isVisible()
        && lyricEditorView->getBounds().intersects (controller.getBounds()))
    {
        const juce::ScopedValueSetter<bool> busy (keepingPanels, true);
        const auto area = musicalView.getLocalBounds();
        auto lyric = lyricEditorView->getBounds(), panel = controller.getBounds();
        // The side comes from the bounds recorded at the end of the previous call. The current
        // ones already overlap and no longer tell where the lyric panel stood.
        const auto side = Place::sideOf (lastLyricBounds, lastControllerBounds);
        if (moved != nullptr && side != Place::Side::none)
        {
            // Kept on the side of the controller it stood on: pushed along by the controller, stopped by it.
            lyric = Place::movedInside (Place::besideOn (lyric, panel, side), area);
            // Still overlapping means the area's edge stopped the lyric panel. If the controller
            // was the one moved, it gives way and is set back beside the lyric panel; if the lyric
            // panel was moved, it looks for a clear place itself.
            if (lyric.intersects (panel))
            {
                if (moved == &controller)
                    panel = Place::besideOn (panel, lyric, Place::opposite (side));   // the window's edge holds it
                else
                    lyric = Place::clearOf (lyric, panel, area);
            }
        }
        else
        {
            lyric = Place::clearOf (lyric, panel, area);
        }
        // The steps above look only at the other panel and the area. This one also takes the tools
        // into account and may make the lyric panel shorter; when no place is found, the bounds
        // reached so far stand.
        if (lyric.intersects (panel) || coversTool (lyric))
            if (const auto placed = placeLyricPanel (lyric, panel))
                lyric = *placed;
        if (lyric.intersects (panel))
            lyricEditorView->toBehind (&controller);   // no room for both apart: the controller's switches stay usable
        lyricEditorView->setBounds (lyric);
        controller.setBounds (panel);
    }
    // Recorded also when nothing overlapped, because the next call needs the last arrangement to
    // tell the side.
    lastLyricBounds = lyricEditorView->getBounds();
    lastControllerBounds = controller.getBounds();
    // Moves made to fit a smaller window are left out, so the places the user chose survive the
    // shrinking.
    if (moved != nullptr && ! fittingPanels)
        rememberPanelPlaces();
}

// Collects the rectangles of the buttons and labels the floating panels should not cover, in the
// musical view's coordinates. It is worked out anew on each call, as the set changes with the
// toggles and the layout.
std::vector<juce::Rectangle<int>> RozovArAudioProcessorEditor::toolAreas()
{
    auto& palette = pitchEditorView->getPalette();
    const std::initializer_list<juce::Component*> tools {
        pitchEditorToggle.get(),
        pitchEditorLabel.get(),
        mainControllerToggle.get(),
        mainControllerLabel.get(),
        lyricEditorToggle.get(),
        lyricEditorLabel.get(),
        exportButton.get(),
        &palette.getPencilButton(),
        &palette.getEraserButton(),
        &musicalView.getVerticalFollowToggle(),
        &musicalView.getVerticalFollowLabel(),
        &musicalView.getHorizontalFollowToggle(),
        &musicalView.getHorizontalFollowLabel(),
        &musicalView.getVerticalZoomInButton(),
        &musicalView.getVerticalZoomOutButton(),
        &musicalView.getHorizontalZoomInButton(),
        &musicalView.getHorizontalZoomOutButton(),
        &musicalView.getCopyButton(),
    };
    std::vector<juce::Rectangle<int>> areas;
    for (auto* tool : tools)
    {
        bool shown = ! tool->getBounds().isEmpty();
        // Each parent up to the musical view has to be visible too, so a button inside a hidden
        // panel takes up no room. Visibility flags are read rather than isShowing(), which would
        // be false for all of them before the editor is on screen.
        for (auto* c = tool; shown && c != nullptr && c != &musicalView; c = c->getParentComponent())
            shown = c->isVisible();
        // The tools have different parents, so their bounds cannot be compared until they are
        // converted to one coordinate space.
        if (shown)
            areas.push_back (musicalView.getLocalArea (tool, tool->getLocalBounds()));
    }
    return areas;
}

bool RozovArAudioProcessorEditor::coversTool (juce::Rectangle<int> panel)
{
    for (const auto& tool : toolAreas())
        if (panel.intersects (tool))
            return true;
    return false;
}

// Leaves the controller where it is wanted unless it would cover a tool. The search may let it
// stand partly outside: at 300 by 200 up to 240 across and 160 down, which leaves 60 by 40 inside.
// With no clear place at all it stays where it was wanted.
juce::Rectangle<int> RozovArAudioProcessorEditor::placeController (juce::Rectangle<int> wanted)
{
    if (! coversTool (wanted))
        return wanted;
    // Standing out, a fifth of it stays inside, as a drag leaves it.
    const juce::Point<int> standOut (wanted.getWidth() - (int) (wanted.getWidth() * 0.2),
                                     wanted.getHeight() - (int) (wanted.getHeight() * 0.2));
    return QO::PanelPlacement::clearPlace (wanted, toolAreas(), musicalView.getLocalBounds(), standOut)
        .value_or (wanted);
}

// Finds a place for the lyric panel clear of the tools and the controller, giving up height where
// it must. The controller's bounds are passed in because keepLyricPanelClear asks about bounds it
// has not applied yet. The result is empty when even the shortest height finds no place, and the
// callers then keep their own bounds.
std::optional<juce::Rectangle<int>> RozovArAudioProcessorEditor::placeLyricPanel (juce::Rectangle<int> wanted,
                                                                                  juce::Rectangle<int> controllerBounds)
{
    using Lyrics = QO::LyricEditorView;
    constexpr int fewestLines = 3;
    auto obstacles = toolAreas();
    // A hidden controller is no obstacle, so the lyric panel may stand where it would be.
    if (musicalView.getController().isVisible())
        obstacles.push_back (controllerBounds);
    // Its full height is the one it is first given, the controller's (or its own where that is taller).
    const int full = std::max (wanted.getHeight(), ControllerComponent::designHeight);
    std::vector<int> heights { full };
    // After the full height come heights that end on a whole row. If the fixed part took 40, a row
    // 30 and full were 200, the loop would start at 160 / 30 = 5 lines and add 190, 160 and 130.
    // The comparison keeps a height equal to full from being tried twice.
    for (int lines = (full - Lyrics::heightShowingLines (0)) / Lyrics::rowHeight; lines >= fewestLines; --lines)
        if (Lyrics::heightShowingLines (lines) < full)
            heights.push_back (Lyrics::heightShowingLines (lines));
    // Tallest first, so the panel loses no more rows than the free space demands.
    for (const int height : heights)
        if (auto place =
                QO::PanelPlacement::clearPlace (wanted.withHeight (height), obstacles, musicalView.getLocalBounds()))
            return place;
    return {};
}

void RozovArAudioProcessorEditor::rememberPanelPlaces()
{
    // Only the floating layout's places: the compact one docks the controller in the corner.
    if (musicalView.getLayoutMode() != 2 || ! isVisualizeMode())
        return;
    // The three belong together: resized() fits the places to a new size starting from the area
    // they were left in.
    controllerPlace = musicalView.getController().getBounds();
    lyricPlace = lyricEditorView->getBounds();
    placesArea = musicalView.getLocalBounds();
}

// Applies the state tree to what is visible and enabled. Later blocks override earlier ones: first
// the toggles, then a disabled main control, then the interactive state or an alert, and last the
// agreement dialog. A new rule has to go in at its rank in this order.
void RozovArAudioProcessorEditor::layoutVisibleViews()
{
    auto& controller = musicalView.getController();
    const int mode = musicalView.getLayoutMode();
    const auto key = [] (const juce::Value& v) { return (bool) v.getValue(); };

    // The compact layout consists of the controller, so there it shows whatever its toggle says.
    controller.setVisible (mode == 2 ? key (isShowMainControllerOnVisualizeMode) : true);

    // The three toggles belong to the visual layout: in the compact one they would stand over the docked panel's
    // header, with nothing to show or hide.
    const bool visual = mode == 2;
    const bool mainEnabled = key (isEnableMainControllerVisibilityControl);
    for (juce::Component* c : { static_cast<juce::Component*> (mainControllerToggle.get()),
                                static_cast<juce::Component*> (mainControllerLabel.get()) })
    {
        c->setEnabled (mainEnabled);
        c->setVisible (visual && key (isShowMainControllerVisibilityControl));
    }
    // Set without notification, so updating the button from the tree does not act like a click.
    mainControllerToggle->setToggleState (key (isShowMainControllerOnVisualizeMode), juce::dontSendNotification);
    // With the control disabled the user could not bring a hidden controller back, so it is shown
    // even if the stored toggle is off.
    if (! mainEnabled)
        controller.setVisible (true);

    // An editor panel shows in the visual layout when its control is enabled and its toggle is on.
    const auto showPanel = [&] (juce::Component& view, juce::Button& toggle, juce::Component& label,
                                const auto& enabledKey, const auto& controlShownKey, const auto& shownKey)
    {
        const bool enabled = key (enabledKey);
        for (juce::Component* c : { static_cast<juce::Component*> (&toggle), &label })
        {
            c->setEnabled (enabled);
            c->setVisible (visual && key (controlShownKey));
        }
        // The panel follows the requested mode while its toggle and label follow the layout in
        // place; these can differ while a switch is waiting.
        view.setVisible (enabled && isVisualizeMode() && key (shownKey));
        toggle.setToggleState (key (shownKey), juce::dontSendNotification);
    };
    showPanel (*lyricEditorView, *lyricEditorToggle, *lyricEditorLabel, isEnableLyricEditorVisibilityControl,
               isShowLyricEditorVisibilityControl, isShowLyricEditorOnVisualizeMode);
    showPanel (*pitchEditorView, *pitchEditorToggle, *pitchEditorLabel, isEnablePitchEditorVisibilityControl,
               isShowPitchEditorVisibilityControl, isShowPitchEditorOnVisualizeMode);
    // valueChanged has no case for this key, so writing it here does not bring on another layout.
    QO::UiState::write (processor.getEditorStateTree(), Keys::isIgnoreFollowFlag, pitchEditorView->isVisible());

    exportButton->setVisible (mode == 2 && key (isShowButtonExportQOFOnVisualizeMode));

    const std::initializer_list<juce::Component*> controls {
        mainControllerToggle.get(), mainControllerLabel.get(), lyricEditorToggle.get(),
        lyricEditorLabel.get(),     pitchEditorToggle.get(),   pitchEditorLabel.get()
    };
    // Either state locks all six controls without hiding them and forces the controller into view,
    // over what its own toggle said above.
    if (key (isEnteredInteractiveState) || key (isShowAlertComponent))
    {
        for (auto* c : controls)
            c->setEnabled (false);
        controller.setVisible (true);
    }
    if (key (isShownDataUseAgreementDialog))
    {
        for (auto* c : controls)
            c->setVisible (false);
        lyricEditorView->setVisible (false);
        pitchEditorView->setVisible (false);
        exportButton->setVisible (false);
        controller.setVisible (true);
    }
    // Comes last because it depends on which panels ended up visible. Null marks the move as the
    // layout's own, so the result is not remembered as the user's.
    keepLyricPanelClear (nullptr);
}

void RozovArAudioProcessorEditor::resized()
{
    if (isVisualizeMode())
    {
        // The editor does not react to its own write of the size.
        editorWidthOnVisualizeMode.removeListener (this);
        editorHeightOnVisualizeMode.removeListener (this);
        auto& tree = processor.getEditorStateTree();
        QO::UiState::write (tree, Keys::editorWidthOnVisualizeMode, getWidth());
        QO::UiState::write (tree, Keys::editorHeightOnVisualizeMode, getHeight());
        editorWidthOnVisualizeMode.addListener (this);
        editorHeightOnVisualizeMode.addListener (this);
    }

    // Taken before the children are laid out; it is empty on the first call, which the fitting
    // step below treats as having no earlier size.
    const auto before = std::exchange (lastLayoutBounds, getLocalBounds());
    musicalView.setBounds (getLocalBounds());
    pitchEditorView->setBounds (getLocalBounds());

    // The tools first: the panels are placed clear of them.
    const auto placeControl = [] (juce::Component& toggle, juce::Label& label, int x)
    {
        toggle.setBounds (x, controlY, controlSize, controlSize);
        label.setBounds (x + 18, controlY, labelWidth, controlSize);
        label.setFont (label.getFont().withHeight (9.0f));
    };
    // The last number is the toggle's x, and its label starts 18 further right: 14 gives 32, 116
    // gives 134 and 230 gives 248.
    placeControl (*pitchEditorToggle, *pitchEditorLabel, 14);
    placeControl (*mainControllerToggle, *mainControllerLabel, 116);
    placeControl (*lyricEditorToggle, *lyricEditorLabel, 230);
    // Tied to the right edge: in an editor 1000 wide it runs from 964 to 984, leaving 16 free.
    exportButton->setBounds (getWidth() - 36, controlY, 20, controlSize);

    // A lyric panel with no place yet stands beside the floating panel, also when the editor opens compact.
    if (lyricEditorView->getWidth() <= 0 || lyricEditorView->getHeight() <= 0)
    {
        const auto panel = musicalView.floatingControllerBounds();
        lyricEditorView->setBounds (panel.getRight(), panel.getY(), labelWidth, panel.getHeight());
    }

    // A window made smaller keeps the floating panels inside it (a panel a drag left partly outside stays no
    // further out), and the lyric panel clear of the controller; made larger again, it gives them back the places
    // the user left them at. Sizes taken before the editor shows (its opening at the stored size) move nothing.
    if (isVisualizeMode() && musicalView.getLayoutMode() == 2 && isShowing() && ! before.isEmpty()
        && before != getLocalBounds())
    {
        auto& controller = musicalView.getController();
        // No place has been remembered yet, so the present bounds become the starting point,
        // paired with the size the editor had before this change.
        if (placesArea.isEmpty())
        {
            controllerPlace = controller.getBounds();
            lyricPlace = lyricEditorView->getBounds();
            placesArea = before;
        }
        // Marks the moves below as fitting, so they do not replace the remembered places. A panel
        // left at x 900 in a width of 1200 is moved in when the width drops to 800, and its stored
        // 900 is still there to return to at 1200.
        const juce::ScopedValueSetter<bool> fitting (fittingPanels, true);
        {
            // The inner block ends this guard before keepLyricPanelClear is called; with the flag
            // still set that call would return at once.
            const juce::ScopedValueSetter<bool> busy (keepingPanels, true);
            const auto area = getLocalBounds();
            // The controller is placed first, as the lyric panel is then placed clear of its new
            // bounds.
            controller.setBounds (placeController (QO::PanelPlacement::keptInside (controllerPlace, placesArea, area)));
            const auto lyric = QO::PanelPlacement::keptInside (lyricPlace, placesArea, area);
            lyricEditorView->setBounds (placeLyricPanel (lyric, controller.getBounds()).value_or (lyric));
        }
        keepLyricPanelClear (nullptr);
    }

    if (isVisualizeMode())
    {
        const juce::Component::SafePointer<RozovArAudioProcessorEditor> safeThis (this);
        // Runs the lyric panel's own constrainer over its bounds once this resize has finished. No
        // edge counts as being stretched, and the fitting flag keeps any correction from being
        // remembered as a move by the user.
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis == nullptr)
                return;
            auto& view = *safeThis->lyricEditorView;
            const juce::ScopedValueSetter<bool> fitting (safeThis->fittingPanels, true);
            view.getConstrainer().setBoundsForComponent (&view, view.getBounds(), false, false, false, false);
        });
    }

    popupMenuParent->setBounds (getLocalBounds());
    repaint();
}

void RozovArAudioProcessorEditor::timerCallback()
{
    // The framework writes the window's hints without the limits whenever it sets the window's size: at its first
    // showing, and also where no component moves (when it makes its paint image anew). The limits are looked at
    // twice a second and written again where they are gone.
    windowLimitsCheckMs += timerIntervalMs;
    // Fifteen ticks make 495 ms, so the check runs on the sixteenth, at a nominal 528 ms, and the
    // count starts again from 0.
    if (windowLimitsCheckMs >= 500)
    {
        windowLimitsCheckMs = 0;
        if (auto* window = findStandaloneWindow(); window != nullptr && window->isShowing())
            refreshStandaloneWindowLimitsSoon();
    }

    auto& engine = processor.getEngine();
    QO::UiState::write (processor.getEditorStateTree(), Keys::isShowLoadingMessage, engine.isBuilding());
    // The relaxed load is enough for a single number that is only displayed: no other data is read
    // on the strength of it, and the next tick brings a newer value.
    if (musicalView.isVisible())
        musicalView.setDisplayValues ((float) engine.getPlayTime(),
                                      engine.monitoredShiftedValue.load (std::memory_order_relaxed));
}
