#pragma once
// The instrument's editor window. It holds no model of its own: it hosts the musical view (which owns the
// controller panel), the floating lyric panel, the pitch editor, three visibility toggles and the export button,
// and follows the UI-state keys between its two layouts: the compact one (the docked panel alone, a fixed size)
// and the visualize one (a resizable window with the musical view and the floating panels). In the framework's
// standalone window it installs the developer menu bar.
#include "plugin/editor/GLMusicalView.h"
#include "plugin/editor/LyricEditorView.h"
#include "plugin/editor/PitchEditorView.h"
#include "plugin/editor/platform/WindowEventDrain.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/UiStateKeys.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RozovArAudioProcessor;

class RozovArAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public juce::Timer,
                                    public juce::Value::Listener,
                                    public juce::AsyncUpdater
{
public:
    /** The developer menus of the standalone window: "Menu" and "Debug". The window only refers to it; the editor
        owns it and takes it out of the window before it goes. */
    class StandaloneWrapperMenuBarModel : public juce::MenuBarModel
    {
    public:
        explicit StandaloneWrapperMenuBarModel (RozovArAudioProcessorEditor& editor);
        ~StandaloneWrapperMenuBarModel() override;
        juce::StringArray getMenuBarNames() override;
        juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
        void menuItemSelected (int, int) override {}

    private:
        RozovArAudioProcessorEditor& editor;
    };

    /** Hands the musical view's scroll ranges to the pitch editor. */
    class MusicalViewScrollPositionTransfer : public juce::ScrollBar::Listener
    {
    public:
        ~MusicalViewScrollPositionTransfer() override = default;
        void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

        std::function<void()> onScrollRangesChanged;
        juce::Range<double> horizontalTotalRange, horizontalVisibleRange, verticalTotalRange, verticalVisibleRange;
    };

    explicit RozovArAudioProcessorEditor (RozovArAudioProcessor& processor);
    ~RozovArAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void parentSizeChanged() override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override;
    void valueChanged (juce::Value& value) override;
    void handleAsyncUpdate() override;

    static constexpr int defaultWidth = 960, defaultHeight = 500;
    static constexpr int minimumWidth = 800, minimumHeight = 500, maximumWidth = 1920, maximumHeight = 1080;

    RozovArAudioProcessor& getProcessor() const noexcept { return processor; }
    GLMusicalView& getMusicalView() noexcept { return musicalView; }
    QO::LyricEditorView& getLyricEditorView() noexcept { return *lyricEditorView; }
    QO::PitchEditorView& getPitchEditorView() noexcept { return *pitchEditorView; }
    juce::ImageButton& getMainControllerToggle() noexcept { return *mainControllerToggle; }
    juce::ImageButton& getLyricEditorToggle() noexcept { return *lyricEditorToggle; }
    juce::ImageButton& getPitchEditorToggle() noexcept { return *pitchEditorToggle; }
    juce::Label& getMainControllerLabel() noexcept { return *mainControllerLabel; }
    juce::Label& getLyricEditorLabel() noexcept { return *lyricEditorLabel; }
    juce::Label& getPitchEditorLabel() noexcept { return *pitchEditorLabel; }
    juce::ImageButton& getExportButton() noexcept { return *exportButton; }
    juce::Component& getPopupMenuParent() noexcept { return *popupMenuParent; }
    StandaloneWrapperMenuBarModel* getMenuBarModel() const noexcept { return menuBarModel.get(); }
    bool wasShowing() const noexcept { return hasBeenShowing; }

private:
    /** Follows the moves of the two floating panels for the editor, which keeps them apart. */
    class PanelKeeper : public juce::ComponentListener
    {
    public:
        explicit PanelKeeper (RozovArAudioProcessorEditor& e)
            : editor (e)
        {
        }
        void componentMovedOrResized (juce::Component& c, bool, bool) override { editor.keepLyricPanelClear (&c); }
        void componentVisibilityChanged (juce::Component&) override { editor.keepLyricPanelClear (nullptr); }

    private:
        RozovArAudioProcessorEditor& editor;
    };

    /** Follows the standalone window's moves and size changes: each one the framework makes writes the window's
        size hints without its limits, so the editor gives them again. */
    class WindowLimitsKeeper : public juce::ComponentListener
    {
    public:
        explicit WindowLimitsKeeper (RozovArAudioProcessorEditor& e)
            : editor (e)
        {
        }
        void componentMovedOrResized (juce::Component&, bool, bool) override
        {
            editor.refreshStandaloneWindowLimitsSoon();
        }

    private:
        RozovArAudioProcessorEditor& editor;
    };

    void updateVisualizeMode();
    void layoutVisibleViews();
    /** In the visual layout, while both panels show, the two floating panels never overlap: a panel
        dragged onto the other pushes it along, up to the window's edge, where the pushed lyric panel stops the
        controller; the lyric panel dragged onto the controller stops beside it. After a resize (`moved` null) the
        lyric panel goes to the nearest place clear of the controller, or behind it where the window has no room
        for both apart. A place this gives the lyric panel follows the placement rule below. */
    void keepLyricPanelClear (const juce::Component* moved);

    // Placement rule. Where the editor places a floating panel itself (the window's size changed, or the lyric
    // panel has to leave the controller), the panel covers none of the tools shown over the view, and the lyric
    // panel nothing of the controller: it goes to the place nearest the one it had (or the user gave it) that
    // covers nothing, inside the window. Where the window has no such place, the controller, which cannot be made
    // smaller, stands out past the window's right or bottom edge as little as it can, and the lyric panel is made
    // shorter, by whole lines and no fewer than three, to the tallest height that has such a place; where even
    // that finds none, the panels keep the places they would have had otherwise. A place the user drags a panel
    // to is the user's.

    /** The tools over the musical view that a panel the editor places never covers, in the view's coordinates:
        the three toggles with their labels, the export button, the pitch editor's pencil and eraser, the view's
        follow switches with their labels, its zoom buttons and its copy button; those shown. */
    std::vector<juce::Rectangle<int>> toolAreas();
    bool coversTool (juce::Rectangle<int> panel);
    /** The controller's place by the rule: `wanted` when it covers no tool. */
    juce::Rectangle<int> placeController (juce::Rectangle<int> wanted);
    /** The lyric panel's place by the rule, clear of the controller at `controllerBounds` (when it shows); at its
        full height where there is room. Empty where no height has a place. */
    std::optional<juce::Rectangle<int>> placeLyricPanel (juce::Rectangle<int> wanted,
                                                         juce::Rectangle<int> controllerBounds);
    /** Where the panels stand when the user last placed them (by a drag, a restore or their first place), and the
        editor's area then. A resize puts them there again, kept inside the window as a shrink by hand does: a
        window made smaller and then larger again gives the panels back their places. */
    void rememberPanelPlaces();
    /** The standalone window's size limits are the editor's with the window's border: the window manager learns
        them, so a resize from outside stays within them. */
    void limitStandaloneWindowSize();
    /** Tells the window manager the window's limits again once the current call is over. */
    void refreshStandaloneWindowLimitsSoon();
    bool isVisualizeMode() const;
    juce::DocumentWindow* findStandaloneWindow() const;
    void setupVisibilityControl (juce::ImageButton& toggle, juce::Label& label, const juce::String& text,
                                 const QO::EditorStateKey& key);
    /** Ends the modal components inside this editor (its dialogs and the menus parented inside it), topmost
        first; another editor's stay open. */
    void endModalStateInside();

    RozovArAudioProcessor& processor;
    juce::Typeface::Ptr typeface;
    GLMusicalView musicalView;
    juce::Value isEnableVisualize, isShowLoadingMessage, editorWidthOnVisualizeMode, editorHeightOnVisualizeMode;
    bool hasBeenShowing = false;
    std::unique_ptr<StandaloneWrapperMenuBarModel> menuBarModel;
    std::unique_ptr<QO::LookAndFeel_QO> lookAndFeel;
    juce::Value isShowAlertComponent, isEnteredInteractiveState, isShownDataUseAgreementDialog;
    std::unique_ptr<juce::ImageButton> mainControllerToggle;
    std::unique_ptr<juce::Label> mainControllerLabel;
    juce::Value isEnableMainControllerVisibilityControl, isShowMainControllerVisibilityControl,
        isShowMainControllerOnVisualizeMode;
    std::unique_ptr<QO::LyricEditorView> lyricEditorView;
    std::unique_ptr<juce::ImageButton> lyricEditorToggle;
    std::unique_ptr<juce::Label> lyricEditorLabel;
    juce::Value isEnableLyricEditorVisibilityControl, isShowLyricEditorVisibilityControl,
        isShowLyricEditorOnVisualizeMode;
    std::unique_ptr<QO::PitchEditorView> pitchEditorView;
    std::unique_ptr<juce::ImageButton> pitchEditorToggle;
    std::unique_ptr<juce::Label> pitchEditorLabel;
    juce::Value isEnablePitchEditorVisibilityControl, isShowPitchEditorVisibilityControl,
        isShowPitchEditorOnVisualizeMode;
    std::unique_ptr<MusicalViewScrollPositionTransfer> scrollPositionTransfer;
    juce::Value isIgnoreFollowFlag;
    std::unique_ptr<juce::ImageButton> exportButton;
    juce::Value isShowButtonExportQOFOnVisualizeMode;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::shared_ptr<juce::Component> popupMenuParent;
    PanelKeeper panelKeeper { *this };
    bool keepingPanels = false;
    /** Both panels' bounds when the editor last looked: which side of the controller the lyric panel stood on. */
    juce::Rectangle<int> lastLyricBounds, lastControllerBounds;
    /** The editor's area at its last resize: what a shrink keeps the panels inside of. */
    juce::Rectangle<int> lastLayoutBounds;
    /** The panels' places as the user left them, and the editor's area then (see rememberPanelPlaces). */
    juce::Rectangle<int> controllerPlace, lyricPlace, placesArea;
    /** Set while the editor itself moves the panels to fit the window: those moves are not the user's places. */
    bool fittingPanels = false;
    /** The window size below the editor's that the editor last asked the window to leave; a window manager that
        gives the same size again is not asked again. */
    juce::Rectangle<int> refusedParentSize;
    bool windowLimitsPending = false;
    int windowLimitsCheckMs = 0;   // time since the window's limits were last looked at
    WindowLimitsKeeper windowLimitsKeeper { *this };
    juce::Component::SafePointer<juce::Component> watchedWindow;
    /** Input that another call read from the window system while the loop was not looking is handled while the
        editor is open (the render thread reads it as it draws). */
    QO::WindowEventDrain windowEventDrain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RozovArAudioProcessorEditor)
};
