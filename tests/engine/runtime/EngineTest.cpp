// Rebuild requests, build jobs and the hand-over, against the echoing double of the synthesis library
// and a recording frontend. The test thread plays the audio thread between message-loop pumps.
#include "engine/RozovAREngine.h"
#include "engine/runtime/Profiler.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/RenderResourceTransporter.h"
#include "engine/runtime/SequenceSourceEncoder.h"
#include "engine/runtime/SharedBuildWorkers.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/support/MessagePump.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace engineTest
{

using namespace enginetest;

namespace
{
DornNote note (double start, double end, float pitch, bool rest = false)
{
    DornNote n {};
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.restFlag = rest ? 1 : 0;
    n.phonemeCount = 1;
    std::strncpy (n.phonemes[0], rest ? "sil" : "a", 8);
    return n;
}

SequenceSourceInfo noteSource (double seconds = 2.0, float pitch = 0.0f)
{
    SequenceSourceInfo s;
    s.type = SequenceSourceType::DornNote;
    s.filePath = kLyricEditorSourcePath;
    s.trackNumber = 1;
    s.notes = { note (0.0, 0.5, 0.0f, true), note (0.5, seconds - 0.5, pitch),
                note (seconds - 0.5, seconds, 0.0f, true) };
    return s;
}

struct AudioSide
{
    explicit AudioSide (RozovAREngine& e)
        : engine (e)
    {
    }
    void blocks (int count, bool playing = true)
    {
        for (int i = 0; i < count; ++i)
        {
            engine.beginAudioBlock();
            engine.setTransport (time, true, playing, false);
            engine.readControllers (midi);
            engine.renderVoice (buffer, 2);
            engine.endAudioBlock();
            if (playing)
                time += 512.0 / 48000.0;
        }
    }
    RozovAREngine& engine;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
    double time = 0.0;
};

struct Fixture
{
    Fixture() { engine.prepareToPlay (48000.0, 512); }

    std::shared_ptr<const RozovAREngine::RenderResource> current()
    {
        return engine.getCurrentResource();
    }

    /** Waits until `count` results were reported and the pool is empty. */
    bool waitForResults (size_t count, int timeoutMs = qotest::kPatientWaitMs)
    {
        return qotest::pumpMessagesUntil (
            [&] { return frontend.copyResults().size() >= count && engine.getNumBuildJobs() == 0; }, timeoutMs);
    }

    /** Audio blocks and pumps until the current resource belongs to the newest job. */
    bool settle (int timeoutMs = qotest::kPatientWaitMs)
    {
        return qotest::pumpMessagesUntil (
            [&]
            {
                audio.blocks (1);
                const auto c = current();
                return c != nullptr && c->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding();
            },
            timeoutMs);
    }

    FakeFrontend frontend;
    RozovAREngine engine { frontend, SynthDouble::table() };
    AudioSide audio { engine };
};
}   // namespace

TEST (RozovAREngine, QuickRequestsReportEveryJobInOrderAndOnlyTheNewestPublishes)
{
    VoiceFiles slow ("", "", "hold=1"), fast;
    Fixture f;
    HeldCreates held;
    f.engine.setSequenceSourceInfo (noteSource());
    f.engine.requestBuildWithConfig (slow.config ("first"));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([] { return SynthDouble::waitingCreates.load() > 0; }, 60000));   // the first job is loading
    f.engine.requestBuildWithConfig (fast.config ("second"));
    f.engine.requestBuildWithConfig (fast.config ("third"));
    EXPECT_TRUE (f.engine.isBuilding());
    held.release();
    ASSERT_TRUE (f.waitForResults (3));

    const auto results = f.frontend.copyResults();
    ASSERT_EQ (results.size(), 3u);
    const auto ids = f.engine.getJobIdHistory();
    ASSERT_EQ (ids.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (results[(size_t) i].jobId, ids[i]);
    EXPECT_EQ (results[2].jobSerial, f.engine.getNewestJobSerial());
    EXPECT_NE (results[2].notes, nullptr);   // the third encoded the sequence
    EXPECT_EQ (results[1].notes, nullptr);   // the second never ran
    EXPECT_EQ (f.engine.getTransporter()->numWaiting(), 1);

    // Nothing becomes current without audio; then the third does.
    EXPECT_EQ (f.frontend.changes.load(), 0);
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! f.engine.isBuilding(); }, qotest::kPatientWaitMs));
    ASSERT_TRUE (f.settle());
    EXPECT_EQ (f.current()->jobId, ids[2]);
    EXPECT_EQ (f.current()->analyticsPayload["voicebank_identifier"].toString(), "third");
    EXPECT_EQ (f.frontend.changes.load(), 1);
    EXPECT_EQ (f.frontend.swaps.load(), 1);
    EXPECT_EQ (f.frontend.latencySamples.load(),
               (int) std::round (48000.0 * (float) (320.0 / 32000.0 + f.engine.getResampler().getLatencySeconds())));
}

