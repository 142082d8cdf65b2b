/*
 * Drives a modal progress window from a timer. Each tick copies the job's progress and status into
 * the controls, and the first to find the job stopped ends the modal state, hides the window and
 * reports the outcome. Cancelling only records the press and forwards the request, so the ending
 * still comes through a tick. The job is held by reference and must outlive the ticks.
 */
#include "voicebank/LoadingProgressWindow.h"

namespace VoiceBank
{
LoadingProgressWindow::LoadingProgressWindow (const juce::String& title, Job& j,
                                              std::function<void (bool)> whenEnded)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                juce::ResizableWindow::backgroundColourId),
                            0, true)
    , job (j)
    , onEnded (std::move (whenEnded))
    , cancelButton (TRANS ("Cancel"))
{
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setText (job.getJobStatus(), juce::dontSendNotification);
    content.addAndMakeVisible (statusLabel);
    content.addAndMakeVisible (progressBar);
    content.addAndMakeVisible (cancelButton);
    cancelButton.onClick = [this] { cancel(); };
    content.setSize (360, 112);
    statusLabel.setBounds (12, 10, 336, 24);
    progressBar.setBounds (12, 40, 336, 22);
    cancelButton.setBounds (130, 74, 100, 28);

    setUsingNativeTitleBar (false);
    // The content is a member, so the window must not delete it; true fits the window to the size
    // set above.
    setContentNonOwned (&content, true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    enterModalState (true);
    startTimer (pollIntervalMs);
}

LoadingProgressWindow::~LoadingProgressWindow()
{
    stopTimer();
    if (isCurrentlyModal (false))
        exitModalState (0);
    clearContentComponent();
}

void LoadingProgressWindow::cancel()
{
    // A press after the end is ignored, so it cannot reach a job that has stopped.
    if (cancelPressed || ended)
        return;
    cancelPressed = true;
    cancelButton.setEnabled (false);
    job.requestJobStop();
}

void LoadingProgressWindow::timerCallback()
{
    // Clamped for the bar, which reads this variable: 1.2 shows as 1.0.
    shownProgress = juce::jlimit (0.0, 1.0, job.getJobProgress());
    statusLabel.setText (job.getJobStatus(), juce::dontSendNotification);
    if (job.isJobRunning())
        return;

    stopTimer();
    ended = true;
    if (isCurrentlyModal (false))
        exitModalState (0);
    setVisible (false);
    // Emptying the member first lets the callback run once, from a local that survives if the call
    // destroys the window.
    if (auto whenEnded = std::exchange (onEnded, nullptr))
        whenEnded (cancelPressed);
}
}   // namespace VoiceBank
