// The engine's audio-thread side on a thread of its own, at least 10,000 blocks, while the message thread
// keeps requesting builds, promoting resources, replacing the user's pitch edits and profiling: the audio
// thread allocates nothing, frees nothing and takes no lock, and every retired object is released off it
// (the sanitizer build checks the releases). The requests come in bursts that supersede each other, and the
// next burst waits until the last build of the one before has ended, so resources are swapped in however
// long a build takes on this machine; the audio thread runs on until it has seen enough swaps.
#include "engine/RozovAREngine.h"
#include "engine/runtime/Profiler.h"
#include "engine/runtime/RenderResource.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace audioThreadStressTest
{

using namespace enginetest;

namespace
{
SequenceSourceInfo song (int variant)
{
    SequenceSourceInfo s;
    s.type = SequenceSourceType::DornNote;
    s.filePath = kLyricEditorSourcePath;
    double t = 0.0;
    for (int i = 0; i < 12; ++i, t += 0.25)
    {
        DornNote n {};
        n.start = t;
        n.end = t + 0.25;
        n.pitch = (float) (100 * ((i + variant) % 5));
        n.restFlag = i % 4 == 3;
        n.phonemeCount = 1;
        std::strncpy (n.phonemes[0], n.restFlag ? "sil" : "a", 8);
        s.notes.push_back (n);
    }
    return s;
}
}   // namespace

TEST (EngineAudioThread, TenThousandBlocksWhileBuildsComeAndGo)
{
    constexpr int minBlocks = 10000, minSwaps = 12;
    constexpr auto deadline = std::chrono::seconds (120);   // a generous bound for a slow, loaded machine
    constexpr int buildEndMilliseconds = 60000;

    VoiceFiles voice;
    FakeFrontend frontend;
    RozovAREngine engine (frontend, SynthDouble::table());
    engine.prepareToPlay (48000.0, 512);
    engine.getProfiler().getEnabledValue() = true;
    engine.requestBuildWithConfig (voice.config());

    const auto giveUpAt = std::chrono::steady_clock::now() + deadline;
    std::atomic<bool> done { false }, abandoned { false };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> allocations { 0 }, releases { 0 }, locks { 0 }, waits { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            midi.ensureSize (256);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 100), 10);
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 20);
            double time = 0.0;
            int block = 0;
            {
                qotest::ScopedAllocationCount allocationCount;
                qotest::ScopedLockCount lockCount;
                const auto moreSwapsWanted = [&]
                {
                    return frontend.swaps.load() < minSwaps && ! abandoned.load()
                        && std::chrono::steady_clock::now() < giveUpAt;
                };
                for (; block < minBlocks || moreSwapsWanted(); ++block)
                {
                    engine.beginAudioBlock();
                    engine.setTransport (time, true, block % 500 < 450, false);
                    engine.readControllers (midi);
                    engine.renderVoice (buffer, 2);
                    engine.endAudioBlock();
                    time = block % 700 == 699 ? 0.0 : time + 512.0 / 48000.0;
                    if (block % 4 == 0)
                        std::this_thread::sleep_for (std::chrono::microseconds (100));   // builds overlap the blocks
                }
                allocations = allocationCount.allocations();
                releases = allocationCount.deallocations();
                locks = lockCount.lockAttempts();
                waits = lockCount.conditionWaits();
            }
            blocks = block;
            done = true;
        });

    int round = 0, bursts = 0;
    bool buildsEnded = true;
    while (! done)
    {
        // A burst: two rebuilds and a voice change, now and then a null resource; each stops the one before.
        for (int step = 0; step < 4; ++step)
        {
            switch (step)
            {
                case 0:
                case 1: engine.requestRebuild (song (round), {}, true); break;
                case 2: engine.requestBuildWithConfig (voice.config (bursts % 2 == 0 ? "a" : "b")); break;
                default:
                    if (bursts % 6 == 5)
                        engine.requestNullRenderResource();
                    break;
            }
            ++round;
            {
                auto edits = std::make_unique<RozovAR::Resource::UserModificationData>();
                edits->frames.resize (600, { 250.0f, 10.0f, true });
                edits->isApplicable = round % 2 == 0;
                engine.replaceUserEdits (std::move (edits));
            }
            qotest::pumpMessages (1);
        }
        ++bursts;
        // The burst's last build ends (and its resource waits for the audio thread) before the next burst.
        buildsEnded = qotest::pumpMessagesUntil ([&] { return done || engine.getNumBuildJobs() == 0; },
                                                 buildEndMilliseconds);
        if (! buildsEnded)
        {
            abandoned = true;
            break;
        }
    }
    audio.join();
    qotest::pumpMessagesUntil ([&] { return engine.getNumBuildJobs() == 0; }, buildEndMilliseconds);

    EXPECT_TRUE (buildsEnded) << "the builds of burst " << bursts << " did not end within "
                              << buildEndMilliseconds << " ms";
    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_EQ (releases.load(), 0u);
    EXPECT_EQ (locks.load(), 0u);
    EXPECT_EQ (waits.load(), 0u);
    EXPECT_GE (blocks.load(), minBlocks);
    EXPECT_GE (frontend.swaps.load(), minSwaps)
        << "the audio thread saw " << frontend.swaps.load() << " swaps in " << blocks.load() << " blocks and "
        << bursts << " bursts of requests before the deadline";
    EXPECT_GT (bursts, 3);
}

