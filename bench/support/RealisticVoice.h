#pragma once
// A voice of realistic size written by voicegen, and a three-minute song, for benchmarks of the engine and the
// processor: timing hidden width 32; pitch sequence and frame networks of residual width 64, 10 blocks, a
// real-time network 64 wide with dilations 1 to 64 twice; a timbre phrase network 64 wide, 10 blocks, 80
// features with a recurrent part, a frame network 128 wide, 16 blocks, with a pre-network. The song has 600
// notes of 0.3 s with a rest every eighth.
#include "engine/records/ModelData.h"
#include "engine/runtime/ModelLoading.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/RealtimeSynth.h"
#include "tools/voicegen/PitchModelBuilder.h"
#include "tools/voicegen/TimbreModelBuilder.h"
#include "tools/voicegen/TimingModelBuilder.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qobench
{
/** A network of the given residual width and dilations; a kernel size of 0 keeps the shape's own. */
inline voicegen::NetworkShape network (voicegen::NetworkShape s, int residual, std::vector<int> dilations,
                                       int kernel = 0)
{
    s.residualWidth = residual;
    s.dilations = std::move (dilations);
    if (kernel > 0)
        s.kernelSize = kernel;
    s.skipWidth = residual;
    s.postWidth = residual;
    return s;
}

inline const std::vector<int> tenBlocks { 1, 2, 4, 8, 16, 1, 2, 4, 8, 16 };

inline voicegen::PitchModelShape pitchShape()
{
    voicegen::PitchModelShape s;
    s.sampleRate = 32000.0f;
    s.hopSize = 160;
    s.mainNetwork = network (voicegen::PitchModelShape::SmallNetwork(), 64, tenBlocks);
    s.frameNetwork = network (voicegen::PitchModelShape::SmallNetwork(), 64, tenBlocks);
    s.sequenceWidth = 64;
    s.hiddenWidth = 64;
    s.featureWidth = 64;
    s.pitchBinCount = 32;
    s.curveWidth = 16;
    std::vector<int> twice;
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 64; d *= 2)
            twice.push_back (d);
    s.realtimeNetwork = network (voicegen::PitchModelShape::SmallNetwork(), 64, twice);
    return s;
}

inline voicegen::TimbreModelShape timbreShape()
{
    voicegen::TimbreModelShape s;
    s.featureWidth = 80;
    s.mainNetwork = network (voicegen::TimbreModelShape::smallNetwork(), 64, tenBlocks, 3);
    s.recurrent = true;
    s.recurrentHidden = 32;
    s.recurrentOutputs = 32;
    s.groupBandCounts = { 80, 40 };
    s.periodicBandCount = 60;
    s.aperiodicBandCount = 20;
    s.noiseModelMode = -1;
    s.outputSpectrumMode = 1;
    s.harmonicCount = 193;
    std::vector<int> twice;
    for (int stack = 0; stack < 2; ++stack)
        for (int d = 1; d <= 128; d *= 2)
            twice.push_back (d);
    s.frameNetwork = network (voicegen::TimbreModelShape::smallNetwork(), 128, twice, 2);
    s.frameNetwork.postLayerCount = 1;
    s.framePreNetwork = true;
    s.framePreNetworkOutputs = 64;
    s.framePreNetworkShape = network (voicegen::TimbreModelShape::smallNetwork(), 64, { 1, 2, 4, 8 });
    s.framePreNetworkShape.postLayerCount = 1;
    return s;
}

inline DornNote note (double start, double end, float pitch, const char* phonemes, bool rest)
{
    DornNote n {};
    n.start = start;
    n.end = end;
    n.pitch = rest ? 0.0f : pitch;
    n.restFlag = rest;
    n.numerator = n.denominator = 4;
    std::string text (phonemes);
    size_t from = 0;
    while (from <= text.size() && n.phonemeCount < 8)
    {
        const size_t to = std::min (text.find ('-', from), text.size());
        std::strncpy (n.phonemes[n.phonemeCount], text.substr (from, to - from).c_str(), 8);
        n.phonemeValues[n.phonemeCount++] = -1;
        from = to + 1;
    }
    return n;
}

