// Read-only models shared per file content across voice loads and engines, and the song frames shared per
// identical input: what is shared, what never is, that sharing changes no sample, and that every order of
// letting go leaves nothing behind.
#include "engine/RozovAREngine.h"
#include "engine/runtime/ModelLoading.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/SharedModels.h"
#include "engine/runtime/SharedSongFrames.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/engine/support/VoiceFiles.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/TimingModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace sharedModelsTest
{

using namespace enginetest;
using RozovAR::Resource::ModelData;

namespace
{
/** A voice of the synthesis library itself on disk, its weights drawn from a seed: voices of two seeds
    share no byte of their files. */
struct LibraryVoice
{
    explicit LibraryVoice (uint32_t seed)
        : root (qotest::uniqueTempFolder ("qo-shared-voice"))
    {
        root.createDirectory();
        writeModels (seed);
    }
    ~LibraryVoice() { root.deleteRecursively(); }

    void writeModels (uint32_t seed, bool timbreOnly = false) const
    {
        voicegen::TimbreModelShape timbreShape;
        write ("voice.vtbr", voicegen::TimbreModelFile (timbreShape, voicegen::TimbreWeights::seeded, seed));
        if (timbreOnly)
            return;
        auto pitchShape = voicegen::PitchNeutralShape();
        pitchShape.sampleRate = timbreShape.sampleRate;
        pitchShape.hopSize = timbreShape.hopSize;
        write ("voice.vpit", voicegen::PitchModelFile (pitchShape, voicegen::PitchWeights::seeded, seed));
        const voicegen::TimingModelShape timingShape;
        write ("voice.vtmg",
               voicegen::TimingModelFile (timingShape, voicegen::TimingSeededWeights (timingShape, seed, 0.1f), seed));
    }

    void write (const char* name, const std::vector<uint8_t>& bytes) const
    {
        ASSERT_TRUE (root.getChildFile (name).replaceWithData (bytes.data(), bytes.size()));
    }

    RozovARConfig config() const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("TIMBRE_MODEL", root.getChildFile ("voice.vtbr").getFullPathName());
        o->setProperty ("PITCH_MODEL", root.getChildFile ("voice.vpit").getFullPathName());
        o->setProperty ("TIMING_MOODEL", root.getChildFile ("voice.vtmg").getFullPathName());
        RozovARConfig c;
        c.modelConfig = juce::var (o);
        return c;
    }

    std::unique_ptr<ModelData> load() const { return Kesto::loadModelData (config(), Kesto::librarySynthFunctions()); }

    juce::File root;
};

/** Sharing switched for a scope, on again afterwards. */
struct ScopedSharing
{
    explicit ScopedSharing (bool on) { Kesto::SharedModels::setEnabled (on); }
    ~ScopedSharing() { Kesto::SharedModels::setEnabled (true); }
};

/** `frames` frames of a voice's real-time pitch generator and synthesizer from a fixed pattern of rows,
    its output samples appended to `out`. Voices given together are stepped frame by frame in turn. */
void sing (const std::vector<ModelData*>& voices, int frames, std::vector<std::vector<float>>& out)
{
    out.resize (voices.size());
    for (int frame = 0; frame < frames; ++frame)
        for (size_t v = 0; v < voices.size(); ++v)
        {
            auto& m = *voices[v];
            std::vector<float> pitchRow ((size_t) m.pitchInfo.curveStride), featureRow ((size_t) m.timbreInfo.featureStride);
            for (size_t k = 0; k < pitchRow.size(); ++k)
                pitchRow[k] = 0.5f * std::sin (0.05f * (float) frame + (float) k);
            pitchRow[0] = 100.0f * std::sin (0.02f * (float) frame);
            for (size_t k = 0; k < featureRow.size(); ++k)
                featureRow[k] = 0.4f * std::sin (0.03f * (float) frame + 0.7f * (float) k);
            featureRow[0] = 1.0f;
            float pitch[2] = {};
            const RealtimePitchFrame p { pitchRow.data(), 0.0f, 0.0f, 0 };
            ASSERT_EQ (RealtimePitchProcess (m.realtimePitch, &p, pitch), 0);
            std::vector<float> samples (512);   // the harmonic half, then the noise half
            const RealtimeSynthFrame s { featureRow.data(), pitch[0], 0.0f, 0, 0.0f, 0.0f };
            ASSERT_GE (RealtimeSynthProcess (m.realtimeSynth, &s, samples.data()), 0);
            out[v].push_back (pitch[0]);
            out[v].push_back (pitch[1]);
            out[v].insert (out[v].end(), samples.begin(), samples.end());
        }
}

void expectSameBits (const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    ASSERT_EQ (a.size(), b.size()) << what;
    ASSERT_EQ (std::memcmp (a.data(), b.data(), a.size() * sizeof (float)), 0) << what;
}

/** An engine of the echoing double that sings a note list from the start of the song, a block at a time. */
struct SingingEngine
{
    SingingEngine() { engine.prepareToPlay (48000.0, 512); }

    /** Blocks and the message loop until the newest build is current and the builds are done. Blocks stop
        once the audio side renders the newest build, so that every engine of a test has sung the same
        single block of it: the resampler's and the output chain's states are then the same in each. */
    bool settle()
    {
        return qotest::pumpMessagesUntil (
            [&]
            {
                const auto* rendered = engine.getAudioResource();
                if (rendered == nullptr || rendered->jobSerial != engine.getNewestJobSerial())
                    block();
                const auto c = engine.getCurrentResource();
                return c != nullptr && c->jobSerial == engine.getNewestJobSerial() && ! engine.isBuilding()
                    && engine.getNumBuildJobs() == 0;
            },
            qotest::kPatientWaitMs);
    }

    /** One block from `seconds` on; its samples are appended to `out` when given. */
    void block (double seconds = 0.0, std::vector<float>* out = nullptr)
    {
        engine.beginAudioBlock();
        engine.setTransport (seconds, true, true, false);
        engine.readControllers (midi);
        engine.renderVoice (buffer, 2);
        engine.endAudioBlock();
        if (out != nullptr)
            for (int c = 0; c < 2; ++c)
                out->insert (out->end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 512);
    }

    /** `count` blocks from the start of the song. */
    std::vector<float> sing (int count)
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
            block ((double) i * 512.0 / 48000.0, &out);
        return out;
    }

    std::shared_ptr<RozovAR::Resource::PreComputeData> frames() const
    {
        return engine.getCurrentResource()->preComputeData;
    }

    FakeFrontend frontend;
    RozovAREngine engine { frontend, SynthDouble::table() };
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;
};

