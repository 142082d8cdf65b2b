#pragma once
// A juce::ThreadPool whose destruction waits for its threads however long they take. The framework's pool gives
// each thread half a second to leave once its jobs are gone and then kills it ("killing thread by force"), which a
// starved machine misses now and then: a worker still deleting its last job, or not yet scheduled after its wake-up,
// is cancelled mid-way and the process crashes. Here, before the framework's destructor runs, every job is removed
// (waiting for running ones), then one job per thread tells the thread that runs it to leave, and each thread is
// waited for until it has. The framework's destructor then finds no thread running.
#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace QO
{
class PatientThreadPool : public juce::ThreadPool
{
public:
    explicit PatientThreadPool (int numberOfThreads) : juce::ThreadPool (numberOfThreads) {}

    ~PatientThreadPool() { stopAndWaitForThreads(); }

    /** Removes every job (waiting for running ones however long they take) and ends every thread, waiting for
        each. The pool runs no job afterwards; the destructor calls it, an owner may call it sooner. */
    void stopAndWaitForThreads()
    {
        removeAllJobs (true, -1);
        if (stopped)
            return;
        stopped = true;
        std::vector<std::unique_ptr<LeaveJob>> leaving;
        for (int i = getNumThreads(); --i >= 0;)
        {
            leaving.push_back (std::make_unique<LeaveJob>());
            addJob (leaving.back().get(), false);
        }
        // A thread told to leave takes no further job, so each of these jobs runs on a thread of its own.
        for (auto& job : leaving)
        {
            job->told.wait (-1);
            waitForJobToFinish (job.get(), -1);
        }
        for (auto& job : leaving)
            if (job->thread != nullptr)
                job->thread->waitForThreadToExit (-1);
    }

private:
    bool stopped = false;

    struct LeaveJob : juce::ThreadPoolJob
    {
        LeaveJob() : juce::ThreadPoolJob ("leave") {}

        JobStatus runJob() override
        {
            thread = juce::Thread::getCurrentThread();
            if (thread != nullptr)
                thread->signalThreadShouldExit();
            told.signal();
            return jobHasFinished;
        }

        juce::Thread* thread = nullptr;
        juce::WaitableEvent told { true };
    };
};
}   // namespace QO
