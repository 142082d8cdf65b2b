#pragma once
// The one place where usage events leave the process: a threaded analytics destination whose thread
// "MyAnalyticsThread" posts batches of at most 20 events as one JSON body to the analytics service, and keeps
// unsent events in "analytics_events.xml" between runs when the user agreed to data use.
#include "analytics/AnalyticsServiceSettings.h"

#include <juce_analytics/juce_analytics.h>

#include <atomic>
#include <memory>

class MyAnalyticsDestination : public juce::ThreadedAnalyticsDestination
{
public:
    static constexpr int initialBatchPeriodMs = 1000;
    static constexpr int maxBatchPeriodMs = 3600000;   // the doubling stops at one hour
    static constexpr int requestTimeoutMs = 10000;
    static constexpr const char* unsentEventsFileName = "analytics_events.xml";

    /** Creates the user application-data folder when needed and starts the thread. firstBatchPeriodMs is the
        period at start and after every delivered batch (tests shorten it). */
    MyAnalyticsDestination (const AnalyticsServiceSettings& settings, int firstBatchPeriodMs = initialBatchPeriodMs);

    /** Stops sending (a request in flight is cancelled), waits until the thread has ended and keeps or drops the
        unsent events. Never call it while holding analyticsMutex on another thread's behalf: the thread may need
        the mutex to finish a batch. */
    ~MyAnalyticsDestination() override;

    int getMaximumBatchSize() override { return 20; }

    /** Sends one batch; true when it was delivered (a response arrived, whatever its status) or dropped because
        the user denied data use. While the question is undecided the batch is kept and the period unchanged. */
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) override;

    /** The current batch period. */
    int getBatchPeriodMs() const noexcept { return batchPeriodMs.load(); }

    const juce::File& getUnsentEventsFile() const noexcept { return unsentEventsFile; }

private:
    void stopLoggingEvents() override;
    void saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave) override;
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue) override;

    juce::URL requestUrl() const;
    void setPeriod (int periodMs);

    const int firstBatchPeriodMs;
    std::atomic<int> batchPeriodMs;
    juce::CriticalSection requestLock;
    bool stopRequested = false;                             // guarded by requestLock
    std::unique_ptr<juce::WebInputStream> currentRequest;   // guarded by requestLock
    const juce::File unsentEventsFile;
    const juce::String collectEndpoint, apiSecret, measurementId;

    JUCE_DECLARE_NON_COPYABLE (MyAnalyticsDestination)
};

namespace MyAnalytics
{
/** Creates the destination and adds it to the framework's analytics hub, unless the settings' endpoint is empty:
    then nothing is created and no thread or socket exists. Message thread. Returns the destination or nullptr. */
MyAnalyticsDestination* startDestination (
    const AnalyticsServiceSettings& settings = AnalyticsServiceSettings::current(),
    int firstBatchPeriodMs = MyAnalyticsDestination::initialBatchPeriodMs);

/** Takes every destination out of the framework's analytics hub under analyticsMutex, then, with the mutex
    released, deletes them last first; each deletion waits until its thread has ended. Message thread; the
    caller must not hold analyticsMutex. */
void stopDestinations();
}   // namespace MyAnalytics
