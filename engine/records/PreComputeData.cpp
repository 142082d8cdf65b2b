#include "engine/records/PreComputeData.h"

#include "engine/records/FrameArrayPool.h"

namespace RozovAR
{
namespace Resource
{
namespace
{
/** A copy of a large array in a kept one: the copy writes pages the process already has. */
std::vector<float> keptCopy (const std::vector<float>& array)
{
    auto copy = FrameArrayPool::take (array.size());
    copy.assign (array.begin(), array.end());
    return copy;
}
}   // namespace

PreComputeData::PreComputeData (const PreComputeData& other)
    : pitchCurve (keptCopy (other.pitchCurve))
    , timbreFeatures (keptCopy (other.timbreFeatures))
    , secondaryTimbreFeatures (keptCopy (other.secondaryTimbreFeatures))
    , frameValues (other.frameValues)
    , secondFrameValues (other.secondFrameValues)
    , sequenceFileName (other.sequenceFileName)
    , trackNumber (other.trackNumber)
    , trackName (other.trackName)
    , notes (other.notes)
    , source (other.source)
{
}

PreComputeData::~PreComputeData()
{
    FrameArrayPool::give (std::move (pitchCurve));
    FrameArrayPool::give (std::move (timbreFeatures));
    FrameArrayPool::give (std::move (secondaryTimbreFeatures));
}
}   // namespace Resource
}   // namespace RozovAR
