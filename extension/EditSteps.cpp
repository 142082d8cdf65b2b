/*
 * Carries lyric and note-count changes through the host's undo history. Both steps share a counted
 * base that keeps the track alive, and both reach the extension through liveExtension, which is
 * tested for null at each use. The lyric step writes the notes' texts and, on undo and redo, then
 * tells the extension. The count step writes no note: it only passes its notes to the extension's
 * cache with an insert flag.
 */
#include "extension/EditSteps.h"

#include "extension/QoBetaExtension.h"
#include "extension/platform/HostText.h"

#include <algorithm>

namespace Steinberg
{
void writeLyrics (const std::vector<IProjectObject*>& noteObjects, const std::vector<std::string>& texts)
{
    // Only positions present in both lists are written: three notes with two texts give two
    // writes.
    const auto count = std::min (noteObjects.size(), texts.size());
    for (std::size_t k = 0; k < count; ++k)
    {
        if (noteObjects[k] == nullptr)
            continue;
        FUnknownPtr<IMidiNoteEvent> note (noteObjects[k]);
        if (! note)
            continue;
        // This string must outlive the setAttribute call, because the value only points at its
        // buffer.
        const auto text = HostText::utf8ToUtf16 (texts[k]);
        FVariant value;
        value.type = FVariant::kString16;   // the text stays ours: not owned by the value
        value.string16 = text.c_str();
        note->setAttribute ("lyrics", value, 0, 0);
    }
}

EditStepBase::EditStepBase (IProjectObject* track)
    : trackObject (track)
{
    if (trackObject != nullptr)
        trackObject->addRef();
}

EditStepBase::~EditStepBase()
{
    if (trackObject != nullptr)
        trackObject->release();
}

tresult PLUGIN_API EditStepBase::queryInterface (const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (sameInterfaceId (iid, FUnknown::iid.toTUID()) || sameInterfaceId (iid, IEditStep::IID::toTUID()))
    {
        addRef();
        *obj = static_cast<IEditStep*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API EditStepBase::addRef()
{
    return static_cast<uint32> (++referenceCount);
}

uint32 PLUGIN_API EditStepBase::release()
{
    // The local copy decides both the delete and the answer, so the member is not read once the
    // object may be gone.
    const auto remaining = --referenceCount;
    if (remaining == 0)
        delete this;
    return static_cast<uint32> (remaining);
}

//==============================================================================
LyricsDevideEditStep::LyricsDevideEditStep (IProjectObject* track, const EditInfo& info)
    : EditStepBase (track)
    , editInfo (info)
{
}

tresult PLUGIN_API LyricsDevideEditStep::performStep()
{
    try
    {
        // The extension is not told here: scanTrack stores the new lyrics in its cache before it
        // hands the step over.
        writeLyrics (editInfo.noteObjects, editInfo.newLyrics);
    }
    catch (...)
    {
    }
    return kResultOk;
}

void PLUGIN_API LyricsDevideEditStep::undoStep()
{
    try
    {
        // The old lyric is empty for a note the scan had not seen before, so undo writes an empty
        // text there.
        writeLyrics (editInfo.noteObjects, editInfo.oldLyrics);
        if (liveExtension != nullptr)
            liveExtension->updateForUndoRedo (editInfo, true);
    }
    catch (...)
    {
    }
}

void PLUGIN_API LyricsDevideEditStep::redoStep()
{
    try
    {
        writeLyrics (editInfo.noteObjects, editInfo.newLyrics);
        // The flag is false for redo and true for undo.
        if (liveExtension != nullptr)
            liveExtension->updateForUndoRedo (editInfo, false);
    }
    catch (...)
    {
    }
}

tresult PLUGIN_API LyricsDevideEditStep::collectObjects (IObjectCollector* collector)
{
    if (collector == nullptr)
        return kInvalidArgument;
    for (auto* object : editInfo.noteObjects)
        if (object != nullptr)
            collector->addObject (object);
    return kResultOk;
}

//==============================================================================
ChangeNoteEventCountEditStep::ChangeNoteEventCountEditStep (IProjectObject* track, std::vector<IndexedNote> changed,
                                                            bool removed)
    : EditStepBase (track)
    , changedNotes (std::move (changed))
    , notesRemoved (removed)
{
}

tresult PLUGIN_API ChangeNoteEventCountEditStep::performStep()
{
    // Nothing is left to do, since the host's notes have already changed and the scan has stored
    // the new list.
    return kResultOk;
}

void PLUGIN_API ChangeNoteEventCountEditStep::undoStep()
{
    // Undoing a removal inserts the notes into the cache again (true); undoing an addition takes
    // them out (false). Redo passes the opposite flag.
    updateCache (notesRemoved);
}

void PLUGIN_API ChangeNoteEventCountEditStep::redoStep()
{
    updateCache (! notesRemoved);
}

void ChangeNoteEventCountEditStep::updateCache (bool insert) noexcept
{
    try
    {
        if (! changedNotes.empty() && liveExtension != nullptr)
            liveExtension->updateLastNoteMapByDiff (trackObject, changedNotes, insert);
    }
    catch (...)
    {
    }
}

tresult PLUGIN_API ChangeNoteEventCountEditStep::collectObjects (IObjectCollector*)
{
    // No objects are reported, as this step writes to none.
    return kResultOk;
}
}   // namespace Steinberg
