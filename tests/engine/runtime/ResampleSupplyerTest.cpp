// The frame supplier's arithmetic against the echoing double: the double's real-time steps log the
// frames they receive, so every formula shows in what reaches them.
#include "engine/RozovAREngine.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/RenderResourceTransporter.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LockCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace resampleSupplyerTest
{

using namespace enginetest;
using RozovAR::Resource::PreComputeData;

namespace
{
constexpr int kStride = 13;   // the double's widths: 4 + 9 and 6 + 7

struct Fixture
{
    explicit Fixture (int frames = 10, const std::string& timbreExtra = {}, bool complete = true,
                      const std::string& pitchExtra = {})
        : voice (doubleVoice (pitchExtra, timbreExtra))
    {
        resource = std::make_shared<RozovAREngine::RenderResource>();
        resource->modelData = voice;
        if (! complete)
            resource->modelData = std::make_shared<RozovAR::Resource::ModelData>();
        auto& d = *resource->preComputeData;
        for (int f = 0; f < frames; ++f)
        {
            for (int j = 0; j < kStride; ++j)
            {
                d.pitchCurve.push_back (j == 0 ? 1000.0f + (float) f : 0.0f);
                d.timbreFeatures.push_back (j == 0 ? (float) f : (j < 7 ? (float) j : 1.0f));
                d.secondaryTimbreFeatures.push_back (j < 7 ? -1.0f : 0.0f);
            }
            d.frameValues.push_back (10.0f * (float) f);
            d.secondFrameValues.push_back (0.0f);
        }
        resource->frameInfos = std::make_unique<std::vector<RozovAR::View::RozovARFrameInfo>> ((size_t) frames);
        resource->isIncomplete = false;
    }

    /** Makes the resource the engine's audio-side one. */
    void take()
    {
        engine.getTransporter()->push (resource, {});
        engine.beginAudioBlock();
        engine.endAudioBlock();
        SynthDouble::clearLogs (voice->realtimePitch, voice->realtimeSynth);
    }

    std::vector<float> supply (uint32_t n, double time)
    {
        std::vector<float> out (n, -9.0f);
        engine.getSupplier().time = time;
        engine.getSupplier().supply (engine.getResampler(), n, out.data());
        return out;
    }

    std::vector<SynthFrameRecord> synth() { return SynthDouble::synthLog (voice->realtimeSynth); }
    std::vector<PitchFrameRecord> pitch() { return SynthDouble::pitchLog (voice->realtimePitch); }

    std::shared_ptr<RozovAR::Resource::ModelData> voice;
    std::shared_ptr<RozovAREngine::RenderResource> resource;
    FakeFrontend frontend;
    RozovAREngine engine { frontend, SynthDouble::table() };
};
}   // namespace

TEST (ResampleSupplyer, ControlFormulas)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::Identifier, float>> parameters;
        int expression, bend, breath;
        float ResampleSupplyer::Controls::*field;
        float expected;
    };
    using C = ResampleSupplyer::Controls;
    const Case cases[] = {
        { "power saturates", { { ParameterIds::power, 100.0f } }, 127, 8192, 64, &C::powerControl, 1.0f },
        { "power floor", { { ParameterIds::power, 0.0f } }, 0, 8192, 64, &C::powerControl, -1.0f },
        { "power half", { { ParameterIds::power, 75.0f } }, 64, 8192, 64, &C::powerControl, 0.5f },
        { "air 0 is -24 dB", { { ParameterIds::air, 0.0f } }, 64, 8192, 64, &C::airGainTarget, 0.0630957f },
        { "air 100 is +12 dB", { { ParameterIds::air, 100.0f } }, 64, 8192, 64, &C::airGainTarget, 3.9810717f },
        { "breath 127 adds 11.8 dB", {}, 64, 8192, 127, &C::airGainTarget, 3.8960543f },
        { "air control", { { ParameterIds::air, 25.0f } }, 64, 8192, 64, &C::airControl, -0.5f },
        { "fuzziness", { { ParameterIds::fuzzy, 40.0f } }, 64, 8192, 64, &C::fuzziness, 0.4f },
        { "attack 0", { { ParameterIds::attack, 0.0f } }, 64, 8192, 64, &C::attackWeight, 0.5f },
        { "attack 100", { { ParameterIds::attack, 100.0f } }, 64, 8192, 64, &C::attackWeight, 1.5f },
        { "formant truncated", { { ParameterIds::formant, 60.9f } }, 64, 8192, 64, &C::formantControl, 0.06f },
        { "key truncated toward zero", { { ParameterIds::key, -3.7f } }, 64, 8192, 64, &C::keyCents, -300.0f },
        { "tuning an octave up", { { ParameterIds::tuning, 880.0f } }, 64, 8192, 64, &C::tuningCents, 1200.0f },
        { "bend down", {}, 64, 0, 64, &C::bendCents, -200.0f },
        { "vibrato 50 leaves it", { { ParameterIds::vibrato, 50.0f } }, 64, 8192, 64, &C::vibratoFactor, 0.0f },
        { "vibrato 0 removes 95 %",
          { { ParameterIds::vibrato, 0.0f } },
          64,
          8192,
          64,
          &C::vibratoFactor,
          std::exp (-3.0f) - 1.0f },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        for (const auto& [id, value] : c.parameters)
            f.frontend.set (id, value);
        f.engine.expression = c.expression;
        f.engine.pitchBend = c.bend;
        f.engine.breath = c.breath;
        EXPECT_NEAR (f.engine.getSupplier().readControls().*c.field, c.expected, 1e-5f) << c.name;
    }
    Fixture f;
    f.frontend.set (ParameterIds::timing, 100.0f);
    EXPECT_DOUBLE_EQ (f.engine.getSupplier().readControls().timingOffsetSamples, 3200.0);
}