TEST (RozovAREngine, NullRequestsAndRequestsWithoutAVoice)
{
    Fixture f;
    const auto initial = f.current();
    ASSERT_NE (initial, nullptr);
    EXPECT_TRUE (initial->jobId.isEmpty());

    // A sequence before any voice: the job finds no models and publishes nothing.
    f.engine.requestRebuild (noteSource(), {}, true);
    EXPECT_EQ (f.frontend.buildsStarted.load(), 1);
    ASSERT_TRUE (f.waitForResults (1));
    f.audio.blocks (3);
    qotest::pumpMessages (40);
    EXPECT_EQ (f.current(), initial);
    EXPECT_FALSE (f.engine.isBuilding());
    EXPECT_EQ (f.engine.getSequenceSource().type, SequenceSourceType::DornNote);

    // A null request publishes a resource without models; the audio renders silence from it.
    f.engine.requestNullRenderResource();
    EXPECT_EQ (f.frontend.buildsStarted.load(), 1);   // only sequence rebuilds call it
    ASSERT_TRUE (f.settle());
    EXPECT_FALSE (f.current()->modelData->isComplete());
    EXPECT_TRUE (f.current()->isIncomplete);
    EXPECT_EQ (f.audio.buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (f.frontend.latencySamples.load(), -1);   // no latency from a resource without models
}

TEST (RozovAREngine, VoiceAndSequenceChangesShareWhatDidNotChange)
{
    VoiceFiles voice;
    Fixture f;

    // A voice without a sequence: published without display records; a fresh load is complete.
    f.engine.requestBuildWithConfig (voice.config());
    ASSERT_TRUE (f.settle());
    const auto voiceOnly = f.current();
    EXPECT_TRUE (voiceOnly->modelData->isComplete());
    EXPECT_FALSE (voiceOnly->isIncomplete);
    EXPECT_EQ (voiceOnly->frameInfos, nullptr);

    // The same voice reused without a sequence stays incomplete.
    f.engine.requestRebuild (SequenceSourceInfo(), {}, false);
    ASSERT_TRUE (f.settle());
    EXPECT_EQ (f.current()->modelData, voiceOnly->modelData);
    EXPECT_TRUE (f.current()->isIncomplete);

    // A sequence with the voice unchanged: models shared, pre-computed data new.
    SynthDouble::resetCounters();
    f.engine.requestRebuild (noteSource (2.0, 100.0f), {}, true);
    ASSERT_TRUE (f.settle());
    const auto withSequence = f.current();
    EXPECT_EQ (withSequence->modelData, voiceOnly->modelData);
    EXPECT_EQ (SynthDouble::created[timingKind].load(), 0);
    ASSERT_NE (withSequence->frameInfos, nullptr);
    EXPECT_EQ (withSequence->frameInfos->size(), withSequence->preComputeData->frameValues.size());
    EXPECT_EQ (withSequence->frameInfos->size(), 400u);
    EXPECT_FALSE (withSequence->isIncomplete);

    // Another sequence: the earlier data is never changed in place.
    const auto before = withSequence->preComputeData->frameValues;
    f.engine.requestRebuild (noteSource (3.0, 200.0f), {}, true);
    ASSERT_TRUE (f.settle());
    EXPECT_NE (f.current()->preComputeData, withSequence->preComputeData);
    EXPECT_EQ (withSequence->preComputeData->frameValues, before);
    EXPECT_EQ (f.current()->preComputeData->frameValues.size(), 600u);

    // A new voice: loaded again, the current sequence encoded again with it. Its files are the same, so the
    // read-only models are the ones already loaded; the real-time objects are its own.
    f.engine.requestBuildWithConfig (voice.config ("other"));
    ASSERT_TRUE (f.settle());
    EXPECT_NE (f.current()->modelData, voiceOnly->modelData);
    EXPECT_EQ (SynthDouble::created[realtimeSynthKind].load(), 1);
    EXPECT_EQ (SynthDouble::created[realtimePitchKind].load(), 1);
    EXPECT_EQ (SynthDouble::created[timingKind].load(), 0);
    EXPECT_EQ (f.current()->modelData->timingModel, voiceOnly->modelData->timingModel);
    EXPECT_EQ (f.current()->preComputeData->frameValues.size(), 600u);
}

TEST (RozovAREngine, ASequenceAskedForWhileAVoiceIsOnItsWayGetsThatVoice)
{
    VoiceFiles slow ("", "", "hold=1"), fast, missing;
    missing.root.deleteRecursively();
    Fixture f;
    HeldCreates held;
    const auto voiceOf = [&] { return f.current()->analyticsPayload["voicebank_identifier"].toString(); };

    // The sequence request stops the loading voice's job: it loads that voice itself, not the current one.
    f.engine.requestBuildWithConfig (slow.config ("slow"));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([] { return SynthDouble::waitingCreates.load() > 0; }, 60000));   // the voice is loading
    f.engine.requestRebuild (noteSource (2.0, 100.0f), {}, true);
    held.release();
    ASSERT_TRUE (f.settle());
    EXPECT_EQ (voiceOf(), "slow");
    EXPECT_TRUE (f.current()->modelData->isComplete());
    ASSERT_NE (f.current()->frameInfos, nullptr);
    EXPECT_EQ (f.current()->frameInfos->size(), 400u);

    // A voice built but not yet taken by the audio side is still the one a new sequence gets.
    const size_t reported = f.frontend.copyResults().size();
    f.engine.requestBuildWithConfig (fast.config ("fast"));
    ASSERT_TRUE (f.waitForResults (reported + 1));
    f.engine.requestRebuild (noteSource (3.0, 200.0f), {}, true);
    ASSERT_TRUE (f.settle());
    EXPECT_EQ (voiceOf(), "fast");
    EXPECT_EQ (f.current()->preComputeData->frameValues.size(), 600u);

    // A voice that cannot load is not asked for again: later sequences keep the voice that sings.
    const auto singing = f.current()->modelData;
    f.engine.requestBuildWithConfig (missing.config ("missing"));
    ASSERT_TRUE (f.waitForResults (reported + 3));
    f.engine.requestRebuild (noteSource (2.5), {}, true);
    ASSERT_TRUE (f.settle());
    EXPECT_EQ (f.current()->modelData, singing);
    EXPECT_EQ (f.current()->preComputeData->frameValues.size(), 500u);
}

