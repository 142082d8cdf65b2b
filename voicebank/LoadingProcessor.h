#pragma once
// The worker side of voice-bank loading: runs the scan of the installed voice banks and the windowed
// load of a singer style on threads of their own, keeps the result of the last scan (the vdef store)
// under its lock, and reports to its delegaters (the loading service).
#include "voicebank/VdefStore.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace VoiceBank
{
class SingerScanTask;
class LoadSingerStyleThread;
class LoadingProgressWindow;

class LoadingProcessor
{
public:
    /** How a windowed load or a scan ended: (cancelled, failed). */
    using CompletionCallback = std::function<void (bool cancelled, bool failed)>;

    /** Hears about scans and loads. The scan calls vdefStoreUpdated with the store lock held, so an
        implementation must not take that lock (nor wait for a thread that does) during the call. */
    class ActionDelegater
    {
    public:
        virtual ~ActionDelegater() = default;
        virtual void loadSingerStyle (const VoiceBankEntry& entry, const SingerStyleEntry& style) = 0;
        virtual void unloadSingerStyle() = 0;
        virtual void vdefStoreUpdated() = 0;
        virtual void scanFinished() = 0;
        virtual void scanProgress (double progress) = 0;
    };

    /** The current store with its lock held for as long as this object lives. */
    class LockedStore
    {
    public:
        VdefStore& operator*() const noexcept { return *store; }
        VdefStore* operator->() const noexcept { return store; }

    private:
        friend class LoadingProcessor;
        LockedStore (std::mutex& m, VdefStore* s)
            : lock (m)
            , store (s)
        {
        }
        std::unique_lock<std::mutex> lock;
        VdefStore* store;
    };

    LoadingProcessor();

    /** Stops a running windowed load and a running scan, waiting for each to end, before anything else
        goes. */
    ~LoadingProcessor();

    LoadingProcessor (const LoadingProcessor&) = delete;
    LoadingProcessor& operator= (const LoadingProcessor&) = delete;

    /** Starts a scan unless one runs or a windowed load's thread runs (then answers false and drops the
        callbacks uncalled). The callback replaces any waiting in the completion slot. `onStarting` runs on
        this thread once the scan is decided and the previous scan's thread has ended, before the new thread
        runs: nothing of the new scan is reported before it returns. */
    bool startScan (CompletionCallback onComplete, const std::function<void()>& onStarting = nullptr);

    /** Loads the singer style with these GUIDs from the store. Without the window: on this thread,
        telling the delegaters before it returns (two empty GUIDs that match nothing unload). With the
        window: on a thread of its own, unless a windowed load or a scan runs; `onComplete` then hears
        (cancelled, failed) once, failed when nothing matched, and never after the teardown asked the thread
        to exit. Asked for on the message thread, the load shows the progress window "Loading Singer
        Style..." until its thread has ended, and `onComplete` is called on the message thread; its cancel
        button asks the thread to stop (a load already handed to the delegaters still ends). Asked for on
        another thread, there is no window and `onComplete` is called on the load's thread. */
    void loadSingerStyle (const juce::String& vdefGuid, const juce::String& singerStyleGuid, bool withProgressWindow,
                          CompletionCallback onComplete);

    /** The delegaters are changed only while neither task's thread runs. */
    void addDelegater (ActionDelegater* delegater);
    void removeDelegater (ActionDelegater* delegater);

    /** Locks the store. Keep copies only: the next scan destroys the store under this lock. */
    LockedStore lockStore();

    /** Tells every delegater the store changed, while the caller holds the store lock. */
    void notifyVdefStoreUpdated (const LockedStore& proofOfLock);

    bool isScanRunning() const noexcept { return scanRunning.load(); }
    bool hasScanCompletedOnce() const noexcept { return scanCompletedOnce.load(); }
    /** True from a windowed load's start until its completion was reported. */
    bool isLoadTaskRunning() const;
    /** The progress window of the last windowed load, while it exists (hidden once the load has ended). */
    LoadingProgressWindow* getLoadProgressWindow() const noexcept;

    /** The entry and style matching the GUIDs in the current store (the last match wins; unusable
        entries never match), copied under the store lock. */
    std::optional<std::pair<VoiceBankEntry, SingerStyleEntry>> findSingerStyle (const juce::String& vdefGuid,
                                                                                const juce::String& singerStyleGuid);

private:
    friend class SingerScanTask;
    friend class LoadSingerStyleTask;

    template <typename Callback>
    void callDelegaters (Callback&& callback)
    {
        delegaters.call (std::forward<Callback> (callback));
    }

    CompletionCallback takeCompletionCallback();

    std::unique_ptr<LoadSingerStyleThread> previousLoadTask, loadTask;
    std::unique_ptr<SingerScanTask> scanTask;
    CompletionCallback completionCallback;
    std::unique_ptr<VdefStore> vdefStore;
    std::mutex storeMutex;
    std::atomic<bool> scanRunning { false };
    std::atomic<bool> scanCompletedOnce { false };
    juce::ListenerList<ActionDelegater> delegaters;
};

/** The work of a windowed singer-style load, apart from the thread and window that run it: the runner
    calls run on its thread and threadComplete when that thread has ended (or the user cancelled). */
class LoadSingerStyleTask
{
public:
    /** Where the task reports its status text and progress (the progress window). */
    class ProgressSink
    {
    public:
        virtual ~ProgressSink() = default;
        virtual void setStatusMessage (const juce::String& message) = 0;
        virtual void setProgress (double progress) = 0;
    };

    LoadSingerStyleTask (LoadingProcessor& processor, const juce::String& vdefGuid,
                         const juce::String& singerStyleGuid);

    /** Finds the style in the store and hands copies to every delegater; marks the task failed when
        nothing matches. Does nothing when asked to exit before it starts. */
    void run (ProgressSink& sink, const std::function<bool()>& shouldExit);

    /** Takes the callback out of the completion slot and calls it with (true, false) after a cancel,
        else (false, failed). */
    void threadComplete (bool userPressedCancel);

    bool hasFailed() const noexcept { return failed.load(); }

private:
    LoadingProcessor& processor;
    std::atomic<bool> failed { false };
    const juce::String vdefGuid, singerStyleGuid;
};
}   // namespace VoiceBank