SequenceSourceInfo songSource (float pitch = 300.0f)
{
    auto note = [] (double start, double end, float notePitch, bool rest)
    {
        DornNote n {};
        n.start = start;
        n.end = end;
        n.pitch = notePitch;
        n.restFlag = rest ? 1 : 0;
        n.phonemeCount = 1;
        std::strncpy (n.phonemes[0], rest ? "sil" : "a", 8);
        return n;
    };
    SequenceSourceInfo s;
    s.type = SequenceSourceType::DornNote;
    s.filePath = kLyricEditorSourcePath;
    s.trackNumber = 1;
    for (int i = 0; i < 6; ++i)
    {
        s.notes.push_back (note (1.5 * i, 1.5 * i + 1.0, pitch + 100.0f * (float) i, false));
        s.notes.push_back (note (1.5 * i + 1.0, 1.5 * i + 1.5, 0.0f, true));
    }
    return s;
}

int liveDoubles()
{
    int live = 0;
    for (auto& l : SynthDouble::live)
        live += l.load();
    return live;
}
}   // namespace

TEST (SharedModels, LoadsOfOneVoiceShareTheReadOnlyModelsAndSingWhatOneSingsAlone)
{
    const LibraryVoice voice (21);
    std::unique_ptr<ModelData> alone;
    {
        const ScopedSharing off (false);
        alone = voice.load();
    }
    const auto first = voice.load();
    const auto second = voice.load();
    ASSERT_TRUE (alone->isComplete());
    ASSERT_TRUE (first->isComplete());
    ASSERT_TRUE (second->isComplete());

    // What the models only read is one block; what the steps write is each load's own.
    EXPECT_EQ (first->timingModel, second->timingModel);
    EXPECT_EQ (first->pitchModel, second->pitchModel);
    EXPECT_EQ (first->timbreModel, second->timbreModel);
    EXPECT_NE (first->realtimePitch, second->realtimePitch);
    EXPECT_NE (first->realtimeSynth, second->realtimeSynth);
    EXPECT_NE (alone->timbreModel, first->timbreModel);   // sharing off: a model of its own
    EXPECT_NE (alone->pitchModel, first->pitchModel);
    EXPECT_NE (alone->timingModel, first->timingModel);

    // Stepped in turn, the two sharing loads sing bit for bit what the one alone sings.
    std::vector<std::vector<float>> solo, shared;
    sing ({ alone.get() }, 300, solo);
    sing ({ first.get(), second.get() }, 300, shared);
    double energy = 0.0;
    for (const float x : solo[0])
        energy += (double) x * x;
    EXPECT_GT (energy, 0.0);
    EXPECT_TRUE (std::isfinite (energy));
    expectSameBits (shared[0], solo[0], "first");
    expectSameBits (shared[1], solo[0], "second");

    // The same holds for the whole-sequence runs on the shared models.
    auto note = [] (double start, double end, float pitch, const char* phoneme, bool rest)
    {
        DornNote n {};
        n.start = start;
        n.end = end;
        n.pitch = pitch;
        n.restFlag = rest ? 1 : 0;
        n.numerator = n.denominator = 4;
        n.phonemeCount = 1;
        std::strncpy (n.phonemes[0], phoneme, 8);
        n.phonemeValues[0] = -1;
        return n;
    };
    const std::vector<DornNote> notes { note (0.0, 0.5, 0.0f, "sil", true), note (0.5, 1.0, 100.0f, "a", false),
                                        note (1.0, 1.5, 0.0f, "sil", true) };
    const TimingModelInput input { notes.data(), (int32_t) notes.size(), alone->fileSet.timingSinger, 1, 0.0f };
    auto timingOf = [&input] (const ModelData& m)
    {
        std::vector<PhonemeTiming> t ((size_t) std::max (0, TimingModelGetOutputCount (m.timingModel, &input)));
        PhonemeTimingList list { t.data(), (int32_t) t.size() };
        EXPECT_EQ (TimingModelRun (m.timingModel, &input, &list), 0);
        t.resize ((size_t) std::max (0, list.count));
        return t;
    };
    const auto timings = timingOf (*alone);
    ASSERT_FALSE (timings.empty());
    const auto sharedTimings = timingOf (*first);
    ASSERT_EQ (sharedTimings.size(), timings.size());
    EXPECT_EQ (std::memcmp (sharedTimings.data(), timings.data(), timings.size() * sizeof (PhonemeTiming)), 0);
    auto timbreOf = [&timings] (const ModelData& m)
    {
        std::vector<float> rows ((size_t) 250 * (size_t) m.timbreInfo.featureStride);
        const PhonemeTimingList list { const_cast<PhonemeTiming*> (timings.data()), (int32_t) timings.size() };
        FrameMatrix matrix { rows.data(), 250, m.timbreInfo.featureStride };
        EXPECT_EQ (TimbreModelRun (m.timbreModel, &list, &matrix), 0);
        return rows;
    };
    expectSameBits (timbreOf (*first), timbreOf (*alone), "timbre run");
}