/** 600 notes of 0.3 s in three minutes, a rest every eighth, as the timing benchmark sings them. */
inline std::vector<DornNote> song()
{
    const char* lyrics[] = { "k-a", "s-a", "t-a", "n-a", "a", "m-a-n", "s-i", "t-o" };
    std::vector<DornNote> notes { note (0.0, 1.0, 0.0f, "sil", true) };
    double t = 1.0;
    for (int i = 0; i < 598; ++i, t += 0.3)
        notes.push_back (i % 8 == 7 ? note (t, t + 0.3, 0.0f, "sil", true)
                                    : note (t, t + 0.3, (float) ((i * 137) % 1200 - 600), lyrics[i % 8], false));
    notes.push_back (note (t, t + 1.0, 0.0f, "sil", true));
    return notes;
}

/** The three model files in a temporary folder, their configuration and (unless asked not to) the loaded
    models. Voices of different seeds share no file content; a pitch model of another shape may be given. */
struct RealisticVoice
{
    explicit RealisticVoice (uint32_t seed = 0, bool loadModels = true,
                             const voicegen::PitchModelShape& pitch = pitchShape())
    {
        folder.createDirectory();
        auto write = [this] (const char* name, const std::vector<uint8_t>& bytes)
        {
            folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size());
            fileBytes += bytes.size();
        };
        voicegen::TimingModelShape timing;
        write ("voice.vtmg",
               voicegen::TimingModelFile (timing, voicegen::TimingSeededWeights (timing, 11 + seed, 0.1f), 3 + seed));
        write ("voice.vpit", voicegen::PitchModelFile (pitch, voicegen::PitchWeights::seeded, 5 + seed));
        write ("voice.vtbr", voicegen::TimbreModelFile (timbreShape(), voicegen::TimbreWeights::seeded, 7 + seed));
        auto* o = new juce::DynamicObject();
        o->setProperty ("TIMBRE_MODEL", folder.getChildFile ("voice.vtbr").getFullPathName());
        o->setProperty ("PITCH_MODEL", folder.getChildFile ("voice.vpit").getFullPathName());
        o->setProperty ("TIMING_MOODEL", folder.getChildFile ("voice.vtmg").getFullPathName());
        config.modelConfig = juce::var (o);
        notes = song();
        models = loadModels ? Kesto::loadModelData (config, Kesto::librarySynthFunctions())
                            : std::make_unique<RozovAR::Resource::ModelData>();
        if (loadModels && ! models->isComplete())
        {
            const char* refusal = models->timbreModel != nullptr && models->realtimeSynth == nullptr
                ? Dorn::RealtimeSynthRefusal (*reinterpret_cast<const TimbreModel*> (models->timbreModel))
                : nullptr;
            std::fprintf (stderr,
                          "voice incomplete: timing %d pitch %d generator %d timbre %d synthesizer %d (%s); pitch "
                          "rate %d hop %d stride %d singers %d\n",
                          models->timingModel != nullptr, models->pitchModel != nullptr,
                          models->realtimePitch != nullptr, models->timbreModel != nullptr,
                          models->realtimeSynth != nullptr, refusal ? refusal : "", models->pitchInfo.sampleRate,
                          models->pitchInfo.hopSize, models->pitchInfo.curveStride, models->pitchInfo.singerCount);
        }
    }
    ~RealisticVoice() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("qo-engine-bench-" + juce::Uuid().toDashedString());
    size_t fileBytes = 0;
    RozovARConfig config;
    std::shared_ptr<RozovAR::Resource::ModelData> models;
    std::vector<DornNote> notes;
};

}   // namespace qobench
