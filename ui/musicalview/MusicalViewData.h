#pragma once
// The musical view's snapshot of synthesis results, filled by its data source (the processor) once per drawn
// frame on the view's render thread, and on the message thread when the view resets its ranges: shared
// references to the notes, the sequence and the per-frame records of what the engine renders, and the
// transport, voice pitch and latency values at that moment. Everything it points to is immutable.
#include "synthlib/synthlib.h"

#include <cstdint>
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
    /** The notes given to the singing models; null while no sequence has been built. */
    std::shared_ptr<const std::vector<DornNote>> notes;
    /** The sequence the same notes were built from (one resource gives both); null without a sequence. */
    std::shared_ptr<const QO::QOSequenceData> sequence;
    /** One record per synthesis frame as last published; null until the first publication. */
    std::shared_ptr<const std::vector<RozovAR::View::RozovARFrameInfo>> frameInfos;
    double playPositionSeconds = 0.0;
    bool isPlaying = false;
    bool isRecording = false;
    int32_t viewMode = 0;
    bool hasVoicePitchStats = false;
    float voicePitchMean = 0.0f;   // cents relative to A4
    float voicePitchStd = 0.0f;    // cents
    float latencySeconds = 0.0f;
};

class IMusicalViewDataSource
{
public:
    virtual ~IMusicalViewDataSource() = default;
    /** Overwrites data field by field for the asking view (which the source may ignore). Never fails; called
        on a view's render thread and on the message thread. */
    virtual void getMusicalViewData (GLMusicalView* view, MusicalViewData& data) = 0;
};