TEST (RozovAREngine, AFullTransporterKeepsTheNewestUntilAudioResumes)
{
    VoiceFiles voice;
    Fixture f;
    f.engine.requestBuildWithConfig (voice.config());
    ASSERT_TRUE (f.settle());

    // 31 builds wait in the transporter; the 32nd job waits for room instead of dropping its resource.
    for (int i = 0; i < 31; ++i)
    {
        f.engine.requestRebuild (noteSource (1.0 + i * 0.25), {}, true);
        ASSERT_TRUE (f.waitForResults ((size_t) i + 2));
    }
    EXPECT_EQ (f.engine.getTransporter()->numWaiting(), 31);
    f.engine.requestRebuild (noteSource (20.0), {}, true);
    qotest::pumpMessages (100);
    EXPECT_EQ (f.engine.getNumBuildJobs(), 1);
    EXPECT_EQ (f.frontend.copyResults().size(), 32u);

    ASSERT_TRUE (f.settle());
    EXPECT_EQ (f.current()->preComputeData->frameValues.size(), 4000u);
    EXPECT_EQ (f.frontend.copyResults().size(), 33u);
    EXPECT_EQ (f.engine.getTransporter()->numWaiting(), 0);
}

TEST (RozovAREngine, DestroyingTheEngineDuringAJobWaitsAndReportsNothing)
{
    VoiceFiles slow ("hold=1 delay=1000");   // released, the job still loads while the engine goes, even on a loaded machine
    FakeFrontend frontend;
    auto engine = std::make_unique<RozovAREngine> (frontend, SynthDouble::table());
    HeldCreates held;   // after the engine: a failed assertion releases the gate before the engine waits for its job
    engine->setSequenceSourceInfo (noteSource());
    engine->requestBuildWithConfig (slow.config());
    ASSERT_TRUE (qotest::pumpMessagesUntil ([] { return SynthDouble::waitingCreates.load() > 0; }, 60000));   // the first job is loading
    engine->requestBuildWithConfig (slow.config());   // a job that never runs
    EXPECT_EQ (engine->getNumBuildJobs(), 2);
    held.release();
    engine.reset();   // asks both jobs to stop and waits for the running one
    qotest::pumpMessages (20);
    EXPECT_TRUE (frontend.copyResults().empty());
    int live = 0;
    for (auto& l : SynthDouble::live)
        live += l.load();
    EXPECT_EQ (live, 0);
}

