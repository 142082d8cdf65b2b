/*
 * Scans the installed voice banks into a store and loads a singer style by handing copies of its
 * entries to the delegaters. A scan fills a fresh store on its own thread and swaps it in under
 * storeMutex; a windowed load runs on a second thread, a plain one on the caller's. Scans and
 * windowed loads exclude each other and share one completion callback, which is stored at the
 * start and taken out once at the end. Delegaters are called on whichever thread does the work.
 */
#include "voicebank/LoadingProcessor.h"

#include "voicebank/LoadingProgressWindow.h"
#include "voicebank/VoiceRegistry.h"

#include <algorithm>

namespace VoiceBank
{
//==============================================================================
int compareEntryNames (const juce::String& a, const juce::String& b)
{
    // Ignores case and compares runs of digits by value, so "Bank 2" comes before "bank 10".
    return a.compareNatural (b, false);
}

// Call this once the array is final: the index holds pointers to its elements, so sorting, adding
// or removing afterwards would leave them wrong. Swapping the owning pointers of two stores moves
// no element and does no harm. Where entries share a GUID, the last in sorted order is indexed;
// entries with equal names may come in either order.
void sortAndIndex (VdefStore& store)
{
    if (store.entries.size() >= 2)
        std::sort (store.entries.begin(), store.entries.end(),
                   [] (const VoiceBankEntry& a, const VoiceBankEntry& b)
                   { return compareEntryNames (a.name, b.name) < 0; });
    for (auto& entry : store.entries)
        store.indexByVdefGuid[entry.vdefGuid] = &entry;
}

//==============================================================================
/** The scan of the installed voice banks, on its own thread. It looks at an exit request only once, after
    building every entry; an exit then discards its work silently. */
class SingerScanTask : public juce::Thread
{
public:
    explicit SingerScanTask (LoadingProcessor& p)
        : juce::Thread (juce::String ("Scanning Voice Bank") + "...")
        , processor (p)
    {
    }

    // Waits here, not in the base class, because run() uses this class's members and its virtual
    // finish().
    ~SingerScanTask() override { stopThread (-1); }

    void run() override
    {
        kivra::component::VoiceList voices;
        const bool reloaded = voices.reload();
        auto store = std::make_unique<VdefStore>();

        // If the reload fails, the store stays empty and is still published, and the completion is
        // reported as for other scans.
        if (reloaded)
        {
            const auto n = voices.getNumVoices();
            for (uint64_t i = 0; i < n; ++i)
            {
                if (auto entry = buildVoiceBankEntry (*voices.getVoiceRecord (size_t (i))))
                    store->entries.add (std::move (*entry));
                // Dividing by n + 1 keeps the loop below 1: three voices report 0, 0.25 and 0.5,
                // and 1.0 follows once the entries are numbered.
                const double progress = double (i) / double (n + 1);
                processor.callDelegaters ([progress] (auto& d) { d.scanProgress (progress); });
            }
            // The index is the entry's place in scan order, so it is set before sorting. Records
            // that gave no entry leave no gap: of three with the second skipped, the others get 0
            // and 1.
            for (int k = 0; k < store->entries.size(); ++k)
                store->entries.getReference (k).index = k;
            processor.callDelegaters ([] (auto& d) { d.scanProgress (1.0); });
        }

        // The old store then stays, the callback is not called and scanRunning remains set.
        if (threadShouldExit())
            return;

        sortAndIndex (*store);
        {
            const std::lock_guard<std::mutex> lock (processor.storeMutex);
            std::swap (processor.vdefStore, store);
            store.reset();   // the previous store goes while readers are locked out
            // Runs with storeMutex held, and that mutex is not recursive: a delegater that locks
            // the store in this call would block the scan thread.
            processor.callDelegaters ([] (auto& d) { d.vdefStoreUpdated(); });
        }
        finish (false);
    }

