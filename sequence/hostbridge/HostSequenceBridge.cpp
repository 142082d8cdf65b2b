/*
 * Searches the host's project tree for the track that holds a given processor and reads the notes
 * of that track's MIDI parts. findOwnHostTrack is the common entry: it answers from the
 * processor's resource or runs findInstanceTrack and stores the result there. findHostSequencePart
 * and collectHostSequenceNotes both start from that track, the first following one path down and
 * the second walking the whole subtree. Tracks and parts travel as raw pointers without a
 * reference, while iterators, contexts and queried interfaces are held by smart pointers that
 * release them at the end of their scope.
 */
#include "sequence/hostbridge/HostSequenceBridge.h"

#include "sequence/hostbridge/SteinbergResource.h"

#include "extension/platform/HostText.h"
#include "extension/platform/IJUCESKIVST3Private.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace QO
{
namespace
{
// The iterator arrives with a reference that belongs to the caller. Passing false takes it over
// without adding another, which would leak the iterator.
IPtr<IObjectIterator> childrenOf (IProjectObject& object)
{
    return IPtr<IObjectIterator> (object.createChildIterator(), false);
}

bool isMidiPart (IProjectObject& object)
{
    // Both types are required: a part that is not MIDI, or a MIDI object that is not a part, does
    // not count.
    return object.isType ("midi") && object.isType ("part");
}

/** The processor behind the plug-in in a "Slot" node, or null. */
juce::AudioProcessor* processorInSlot (IDeviceNode& slot)
{
    const char8* name = slot.getName();
    if (name == nullptr || std::strcmp (name, "Slot") != 0)
        return nullptr;
    // getChild gives a borrowed pointer, so this IPtr adds its own reference, unlike the iterators
    // and contexts that are adopted with false.
    const IPtr<IDeviceNode> plugin (slot.getChild (0));
    if (! plugin)
        return nullptr;
    FUnknownPtr<VstPlugDevice::IVstPlugEditControllerAccess> access (plugin);
    if (! access)
        return nullptr;
    auto* controller = access->getEditController();
    if (controller == nullptr)
        return nullptr;
    IJUCESKIVST3Private* bridge = nullptr;
    if (controller->queryInterface (IJUCESKIVST3Private::IID::toTUID(), reinterpret_cast<void**> (&bridge)) != kResultOk
        || bridge == nullptr)
        return nullptr;
    // A successful queryInterface has already added a reference; adopting it here releases it on
    // return. The processor is handed back as a plain pointer.
    const IPtr<IJUCESKIVST3Private> answered (bridge, false);
    return bridge->getAudioProcessor();
}

// Expects a non-null processor: processorInSlot answers null for a node that is no matching slot,
// and null would compare equal to null. findOwnHostTrack ensures this, as its cast of a null
// processor fails first.
bool holdsProcessor (ITrack2& track, juce::AudioProcessor* processor)
{
    auto* node = track.getDeviceNode();
    if (node == nullptr)
        return false;
    const int32 count = node->countChildren();
    for (int32 i = 0; i < count; ++i)
    {
        const IPtr<IDeviceNode> child (node->getChild (i));
        if (child && processorInSlot (*child) == processor)
            return true;
    }
    return false;
}
}   // namespace

ITrack2* findInstanceTrack (juce::AudioProcessor* processor, IProjectObject* object)
{
    if (object == nullptr)
        return nullptr;
    const auto children = childrenOf (*object);
    if (! children)
        return nullptr;
    while (! children->isDone())
    {
        auto* child = children->next();
        if (child == nullptr)
            continue;
        // Folders are tested before tracks, so an object that answers to both types is only
        // searched for children and its own slots are not looked at.
        if (child->isType ("folder"))
        {
            if (auto* found = findInstanceTrack (processor, child))
                return found;
            continue;
        }
        if (! child->isType ("track"))
            continue;
        FUnknownPtr<ITrack2> track (child);
        if (track && holdsProcessor (*track, processor))
            return track.get();   // the project keeps the track alive after this reference goes
    }
    return nullptr;
}

ITrack2* findOwnHostTrack (juce::AudioProcessor* processor, IProject* project)
{
    auto* client = dynamic_cast<JuceSkiBridgeClient*> (processor);
    if (client == nullptr || client->getSteinbergResource() == nullptr)
        return nullptr;
    auto& resource = *client->getSteinbergResource();
    // The lock covers both the cache lookup and the search, so two threads cannot search and store
    // at once. std::mutex is not recursive, so code under it must use the Locked methods; calling
    // currentProject() here would lock the same mutex again.
    const std::lock_guard<std::mutex> lock (resource.mutex);
    if (auto* cached = resource.getOwnTrackLocked())
        return cached;
    if (project != nullptr)
    {
        FUnknownPtr<IProjectObject> root (project);
        // The resource takes its own reference to the track. A failed search stores null, so the
        // next call searches again.
        if (root)
            resource.setOwnTrackLocked (findInstanceTrack (processor, root));
    }
    return resource.getOwnTrackLocked();
}

IProjectObject* findHostSequencePart (juce::AudioProcessor* processor, IProject* project)
{
    auto* track = findOwnHostTrack (processor, project);
    if (track == nullptr)
        return nullptr;
    FUnknownPtr<IProjectObject> trackObject (track);
    IProjectObject* object = trackObject.get();
    // Tests the track itself first, then goes one level down per round. Siblings are not tried: if
    // the first child leads nowhere the answer is null, even where collectHostMidiParts would find
    // a part.
    while (object != nullptr)
    {
        if (isMidiPart (*object))
            return object;
        const auto children = childrenOf (*object);
        if (! children || children->isDone())
            return nullptr;
        object = children->next();
    }
    return nullptr;
}

void collectHostMidiParts (IProjectObject* object, std::vector<IProjectObject*>& parts)
{
    if (object == nullptr)
        return;
    if (isMidiPart (*object))
    {
        parts.push_back (object);
        return;
    }
    // next() may give null; the recursive call returns at once for it.
    if (const auto children = childrenOf (*object))
        while (! children->isDone())
            collectHostMidiParts (children->next(), parts);
}

void collectHostSequenceNotes (std::vector<HostSequenceNote>& notes, juce::AudioProcessor* processor, IProject* project)
{
    // Clearing before the first early return means that a missing track or project leaves an empty
    // list, not the notes of an earlier call.
    notes.clear();
    notes.reserve (256);
    auto* track = findOwnHostTrack (processor, project);
    if (track == nullptr || project == nullptr)
        return;
    FUnknownPtr<IProjectObject> trackObject (track);
    if (! trackObject)
        return;

    std::vector<IProjectObject*> parts;
    collectHostMidiParts (trackObject, parts);
    // Part times are read in the track's context and note times in their part's context, so each
    // object is asked for its times relative to its parent's context.
    const IPtr<IPartContext> trackContext (project->createObjectContext (trackObject), false);

    double boundary = 0.0;
    bool unordered = false;
    for (auto* part : parts)
    {
        if (part == nullptr)
            continue;
        const auto events = childrenOf (*part);
        if (! events)
            continue;
        const double partStart = part->getFirstTime (trackContext);
        const double partEnd = part->getSecondTime (trackContext);
        // boundary is the end of the last part in order. With parts 0 to 4, 4 to 8 and 6 to 10,
        // the third starts at 6, before 8, and sets unordered; a part that starts right at the
        // boundary does not. Once set, the flag stays and further checks are skipped.
        if (! unordered)
        {
            if (partStart < boundary)
                unordered = true;
            else
                boundary = partEnd;
        }

        const IPtr<IPartContext> partContext (project->createObjectContext (part), false);
        while (! events->isDone())
        {
            auto* event = events->next();
            if (event == nullptr)
                continue;
            FUnknownPtr<IMidiEvent> midi (event);
            FUnknownPtr<IMidiNoteEvent> note (event);
            if (! note)
                continue;
            HostSequenceNote collected;
            collected.lyrics = Steinberg::HostText::readTextAttribute (*note, "lyrics");
            collected.start = event->getFirstTime (partContext);
            collected.end = event->getSecondTime (partContext);
            collected.noteNumber = midi ? midi->getPitch() : 0;
            // The start is inclusive and the end exclusive, so with parts 0 to 4 and 4 to 8 a note
            // at 4 is taken from the second part only. A note that starts inside but ends after
            // the part keeps its full end time.
            if (partStart <= collected.start && collected.start < partEnd)
                notes.push_back (std::move (collected));
        }
    }
    if (unordered)
        std::stable_sort (notes.begin(), notes.end(),
                          [] (const HostSequenceNote& a, const HostSequenceNote& b) { return a.start < b.start; });
}
}   // namespace QO
