// The pitch editor's data-set build: what the job reads of the voice and the controls, builds in a row, voices it
// cannot use, a model file slow to load while the message thread keeps running, a processor destroyed while
// its job loads, and several models whose jobs share the process's build workers.
#include "engine/records/ParameterIds.h"
#include "engine/runtime/SharedBuildWorkers.h"
#include "tests/plugin/editor/PitchEditorSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace
{
using qotest::PitchEditorRig;
using Commands = QO::PitchEditorCommandTarget;

void setParameter (RozovArAudioProcessor& p, const juce::Identifier& id, float value)
{
    auto* parameter = p.getPublicParameterState().getParameter (id.toString());
    ASSERT_NE (parameter, nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TEST (PitchEditorJob, TheGeneratorRunsWithASingerItHasAndTheClampedPowerControl)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    voice.write ("voice.vpit", enginetest::pitchText (4, 3));   // three singers
    PitchEditorRig rig;
    ASSERT_TRUE (rig.loadSong (voice));

    rig.processor->setStyleParameter (rig.processor->getPrivateParameterState(), 5);
    setParameter (*rig.processor, ParameterIds::power, 100.0f);
    setParameter (*rig.processor, ParameterIds::fuzzy, 40.0f);
    rig.processor->getEngine().expression.store (127);
    rig.invoke (Commands::commandBuildEditorDataSet);
    EXPECT_TRUE (rig.model->isBusy());
    ASSERT_TRUE (rig.idle());

    const auto log = enginetest::SynthDouble::lastDestroyedPitchLog();
    ASSERT_EQ (log.size(), rig.model->getSynthesizedPitch().size());
    for (const auto& frame : log)
    {
        EXPECT_EQ (frame.singerIndex, 2);
        EXPECT_EQ (frame.powerControl, 1.0f);   // 0.984375 + 1, clamped
        EXPECT_FLOAT_EQ (frame.fuzziness, 0.4f);
    }
    // The synthesized pitch is the generator's first output for each row of the resource's curve.
    const auto resource = qotest::currentResource (*rig.processor);
    const auto stride = (size_t) resource->modelData->pitchInfo.curveStride;
    const auto synthesized = rig.model->getSynthesizedPitch();
    ASSERT_EQ (synthesized.size(), (resource->preComputeData->pitchCurve.size() + stride - 1) / stride);
    for (size_t f = 0; f < synthesized.size(); ++f)
        EXPECT_EQ (synthesized[f].pitch, resource->preComputeData->pitchCurve[f * stride]);
}

TEST (PitchEditorJob, ACurveOfPartRowsEndsWithARowPaddedWithZeros)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    voice.write ("voice.vpit", enginetest::pitchText (24, 2));   // rows of 33 values
    PitchEditorRig rig;
    ASSERT_TRUE (rig.loadSong (voice));
    const auto current = qotest::currentResource (*rig.processor);
    ASSERT_EQ (current->modelData->pitchInfo.curveStride, 33);

    struct Case
    {
        size_t values, frames;
    };
    for (const auto c : { Case { 330, 10 }, Case { 331, 11 }, Case { 32, 1 }, Case { 0, 0 } })
    {
        SCOPED_TRACE (c.values);
        RozovAREngine::RenderResource resource;
        resource.modelData = current->modelData;
        resource.preComputeData = std::make_shared<RozovAR::Resource::PreComputeData> (*current->preComputeData);
        auto& curve = resource.preComputeData->pitchCurve;
        curve.assign (c.values, 0.0f);
        for (size_t i = 0; i < curve.size(); ++i)
            curve[i] = 1.0f + (float) i;   // no value of the curve is 0
        curve.shrink_to_fit();             // a read past its end is a sanitizer's finding

        const auto results = QO::PitchEditorModel::computeDataSet (resource, {}, {}, [] { return false; });
        ASSERT_TRUE (results.has_value());
        ASSERT_EQ (results->synthesizedPitch.size(), c.frames);
        const auto log = enginetest::SynthDouble::lastDestroyedPitchLog();
        ASSERT_EQ (log.size(), c.frames);
        for (size_t f = 0; f < c.frames; ++f)
        {
            EXPECT_EQ (log[f].row0, curve[f * 33]);
            EXPECT_EQ (log[f].row1, f * 33 + 1 < curve.size() ? curve[f * 33 + 1] : 0.0f);
        }
    }
}

TEST (PitchEditorJob, OfTwoBuildsInARowOnlyTheNewestPublishes)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    PitchEditorRig rig;
    ASSERT_TRUE (rig.loadSong (voice));
    voice.write ("voice.vpit", enginetest::pitchText (4, 2, "delay=300"));   // the job's own load is slow
    const int rebuilt = rig.listener.rebuilt;
    rig.invoke (Commands::commandBuildEditorDataSet);
    qotest::pumpMessages (50);   // the first job is loading
    rig.invoke (Commands::commandBuildEditorDataSet);
    EXPECT_TRUE (rig.model->isBusy());
    ASSERT_TRUE (rig.idle());
    qotest::pumpMessages (50);
    EXPECT_EQ (rig.listener.rebuilt, rebuilt + 1);
    EXPECT_FALSE (rig.model->isBusy());
    EXPECT_GT (rig.treeFrames(), 0);
}

