#include "analytics/MyAnalyticsDestination.h"

#include "analytics/AnalyticsEnvironment.h"
#include "analytics/AnalyticsEvents.h"
#include "analytics/AnalyticsRequestBody.h"
#include "analytics/MyAnalyticsData.h"
#include "analytics/UnsentEventsFile.h"
#include "settings/AppDataFolders.h"

#include <algorithm>
#include <vector>

namespace
{
using AnalyticsLock = std::unique_lock<std::recursive_mutex>;

// The sender thread waits for the analytics mutex only while it is not asked to end, so an owner that stops it
// while holding the mutex cannot leave it blocked. On other threads this is a plain lock.
AnalyticsLock lockUnlessThreadExits()
{
    AnalyticsLock lock (analyticsMutex(), std::try_to_lock);
    while (! lock.owns_lock())
    {
        if (juce::Thread::currentThreadShouldExit())
            break;
        juce::Thread::sleep (2);
        (void) lock.try_lock();
    }
    return lock;
}

juce::File unsentEventsFileInUserFolder()
{
    const auto folder = getUserAppDataFolder();
    if (folder.getFullPathName().isEmpty())
        return {};
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder.getChildFile (MyAnalyticsDestination::unsentEventsFileName);
}

bool userAgreed() noexcept
{
    return AnalyticsConsentState.load() == AnalyticsConsent::agreed;
}
}   // namespace

MyAnalyticsDestination::MyAnalyticsDestination (const AnalyticsServiceSettings& settings, int firstPeriodMs)
    : juce::ThreadedAnalyticsDestination ("MyAnalyticsThread")
    , firstBatchPeriodMs (firstPeriodMs)
    , batchPeriodMs (firstPeriodMs)
    , unsentEventsFile (unsentEventsFileInUserFolder())
    , collectEndpoint (settings.collectEndpoint)
    , apiSecret (settings.apiSecret)
    , measurementId (settings.measurementId)
{
    startAnalyticsThread (firstBatchPeriodMs);
}

MyAnalyticsDestination::~MyAnalyticsDestination()
{
    // The framework's stop signals the thread, calls stopLoggingEvents (which cancels a request in flight), waits
    // and saves what is still queued. A negative time-out waits until the thread has ended: a forced kill
    // would leave it running on this object.
    stopAnalyticsThread (-1);
}

juce::URL MyAnalyticsDestination::requestUrl() const
{
    // Used as written: a parsed URL would move the query into the POST body.
    return juce::URL::createWithoutParsing (collectEndpoint + "?api_secret=" + apiSecret
                                            + "&measurement_id=" + measurementId);
}

void MyAnalyticsDestination::setPeriod (int periodMs)
{
    batchPeriodMs = periodMs;
    setBatchPeriod (periodMs);
}

bool MyAnalyticsDestination::logBatchedEvents (const juce::Array<AnalyticsEvent>& events)
{
    MyAnalytics::RequestBody body;
    {
        const auto lock = lockUnlessThreadExits();
        if (! lock.owns_lock())
            return false;

        const int consent = AnalyticsConsentState.load();
        if (consent == AnalyticsConsent::undecided)
            return false;   // kept for later, without counting as a failure
        if (consent == AnalyticsConsent::denied)
            return true;   // dropped unsent

        {
            const juce::ScopedLock sl (requestLock);
            if (stopRequested)
                return false;
        }

        auto* data = MyAnalyticsData::getInstanceWithoutCreating();
        MyAnalytics::RequestBodyInputs inputs;
        inputs.clientId = data != nullptr ? data->clientId : juce::String();
        inputs.totalVoicedFrames = data != nullptr ? &data->totalVoicedFrames : nullptr;
        inputs.systemFacts = &MyAnalytics::readStartupSystemFacts;
        inputs.wallClockMs = MyAnalytics::wallClockMillis();
        body = MyAnalytics::buildRequestBody (events, inputs);
        if (data != nullptr)
            data->writeLogLine (juce::String::fromUTF8 (body.json.data(), (int) body.json.size()));
    }

    juce::WebInputStream* request = nullptr;
    {
        const juce::ScopedLock sl (requestLock);
        if (! stopRequested)
        {
            currentRequest = std::make_unique<juce::WebInputStream> (
                requestUrl().withPOSTData (juce::MemoryBlock (body.json.data(), body.json.size())), false);
            currentRequest->withConnectionTimeout (requestTimeoutMs);
            request = currentRequest.get();
        }
    }

    // The framework's connect also answers true after a refusal, a close without reply or a time-out: a batch
    // counts as delivered only when a response arrived.
    const bool delivered =
        request != nullptr && request->connect (nullptr) && ! request->isError() && request->getStatusCode() > 0;

    if (! delivered && body.takenVoicedFrames != 0)
    {
        const auto lock = lockUnlessThreadExits();
        if (lock.owns_lock())
            if (auto* data = MyAnalyticsData::getInstanceWithoutCreating())
                data->totalVoicedFrames += body.takenVoicedFrames;
    }

    setPeriod (delivered ? firstBatchPeriodMs : std::min (maxBatchPeriodMs, batchPeriodMs.load() * 2));
    return delivered;
}

void MyAnalyticsDestination::stopLoggingEvents()
{
    const juce::ScopedLock sl (requestLock);
    stopRequested = true;
    if (currentRequest != nullptr)
        currentRequest->cancel();
    if (! userAgreed() && unsentEventsFile != juce::File())
        (void) unsentEventsFile.deleteFile();
}

void MyAnalyticsDestination::saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave)
{
    const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    if (! userAgreed() || unsentEventsFile == juce::File())
        return;

    const auto existing = unsentEventsFile.existsAsFile() ? unsentEventsFile.loadFileAsString() : juce::String();
    const auto document = MyAnalytics::makeUnsentEventsDocument (existing, eventsToSave);
    (void) MyAnalytics::writeUnsentEventsDocument (*document, unsentEventsFile);
}

void MyAnalyticsDestination::restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue)
{
    const auto lock = lockUnlessThreadExits();
    if (! lock.owns_lock() || ! unsentEventsFile.existsAsFile())
        return;

    if (MyAnalytics::parseUnsentEvents (unsentEventsFile.loadFileAsString(), restoredEventQueue))
        (void) unsentEventsFile.deleteFile();
}

namespace MyAnalytics
{
MyAnalyticsDestination* startDestination (const AnalyticsServiceSettings& settings, int firstBatchPeriodMs)
{
    if (settings.collectEndpoint.isEmpty())
        return nullptr;

    auto* destination = new MyAnalyticsDestination (settings, firstBatchPeriodMs);
    const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    juce::Analytics::getInstance()->addDestination (destination);
    return destination;
}

void stopDestinations()
{
    std::vector<std::unique_ptr<juce::AnalyticsDestination>> removed;
    {
        const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        auto& destinations = juce::Analytics::getInstance()->getDestinations();
        while (! destinations.isEmpty())
            removed.emplace_back (destinations.removeAndReturn (destinations.size() - 1));
        destinations.clear();
    }
    for (auto& destination : removed)   // last first
        destination.reset();
}
}   // namespace MyAnalytics
