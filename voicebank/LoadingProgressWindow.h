#pragma once
// The window shown while a job runs on a thread of its own: a status line, a progress bar and a cancel button.
// It polls the job on the message thread; cancel asks the job to stop and leaves the window up, its button
// disabled, until the job's thread has ended. It never waits for the thread and never stops it by force.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace VoiceBank
{
class LoadingProgressWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    /** What the window shows and stops. Read on the message thread while the job's thread runs. */
    class Job
    {
    public:
        virtual ~Job() = default;
        virtual bool isJobRunning() const = 0;
        virtual double getJobProgress() const = 0;
        virtual juce::String getJobStatus() const = 0;
        /** Asks the job to stop; returns at once. */
        virtual void requestJobStop() = 0;
    };

    /** Shows the window centred and modal (to input; the message loop keeps turning). `onEnded` is called once,
        on the message thread, after the job's thread has ended, with whether cancel was pressed; the window is
        hidden by then. Nothing is called once the window is destroyed. */
    LoadingProgressWindow (const juce::String& title, Job& job, std::function<void (bool userPressedCancel)> onEnded);
    ~LoadingProgressWindow() override;

    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    double getShownProgress() const noexcept { return shownProgress; }
    bool hasEnded() const noexcept { return ended; }

    void closeButtonPressed() override {}

    /** How often the window looks at the job. */
    static constexpr int pollIntervalMs = 50;

private:
    void timerCallback() override;
    void cancel();

    Job& job;
    std::function<void (bool)> onEnded;
    double shownProgress = 0.0;   // the bar's value, written and read on the message thread only
    juce::Component content;
    juce::Label statusLabel;
    juce::ProgressBar progressBar { shownProgress };
    juce::TextButton cancelButton;
    bool cancelPressed = false, ended = false;

    JUCE_DECLARE_NON_COPYABLE (LoadingProgressWindow)
};
}   // namespace VoiceBank