TEST (ResampleSupplyer, PositionBeforeInsideAndPastTheSequence)
{
    struct Case
    {
        const char* name;
        double time;
        float timing;
        float row0, row5, row6, curve0;
    };
    const Case cases[] = {
        { "before the start", -1.0, 0.0f, 0.0f, 5.0f, 6.0f, 1000.0f },
        { "frame 4", 0.02, 0.0f, 4.0f, 5.0f, 6.0f, 1004.0f },
        { "halves round away", 0.0225, 0.0f, 5.0f, 5.0f, 6.0f, 1005.0f },
        { "timing moves it back", 0.05, 25.0f, 5.0f, 5.0f, 6.0f, 1005.0f },
        // Past the end: the last frame with the phoneme, duration and elapsed columns overridden.
        { "past the end", 1.0, 0.0f, 0.0f, 1000000.0f, 0.95f, 1009.0f },
        // A few samples before row 200 (how the host's blocks fell): still row 200's time past the end.
        { "past the end, just before the row", 1.0 - 3.0 / 32000.0, 0.0f, 0.0f, 1000000.0f, 0.95f, 1009.0f },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        f.frontend.set (ParameterIds::timing, c.timing);
        f.take();
        f.supply (160, c.time);
        const auto synth = f.synth();
        const auto pitch = f.pitch();
        ASSERT_EQ (synth.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ (synth[0].row0, c.row0) << c.name;
        EXPECT_FLOAT_EQ (synth[0].row5, c.row5) << c.name;
        EXPECT_FLOAT_EQ (synth[0].row6, c.row6) << c.name;
        EXPECT_FLOAT_EQ (pitch[0].row0, c.curve0) << c.name;
    }

    // A pitch curve shorter than the features: its own last row.
    Fixture f (10);
    f.resource->preComputeData->pitchCurve.resize (5 * kStride);
    f.take();
    f.supply (160, 0.04);
    EXPECT_FLOAT_EQ (f.pitch()[0].row0, 1004.0f);
    EXPECT_FLOAT_EQ (f.synth()[0].row0, 8.0f);
}

TEST (ResampleSupplyer, PitchChainEditsAndBlend)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::Identifier, float>> parameters;
        int bend;
        float expectedPitch;   // the double's generator gives base 1000 + frame and vibrato part 20
    };
    const Case cases[] = {
        { "vibrato 50: the base", {}, 8192, 1004.0f },
        { "vibrato 0", { { ParameterIds::vibrato, 0.0f } }, 8192, 1004.0f + 20.0f * (std::exp (-3.0f) - 1.0f) },
        { "kero rounds before the offsets",
          { { ParameterIds::kero, 100.0f }, { ParameterIds::key, 2.0f } },
          8192,
          1200.0f },
        { "kero below 0.05 leaves it", { { ParameterIds::kero, 0.04f } }, 8192, 1004.0f },
        { "bend, tuning, key", { { ParameterIds::tuning, 880.0f }, { ParameterIds::key, -1.0f } }, 0, 1904.0f },
        { "clamped", { { ParameterIds::key, 48.0f } }, 8192, 4800.0f },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        for (const auto& [id, value] : c.parameters)
            f.frontend.set (id, value);
        f.engine.pitchBend = c.bend;
        f.take();
        f.supply (160, 0.02);
        EXPECT_NEAR (f.synth()[0].pitch, c.expectedPitch, 1e-3f) << c.name;
    }

    // The user's edits replace the generator's output on edited frames while they apply.
    for (bool applicable : { true, false })
    {
        Fixture f;
        auto edits = std::make_unique<RozovAR::Resource::UserModificationData>();
        edits->frames.resize (10);
        edits->frames[4] = { 500.0f, 100.0f, true };
        edits->isApplicable = applicable;
        f.resource->replaceUserModificationData (std::move (edits), f.engine.getReclaimer());
        f.frontend.set (ParameterIds::vibrato, 0.0f);
        f.take();
        f.supply (160, 0.02);
        f.supply (160, 0.025);
        const float factor = std::exp (-3.0f) - 1.0f;
        EXPECT_NEAR (f.synth()[0].pitch, applicable ? 500.0f + 100.0f * factor : 1004.0f + 20.0f * factor, 1e-3f);
        EXPECT_NEAR (f.synth()[1].pitch, 1005.0f + 20.0f * factor, 1e-3f);
    }

    // Attack blends the features between the smoothed (0) and the primary (1) rows.
    for (auto [attack, expected] : { std::pair { 50.0f, 1.0f }, { 0.0f, 0.5f }, { 100.0f, 1.5f } })
    {
        Fixture f;
        f.frontend.set (ParameterIds::attack, attack);
        f.frontend.voiceIndex = 7;   // beyond the groups: the last group
        f.frontend.styleIndex = 1;
        f.take();
        f.supply (160, 0.0);
        EXPECT_FLOAT_EQ (f.synth()[0].row7, expected);
        EXPECT_FLOAT_EQ (f.synth()[0].row5, 5.0f);   // context columns come from the primary row
        EXPECT_EQ (f.synth()[0].group, 1);
        EXPECT_EQ (f.pitch()[0].singerIndex, 1);
    }
}

