#pragma once
// Helpers for tests of the whole processor on the synthesis library's echoing double: a processor with its
// engine on the double, a voice and a sequence made current, a play head the test moves, and the analytics
// and data-use state put back after each test.
#include "analytics/AnalyticsEnvironment.h"
#include "analytics/AnalyticsEvents.h"
#include "analytics/AnalyticsServiceSettings.h"
#include "analytics/DataUseAgreement.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"

#include <cstring>
#include <memory>

namespace qotest
{
/** A play head whose position the test sets. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo p;
        if (hasTime)
            p.setTimeInSeconds (seconds);
        p.setIsPlaying (playing);
        p.setIsRecording (recording);
        return p;
    }
    bool present = true;
    bool hasTime = true;
    double seconds = 0.0;
    bool playing = false;
    bool recording = false;
};

inline std::unique_ptr<RozovArAudioProcessor> makeProcessor()
{
    return std::make_unique<RozovArAudioProcessor> (enginetest::SynthDouble::table());
}

/** A processor made while the framework's wrapper type is the given one (the processor keeps the type). */
inline std::unique_ptr<RozovArAudioProcessor> makeProcessorUnder (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

/** A song file's first track as the panel's file chooser hands it over. */
inline SequenceSourceInfo chosenSongFile (const juce::File& file)
{
    SequenceSourceInfo s;
    s.type = SequenceSourceType::File;
    s.filePath = file.getFullPathName().toStdString();
    s.fileName = file.getFileName().toStdString();
    s.trackNumber = 1;
    return s;
}

/** Notes of the lyric editor, a rest first and then sung notes of 0.5 s with one or two phonemes each. */
inline SequenceSourceInfo lyricEditorSource (std::initializer_list<std::initializer_list<const char*>> notes)
{
    SequenceSourceInfo s;
    s.type = SequenceSourceType::DornNote;
    s.filePath = kLyricEditorSourcePath;
    s.trackNumber = 1;
    double t = 0.0;
    DornNote rest {};
    rest.start = 0.0;
    rest.end = 0.5;
    rest.restFlag = 1;
    rest.phonemeCount = 1;
    std::memcpy (rest.phonemes[0], "sil", 3);
    s.notes.push_back (rest);
    t = 0.5;
    for (const auto& phonemes : notes)
    {
        DornNote n {};
        n.start = t;
        n.end = t + 0.5;
        for (const char* p : phonemes)
            std::memcpy (n.phonemes[n.phonemeCount++], p, std::min<size_t> (8, std::strlen (p)));
        s.notes.push_back (n);
        t += 0.5;
    }
    return s;
}

inline std::shared_ptr<const RozovAREngine::RenderResource> currentResource (RozovArAudioProcessor& p)
{
    return p.getEngine().getCurrentResource();
}

/** The phoneme lines of the notes the current resource sings ("l-aa", "-" for a continuation), rests left out. */
inline juce::StringArray sungLines (RozovArAudioProcessor& p)
{
    const auto resource = currentResource (p);
    juce::StringArray result;
    if (resource == nullptr || resource->preComputeData->notes == nullptr)
        return result;
    for (const auto& note : *resource->preComputeData->notes)
    {
        if (note.restFlag != 0)
            continue;
        juce::StringArray symbols;
        for (int i = 0; i < note.phonemeCount; ++i)
            symbols.add (juce::String (note.phonemes[i], strnlen (note.phonemes[i], 8)));
        result.add (note.continuation != 0 ? juce::String ("-") : symbols.joinIntoString ("-"));
    }
    return result;
}

/** Runs audio blocks and the message loop until the newest job's resource is current and nothing builds. */
inline bool settle (RozovArAudioProcessor& p, int timeoutMs = kPatientWaitMs)
{
    return pumpMessagesUntil (
        [&p]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            const auto c = currentResource (p);
            return c != nullptr && c->jobSerial == p.getEngine().getNewestJobSerial() && ! p.getEngine().isBuilding()
                && p.getEngine().getNumBuildJobs() == 0;
        },
        timeoutMs);
}

/** `seconds` of the song rendered from its start at 48 kHz in blocks of 512 as a host plays it, the latency
    dropped; empty when the processor reports no latency (no synthesizer) within 30 s. */
inline juce::AudioBuffer<float> renderFromStart (RozovArAudioProcessor& p, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    TestPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block), empty (2, 0);
    juce::MidiBuffer midi;
    pumpMessagesUntil (
        [&]
        {
            p.processBlock (empty, midi);
            return p.getLatencySamples() > 0;
        },
        30000);
    const int latency = p.getLatencySamples();
    if (latency <= 0)
    {
        p.setPlayHead (nullptr);
        return {};
    }
    const int wanted = (int) (seconds * rate);
    juce::AudioBuffer<float> played (1, wanted + latency + block);
    head.playing = true;
    for (int done = 0; done < wanted + latency; done += block)
    {
        head.seconds = done / rate;
        buffer.clear();
        midi.clear();
        p.processBlock (buffer, midi);
        played.copyFrom (0, done, buffer, 0, 0, block);
    }
    head.playing = false;
    p.processBlock (buffer, midi);
    p.setPlayHead (nullptr);
    juce::AudioBuffer<float> audio (1, wanted);
    audio.copyFrom (0, 0, played, 0, latency, wanted);
    return audio;
}

