#pragma once
// The musical view: the editor's OpenGL piano roll of what the engine renders. It owns the context, the
// GL resources with the glyph atlas, the frame drawn on the context's render thread from one snapshot of the
// processor's data per frame, the frame pacing, the performance report and its overlay, and frame capture for
// tests; and, on the message thread, the controller panel floating over it or docked, the scroll bars, the zoom
// buttons, the follow switches, the wheel and the ranges kept in the editor state. The ranges it shows are
// guarded by viewRangeLock; the flags it reads while drawing are atomics set on the message thread.
#include "plugin/editor/ControllerComponent.h"
#include "plugin/editor/GLResources.h"
#include "ui/LookAndFeel_QO.h"
#include "ui/RoundLookAndFeels.h"
#include "ui/musicalview/FollowStep.h"
#include "ui/musicalview/FrameBuilder.h"
#include "ui/musicalview/MusicalViewData.h"
#include "ui/musicalview/PerformanceReport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class RozovArAudioProcessor;

class GLMusicalView : public juce::Component,
                      public juce::OpenGLRenderer,
                      public juce::ScrollBar::Listener,
                      public juce::Button::Listener,
                      public juce::Value::Listener,
                      public juce::ComponentListener
{
public:
    /** Sets the context up; the context is attached after the view's first paint, and the glyph atlas is built
        from the typeface's embedded font when the context is first made. Message thread. */
    GLMusicalView (RozovArAudioProcessor& processor, IMusicalViewDataSource* dataSource,
                   juce::ReferenceCountedObjectPtr<juce::Typeface> typeface);
    /** Detaches the context first, so the renderer has stopped and released its GL objects before anything it
        reads goes. */
    ~GLMusicalView() override;

    void mouseDown (const juce::MouseEvent&) override {}
    /** Zoom and scroll of time (no modifier, shift) and pitch (alt, alt and shift) through the scroll bars. */
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    /** Before the context is attached, the background a frame starts from, and the context's attachment asked
        for: a shown view's first paint comes from the message thread at once, and the GL driver's start, the
        context's making and its first frame follow it instead of holding it up. Once attached, nothing: the
        context draws the view. */
    void paint (juce::Graphics&) override;
    void resized() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void buttonClicked (juce::Button* button) override;
    void valueChanged (juce::Value& value) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    /** 2 floats the controller over the view at its stored bounds (at its first place, below the view's top
        controls, while none are stored), 1 docks it at the top-left corner; any other mode is only stored. */
    void setLayoutMode (int mode);
    /** Where the floating controller stands until the user moves it. */
    static juce::Rectangle<int> defaultControllerBounds();
    /** Where the controller floats in the visual layout: its stored bounds, else its first place. */
    juce::Rectangle<int> floatingControllerBounds() const;
    int getLayoutMode() const noexcept { return layoutMode; }
    /** New scroll limits and visible ranges from the current data, told to the bars' listeners later. */
    void resetScrollRanges();
    /** Moves the shown windows as following does, under viewRangeLock, leaving the bars and the keys to the next
        update. */
    void moveRanges (juce::Range<double> horizontal, juce::Range<double> vertical);
    /** The once-a-frame update: both bars set to the view's windows (the bars constrain them and report a change
        later) and the four range keys written. Message thread. */
    void updateScrollBarsFromRanges();
    /** The editor's timer: the play position (kept for display) and the pitch vertical follow centres on. */
    void setDisplayValues (float playSeconds, float pitchCents) noexcept;
    float getDisplayPlaySeconds() const noexcept { return displayPlaySeconds.load(); }
    /** Where the last frame drew the play head (seconds). */
    float getDrawnPlayPosition() const noexcept { return drawnPlayPosition.load(); }

    ControllerComponent& getController() const noexcept { return *controller; }
    juce::ScrollBar& getHorizontalScrollBar() const noexcept { return *horizontalScrollBar; }
    juce::ScrollBar& getVerticalScrollBar() const noexcept { return *verticalScrollBar; }
    /** The time and pitch windows the view shows (seconds; cents, bottom to top). */
    juce::Range<double> getHorizontalRange();
    juce::Range<double> getVerticalRange();

    juce::TextButton& getHorizontalZoomInButton() const noexcept { return *horizontalZoomInButton; }
    juce::TextButton& getHorizontalZoomOutButton() const noexcept { return *horizontalZoomOutButton; }
    juce::TextButton& getVerticalZoomInButton() const noexcept { return *verticalZoomInButton; }
    juce::TextButton& getVerticalZoomOutButton() const noexcept { return *verticalZoomOutButton; }
    juce::TextButton& getCopyButton() const noexcept { return *copyButton; }
    juce::ImageButton& getVerticalFollowToggle() const noexcept { return *verticalFollowToggle; }
    juce::ImageButton& getHorizontalFollowToggle() const noexcept { return *horizontalFollowToggle; }
    juce::Label& getVerticalFollowLabel() const noexcept { return *verticalFollowLabel; }
    juce::Label& getHorizontalFollowLabel() const noexcept { return *horizontalFollowLabel; }
    /** The keys whose values the view handled while no layout mode was set yet (its construction), in order. */
    const std::vector<juce::Identifier>& getKeysHandledBeforeLayout() const noexcept { return keysHandledBeforeLayout; }

    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    const GLResources& getGLResources() const noexcept { return glResources; }

    /** The performance report as text for the copy button. */
    std::string getReportText() const { return report.copyText(); }
    /** Puts the report text on the system clipboard. Message thread. */
    void copyReportToClipboard() const;
    const QO::MusicalView::PerformanceReport& getReport() const noexcept { return report; }
    /** Whether the developer overlay is on: read once, at construction. */
    bool isOverlayEnabled() const noexcept { return overlayEnabled; }

    /** Sets both visible ranges (seconds; cents, bottom to top) and the scroll bars to them, within the bars'
        limits. */
    void setViewRanges (juce::Range<double> horizontal, juce::Range<double> vertical);

    /** Asks the render thread to read its next drawn frame (before the children are painted over it); the image
        reaches the callback on the message thread. */
    void requestFrameCapture (std::function<void (const juce::Image&)> callback);

    /** Frames drawn while visualizing. */
    uint32_t getFrameCount() const noexcept { return drawnFrames.load(); }
    /** Every frame the context has rendered, a cleared one included. */
    uint32_t getRenderedFrameCount() const noexcept { return renderedFrames.load(); }
    /** Whether the view draws: its context attached and repainted at the display's rate. It does only while it is
        shown in the visual layout; in the compact layout, hidden or in a minimised window it has no context, and
        its children paint without it. Message thread. */
    bool isDrawing() const noexcept { return drawing; }
    /** Repaints a second the view paces itself to. */
    double getFrameRate() const noexcept { return frameRate; }

    std::atomic<bool> visualizeEnabled { true };
    std::atomic<bool> verticalFollowEnabled { false };
    std::atomic<bool> horizontalFollowEnabled { false };
    std::atomic<bool> followSuspended { false };
    std::atomic<float> verticalFollowOffset { 0.0f };

private:
    /** Brings the scroll bars and the range keys up to the view's ranges once per drawn frame; coalesced when the
        message thread falls behind, cancelled with the view. */
    class ScrollBarAsyncUpdater : public juce::AsyncUpdater
    {
    public:
        explicit ScrollBarAsyncUpdater (GLMusicalView& v)
            : view (v)
        {
        }
        ~ScrollBarAsyncUpdater() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { view.updateScrollBarsFromRanges(); }

    private:
        GLMusicalView& view;
    };

    /** Attaches the context once the view has painted without it, if it is still to draw; cancelled with the
        view. */
    class ContextAttacher : public juce::AsyncUpdater
    {
    public:
        explicit ContextAttacher (GLMusicalView& v)
            : view (v)
        {
        }
        ~ContextAttacher() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override
        {
            if (view.isToDraw() && view.openGLContext.getTargetComponent() == nullptr)
                view.openGLContext.attachTo (view);
        }

    private:
        GLMusicalView& view;
    };

    /** Brings the drawing up to whether the view is shown: after changes of the view's visibility or place, which
        arrive inside the framework's own notifications, and now and then, since a window system tells nothing when
        a window is minimised. Stopped with the view. */
    class ShownWatch : public juce::AsyncUpdater, private juce::Timer
    {
    public:
        explicit ShownWatch (GLMusicalView& v)
            : view (v)
        {
            startTimer (200);
        }
        ~ShownWatch() override
        {
            stopTimer();
            cancelPendingUpdate();
        }
        void handleAsyncUpdate() override { view.updateDrawing(); }

    private:
        void timerCallback() override { view.updateDrawing(); }
        GLMusicalView& view;
    };

    // Construction and teardown of the message-thread parts (children, values, controller).
    void createParts();
    void installParts();
    void releaseParts();
    void placeChildren();
    void updateVerticalFollowOffset();
    void writeRangeKeys();
    /** Sets both ranges from four values (start first, then end), sets the bars to them without notification and
        takes back what the bars constrained them to. All four 0 leaves the bars' ranges. */
    void takeRanges (const std::array<double, 4>& ranges);
    void runScrollRangeReset();
    /** A song the processor has not had opened yet: the view shows its first notes over a few bars, on the rows
        clear of the floating panel, and writes that window into the range keys. False (nothing taken) while the
        view has no size or the data no sung note. */
    bool openSongWaitingForView();
    /** The pixel rows (from the top) that show the view clear of the floating controller and of the controls along
        the top and bottom edges: the larger band above or below the controller, or all of them while it is docked,
        hidden or leaves too little room. */
    juce::Range<int> rowsClearOfController() const;
    void zoomBar (juce::ScrollBar& bar, double factor, double minimum);

    /** Frame step 4: moves the ranges for this frame, sets smoothedPlayPosition and copies both ranges. */
    void followStep (const MusicalViewData& snapshot, juce::int64 nowTicks, juce::Range<double>& horizontal,
                     juce::Range<double>& vertical);
    /** Frame step 15: keeps the snapshot's play flags for the next frame. */
    void endFollowStep (const MusicalViewData& snapshot);
    void captureFrame (int width, int height);
    /** Whether the view should draw: shown, with a size, in the visual layout. */
    bool isToDraw() const;
    /** Attaches the context (through the view's next paint) and paces it while the view is to draw; stops the pacing
        and detaches the context when it is not. Message thread. */
    void updateDrawing();

    class Pacer;

    RozovArAudioProcessor& processor;
    IMusicalViewDataSource* dataSource;
    juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;
    std::unique_ptr<ScrollBarAsyncUpdater> scrollBarAsyncUpdater;

    std::recursive_mutex viewRangeLock;
    juce::Range<double> verticalRange, horizontalRange;

    std::unique_ptr<juce::TextButton> horizontalZoomInButton, horizontalZoomOutButton, verticalZoomInButton,
        verticalZoomOutButton, copyButton;
    std::unique_ptr<juce::ImageButton> verticalFollowToggle;
    std::unique_ptr<juce::Label> verticalFollowLabel;
    std::unique_ptr<juce::ImageButton> horizontalFollowToggle;
    std::unique_ptr<juce::Label> horizontalFollowLabel;
    std::unique_ptr<juce::ScrollBar> verticalScrollBar, horizontalScrollBar;

    GLResources glResources;
    juce::OpenGLContext openGLContext;
    ContextAttacher contextAttacher { *this };

    // Render state: touched by the render thread only, apart from the report (locked) and the counters.
    QO::MusicalView::FrameBuilder frameBuilder { glResources.glyphAtlas };
    QO::MusicalView::FrameStatistics statistics;
    QO::MusicalView::PerformanceReport report;
    const bool overlayEnabled;
    std::atomic<uint32_t> drawnFrames { 0 }, renderedFrames { 0 };
    std::atomic<int> viewWidth { 0 }, viewHeight { 0 };

    // Follow state (the render thread's).
    QO::MusicalView::FollowStep follow;
    QO::MusicalView::FollowInput followInput;
    bool previousIsPlaying = false, previousIsRecording = false;
    float smoothedPlayPosition = 0.0f;
    std::atomic<float> followPitchInput { 0.0f }, displayPlaySeconds { 0.0f }, drawnPlayPosition { 0.0f };

    // The editor state, through values bound to "rozov_ar_editor".
    juce::Value visualizeValue, verticalFollowValue, horizontalFollowValue, ignoreFollowValue, controllerBoundsValue,
        resetScrollRangeValue, loadViewParamValue;
    std::unique_ptr<QO::QORoundButtonLookAndFeel> roundButtonLookAndFeel;
    std::unique_ptr<QO::LookAndFeel_QO> mainLookAndFeel;
    std::unique_ptr<ControllerComponent> controller;
    int layoutMode = 0;
    std::vector<juce::Identifier> keysHandledBeforeLayout;

    std::mutex captureLock;
    std::function<void (const juce::Image&)> captureCallback;
    std::atomic<bool> captureRequested { false };

    double frameRate = 60.0;
    std::unique_ptr<Pacer> pacer;
    bool drawing = false;
    std::unique_ptr<ShownWatch> shownWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GLMusicalView)
};
