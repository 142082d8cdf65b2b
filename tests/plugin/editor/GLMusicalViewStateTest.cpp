// The musical view's state and threads: the window saved in a processor's state and restored into another (zeros
// and windows beyond the data's limits among them), every change of the editor state coming on the message thread
// while the view draws and follows, and a view deleted with updates pending.
#include "tests/plugin/editor/MusicalViewComponentSupport.h"

#include <atomic>

namespace glMusicalViewStateTest
{
using qotest::notesAt;
using qotest::ViewFixture;
namespace Keys = QO::UiStateKeys;
using R = juce::Range<double>;

namespace
{
juce::MemoryBlock stateWithRanges (std::array<double, 4> ranges)
{
    auto processor = qotest::makeProcessor();
    auto& tree = processor->getEditorStateTree();
    // The follow switch is part of the state too: left on, the view would follow the notes' pitch as soon as it draws.
    QO::UiState::write (tree, Keys::isEnableVerticalFollow, false);
    QO::UiState::write (tree, Keys::horizontalScrollRangeStart, ranges[0]);
    QO::UiState::write (tree, Keys::horizontalScrollRangeEnd, ranges[1]);
    QO::UiState::write (tree, Keys::verticalScrollRangeStart, ranges[2]);
    QO::UiState::write (tree, Keys::verticalScrollRangeEnd, ranges[3]);
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return block;
}
}   // namespace

TEST (GLMusicalViewComponent, ASavedWindowComesBackInANewProcessorAndView)
{
    juce::MemoryBlock saved;
    {
        ViewFixture f;
        f.write (Keys::isEnableVerticalFollow, false);
        f.source.set (qotest::secondsOfData (20.0));
        auto& view = f.make();
        ASSERT_TRUE (f.settled());
        view.setViewRanges ({ 12.0, 17.0 }, { -900.0, 600.0 });
        ASSERT_TRUE (f.settled());
        EXPECT_EQ (f.rangeKeys(), (std::array<double, 4> { 12.0, 17.0, -900.0, 600.0 }));
        f.processor->getStateInformation (saved);
    }

    ViewFixture f;
    f.write (Keys::isEnableVerticalFollow, false);
    f.source.set (qotest::secondsOfData (20.0));
    auto& view = f.make();
    ASSERT_TRUE (f.settled());
    ASSERT_EQ (view.getHorizontalRange(), R (0.0, 20.0));
    f.processor->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE ((bool) f.key (Keys::isShouldInvokeLoadMusicalViewParam));
    ASSERT_TRUE (f.settled());
    EXPECT_FALSE ((bool) f.key (Keys::isShouldInvokeLoadMusicalViewParam));
    EXPECT_EQ (view.getHorizontalRange(), R (12.0, 17.0));
    EXPECT_EQ (view.getVerticalRange(), R (-900.0, 600.0));
    EXPECT_EQ (f.rangeKeys(), (std::array<double, 4> { 12.0, 17.0, -900.0, 600.0 }));

    // A view made after the restore (the editor opened later) starts on the same window.
    f.window.reset();
    f.view.reset();
    auto& later = f.make();
    ASSERT_TRUE (f.settled());
    EXPECT_EQ (later.getHorizontalRange(), R (12.0, 17.0));
    EXPECT_EQ (later.getVerticalRange(), R (-900.0, 600.0));
}

TEST (GLMusicalViewComponent, RestoredZerosKeepTheDataWindowAndClearBothRequests)
{
    ViewFixture f;
    f.write (Keys::isEnableVerticalFollow, false);
    f.source.set (notesAt ({ { 0.0f, false }, { 700.0f, false } }, 20.0));
    auto& view = f.make();
    ASSERT_TRUE (f.settled());
    // A state with a window first, so that the zeros after it are a change the processor passes on.
    const auto withWindow = stateWithRanges ({ 2.0, 6.0, -600.0, 600.0 });
    f.processor->setStateInformation (withWindow.getData(), (int) withWindow.getSize());
    ASSERT_TRUE (f.settled());
    ASSERT_EQ (view.getHorizontalRange(), R (2.0, 6.0));

    const auto zeros = stateWithRanges ({ 0.0, 0.0, 0.0, 0.0 });
    f.processor->setStateInformation (zeros.getData(), (int) zeros.getSize());
    ASSERT_TRUE ((bool) f.key (Keys::isShouldInvokeLoadMusicalViewParam));
    ASSERT_TRUE (f.settled());
    EXPECT_FALSE ((bool) f.key (Keys::isShouldInvokeLoadMusicalViewParam));
    EXPECT_FALSE ((bool) f.key (Keys::isShouldInvokeResetScrollBarRange));
    EXPECT_EQ (view.getHorizontalRange(), R (0.0, 20.0));
    EXPECT_EQ (view.getVerticalRange(), R (-300.0, 1000.0));

    // A later request still works: a shorter song's limits.
    f.source.set (qotest::secondsOfData (5.0));
    QO::UiState::requestOneShot (f.tree(), Keys::isShouldInvokeResetScrollBarRange);
    ASSERT_TRUE (f.settled());
    EXPECT_EQ (view.getHorizontalScrollBar().getRangeLimit(), R (0.0, 5.0));
    EXPECT_EQ (view.getHorizontalRange(), R (0.0, 5.0));
}

TEST (GLMusicalViewComponent, ARestoredWindowBeyondTheLimitsEndsInsideThem)
{
    ViewFixture f;
    f.write (Keys::isEnableVerticalFollow, false);
    f.source.set (qotest::secondsOfData (20.0));
    auto& view = f.make();
    ASSERT_TRUE (f.settled());
    const auto state = stateWithRanges ({ 30.0, 35.0, -6000.0, -5000.0 });
    f.processor->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (f.settled());
    EXPECT_EQ (view.getHorizontalRange(), R (15.0, 20.0));
    EXPECT_EQ (view.getVerticalRange(), R (-4800.0, -3800.0));
    EXPECT_EQ (f.rangeKeys(), (std::array<double, 4> { 15.0, 20.0, -4800.0, -3800.0 }));
}

TEST (GLMusicalViewComponent, EveryChangeOfTheEditorStateComesOnTheMessageThread)
{
    struct ThreadRecorder : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            ++changes;
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++elsewhere;
        }
        std::atomic<int> changes { 0 }, elsewhere { 0 };
    };
    ViewFixture f;
    ThreadRecorder recorder;
    f.tree().addListener (&recorder);
    auto data = qotest::secondsOfData (60.0);
    data.isPlaying = true;
    f.source.set (data);
    auto& view = f.make();
    qotest::RealInput input (view);
    // Drawing and following while the host plays, with the pitch moving and the user scrolling and zooming.
    const auto start = juce::Time::getMillisecondCounter();
    const auto firstFrame = view.getFrameCount();
    // At least ten frames drawn among the changes; a sanitizer build under load draws a few a second at best.
    for (int i = 0;
         (i < 60 || view.getFrameCount() < firstFrame + 10) && juce::Time::getMillisecondCounter() - start < 180000;
         ++i)
    {
        data.playPositionSeconds = 1.0 + i * 0.02;
        f.source.set (data);
        view.setDisplayValues ((float) data.playPositionSeconds, (float) (i % 50) * 20.0f);
        input.wheel (view, { 300.0f, 200.0f }, (i % 2) == 0 ? 1 : -1,
                     (i % 3) == 0 ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        qotest::pumpMessages (10);
    }
    EXPECT_GE (view.getFrameCount(), firstFrame + 10);
    EXPECT_GT (recorder.changes.load(), 10);
    EXPECT_EQ (recorder.elsewhere.load(), 0);
    f.tree().removeListener (&recorder);
}

