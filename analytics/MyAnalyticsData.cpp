/*
 * Turns counted voicing into usage events in two stages, each on its own 10-second timer, so a
 * frame can wait through two periods before its voice is reported. UploadTimer and the counter's
 * setters book a processor's frames into the shared table, and collectUsage drains the table into
 * events. The per-voice counts and the process-wide total are separate tallies of the same frames,
 * and taking from one leaves the other alone. The table and the instance are guarded by
 * analyticsMutex.
 */
#include "analytics/MyAnalyticsData.h"

#include "analytics/AnalyticsEnvironment.h"
#include "analytics/AnalyticsEvents.h"
#include "settings/DeveloperSettings.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{
constexpr int usageTimerPeriodMs = 10000;

// Deleted at process exit when a host never destroyed its last processor.
std::unique_ptr<MyAnalyticsData> instance;

using Lock = std::lock_guard<std::recursive_mutex>;
}   // namespace

MyAnalyticsData* MyAnalyticsData::getInstance()
{
    Lock lock (analyticsMutex());
    if (instance == nullptr)
    {
        const auto& settings = DeveloperSettings::getInstance();
        instance.reset (
            new MyAnalyticsData (settings.isEnabled (DeveloperSettings::enableAnalyticsLog),
                                 settings.isEnabled (DeveloperSettings::enableDeleteAnalyticsLogFileOnShutdown)));
        instance->openLogFile();
    }
    return instance.get();
}

MyAnalyticsData* MyAnalyticsData::getInstanceWithoutCreating() noexcept
{
    return instance.get();
}

void MyAnalyticsData::deleteInstance()
{
    Lock lock (analyticsMutex());
    // Also ends totalVoicedFrames, to which the usage counters hold a reference, so no audio
    // thread may still be counting.
    instance.reset();
}

// uploadTimer is the last member declared, so it starts once the table exists and stops before the
// table is destroyed.
MyAnalyticsData::MyAnalyticsData (bool logEnabled, bool deleteLogOnShutdown)
    : MyAnalyticsLogger (logEnabled, deleteLogOnShutdown)
    , startTimeMs (MyAnalytics::wallClockMillis())
    , uploadTimer (*this)
{
}

MyAnalyticsData::~MyAnalyticsData() = default;

void MyAnalyticsData::addVoicedFrames (const juce::String& voice, int singerStyle, std::int64_t frames)
{
    voicedFramesByVoice[{ voice, singerStyle }] += frames;
}

void MyAnalyticsData::collectUsage()
{
    // logEvent locks the same mutex again further down, which works only because it is recursive.
    Lock lock (analyticsMutex());

    // The sender takes the total when it writes the event, so every tick adds another synth_time event while
    // at least one second stays unreported.
    if (secondsOfFrames (totalVoicedFrames.load()) >= 1)
        MyAnalytics::logEvent (AnalyticsEventType::synthTime);

    struct Noted
    {
        juce::String voice;
        int style;
        std::uint64_t seconds;
    };
    // Entries are noted and zeroed first and logged afterwards, so the table is not being iterated
    // while logEvent runs.
    std::vector<Noted> noted;
    for (auto& [key, frames] : voicedFramesByVoice)
        if (frames != 0)
        {
            // Any nonzero count makes an event: 250 frames (1250 ms) report 1 second, and 150
            // frames (750 ms) report 0.
            noted.push_back ({ key.first, key.second, secondsOfFrames (frames) });
            frames = 0;   // the part below one second is not carried over
        }

    for (const auto& n : noted)
    {
        juce::StringPairArray parameters;
        parameters.set ("voice", n.voice);
        parameters.set ("singer_style", juce::String (n.style));
        parameters.set ("voicing_seconds", juce::String (n.seconds));
        MyAnalytics::logEvent (AnalyticsEventType::smplVoiceSynth, parameters);
    }
}

MyAnalyticsData::VoiceSynthUploadTimer::VoiceSynthUploadTimer (MyAnalyticsData& d)
    : data (d)
{
    startTimer (usageTimerPeriodMs);
}

MyAnalyticsData::VoiceSynthUploadTimer::~VoiceSynthUploadTimer()
{
    stopTimer();
}

void MyAnalyticsData::VoiceSynthUploadTimer::timerCallback()
{
    data.collectUsage();
}

void VoiceSynthUsageCounter::setSingerStyle (int style)
{
    Lock lock (analyticsMutex());
    if (style == singerStyle)
        return;
    // Taken before the style changes, so these frames are booked to the old style; frames counted
    // after the exchange belong to the new one.
    const auto frames = takeVoicedFrames();
    const auto oldStyle = singerStyle;
    singerStyle = style;
    if (voice.isNotEmpty())
        if (auto* data = MyAnalyticsData::getInstanceWithoutCreating())
            data->addVoicedFrames (voice, oldStyle, frames);
}

void VoiceSynthUsageCounter::setVoice (const juce::String& newVoice)
{
    Lock lock (analyticsMutex());
    if (newVoice == voice)
        return;
    // Happens even when no voice was named. Those frames then miss the table but stay in the
    // process-wide total.
    const auto frames = takeVoicedFrames();
    if (voice.isNotEmpty())
        if (auto* data = MyAnalyticsData::getInstanceWithoutCreating())
            data->addVoicedFrames (voice, singerStyle, frames);
    voice = newVoice;
}

namespace MyAnalytics
{
UploadTimer::UploadTimer (VoiceSynthUsageCounter& c)
    : counter (c)
{
    startTimer (usageTimerPeriodMs);
}

UploadTimer::~UploadTimer()
{
    stopTimer();
}

void UploadTimer::collect()
{
    Lock lock (analyticsMutex());
    const auto voice = counter.getVoice();
    const auto style = counter.getSingerStyle();
    const auto frames = counter.takeVoicedFrames();
    // Skipping 0 keeps an idle processor from adding empty entries to the table. Without an
    // instance the frames taken above are dropped.
    if (voice.isNotEmpty() && frames != 0)
        if (auto* data = MyAnalyticsData::getInstanceWithoutCreating())
            data->addVoicedFrames (voice, style, frames);
}
}   // namespace MyAnalytics
