#pragma once
// A fake host project for tests of the extension and the instrument's host bridge: folders, tracks whose device
// tree holds "Slot" nodes with plug-ins, edit controllers that answer the private bridge interface or not, parts,
// notes with attributes and marks, the host classes with their project information, and an edit that records the
// steps added to it. Every object counts references: releasing more than was taken, or keeping a reference when
// the project goes, fails the running test with the object's name. Objects are kept until the project goes, so a
// call on an over-released object is reported instead of touching freed memory (a benchmark may have handed-out
// objects freed at their last release instead). Each operation reached through a host table records its name in
// lastCall().
#include "extension/platform/HostInterfaces.h"
#include "extension/platform/IJUCESKIVST3Private.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qotest::fakehost
{
using namespace Steinberg;

class FakeHostProject;

/** Reference counting shared by every fake object. Objects the project keeps hold one reference of the project's
    own; objects handed out to a caller (iterators, contexts, copies of owned values) start with the caller's. */
class Counted
{
public:
    Counted (FakeHostProject& owner, std::string name, int ownReferences = 1);
    virtual ~Counted() = default;

    uint32 countedAddRef();
    uint32 countedRelease();
    /** References beyond the project's own. */
    int heldReferences() const noexcept { return references - ownReferences; }
    const std::string& getName() const noexcept { return name; }
    /** Records an operation reached through a host table; fails the test when the object was already let go. */
    void record (const char* operation);

protected:
    FakeHostProject& owner;

private:
    std::string name;
    int ownReferences;
    int references;
};

#define QO_FAKE_FUNKNOWN                                                                                               \
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;                                           \
    uint32 PLUGIN_API addRef() override                                                                                \
    {                                                                                                                  \
        return countedAddRef();                                                                                        \
    }                                                                                                                  \
    uint32 PLUGIN_API release() override                                                                               \
    {                                                                                                                  \
        return countedRelease();                                                                                       \
    }

/** A plain counted object, for attribute values that hold objects. */
class FakeUnknown : public FUnknown, public Counted
{
public:
    using Counted::Counted;
    QO_FAKE_FUNKNOWN
};

/** An edit controller in an instrument slot; answers IJUCESKIVST3Private when asked to, with its processor. */
class FakeEditController : public IJUCESKIVST3Private, public Counted
{
public:
    FakeEditController (FakeHostProject& owner, std::string name, bool answersPrivate, juce::AudioProcessor* processor);
    QO_FAKE_FUNKNOWN
    juce::AudioProcessor* PLUGIN_API getAudioProcessor() override;

    bool answersPrivate;
    juce::AudioProcessor* processor;
    int privateQueries = 0;
};

/** A node of a track's device tree; a plug-in node answers IVstPlugEditControllerAccess. */
class FakeDeviceNode : public IDeviceNode, public VstPlugDevice::IVstPlugEditControllerAccess, public Counted
{
public:
    FakeDeviceNode (FakeHostProject& owner, std::string name);
    QO_FAKE_FUNKNOWN
    const char8* PLUGIN_API getName() override;
    int32 PLUGIN_API countChildren() override;
    IDeviceNode* PLUGIN_API getChild (int32 index) override;
    FUnknown* PLUGIN_API getEditController() override;

    std::string nodeName;
    std::vector<FakeDeviceNode*> children;   // null entries allowed
    bool answersControllerAccess = false;
    FUnknown* controller = nullptr;
};

/** One value of a note attribute as the fake host keeps it. */
struct FakeAttribute
{
    uint16 type = FVariant::kString16;   // kString16, kString8 or kObject
    bool owned = false;                  // hand the reader a copy it must free
    std::u16string text;
    std::string text8;
    FakeUnknown* object = nullptr;
};

/** A project object: the root, a folder, a track, a part or a note event, by its types and the interfaces it
    answers. */
class FakeNode : public IProjectObject, public ITrack2, public IMidiEvent, public IMidiNoteEvent, public Counted
{
public:
    FakeNode (FakeHostProject& owner, std::string name);
    QO_FAKE_FUNKNOWN

    // IProjectObject
    bool PLUGIN_API isType (const char8* typeName) override;
    bool PLUGIN_API isMarked() override;
    double PLUGIN_API getFirstTime (IPartContext* context) override;
    double PLUGIN_API getSecondTime (IPartContext* context) override;
    IObjectIterator* PLUGIN_API createChildIterator() override;
    // ITrack2
    IDeviceNode* PLUGIN_API getDeviceNode() override;
    // IMidiEvent
    int32 PLUGIN_API getPitch() override;
    // IMidiNoteEvent
    tresult PLUGIN_API setAttribute (const char8* name, const FVariant& value, int32 optionA, int32 optionB) override;
    tresult PLUGIN_API getAttribute (const char8* name, FVariant& value) override;

    /** The text of a UTF-16 attribute as UTF-8; nullopt when the note has none. */
    std::optional<std::string> attribute (const std::string& name) const;
    void setText (const std::string& name, const std::u16string& text, bool owned = false);
    void setLyrics (const std::string& utf8Text);

    std::vector<std::string> types;
    FakeNode* parent = nullptr;
    std::vector<FakeNode*> children;   // null entries allowed
    bool hasIterator = true;
    bool answersProjectObject = true, answersTrack = false, answersMidiEvent = false, answersNoteEvent = false;
    bool marked = false;
    bool throwsOnTypeQuery = false;   // isType throws, as a failing allocation inside a call would
    double first = 0.0, second = 0.0;
    int32 pitch = 0;
    FakeDeviceNode* deviceNode = nullptr;
    std::map<std::string, FakeAttribute> attributes;
    /** Options of the last setAttribute call. */
    int32 lastOptionA = -1, lastOptionB = -1;
    int attributeWrites = 0;
};

/** The host's project: answers IProjectObject with its root; keeps registered storage notifications. */
class FakeProject : public IProject, public Counted
{
public:
    FakeProject (FakeHostProject& owner, std::string name, FakeNode& root);
    QO_FAKE_FUNKNOWN
    IPartContext* PLUGIN_API createObjectContext (IProjectObject* object) override;
    tresult PLUGIN_API addStorageNotification (IProjectStorageNotification* notification) override;
    tresult PLUGIN_API removeStorageNotification (IProjectStorageNotification* notification) override;

    FakeNode& root;
    bool answersRoot = true;
    bool holdsRegistrations = true;   // a registered notification holds one reference
    std::vector<IProjectStorageNotification*> storageNotifications;
};

/** The host's list of projects, with its registered project notifications. */
class FakeProjectInformation : public IProjectInformation, public Counted
{
public:
    using Counted::Counted;
    QO_FAKE_FUNKNOWN
    int32 PLUGIN_API countProjects() override;
    IProject* PLUGIN_API getProject (int32 index) override;
    IProject* PLUGIN_API getCurrentProject() override;
    tresult PLUGIN_API addProjectNotification (IProjectNotification* notification) override;
    tresult PLUGIN_API removeProjectNotification (IProjectNotification* notification) override;

    std::vector<FakeProject*> projects;
    FakeProject* currentProject = nullptr;
    bool holdsRegistrations = true;   // a registered notification holds one reference
    std::vector<IProjectNotification*> notifications;
};

/** The host's classes; gives the project information unless told not to. */
class FakeHostClasses : public IHostClasses, public Counted
{
public:
    FakeHostClasses (FakeHostProject& owner, std::string name, FakeProjectInformation& information);
    QO_FAKE_FUNKNOWN
    tresult PLUGIN_API getHostInterface (const TUID iid, void** obj) override;

    FakeProjectInformation& information;
    bool givesProjectInformation = true;
};

/** The context a host passes to initialize(): answers IHostClasses unless told not to. */
class FakeHostContext : public FUnknown, public Counted
{
public:
    FakeHostContext (FakeHostProject& owner, std::string name, FakeHostClasses& classes);
    QO_FAKE_FUNKNOWN

    FakeHostClasses& classes;
    bool answersHostClasses = true;
};

/** The host's current edit: keeps every step added to it (one reference each) and performs it when added. */
class FakeEdit : public IProjectEdit2, public Counted
{
public:
    using Counted::Counted;
    QO_FAKE_FUNKNOWN
    tresult PLUGIN_API addStep (IEditStep* step) override;

    void undo (std::size_t index);
    void redo (std::size_t index);
    void releaseSteps();

    std::vector<IEditStep*> steps;
    bool performOnAdd = true;
};

/** Receives the objects of an edit step. */
class FakeCollector : public IObjectCollector, public Counted
{
public:
    using Counted::Counted;
    QO_FAKE_FUNKNOWN
    tresult PLUGIN_API addObject (IProjectObject* object) override;

    std::vector<IProjectObject*> objects;
};

/** The whole fake: builds the project tree and checks every reference when it goes. */
class FakeHostProject
{
public:
    FakeHostProject();
    ~FakeHostProject();
    FakeHostProject (const FakeHostProject&) = delete;
    FakeHostProject& operator= (const FakeHostProject&) = delete;

    FakeNode& root() noexcept { return *rootNode; }
    FakeProject& project() noexcept { return *projectObject; }
    FakeProjectInformation& information() noexcept { return *projectInformation; }
    FakeHostClasses& hostClasses() noexcept { return *classes; }
    FakeHostContext& hostContext() noexcept { return *context; }
    FakeEdit& edit() noexcept { return *currentEdit; }

    FakeNode& addFolder (FakeNode& parent, const std::string& name);
    /** A track of types "instrument" and "track" with a device node; `slotController` (may be null) goes into a
        "Slot" node's one plug-in child. */
    FakeNode& addTrack (FakeNode& parent, const std::string& name, FakeEditController* slotController);
    FakeNode& addPart (FakeNode& track, double start, double end, bool midi = true);
    FakeNode& addNote (FakeNode& part, double start, double end, int32 pitch, std::optional<std::string> lyrics = {},
                       bool marked = false);
    /** A child that is neither folder, track nor part. */
    FakeNode& addOther (FakeNode& parent, const std::string& name);
    FakeEditController& addController (const std::string& name, bool answersPrivate,
                                       juce::AudioProcessor* processor = nullptr);
    FakeDeviceNode& addDeviceNode (FakeDeviceNode& parent, const std::string& name);
    FakeUnknown& addUnknown (const std::string& name);
    FakeProject& addProject (const std::string& name);
    FakeCollector& addCollector();

    /** Lyrics of the notes under a node, in reading order (parts' notes, depth first); "<none>" for a note without
        the attribute. */
    std::vector<std::string> lyricsUnder (FakeNode& node) const;

    // Used by the fake objects.
    template <typename T, typename... Args>
    T& make (Args&&... args)
    {
        auto object = std::make_unique<T> (*this, std::forward<Args> (args)...);
        auto& result = *object;
        objects.emplace (&result, std::move (object));
        return result;
    }
    void setLastCall (const char* operation) noexcept { lastCallName = operation; }
    std::string lastCall() const { return lastCallName; }
    void clearLastCall() noexcept { lastCallName = ""; }
    /** Called by a handed-out object at its last release: frees it when freeReleasedObjects is set. */
    void letGo (Counted& object);

    /** Free iterators and contexts at their last release, for long runs; reports no call on freed objects. */
    bool freeReleasedObjects = false;

    /** Fails the running test for every object that still holds references beyond the project's own. */
    void expectBalanced() const;

private:
    std::unordered_map<const Counted*, std::unique_ptr<Counted>> objects;
    FakeNode* rootNode = nullptr;
    FakeProject* projectObject = nullptr;
    FakeProjectInformation* projectInformation = nullptr;
    FakeHostClasses* classes = nullptr;
    FakeHostContext* context = nullptr;
    FakeEdit* currentEdit = nullptr;
    const char* lastCallName = "";
};

/** The context object a FakeProject hands out. */
class FakeContext : public IPartContext, public Counted
{
public:
    FakeContext (FakeHostProject& owner, std::string name, FakeNode* object);
    QO_FAKE_FUNKNOWN

    FakeNode* object;
};

/** An iterator over a node's children. */
class FakeIterator : public IObjectIterator, public Counted
{
public:
    FakeIterator (FakeHostProject& owner, std::string name, FakeNode& node);
    QO_FAKE_FUNKNOWN
    IProjectObject* PLUGIN_API next() override;
    bool PLUGIN_API isDone() override;

private:
    FakeNode& node;
    std::size_t position = 0;
};
}   // namespace qotest::fakehost
