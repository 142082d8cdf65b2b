#pragma once
// A render resource: everything the audio thread needs to sing one sequence with one voice. Built on the
// engine's worker, shared as a pointer to a constant object and never changed afterwards, except for the
// user's pitch edits (replaced whole through an atomic pointer) and the display records (written field by
// field, as relaxed atomics, by the audio thread).
#include "engine/RozovAREngine.h"

#include <memory>
#include <string>
#include <vector>

struct RozovAREngine::RenderResource
{
    std::shared_ptr<RozovAR::Resource::ModelData> modelData = std::make_shared<RozovAR::Resource::ModelData>();
    std::shared_ptr<RozovAR::Resource::PreComputeData> preComputeData =
        std::make_shared<RozovAR::Resource::PreComputeData>();
    /** One display record per frame, only when the job encoded a sequence. */
    std::unique_ptr<std::vector<RozovAR::View::RozovARFrameInfo>> frameInfos;
    /** {"voicebank_identifier", "voicebank_singer_style_index"} of the model data. */
    juce::var analyticsPayload;
    /** The user's pitch edits; the engine's replaceUserEdits replaces them on its current resource. */
    Kesto::AudioSharedSlot<RozovAR::Resource::UserModificationData> userModificationData;
    /** While true the audio thread neither computes a latency from it nor writes display records. */
    bool isIncomplete = true;
    juce::String jobId;
    uint64_t jobSerial = 0;

    /** Replaces the user's pitch edits as a whole (message thread; under the engine lock once the resource is
        the engine's); the previous edits are freed once the audio thread can no longer hold them. */
    void replaceUserModificationData (std::unique_ptr<RozovAR::Resource::UserModificationData> edits,
                                      Kesto::AudioReclaimer& reclaimer) const
    {
        userModificationData.replace (std::move (edits), reclaimer);
    }
};

/** What a build job reports at its end, finished or stopped. */
struct RozovAREngine::RenderResourceBuildResult
{
    juce::String jobId;
    uint64_t jobSerial = 0;
    std::string sequenceFileName;
    int32_t trackNumber = 0;
    std::string trackName;
    std::shared_ptr<std::vector<DornNote>> notes;
    juce::String errorText;
    bool voiceFailed = false;   ///< the job ran its voice load to the end and got no complete voice
    std::string failureReason;  ///< the loader's reason when the voice failed (the log line's text)
    /** The voice failed because the job's configuration names none (no model configuration, no model file), or
        an empty resource was asked for while the engine works on a song: the engine leaves the log line to the
        frontend, which knows whether a voice is still on its way. */
    bool noVoiceConfigured = false;
    bool published = false;     ///< its resource went into the audio thread's queue
};
