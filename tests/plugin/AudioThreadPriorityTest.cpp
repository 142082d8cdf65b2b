// The standalone's audio device thread is scheduled in real time where the system allows it: the thread that runs
// the processor's blocks under the standalone window is promoted by the message thread, once per thread, with the
// sound server client's thread the device waits for, and a device restart's new thread is promoted too.
#include "plugin/platform/AudioThreadPriority.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <future>
#include <thread>

namespace audioThreadPriorityTest
{
namespace
{
/** Whether this process may schedule a thread in real time: asked of the system on a thread of its own. */
bool systemAllowsRealtime()
{
    bool allowed = false;
    std::thread probe (
        [&allowed]
        {
            sched_param param {};
            param.sched_priority = 1;
            allowed = sched_setscheduler (0, SCHED_RR, &param) == 0;
        });
    probe.join();
    return allowed;
}

/** A thread that runs a step, reports its system id and then waits until the test lets it end, so that its
    scheduling can be read while it lives. */
class LiveThread
{
public:
    explicit LiveThread (std::function<void()> step)
        : thread (
            [this, step = std::move (step)]
            {
                step();
                idPromise.set_value ((int) syscall (SYS_gettid));
                endFuture.wait();
            })
    {
        id = idPromise.get_future().get();
    }
    ~LiveThread() { end(); }

    void end()
    {
        if (! thread.joinable())
            return;
        endPromise.set_value();
        thread.join();
    }

    int policy() const { return sched_getscheduler (id) & ~SCHED_RESET_ON_FORK; }
    int priority() const
    {
        sched_param param {};
        sched_getparam (id, &param);
        return param.sched_priority;
    }

    int id = 0;

private:
    std::promise<int> idPromise;
    std::promise<void> endPromise;
    std::shared_future<void> endFuture { endPromise.get_future().share() };
    std::thread thread;
};
}   // namespace

TEST (AudioThreadPriority, PromotesEachNewThreadOnceWhereTheSystemAllowsIt)
{
    const bool allowed = systemAllowsRealtime();
    const auto expected = allowed ? AudioThreadPriority::Outcome::promoted : AudioThreadPriority::Outcome::refused;
    AudioThreadPriority priority;
    EXPECT_EQ (priority.promoteNotedThread(), AudioThreadPriority::Outcome::nothingNoted);

    // The sound server's client thread, and a thread of the same process that is none of the device's.
    LiveThread server ([] { pthread_setname_np (pthread_self(), AudioThreadPriority::soundServerThreadName); });
    LiveThread other ([] { pthread_setname_np (pthread_self(), "threaded-mlx"); });

    // Many blocks on the device's thread ask for one promotion.
    LiveThread device (
        [&priority]
        {
            for (int block = 0; block < 3; ++block)
                priority.noteCurrentThread();
        });
    EXPECT_EQ (priority.promoteNotedThread(), expected);
    EXPECT_EQ (device.policy(), allowed ? SCHED_RR : SCHED_OTHER);
    EXPECT_EQ (device.priority() > 0, allowed);   // at most the priority asked for, lower where a limit says so
    EXPECT_LE (device.priority(), AudioThreadPriority::realtimePriority);
    EXPECT_EQ (server.policy(), allowed ? SCHED_RR : SCHED_OTHER);
    EXPECT_EQ (server.priority(), device.priority());
    EXPECT_EQ (other.policy(), SCHED_OTHER);
    EXPECT_EQ (priority.promoteNotedThread(), AudioThreadPriority::Outcome::nothingNoted);

    // A device restart calls back on a new thread, which is promoted in its turn.
    device.end();
    LiveThread restarted ([&priority] { priority.noteCurrentThread(); });
    EXPECT_EQ (priority.promoteNotedThread(), expected);
    EXPECT_EQ (restarted.policy(), allowed ? SCHED_RR : SCHED_OTHER);

    // Blocks played on the message thread itself leave it as it was.
    const int messageThreadPolicy = sched_getscheduler (0);
    priority.noteCurrentThread();
    EXPECT_EQ (priority.promoteNotedThread(), AudioThreadPriority::Outcome::nothingNoted);
    EXPECT_EQ (sched_getscheduler (0), messageThreadPolicy);

    // A thread that ended before the message thread came round is left alone.
    restarted.end();
    LiveThread shortLived ([&priority] { priority.noteCurrentThread(); });
    shortLived.end();
    EXPECT_EQ (priority.promoteNotedThread(), AudioThreadPriority::Outcome::gone);
}

TEST (StandaloneAudioThread, RunsInRealTimeWhereTheSystemAllowsIt)
{
    const bool allowed = systemAllowsRealtime();
    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics analytics;
    auto processor = qotest::makeProcessorUnder (juce::AudioProcessor::wrapperType_Standalone);
    processor->prepareToPlay (48000.0, 256);

    // The framework's device thread plays a block, and the message thread's timer does the rest.
    LiveThread deviceThread (
        [&processor]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
        });
    if (allowed)
    {
        EXPECT_TRUE (
            qotest::pumpMessagesUntil ([&] { return deviceThread.policy() == SCHED_RR; }, qotest::kPatientWaitMs))
            << "the device thread's policy stayed " << deviceThread.policy();
    }
    else
    {
        EXPECT_EQ (deviceThread.policy(), SCHED_OTHER);
    }
    deviceThread.end();
    processor->releaseResources();
}
}   // namespace audioThreadPriorityTest
