// The whole audio block of the processor: the guide tone, the meter, the transport (with the standalone
// window's emulator), the lyric editor's follow-up on the message thread, the prepare and release calls, and
// no allocation or lock over any block at any rate.
#include "tests/plugin/EditorModelDoubles.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/SpectrumPeak.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace processorAudioTest
{

namespace
{
namespace Keys = QO::UiStateKeys;

class AudioPath : public ::testing::Test
{
protected:
    AudioPath() { processor->setPlayHead (&playHead); }
    ~AudioPath() override { processor->setPlayHead (nullptr); }

    void setParameter (const char* id, float value)
    {
        auto* p = processor->getParameter (juce::StringRef (id));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** Plays numSamples in blocks, with one note-on at the start; answers channel 0 and checks the copies. */
    std::vector<float> play (int numSamples, int blockSize, int noteOn = -1)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int done = 0; done < numSamples; done += blockSize)
        {
            buffer.setSize (2, std::min (blockSize, numSamples - done), false, false, true);
            buffer.clear();
            midi.clear();
            if (done == 0 && noteOn >= 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, noteOn, (juce::uint8) 20), 0);
            processor->processBlock (buffer, midi);
            EXPECT_TRUE (midi.isEmpty());
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                out.push_back (buffer.getSample (0, i));
                if (buffer.getSample (1, i) != buffer.getSample (0, i))
                {
                    ADD_FAILURE() << "channel 1 differs at " << done + i;
                    return out;
                }
            }
        }
        return out;
    }

    /** The host's latency for a voice of 15 ms at the model rate: rate * (0.015 + the resampler's delay), rounded. */
    int fifteenMsVoiceLatencyAt (double rate) const
    {
        const float total = (float) (0.015 + processor->getEngine().getResampler().getLatencySeconds());
        return (int) std::round (rate * (double) total);
    }

    /** Prepares at 48 kHz, makes the voice sing a note and waits until the host is told its latency; answers it. */
    int prepareAt48kWithFifteenMsVoice (const enginetest::VoiceFiles& voice)
    {
        processor->prepareToPlay (48000.0, 480);
        EXPECT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, qotest::lyricEditorSource ({ { "a" } })));
        const int at48k = fifteenMsVoiceLatencyAt (48000.0);
        EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return processor->getLatencySamples() == at48k; },
                                                qotest::kPatientWaitMs));
        return at48k;
    }

    static float peakOf (const std::vector<float>& v, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < std::min (to, v.size()); ++i)
            peak = std::max (peak, std::fabs (v[i]));
        return peak;
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics analytics;
    qotest::TestPlayHead playHead;
    std::unique_ptr<RozovArAudioProcessor> processor = qotest::makeProcessor();
};
}   // namespace

TEST_F (AudioPath, TheGuideTonePlaysTheHostsNotesAtTheirPitch)
{
    processor->prepareToPlay (48000.0, 512);
    const auto out = play (48000, 512, 69);
    const double hz = qotest::spectrumPeakHz (out.data() + 16384, 16384, 48000.0);
    EXPECT_NEAR (qotest::centsBetween (440.0, hz), 0.0, 2.0);
    EXPECT_NEAR (peakOf (out, 24000, 48000), 0.1259f, 2e-3f);   // -18 dB

    // The meter has followed it; a louder peak is held.
    EXPECT_GT (processor->getOutputLevelMeter().getLevel(), 0.05f);
    EXPECT_NEAR (processor->getOutputLevelMeter().getPeak(), 0.1259f, 2e-3f);
}

TEST_F (AudioPath, TheGuideToneFallsSilentWhenSwitchedOffOrWhileABuildRuns)
{
    processor->prepareToPlay (44100.0, 441);
    auto out = play (44100, 441, 60);
    ASSERT_GT (peakOf (out, 40000, 44100), 0.12f);

    setParameter ("guideTone", 0.0f);   // the ramp goes to 0 in 10 ms and the queued commands stop the voices
    out = play (4410, 441);
    EXPECT_GT (peakOf (out, 0, 100), 0.0f);
    EXPECT_EQ (peakOf (out, 441, 4410), 0.0f);
    setParameter ("guideTone", 1.0f);
    out = play (4410, 441);
    EXPECT_EQ (peakOf (out, 0, 4410), 0.0f);   // the note was stopped

    out = play (44100, 441, 62);
    ASSERT_GT (peakOf (out, 40000, 44100), 0.12f);
    enginetest::VoiceFiles voice ("", "", "delay=300");   // a build that takes a while
    processor->getEngine().requestBuildWithConfig (voice.config());
    ASSERT_TRUE (processor->getEngine().isBuilding());
    out = play (4410, 441);
    EXPECT_EQ (peakOf (out, 441, 4410), 0.0f);
    ASSERT_TRUE (qotest::settle (*processor));
    out = play (4410, 441);
    EXPECT_GT (peakOf (out, 441, 4410), 0.12f);   // the held note again once nothing builds
}

