// The follow step with a fixed clock: start detection and the hold, re-anchoring, centring, the follow row,
// zoomed windows kept, suspension and the filters.
#include "ui/musicalview/FollowStep.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using QO::MusicalView::FollowInput;
using QO::MusicalView::FollowStep;
using QO::MusicalView::SecondOrderFilter;

constexpr int64_t ticksPerSecond = 1000000;
constexpr int64_t frameTicks = ticksPerSecond / 60;

/** A view driven frame by frame: its clock advances one 60 Hz frame per step. */
struct Driver
{
    FollowStep follow;
    FollowInput in;
    juce::Range<double> horizontal { 0.0, 4.0 }, vertical { -1200.0, 1200.0 };

    Driver()
    {
        in.ticksPerSecond = ticksPerSecond;
        in.horizontalFollowEnabled = true;
        in.verticalFollowEnabled = true;
        in.verticalFollowOffset = 100.0f;
        in.viewHeight = 400.0f;
    }

    void frame()
    {
        follow.advance (in);
        follow.moveRanges (in, horizontal, vertical);
        follow.endFrame (in);
        in.nowTicks += frameTicks;
    }
    /** Stopped at a position long enough for the position filter to settle there. */
    void stoppedAt (double seconds, int frames = 600)
    {
        in.isPlaying = false;
        in.playPositionSeconds = seconds;
        for (int i = 0; i < frames; ++i)
            frame();
    }
    /** One playing frame with the host reporting where real time has taken it from `from` at `startTicks`. */
    void playingFrame (double from, int64_t startTicks, double offset = 0.0)
    {
        in.isPlaying = true;
        in.playPositionSeconds = from + (double) (in.nowTicks - startTicks) / (double) ticksPerSecond + offset;
        frame();
    }
};
}   // namespace

TEST (FollowStep, PlaybackStartHoldsThePlayHeadForTwentyFramesThenLetsItGo)
{
    Driver d;
    d.stoppedAt (5.0);
    const float atStart = d.follow.getSmoothedPlayPosition();
    ASSERT_NEAR (atStart, 5.0f, 1.0e-3f);

    // The host relocates back to 2 s and starts: the play head may not be drawn before 5 s for 20 frames.
    const auto start = d.in.nowTicks;
    for (int i = 1; i <= 20; ++i)
    {
        d.playingFrame (2.0, start);
        EXPECT_EQ (d.follow.getFollowFrameCount(), i);
        EXPECT_GE (d.follow.getSmoothedPlayPosition(), atStart) << "frame " << i;
    }
    EXPECT_EQ (d.follow.getPlayAnchorTime(), start);
    EXPECT_DOUBLE_EQ (d.follow.getPlayAnchorPosition(), 2.0);
    d.playingFrame (2.0, start);
    EXPECT_LT (d.follow.getSmoothedPlayPosition(), atStart);
}

TEST (FollowStep, RecordingStartsFollowAndOnlyAStopRestartsTheCount)
{
    Driver d;
    d.stoppedAt (0.0, 10);
    d.in.isRecording = true;
    d.frame();
    EXPECT_EQ (d.follow.getFollowFrameCount(), 1);
    d.in.isPlaying = true;   // playing as well: no new start
    d.frame();
    EXPECT_EQ (d.follow.getFollowFrameCount(), 2);
    d.in.isPlaying = d.in.isRecording = false;
    d.frame();
    d.in.isPlaying = true;
    d.frame();
    EXPECT_EQ (d.follow.getFollowFrameCount(), 1);
}

TEST (FollowStep, AJumpOverHalfASecondReanchorsAndJitterDoesNot)
{
    Driver d;
    d.stoppedAt (10.0);
    const auto start = d.in.nowTicks;
    d.playingFrame (10.0, start);
    ASSERT_EQ (d.follow.getPlayAnchorTime(), start);

    // A host that reports its position up to 0.4 s either side of real time leaves the anchor alone.
    const double jitter[] = { 0.4, -0.4, 0.25, -0.3, 0.1, 0.0, 0.45 };
    for (double j : jitter)
    {
        d.playingFrame (10.0, start, j);
        EXPECT_EQ (d.follow.getPlayAnchorTime(), start);
        EXPECT_DOUBLE_EQ (d.follow.getPlayAnchorPosition(), 10.0);
    }

    // A relocation to 30 s re-anchors at once, at this frame's clock and the reported position.
    const auto jumpTicks = d.in.nowTicks;
    d.playingFrame (30.0, jumpTicks);
    EXPECT_EQ (d.follow.getPlayAnchorTime(), jumpTicks);
    EXPECT_DOUBLE_EQ (d.follow.getPlayAnchorPosition(), 30.0);
    // The count goes on: a relocation is not a new start.
    EXPECT_EQ (d.follow.getFollowFrameCount(), 1 + (int) std::size (jitter) + 1);
}

