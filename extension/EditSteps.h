#pragma once
// The two undoable steps the project scan hands to the host's current edit: one writes divided lyrics into the
// notes' "lyrics" attribute, the other records a change in the number of a track's notes. Undo and redo keep the
// host's notes and the live extension's note cache in step. Every operation the host calls catches everything.
#include "extension/NoteRecords.h"

#include <atomic>

namespace Steinberg
{
/** Writes texts[k] into the "lyrics" attribute of the k-th note object (UTF-16, not owned by the value); a null
    object or one that does not answer IMidiNoteEvent is passed over. */
void writeLyrics (const std::vector<IProjectObject*>& noteObjects, const std::vector<std::string>& texts);

/** Reference counting and queries shared by both steps: answers FUnknown and IEditStep; the count starts at 1.
    The step holds a reference on its track object for as long as it lives. */
class EditStepBase : public IEditStep
{
public:
    explicit EditStepBase (IProjectObject* trackObject);
    virtual ~EditStepBase();

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

protected:
    IProjectObject* const trackObject;

private:
    std::atomic<int32> referenceCount { 1 };
};

class LyricsDevideEditStep final : public EditStepBase
{
public:
    LyricsDevideEditStep (IProjectObject* trackObject, const EditInfo& editInfo);

    tresult PLUGIN_API performStep() override;
    void PLUGIN_API undoStep() override;
    void PLUGIN_API redoStep() override;
    tresult PLUGIN_API collectObjects (IObjectCollector* collector) override;

    const EditInfo& getEditInfo() const noexcept { return editInfo; }

private:
    EditInfo editInfo;
};

class ChangeNoteEventCountEditStep final : public EditStepBase
{
public:
    ChangeNoteEventCountEditStep (IProjectObject* trackObject, std::vector<IndexedNote> changedNotes,
                                  bool notesRemoved);

    tresult PLUGIN_API performStep() override;
    void PLUGIN_API undoStep() override;
    void PLUGIN_API redoStep() override;
    tresult PLUGIN_API collectObjects (IObjectCollector* collector) override;

    const std::vector<IndexedNote>& getChangedNotes() const noexcept { return changedNotes; }
    bool areNotesRemoved() const noexcept { return notesRemoved; }

private:
    void updateCache (bool insert) noexcept;

    std::vector<IndexedNote> changedNotes;
    bool notesRemoved;
};
}   // namespace Steinberg