TEST_F (AudioPath, ASampleRateThatIsNotPositiveGivesSilence)
{
    for (const double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN() })
    {
        processor->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        processor->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << rate;
        EXPECT_TRUE (midi.isEmpty());
    }
    processor->prepareToPlay (48000.0, 512);   // a good rate again: sound again
    EXPECT_GT (peakOf (play (4800, 480, 69), 2400, 4800), 0.1f);
}

TEST_F (AudioPath, ReleaseResetsTheGuideToneRampOnly)
{
    processor->prepareToPlay (48000.0, 480);
    play (4800, 480, 69);
    setParameter ("guideTone", 0.0f);
    play (240, 240);   // half way down the ramp
    const auto& gain = processor->getGuideToneStage().getGain();
    ASSERT_EQ (gain.remainingSteps, 240);
    processor->releaseResources();   // the ramp jumps to its target
    EXPECT_EQ (gain.current, 0.0f);
    EXPECT_EQ (gain.remainingSteps, 0);
    EXPECT_EQ (gain.stepsPerRamp, 480);
}

TEST_F (AudioPath, TheStandaloneWindowsTransportEmulatorReplacesThePlayHead)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE ((int) type);
        processor->setPlayHead (nullptr);
        processor = qotest::makeProcessorUnder (type);
        processor->setPlayHead (&playHead);
        processor->prepareToPlay (48000.0, 480);
        auto& emulator = processor->getDebugTools().getTransportEmulator();
        auto& engine = processor->getEngine();
        // Inactive, the emulator leaves the standalone window's own play head, a count of the device's samples
        // that never plays, and the instrument stands stopped at 0 however far it has counted. A host's stopped
        // transport keeps its time.
        playHead.seconds = 7.5;
        playHead.playing = false;
        play (480, 480);
        EXPECT_FALSE (engine.isPlaying());
        EXPECT_EQ (engine.getPlayTime(), type == juce::AudioProcessor::wrapperType_Standalone ? 0.0 : 7.5);

        emulator.enabled = true;
        emulator.playing = true;
        emulator.setSpeedRatio (2.0);
        playHead.seconds = 12.0;
        playHead.playing = false;
        play (480, 480);
        if (type == juce::AudioProcessor::wrapperType_Standalone)
        {
            EXPECT_TRUE (engine.isPlaying());
            EXPECT_EQ (engine.getPlayTime(), 24.0);
            emulator.requestResetToZero();
            play (480, 480);
            EXPECT_EQ (engine.getPlayTime(), 0.0);
            playHead.seconds = 13.0;
            play (480, 480);
            EXPECT_EQ (engine.getPlayTime(), 2.0);
            // Playing unticked, the emulated clock runs on from the reset; unticking "Active" stops it at 0.
            emulator.playing = false;
            playHead.seconds = 14.0;
            play (480, 480);
            EXPECT_FALSE (engine.isPlaying());
            EXPECT_EQ (engine.getPlayTime(), 4.0);
            emulator.enabled = false;
            play (480, 480);
            EXPECT_FALSE (engine.isPlaying());
            EXPECT_EQ (engine.getPlayTime(), 0.0);
        }
        else
        {
            EXPECT_FALSE (engine.isPlaying());
            EXPECT_EQ (engine.getPlayTime(), 12.0);
        }
    }
}

TEST_F (AudioPath, TheLyricEditorFollowsThePlayPositionOnTheMessageThread)
{
    qotest::LyricModelDouble lyric;
    processor->setEditorModels (&lyric, nullptr);
    processor->prepareToPlay (48000.0, 480);
    auto& lyricTree = processor->getLyricEditorStateTree();

    playHead.seconds = 3.0;
    playHead.playing = true;
    play (480, 480);
    EXPECT_EQ (lyric.listenerCalls, 0);   // nothing on the audio side
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return lyric.listenerCalls > 0; }, qotest::kPatientWaitMs));
    EXPECT_EQ (lyric.playTime, 3.0);
    EXPECT_FALSE ((bool) lyricTree[Keys::isEnableUserInput.name]);

    play (480, 480);   // the same time again: the model is not told again
    qotest::pumpMessages (50);
    EXPECT_EQ (lyric.listenerCalls, 1);

    playHead.playing = false;
    playHead.seconds = 4.0;
    play (480, 480);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return (bool) lyricTree[Keys::isEnableUserInput.name]; }, qotest::kPatientWaitMs));
    EXPECT_EQ (lyric.playTime, 4.0);   // a stopped transport still has its time
    processor->setEditorModels (nullptr, nullptr);
}

