/*
 * Spreads one job's calls over the calling thread and a fixed set of helpers. runCalls publishes
 * the job under the mutex and raises generation, the threads then draw indices from a shared
 * counter, and the caller waits until busy is back to zero. The fields hold a single job, so runs
 * must follow one another.
 */
#include "plugin/editor/DrawingWorkers.h"

#include <algorithm>

namespace QO
{
DrawingWorkers::DrawingWorkers (int helpers)
{
    for (int t = 1; t <= helpers; ++t)
        threads.emplace_back ([this, t] { work (t); });
}

DrawingWorkers::~DrawingWorkers()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quitting = true;
    }
    wake.notify_all();
    for (auto& t : threads)
        t.join();
}

// The test for more than one core keeps 0 - 1 from wrapping around: 0 or 1 cores give no helper, 2
// give 1, 8 give 3.
int DrawingWorkers::helpersFor (unsigned int cores) noexcept
{
    return (int) std::min (3u, cores > 1 ? cores - 1 : 0u);
}

void DrawingWorkers::runCalls (int n, Call c, void* ctx)
{
    if (n <= 0)
        return;
    if (threads.empty() || n == 1)
    {
        for (int i = 0; i < n; ++i)
            c (ctx, i, 0);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock (mutex);
        call = c;
        context = ctx;
        count = n;
        next.store (0, std::memory_order_relaxed);
        // Every helper is counted, even one that wakes too late to get an index.
        busy = (int) threads.size();
        ++generation;
    }
    wake.notify_all();
    takeIndices (0);
    // Every helper leaves the job before the caller goes on: the job lives on the caller's stack.
    std::unique_lock<std::mutex> lock (mutex);
    finished.wait (lock, [this] { return busy == 0; });
    call = nullptr;
    context = nullptr;
}

void DrawingWorkers::work (int thread)
{
    uint64_t seen = 0;
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [&] { return quitting || generation != seen; });
            if (quitting)
                return;
            // Remembering the generation keeps a helper from joining the same job twice.
            seen = generation;
        }
        takeIndices (thread);
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (--busy == 0)
                finished.notify_one();
        }
    }
}

void DrawingWorkers::takeIndices (int thread)
{
    // call, context and count were written under the mutex this thread has taken since.
    for (int i; (i = next.fetch_add (1, std::memory_order_relaxed)) < count;)
        call (context, i, thread);
}
}   // namespace QO
