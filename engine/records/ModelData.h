#pragma once
// The voice part of a build: the request's configuration (RozovARConfig), the model configuration it
// names (ModelFileSet) and the loaded models of one voice (ModelData), which own their five handles.
// Header-only: the sequence encoder reads the model data without linking the engine.
#include "engine/records/SynthFunctions.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

/** The voice part of a rebuild request, copied by value. */
struct RozovARConfig
{
    juce::var modelConfig;        ///< an object with the model configuration keys, or void
    juce::String modelFilePath;   ///< used when modelConfig holds no object
    juce::String modelName;
    bool flag = false;
    juce::String voiceBankIdentifier;
    int32_t singerStyleIndex = -1;
};

/** The model configuration of one voice. */
struct ModelFileSet
{
    std::string timbreModelPath;                   ///< "TIMBRE_MODEL"
    std::string pitchModelPath;                    ///< "PITCH_MODEL"
    std::string timingModelPath;                   ///< "TIMING_MOODEL"
    std::string durationDictionary;                ///< "DEFAULT_DURATION_DIC" (kept, not used)
    int32_t timingSinger = -1;                     ///< "TIMING_SINGER"
    int32_t defaultSinger = -1;                    ///< "DEFAULT_SINGER_ID"
    int32_t defaultPitchSinger = -1;               ///< "DEFAULT_PITCH_SINGER_ID"
    std::vector<int> heuristicModulationSingers;   ///< "HEURISTIC_MODULATION_SINGER_LIST" (kept, not used)
    std::map<int, int> defaultPitchSingerMap;      ///< "DEFAULT_PITCH_SINGER_MAP" (kept, not used)
    bool usePitchModelEncoder = false;             ///< "USE_PITCH_MODEL_ENCODER"
};

namespace RozovAR
{
namespace Resource
{
/** Display metadata of one decoder group. */
struct GroupInfo
{
    float pitchMean = 0.0f;
    float pitchStd = 0.0f;
    juce::Image icon;
};

/** The five models of one voice with their names and metadata. Owns the handles and destroys them,
    through the table that made them, when it is destroyed; a timing, pitch or timbre model held by one
    of the shared owners below is read-only and shared with other voice loads of the same file, and this
    model data only lets go of it. Not changed after loading; shared by the resources of one voice. */
class ModelData
{
public:
    /** Empty model data: no handles, so no table is needed. */
    ModelData() noexcept = default;

    explicit ModelData (const Kesto::SynthFunctions& table) noexcept
        : functions (&table)
    {
    }

    ~ModelData()
    {
        groupInfos.clear();
        if (realtimeSynth != nullptr)
            functions->realtimeSynthDestroy (realtimeSynth);
        release (timbreModel, sharedTimbreModel, functions != nullptr ? functions->timbreModelDestroy : nullptr);
        if (realtimePitch != nullptr)
            functions->realtimePitchDestroy (realtimePitch);
        release (pitchModel, sharedPitchModel, functions != nullptr ? functions->pitchModelDestroy : nullptr);
        release (timingModel, sharedTimingModel, functions != nullptr ? functions->timingModelDestroy : nullptr);
    }

    ModelData (const ModelData&) = delete;
    ModelData& operator= (const ModelData&) = delete;

    /** All five handles are present: only such a voice is rendered. */
    bool isComplete() const noexcept
    {
        return timingModel != nullptr && pitchModel != nullptr && realtimePitch != nullptr && timbreModel != nullptr
            && realtimeSynth != nullptr;
    }

    const Kesto::SynthFunctions* functions = nullptr;   ///< the table that made the handles

    RozovARConfig config;
    std::string modelFilePathText;   ///< config.modelFilePath as UTF-8
    std::string modelNameText;       ///< config.modelName as UTF-8
    ModelFileSet fileSet;
    std::map<std::string, int> groupNames;   ///< decoder-group name -> index
    int32_t groupCount = 0;
    std::map<std::string, int> singerNames;   ///< pitch-model singer name -> index
    int32_t singerCount = 0;

    TimingModel* timingModel = nullptr;
    PitchModel* pitchModel = nullptr;
    RealtimePitch* realtimePitch = nullptr;   ///< made from pitchModel
    TimbreModel* timbreModel = nullptr;
    VocoderModel* vocoderModel = nullptr;     ///< never loaded; its address goes to the synthesizer's create
    RealtimeSynth* realtimeSynth = nullptr;   ///< made from timbreModel
    std::vector<GroupInfo> groupInfos;        ///< one per decoder group, or none

    /** The holds on shared read-only models: each, when set, owns what the handle of the same name points
        at (the last holder anywhere destroys it). Set together with the handle. */
    std::shared_ptr<TimingModel> sharedTimingModel;
    std::shared_ptr<PitchModel> sharedPitchModel;
    std::shared_ptr<TimbreModel> sharedTimbreModel;

    // What the models reported when they were loaded, so that no thread asks them again.
    PitchModelInfo pitchInfo {};
    TimbreModelInfo timbreInfo {};
    int32_t synthLatency = 0;   ///< the synthesizer's latency in samples at the model rate
    /** What one step of the generator and one of the synthesizer cost, in units of a network multiply-add:
        what priming the two at a play start costs, whatever the machine. */
    int64_t pitchStepWork = 0, synthStepWork = 0;
    /** Why the voice is incomplete, when the loader stopped at a model (empty for a complete voice, a voice
        without configuration and a stopped load). */
    std::string incompleteReason;

private:
    template <typename Model>
    static void release (Model*& handle, std::shared_ptr<Model>& shared, void (*destroy) (Model*)) noexcept
    {
        if (shared != nullptr && shared.get() == handle)
            shared.reset();
        else if (handle != nullptr)
            destroy (handle);
        handle = nullptr;
    }
};
}   // namespace Resource
}   // namespace RozovAR