    virtual void finish (bool cancelled)
    {
        // Takes storeMutex itself, so finish() must be called after run() has released it. The
        // callback runs while scanRunning is still set, so a scan or windowed load it asks for is
        // refused.
        if (auto callback = processor.takeCompletionCallback())
            callback (cancelled, false);
        processor.scanRunning.store (false);
        processor.scanCompletedOnce.store (true);
        processor.callDelegaters ([] (auto& d) { d.scanFinished(); });
    }

private:
    LoadingProcessor& processor;
};

//==============================================================================
/** Runs a windowed load's task on a plain thread. Asked for on the message thread, it shows the progress window,
    which reports the completion there once the thread has ended (also after a cancel); asked for elsewhere, the
    thread reports it when its run ends. Nothing is reported once the thread was told to exit by the processor's
    teardown, nor once the window is gone. */
class LoadSingerStyleThread : public juce::Thread,
                              private LoadSingerStyleTask::ProgressSink,
                              private LoadingProgressWindow::Job
{
public:
    LoadSingerStyleThread (LoadingProcessor& processor, const juce::String& vdefGuid,
                           const juce::String& singerStyleGuid, bool withWindow)
        : juce::Thread (juce::String ("Loading Singer Style") + "...")
        , task (processor, vdefGuid, singerStyleGuid)
        , reportsOnMessageThread (withWindow)
    {
    }

    ~LoadSingerStyleThread() override
    {
        window.reset();   // reports nothing from here on
        stopThread (-1);
    }

    void launch()
    {
        // Set before the thread starts, or a very short run could clear it first and leave the
        // task busy for good.
        busy.store (true);
        if (reportsOnMessageThread)
            window = std::make_unique<LoadingProgressWindow> (getThreadName(), static_cast<LoadingProgressWindow::Job&> (*this),
                                                              [this] (bool userPressedCancel)
                                                              {
                                                                  // Cleared before the report, so the completion
                                                                  // callback can start the next scan or load. Without
                                                                  // a window the order is reversed in run(), and such
                                                                  // a request is refused.
                                                                  busy.store (false);
                                                                  task.threadComplete (userPressedCancel);
                                                              });
        startThread (juce::Thread::Priority::normal);
    }

    /** From the launch until the completion was reported (or the run ended without one). */
    bool isBusy() const noexcept { return busy.load(); }

    LoadingProgressWindow* getWindow() const noexcept { return window.get(); }

    void run() override
    {
        task.run (*this, [this] { return threadShouldExit(); });
        // The window still has to report, so busy stays set although the thread is ending.
        if (reportsOnMessageThread)
            return;
        if (! threadShouldExit())
            task.threadComplete (false);
        busy.store (false);
    }

private:
    void setStatusMessage (const juce::String& message) override
    {
        const juce::ScopedLock lock (statusLock);
        status = message;
    }
    void setProgress (double p) override { progress.store (p); }

    bool isJobRunning() const override { return isThreadRunning(); }
    double getJobProgress() const override { return progress.load(); }
    juce::String getJobStatus() const override
    {
        const juce::ScopedLock lock (statusLock);
        return status;
    }
    // Only raises the exit flag and returns, so the message thread does not wait. The task looks
    // at the flag before its lookup and after the delegaters, and does not interrupt them.
    void requestJobStop() override { signalThreadShouldExit(); }

    LoadSingerStyleTask task;
    const bool reportsOnMessageThread;
    std::atomic<bool> busy { false };
    std::atomic<double> progress { 0.0 };
    juce::CriticalSection statusLock;
    juce::String status;
    std::unique_ptr<LoadingProgressWindow> window;
};

//==============================================================================
LoadingProcessor::LoadingProcessor()
    : vdefStore (std::make_unique<VdefStore>())
{
}

LoadingProcessor::~LoadingProcessor()
{
    // Both threads stop cooperatively and are waited for without a time limit: a thread killed by force
    // could leave the store lock held.
    if (loadTask != nullptr)
        loadTask->stopThread (-1);
    if (previousLoadTask != nullptr)
        previousLoadTask->stopThread (-1);
    if (scanTask != nullptr)
        scanTask->stopThread (-1);
    // Comes last because both threads call the delegaters until they have ended.
    delegaters.clear();
}

bool LoadingProcessor::startScan (CompletionCallback onComplete, const std::function<void()>& onStarting)
{
    if (scanRunning.load() || isLoadTaskRunning())
        return false;
    {
        // The working thread takes the callback under this same lock. It is replaced only after
        // the check above, so a refused start leaves the running job's callback alone.
        const std::lock_guard<std::mutex> lock (storeMutex);
        completionCallback = std::move (onComplete);
    }
    auto task = std::make_unique<SingerScanTask> (*this);
    scanRunning.store (true);
    scanTask = std::move (task);   // the previous task's thread has ended; deleting it waits for that
    // Runs before the thread does, so whatever it prepares is in place ahead of the first
    // scanProgress.
    if (onStarting)
        onStarting();
    scanTask->startThread (juce::Thread::Priority::normal);
    return true;
}

bool LoadingProcessor::isLoadTaskRunning() const
{
    // Asks for busy rather than for a live thread: a load whose thread has ended still counts
    // until its completion is reported.
    return loadTask != nullptr && loadTask->isBusy();
}

LoadingProgressWindow* LoadingProcessor::getLoadProgressWindow() const noexcept
{
    return loadTask != nullptr ? loadTask->getWindow() : nullptr;
}

void LoadingProcessor::loadSingerStyle (const juce::String& vdefGuid, const juce::String& singerStyleGuid,
                                        bool withProgressWindow, CompletionCallback onComplete)
{
    if (withProgressWindow)
    {
        // A refused load drops onComplete without calling it.
        if (isLoadTaskRunning() || scanRunning.load())
            return;
        {
            const std::lock_guard<std::mutex> lock (storeMutex);
            completionCallback = std::move (onComplete);
        }
        // The finished task waits one more load before it goes: its window may be reporting the completion
        // that asked for this load.
        previousLoadTask = std::move (loadTask);
        // Off the message thread no window is made, and the loading thread reports the completion
        // itself.
        loadTask = std::make_unique<LoadSingerStyleThread> (*this, vdefGuid, singerStyleGuid,
                                                            juce::MessageManager::existsAndIsCurrentThread());
        loadTask->launch();
        return;
    }

    const juce::String vdef (vdefGuid), style (singerStyleGuid);
    // Without a window the work is done before this returns, and onComplete is not used. Two empty
    // GUIDs that match nothing mean unload; any other pair without a match changes nothing.
    if (const auto match = findSingerStyle (vdef, style))
        callDelegaters ([&match] (auto& d) { d.loadSingerStyle (match->first, match->second); });
    else if (vdef.isEmpty() && style.isEmpty())
        callDelegaters ([] (auto& d) { d.unloadSingerStyle(); });
}

std::optional<std::pair<VoiceBankEntry, SingerStyleEntry>> LoadingProcessor::findSingerStyle (
    const juce::String& vdefGuid, const juce::String& singerStyleGuid)
{
    const std::lock_guard<std::mutex> lock (storeMutex);
    const VoiceBankEntry* matchedEntry = nullptr;
    const SingerStyleEntry* matchedStyle = nullptr;
    // Walks the entries instead of using the index, since GUIDs may repeat: if two usable entries
    // share one and only the first has the style, the first is still found. With several matches
    // the last wins.
    for (const auto& entry : vdefStore->entries)
    {
        if (entry.vdefGuid != vdefGuid || ! entry.isUsable || entry.singerStyles.isEmpty())
            continue;
        for (const auto& style : entry.singerStyles)
            if (style.guid == singerStyleGuid)
            {
                matchedEntry = &entry;
                matchedStyle = &style;
            }
    }
    if (matchedEntry == nullptr)
        return std::nullopt;
    // The copies are made before the lock is released, so callers can use them after the store has
    // been replaced.
    return std::make_pair (*matchedEntry, *matchedStyle);
}

void LoadingProcessor::addDelegater (ActionDelegater* delegater)
{
    delegaters.add (delegater);
}

void LoadingProcessor::removeDelegater (ActionDelegater* delegater)
{
    delegaters.remove (delegater);
}

LoadingProcessor::LockedStore LoadingProcessor::lockStore()
{
    return LockedStore (storeMutex, vdefStore.get());
}

// The argument is there to make the caller hold the store lock. Delegaters hear of the update
// under it, just as after a scan.
void LoadingProcessor::notifyVdefStoreUpdated (const LockedStore&)
{
    callDelegaters ([] (auto& d) { d.vdefStoreUpdated(); });
}

LoadingProcessor::CompletionCallback LoadingProcessor::takeCompletionCallback()
{
    const std::lock_guard<std::mutex> lock (storeMutex);
    // Leaves the member empty, so a callback is handed out once; the caller runs it after the lock
    // is released.
    return std::exchange (completionCallback, nullptr);
}

//==============================================================================
LoadSingerStyleTask::LoadSingerStyleTask (LoadingProcessor& p, const juce::String& vdef, const juce::String& style)
    : processor (p)
    , vdefGuid (vdef)
    , singerStyleGuid (style)
{
}

void LoadSingerStyleTask::run (ProgressSink& sink, const std::function<bool()>& shouldExit)
{
    if (shouldExit())
        return;
    sink.setStatusMessage (juce::String ("Loading Singer Style") + "...");
    sink.setProgress (0.0);
    const auto match = processor.findSingerStyle (vdefGuid, singerStyleGuid);
    if (! match)
    {
        // Atomic because threadComplete() may read it on the message thread.
        failed.store (true);
        return;
    }
    processor.callDelegaters ([&match] (auto& d) { d.loadSingerStyle (match->first, match->second); });
    if (! shouldExit())
        sink.setProgress (1.0);
}

// A cancel outranks a failure: cancelled with no match reports (true, false), the same without a
// cancel (false, true). A cancel that comes after the delegaters were called is still reported as
// one, and the load is not undone here.
void LoadSingerStyleTask::threadComplete (bool userPressedCancel)
{
    auto callback = processor.takeCompletionCallback();
    if (! callback)
        return;
    if (userPressedCancel)
        callback (true, false);
    else
        callback (false, failed.load());
}
}   // namespace VoiceBank
