#include "settings/PatientThreadPool.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using qotest::CapturingLogger;

/** A job that finishes at once and whose deletion, on the worker, waits at a gate. */
struct SlowToDeleteJob : juce::ThreadPoolJob
{
    SlowToDeleteJob (juce::WaitableEvent& entered, juce::WaitableEvent& gate, std::atomic<int>& deleted)
        : juce::ThreadPoolJob ("slow to delete"), entered (entered), gate (gate), deleted (deleted)
    {
    }
    ~SlowToDeleteJob() override
    {
        entered.signal();
        gate.wait (-1);
        ++deleted;
    }
    JobStatus runJob() override { return jobHasFinished; }

    juce::WaitableEvent& entered;
    juce::WaitableEvent& gate;
    std::atomic<int>& deleted;
};
}   // namespace

TEST (PatientThreadPool, WaitsForWorkersStillDeletingTheirLastJobsInsteadOfKillingThem)
{
    // The framework's pool gives its threads half a second after the jobs are gone; these workers need longer
    // (as starved ones do), and the pool must wait for them rather than kill them mid-deletion. With three
    // threads, each worker is held in its own job's deletion; the second case stops the pool before it goes.
    for (const int threads : { 1, 3 })
    {
        SCOPED_TRACE (juce::String (threads) + " threads");
        CapturingLogger logger;
        juce::WaitableEvent gate { true };   // opens for every worker at once
        std::vector<std::unique_ptr<juce::WaitableEvent>> entered;
        std::atomic<int> deleted { 0 };
        std::thread opener;
        {
            QO::PatientThreadPool pool (threads);
            for (int i = 0; i < threads; ++i)
            {
                entered.push_back (std::make_unique<juce::WaitableEvent>());
                pool.addJob (new SlowToDeleteJob (*entered.back(), gate, deleted), true);
            }
            for (auto& event : entered)
                if (! event->wait (60000))
                {
                    gate.signal();   // lets the pool go
                    FAIL() << "a worker never deleted its job";
                }
            opener = std::thread ([&gate]
                                  {
                                      std::this_thread::sleep_for (std::chrono::milliseconds (1500));
                                      gate.signal();
                                  });
            if (threads > 1)
                pool.stopAndWaitForThreads();   // the destructor then has nothing left to do
        }
        opener.join();
        EXPECT_EQ (deleted.load(), threads);
        EXPECT_FALSE (logger.mentions ("killing thread by force")) << logger.text();
    }
}