TEST (SharedModels, TwoVoicesShareNothingAndAReplacedFileLoadsAsNew)
{
    const size_t before = Kesto::SharedModels::liveCount();
    const LibraryVoice a (31), b (32);
    const auto fromA = a.load();
    const auto fromB = b.load();
    ASSERT_TRUE (fromA->isComplete());
    ASSERT_TRUE (fromB->isComplete());
    EXPECT_NE (fromA->timingModel, fromB->timingModel);
    EXPECT_NE (fromA->pitchModel, fromB->pitchModel);
    EXPECT_NE (fromA->timbreModel, fromB->timbreModel);
    EXPECT_EQ (Kesto::SharedModels::liveCount(), before + 6);

    // The timbre file replaced on disk under the same path: a new model, the others still shared; the old
    // model stays with the load that holds it.
    a.writeModels (33, true);
    const auto replaced = a.load();
    ASSERT_TRUE (replaced->isComplete());
    EXPECT_NE (replaced->timbreModel, fromA->timbreModel);
    EXPECT_EQ (replaced->pitchModel, fromA->pitchModel);
    EXPECT_EQ (replaced->timingModel, fromA->timingModel);
    EXPECT_EQ (Kesto::SharedModels::liveCount(), before + 7);

    // Written back byte for byte, it is the first content again.
    a.writeModels (31, true);
    EXPECT_EQ (a.load()->timbreModel, fromA->timbreModel);
}

