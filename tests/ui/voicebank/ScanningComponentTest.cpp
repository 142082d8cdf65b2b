// The scanning view: its caption and bar laid out in the middle of the view, and progress written from another
// thread while the bar paints on the message thread.
#include "ui/Localisation.h"
#include "ui/voicebank/ScanningComponent.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (ScanningView, CaptionAndBarSitInTheMiddleBand)
{
    ScanningComponent view;
    view.setSize (780, 292);
    EXPECT_EQ (view.getLabel().getText(), QO::getLocalisedText (QO::scanningDialogScanning));
    EXPECT_EQ (view.getLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (view.getLabel().getBounds(), juce::Rectangle<int> (78, 75, 624, 56));
    EXPECT_EQ (view.getProgressBar().getBounds(), juce::Rectangle<int> (78, 155, 624, 56));
    EXPECT_FLOAT_EQ (view.getLabel().getFont().getHeight(), 56.0f);
    EXPECT_EQ (view.getIndexOfChildComponent (&view.getLabel()), 0);
    EXPECT_DOUBLE_EQ (view.getProgress(), 0.0);

    view.setSize (10, 10);   // too small for the gaps: nothing negative
    EXPECT_GE (view.getProgressBar().getHeight(), 0);
    EXPECT_GE (view.getLabel().getHeight(), 0);
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff1c1c1c));
}

TEST (ScanningView, ProgressFromAnotherThreadReachesTheBarAndEndsAtOne)
{
    ScanningComponent view;
    view.setSize (780, 292);
    view.setVisible (true);
    std::atomic<bool> done { false };
    std::atomic<int> paints { 0 };
    std::thread scan (
        [&]
        {
            // The 10,000 reports, then more until the bar has painted a few times while they came in, whatever
            // the two threads' pace; the last report is 1.
            for (int i = 0; i < 10000 || paints.load() < 3; ++i)
                view.setProgress ((i % 10000) / 10000.0);
            view.setProgress (1.0);
            done = true;
        });
    do
    {
        const auto image = view.createComponentSnapshot (view.getLocalBounds());
        EXPECT_GE (view.getProgress(), 0.0);
        EXPECT_LE (view.getProgress(), 1.0);
        ++paints;
        qotest::pumpMessages (1);
    } while (! done.load());
    scan.join();
    EXPECT_GE (paints.load(), 3);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return view.getProgress() == 1.0; }, qotest::kPatientWaitMs));
}

TEST (ScanningView, AViewGoneBeforeItsPostedProgressArrivesIsSafe)
{
    auto view = std::make_unique<ScanningComponent>();
    view->setProgress (0.5);
    view.reset();
    qotest::pumpMessages (20);
}