TEST (RozovAREngine, EnginesDestroyedInAnyOrderDuringTheirBuildsLeaveNothingBehind)
{
    // Three engines share the build threads; each has a job loading and one waiting when they go.
    VoiceFiles slow ("delay=20");
    std::vector<int> order { 0, 1, 2 };
    do
    {
        SCOPED_TRACE (::testing::PrintToString (order));
        std::array<FakeFrontend, 3> frontends;
        std::array<std::unique_ptr<RozovAREngine>, 3> engines;
        for (size_t i = 0; i < 3; ++i)
        {
            engines[i] = std::make_unique<RozovAREngine> (frontends[i], SynthDouble::table());
            engines[i]->setSequenceSourceInfo (noteSource());
            engines[i]->requestBuildWithConfig (slow.config());
            engines[i]->requestBuildWithConfig (slow.config());
        }
        EXPECT_EQ (Kesto::SharedBuildWorkers::liveThreads(), Kesto::SharedBuildWorkers::numThreads);
        // Counted once each engine has gone: until its destructor has begun, a job of its own may still
        // end and report on a worker thread, as it should.
        std::array<size_t, 3> reportedWhenGone {};
        for (const int i : order)
        {
            engines[(size_t) i].reset();
            reportedWhenGone[(size_t) i] = frontends[(size_t) i].copyResults().size();
            qotest::pumpMessages (5);
        }
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ (frontends[i].copyResults().size(), reportedWhenGone[i]) << "engine " << i;   // nothing after it went
        EXPECT_EQ (Kesto::SharedBuildWorkers::liveThreads(), 0);
        int live = 0;
        for (auto& l : SynthDouble::live)
            live += l.load();
        EXPECT_EQ (live, 0);
    } while (std::next_permutation (order.begin(), order.end()));
}

TEST (RozovAREngine, OneEnginesHeldBuildDoesNotHoldAnothers)
{
    VoiceFiles slow ("hold=1"), fast;
    Fixture held, other;
    HeldCreates gate;
    held.engine.setSequenceSourceInfo (noteSource());
    held.engine.requestBuildWithConfig (slow.config ("held"));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([] { return SynthDouble::waitingCreates.load() > 0; }, qotest::kPatientWaitMs));

    other.engine.setSequenceSourceInfo (noteSource());
    other.engine.requestBuildWithConfig (fast.config ("other"));
    ASSERT_TRUE (other.settle (qotest::kPatientWaitMs));
    EXPECT_EQ (other.current()->analyticsPayload["voicebank_identifier"].toString(), "other");
    EXPECT_TRUE (held.engine.isBuilding());
    EXPECT_GT (SynthDouble::waitingCreates.load(), 0);

    gate.release();
    ASSERT_TRUE (held.settle (qotest::kPatientWaitMs));
    EXPECT_EQ (held.current()->analyticsPayload["voicebank_identifier"].toString(), "held");
}

TEST (RozovAREngine, RequestsCarryHostNotesAndUniqueIds)
{
    VoiceFiles voice;
    Fixture f;
    f.engine.getProfiler().getEnabledValue() = true;
    SequenceSourceInfo host;
    host.type = SequenceSourceType::HostInternal;
    host.filePath = host.fileName = kHostInternalSourcePath;
    f.frontend.hostState.hostNotes = noteSource().notes;
    f.engine.setSequenceSourceInfo (host);
    f.engine.requestBuildWithConfig (voice.config());
    f.engine.setSequenceSourceInfo (noteSource());
    f.engine.requestBuildWithConfig (voice.config());
    f.engine.requestRebuild (host, noteSource (5.0).notes, false);

    const auto& requests = f.engine.getProfiler().getHistory().buildRequests;
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].notes.size(), 3u);
    EXPECT_TRUE (requests[1].notes.empty());
    EXPECT_EQ (requests[2].notes.size(), 3u);   // a host source takes the host notes, not the argument
    EXPECT_DOUBLE_EQ (requests[2].notes[1].end, 1.5);

    // Requests in one millisecond still get distinct ids.
    const auto ids = f.engine.getJobIdHistory();
    EXPECT_EQ (ids.size(), 3);
    EXPECT_NE (ids[0], ids[1]);
    EXPECT_NE (ids[1], ids[2]);
    EXPECT_TRUE (ids[0].startsWith (RozovAREngine::jobIdPrefix));
    ASSERT_TRUE (f.waitForResults (3));
}