TEST (SharedModels, AFileItsCreateRefusesIsNotKept)
{
    VoiceFiles broken ("", "fail=1");
    const size_t before = Kesto::SharedModels::liveCount();
    const auto data = Kesto::loadModelData (broken.config(), SynthDouble::table());
    EXPECT_FALSE (data->isComplete());
    EXPECT_EQ (data->timbreModel, nullptr);
    EXPECT_NE (data->pitchModel, nullptr);
    EXPECT_EQ (Kesto::SharedModels::liveCount(), before + 2);
}

TEST (SharedModels, EnginesOfOneVoiceShareTheModelsAndLeaveNothingInAnyOrderOfTeardown)
{
    SynthDouble::resetCounters();
    ASSERT_EQ (liveDoubles(), 0);

    // Two engines of one voice: one timing, pitch and timbre model between them, a generator and a
    // synthesizer each. Torn down in either order, then one torn down while a build of the same voice runs.
    for (const bool firstGoesFirst : { true, false })
    {
        SCOPED_TRACE (firstGoesFirst ? "first engine first" : "second engine first");
        VoiceFiles voice;
        FakeFrontend frontendA, frontendB;
        auto a = std::make_unique<RozovAREngine> (frontendA, SynthDouble::table());
        auto b = std::make_unique<RozovAREngine> (frontendB, SynthDouble::table());
        std::vector<std::shared_ptr<const RozovAREngine::RenderResource>> currents;
        for (auto* engine : { a.get(), b.get() })
        {
            engine->prepareToPlay (48000.0, 512);
            engine->requestBuildWithConfig (voice.config());
            juce::AudioBuffer<float> buffer (2, 512);
            ASSERT_TRUE (qotest::pumpMessagesUntil (
                [&]
                {
                    engine->beginAudioBlock();
                    engine->renderVoice (buffer, 2);
                    engine->endAudioBlock();
                    const auto c = engine->getCurrentResource();
                    return c != nullptr && c->modelData->isComplete() && ! engine->isBuilding();
                },
                qotest::kPatientWaitMs));
            currents.push_back (engine->getCurrentResource());
        }
        EXPECT_EQ (currents[0]->modelData->timbreModel, currents[1]->modelData->timbreModel);
        EXPECT_EQ (currents[0]->modelData->pitchModel, currents[1]->modelData->pitchModel);
        EXPECT_NE (currents[0]->modelData->realtimeSynth, currents[1]->modelData->realtimeSynth);
        EXPECT_EQ (SynthDouble::live[timbreKind].load(), 1);
        EXPECT_EQ (SynthDouble::live[timingKind].load(), 1);
        EXPECT_EQ (SynthDouble::live[realtimeSynthKind].load(), 2);
        EXPECT_EQ (SynthDouble::live[realtimePitchKind].load(), 2);
        currents.clear();

        (firstGoesFirst ? a : b).reset();
        qotest::pumpMessages (20);
        EXPECT_EQ (SynthDouble::live[timbreKind].load(), 1);   // the other engine still sings it
        EXPECT_EQ (SynthDouble::live[realtimeSynthKind].load(), 1);
        (firstGoesFirst ? b : a).reset();
        qotest::pumpMessages (20);
        EXPECT_EQ (liveDoubles(), 0);
    }

    {
        VoiceFiles slow ("hold=1");
        FakeFrontend frontendA, frontendB;
        auto a = std::make_unique<RozovAREngine> (frontendA, SynthDouble::table());
        auto b = std::make_unique<RozovAREngine> (frontendB, SynthDouble::table());
        HeldCreates held;   // after the engines: a failed assertion releases the gate before they wait for their jobs
        a->requestBuildWithConfig (slow.config());
        b->requestBuildWithConfig (slow.config());   // waits for the first load of the same pitch model
        ASSERT_TRUE (qotest::pumpMessagesUntil ([] { return SynthDouble::waitingCreates.load() > 0; }, 60000));
        held.release();
        a.reset();   // during its build
        qotest::pumpMessages (20);
        b.reset();   // during its build too, or just after
        qotest::pumpMessages (20);
        EXPECT_EQ (liveDoubles(), 0);
    }
    EXPECT_EQ (Kesto::SharedModels::liveCount(), 0u);
}

