#pragma once
// The records a render resource is made of besides its models: the pre-computed phrase data of a
// sequence, the user's pitch edits and the per-frame display records.
#include "engine/records/SequenceSourceInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RozovAR
{
namespace Resource
{
/** The sequence as the models computed it. Copied member-wise: the lists are copied, notes shared. The
    three large arrays come from the kept frame arrays when copied and go back to them when the record
    goes (FrameArrayPool.h): never copy or destroy one on the audio thread. */
struct PreComputeData
{
    PreComputeData() = default;
    PreComputeData (const PreComputeData& other);
    PreComputeData (PreComputeData&&) noexcept = default;
    PreComputeData& operator= (const PreComputeData&) = default;
    PreComputeData& operator= (PreComputeData&&) noexcept = default;
    ~PreComputeData();

    std::vector<float> pitchCurve;                ///< frames x pitch stride (width + 9), row-major
    std::vector<float> timbreFeatures;            ///< frames x feature stride (width + 7); its rows are the frames
    std::vector<float> secondaryTimbreFeatures;   ///< the smoothed features, same shape
    std::vector<float> frameValues;               ///< pitch column 0, one per frame
    std::vector<float> secondFrameValues;         ///< pitch column 1, one per frame
    std::string sequenceFileName;
    int32_t trackNumber = 0;
    std::string trackName;
    std::shared_ptr<std::vector<DornNote>> notes;   ///< the notes the frames were made from
    SequenceSourceInfo source;
};

/** One frame of the user's pitch edits: replaces the real-time pitch generator's two outputs. */
struct UserPitchFrame
{
    float userPitch = 0.0f;
    float userVibrato = 0.0f;
    bool isEdited = false;
};

struct UserModificationData
{
    std::vector<UserPitchFrame> frames;
    bool isApplicable = false;
};
}   // namespace Resource

namespace View
{
/** One display record per frame. The audio thread writes the fields while the message thread copies
    them: every field is stored and loaded as a relaxed atomic (see load and store below). */
struct RozovARFrameInfo
{
    alignas (8) int64_t renderedAtMs = 0;   ///< wall-clock milliseconds of the render
    float frameValue = 0.0f;
    float pitchCents = 0.0f;   ///< the sung pitch without the tuning offset
    float outputLevel = 0.0f;
    float harmonicLevel = 0.0f;

    /** A field-by-field relaxed copy of a record another thread may be writing. */
    static RozovARFrameInfo load (RozovARFrameInfo& source) noexcept
    {
        RozovARFrameInfo r;
        r.renderedAtMs = std::atomic_ref<int64_t> (source.renderedAtMs).load (std::memory_order_relaxed);
        r.frameValue = std::atomic_ref<float> (source.frameValue).load (std::memory_order_relaxed);
        r.pitchCents = std::atomic_ref<float> (source.pitchCents).load (std::memory_order_relaxed);
        r.outputLevel = std::atomic_ref<float> (source.outputLevel).load (std::memory_order_relaxed);
        r.harmonicLevel = std::atomic_ref<float> (source.harmonicLevel).load (std::memory_order_relaxed);
        return r;
    }

    /** Stores every field as a relaxed atomic. */
    static void store (RozovARFrameInfo& target, const RozovARFrameInfo& value) noexcept
    {
        std::atomic_ref<int64_t> (target.renderedAtMs).store (value.renderedAtMs, std::memory_order_relaxed);
        std::atomic_ref<float> (target.frameValue).store (value.frameValue, std::memory_order_relaxed);
        std::atomic_ref<float> (target.pitchCents).store (value.pitchCents, std::memory_order_relaxed);
        std::atomic_ref<float> (target.outputLevel).store (value.outputLevel, std::memory_order_relaxed);
        std::atomic_ref<float> (target.harmonicLevel).store (value.harmonicLevel, std::memory_order_relaxed);
    }
};
}   // namespace View
}   // namespace RozovAR