TEST (GLMusicalViewComponent, AViewDeletedWithUpdatesPendingCallsNothingAfterwards)
{
    struct Counter : juce::ValueTree::Listener, juce::ScrollBar::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        void scrollBarMoved (juce::ScrollBar*, double) override { ++moves; }
        int changes = 0, moves = 0;
    };
    for (int round = 0; round < 3; ++round)
    {
        ViewFixture f;
        f.source.set (qotest::secondsOfData (30.0));
        auto& view = f.make();
        ASSERT_TRUE (f.settled());
        Counter counter;
        view.getHorizontalScrollBar().addListener (&counter);
        qotest::RealInput input (view);
        // A wheel zoom, a button zoom and a reset leave bar notifications and the range update pending.
        input.wheel (view, { 300.0f, 200.0f }, 1);
        view.getHorizontalZoomInButton().triggerClick();
        view.resized();
        if (round == 1)
            QO::UiState::requestOneShot (f.tree(), Keys::isShouldInvokeResetScrollBarRange);
        f.tree().addListener (&counter);
        counter.moves = 0;
        f.window.reset();
        f.view.reset();
        counter.changes = 0;
        qotest::pumpMessages (200);
        EXPECT_EQ (counter.changes, 0);
        f.tree().removeListener (&counter);
    }
}

}   // namespace glMusicalViewStateTest
