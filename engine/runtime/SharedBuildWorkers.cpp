#include "engine/runtime/SharedBuildWorkers.h"

#include <algorithm>
#include <atomic>

namespace Kesto
{
namespace
{
std::atomic<int> runningThreads { 0 };
constexpr auto retryDelay = std::chrono::milliseconds (2);
}   // namespace

int SharedBuildWorkers::liveThreads() noexcept
{
    return runningThreads.load();
}

std::shared_ptr<SharedBuildWorkers> SharedBuildWorkers::acquire()
{
    static std::mutex registryMutex;
    static std::weak_ptr<SharedBuildWorkers> current;
    const std::lock_guard<std::mutex> lock (registryMutex);
    auto workers = current.lock();
    if (workers == nullptr)
    {
        // Built here, not by make_shared: the constructor is private.
        workers = std::shared_ptr<SharedBuildWorkers> (new SharedBuildWorkers());
        current = workers;
    }
    return workers;
}

SharedBuildWorkers::SharedBuildWorkers()
{
    threads.reserve (numThreads);
    for (int i = 0; i < numThreads; ++i)
    {
        ++runningThreads;
        threads.emplace_back ([this] {
            work();
            --runningThreads;
        });
    }
}

SharedBuildWorkers::~SharedBuildWorkers()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();
    for (auto& thread : threads)
        thread.join();
}

SharedBuildWorkers::Lane* SharedBuildWorkers::takeReadyLane (std::chrono::steady_clock::time_point now,
                                                             std::chrono::steady_clock::time_point& earliestLater)
{
    earliestLater = std::chrono::steady_clock::time_point::max();
    for (auto it = ready.begin(); it != ready.end(); ++it)
    {
        Lane* lane = *it;
        if (lane->notBefore <= now)
        {
            ready.erase (it);
            return lane;
        }
        earliestLater = std::min (earliestLater, lane->notBefore);
    }
    return nullptr;
}

void SharedBuildWorkers::work()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        if (stopping)
            return;
        std::chrono::steady_clock::time_point later;
        Lane* lane = takeReadyLane (std::chrono::steady_clock::now(), later);
        if (lane == nullptr)
        {
            if (later == std::chrono::steady_clock::time_point::max())
                wake.wait (lock);
            else
                wake.wait_until (lock, later);
            continue;
        }
        lane->queued = false;
        lane->running = true;
        Job* job = lane->jobs.front().get();
        lock.unlock();

        bool done = true;
        try
        {
            done = job->run();
        }
        catch (...)
        {
            // A job reports its own failures; one that throws anyway ends here rather than the process.
        }

        lock.lock();
        if (done)
        {
            auto finished = std::move (lane->jobs.front());
            lane->jobs.pop_front();
            lock.unlock();
            finished.reset();   // its owner hears of its end here, on this thread
            lock.lock();
        }
        else
        {
            lane->notBefore = std::chrono::steady_clock::now() + retryDelay;
        }
        lane->running = false;
        if (! lane->closed && ! lane->jobs.empty())
        {
            // Behind the lanes that waited meanwhile: lanes take turns.
            lane->queued = true;
            ready.push_back (lane);
            wake.notify_one();
        }
        laneIdle.notify_all();
    }
}

SharedBuildWorkers::Lane::Lane()
    : workers (SharedBuildWorkers::acquire())
{
}

SharedBuildWorkers::Lane::~Lane()
{
    close();
    workers.reset();   // the last lane ends the threads here
}

void SharedBuildWorkers::Lane::close()
{
    drain (false);
}

void SharedBuildWorkers::Lane::removeAll()
{
    drain (true);
}

void SharedBuildWorkers::Lane::drain (bool staysOpen)
{
    std::deque<std::unique_ptr<Job>> left;
    {
        std::unique_lock<std::mutex> lock (workers->mutex);
        // Closed while it drains, so that the worker running its job does not queue it again.
        const bool wasClosed = closed;
        closed = true;
        if (queued)
        {
            auto& ready = workers->ready;
            ready.erase (std::find (ready.begin(), ready.end(), this));
            queued = false;
        }
        workers->laneIdle.wait (lock, [this] { return ! running; });
        left.swap (jobs);
        closed = wasClosed || ! staysOpen;
    }
    left.clear();   // jobs that never ran, or wait to be run again, are deleted on this thread
}

void SharedBuildWorkers::Lane::add (std::unique_ptr<Job> job)
{
    {
        const std::lock_guard<std::mutex> lock (workers->mutex);
        if (closed)
            return;   // deleted on leaving, outside the lock
        jobs.push_back (std::move (job));
        // A job waiting to be run again may have been told to stop by its owner: it looks at once.
        notBefore = {};
        if (running || queued)
            return;
        queued = true;
        workers->ready.push_back (this);
    }
    workers->wake.notify_one();
}

int SharedBuildWorkers::Lane::getNumJobs() const
{
    const std::lock_guard<std::mutex> lock (workers->mutex);
    return (int) jobs.size();
}
}   // namespace Kesto