TEST (ResampleSupplyer, LeftoverSilenceAndTheOutputClamp)
{
    Fixture f;
    f.take();
    f.supply (100, 0.0);   // one frame of 160: 60 wait
    EXPECT_EQ (f.engine.getSupplier().getLeftoverCountForTesting(), 60u);
    EXPECT_EQ (f.synth().size(), 1u);
    f.supply (50, 0.0);   // fewer than wait: no new frame
    EXPECT_EQ (f.engine.getSupplier().getLeftoverCountForTesting(), 10u);
    EXPECT_EQ (f.synth().size(), 1u);
    f.supply (170, 0.0);   // the 10, then one frame
    EXPECT_EQ (f.engine.getSupplier().getLeftoverCountForTesting(), 0u);
    EXPECT_EQ (f.synth().size(), 2u);

    // A resource whose voice is incomplete gives silence and keeps what waits.
    Fixture silent (10, "", false);
    silent.take();
    for (float v : silent.supply (64, 0.0))
        EXPECT_EQ (v, 0.0f);

    // Every sample is bounded to [-2, 2].
    Fixture loud (10, "a=3");
    loud.take();
    for (float v : loud.supply (160, 0.0))
        EXPECT_EQ (v, 2.0f);
}

TEST (ResampleSupplyer, DisplayRecordsMonitoringAndUsage)
{
    // Latency 320 samples = 2 frames: frame 5 is heard as frame 3. Row 5 is silence, so playback starts there
    // with the samples as they come.
    Fixture f;
    f.resource->preComputeData->timbreFeatures[5 * kStride] = 0.0f;
    f.engine.setTransport (0.0, true, true, false);
    f.take();
    f.supply (160 * 20, 0.025);   // frames 5 .. 9 and past the end
    const auto& infos = *f.resource->frameInfos;
    EXPECT_EQ (infos[3].frameValue, 30.0f);
    EXPECT_GT (infos[3].renderedAtMs, 0);
    EXPECT_GT (infos[3].outputLevel, 0.0f);
    EXPECT_NEAR (infos[3].pitchCents, 1005.0f, 1e-3f);
    EXPECT_EQ (infos[2].renderedAtMs, 0);
    EXPECT_EQ (f.engine.monitoredFrameValue.load(), 70.0f);   // the last heard: frame 9 - 2
    EXPECT_GT (f.engine.monitoredHarmonicLevel.load(), 0.0f);
    EXPECT_GT (f.frontend.usage.getVoicedFrames(), 0);
    EXPECT_EQ (f.frontend.totalVoiced.load(), f.frontend.usage.getVoicedFrames());

    // Not playing: nothing counted. An incomplete resource: no records, monitoring unchanged.
    Fixture quiet;
    quiet.resource->isIncomplete = true;
    quiet.engine.monitoredFrameValue = -5.0f;
    quiet.take();
    quiet.supply (160 * 4, 0.025);
    EXPECT_EQ (quiet.frontend.usage.getVoicedFrames(), 0);
    EXPECT_EQ ((*quiet.resource->frameInfos)[3].renderedAtMs, 0);
    EXPECT_EQ (quiet.engine.monitoredFrameValue.load(), -5.0f);
}

