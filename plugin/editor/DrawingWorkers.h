#pragma once
// A few threads that draw independent pieces of one picture beside the thread that asked for it, and are done
// with it before that thread goes on: the pitch canvas paints on the render thread with the message thread
// locked, so the wall time of its picture is what the user waits for. The threads are started once and wait
// between pictures; a picture allocates nothing here.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace QO
{
class DrawingWorkers
{
public:
    /** Starts the helper threads (none: every job runs on the calling thread). */
    explicit DrawingWorkers (int helpers);
    ~DrawingWorkers();

    /** The helpers a machine of this many cores gets: one core is the caller's, and a few more add little. */
    static int helpersFor (unsigned int cores) noexcept;

    /** The threads a job's calls are spread over: the helpers and the calling thread. */
    int getThreadCount() const noexcept { return (int) threads.size() + 1; }

    /** Calls job (index, thread) once for every index in [0, count), spread over the helpers and the calling
        thread (thread 0), and returns once every call has returned. Calls with the same thread number never
        overlap, so a job can keep scratch space per thread. The job must not throw. */
    template <typename Job>
    void run (int count, Job& job)
    {
        runCalls (count, [] (void* context, int index, int thread) { (*static_cast<Job*> (context)) (index, thread); }, &job);
    }

private:
    using Call = void (*) (void* context, int index, int thread);
    void runCalls (int count, Call call, void* context);
    void work (int thread);
    void takeIndices (int thread);

    std::mutex mutex;
    std::condition_variable wake, finished;
    Call call = nullptr;
    void* context = nullptr;
    int count = 0, busy = 0;
    std::atomic<int> next { 0 };
    uint64_t generation = 0;
    bool quitting = false;
    std::vector<std::thread> threads;
};
}   // namespace QO