TEST (PitchEditorJob, AVoiceTheJobCannotUseGivesNoSynthesizedPitchButEndsTheBuild)
{
    struct Case
    {
        const char* name;
        std::function<void (enginetest::VoiceFiles&)> breakVoice;
    };
    const Case cases[] = {
        { "unreadable model files", [] (enginetest::VoiceFiles& v) { v.root.getChildFile ("voice.vpit").deleteFile(); } },
        { "a generator that cannot be made", [] (enginetest::VoiceFiles& v) { v.write ("voice.vpit", enginetest::pitchText (4, 2, "fail=1")); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        qotest::ScopedQuietAnalytics quiet;
        enginetest::VoiceFiles voice;
        PitchEditorRig rig;
        ASSERT_TRUE (rig.loadSong (voice));
        rig.stroke (10.0f, 40.0f, 50.0f);
        c.breakVoice (voice);
        const int rebuilt = rig.listener.rebuilt;
        rig.invoke (Commands::commandBuildEditorDataSet);
        ASSERT_TRUE (rig.idle());
        EXPECT_EQ (rig.listener.rebuilt, rebuilt + 1);
        EXPECT_TRUE (rig.model->getSynthesizedPitch().empty());
        EXPECT_EQ (rig.treeFrames(), 0);
        EXPECT_FALSE (rig.model->isBusy());
        EXPECT_TRUE (rig.model->getUndoablePitch()[20].applicable);   // the edits stay
    }
}

/** Counts the calls of a 60 Hz timer, which only the message loop makes. */
struct CountingTimer : juce::Timer
{
    CountingTimer() { startTimerHz (60); }
    ~CountingTimer() override { stopTimer(); }
    void timerCallback() override { ++calls; }
    int calls = 0;
};

TEST (PitchEditorJob, ASlowModelLoadNeverHoldsTheMessageThread)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    PitchEditorRig rig;
    ASSERT_TRUE (rig.loadSong (voice));
    voice.write ("voice.vpit", enginetest::pitchText (4, 2, "hold=1"));
    enginetest::HeldCreates held;   // after the rig: a failed assertion releases the load before the rig goes
    CountingTimer timer;
    rig.invoke (Commands::commandBuildEditorDataSet);
    // The job's model load waits at the gate for as long as the test likes; meanwhile the message loop goes on.
    ASSERT_TRUE (qotest::pumpMessagesUntil ([] { return enginetest::SynthDouble::waitingCreates.load() == 1; }, 60000))
        << "the job's model load never started";
    const int callsBefore = timer.calls;
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return timer.calls >= callsBefore + 10; }, 60000));
    EXPECT_EQ (enginetest::SynthDouble::waitingCreates.load(), 1);
    EXPECT_TRUE (rig.model->isBusy());
    held.release();
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&rig] { return ! rig.model->isBusy(); }, 60000));
}

TEST (PitchEditorJob, DestroyingTheProcessorWhileTheJobLoadsWaitsForIt)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    auto rig = std::make_unique<PitchEditorRig>();
    ASSERT_TRUE (rig->loadSong (voice));
    voice.write ("voice.vpit", enginetest::pitchText (4, 2, "hold=1"));
    enginetest::HeldCreates held;
    rig->invoke (Commands::commandBuildEditorDataSet);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([] { return enginetest::SynthDouble::waitingCreates.load() == 1; }, 60000))
        << "the job's model load never started";
    ASSERT_EQ (rig->model->getNumJobs(), 1);
    // The load is let go from another thread a little after the processor starts going: the processor's
    // destruction can only end after that, since it waits for the job.
    std::atomic<bool> letGo { false };
    std::thread releaser ([&]
                          {
                              std::this_thread::sleep_for (std::chrono::milliseconds (300));
                              letGo = true;
                              held.release();
                          });
    rig.reset();
    EXPECT_TRUE (letGo.load());   // it waited
    releaser.join();
    qotest::pumpMessages (50);   // a publication posted by then finds no model
    EXPECT_EQ (enginetest::SynthDouble::live[enginetest::realtimePitchKind].load(), 0);

    // The processor's own model waits the same way.
    {
        enginetest::VoiceFiles slow;
        auto processor = qotest::makeProcessor();
        slow.write ("voice.vpit", enginetest::pitchText (4, 2, "delay=1500"));
        ASSERT_TRUE (qotest::loadVoiceAndSequence (*processor, slow, qotest::lyricEditorSource ({ { "a" } })));
    }
    EXPECT_EQ (enginetest::SynthDouble::live[enginetest::realtimePitchKind].load(), 0);
}

/** The synthesized pitch is the generator's first output per row, which the double answers with the row's first
    value: a model shows its own resource's curve, and no other model's. */