TEST (EngineAudioThread, BlocksWhileOtherEnginesOfTheSameVoiceComeAndGo)
{
    // The models the engines share change hands while one engine sings: other engines of the same voice are
    // made, load, and are torn down, and this engine asks for the voice again and drops it. Whichever holder
    // lets go last, no release happens on the audio thread.
    VoiceFiles voice;
    FakeFrontend frontend;
    RozovAREngine engine (frontend, SynthDouble::table());
    engine.prepareToPlay (48000.0, 512);
    engine.setSequenceSourceInfo (song (0));
    engine.requestBuildWithConfig (voice.config());

    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };
    std::atomic<size_t> allocations { 0 }, releases { 0 }, locks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            double time = 0.0;
            qotest::ScopedAllocationCount allocationCount;
            qotest::ScopedLockCount lockCount;
            for (int block = 0; block < 4000 || rounds.load() < 6; ++block)
            {
                engine.beginAudioBlock();
                engine.setTransport (time, true, true, false);
                engine.readControllers (midi);
                engine.renderVoice (buffer, 2);
                engine.endAudioBlock();
                time = block % 700 == 699 ? 0.0 : time + 512.0 / 48000.0;
                if (block % 4 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
            allocations = allocationCount.allocations();
            releases = allocationCount.deallocations();
            locks = lockCount.lockAttempts();
            done = true;
        });

    int round = 0;
    while (! done)
    {
        FakeFrontend otherFrontend;
        auto other = std::make_unique<RozovAREngine> (otherFrontend, SynthDouble::table());
        other->setSequenceSourceInfo (song (round));
        other->requestBuildWithConfig (voice.config());
        qotest::pumpMessages (3);
        switch (round++ % 3)
        {
            case 0: engine.requestBuildWithConfig (voice.config (round % 2 == 0 ? "a" : "b")); break;
            case 1: engine.requestNullRenderResource(); break;
            default: engine.requestRebuild (song (round), {}, true); break;
        }
        qotest::pumpMessages (3);
        other.reset();   // during its build or after
        ++rounds;
    }
    audio.join();
    qotest::pumpMessagesUntil ([&] { return engine.getNumBuildJobs() == 0; }, qotest::kPatientWaitMs);

    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_EQ (releases.load(), 0u);
    EXPECT_EQ (locks.load(), 0u);
    EXPECT_GT (round, 5);
}

}   // namespace audioThreadStressTest
