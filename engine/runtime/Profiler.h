#pragma once
// The engine's developer profiler: while switched on it records every build request and samples the
// engine's state (build jobs, job-id history, latency), and shows a plain-text report in the window
// "RozovAREngine Profiler" with buttons to start and stop, copy the report and clear the requests.
// Everything but the audio sample runs on the message thread.
#include "engine/runtime/RenderResource.h"
#include "settings/MessageThreadPoster.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

class RozovAREngine::Profiler : private juce::Value::Listener
{
public:
    struct History
    {
        bool alive = false;
        int numQueuedJobs = 0;
        std::vector<RenderResourceBuildRequest> buildRequests;
        juce::StringArray jobIds;
        std::shared_ptr<const RenderResource> audioResource;     ///< held, not shown
        std::shared_ptr<const RenderResource> currentResource;   ///< held, not shown
        std::atomic<uint32_t> latencySamples { 0 };
    };

    class ProfilerEditor;
    class ProfilerWindow;

    explicit Profiler (RozovAREngine& engine);
    ~Profiler() override;

    /** Message thread, under the engine lock: records a copy while enabled. */
    void recordBuildRequest (const RenderResourceBuildRequest& request);
    /** Message thread: the engine's state, while enabled. */
    void sampleOnMessageThread (int numJobs, const std::shared_ptr<const RenderResource>& current,
                                const juce::StringArray& jobIds);
    /** Message thread: the audio-side resource the audio thread handed over. */
    void setAudioSample (std::shared_ptr<const RenderResource> resource);
    /** Audio thread. */
    void setLatencySamples (uint32_t samples) noexcept { history.latencySamples.store (samples); }
    /** Message thread. */
    bool isEnabled() const { return (bool) enabled.getValue(); }
    /** Audio thread: follows the enabled value once its change has been delivered. */
    bool isEnabledForAudio() const noexcept { return enabledFlag.load (std::memory_order_relaxed); }

    /** Creates the window on first use, sizes the editor 600 x 800, shows it; optionally starts recording. */
    void showWindow (bool enableProfiling);
    /** Message thread: rebuilds the report when the editor is showing. */
    void refresh();
    /** Empties the recorded requests and refreshes. */
    void clearBuildRequests();

    static juce::String makeReport (const History& history);

    juce::Value& getEnabledValue() noexcept { return enabled; }
    History& getHistory() noexcept { return history; }
    /** Message thread: the report's editor, made on first use. */
    ProfilerEditor& getEditor();
    ProfilerWindow* getWindow() noexcept { return window.get(); }

private:
    void valueChanged (juce::Value&) override;
    bool editorShowing() const;

    History history;
    juce::WeakReference<RozovAREngine> engine;
    std::unique_ptr<ProfilerEditor> editor;
    juce::Value enabled;
    std::atomic<bool> enabledFlag { false };
    std::unique_ptr<ProfilerWindow> window;
};

class RozovAREngine::Profiler::ProfilerEditor : public juce::Component,
                                                private juce::Value::Listener
{
public:
    explicit ProfilerEditor (Profiler& owner);
    ~ProfilerEditor() override;

    void resized() override;
    /** At once on the message thread, else posted (once until it has run). */
    void refresh();

    juce::TextEditor report;
    juce::TextButton copyButton { "Copy to Clipboard" };
    juce::TextButton clearButton { "Clear build source history" };
    juce::ToggleButton toggle { "Start" };

private:
    void showReport();
    void valueChanged (juce::Value&) override;

    juce::Value enabled;
    Profiler& profiler;
    std::atomic<bool> refreshPosted { false };
    QO::MessageThreadPoster poster;
};

class RozovAREngine::Profiler::ProfilerWindow : public juce::DocumentWindow
{
public:
    ProfilerWindow();
    void closeButtonPressed() override { setVisible (false); }
};
