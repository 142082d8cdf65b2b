#pragma once
// The instrument's side of the host-sequence bridge: inside a host with project-extension interfaces it finds its
// own track (the track whose instrument slot answers IJUCESKIVST3Private with this very processor), that track's
// MIDI parts, and their notes with the lyrics the host keeps in the notes' "lyrics" attribute. Refused interfaces
// and null answers simply end a branch of the search; nothing is reported and nothing throws but allocation
// failures.
#include "sequence/hostbridge/HostSequenceNote.h"

#include "extension/platform/HostInterfaces.h"

#include <vector>

namespace juce
{
class AudioProcessor;
}

namespace QO
{
/** The track under `object` (folders searched depth first) whose instrument slot holds `processor`; null when
    there is none. No reference is held on the result: the host's project holds the track. */
Steinberg::ITrack2* findInstanceTrack (juce::AudioProcessor* processor, Steinberg::IProjectObject* object);

/** The processor's own track: the one its resource cached, else found in `project` and cached. Holds the
    resource's lock for the whole walk. Null when not found or the processor has no bridge resource. */
Steinberg::ITrack2* findOwnHostTrack (juce::AudioProcessor* processor, Steinberg::IProject* project);

/** The own track's first MIDI part, looking only at the first child of each level below the track; null when
    there is none. No reference is held on the result. */
Steinberg::IProjectObject* findHostSequencePart (juce::AudioProcessor* processor, Steinberg::IProject* project);

/** Appends every MIDI part at or under `object`, in iterator order; a MIDI part's own children are not visited. */
void collectHostMidiParts (Steinberg::IProjectObject* object, std::vector<Steinberg::IProjectObject*>& parts);

/** Replaces `notes` with the notes of the own track's MIDI parts that start inside their part; when the parts are
    out of time order the notes are sorted by start (notes with equal starts keep their reading order). */
void collectHostSequenceNotes (std::vector<HostSequenceNote>& notes, juce::AudioProcessor* processor,
                               Steinberg::IProject* project);
}   // namespace QO
