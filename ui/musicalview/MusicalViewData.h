#pragma once
// The musical view's snapshot of synthesis results, filled once per rendered frame by its data source (the
// processor) on the view's render thread: shared references to the notes, the sequence and the per-frame
// records, and the transport, group pitch and latency values at that moment.
#include "synthlib/synthlib.h"

#include <memory>
#include <vector>

namespace QO
{
class QOSequenceData;
}
namespace RozovAR::View
{
struct RozovARFrameInfo;
}
class GLMusicalView;

struct MusicalViewData
{
    std::shared_ptr<std::vector<DornNote>> notes;
    std::shared_ptr<QO::QOSequenceData> sequenceData;
    std::shared_ptr<const std::vector<RozovAR::View::RozovARFrameInfo>> frameInfos;
    double playTime = 0.0;   // seconds
    bool playing = false;
    bool recording = false;
    int32_t viewMode = 0;
    bool hasGroupPitch = false;
    float groupPitchMean = 0.0f;
    float groupPitchDeviation = 0.0f;
    float latency = 0.0f;   // seconds
};

class IMusicalViewDataSource
{
public:
    virtual ~IMusicalViewDataSource() = default;
    /** Fills data for the asking view (which the source may ignore); on the view's render thread. */
    virtual void getMusicalViewData (GLMusicalView* view, MusicalViewData& data) = 0;
};
