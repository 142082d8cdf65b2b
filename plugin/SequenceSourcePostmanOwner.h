#pragma once
// The origins of a sequence source and what the sequence-source postman needs of its processor.
#include "engine/RozovAREngine.h"
#include "sequence/hostbridge/HostSequenceNote.h"

#include <vector>

/** The origins of a sequence source (an int argument of the postman's loadSequenceSource). */
namespace SequenceSourceOrigin
{
enum : int
{
    Host = 0,
    PluginState = 1,
    Editor = 2
};
}

/** What the postman needs of its processor. */
class SequenceSourcePostmanOwner
{
public:
    virtual ~SequenceSourcePostmanOwner() = default;
    virtual RozovAREngine& getEngine() = 0;
    virtual bool isHostSequenceActive() const = 0;
    virtual RozovAREngine::HostSequenceState& getHostSequenceState() = 0;
    /** The notes of the instrument's own host track, sorted by start; false when no host context is bound
        or the track has no part. */
    virtual bool collectOwnHostTrackNotes (std::vector<QO::HostSequenceNote>& notes) = 0;
    /** Publishes the host notes (phoneme texts filled) as the snapshot the audio thread reads. */
    virtual void publishHostNotes (const std::vector<QO::HostSequenceNote>& notes) = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SequenceSourcePostmanOwner)
};
