#pragma once
// The host's project-extension interfaces, declared once for the extension module and the instrument's host
// bridge. Each is reached only through its table of operations: the virtual functions below are declared in the
// order of the host's table (slots 0 to 2 are FUnknown's queryInterface, addRef and release), and a slot that
// this system never calls keeps its place with a placeholder, so every used operation sits at its slot. A
// result of 0 (kResultOk) means success. Objects the host hands out are borrowed (no reference added) unless a
// comment says the caller holds one reference.
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/fvariant.h>

#include <cstddef>
#include <cstring>

namespace Steinberg
{
/** An interface id: the 16 bytes the host compares, given as four 32-bit words whose big-endian bytes they are
    (the byte order of ids on this platform). Interfaces name it `IID`, which FUnknownPtr and getTUID use. */
template <uint32 word1, uint32 word2, uint32 word3, uint32 word4>
struct InterfaceId
{
    static const TUID& toTUID() noexcept
    {
        static constexpr TUID id = INLINE_UID (word1, word2, word3, word4);
        return id;
    }
};

/** True when two ids hold the same 16 bytes. */
inline bool sameInterfaceId (const TUID a, const TUID b) noexcept
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

// A slot of a host table that this system never calls. In an interface the module implements, the host may call
// it: it does nothing and reports success.
#define QO_RESERVED_SLOT(n)                                                                                            \
    virtual ::Steinberg::tresult PLUGIN_API reservedSlot##n()                                                          \
    {                                                                                                                  \
        return ::Steinberg::kResultOk;                                                                                 \
    }

class IProject;
class IProjectObject;
class IProjectStorageNotification;
class IProjectNotification;
class IEditStep;

/** The context a project object gives its children's time values in (from IProject::createObjectContext). */
class IPartContext : public FUnknown
{
};

/** Iterates the children of a project object. */
class IObjectIterator : public FUnknown
{
public:
    /** 3: the next child, no reference added; may be null. */
    virtual IProjectObject* PLUGIN_API next() = 0;
    /** 4: true when no child is left. */
    virtual bool PLUGIN_API isDone() = 0;
};

/** An object of the host project: the root, folders, tracks, parts and note events. */
class IProjectObject : public FUnknown
{
public:
    /** 3: true when the object is of the named type ("folder", "instrument", "track", "midi", "part"). */
    virtual bool PLUGIN_API isType (const char8* typeName) = 0;
    QO_RESERVED_SLOT (4)
    QO_RESERVED_SLOT (5)
    QO_RESERVED_SLOT (6)
    QO_RESERVED_SLOT (7)
    QO_RESERVED_SLOT (8)
    QO_RESERVED_SLOT (9)
    QO_RESERVED_SLOT (10)
    QO_RESERVED_SLOT (11)
    /** 12: true when the object (a note) is marked. */
    virtual bool PLUGIN_API isMarked() = 0;
    QO_RESERVED_SLOT (13)
    QO_RESERVED_SLOT (14)
    QO_RESERVED_SLOT (15)
    QO_RESERVED_SLOT (16)
    QO_RESERVED_SLOT (17)
    QO_RESERVED_SLOT (18)
    QO_RESERVED_SLOT (19)
    /** 20: the object's first time value in the context of its parent. */
    virtual double PLUGIN_API getFirstTime (IPartContext* context) = 0;
    QO_RESERVED_SLOT (21)
    QO_RESERVED_SLOT (22)
    QO_RESERVED_SLOT (23)
    /** 24: the object's second time value in the context of its parent. */
    virtual double PLUGIN_API getSecondTime (IPartContext* context) = 0;
    QO_RESERVED_SLOT (25)
    QO_RESERVED_SLOT (26)
    QO_RESERVED_SLOT (27)
    /** 28: an iterator over the children; the caller holds one reference. Null when there is none. */
    virtual IObjectIterator* PLUGIN_API createChildIterator() = 0;

