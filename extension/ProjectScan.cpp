// The project scan of the extension: the walk over the project tree, the recognition of the instrument's tracks,
// the reading of their notes, and the division of changed lyrics into edit steps.
#include "extension/EditSteps.h"
#include "extension/LyricDivision.h"
#include "extension/QoBetaExtension.h"
#include "extension/platform/HostText.h"
#include "extension/platform/IJUCESKIVST3Private.h"

#include <algorithm>
#include <cstring>

namespace Steinberg
{
namespace
{
IPtr<IObjectIterator> childrenOf (IProjectObject& object)
{
    // The false makes the pointer take over the reference that comes with the new iterator instead
    // of adding a second one.
    return IPtr<IObjectIterator> (object.createChildIterator(), false);
}

IPtr<IPartContext> contextOf (IProject& project, IProjectObject& object)
{
    return IPtr<IPartContext> (project.createObjectContext (&object), false);
}

/** The lyric pieces of one track while it is scanned, and where the next one goes. */
struct PieceAssignment
{
    // Only pending lets unmarked notes take a piece. The state is idle before the first decision,
    // and done once the pieces are used up or a marked note turns out to need no division.
    enum class State
    {
        idle,
        pending,
        done
    };

    std::vector<std::string> pieces;
    // Index of the next piece to hand out; it must be below pieces.size() when assign is called.
    std::size_t position = 0;
    State state = State::idle;
    // Stays true after the first division in the track and decides at the end which kind of step
    // is made.
    bool divided = false;

