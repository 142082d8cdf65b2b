// The threads the pitch canvas draws its strips on: every index is called once per run, a thread number is never
// in two calls at once, and run returns only after the last call has returned.
#include "plugin/editor/DrawingWorkers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
TEST (DrawingWorkers, EveryIndexRunsOnceAndRunReturnsAfterTheLastCall)
{
    for (const int helpers : { 0, 1, 3 })
    {
        SCOPED_TRACE (helpers);
        QO::DrawingWorkers workers (helpers);
        ASSERT_EQ (workers.getThreadCount(), helpers + 1);
        std::vector<std::atomic<int>> inUse ((size_t) workers.getThreadCount());
        for (const int count : { 0, 1, 2, 7, 40, 1000 })
        {
            SCOPED_TRACE (count);
            for (int round = 0; round < 20; ++round)
            {
                std::vector<std::atomic<int>> calls ((size_t) count);
                std::atomic<int> overlaps { 0 }, badThreads { 0 };
                auto job = [&] (int index, int thread)
                {
                    if (thread < 0 || thread >= workers.getThreadCount())
                    {
                        ++badThreads;
                        return;
                    }
                    if (inUse[(size_t) thread].exchange (1) != 0)
                        ++overlaps;
                    // Some work, so that the helpers take part and the last calls end after the caller's.
                    volatile double sink = 0.0;
                    for (int k = 0; k < 200 * (1 + index % 3); ++k)
                        sink = sink + k;
                    calls[(size_t) index].fetch_add (1);
                    inUse[(size_t) thread].store (0);
                };
                workers.run (count, job);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ (calls[(size_t) i].load(), 1) << "index " << i << ", round " << round;
                EXPECT_EQ (overlaps.load(), 0);
                EXPECT_EQ (badThreads.load(), 0);
            }
        }
    }
}
}   // namespace
