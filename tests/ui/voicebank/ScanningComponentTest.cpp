// The scanning view's progress written from another thread while the bar paints on the message thread, and a view
// gone before the progress it posted arrives.
#include "ui/voicebank/ScanningComponent.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
