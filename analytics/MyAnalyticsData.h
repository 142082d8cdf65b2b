#pragma once
// Voiced-time counting. The audio thread adds every voiced synthesis frame (5 ms of singing) to its
// processor's VoiceSynthUsageCounter and to the process-wide total; a 10-second timer per processor moves
// the counter into MyAnalyticsData's table per voice bank and singer style, and the data's own 10-second
// timer turns the table into smpl_voice_synth events (and the total into synth_time events).
#include "analytics/MyAnalyticsLogger.h"
#include "engine/runtime/VoicedFrameCounter.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

/** The process-wide analytics data: created by the first processor instance, deleted by the last. */
class MyAnalyticsData : public MyAnalyticsLogger
{
public:
    /** One counted frame stands for this many milliseconds of voicing. */
    static constexpr std::uint64_t millisecondsPerFrame = 5;

    /** Whole seconds of a frame count: frames * 5 / 1000 in unsigned 64-bit arithmetic, rounded down. */
    static std::uint64_t secondsOfFrames (std::int64_t frames) noexcept
    {
        return static_cast<std::uint64_t> (frames) * millisecondsPerFrame / 1000;
    }

    /** The instance, created when there is none (developer settings 3 and 4 read, the log opened when enabled,
        the start time taken, the usage timer started). Caller holds analyticsMutex; message thread. */
    static MyAnalyticsData* getInstance();

    /** The instance or nullptr; never creates one. Caller holds analyticsMutex. */
    static MyAnalyticsData* getInstanceWithoutCreating() noexcept;

    /** Deletes the instance (its timer stops, the log closes); the next getInstance() makes a new one.
        Caller holds analyticsMutex; message thread. */
    static void deleteInstance();

    ~MyAnalyticsData() override;

    /** Adds frames to the table entry (voice, singerStyle), creating it at 0. Caller holds analyticsMutex. */
    void addVoicedFrames (const juce::String& voice, int singerStyle, std::int64_t frames);

    /** The usage timer's work, every 10 s on the message thread: a synth_time event while at least one second
        of voicing is unreported, then one smpl_voice_synth event per table entry with frames, in key order,
        each entry set to 0. */
    void collectUsage();

    /** A copy of the table. Caller holds analyticsMutex. */
    std::map<std::pair<juce::String, int>, std::int64_t> copyVoicedFramesByVoice() const { return voicedFramesByVoice; }

    std::int64_t instanceCount = 0;                      // live processors; changed under analyticsMutex
    juce::String clientId;                               // sent as "client_id"
    std::int64_t firstInstanceSteadySeconds = 0;         // base of "total_time"
    std::atomic<std::int64_t> totalVoicedFrames { 0 };   // voiced frames not yet reported as synth_time
    const std::int64_t startTimeMs;                      // wall-clock ms at creation; base of "usage_minutes"

private:
    MyAnalyticsData (bool logEnabled, bool deleteLogOnShutdown);

    class VoiceSynthUploadTimer : private juce::Timer
    {
    public:
        explicit VoiceSynthUploadTimer (MyAnalyticsData& d);
        ~VoiceSynthUploadTimer() override;

    private:
        void timerCallback() override;
        MyAnalyticsData& data;
    };

    std::map<std::pair<juce::String, int>, std::int64_t> voicedFramesByVoice;
    VoiceSynthUploadTimer uploadTimer;
};

/** One processor's usage record. countVoicedFrames is the audio thread's only analytics call: two relaxed atomic
    adds on counters fixed at creation, no lock, no allocation. */
class VoiceSynthUsageCounter final : public VoicedFrameCounter
{
public:
    /** total: the process-wide voiced-frame total (MyAnalyticsData::totalVoicedFrames), which must outlive every
        call of countVoicedFrames. */
    explicit VoiceSynthUsageCounter (std::atomic<std::int64_t>& total) noexcept
        : totalVoicedFrames (total)
    {
    }

    /** Audio thread: adds frames to this counter and to the total. */
    void countVoicedFrames (std::int64_t frames) noexcept override
    {
        voicedFrames.fetch_add (frames, std::memory_order_relaxed);
        totalVoicedFrames.fetch_add (frames, std::memory_order_relaxed);
    }

    /** Under analyticsMutex: when the style differs, the frames counted so far go to the table under the current
        voice and the old style (not when no voice is named) and the new style is stored. Message thread. */
    void setSingerStyle (int style);

    /** Under analyticsMutex: when the voice differs, the frames counted so far go to the table under the old voice
        and the current style (not when no voice was named) and the new voice is stored. Message thread. */
    void setVoice (const juce::String& newVoice);

    /** The counted frames, taken by one exchange with 0. */
    std::int64_t takeVoicedFrames() noexcept { return voicedFrames.exchange (0, std::memory_order_relaxed); }

    /** Read under analyticsMutex. */
    juce::String getVoice() const { return voice; }
    int getSingerStyle() const noexcept { return singerStyle; }
    std::int64_t getVoicedFrames() const noexcept { return voicedFrames.load (std::memory_order_relaxed); }

private:
    juce::String voice;
    int singerStyle = 0;
    std::atomic<std::int64_t> voicedFrames { 0 };
    std::atomic<std::int64_t>& totalVoicedFrames;
};

namespace MyAnalytics
{
/** A processor's 10-second collection of its usage counter into the analytics data. */
class UploadTimer : private juce::Timer
{
public:
    /** Starts at 10000 ms. */
    explicit UploadTimer (VoiceSynthUsageCounter& counter);
    ~UploadTimer() override;

    /** The timer's work: under analyticsMutex the counter's frames are taken and, when a voice is named and they
        are not 0, added to the table under the counter's voice and style; frames counted without a voice are
        discarded. */
    void collect();

private:
    void timerCallback() override { collect(); }
    VoiceSynthUsageCounter& counter;
};
}   // namespace MyAnalytics
