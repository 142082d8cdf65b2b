/*
 * Shows a caption and a progress bar whose value may be reported from any thread. setProgress
 * leaves the fraction in an atomic and triggers an update; handleAsyncUpdate copies it on the
 * message thread into the plain double that the bar refers to.
 */
#include "ui/voicebank/ScanningComponent.h"

#include "ui/Localisation.h"

ScanningComponent::ScanningComponent()
    : label (std::make_unique<juce::Label> (juce::String(), QO::getLocalisedText (QO::scanningDialogScanning)))
    , progressBar (std::make_unique<juce::ProgressBar> (progress))
{
    label->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*label);
    addAndMakeVisible (*progressBar);
}

ScanningComponent::~ScanningComponent()
{
    // A pending update is dropped first, because its callback uses the bar deleted next.
    cancelPendingUpdate();
    progressBar.reset();
    label.reset();
}

void ScanningComponent::setProgress (double fraction) noexcept
{
    reportedProgress.store (fraction, std::memory_order_relaxed);
    triggerAsyncUpdate();
}

void ScanningComponent::handleAsyncUpdate()
{
    progress = reportedProgress.load (std::memory_order_relaxed);
    progressBar->repaint();
}

void ScanningComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1c1c));
}

void ScanningComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int columnWidth = (int) ((float) w * 0.8f);
    const int x = (w - columnWidth) / 2;
    const int bandHeight = (int) ((float) h * 0.65f);
    const int top = (h - bandHeight) / 2;
    // Each piece takes at most what is left. At a height of 200 the band is 130: gap 24, label 56,
    // gap 24, bar 26.
    const int gap1 = std::min (bandHeight, 24);
    int rest = bandHeight - gap1;
    const int labelHeight = std::min (rest, 56);
    label->setBounds (x, top + gap1, columnWidth, labelHeight);
    label->setFont (label->getFont().withHeight (56.0f));
    rest -= labelHeight;
    const int gap2 = std::min (rest, 24);
    progressBar->setBounds (x, top + gap1 + labelHeight + gap2, columnWidth, std::min (rest - gap2, 56));
}
