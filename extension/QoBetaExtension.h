#pragma once
// The host-extension module's one service object. It attaches itself to the host's project information, and on
// every project notification and project edit it scans the project: it finds the tracks whose instrument slot
// holds the instrument, compares their notes with the notes the previous scan saw, divides changed lyrics into
// bracketed phoneme pieces and hands the host undoable edit steps that write them. No threads, no locks: the host
// calls everything on its own thread, and nothing the host calls lets an exception out.
#include "extension/NoteRecords.h"
#include "extension/platform/HostInterfaces.h"

#include <base/source/fobject.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <map>
#include <vector>

namespace Steinberg
{
class QoBetaExtension : public IPluginBase,
                        public FObject,
                        public IProjectNotification3,
                        public IProjectStorageNotification,
                        public IProjectEditHook
{
public:
    /** Builds the shared pronouncing dictionary `sCMUDic` from the embedded resource, replacing what was there. */
    QoBetaExtension();
    /** Detaches as terminate() would when the host never called it. */
    ~QoBetaExtension() override;

    /** The id of the service class in the module's factory. */
    using ClassId = InterfaceId<0x849FAA1D, 0x75924EDC, 0x8C14DEB3, 0xBE046974>;

    /** The factory's create function: a new object (reference count 1) as its IPluginBase; null on failure. */
    static FUnknown* PLUGIN_API newInstance (void* context);

    OBJ_METHODS (QoBetaExtension, FObject)
    REFCOUNT_METHODS (FObject)
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;

    // IPluginBase
    tresult PLUGIN_API initialize (FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // IProjectNotification3
    tresult PLUGIN_API projectAdded (IProject* project) override;
    tresult PLUGIN_API projectRemoved (IProject* project) override;
    tresult PLUGIN_API canProjectClose (IProject* project) override;
    void PLUGIN_API notifyProjectMessage (IProject* project, int32 messageCode) override;

    // IProjectEditHook
    tresult PLUGIN_API onProjectEdit (IProject* project, IProjectEdit2* edit) override;

    //==============================================================================
    // The note cache after the host undid or redid a step.

    /** Sets the lyrics of the edit record's notes in the first cached list that holds its first note. */
    void updateForUndoRedo (const EditInfo& info, bool undo);
    /** Puts changed notes back at their positions (insert) or removes them from the track's cached list. */
    void updateLastNoteMapByDiff (IProjectObject* track, const std::vector<IndexedNote>& changed, bool insert);

    //==============================================================================
    // The project scan.

    /** Walks the object's subtree: recognised instrument tracks are appended to `found` and snapshot on first
        sight, scanned otherwise. With an edit, each scanned track that changed gets one edit step. */
    void checkSKITrackObject (IProject* project, IProjectEdit2* edit, FUnknownPtr<IProjectObject> object,
                              std::vector<ITrack2*>& found);
    /** First snapshot of a track's notes. */
    void createTrackNoteInfo (IProject* project, FUnknownPtr<IProjectObject> track);
    /** Forgets every cached track that is not in `found`. */
    void removeUnavailableNoteList (const std::vector<ITrack2*>& found);
    /** Reads one event; false when it is not a note. */
    static bool readNoteEvent (IProjectObject* event, IPartContext* context, NoteInfo& info);

    using NoteMap = std::map<ITrack2*, std::vector<NoteInfo>>;
    const NoteMap& getLastNoteMap() const noexcept { return lastNoteMap; }

private:
    void scanProject (IProject* project, IProjectEdit2* edit);
    void scanTrack (IProject* project, IProjectEdit2* edit, IProjectObject& trackObject, ITrack2* track);
    void detach() noexcept;

    IHostClasses* hostClasses = nullptr;                 // one reference held
    IProjectInformation* projectInformation = nullptr;   // one reference held
    NoteMap lastNoteMap;                                 // keys hold no reference
};

/** The extension object that was last initialised; null when none is. */
extern QoBetaExtension* liveExtension;

/** True when a track's instrument slot holds a plug-in whose edit controller answers IJUCESKIVST3Private. */
bool isInstrumentTrack (IProjectObject& instrument);
}   // namespace Steinberg