    using IID = InterfaceId<0x7A6F999F, 0xBDBC4BCC, 0xAC403DAB, 0xACE8A171>;
};

/** A project open in the host. Answers IProjectObject with its root object. */
class IProject : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)
    QO_RESERVED_SLOT (4)
    QO_RESERVED_SLOT (5)
    QO_RESERVED_SLOT (6)
    QO_RESERVED_SLOT (7)
    QO_RESERVED_SLOT (8)
    QO_RESERVED_SLOT (9)
    QO_RESERVED_SLOT (10)
    QO_RESERVED_SLOT (11)
    QO_RESERVED_SLOT (12)
    QO_RESERVED_SLOT (13)
    QO_RESERVED_SLOT (14)
    QO_RESERVED_SLOT (15)
    /** 16: the context for the time values of the object's children; the caller holds one reference. */
    virtual IPartContext* PLUGIN_API createObjectContext (IProjectObject* object) = 0;
    QO_RESERVED_SLOT (17)
    QO_RESERVED_SLOT (18)
    /** 19: registers a storage notification with the project. */
    virtual tresult PLUGIN_API addStorageNotification (IProjectStorageNotification* notification) = 0;
    /** 20: unregisters it. */
    virtual tresult PLUGIN_API removeStorageNotification (IProjectStorageNotification* notification) = 0;
};

/** The host's list of open projects. */
class IProjectInformation : public FUnknown
{
public:
    /** 3: the number of open projects. */
    virtual int32 PLUGIN_API countProjects() = 0;
    /** 4: the project at an index, borrowed; may be null. */
    virtual IProject* PLUGIN_API getProject (int32 index) = 0;
    /** 5: the current project, borrowed; may be null. */
    virtual IProject* PLUGIN_API getCurrentProject() = 0;
    /** 6: registers a project notification. */
    virtual tresult PLUGIN_API addProjectNotification (IProjectNotification* notification) = 0;
    /** 7: unregisters it. */
    virtual tresult PLUGIN_API removeProjectNotification (IProjectNotification* notification) = 0;

    using IID = InterfaceId<0x3D7C2813, 0x8ABF4AAE, 0xA23A11BF, 0x37214C36>;
};

/** The host's class access, found in the context the host passes to a plug-in. */
class IHostClasses : public FUnknown
{
public:
    /** 3: an interface of the host by id; on success the caller holds one reference. */
    virtual tresult PLUGIN_API getHostInterface (const TUID iid, void** obj) = 0;

    using IID = InterfaceId<0xEEC89683, 0x80DB4336, 0x9177273E, 0x138A763B>;
};

/** Project notifications, implemented by the extension. */
class IProjectNotification : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)
    QO_RESERVED_SLOT (4)
    /** 5: a project was opened. */
    virtual tresult PLUGIN_API projectAdded (IProject* project) = 0;
    /** 6: a project is closing. */
    virtual tresult PLUGIN_API projectRemoved (IProject* project) = 0;
    /** 7: 0 lets the project close. */
    virtual tresult PLUGIN_API canProjectClose (IProject* project) = 0;

    using IID = InterfaceId<0x98F69AC5, 0x578D4A22, 0xB8E02781, 0xC06CFF25>;
};

class IProjectNotification2 : public IProjectNotification
{
public:
    QO_RESERVED_SLOT (8)

    using IID = InterfaceId<0x7A43C28E, 0xBAC248D1, 0xB72D1AA2, 0x20FEBF10>;
};

class IProjectNotification3 : public IProjectNotification2
{
public:
    /** 9: something in the project changed; the code says what. */
    virtual void PLUGIN_API notifyProjectMessage (IProject* project, int32 messageCode) = 0;

    using IID = InterfaceId<0x04A1D438, 0x482A4D8C, 0x8CA76ED5, 0x0640A914>;
};

/** Storage notifications of one project, implemented by the extension. */
class IProjectStorageNotification : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)

    using IID = InterfaceId<0xD361D332, 0x604A4DF7, 0x83B17B91, 0xA35184DB>;
};

/** The host's current edit, to which undoable steps are added. */
class IProjectEdit2 : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)
    QO_RESERVED_SLOT (4)
    QO_RESERVED_SLOT (5)
    QO_RESERVED_SLOT (6)
    QO_RESERVED_SLOT (7)
    QO_RESERVED_SLOT (8)
    QO_RESERVED_SLOT (9)
    QO_RESERVED_SLOT (10)
    QO_RESERVED_SLOT (11)
    QO_RESERVED_SLOT (12)
    /** 13: adds a step to the edit; the host takes its own reference. */
    virtual tresult PLUGIN_API addStep (IEditStep* step) = 0;
};

/** Called on every edit of a project, implemented by the extension. */
class IProjectEditHook : public FUnknown
{
public:
    /** 3: the project was edited; steps may be added to the edit. */
    virtual tresult PLUGIN_API onProjectEdit (IProject* project, IProjectEdit2* edit) = 0;