/** Makes a complete resource current: the double's voice, then the lyric editor's notes. */
inline bool loadVoiceAndSequence (RozovArAudioProcessor& p, const enginetest::VoiceFiles& voice,
                                  const SequenceSourceInfo& source)
{
    p.getEngine().requestBuildWithConfig (voice.config());
    if (! settle (p))
        return false;
    p.getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
    return settle (p);
}

/** Sets the data-use answer of the process-wide agreement for a test, and back to unanswered afterwards.
    Listeners hear of the change asynchronously: the message loop runs once the values are set. */
struct ScopedDataUseAnswer
{
    ScopedDataUseAnswer (bool answered, bool agreed)
    {
        auto& agreement = DataUseAgreement::getInstance();
        agreement.agreed = agreed;
        agreement.answered = answered;
        pumpMessages (20);
    }
    ~ScopedDataUseAnswer()
    {
        auto& agreement = DataUseAgreement::getInstance();
        agreement.answered = false;
        agreement.agreed = true;
        pumpMessages (20);
        MyAnalytics::applyConsent (false, true);
    }
};

/** Fresh analytics for a test: an empty pending list and no sender. */
struct ScopedQuietAnalytics
{
    ScopedQuietAnalytics()
    {
        MyAnalytics::flushPendingEvents();
        AnalyticsServiceSettings::setOverride (AnalyticsServiceSettings {});
    }
    ~ScopedQuietAnalytics()
    {
        AnalyticsServiceSettings::setOverride (std::nullopt);
        MyAnalytics::flushPendingEvents();
    }
};

/** The analytics clocks replaced by two the test moves by hand, and restored afterwards. */
struct ScopedFakeAnalyticsClocks
{
    ScopedFakeAnalyticsClocks (juce::int64 wallMillisAtStart, juce::int64 steadySecondsAtStart)
    {
        wallMillis() = wallMillisAtStart;
        steadySeconds() = steadySecondsAtStart;
        MyAnalytics::setClocksForTesting ([] { return wallMillis(); }, [] { return steadySeconds(); });
    }
    ~ScopedFakeAnalyticsClocks() { MyAnalytics::setClocksForTesting (nullptr, nullptr); }

    /** Moves both clocks on. */
    void advance (juce::int64 seconds)
    {
        wallMillis() += seconds * 1000;
        steadySeconds() += seconds;
    }

    static juce::int64& wallMillis()
    {
        static juce::int64 value = 0;
        return value;
    }
    static juce::int64& steadySeconds()
    {
        static juce::int64 value = 0;
        return value;
    }
};

inline std::vector<PendingAnalyticsEvent> pendingEventsOfType (AnalyticsEventType type)
{
    std::vector<PendingAnalyticsEvent> found;
    for (auto& e : MyAnalytics::copyPendingEvents())
        if (e.eventType == (int) type)
            found.push_back (e);
    return found;
}
}   // namespace qotest
