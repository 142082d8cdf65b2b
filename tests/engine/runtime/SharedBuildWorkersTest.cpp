// The build workers all engines and pitch editors share: a lane's jobs run one at a time in order, a lane
// whose job is held or waits to run again leaves the threads to the others, lanes close in any order while
// jobs run, a lane emptied by its owner stays open, and the threads live exactly as long as some lane does.
#include "engine/runtime/SharedBuildWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sharedBuildWorkersTest
{

using Kesto::SharedBuildWorkers;

namespace
{
constexpr int patientMs = 60000;

bool eventually (const std::function<bool()>& condition, int timeoutMs = patientMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

constexpr int maxLanes = 8;

struct Record
{
    std::mutex mutex;
    std::array<std::vector<int>, maxLanes> finished;   // job indices in the order they finished, per lane
    std::array<std::atomic<int>, maxLanes> inside {};
    std::array<std::atomic<int>, maxLanes> deleted {};
    std::atomic<bool> overlapped { false };

    std::vector<int> finishedOf (int lane)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return finished[(size_t) lane];
    }
};

/** Records its runs; its body answers whether it is done (done at once without one). */
struct RecordingJob : SharedBuildWorkers::Job
{
    RecordingJob (Record& r, int laneIndex, int jobIndex, std::function<bool()> jobBody = {})
        : record (r), lane ((size_t) laneIndex), index (jobIndex), body (std::move (jobBody))
    {
    }
    ~RecordingJob() override { ++record.deleted[lane]; }

    bool run() override
    {
        if (record.inside[lane].fetch_add (1) != 0)
            record.overlapped = true;
        const bool done = body ? body() : true;
        if (done)
        {
            const std::lock_guard<std::mutex> lock (record.mutex);
            record.finished[lane].push_back (index);
        }
        --record.inside[lane];
        return done;
    }

    Record& record;
    size_t lane;
    int index;
    std::function<bool()> body;
};

std::vector<int> upTo (int count)
{
    std::vector<int> v ((size_t) count);
    for (int i = 0; i < count; ++i)
        v[(size_t) i] = i;
    return v;
}
}   // namespace

TEST (SharedBuildWorkers, ALanesJobsRunOneAtATimeInTheOrderTheyWereAdded)
{
    constexpr int lanes = 5, jobs = 40;
    Record record;
    {
        std::vector<std::unique_ptr<SharedBuildWorkers::Lane>> lane;
        for (int l = 0; l < lanes; ++l)
            lane.push_back (std::make_unique<SharedBuildWorkers::Lane>());
        // Added from several threads at once, each lane by its own.
        std::vector<std::thread> adders;
        for (int l = 0; l < lanes; ++l)
            adders.emplace_back ([&, l] {
                for (int j = 0; j < jobs; ++j)
                    lane[(size_t) l]->add (std::make_unique<RecordingJob> (record, l, j, [] {
                        std::this_thread::yield();
                        return true;
                    }));
            });
        for (auto& t : adders)
            t.join();
        ASSERT_TRUE (eventually ([&] {
            return std::all_of (lane.begin(), lane.end(), [] (auto& l) { return l->getNumJobs() == 0; });
        }));
    }
    EXPECT_FALSE (record.overlapped.load());
    for (int l = 0; l < lanes; ++l)
    {
        EXPECT_EQ (record.finishedOf (l), upTo (jobs)) << "lane " << l;
        EXPECT_EQ (record.deleted[(size_t) l].load(), jobs);
    }
}

TEST (SharedBuildWorkers, AJobHeldOrWaitingToRunAgainLeavesTheThreadsToOtherLanes)
{
    // A held job keeps one thread; jobs that wait for something outside keep none, even more of them than
    // there are threads.
    for (const bool parked : { false, true })
    {
        SCOPED_TRACE (parked ? "waiting to run again" : "held");
        const int stuckLanes = parked ? SharedBuildWorkers::numThreads + 1 : 1;
        Record record;
        std::atomic<bool> release { false };
        std::atomic<int> stuckRuns { 0 };
        {
            std::vector<std::unique_ptr<SharedBuildWorkers::Lane>> stuck;
            for (int l = 0; l < stuckLanes; ++l)
            {
                stuck.push_back (std::make_unique<SharedBuildWorkers::Lane>());
                stuck.back()->add (std::make_unique<RecordingJob> (record, l, 0, [&] {
                    ++stuckRuns;
                    if (parked)
                        return release.load();
                    eventually ([&] { return release.load(); });
                    return true;
                }));
            }
            ASSERT_TRUE (eventually ([&] { return stuckRuns.load() >= stuckLanes; }));

            const int other = maxLanes - 1;
            SharedBuildWorkers::Lane free;
            for (int j = 0; j < 10; ++j)
                free.add (std::make_unique<RecordingJob> (record, other, j));
            EXPECT_TRUE (eventually ([&] { return free.getNumJobs() == 0; }));
            EXPECT_EQ (record.finishedOf (other), upTo (10));
            if (parked)
            {
                EXPECT_TRUE (eventually ([&] { return stuckRuns.load() > 2 * stuckLanes; }));   // looked at again
            }
            for (int l = 0; l < stuckLanes; ++l)
                EXPECT_TRUE (record.finishedOf (l).empty());

            release = true;
            for (auto& lane : stuck)
                EXPECT_TRUE (eventually ([&] { return lane->getNumJobs() == 0; }));
        }
        for (int l = 0; l < stuckLanes; ++l)
            EXPECT_EQ (record.finishedOf (l), upTo (1));
    }
}

TEST (SharedBuildWorkers, LanesClosedInAnyOrderDuringTheirJobsLeaveNoJobAndNoThreadBehind)
{
    // Three lanes on two threads: a job that runs until told to stop, then jobs that wait. A lane is closed
    // as an engine closes its own: its jobs are told to stop first.
    ASSERT_EQ (SharedBuildWorkers::liveThreads(), 0);
    std::vector<int> order { 0, 1, 2 };
    do
    {
        SCOPED_TRACE (::testing::PrintToString (order));
        constexpr int jobsPerLane = 5;
        Record record;
        std::array<std::atomic<bool>, 3> stop {};
        std::atomic<int> running { 0 };
        std::array<std::unique_ptr<SharedBuildWorkers::Lane>, 3> lanes;
        for (int l = 0; l < 3; ++l)
        {
            lanes[(size_t) l] = std::make_unique<SharedBuildWorkers::Lane>();
            for (int j = 0; j < jobsPerLane; ++j)
                lanes[(size_t) l]->add (std::make_unique<RecordingJob> (record, l, j, [&, l] {
                    ++running;
                    eventually ([&] { return stop[(size_t) l].load(); });
                    return true;
                }));
        }
        ASSERT_TRUE (eventually ([&] { return running.load() >= SharedBuildWorkers::numThreads; }));
        for (const int l : order)
        {
            stop[(size_t) l] = true;
            lanes[(size_t) l]->close();
            EXPECT_EQ (record.inside[(size_t) l].load(), 0);
            EXPECT_EQ (record.deleted[(size_t) l].load(), jobsPerLane);
            const auto finished = record.finishedOf (l);
            lanes[(size_t) l]->add (std::make_unique<RecordingJob> (record, l, 99));   // a closed lane runs nothing
            EXPECT_EQ (record.deleted[(size_t) l].load(), jobsPerLane + 1);
            lanes[(size_t) l].reset();
            EXPECT_EQ (record.finishedOf (l), finished);
        }
        EXPECT_FALSE (record.overlapped.load());
        EXPECT_EQ (SharedBuildWorkers::liveThreads(), 0);
    } while (std::next_permutation (order.begin(), order.end()));
}

TEST (SharedBuildWorkers, RemovingAllJobsWaitsForTheRunningOneAndLeavesTheLaneOpen)
{
    // An owner that drops its work and goes on: the waiting jobs never run, the running one (told to stop) has
    // ended and been deleted when the call returns, and jobs added afterwards run in order. Another lane's
    // jobs keep coming meanwhile.
    struct Requeueing : SharedBuildWorkers::Job
    {
        Requeueing (SharedBuildWorkers::Lane& l, std::atomic<bool>& q, std::atomic<int>& n) : lane (l), quit (q), runs (n) {}
        bool run() override
        {
            ++runs;
            if (! quit.load())
                lane.add (std::make_unique<Requeueing> (lane, quit, runs));
            std::this_thread::yield();
            return true;
        }
        SharedBuildWorkers::Lane& lane;
        std::atomic<bool>& quit;
        std::atomic<int>& runs;
    };
    Record record;
    SharedBuildWorkers::Lane other, lane;
    std::atomic<bool> quit { false };
    std::atomic<int> otherRuns { 0 };
    other.add (std::make_unique<Requeueing> (other, quit, otherRuns));

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);
        std::atomic<bool> stop { false }, started { false };
        const auto doneBefore = record.finishedOf (0).size();
        lane.add (std::make_unique<RecordingJob> (record, 0, 0, [&] {
            started = true;
            eventually ([&] { return stop.load(); });
            return true;
        }));
        for (int j = 1; j <= 3; ++j)
            lane.add (std::make_unique<RecordingJob> (record, 0, j));
        if (round % 2 == 0)   // else removed while it may not have started yet
        {
            ASSERT_TRUE (eventually ([&] { return started.load(); }));
        }
        // The running job is told to stop only once the lane is being emptied: a job added then is deleted at
        // once (one added before is queued, and deleted by the emptying).
        std::atomic<bool> emptied { false };
        std::thread stopper ([&] {
            struct Probe : SharedBuildWorkers::Job
            {
                explicit Probe (std::shared_ptr<std::atomic<bool>> d) : deleted (std::move (d)) {}
                ~Probe() override { *deleted = true; }
                bool run() override { return true; }
                std::shared_ptr<std::atomic<bool>> deleted;
            };
            while (! emptied.load())
            {
                auto deleted = std::make_shared<std::atomic<bool>> (false);
                lane.add (std::make_unique<Probe> (deleted));
                if (deleted->load())
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            stop = true;
        });
        lane.removeAll();
        emptied = true;
        stopper.join();
        EXPECT_EQ (record.inside[0].load(), 0);
        auto finished = record.finishedOf (0);
        ASSERT_LE (finished.size(), doneBefore + 1);   // at most the running one finished
        if (finished.size() > doneBefore)
        {
            EXPECT_EQ (finished.back(), 0);
        }

        lane.add (std::make_unique<RecordingJob> (record, 0, 7));
        lane.add (std::make_unique<RecordingJob> (record, 0, 8));
        ASSERT_TRUE (eventually ([&] { return lane.getNumJobs() == 0; }));
        finished = record.finishedOf (0);
        ASSERT_GE (finished.size(), 2u);
        EXPECT_EQ (std::vector<int> (finished.end() - 2, finished.end()), (std::vector<int> { 7, 8 }));
    }
    EXPECT_EQ (record.deleted[0].load(), 40 * 6);
    EXPECT_FALSE (record.overlapped.load());
    quit = true;
    other.close();
    EXPECT_GT (otherRuns.load(), 0);
}

TEST (SharedBuildWorkers, TheThreadsAreMadeWithTheFirstLaneAndEndWithTheLast)
{
    ASSERT_EQ (SharedBuildWorkers::liveThreads(), 0);
    for (int round = 0; round < 2; ++round)
    {
        Record record;
        auto first = std::make_unique<SharedBuildWorkers::Lane>();
        EXPECT_EQ (SharedBuildWorkers::liveThreads(), SharedBuildWorkers::numThreads);
        auto second = std::make_unique<SharedBuildWorkers::Lane>();
        EXPECT_EQ (SharedBuildWorkers::liveThreads(), SharedBuildWorkers::numThreads);   // the same threads
        first.reset();
        EXPECT_EQ (SharedBuildWorkers::liveThreads(), SharedBuildWorkers::numThreads);
        second->add (std::make_unique<RecordingJob> (record, 0, 0));
        EXPECT_TRUE (eventually ([&] { return second->getNumJobs() == 0; }));
        EXPECT_EQ (record.finishedOf (0), upTo (1));
        second.reset();
        EXPECT_EQ (SharedBuildWorkers::liveThreads(), 0);
    }
}

}   // namespace sharedBuildWorkersTest