TEST (SharedSongFrames, EnginesOfOneVoiceSingingOneSongShareItsFramesAndSingWhatOneSingsAlone)
{
    SynthDouble::resetCounters();
    const size_t before = Kesto::SharedSongFrames::liveCount();
    {
        VoiceFiles voice, other ("seed=2", "seed=2", "seed=2");
        const auto song = songSource();
        // a and b share the voice; alone loads its own models (sharing off) and so its own frames; d sings
        // another voice.
        SingingEngine a, b, alone, d;
        for (auto* e : { &a, &b, &alone, &d })
        {
            const ScopedSharing sharing (e != &alone);
            e->engine.setSequenceSourceInfo (song);
            e->engine.requestBuildWithConfig ((e == &d ? other : voice).config());
            ASSERT_TRUE (e->settle());
            ASSERT_NE (e->frames(), nullptr);
            ASSERT_FALSE (e->frames()->timbreFeatures.empty());
        }
        EXPECT_EQ (a.frames(), b.frames());   // one record between them
        EXPECT_NE (alone.frames(), a.frames());
        EXPECT_NE (d.frames(), a.frames());
        EXPECT_EQ (a.frames()->timbreFeatures, alone.frames()->timbreFeatures);
        EXPECT_EQ (a.frames()->pitchCurve, alone.frames()->pitchCurve);
        EXPECT_EQ (a.frames()->secondaryTimbreFeatures, alone.frames()->secondaryTimbreFeatures);
        EXPECT_EQ (a.frames()->frameValues, alone.frames()->frameValues);
        EXPECT_EQ (a.frames()->secondFrameValues, alone.frames()->secondFrameValues);
        EXPECT_EQ (Kesto::SharedSongFrames::liveCount(), before + 3);   // one for each set of models

        // The three of one voice sing the same samples, bit for bit.
        const auto solo = alone.sing (200);
        double energy = 0.0;
        for (const float x : solo)
            energy += (double) x * x;
        EXPECT_GT (energy, 0.0);
        expectSameBits (a.sing (200), solo, "first");
        expectSameBits (b.sing (200), solo, "second");

        // An edit in one engine changes its own frames only; the same edit in the other meets them again.
        const auto kept = b.frames();
        const auto keptTimbre = kept->timbreFeatures;
        const auto edited = songSource (250.0f);
        a.engine.requestRebuild (edited, {}, true);
        ASSERT_TRUE (a.settle());
        EXPECT_NE (a.frames(), kept);
        EXPECT_EQ (b.frames(), kept);
        EXPECT_EQ (kept->timbreFeatures, keptTimbre);
        b.engine.requestRebuild (edited, {}, true);
        ASSERT_TRUE (b.settle());
        EXPECT_EQ (b.frames(), a.frames());
    }
    // Engines gone in any order: no record and no model is kept.
    qotest::pumpMessages (20);
    EXPECT_EQ (Kesto::SharedSongFrames::liveCount(), before);
    EXPECT_EQ (liveDoubles(), 0);
}

}   // namespace sharedModelsTest