TEST (RozovAREngine, ABlockLongerThanTheVoicePathRunsAsItsSubBlocksWould)
{
    // One resource, taken by two fresh engines without a block rendered before.
    auto resource = std::make_shared<RozovAREngine::RenderResource>();
    resource->modelData = doubleVoice();
    auto source = noteSource (6.0, 300.0f);
    QO::encodeSequenceSource (resource->preComputeData, *resource->modelData, source, {});
    resource->frameInfos =
        std::make_unique<std::vector<RozovAR::View::RozovARFrameInfo>> (resource->preComputeData->frameValues.size());
    resource->isIncomplete = false;

    std::vector<float> whole, split;
    for (bool inOne : { true, false })
    {
        FakeFrontend frontend;
        RozovAREngine engine (frontend, SynthDouble::table());
        engine.prepareToPlay (48000.0, 512);
        engine.getTransporter()->push (resource, {});
        auto render = [&engine] (juce::AudioBuffer<float>& buffer, double time)
        {
            engine.beginAudioBlock();
            engine.setTransport (time, true, true, false);
            engine.renderVoice (buffer, 2);
            engine.endAudioBlock();
        };
        auto& out = inOne ? whole : split;
        const double start = 0.5, rate = 48000.0;
        if (inOne)
        {
            juce::AudioBuffer<float> buffer (2, 2 * RozovAREngine::maxVoiceBlock + 100);
            render (buffer, start);
            out.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + buffer.getNumSamples());
        }
        else
        {
            double time = start;
            for (int n : { RozovAREngine::maxVoiceBlock, RozovAREngine::maxVoiceBlock, 100 })
            {
                juce::AudioBuffer<float> buffer (2, n);
                render (buffer, time);
                out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);
                time += n / rate;
            }
        }
        qotest::pumpMessages (20);
    }
    ASSERT_EQ (whole.size(), split.size());
    EXPECT_EQ (whole, split);
    EXPECT_GT (*std::max_element (whole.begin(), whole.end()), 0.0f);
}

namespace
{
using qotest::CapturingLogger;
}   // namespace

TEST (RozovAREngine, AVoiceThatFailsToLoadLogsTheLoadersReason)
{
    struct Case
    {
        const char* what;
        std::string pitchExtra, timbreExtra, timingExtra;
        std::function<void (VoiceFiles&, juce::DynamicObject&)> damage;
        const char* reason;   // what the log line must say
    };
    const auto none = [] (VoiceFiles&, juce::DynamicObject&) {};
    const Case cases[] = {
        { "timbre model file missing", "", "", "",
          [] (VoiceFiles& v, juce::DynamicObject&) { v.root.getChildFile ("voice.vtbr").deleteFile(); },
          "cannot open" },
        { "timing model refused by the library", "", "", "fail=1", none, "timing model" },
        { "pitch model refused by the library", "fail=1", "", "", none, "pitch model" },
        { "pitch model at another rate", "rate=44100", "", "", none, "pitch model" },
        { "timbre model refused by the library", "", "fail=1", "", none, "timbre model" },
        { "timbre model at another rate", "", "rate=48000", "", none, "timbre model" },
        { "a singer id outside the integer range", "", "", "",
          [] (VoiceFiles&, juce::DynamicObject& o) { o.setProperty ("DEFAULT_SINGER_ID", 1.0e12); },
          "outside the integer range" },
        { "a pitch singer map key that is not a number", "", "", "",
          [] (VoiceFiles&, juce::DynamicObject& o)
          {
              auto* entry = new juce::DynamicObject();   // the map is a list of one-member objects
              entry->setProperty ("first", 1);
              o.setProperty ("DEFAULT_PITCH_SINGER_MAP", juce::Array<juce::var> { juce::var (entry) });
          },
          "is not a number" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VoiceFiles voice (c.pitchExtra, c.timbreExtra, c.timingExtra);
        auto config = voice.config();
        c.damage (voice, *config.modelConfig.getDynamicObject());
        CapturingLogger log;
        Fixture f;
        f.engine.requestBuildWithConfig (config);
        ASSERT_TRUE (f.waitForResults (1));

        const auto result = f.frontend.copyResults().at (0);
        EXPECT_TRUE (result.voiceFailed);
        EXPECT_NE (result.failureReason.find (c.reason), std::string::npos) << result.failureReason;
        EXPECT_TRUE (result.errorText.isEmpty());   // what the user is shown stays as it was
        const auto lines = log.copy();
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].contains (result.jobId)) << lines[0];
        EXPECT_TRUE (lines[0].contains (c.reason)) << lines[0];
    }

    // A voice that loads writes no line.
    VoiceFiles good;
    CapturingLogger log;
    Fixture f;
    f.engine.requestBuildWithConfig (good.config());
    ASSERT_TRUE (f.waitForResults (1));
    EXPECT_FALSE (f.frontend.copyResults().at (0).voiceFailed);
    EXPECT_TRUE (log.copy().isEmpty());
}

}   // namespace engineTest
