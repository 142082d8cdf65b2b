/*
 * Checks how counted voiced frames become usage events. Frames enter through countVoicedFrames,
 * which raises both the counter's own window and the shared total. The timer's collect moves the
 * window into a table keyed by voice and style, and collectUsage turns that table into events, so
 * a test calls the two in that order. The synth_time event depends on the total alone, which the
 * table does not touch. Tests on the shared analytics data open with a ScopedAnalyticsState, so
 * that nothing held from another test is counted.
 */
#include "tests/analytics/AnalyticsTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace usageCountingTest
{

namespace
{
// The lock covers the lookup alone and is released on return, so a test that reads or fills the
// table takes the mutex again itself. It may call data() while holding it because the mutex is
// recursive.
MyAnalyticsData& data()
{
    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    return *MyAnalyticsData::getInstance();
}

// The smpl_voice_synth events held so far as "voice/style/seconds", and the number of synth_time events.
struct HeldUsage
{
    std::vector<std::string> voices;
    int synthTimeEvents = 0;
};

// Works on a copy, so the events stay held and a later call sees the earlier ones too. Counts in a
// test therefore add up over several collectUsage calls.
HeldUsage heldUsage()
{
    HeldUsage usage;
    for (const auto& e : MyAnalytics::copyPendingEvents())
    {
        if (e.eventType == 3)
            ++usage.synthTimeEvents;
        if (e.eventType == 4)
            usage.voices.push_back (
                (e.parameters["voice"] + "/" + e.parameters["singer_style"] + "/" + e.parameters["voicing_seconds"])
                    .toStdString());
    }
    return usage;
}
}   // namespace

TEST (UsageCounting, AWindowOfFramesBecomesWholeSecondsAndTheRestIsDropped)
{
    struct Case
    {
        std::int64_t frames;
        const char* event;
        int synthTimeEvents;   // one while at least 200 frames (a second) are unreported
    };
    // At 200 frames a second, 1234 frames give 6 seconds and the remaining 34 are lost. A window
    // under one second still yields a voice event, with 0 seconds, but no synth_time event.
    const Case cases[] = {
        { 150, "VB/0/0", 0 },
        { 199, "VB/0/0", 0 },
        { 200, "VB/0/1", 1 },
        { 1234, "VB/0/6", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frames);
        qotest::ScopedAnalyticsState state;
        // Declared before the timer, which refers to it, so that it is destroyed after the timer.
        VoiceSynthUsageCounter counter (data().totalVoicedFrames);
        MyAnalytics::UploadTimer timer (counter);
        counter.setVoice ("VB");
        counter.countVoicedFrames (c.frames);
        EXPECT_EQ (data().totalVoicedFrames.load(), c.frames);

        timer.collect();
        data().collectUsage();
        auto usage = heldUsage();
        EXPECT_EQ (usage.voices, std::vector<std::string> { c.event });
        EXPECT_EQ (usage.synthTimeEvents, c.synthTimeEvents);

        // Nothing is carried into the next window.
        timer.collect();
        data().collectUsage();
        // The first window's event is still held, so a size of one means the second window added
        // none. The synth_time count is not compared again: collecting leaves the total as it is,
        // so the cases with 200 frames or more would add another.
        EXPECT_EQ (heldUsage().voices.size(), 1u);
        EXPECT_EQ (counter.getVoicedFrames(), 0);
    }
}

TEST (UsageCounting, ASynthTimeEventIsAddedAtEveryTickUntilTheSenderTakesTheTotal)
{
    qotest::ScopedAnalyticsState state;
    VoiceSynthUsageCounter counter (data().totalVoicedFrames);
    // No voice is set and no timer runs, since the total alone decides whether a synth_time event
    // is added.
    counter.countVoicedFrames (200);
    data().collectUsage();
    data().collectUsage();
    EXPECT_EQ (heldUsage().synthTimeEvents, 2);

    data().totalVoicedFrames.exchange (0);   // what the sender does when it writes the event
    data().collectUsage();
    // The two earlier events are still held; with the total at 0, the third tick adds nothing.
    EXPECT_EQ (heldUsage().synthTimeEvents, 2);
}

TEST (UsageCounting, AStyleChangeBooksTheFramesSoFarUnderTheOldStyle)
{
    qotest::ScopedAnalyticsState state;
    VoiceSynthUsageCounter counter (data().totalVoicedFrames);
    MyAnalytics::UploadTimer timer (counter);
    counter.setVoice ("VB");
    counter.countVoicedFrames (400);
    counter.setSingerStyle (2);
    {
        std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        const auto table = data().copyVoicedFramesByVoice();
        EXPECT_EQ (table.at ({ "VB", 0 }), 400);   // at once, not at the next tick
    }
    counter.setSingerStyle (2);   // unchanged: nothing happens
    counter.countVoicedFrames (200);
    timer.collect();
    data().collectUsage();
    // 400 frames under style 0 make 2 seconds, and the 200 counted after the change make 1 second
    // under style 2.
    EXPECT_EQ (heldUsage().voices, (std::vector<std::string> { "VB/0/2", "VB/2/1" }));
}

TEST (UsageCounting, EventsComeInOrderOfVoiceTextThenStyle)
{
    qotest::ScopedAnalyticsState state;
    {
        std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        auto& d = data();
        // Fills the table directly, out of order, without a counter or timer. Voice "a" with style
        // 2 gets 600 + 200 = 800 frames, hence 4 seconds in one event.
        d.addVoicedFrames ("b", 1, 400);
        d.addVoicedFrames ("a", 2, 600);
        d.addVoicedFrames ("b", 0, 800);
        d.addVoicedFrames ("a", -1, 200);
        d.addVoicedFrames ("a", 2, 200);   // adds to the entry
        d.addVoicedFrames ("c", 0, 0);     // an entry with nothing is skipped
    }
    data().collectUsage();
    EXPECT_EQ (heldUsage().voices, (std::vector<std::string> { "a/-1/1", "a/2/4", "b/0/4", "b/1/2" }));
}

TEST (UsageCounting, FramesCountedWithoutAVoiceAreDiscardedByTheProcessorsTick)
{
    qotest::ScopedAnalyticsState state;
    VoiceSynthUsageCounter counter (data().totalVoicedFrames);
    MyAnalytics::UploadTimer timer (counter);
    counter.countVoicedFrames (500);
    // Books nothing but still sets the style, which is why the entry for "VB-1" below has style 3.
    counter.setSingerStyle (3);   // no voice named: nothing is booked
    counter.countVoicedFrames (100);
    timer.collect();
    EXPECT_EQ (counter.getVoicedFrames(), 0);
    {
        std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        EXPECT_TRUE (data().copyVoicedFramesByVoice().empty());
    }

    // A voice change books what was counted under the old voice and style.
    counter.setVoice ("VB-1");
    counter.countVoicedFrames (300);
    // The first call books the 300 frames under "VB-1"; the repeat changes nothing, so the table
    // keeps a single entry. It holds frames, not seconds.
    counter.setVoice ("VB-2");
    counter.setVoice ("VB-2");
    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    const auto table = data().copyVoicedFramesByVoice();
    ASSERT_EQ (table.size(), 1u);
    EXPECT_EQ (table.begin()->first, std::make_pair (juce::String ("VB-1"), 3));
    EXPECT_EQ (table.begin()->second, 300);
}

TEST (UsageCounting, CountingAllocatesNothing)
{
    std::atomic<std::int64_t> total { 0 };
    VoiceSynthUsageCounter counter (total);
    {
        // The scope keeps the count to the loop, apart from whatever the set-up and the later
        // checks allocate.
        qotest::ScopedAllocationCount count;
        for (int i = 0; i < 10000; ++i)
            counter.countVoicedFrames (1);
        EXPECT_EQ (count.allocations(), 0u);
    }
    EXPECT_EQ (total.load(), 10000);
    EXPECT_EQ (counter.takeVoicedFrames(), 10000);
}

}   // namespace usageCountingTest