    using IID = InterfaceId<0xEDC5AF8F, 0xAABD46E8, 0xB86839CF, 0xE14CAB1F>;
};

/** Receives the objects an edit step touches. */
class IObjectCollector : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)
    QO_RESERVED_SLOT (4)
    /** 5: one object the step touches. */
    virtual tresult PLUGIN_API addObject (IProjectObject* object) = 0;
};

/** An undoable step kept in the host's undo history, implemented by the extension. */
class IEditStep : public FUnknown
{
public:
    /** 3 */
    virtual tresult PLUGIN_API performStep() = 0;
    /** 4 */
    virtual void PLUGIN_API undoStep() = 0;
    /** 5 */
    virtual void PLUGIN_API redoStep() = 0;
    /** 6 */
    virtual tresult PLUGIN_API collectObjects (IObjectCollector* collector) = 0;

    using IID = InterfaceId<0xAC4023C3, 0x75754B3C, 0xBF817013, 0x8CBD8C05>;
};

/** A node of a track's device tree; an instrument slot is a node named "Slot" whose one child holds the plug-in. */
class IDeviceNode : public FUnknown
{
public:
    /** 3: the node's name, zero-terminated. */
    virtual const char8* PLUGIN_API getName() = 0;
    QO_RESERVED_SLOT (4)
    QO_RESERVED_SLOT (5)
    QO_RESERVED_SLOT (6)
    QO_RESERVED_SLOT (7)
    QO_RESERVED_SLOT (8)
    QO_RESERVED_SLOT (9)
    /** 10: the number of child nodes. */
    virtual int32 PLUGIN_API countChildren() = 0;
    /** 11: a child node, borrowed; may be null. */
    virtual IDeviceNode* PLUGIN_API getChild (int32 index) = 0;
};

/** A track of the host project. */
class ITrack2 : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)
    QO_RESERVED_SLOT (4)
    QO_RESERVED_SLOT (5)
    QO_RESERVED_SLOT (6)
    /** 7: the track's device node, borrowed; may be null. */
    virtual IDeviceNode* PLUGIN_API getDeviceNode() = 0;

    using IID = InterfaceId<0x7849F17E, 0x121249B2, 0x82F62425, 0xBACC5E5A>;
};

namespace VstPlugDevice
{
/** Answered by a device node that holds a plug-in. */
class IVstPlugEditControllerAccess : public FUnknown
{
public:
    /** 3: the plug-in's edit controller, borrowed; may be null. */
    virtual FUnknown* PLUGIN_API getEditController() = 0;

    using IID = InterfaceId<0x0742C1BD, 0xA6B44FFA, 0xAB838ED1, 0x20A7D895>;
};
}   // namespace VstPlugDevice

/** A MIDI event of a part. */
class IMidiEvent : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)
    QO_RESERVED_SLOT (4)
    QO_RESERVED_SLOT (5)
    /** 6: the note number. */
    virtual int32 PLUGIN_API getPitch() = 0;

    using IID = InterfaceId<0x280D584E, 0x88EF43EC, 0x908F7C22, 0xAE6994FB>;
};

/** A note event with named attributes ("lyrics", "phoneme"). Attribute values are 16-byte variants: type flags,
    then the value (FVariant's layout). */
class IMidiNoteEvent : public FUnknown
{
public:
    QO_RESERVED_SLOT (3)
    QO_RESERVED_SLOT (4)
    /** 5: sets an attribute; both options are passed as 0. */
    virtual tresult PLUGIN_API setAttribute (const char8* name, const FVariant& value, int32 optionA,
                                             int32 optionB) = 0;
    /** 6: reads an attribute; 0 when the note has it. A value the variant owns (FVariant::kOwner) is the
        reader's to free, which the variant's destructor does. */
    virtual tresult PLUGIN_API getAttribute (const char8* name, FVariant& value) = 0;

    using IID = InterfaceId<0xEDB0D1BA, 0x2E3248D9, 0x822B3DC0, 0x696428C9>;
};

static_assert (sizeof (FVariant) == 16 && offsetof (FVariant, intValue) == 8, "the host's variant layout");
static_assert (FVariant::kString8 == 4 && FVariant::kObject == 8 && FVariant::kOwner == 16 && FVariant::kString16 == 32,
               "the host's variant type flags");
}   // namespace Steinberg
