#pragma once
// The view shown over the controller panel while the installed voice banks are scanned: a centred caption and a
// progress bar.
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class ScanningComponent : public juce::Component, private juce::AsyncUpdater
{
public:
    ScanningComponent();
    ~ScanningComponent() override;

    /** Any thread: stores the fraction (0 to 1); the message thread then hands it to the bar. */
    void setProgress (double fraction) noexcept;

    /** The value the bar shows (message thread). */
    double getProgress() const noexcept { return progress; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getLabel() noexcept { return *label; }
    juce::ProgressBar& getProgressBar() noexcept { return *progressBar; }

private:
    void handleAsyncUpdate() override;

    double progress = 0.0;   // read by the bar on the message thread; written only there
    std::atomic<double> reportedProgress { 0.0 };
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<juce::ProgressBar> progressBar;

    JUCE_DECLARE_NON_COPYABLE (ScanningComponent)
};
