// Playback started in mid-song, and a jump, with the synthesis library itself and the neutral voice given a pitch
// generator whose priming costs too much to do at once: the models catch up over the frames that follow, silent
// and then fading in, and the engine's output is the same at every block size.
#include "engine/RozovAREngine.h"
#include "engine/runtime/ModelLoading.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/RenderResourceTransporter.h"
#include "engine/runtime/SequenceSourceEncoder.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tests/support/ScopedAppDataFolders.h"
#include "tools/voicegen/NeutralVoice.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace playStartTest
{

namespace
{
/** The neutral voice with a real-time pitch network of dilations 1 to 128 twice, 32 wide (it still sings the
    written pitch), loaded, and a song of two notes on "a" encoded with it. */
struct LongLookBackVoice
{
    LongLookBackVoice()
    {
        folder.createDirectory();
        auto models = voicegen::NeutralVoiceModelFiles();
        auto pitch = voicegen::PitchNeutralShape();
        const voicegen::TimbreModelShape timbre;
        pitch.sampleRate = timbre.sampleRate;
        pitch.hopSize = timbre.hopSize;
        pitch.realtimeNetwork.residualWidth = 32;   // blocks of zeros, but steps that cost what a real one does
        pitch.realtimeNetwork.dilations.clear();
        for (int stack = 0; stack < 2; ++stack)
            for (int d = 1; d <= 128; d *= 2)
                pitch.realtimeNetwork.dilations.push_back (d);
        models.pitch = voicegen::PitchModelFile (pitch, voicegen::PitchWeights::neutral, 1);
        auto write = [this] (const char* name, const std::vector<uint8_t>& bytes)
        {
            const auto file = folder.getChildFile (name);
            file.replaceWithData (bytes.data(), bytes.size());
            return file.getFullPathName().toStdString();
        };
        const auto configuration = voicegen::NeutralVoiceConfiguration (
            write ("v.vtbr", models.timbre), write ("v.vpit", models.pitch), write ("v.vtmg", models.timing));
        folder.getChildFile ("v.json").replaceWithText (configuration);

        voice = load();
        if (! voice->isComplete())
            return;
        SequenceSourceInfo source;
        source.type = SequenceSourceType::DornNote;
        source.filePath = kLyricEditorSourcePath;
        source.notes = { note (0.0, 0.5, 0.0f, true), note (0.5, 2.5, -900.0f, false), note (2.5, 3.0, 0.0f, true),
                         note (3.0, 5.0, 300.0f, false), note (5.0, 5.5, 0.0f, true) };
        song = std::make_shared<RozovAR::Resource::PreComputeData>();
        QO::encodeSequenceSource (song, *voice, source, {});
    }
    ~LongLookBackVoice() { folder.deleteRecursively(); }

    /** The models anew: the real-time steps keep their state from frame to frame, so each render needs its own. */
    std::shared_ptr<RozovAR::Resource::ModelData> load() const
    {
        RozovARConfig config;
        config.modelFilePath = folder.getChildFile ("v.json").getFullPathName();
        return Kesto::loadModelData (config, Kesto::librarySynthFunctions());
    }

    static DornNote note (double start, double end, float cents, bool rest)
    {
        DornNote n {};
        n.start = start;
        n.end = end;
        n.pitch = cents;
        n.restFlag = rest ? 1 : 0;
        n.numerator = n.denominator = 4;
        n.phonemeCount = 1;
        std::strncpy (n.phonemes[0], rest ? "sil" : "a", 8);
        n.phonemeValues[0] = -1;
        return n;
    }

    const juce::File folder = qotest::uniqueTempFolder ("qo-long-look-back");
    std::shared_ptr<RozovAR::Resource::ModelData> voice;
    std::shared_ptr<RozovAR::Resource::PreComputeData> song;
};

/** A fresh engine of the voice renders `seconds` of host time from `start` in blocks of `block` samples; after
    `jumpAfter` samples (a multiple of the block) the transport jumps to `jumpTo`. */
std::vector<float> render (const LongLookBackVoice& v, double rate, int block, double start, double seconds,
                           int jumpAfter = -1, double jumpTo = 0.0)
{
    enginetest::FakeFrontend frontend;
    RozovAREngine engine { frontend, Kesto::librarySynthFunctions() };
    engine.prepareToPlay (rate, block);
    auto resource = std::make_shared<RozovAREngine::RenderResource>();
    resource->modelData = v.load();
    resource->preComputeData = v.song;
    resource->isIncomplete = false;
    engine.getTransporter()->push (resource, {});

    const int total = (int) std::lround (seconds * rate);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    double time = start;
    for (int done = 0; done < total; done += block)
    {
        if (done == jumpAfter)
            time = jumpTo;
        engine.beginAudioBlock();
        engine.setTransport (time, true, true, false);
        engine.renderVoice (buffer, 1);
        engine.endAudioBlock();
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        time += block / rate;
    }
    out.resize ((size_t) total);
    return out;
}

double rms (const std::vector<float>& x, double rate, double from, double to)
{
    const auto a = (size_t) std::lround (from * rate), b = (size_t) std::lround (to * rate);
    double sum = 0.0;
    for (size_t i = a; i < b && i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return b > a ? std::sqrt (sum / (double) (b - a)) : 0.0;
}
}   // namespace

TEST (PlayStart, ALongLookBackCatchesUpWithinTwentyMillisecondsTheSameAtEveryBlockSize)
{
    const LongLookBackVoice v;
    ASSERT_TRUE (v.voice->isComplete());
    ASSERT_NE (v.song, nullptr);
    ASSERT_GE (v.voice->functions->realtimePitchGetLookBack (v.voice->realtimePitch),
               (int) ResampleSupplyer::maxPrimeFrames);
    ASSERT_GT (ResampleSupplyer::maxPrimeFrames * v.voice->pitchStepWork, ResampleSupplyer::primeAtOnceWork);
    struct Case
    {
        const char* name;
        double start;
        int jumpAfter;   // samples, a multiple of every block size below
        double jumpTo;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { "a start in the middle of a note", 1.25, -1, 0.0, { 64, 32, 333, 512, 1000, 4096 } },
        { "a jump from a rest into a note", 0.1, 61440, 3.6, { 64, 32, 480, 512, 4096 } },
    };
    for (double rate : { 48000.0, 44100.0 })
    {
        // What the host compensates: the synthesizer's latency and the resampler's.
        Kesto::PullHybridResampler<float> resampler;
        resampler.prepare (rate, 2048);
        const double latency = v.voice->synthLatency / 32000.0 + resampler.getLatencySeconds();
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (rate) + " Hz");
            const double from = c.jumpAfter >= 0 ? c.jumpAfter / rate : 0.0;   // where the new place starts to play
            const double seconds = from + 0.4 + latency;
            const auto reference = render (v, rate, c.blocks[0], c.start, seconds, c.jumpAfter, c.jumpTo);

            // A fresh start's first frame is silent: the models are still catching up there (no block bore the
            // whole priming).
            if (c.jumpAfter < 0)
            {
                EXPECT_EQ (rms (reference, rate, 0.0, 0.004), 0.0);
            }
            // Within 20 ms of the new place, as the host hears it (the latency compensated), the note sounds at
            // its level.
            const double heard = from + latency;
            const double steady = rms (reference, rate, heard + 0.2, heard + 0.3);
            EXPECT_GT (steady, 0.001);
            EXPECT_GT (rms (reference, rate, heard + 0.02, heard + 0.03), 0.7 * steady);

            for (size_t b = 1; b < c.blocks.size(); ++b)
            {
                const auto other = render (v, rate, c.blocks[b], c.start, seconds, c.jumpAfter, c.jumpTo);
                ASSERT_EQ (other.size(), reference.size());
                size_t at = 0;
                while (at < reference.size() && std::memcmp (&other[at], &reference[at], sizeof (float)) == 0)
                    ++at;
                EXPECT_EQ (at, reference.size()) << "block " << c.blocks[b] << " differs from block " << c.blocks[0]
                                                 << " from " << at / rate << " s on";
            }
        }
    }
}

}   // namespace playStartTest
