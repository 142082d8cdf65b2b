#pragma once
// The musical view: the editor's OpenGL piano roll of what the engine renders. This part owns the context, the
// GL resources with the glyph atlas, the frame drawn on the context's render thread from one snapshot of the
// processor's data per frame, the frame pacing, the performance report and its overlay, and frame capture for
// tests. The ranges it shows are guarded by viewRangeLock; the flags it reads while drawing are atomics set on
// the message thread.
#include "plugin/editor/GLResources.h"
#include "ui/musicalview/FrameBuilder.h"
#include "ui/musicalview/MusicalViewData.h"
#include "ui/musicalview/PerformanceReport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <mutex>

class RozovArAudioProcessor;

class GLMusicalView : public juce::Component, public juce::OpenGLRenderer
{
public:
    /** Builds the glyph atlas from the typeface's embedded font, sets the context up and attaches it. Message
        thread. */
    GLMusicalView (RozovArAudioProcessor& processor, IMusicalViewDataSource* dataSource,
                   juce::ReferenceCountedObjectPtr<juce::Typeface> typeface);
    /** Detaches the context first, so the renderer has stopped and released its GL objects before anything it
        reads goes. */
    ~GLMusicalView() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }
    const GLResources& getGLResources() const noexcept { return glResources; }

    /** The performance report as text for the copy button. */
    std::string getReportText() const { return report.copyText(); }
    /** Puts the report text on the system clipboard. Message thread. */
    void copyReportToClipboard() const;
    const QO::MusicalView::PerformanceReport& getReport() const noexcept { return report; }
    /** Whether the developer overlay is on: read once, at construction. */
    bool isOverlayEnabled() const noexcept { return overlayEnabled; }

    /** Sets both visible ranges (seconds; cents, bottom to top) under viewRangeLock. */
    void setViewRanges (juce::Range<double> horizontal, juce::Range<double> vertical);

    /** Asks the render thread to read its next drawn frame (before the children are painted over it); the image
        reaches the callback on the message thread. */
    void requestFrameCapture (std::function<void (const juce::Image&)> callback);

    /** Frames drawn while visualizing. */
    uint32_t getFrameCount() const noexcept { return drawnFrames.load(); }
    /** Repaints a second the view paces itself to. */
    double getFrameRate() const noexcept { return frameRate; }

    std::atomic<bool> visualizeEnabled { true };
    std::atomic<bool> verticalFollowEnabled { false };
    std::atomic<bool> horizontalFollowEnabled { false };
    std::atomic<bool> followSuspended { false };
    std::atomic<float> verticalFollowOffset { 0.0f };

private:
    /** Frame step 4: moves the ranges for this frame, sets smoothedPlayPosition and copies both ranges. */
    void followStep (const MusicalViewData& snapshot, juce::int64 nowTicks, juce::Range<double>& horizontal,
                     juce::Range<double>& vertical);
    /** Frame step 15: keeps the snapshot's play flags for the next frame. */
    void endFollowStep (const MusicalViewData& snapshot);
    void captureFrame (int width, int height);

    class Pacer;

    RozovArAudioProcessor& processor;
    IMusicalViewDataSource* dataSource;
    juce::ReferenceCountedObjectPtr<juce::Typeface> typeface;

    std::recursive_mutex viewRangeLock;
    juce::Range<double> verticalRange, horizontalRange;

    GLResources glResources;
    juce::OpenGLContext openGLContext;

    // Render state: touched by the render thread only, apart from the report (locked) and the counters.
    QO::MusicalView::FrameBuilder frameBuilder { glResources.glyphAtlas };
    QO::MusicalView::FrameStatistics statistics;
    QO::MusicalView::PerformanceReport report;
    const bool overlayEnabled;
    std::atomic<uint32_t> drawnFrames { 0 };
    std::atomic<int> viewWidth { 0 }, viewHeight { 0 };

    // Follow state (the render thread's).
    bool previousIsPlaying = false, previousIsRecording = false;
    float smoothedPlayPosition = 0.0f;

    std::mutex captureLock;
    std::function<void (const juce::Image&)> captureCallback;
    std::atomic<bool> captureRequested { false };

    double frameRate = 60.0;
    std::unique_ptr<Pacer> pacer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GLMusicalView)
};