TEST (FollowStep, TheTimeWindowCentresFromFrameTwentyOneAndStaysAtZeroNearTheStart)
{
    struct Case
    {
        double from;
        bool centred;   // else the window starts at 0
    };
    for (const auto c : { Case { 10.0, true }, Case { 0.5, false } })
    {
        Driver d;
        d.stoppedAt (c.from);
        const auto start = d.in.nowTicks;
        for (int i = 1; i <= 20; ++i)
        {
            d.playingFrame (c.from, start);
            EXPECT_EQ (d.horizontal, juce::Range<double> (0.0, 4.0)) << "frame " << i;
        }
        d.playingFrame (c.from, start);
        const double p = d.follow.getSmoothedPlayPosition();
        if (c.centred)
        {
            EXPECT_DOUBLE_EQ (d.horizontal.getStart(), p - 2.0);
            EXPECT_DOUBLE_EQ (d.horizontal.getEnd(), p + 2.0);
        }
        else
        {
            EXPECT_EQ (d.horizontal, juce::Range<double> (0.0, 4.0));
        }
    }
}

TEST (FollowStep, ZoomedWindowsKeepTheirSizeWhileFollowed)
{
    Driver d;
    d.stoppedAt (20.0);
    const auto start = d.in.nowTicks;
    for (int i = 0; i < 30; ++i)
        d.playingFrame (20.0, start);
    // The user zooms both windows between frames.
    d.horizontal = { 18.0, 19.0 };
    d.vertical = { 0.0, 300.0 };
    for (int i = 0; i < 10; ++i)
    {
        d.playingFrame (20.0, start);
        EXPECT_NEAR (d.horizontal.getLength(), 1.0, 1.0e-9);
        EXPECT_NEAR (d.vertical.getLength(), 300.0, 1.0e-9);
        EXPECT_NEAR (d.horizontal.getStart() + 0.5, d.follow.getSmoothedPlayPosition(), 1.0e-6);
    }
}

TEST (FollowStep, TheFollowedPitchSitsOnTheFollowRow)
{
    Driver d;
    d.in.pitchCents = 500.0f;
    d.stoppedAt (0.0, 2000);   // vertical follow acts whether or not the host plays
    const double p = d.follow.getFollowedPitch();
    ASSERT_NEAR (p, 500.0, 0.01);
    // 2400 cents over 400 pixels: the row 100 pixels from the top is 600 cents below the top edge.
    EXPECT_NEAR (d.vertical.getEnd(), p + 600.0, 1.0e-9);
    EXPECT_NEAR (d.vertical.getStart(), p - 1800.0, 1.0e-9);
    const double rowFromTop = (d.vertical.getEnd() - p) / d.vertical.getLength() * 400.0;
    EXPECT_NEAR (rowFromTop, 100.0, 1.0e-9);
}

TEST (FollowStep, NothingMovesWhileSuspendedOrSwitchedOffOrWithoutHeight)
{
    struct Case
    {
        const char* name;
        bool suspended, horizontalOn, verticalOn;
        float viewHeight;
        bool horizontalMoves, verticalMoves;
    };
    const Case cases[] = {
        { "suspended", true, true, true, 400.0f, false, false },
        { "both off", false, false, false, 400.0f, false, false },
        { "horizontal only", false, true, false, 400.0f, true, false },
        { "vertical only", false, false, true, 400.0f, false, true },
        { "no height", false, true, true, 0.0f, true, false },
    };
    for (const auto& c : cases)
    {
        Driver d;
        d.in.followSuspended = c.suspended;
        d.in.horizontalFollowEnabled = c.horizontalOn;
        d.in.verticalFollowEnabled = c.verticalOn;
        d.in.viewHeight = c.viewHeight;
        d.in.pitchCents = 700.0f;
        d.stoppedAt (10.0);
        const auto start = d.in.nowTicks;
        for (int i = 0; i < 40; ++i)
            d.playingFrame (10.0, start);
        EXPECT_EQ (d.horizontal != juce::Range<double> (0.0, 4.0), c.horizontalMoves) << c.name;
        EXPECT_EQ (d.vertical != juce::Range<double> (-1200.0, 1200.0), c.verticalMoves) << c.name;
        EXPECT_TRUE (std::isfinite (d.vertical.getStart()) && std::isfinite (d.vertical.getEnd())) << c.name;
    }
}

TEST (FollowStep, BothFiltersSettleToTheirInput)
{
    for (auto filter : { SecondOrderFilter::position(), SecondOrderFilter::pitch() })
    {
        for (float input : { 1.0f, -2400.0f, 180.5f })
        {
            auto f = filter;
            float y = 0.0f;
            for (int i = 0; i < 3000; ++i)
                y = f.process (input);
            EXPECT_NEAR (y, input, std::abs (input) * 1.0e-4f + 1.0e-5f);
        }
        // Low-pass: a step's output never overshoots with Q 0.5.
        auto f = filter;
        float peak = 0.0f;
        for (int i = 0; i < 3000; ++i)
            peak = std::max (peak, f.process (1.0f));
        EXPECT_LE (peak, 1.0f + 1.0e-4f);
    }
}