void expectOwnCurve (PitchEditorRig& rig)
{
    const auto resource = qotest::currentResource (*rig.processor);
    ASSERT_NE (resource, nullptr);
    const auto& curve = resource->preComputeData->pitchCurve;
    const auto stride = (size_t) resource->modelData->pitchInfo.curveStride;
    const auto synthesized = rig.model->getSynthesizedPitch();
    ASSERT_EQ (synthesized.size(), (curve.size() + stride - 1) / stride);
    ASSERT_FALSE (synthesized.empty());
    for (size_t f = 0; f < synthesized.size(); ++f)
        ASSERT_EQ (synthesized[f].pitch, curve[f * stride]) << "frame " << f;
    EXPECT_EQ (rig.treeFrames(), (int) synthesized.size());
}

TEST (PitchEditorJob, ModelsWhoseBuildsInterleaveOnTheSharedWorkersEachPublishTheirOwnNewest)
{
    // Three models, more than the workers, on songs of different lengths and slow loads, asked for builds in
    // turn: each model's jobs run in its own order, so each publishes once, its newest, from its own song.
    qotest::ScopedQuietAnalytics quiet;
    constexpr int models = 3;
    std::array<enginetest::VoiceFiles, models> voices;
    std::array<std::unique_ptr<PitchEditorRig>, models> rigs;
    std::array<int, models> rebuilt {};
    for (int i = 0; i < models; ++i)
    {
        rigs[(size_t) i] = std::make_unique<PitchEditorRig>();
        ASSERT_TRUE (rigs[(size_t) i]->loadSong (voices[(size_t) i], 2 + 2 * i));
        voices[(size_t) i].write ("voice.vpit", enginetest::pitchText (4, 2 + i, "delay=60"));
        rebuilt[(size_t) i] = rigs[(size_t) i]->listener.rebuilt;
    }
    for (int round = 0; round < 3; ++round)
        for (auto& rig : rigs)
        {
            rig->invoke (Commands::commandBuildEditorDataSet);
            qotest::pumpMessages (10);
        }
    for (int i = 0; i < models; ++i)
    {
        SCOPED_TRACE (i);
        auto& rig = *rigs[(size_t) i];
        ASSERT_TRUE (rig.idle());
        qotest::pumpMessages (30);   // a superseded job's publication, had one been posted, arrives by now
        EXPECT_EQ (rig.listener.rebuilt, rebuilt[(size_t) i] + 1);
        expectOwnCurve (rig);
    }
}

TEST (PitchEditorJob, ModelsDestroyedInAnyOrderDuringTheirJobsLeaveTheOthersBuildAndNothingBehind)
{
    // Two models' loads hold both workers and the third model's job waits in its lane. Whichever two go first,
    // during their jobs, the last still gets its data set, and when it goes too no generator and no worker
    // thread is left: the workers end with their last user.
    qotest::ScopedQuietAnalytics quiet;
    ASSERT_EQ (Kesto::SharedBuildWorkers::liveThreads(), 0);
    std::array<int, 3> order { 0, 1, 2 };
    do
    {
        SCOPED_TRACE (::testing::PrintToString (order));
        std::array<enginetest::VoiceFiles, 3> voices;
        std::array<std::unique_ptr<PitchEditorRig>, 3> rigs;
        for (int i = 0; i < 3; ++i)
        {
            rigs[(size_t) i] = std::make_unique<PitchEditorRig>();
            ASSERT_TRUE (rigs[(size_t) i]->loadSong (voices[(size_t) i]));
            voices[(size_t) i].write ("voice.vpit", enginetest::pitchText (4, 2 + i, "hold=1"));   // a load each
        }
        ASSERT_EQ (Kesto::SharedBuildWorkers::liveThreads(), Kesto::SharedBuildWorkers::numThreads);
        enginetest::HeldCreates held;
        for (auto& rig : rigs)
            rig->invoke (Commands::commandBuildEditorDataSet);
        ASSERT_TRUE (qotest::pumpMessagesUntil (
            [] { return enginetest::SynthDouble::waitingCreates.load() == Kesto::SharedBuildWorkers::numThreads; },
            60000))
            << "the held loads never started";
        EXPECT_EQ (rigs[2]->model->getNumJobs(), 1);   // waiting for a worker

        // Let go a little after the first model starts going: one whose load is held waits for it.
        std::thread releaser ([&]
                              {
                                  std::this_thread::sleep_for (std::chrono::milliseconds (200));
                                  held.release();
                              });
        const int last = order[2];
        const int rebuilt = rigs[(size_t) last]->listener.rebuilt;
        rigs[(size_t) order[0]].reset();
        rigs[(size_t) order[1]].reset();
        releaser.join();
        ASSERT_TRUE (rigs[(size_t) last]->idle());
        EXPECT_EQ (rigs[(size_t) last]->listener.rebuilt, rebuilt + 1);
        expectOwnCurve (*rigs[(size_t) last]);
        rigs[(size_t) last].reset();
        qotest::pumpMessages (30);   // a publication posted by then finds no model
        EXPECT_EQ (enginetest::SynthDouble::live[enginetest::realtimePitchKind].load(), 0);
        EXPECT_EQ (Kesto::SharedBuildWorkers::liveThreads(), 0);
    } while (std::next_permutation (order.begin(), order.end()));
}
}   // namespace