TEST_F (AudioPath, NoBlockAllocatesOrLocksAtAnyRateOrLength)
{
    enginetest::VoiceFiles voice;
    ASSERT_TRUE (
        qotest::loadVoiceAndSequence (*processor, voice, qotest::lyricEditorSource ({ { "k", "a" }, { "a" } })));
    setParameter ("keepVoicing", 1.0f);
    playHead.playing = true;

    const int lengths[] = { 1,   2,    3,    5,    31,   32,   33,   64,   127,  128,  255,  256,  511, 512,
                            513, 1000, 1024, 2047, 2048, 2049, 3000, 4095, 4096, 4097, 6000, 8191, 8192 };
    for (const double rate : { 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        processor->prepareToPlay (rate, 512);
        juce::AudioBuffer<float> buffer (2, 8192);
        juce::MidiBuffer midi;
        midi.ensureSize (8192);
        playHead.seconds = 0.4;

        qotest::ScopedAllocationCount allocations;
        qotest::ScopedLockCount locks;
        locks.allow (&processor->getMidiCommandQueue().getLock());            // the specified try-lock
        locks.allow (&processor->getGuideToneStage().getSynthesizerLock());   // the guide tone's render
        for (const int n : lengths)
        {
            buffer.setSize (2, n, false, false, true);
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + n % 12, (juce::uint8) 90), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), n / 2);
            if (n > 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + n % 12), n - 1);
            processor->processBlock (buffer, midi);
            playHead.seconds += n / rate;
        }
        EXPECT_EQ (allocations.allocations(), 0u);
        EXPECT_EQ (allocations.deallocations(), 0u);
        EXPECT_EQ (locks.lockAttempts(), 0u);
        EXPECT_EQ (locks.conditionWaits(), 0u);
        EXPECT_GT (processor->getOutputLevelMeter().getPeak(), 0.0f);
    }
}

namespace
{
struct LatencyListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
        {
            ++latencyChanges;
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        }
    }
    int latencyChanges = 0;
    bool onMessageThread = true;
};
}   // namespace

TEST_F (AudioPath, TheHostIsToldTheLatencyFromTheMessageThread)
{
    LatencyListener listener;
    processor->addListener (&listener);
    enginetest::VoiceFiles voice ("", "latency=480");   // 15 ms at the model rate

    const int at48k = prepareAt48kWithFifteenMsVoice (voice);
    ASSERT_EQ (processor->getLatencySamples(), at48k);
    EXPECT_GT (at48k, 720);   // the resampler adds to the 720 samples of the voice
    EXPECT_EQ (processor->getSynthesisLatencySeconds(), 0.015f);
    EXPECT_GE (listener.latencyChanges, 1);
    EXPECT_TRUE (listener.onMessageThread);

    // A new rate gives the voice's latency at that rate at once; the next complete resource keeps it.
    processor->prepareToPlay (32000.0, 320);
    EXPECT_EQ (processor->getEngine().getResampler().getLatencySeconds(), 0.0);   // bypassed at the model rate
    EXPECT_EQ (processor->getLatencySamples(), 480);
    processor->getSequenceSourceInfoPostman().loadSequenceSource (qotest::lyricEditorSource ({ { "a" }, { "a" } }),
                                                                  SequenceSourceOrigin::Editor, 0);
    ASSERT_TRUE (qotest::settle (*processor));
    qotest::pumpMessages (50);
    EXPECT_EQ (processor->getLatencySamples(), 480);

    // A resource without models leaves the reported latency in force.
    processor->getEngine().requestNullRenderResource();
    ASSERT_TRUE (qotest::settle (*processor));
    qotest::pumpMessages (50);
    EXPECT_EQ (processor->getLatencySamples(), 480);
    processor->removeListener (&listener);
}