    /** Gives the next piece to the note just read (the last of `notes`). */
    void assign (std::vector<NoteInfo>& notes, IProjectObject* event, const std::string& oldLyric, EditInfo& record)
    {
        FUnknownPtr<IProjectObject> noteObject (event);
        // The piece goes both into the record, which the step writes to the host, and into the
        // note that will be cached, so the next scan finds the two equal.
        record.add (noteObject.get(), pieces[position], oldLyric);
        notes.back().lyrics = pieces[position];
        ++position;
        // With two pieces, the first note moves the position to 1 and leaves the state pending;
        // the second moves it to 2 and ends in done.
        state = position < pieces.size() ? State::pending : State::done;
    }
};
}   // namespace

// Recognises a track by its plug-in, not by its name. The walk goes from the track's device node
// to the children named "Slot" that have exactly one child, and from that child to its edit
// controller, which must answer IJUCESKIVST3Private. Whatever fails a test is passed over, and one
// matching slot is enough.
bool isInstrumentTrack (IProjectObject& instrument)
{
    FUnknownPtr<ITrack2> track (&instrument);
    if (! track)
        return false;
    auto* node = track->getDeviceNode();
    if (node == nullptr)
        return false;
    const int32 count = node->countChildren();
    for (int32 i = 0; i < count; ++i)
    {
        auto* slot = node->getChild (i);
        if (slot == nullptr)
            continue;
        const char8* name = slot->getName();
        if (name == nullptr || std::strcmp (name, "Slot") != 0 || slot->countChildren() != 1)
            continue;
        auto* plugin = slot->getChild (0);
        if (plugin == nullptr)
            continue;
        FUnknownPtr<VstPlugDevice::IVstPlugEditControllerAccess> access (plugin);
        if (! access)
            continue;
        auto* controller = access->getEditController();
        if (controller == nullptr)
            continue;
        IJUCESKIVST3Private* bridge = nullptr;
        if (controller->queryInterface (IJUCESKIVST3Private::IID::toTUID(), reinterpret_cast<void**> (&bridge))
                == kResultOk
            && bridge != nullptr)
        {
            // The query served only as proof, so its reference is given back at once.
            bridge->release();
            return true;
        }
    }
    return false;
}

// Fills info from one event. Null and events that do not answer IMidiNoteEvent give false with
// info untouched, so callers can pass the iterator's result straight in. The context may be null
// when there is no project.
bool QoBetaExtension::readNoteEvent (IProjectObject* event, IPartContext* context, NoteInfo& info)
{
    if (event == nullptr)
        return false;
    FUnknownPtr<IMidiEvent> midi (event);
    FUnknownPtr<IMidiNoteEvent> note (event);
    if (! note)
        return false;
    info.start = event->getFirstTime (context);
    info.end = event->getSecondTime (context);
    // A note that does not answer IMidiEvent gets pitch 0.
    info.pitch = midi ? midi->getPitch() : 0;
    info.lyrics = HostText::readTextAttribute (*note, "lyrics");
    info.phoneme = HostText::readTextAttribute (*note, "phoneme");
    info.noteObject = event;
    return true;
}

// Walks the tree depth first and appends each recognised track to found in the order met. Folders
// are entered by recursion with the same list, so nesting depth makes no difference to the result.
void QoBetaExtension::checkSKITrackObject (IProject* project, IProjectEdit2* edit, FUnknownPtr<IProjectObject> object,
                                           std::vector<ITrack2*>& found)
{
    if (! object)
        return;
    auto children = childrenOf (*object);
    if (! children)
        return;
    while (! children->isDone())
    {
        auto* child = children->next();
        if (child == nullptr)
            continue;
        if (child->isType ("folder"))
        {
            checkSKITrackObject (project, edit, FUnknownPtr<IProjectObject> (child), found);
            continue;
        }
        FUnknownPtr<IProjectObject> instrument (child);
        if (! instrument || ! instrument->isType ("instrument") || ! isInstrumentTrack (*instrument))
            continue;

        FUnknownPtr<ITrack2> track (instrument);
        found.push_back (track.get());
        // find is used because operator[] would insert an empty entry and make a new track look
        // already known.
        if (lastNoteMap.find (track.get()) == lastNoteMap.end())
            createTrackNoteInfo (project, instrument);   // a track's first sight only takes its notes
        else
            scanTrack (project, edit, *instrument, track.get());
    }
}

// Stores a track's notes as the starting point for later comparisons. No step is made, so lyrics
// already present when a track is first seen are not divided. A track without notes still gets an
// entry, an empty one, and counts as known from then on.
void QoBetaExtension::createTrackNoteInfo (IProject* project, FUnknownPtr<IProjectObject> track)
{
    if (! track)
        return;
    std::vector<NoteInfo> notes;
    if (auto children = childrenOf (*track))
    {
        while (! children->isDone())
        {
            auto* part = children->next();
            if (part == nullptr || ! part->isType ("part"))
                continue;
            auto events = childrenOf (*part);
            if (! events)
                continue;
            const auto context = project != nullptr ? contextOf (*project, *part) : IPtr<IPartContext>();
            while (! events->isDone())
            {
                NoteInfo info;
                if (readNoteEvent (events->next(), context, info))
                    notes.push_back (std::move (info));
            }
        }
    }
    // The key must be the ITrack2 pointer, the same one checkSKITrackObject looks up.
    FUnknownPtr<ITrack2> key (track);
    lastNoteMap[key.get()] = std::move (notes);
}

// Compares a track's notes with those of the last scan in a single pass. A marked note that is new
// or has a changed lyric starts a division, and the unmarked notes after it take the remaining
// pieces. The cache entry is then replaced, and at most one step goes to the edit; a division
// takes precedence over a change in the note count.
void QoBetaExtension::scanTrack (IProject* project, IProjectEdit2* edit, IProjectObject& trackObject, ITrack2* track)
{
    // A reference into the map: it shows the old notes only until the entry is replaced below.
    const auto& cached = lastNoteMap[track];
    std::vector<NoteInfo> notes;
    // Lives across the parts, so pieces left at the end of one part go on to the notes of the
    // next.
    PieceAssignment assignment;
    EditInfo record;   // one per track, so a step only ever holds notes of its own track

    if (auto children = childrenOf (trackObject))
    {
        while (! children->isDone())
        {
            auto* part = children->next();
            if (part == nullptr)
                continue;
            if (! part->isType ("part"))
                break;   // the notes of a track end at its first child that is not a part
            auto events = childrenOf (*part);
            if (! events)
                break;
            const auto context = project != nullptr ? contextOf (*project, *part) : IPtr<IPartContext>();
            while (! events->isDone())
            {
                auto* event = events->next();
                NoteInfo info;
                if (! readNoteEvent (event, context, info))
                    continue;
                notes.push_back (std::move (info));
                // Copied now because assign overwrites the lyric of the note just added.
                std::string oldLyric = notes.back().lyrics;

                if (! event->isMarked())
                {
                    // Unmarked notes take the pieces still pending but never start a division.
                    if (assignment.state == PieceAssignment::State::pending)
                        assignment.assign (notes, event, oldLyric, record);
                    continue;
                }

                const auto& lyric = notes.back().lyrics;
                // Notes are matched by object, not by position or time, so a note that was moved
                // still finds its earlier lyric.
                const auto previous = std::find_if (cached.begin(), cached.end(),
                                                    [&] (const NoteInfo& note) { return note.noteObject == event; });
                if (previous != cached.end())
                {
                    if (previous->lyrics == lyric)
                    {
                        // An unchanged marked note also ends a division in progress: if "hello"
                        // gave two pieces and this note comes right after the first, the second is
                        // not placed.
                        assignment.state = PieceAssignment::State::done;
                        continue;
                    }
                    // The host already holds the new lyric, so the text that undo must restore can
                    // only come from the cache.
                    oldLyric = previous->lyrics;
                }
                else
                {
                    // A note missing from the cache has no earlier lyric; if its present one is
                    // empty too, there is nothing to divide.
                    oldLyric.clear();
                    if (lyric.empty())
                    {
                        assignment.state = PieceAssignment::State::done;
                        continue;
                    }
                }
                // The new pieces replace any still waiting. divideLyric returns at least one, so
                // assign can read position 0, and the pieces are copies, so it may overwrite the
                // lyric they came from.
                assignment.pieces = divideLyric (lyric, sCMUDic);
                assignment.divided = true;
                assignment.position = 0;
                assignment.assign (notes, event, oldLyric, record);
            }
        }
    }

    // A change in the number of notes: the notes of the longer list that the shorter one lacks, with their
    // positions in the longer list.
    std::vector<IndexedNote> changed;
    const bool countChanged = notes.size() != cached.size();
    const bool notesRemoved = notes.size() < cached.size();
    if (countChanged)
    {
        const auto& longer = notesRemoved ? cached : notes;
        const auto& shorter = notesRemoved ? notes : cached;
        // i moves on only at a match, which relies on the shared notes having the same order in
        // both lists. With A, B, C before and A, C now, A matches, B differs from C and is
        // recorded with index 1, then C matches.
        std::size_t i = 0;
        for (std::size_t j = 0; j < longer.size(); ++j)
        {
            // Once the shorter list is used up this is null, so the rest of the longer list counts
            // as changed.
            const IProjectObject* object = i < shorter.size() ? shorter[i].noteObject : nullptr;
            if (object == longer[j].noteObject)
                ++i;
            else
                changed.push_back ({ static_cast<int32> (j), longer[j] });
        }
    }

    // Must come after the comparison, since cached refers to this very entry. It happens even
    // without an edit, so the next scan starts from the present notes either way.
    lastNoteMap[track] = std::move (notes);

    if (edit == nullptr)
        return;
    IEditStep* step = nullptr;
    if (assignment.divided)
        step = new LyricsDevideEditStep (&trackObject, record);
    else if (countChanged)
        step = new ChangeNoteEventCountEditStep (&trackObject, std::move (changed), notesRemoved);
    if (step != nullptr)
    {
        edit->addStep (step);
        // Gives up the reference the step was created with, leaving its life to those the host
        // holds.
        step->release();
    }
}
}   // namespace Steinberg