TEST (ResampleSupplyer, AllocatesNothingAndTakesNoLock)
{
    // Jumps all along; with the long look-back the priming is shared out over the frames after each.
    for (const auto& [timbreExtra, pitchExtra] :
         { std::pair { "", "" }, std::pair { "latency=960", "lookback=250 work=1000000" } })
    {
        Fixture f (400, timbreExtra, true, pitchExtra);
        f.engine.setTransport (0.0, true, true, false);
        f.take();
        std::vector<float> out (2048);
        qotest::ScopedAllocationCount allocations;
        qotest::ScopedLockCount locks;
        for (int i = 0; i < 50; ++i)
        {
            f.engine.getSupplier().time = i * 0.02;
            f.engine.getSupplier().supply (f.engine.getResampler(), (uint32_t) (100 + 37 * i), out.data());
        }
        EXPECT_EQ (allocations.allocations(), 0u) << pitchExtra;
        EXPECT_EQ (allocations.deallocations(), 0u) << pitchExtra;
        EXPECT_EQ (locks.lockAttempts(), 0u) << pitchExtra;
    }
}

TEST (ResampleSupplyer, ASongEndingInSilenceStaysSilentPastItsEnd)
{
    // The last row is silence 0.25 s into it: the rows after the song go on from there instead of starting a
    // new silence (whose first 0.1 s the gate would leave open).
    Fixture f (10);
    auto& rows = f.resource->preComputeData->timbreFeatures;
    rows[9 * kStride] = 0.0f;
    rows[9 * kStride + 6] = 0.25f;
    f.take();
    f.supply (160, 1.0);
    const auto synth = f.synth();
    ASSERT_EQ (synth.size(), 1u);
    EXPECT_FLOAT_EQ (synth[0].row0, 0.0f);
    EXPECT_FLOAT_EQ (synth[0].row5, 1000000.0f);
    EXPECT_FLOAT_EQ (synth[0].row6, 0.95f + 0.25f + 0.005f);
}

