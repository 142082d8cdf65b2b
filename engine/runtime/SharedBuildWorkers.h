#pragma once
// The build workers every engine and every pitch editor of the process shares: a few threads, made with the
// first lane and ended with the last. A thread of its own per engine cost each instance the heap the system
// allocator gives every thread that allocates, about 10 MB that long-lived results made on it kept resident;
// the pitch editors share them so that an instance keeps no thread of its own for its builds.
//
// Each owner has a lane: its jobs run one at a time in the order they were added, and lanes take turns,
// so a long build of one owner holds one thread and never the jobs of another behind its own. A job that
// waits for something outside answers "not done" and is run again a little later; the thread meanwhile
// runs other lanes' jobs. Nothing here runs on the audio thread.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Kesto
{
class SharedBuildWorkers
{
public:
    static constexpr int numThreads = 2;

    class Job
    {
    public:
        virtual ~Job() = default;
        /** A worker thread: does the job's work. Answers true when the job is done (it is then deleted on
            this thread), false to be run again a few milliseconds later. */
        virtual bool run() = 0;
    };

    /** One owner's queue of jobs (an engine's builds, a pitch editor's data-set builds). Made and destroyed on
        any thread but a worker and the audio thread. */
    class Lane
    {
    public:
        Lane();
        /** Closes the lane; the last lane of the process ends the worker threads, waiting for each. */
        ~Lane();

        /** Deletes the jobs that wait (on this thread) and waits until the running one has ended and been
            deleted: tell it to stop first. No job runs afterwards. Closing again does nothing. */
        void close();

        /** As close, but the lane stays open: jobs added afterwards run. A job added while this waits is
            deleted with the others. */
        void removeAll();

        /** Queues a job behind those already added; a closed lane deletes it at once. */
        void add (std::unique_ptr<Job> job);

        /** Jobs added and not yet deleted by a worker, the running one included. A finished job stops
            counting just before it is deleted. */
        int getNumJobs() const;

    private:
        friend class SharedBuildWorkers;
        std::shared_ptr<SharedBuildWorkers> workers;
        // Under the workers' mutex.
        std::deque<std::unique_ptr<Job>> jobs;   // the front one is the one running while running is true
        bool running = false, queued = false, closed = false;
        std::chrono::steady_clock::time_point notBefore {};

        void drain (bool staysOpen);

        Lane (const Lane&) = delete;
        Lane& operator= (const Lane&) = delete;
    };

    /** Worker threads of the process running now. */
    static int liveThreads() noexcept;

    ~SharedBuildWorkers();

private:
    SharedBuildWorkers();
    static std::shared_ptr<SharedBuildWorkers> acquire();
    void work();
    Lane* takeReadyLane (std::chrono::steady_clock::time_point now,
                         std::chrono::steady_clock::time_point& earliestLater);

    std::mutex mutex;
    std::condition_variable wake;   // a lane became ready, or the workers end
    std::condition_variable laneIdle;   // a lane's job ended
    std::deque<Lane*> ready;
    bool stopping = false;
    std::vector<std::thread> threads;
};
}   // namespace Kesto
