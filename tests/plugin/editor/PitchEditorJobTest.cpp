// The pitch editor's data-set build: what the job reads of the voice and the controls, builds in a row, voices it
// cannot use, a model file slow to load while the message thread keeps running, and a processor destroyed while
// its job loads.
#include "engine/records/ParameterIds.h"
#include "tests/plugin/editor/PitchEditorSupport.h"

#include <gtest/gtest.h>

#include <chrono>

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

/** The longest gap between the calls of a 60 Hz timer while it runs. */
struct GapTimer : juce::Timer
{
    GapTimer() { startTimerHz (60); }
    ~GapTimer() override { stopTimer(); }
    void timerCallback() override
    {
        const auto now = std::chrono::steady_clock::now();
        if (last.time_since_epoch().count() != 0)
            longest = std::max (longest, now - last);
        last = now;
        ++calls;
    }
    std::chrono::steady_clock::time_point last {};
    std::chrono::steady_clock::duration longest {};
    int calls = 0;
};

TEST (PitchEditorJob, ASlowModelLoadNeverHoldsTheMessageThread)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    PitchEditorRig rig;
    ASSERT_TRUE (rig.loadSong (voice));
    voice.write ("voice.vpit", enginetest::pitchText (4, 2, "delay=2000"));
    GapTimer timer;
    const auto start = std::chrono::steady_clock::now();
    rig.invoke (Commands::commandBuildEditorDataSet);
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&rig] { return ! rig.model->isBusy(); }, 20000));
    const auto took = std::chrono::steady_clock::now() - start;
    const auto longestMs = std::chrono::duration_cast<std::chrono::milliseconds> (timer.longest).count();
    std::printf ("longest gap of the 60 Hz timer during a 2 s job load: %lld ms (job %lld ms, %d calls)\n",
                 (long long) longestMs,
                 (long long) std::chrono::duration_cast<std::chrono::milliseconds> (took).count(), timer.calls);
    EXPECT_GE (took, std::chrono::milliseconds (2000));
    // The load sleeps for 2 s on the job's thread: the timer kept running all the while (a generous bound, the
    // machine may be loaded; the figure is printed).
    EXPECT_LT (longestMs, 1000);
    EXPECT_GT (timer.calls, 20);
}

TEST (PitchEditorJob, DestroyingTheProcessorWhileTheJobLoadsWaitsForIt)
{
    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    auto rig = std::make_unique<PitchEditorRig>();
    ASSERT_TRUE (rig->loadSong (voice));
    voice.write ("voice.vpit", enginetest::pitchText (4, 2, "delay=1500"));
    rig->invoke (Commands::commandBuildEditorDataSet);
    qotest::pumpMessages (100);
    ASSERT_EQ (rig->model->getJobPool().getNumJobs(), 1);
    const auto start = std::chrono::steady_clock::now();
    rig.reset();
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1000));   // it waited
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
}   // namespace