TEST_F (AudioPath, EachNewSampleRateTellsTheHostTheVoicesLatencyAtThatRateOnce)
{
    LatencyListener listener;
    processor->addListener (&listener);
    enginetest::VoiceFiles voice ("", "latency=480");   // 15 ms at the model rate
    const int at48k = prepareAt48kWithFifteenMsVoice (voice);
    ASSERT_EQ (processor->getLatencySamples(), at48k);
    const auto expected = [this] (double rate) { return fifteenMsVoiceLatencyAt (rate); };

    for (const double rate : { 32000.0, 96000.0, 44100.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const int reportedBefore = processor->getLatencySamples();
        const int changesBefore = listener.latencyChanges;
        processor->prepareToPlay (rate, 512);
        // From the first block at the new rate on, before the message loop runs once.
        EXPECT_EQ (processor->getLatencySamples(), expected (rate));
        play (2048, 512);
        qotest::pumpMessages (50);
        EXPECT_EQ (processor->getLatencySamples(), expected (rate));
        EXPECT_EQ (listener.latencyChanges - changesBefore, expected (rate) != reportedBefore ? 1 : 0);
    }
    EXPECT_EQ (processor->getLatencySamples(), at48k);
    processor->removeListener (&listener);
}

namespace
{
/** A host that answers the instance's first latency change by preparing it again at another rate before it
    returns, as a host may do when the VST3 wrapper tells it of the change on the message thread: on the same stack,
    or on a thread of its own that it waits for. It notes every latency it is told, and whether it was ever told
    one while it was still handling another (on the same stack or from another thread). Any thread. */
struct RePreparingHost : juce::AudioProcessorListener
{
    RePreparingHost (double rate, bool onOwnThread)
        : rePrepareRate (rate)
        , prepareOnOwnThread (onOwnThread)
    {
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        overlapped = overlapped || inside.fetch_add (1) != 0;
        double rate = 0.0;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            told.push_back (processor->getLatencySamples());
            rate = std::exchange (rePrepareRate, 0.0);
        }
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        if (rate > 0.0 && prepareOnOwnThread)
            std::thread ([processor, rate] { processor->prepareToPlay (rate, 512); }).join();
        else if (rate > 0.0)
            processor->prepareToPlay (rate, 512);
        inside.fetch_sub (1);
    }
    std::vector<int> latenciesTold()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return told;
    }

    std::mutex mutex;
    std::vector<int> told;
    double rePrepareRate;
    const bool prepareOnOwnThread;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false }, onMessageThread { true };
};

/** Ends the process with a message when a scene has not finished within the patient wait: a host frozen on a
    lock would otherwise hang the test until the run's time-out. */
class FreezeWatch
{
public:
    explicit FreezeWatch (const char* sceneName)
        : scene (sceneName)
        , watcher ([this] { watch(); })
    {
    }
    ~FreezeWatch()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        watcher.join();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! done.wait_for (lock, std::chrono::milliseconds (qotest::kPatientWaitMs), [this] { return finished; }))
        {
            std::fprintf (stderr, "FROZEN: %s did not finish within %d ms\n", scene, qotest::kPatientWaitMs);
            std::fflush (stderr);
            std::_Exit (1);
        }
    }

    const char* scene;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
};
}   // namespace

TEST_F (AudioPath, AHostThatPreparesAgainInsideTheLatencyNoticeIsToldTheLastRatesLatency)
{
    enum class Teller
    {
        prepare,             // a prepare at a new rate tells the host
        messageThreadTimer   // the timer tells what the audio thread stored when a voice arrived
    };
    struct Case
    {
        const char* what;
        Teller teller;
        bool prepareOnOwnThread;   // the host prepares again on a thread of its own and waits for it
    };
    const Case cases[] = {
        { "told by a prepare, prepared again on the same stack", Teller::prepare, false },
        { "told by the message thread's timer, prepared again on the same stack", Teller::messageThreadTimer, false },
        { "told by the message thread's timer, prepared again on the host's own thread meanwhile",
          Teller::messageThreadTimer, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor = qotest::makeProcessor();
        processor->setPlayHead (&playHead);
        enginetest::VoiceFiles voice ("", "latency=480");   // 15 ms at the model rate
        RePreparingHost host (96000.0, c.prepareOnOwnThread);
        struct Listening
        {
            juce::AudioProcessor& processor;
            juce::AudioProcessorListener& listener;
            ~Listening() { processor.removeListener (&listener); }
        } listening { *processor, host };
        {
            const FreezeWatch watch (c.what);
            if (c.teller == Teller::prepare)
            {
                prepareAt48kWithFifteenMsVoice (voice);
                processor->addListener (&host);
                processor->prepareToPlay (44100.0, 441);
            }
            else
            {
                processor->addListener (&host);
                processor->prepareToPlay (48000.0, 480);
                ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, voice, qotest::lyricEditorSource ({ { "a" } })));
                ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return host.latenciesTold().size() >= 2; },
                                                        qotest::kPatientWaitMs));
            }
        }
        EXPECT_EQ (host.rePrepareRate, 0.0) << "the host prepared the instance again";
        play (2048, 512);
        qotest::pumpMessages (50);

        // The host was told the latency of the rate it prepared first, then that of 96 kHz, once each.
        const auto told = host.latenciesTold();
        const int at96k = fifteenMsVoiceLatencyAt (96000.0);
        ASSERT_EQ (told.size(), 2u);
        EXPECT_NE (told[0], told[1]);
        EXPECT_EQ (told[1], at96k);
        EXPECT_EQ (processor->getLatencySamples(), at96k);
        EXPECT_TRUE (host.onMessageThread);
        EXPECT_FALSE (host.overlapped);
    }
}

}   // namespace processorAudioTest