TEST (ResampleSupplyer, PlaybackStartingAtAPositionFirstGoesOverTheRowsBeforeIt)
{
    // The double's generator asks for 4 frames of look-back; a synthesizer latency of 960 samples (6 frames)
    // asks for 8. Curve row f carries 1000 + f in column 0; feature row f carries f in column 0.
    struct Step
    {
        double time;
        bool playing;
        std::vector<float> pitchRows, synthRows;   // column 0 of what each step received, in order
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    auto span = [] (int from, int to, float base)
    {
        std::vector<float> v;
        for (int r = from; r <= to; ++r)
            v.push_back (base + (float) std::clamp (r, 0, 39));
        return v;
    };
    const Case cases[] = {
        { "from the middle", { { 0.1, true, span (12, 20, 1000.0f), span (12, 20, 0.0f) } } },
        { "from the start: the first row stands in before it",
          { { 0.0, true, span (-8, 0, 1000.0f), span (-8, 0, 0.0f) } } },
        { "stopped: no priming", { { 0.1, false, span (20, 20, 1000.0f), span (20, 20, 0.0f) } } },
        { "playing on: no priming",
          { { 0.1, true, span (12, 20, 1000.0f), span (12, 20, 0.0f) },
            { 0.105, true, span (21, 21, 1000.0f), span (21, 21, 0.0f) } } },
        { "a jump while playing primes again",
          { { 0.1, true, span (12, 20, 1000.0f), span (12, 20, 0.0f) },
            { 0.15, true, span (22, 30, 1000.0f), span (22, 30, 0.0f) } } },
        { "stop, then play from where it stood",
          { { 0.1, false, span (20, 20, 1000.0f), span (20, 20, 0.0f) },
            { 0.1, true, span (12, 20, 1000.0f), span (12, 20, 0.0f) } } },
    };
    for (const auto& c : cases)
    {
        Fixture f (40, "latency=960");
        f.take();
        for (const auto& step : c.steps)
        {
            SynthDouble::clearLogs (f.voice->realtimePitch, f.voice->realtimeSynth);
            f.engine.setTransport (step.time, true, step.playing, false);
            f.supply (160, step.time);
            std::vector<float> pitchRows, synthRows;
            for (const auto& p : f.pitch())
                pitchRows.push_back (p.row0);
            for (const auto& s : f.synth())
                synthRows.push_back (s.row0);
            EXPECT_EQ (pitchRows, step.pitchRows) << c.name << " at " << step.time;
            EXPECT_EQ (synthRows, step.synthRows) << c.name << " at " << step.time;
        }
    }
}

TEST (ResampleSupplyer, PrimingIsPaidForByTheSamplesPlayedTheSameWhateverTheRequests)
{
    // A generator look-back of 250 frames and a synthesizer latency of 2 frames (4 rows for both to take), with
    // steps too costly to prime at once: a generator row costs a hundredth of what a frame's samples pay. Playback
    // starts at row 300 of 400 (1.5 s) and plays on for 40 frames; the supplier is asked for the same samples in
    // requests of several sizes.
    constexpr int hop = 160, start = 300;
    constexpr int64_t pitchWork = ResampleSupplyer::primeWorkPerSample * hop / 100, synthWork = 19;
    struct Call
    {
        std::vector<float> pitchRows, synthRows;   // column 0 of what the steps received in one request
    };
    struct Run
    {
        std::vector<float> out;
        std::vector<Call> calls;
    };
    auto play = [] (uint32_t request)
    {
        Fixture f (400, "latency=320", true, "lookback=250 work=" + std::to_string (pitchWork));
        f.engine.setTransport (start / 200.0, true, true, false);
        f.take();
        Run run;
        const uint32_t total = 40 * hop;
        for (uint32_t done = 0; done < total; done += request)
        {
            const auto block = f.supply (std::min (request, total - done), start / 200.0 + done / 32000.0);
            run.out.insert (run.out.end(), block.begin(), block.end());
            Call call;
            for (const auto& p : f.pitch())
                call.pitchRows.push_back (p.row0 - 1000.0f);
            for (const auto& r : f.synth())
                call.synthRows.push_back (r.row0);
            SynthDouble::clearLogs (f.voice->realtimePitch, f.voice->realtimeSynth);
            run.calls.push_back (call);
        }
        return run;
    };
    auto rowsOf = [] (const Run& run, std::vector<float> Call::*rows)
    {
        std::vector<float> all;
        for (const auto& call : run.calls)
            all.insert (all.end(), (call.*rows).begin(), (call.*rows).end());
        return all;
    };

    const auto reference = play (hop);

    // Silent frames until the models reach the frame then playing, within 20 ms; that frame fades in.
    size_t sounding = 0;
    while (sounding < 40 && reference.out[sounding * hop + hop - 1] == 0.0f)
        ++sounding;
    EXPECT_GE (sounding, 1u);
    EXPECT_LE (sounding, 4u);
    for (size_t i = 0; i < sounding * hop; ++i)
        ASSERT_EQ (reference.out[i], 0.0f) << i;
    const float* fade = reference.out.data() + sounding * hop;
    const float full = reference.out[(sounding + 1) * hop];
    EXPECT_GT (full, 0.2f);
    EXPECT_NEAR (fade[0], full / hop, 0.01f);
    EXPECT_NEAR (fade[hop - 1], full, 0.01f);

    // Every row once, in order: the generator from 250 rows before the start, the synthesizer from 4 before; the
    // first frame that sounds is its own row.
    const auto pitchRows = rowsOf (reference, &Call::pitchRows), synthRows = rowsOf (reference, &Call::synthRows);
    ASSERT_EQ (pitchRows.size(), 250u + 40u);
    for (size_t i = 0; i < pitchRows.size(); ++i)
        ASSERT_EQ (pitchRows[i], (float) (start - 250 + (int) i)) << i;
    ASSERT_EQ (synthRows.size(), 4u + 40u);
    for (size_t i = 0; i < synthRows.size(); ++i)
        ASSERT_EQ (synthRows[i], (float) (start - 4 + (int) i)) << i;

    for (uint32_t request : { 160u, 64u, 37u, 1000u, 4000u })
    {
        const auto run = request == 160u ? reference : play (request);
        EXPECT_EQ (rowsOf (run, &Call::pitchRows), pitchRows) << request;
        EXPECT_EQ (rowsOf (run, &Call::synthRows), synthRows) << request;
        EXPECT_EQ (std::memcmp (run.out.data(), reference.out.data(), run.out.size() * sizeof (float)), 0) << request;

        // What a request spends on priming stays within what its samples pay, give or take a row carried over.
        const float firstOwn = (float) (start + (int) sounding);
        for (size_t k = 0; k < run.calls.size(); ++k)
        {
            const auto& call = run.calls[k];
            int64_t units = ((int64_t) call.pitchRows.size() - (int64_t) call.synthRows.size()) * pitchWork;
            for (float row : call.synthRows)
                if (row < firstOwn)
                    units += pitchWork + synthWork;
            const int64_t paid = (int64_t) request * ResampleSupplyer::primeWorkPerSample + pitchWork + synthWork;
            EXPECT_LE (units, paid) << "request " << request << ", call " << k;
        }
    }
}

namespace
{
constexpr float kLevel = 0.25f;   ///< what the double's synthesizer gives for every sample

/** The fade-in's gain `at` samples after where it begins. */
float riseAt (int64_t at)
{
    return at < 0 ? 0.0f : at < 160 ? (float) (at + 1) / 160.0f : 1.0f;
}

/** The supplier's output from a start at `startRow` (rows of `hop` samples at the model rate), in requests of
    `request` samples; after `jumpAfter` samples (a multiple of the hop) playback jumps to `jumpRow`. */
std::vector<float> playFrom (Fixture& f, int hop, int startRow, uint32_t total, uint32_t request,
                             uint32_t jumpAfter = 0, int jumpRow = 0)
{
    const double rowSeconds = hop / 32000.0;
    f.engine.setTransport (startRow * rowSeconds, true, true, false);
    f.take();
    std::vector<float> out;
    double from = startRow * rowSeconds;
    uint32_t base = 0;
    for (uint32_t done = 0; done < total;)
    {
        uint32_t n = std::min (request, total - done);
        if (jumpAfter > 0 && done < jumpAfter)
            n = std::min (n, jumpAfter - done);
        else if (jumpAfter > 0 && base == 0)
        {
            from = jumpRow * rowSeconds;
            base = jumpAfter;
        }
        const auto block = f.supply (n, from + (done - base) / 32000.0);
        out.insert (out.end(), block.begin(), block.end());
        done += n;
    }
    return out;
}
}   // namespace

TEST (ResampleSupplyer, PlaybackLandingInASungPhonemeIsSilentUntilTheSynthesizerGivesItThenFadesIn)
{
    // The double's synthesizer gives 0.25 for every sample (no noise part), with a latency of 4 frames; rows 10 to
    // 29 of 40 are sung, the others silence. Playback that lands in a sung row is silent for the latency (the rows
    // before the place, which the host takes off) and then rises over 160 samples; a jump lets what sounded before
    // it fall to silence over the same length. Elsewhere the samples come as they are. The same at every request
    // size.
    struct Case
    {
        const char* name;
        int hop, startRow;
        uint32_t jumpAfter;   // samples (0: no jump)
        int jumpRow;
        bool firstRowSung;
        float (*expected) (int hop, uint32_t i);
    };
    const Case cases[] = {
        { "a start in a sung row", 160, 20, 0, 0, false,
          [] (int hop, uint32_t i) { return kLevel * riseAt ((int64_t) i - 4 * hop); } },
        { "a start in silence", 160, 5, 0, 0, false, [] (int, uint32_t) { return kLevel; } },
        { "a start at the song's first row, sung", 160, 0, 0, 0, true, [] (int, uint32_t) { return kLevel; } },
        { "a jump from a sung row into another", 160, 25, 800, 15, false,
          [] (int hop, uint32_t i)
          {
              if (i < 800)
                  return kLevel * riseAt ((int64_t) i - 4 * hop);
              const int64_t at = (int64_t) i - 800;
              const float release = at < 160 ? kLevel * (1.0f - (float) (at + 1) / 160.0f) : 0.0f;
              return kLevel * riseAt (at - 4 * hop) + release;
          } },
        { "a start in a sung row, hop 16: the rise spans ten frames", 16, 20, 0, 0, false,
          [] (int hop, uint32_t i) { return kLevel * riseAt ((int64_t) i - 4 * hop); } },
    };
    for (const auto& c : cases)
    {
        const std::string hopText = "hop=" + std::to_string (c.hop);
        const uint32_t total = 3200;
        std::vector<float> reference;
        for (uint32_t request : { (uint32_t) c.hop, 37u, 1000u })
        {
            Fixture f (40, hopText + " latency=" + std::to_string (4 * c.hop) + " b=0", true, hopText);
            auto& rows = f.resource->preComputeData->timbreFeatures;
            for (int r = 0; r < 40; ++r)
                if (r < 10 || r >= 30)
                    rows[(size_t) r * kStride] = 0.0f;
            if (c.firstRowSung)
                rows[0] = 5.0f;
            const auto out = playFrom (f, c.hop, c.startRow, total, request, c.jumpAfter, c.jumpRow);
            if (reference.empty())
            {
                reference = out;
                for (uint32_t i = 0; i < total; ++i)
                    ASSERT_FLOAT_EQ (out[i], c.expected (c.hop, i)) << c.name << " at sample " << i;
            }
            else
                EXPECT_EQ (std::memcmp (out.data(), reference.data(), total * sizeof (float)), 0)
                    << c.name << ", requests of " << request;
        }
    }
}

TEST (ResampleSupplyer, ACostlyStartSoundsWithinThirtyMillisecondsWhateverTheHop)
{
    // Three voices that cost the same per sample (25,000 units) and whose priming costs about the same (a hundred
    // million units: look-backs of 250, 100 and 25 frames), with hops of 16, 40 and 160 samples, played from a sung
    // row in requests of 64 samples. Each catches up after about the same time, and its first sound comes within
    // 30 ms (960 samples) of the start.
    constexpr int64_t perSample = 25000, priming = 100000000;
    std::vector<uint32_t> firstSounds;
    for (int hop : { 16, 40, 160 })
    {
        const std::string hopText = "hop=" + std::to_string (hop);
        const int64_t work = perSample * hop;
        Fixture f (4000, hopText + " work=0", true,
                   hopText + " work=" + std::to_string (work) + " lookback=" + std::to_string (priming / work));
        ASSERT_GT (Kesto::primingSizeOf (*f.voice).work, ResampleSupplyer::primeAtOnceWork);
        const auto out = playFrom (f, hop, 2000, 3200, 64);
        uint32_t first = 0;
        while (first < out.size() && out[first] == 0.0f)
            ++first;
        std::cout << "hop " << hop << ": first sound after " << first << " samples\n";
        EXPECT_LE (first, 960u) << "hop " << hop;
        firstSounds.push_back (first);
    }
    for (auto first : firstSounds)
        EXPECT_LE (std::abs ((int) first - (int) firstSounds.back()), 160) << "a frame of 160 samples apart at most";
}

}   // namespace resampleSupplyerTest
