#pragma once
// The song's frames held once per process for each identical input. Instances singing one voice (the
// same shared timing, pitch and timbre models) from the same notes and source compute the same frames: the
// first full encode's record is kept here by a weak reference, and every later full encode of the same
// input takes that record instead of running the models again. A kept record is never changed (an edit
// patches a private copy), and it lives while some resource holds it; it is freed, as any retired
// record, by the holder that lets go last, never on the audio thread. Voices whose models are their own
// (sharing switched off, or handles made without the shared store) share no frames.
#include "engine/records/ModelData.h"
#include "engine/records/PreComputeData.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Kesto
{
namespace SharedSongFrames
{
/** The kept record a full encode of these notes with these models made from this source (its display
    name, track and sequence name as given), or null. Any thread but the audio thread. */
std::shared_ptr<RozovAR::Resource::PreComputeData> find (const RozovAR::Resource::ModelData& models,
                                                         const SequenceSourceInfo& source,
                                                         const std::string& sequenceName,
                                                         const std::vector<DornNote>& notes);

/** Offers the finished record of a full encode: answers the record to use from now on, an equal one kept
    already (another build of the same input finished first) or this one, kept from now on. A record of
    models that are not shared is answered as it is and not kept. */
std::shared_ptr<RozovAR::Resource::PreComputeData> keep (const RozovAR::Resource::ModelData& models,
                                                         std::shared_ptr<RozovAR::Resource::PreComputeData> record);

/** Records some holder keeps right now. */
size_t liveCount();
}   // namespace SharedSongFrames
}   // namespace Kesto
