/*
 * Plays a host application's project in memory so that tests can run code against its interfaces.
 * From the host context a caller queries its way to the project information, then to projects,
 * their root nodes and the tracks, parts and notes below. FakeHostProject makes the objects and
 * keeps them in one map, while the tree's links are plain pointers that take no reference. Calls
 * on the interfaces, apart from queries and reference counting, go through Counted::record, which
 * notes the last call and fails the test if the object was already released. Fields on the fakes
 * let a test withhold an interface or a value.
 */
#include "tests/support/FakeHostProject.h"

#include "extension/platform/HostText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qotest::fakehost
{
namespace
{
// FUnknown's id, spelt out so the fake needs no object file of the SDK.
using FUnknownId = InterfaceId<0x00000000, 0x00000000, 0xC0000000, 0x00000046>;

template <typename Interface>
bool is (const TUID iid)
{
    return sameInterfaceId (iid, Interface::IID::toTUID());
}

bool isUnknown (const TUID iid)
{
    return sameInterfaceId (iid, FUnknownId::toTUID());
}

// Takes the reference that the querier must later release. Face has to be the exact interface
// asked for, because the pointer is stored as void* and the reader casts it straight back. With
// several base interfaces, a pointer to the wrong one would call through the wrong table.
template <typename Face>
tresult give (Face* face, void** obj)
{
    face->addRef();
    *obj = face;
    return kResultOk;
}

// Clears the output as well, so a caller that ignores the result finds null and not a leftover
// pointer.
tresult refuse (void** obj)
{
    *obj = nullptr;
    return kNoInterface;
}

// Starts at the parent, so a node is not its own ancestor. For a note in a part on a track, both
// the part and the track qualify. A null node or a null ancestor gives false.
bool isAncestor (const FakeNode* ancestor, const FakeNode* node)
{
    for (auto* p = node != nullptr ? node->parent : nullptr; p != nullptr; p = p->parent)
        if (p == ancestor)
            return true;
    return false;
}
}   // namespace

//==============================================================================
Counted::Counted (FakeHostProject& o, std::string n, int own)
    : owner (o)
    , name (std::move (n))
    , ownReferences (own)
    , references (1)
{
}

uint32 Counted::countedAddRef()
{
    // The failure is only reported. The count still rises and the test runs on.
    if (references <= 0)
        ADD_FAILURE() << "addRef on " << name << " after its last reference was released";
    return static_cast<uint32> (++references);
}

// ownReferences is the share that belongs to the fake itself and that callers must not release.
// With a share of 1 and a count of 1, a release is reported and the count stays at 1. With a share
// of 0, as contexts and iterators have, the same release brings the count to 0 and lets the object
// go.
uint32 Counted::countedRelease()
{
    if (references <= ownReferences)
    {
        ADD_FAILURE() << name << " released more often than it was referenced";
        return static_cast<uint32> (references);
    }
    // Kept in a local because letGo may destroy this object, after which the member can no longer
    // be read.
    const auto remaining = --references;
    if (remaining == 0)
        owner.letGo (*this);   // may free this object
    return static_cast<uint32> (remaining);
}

// A late call can only be noticed while the object still exists, so this check depends on
// freeReleasedObjects being off. With it on, the released object is gone from the map.
void Counted::record (const char* operation)
{
    if (references <= 0)
        ADD_FAILURE() << operation << " called on " << name << " after its last reference was released";
    owner.setLastCall (operation);
}

tresult PLUGIN_API FakeUnknown::queryInterface (const TUID iid, void** obj)
{
    return isUnknown (iid) ? give (static_cast<FUnknown*> (this), obj) : refuse (obj);
}

//==============================================================================
FakeEditController::FakeEditController (FakeHostProject& o, std::string n, bool answers, juce::AudioProcessor* p)
    : Counted (o, std::move (n))
    , answersPrivate (answers)
    , processor (p)
{
}

tresult PLUGIN_API FakeEditController::queryInterface (const TUID iid, void** obj)
{
    if (isUnknown (iid))
        return give (static_cast<FUnknown*> (this), obj);
    if (is<IJUCESKIVST3Private> (iid))
    {
        // Counted before the answer is chosen, so refused queries count as well.
        ++privateQueries;
        return answersPrivate ? give (static_cast<IJUCESKIVST3Private*> (this), obj) : refuse (obj);
    }
    return refuse (obj);
}

juce::AudioProcessor* PLUGIN_API FakeEditController::getAudioProcessor()
{
    record ("IJUCESKIVST3Private::getAudioProcessor");
    return processor;
}

//==============================================================================
FakeDeviceNode::FakeDeviceNode (FakeHostProject& o, std::string n)
    : Counted (o, n)
    , nodeName (std::move (n))
{
}

tresult PLUGIN_API FakeDeviceNode::queryInterface (const TUID iid, void** obj)
{
    // Goes through the same base at each query, so the FUnknown pointer stays the same for one
    // object, as COM-style identity comparison needs. The id of IDeviceNode itself is refused
    // here; callers get that interface from getDeviceNode and getChild.
    if (isUnknown (iid))
        return give (static_cast<IDeviceNode*> (this), obj);
    if (is<VstPlugDevice::IVstPlugEditControllerAccess> (iid) && answersControllerAccess)
        return give (static_cast<VstPlugDevice::IVstPlugEditControllerAccess*> (this), obj);
    return refuse (obj);
}

const char8* PLUGIN_API FakeDeviceNode::getName()
{
    record ("IDeviceNode::getName");
    return nodeName.c_str();
}

int32 PLUGIN_API FakeDeviceNode::countChildren()
{
    record ("IDeviceNode::countChildren");
    return static_cast<int32> (children.size());
}

IDeviceNode* PLUGIN_API FakeDeviceNode::getChild (int32 index)
{
    record ("IDeviceNode::getChild");
    if (index < 0 || static_cast<std::size_t> (index) >= children.size())
        return nullptr;
    // Lent without an added reference, so the caller must not release it unless it adds its own.
    return children[static_cast<std::size_t> (index)];
}

// Lends the controller without adding a reference, and returns null for a node that has none, such
// as the slot addTrack builds.
FUnknown* PLUGIN_API FakeDeviceNode::getEditController()
{
    record ("IVstPlugEditControllerAccess::getEditController");
    return controller;
}

//==============================================================================
FakeNode::FakeNode (FakeHostProject& o, std::string n)
    : Counted (o, std::move (n))
{
}

// One class stands for folders, tracks, parts and notes, and the flags decide which it appears to
// be. addTrack turns on answersTrack, and addNote turns on both event interfaces. FUnknown is
// answered whatever the flags say.
tresult PLUGIN_API FakeNode::queryInterface (const TUID iid, void** obj)
{
    if (isUnknown (iid))
        return give (static_cast<IProjectObject*> (this), obj);
    if (is<IProjectObject> (iid) && answersProjectObject)
        return give (static_cast<IProjectObject*> (this), obj);
    if (is<ITrack2> (iid) && answersTrack)
        return give (static_cast<ITrack2*> (this), obj);
    if (is<IMidiEvent> (iid) && answersMidiEvent)
        return give (static_cast<IMidiEvent*> (this), obj);
    if (is<IMidiNoteEvent> (iid) && answersNoteEvent)
        return give (static_cast<IMidiNoteEvent*> (this), obj);
    return refuse (obj);
}

bool PLUGIN_API FakeNode::isType (const char8* typeName)
{
    record ("IProjectObject::isType");
    // Lets a test see how its code copes with an exception coming out of a host call. It is thrown
    // after the record, so the last call still names this method.
    if (throwsOnTypeQuery)
        throw std::runtime_error ("type query failed");
    // Compares whole names, case included. A node from addTrack matches both "instrument" and
    // "track" but not "Track".
    return typeName != nullptr && std::find (types.begin(), types.end(), typeName) != types.end();
}

bool PLUGIN_API FakeNode::isMarked()
{
    record ("IProjectObject::isMarked");
    return marked;
}

namespace
{
// Checks that a time is asked in a live context made for one of the node's parents. For a note,
// the context of its part or its track passes, while that of the note itself or of a neighbouring
// part fails. Failures are reported without stopping the call, so the caller still gets its time.
void checkContext (const FakeNode& node, IPartContext* context)
{
    auto* fake = dynamic_cast<FakeContext*> (context);
    // A null context and one of a foreign class both end here, since dynamic_cast gives null for
    // either.
    if (fake == nullptr)
    {
        ADD_FAILURE() << "a time value of " << node.getName() << " was asked without a context of the project";
        return;
    }
    if (fake->heldReferences() <= 0)
        ADD_FAILURE() << "a time value of " << node.getName() << " was asked in a released context";
    if (! isAncestor (fake->object, &node))
        ADD_FAILURE() << "a time value of " << node.getName() << " was asked in the context of "
                      << (fake->object != nullptr ? fake->object->getName() : "nothing")
                      << ", which is not one of its parents";
}
}   // namespace

double PLUGIN_API FakeNode::getFirstTime (IPartContext* context)
{
    record ("IProjectObject::getFirstTime");
    checkContext (*this, context);
    // The stored number is returned unchanged whichever context is given; the context is only
    // checked. addPart and addNote keep the start here and the end in second.
    return first;
}

double PLUGIN_API FakeNode::getSecondTime (IPartContext* context)
{
    record ("IProjectObject::getSecondTime");
    checkContext (*this, context);
    return second;
}

IObjectIterator* PLUGIN_API FakeNode::createChildIterator()
{
    record ("IProjectObject::createChildIterator");
    if (! hasIterator)
        return nullptr;
    // Each call makes a new iterator at the first child. Its share is 0, so the one reference it
    // is born with belongs to the caller, who must release it.
    return &owner.make<FakeIterator> (getName() + " iterator", *this);
}

IDeviceNode* PLUGIN_API FakeNode::getDeviceNode()
{
    record ("ITrack2::getDeviceNode");
    return deviceNode;
}

int32 PLUGIN_API FakeNode::getPitch()
{
    record ("IMidiEvent::getPitch");
    return pitch;
}

tresult PLUGIN_API FakeNode::setAttribute (const char8* name, const FVariant& value, int32 optionA, int32 optionB)
{
    record ("IMidiNoteEvent::setAttribute");
    // The options and the write count are noted before the arguments are checked, so a rejected
    // write shows up in them too.
    lastOptionA = optionA;
    lastOptionB = optionB;
    ++attributeWrites;
    // The type is a set of flags, so it is tested with a mask. Text that also carries kOwner is
    // accepted.
    if (name == nullptr || (value.type & FVariant::kString16) == 0 || value.string16 == nullptr)
        return kInvalidArgument;
    FakeAttribute attribute;
    // Copies the characters, so the caller's buffer need not outlive the call.
    attribute.text = value.string16;
    attributes[name] = attribute;
    return kResultOk;
}

tresult PLUGIN_API FakeNode::getAttribute (const char8* name, FVariant& value)
{
    record ("IMidiNoteEvent::getAttribute");
    // A null name is caught first, because the lookup would otherwise build a std::string from a
    // null pointer.
    const auto found = name != nullptr ? attributes.find (name) : attributes.end();
    if (found == attributes.end())
        return kResultFalse;
    const auto& attribute = found->second;
    // kOwner tells the reader that the value is its own to free or release. Without it, the value
    // is only lent.
    const uint16 owner16 = attribute.owned ? FVariant::kOwner : 0;
    if (attribute.type == FVariant::kString16)
    {
        value.type = FVariant::kString16 | owner16;
        if (attribute.owned)
        {
            // A fresh array for each read, to be freed with delete[]. The extra element holds the
            // terminator: "la" takes three units, two copied and a zero at index 2.
            auto* copy = new char16[attribute.text.size() + 1];
            std::copy (attribute.text.begin(), attribute.text.end(), copy);
            copy[attribute.text.size()] = 0;
            value.string16 = copy;
        }
        else
        {
            // Points into the stored attribute, so it stays valid only until that attribute is
            // written again.
            value.string16 = attribute.text.c_str();
        }
    }
    else if (attribute.type == FVariant::kString8)
    {
        value.type = FVariant::kString8 | owner16;
        if (attribute.owned)
        {
            auto* copy = new char8[attribute.text8.size() + 1];
            // The added one copies the terminator that c_str guarantees.
            std::memcpy (copy, attribute.text8.c_str(), attribute.text8.size() + 1);
            value.string8 = copy;
        }
        else
        {
            value.string8 = attribute.text8.c_str();
        }
    }
    else
    {
        // Whatever is neither kind of text is handed out as an object, and the pointer may be
        // null.
        value.type = FVariant::kObject | owner16;
        value.object = attribute.object;
        if (attribute.owned && attribute.object != nullptr)
            attribute.object->addRef();   // the reader's to release
    }
    return kResultOk;
}

// Lets a test read the stored text without going through the interface, so no call is recorded.
// Missing attributes, 8-bit text and objects all give nullopt.
std::optional<std::string> FakeNode::attribute (const std::string& name) const
{
    const auto found = attributes.find (name);
    if (found == attributes.end() || found->second.type != FVariant::kString16)
        return std::nullopt;
    const auto text = found->second.text;
    return HostText::utf16ToUtf8 (text.c_str());
}

// Writes the map directly, so attributeWrites and the last call keep what the code under test left
// there. The whole attribute is replaced, including the type and ownership it had before.
void FakeNode::setText (const std::string& name, const std::u16string& text, bool owned)
{
    FakeAttribute attribute;
    attribute.text = text;
    attribute.owned = owned;
    attributes[name] = attribute;
}

void FakeNode::setLyrics (const std::string& utf8Text)
{
    setText ("lyrics", HostText::utf8ToUtf16 (utf8Text));
}

//==============================================================================
FakeProject::FakeProject (FakeHostProject& o, std::string n, FakeNode& r)
    : Counted (o, std::move (n))
    , root (r)
{
}

tresult PLUGIN_API FakeProject::queryInterface (const TUID iid, void** obj)
{
    if (isUnknown (iid))
        return give (static_cast<IProject*> (this), obj);
    // Hands out the root node in the project's place, so the reference is counted on the root and
    // must be released through the pointer returned here.
    if (is<IProjectObject> (iid) && answersRoot)
        return give (static_cast<IProjectObject*> (&root), obj);
    return refuse (obj);
}

IPartContext* PLUGIN_API FakeProject::createObjectContext (IProjectObject* object)
{
    record ("IProject::createObjectContext");
    auto* node = dynamic_cast<FakeNode*> (object);
    // Made even for a null or foreign object. Such a context holds no node, and checkContext then
    // reports it when a time is asked. The starting reference is the caller's to release.
    return &owner.make<FakeContext> ("context of " + (node != nullptr ? node->getName() : std::string ("?")), node);
}

tresult PLUGIN_API FakeProject::addStorageNotification (IProjectStorageNotification* notification)
{
    record ("IProject::addStorageNotification");
    if (notification == nullptr)
        return kInvalidArgument;
    // holdsRegistrations must keep its value between adding and removing, or the references taken
    // and released will not match.
    if (holdsRegistrations)
        notification->addRef();
    // Duplicates are kept: a listener added twice is listed twice, and each removal takes out one
    // entry.
    storageNotifications.push_back (notification);
    return kResultOk;
}

tresult PLUGIN_API FakeProject::removeStorageNotification (IProjectStorageNotification* notification)
{
    record ("IProject::removeStorageNotification");
    const auto found = std::find (storageNotifications.begin(), storageNotifications.end(), notification);
    if (found == storageNotifications.end())
        return kResultFalse;
    // Erased before the release, since the release may destroy the listener and the list must not
    // keep a pointer to it.
    storageNotifications.erase (found);
    if (holdsRegistrations)
        notification->release();
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API FakeProjectInformation::queryInterface (const TUID iid, void** obj)
{
    if (isUnknown (iid) || is<IProjectInformation> (iid))
        return give (static_cast<IProjectInformation*> (this), obj);
    return refuse (obj);
}

int32 PLUGIN_API FakeProjectInformation::countProjects()
{
    record ("IProjectInformation::countProjects");
    return static_cast<int32> (projects.size());
}

IProject* PLUGIN_API FakeProjectInformation::getProject (int32 index)
{
    record ("IProjectInformation::getProject");
    if (index < 0 || static_cast<std::size_t> (index) >= projects.size())
        return nullptr;
    // Lent without an added reference, like the result of getCurrentProject.
    return projects[static_cast<std::size_t> (index)];
}

IProject* PLUGIN_API FakeProjectInformation::getCurrentProject()
{
    record ("IProjectInformation::getCurrentProject");
    // Held apart from the project list, so a test can change it, or set it to null, without
    // touching the list.
    return currentProject;
}

// Follows the same rules as the storage notifications of FakeProject: null is refused, duplicates
// are kept, and a reference is taken only when holdsRegistrations is set.
tresult PLUGIN_API FakeProjectInformation::addProjectNotification (IProjectNotification* notification)
{
    record ("IProjectInformation::addProjectNotification");
    if (notification == nullptr)
        return kInvalidArgument;
    if (holdsRegistrations)
        notification->addRef();
    notifications.push_back (notification);
    return kResultOk;
}

tresult PLUGIN_API FakeProjectInformation::removeProjectNotification (IProjectNotification* notification)
{
    record ("IProjectInformation::removeProjectNotification");
    const auto found = std::find (notifications.begin(), notifications.end(), notification);
    if (found == notifications.end())
        return kResultFalse;
    notifications.erase (found);
    if (holdsRegistrations)
        notification->release();
    return kResultOk;
}

//==============================================================================
FakeHostClasses::FakeHostClasses (FakeHostProject& o, std::string n, FakeProjectInformation& i)
    : Counted (o, std::move (n))
    , information (i)
{
}

tresult PLUGIN_API FakeHostClasses::queryInterface (const TUID iid, void** obj)
{
    if (isUnknown (iid) || is<IHostClasses> (iid))
        return give (static_cast<IHostClasses*> (this), obj);
    return refuse (obj);
}

tresult PLUGIN_API FakeHostClasses::getHostInterface (const TUID iid, void** obj)
{
    record ("IHostClasses::getHostInterface");
    // This is the way from the host classes to the projects. With givesProjectInformation off, the
    // caller is refused as by a host that lacks the interface.
    if (is<IProjectInformation> (iid) && givesProjectInformation)
        return give (static_cast<IProjectInformation*> (&information), obj);
    return refuse (obj);
}

FakeHostContext::FakeHostContext (FakeHostProject& o, std::string n, FakeHostClasses& c)
    : Counted (o, std::move (n))
    , classes (c)
{
}

tresult PLUGIN_API FakeHostContext::queryInterface (const TUID iid, void** obj)
{
    if (isUnknown (iid))
        return give (static_cast<FUnknown*> (this), obj);
    // The host classes are a separate object, so the reference lands on them and not on this
    // context.
    if (is<IHostClasses> (iid) && answersHostClasses)
        return give (static_cast<IHostClasses*> (&classes), obj);
    return refuse (obj);
}

//==============================================================================
tresult PLUGIN_API FakeEdit::queryInterface (const TUID iid, void** obj)
{
    return isUnknown (iid) ? give (static_cast<IProjectEdit2*> (this), obj) : refuse (obj);
}

tresult PLUGIN_API FakeEdit::addStep (IEditStep* step)
{
    record ("IProjectEdit2::addStep");
    if (step == nullptr)
        return kInvalidArgument;
    // Taken before the step runs, so the caller may drop its own reference as soon as this
    // returns. It is held until releaseSteps.
    step->addRef();
    steps.push_back (step);
    if (performOnAdd)
        step->performStep();
    return kResultOk;
}

// The step stays in the list, so it can be undone and redone repeatedly and in whatever order the
// test picks. A bad index throws std::out_of_range from at.
void FakeEdit::undo (std::size_t index)
{
    steps.at (index)->undoStep();
}

void FakeEdit::redo (std::size_t index)
{
    steps.at (index)->redoStep();
}

void FakeEdit::releaseSteps()
{
    for (auto* step : steps)
        step->release();
    steps.clear();
}

tresult PLUGIN_API FakeCollector::queryInterface (const TUID iid, void** obj)
{
    return isUnknown (iid) ? give (static_cast<IObjectCollector*> (this), obj) : refuse (obj);
}

tresult PLUGIN_API FakeCollector::addObject (IProjectObject* object)
{
    record ("IObjectCollector::addObject");
    // Kept in order of arrival with no reference taken, and a null object is stored like the rest.
    objects.push_back (object);
    return kResultOk;
}

//==============================================================================
FakeContext::FakeContext (FakeHostProject& o, std::string n, FakeNode* node)
    : Counted (o, std::move (n), 0)
    , object (node)
{
}

tresult PLUGIN_API FakeContext::queryInterface (const TUID iid, void** obj)
{
    return isUnknown (iid) ? give (static_cast<IPartContext*> (this), obj) : refuse (obj);
}

FakeIterator::FakeIterator (FakeHostProject& o, std::string n, FakeNode& iterated)
    : Counted (o, std::move (n), 0)
    , node (iterated)
{
}

tresult PLUGIN_API FakeIterator::queryInterface (const TUID iid, void** obj)
{
    return isUnknown (iid) ? give (static_cast<IObjectIterator*> (this), obj) : refuse (obj);
}

// Past the end it returns null and stays there. A null entry among the children also comes back as
// null but moves the position on, so isDone is what tells a gap from the end.
IProjectObject* PLUGIN_API FakeIterator::next()
{
    record ("IObjectIterator::next");
    if (position >= node.children.size())
        return nullptr;
    return node.children[position++];
}

bool PLUGIN_API FakeIterator::isDone()
{
    record ("IObjectIterator::isDone");
    // Reads the node's current list, so children appended during a walk are still reached.
    return position >= node.children.size();
}

//==============================================================================
FakeHostProject::FakeHostProject()
{
    // Made in this order because later objects keep references to earlier ones: the project to its
    // root, the host classes to the project information, the context to the classes.
    rootNode = &make<FakeNode> ("root");
    projectObject = &make<FakeProject> ("project", *rootNode);
    projectInformation = &make<FakeProjectInformation> ("project information");
    classes = &make<FakeHostClasses> ("host classes", *projectInformation);
    context = &make<FakeHostContext> ("host context", *classes);
    currentEdit = &make<FakeEdit> ("edit");
    projectInformation->projects.push_back (projectObject);
    projectInformation->currentProject = projectObject;
}

FakeHostProject::~FakeHostProject()
{
    // Must come before the balance check. The edit holds references to its steps, and a step that
    // is freed here can give back references it took on project objects.
    currentEdit->releaseSteps();
    expectBalanced();
}

// May also be called in mid-test, once the code under test should have let go of everything.
// Objects already erased by letGo are no longer in the map and so are not looked at.
void FakeHostProject::expectBalanced() const
{
    for (const auto& [key, object] : objects)
        if (object->heldReferences() != 0)
            ADD_FAILURE() << object->getName() << " still holds " << object->heldReferences()
                          << " reference(s) taken by the code under test";
}

void FakeHostProject::letGo (Counted& object)
{
    // Erasing destroys the object, so a later use touches freed memory. When the flag is off, the
    // object stays in the map with a count of 0, and record and countedAddRef can report a late
    // call by name.
    if (freeReleasedObjects)
        objects.erase (&object);
}

FakeNode& FakeHostProject::addFolder (FakeNode& parent, const std::string& name)
{
    auto& node = make<FakeNode> (name);
    node.types = { "folder" };
    // Both directions have to be set: iterators walk children, while the context check climbs
    // parent.
    node.parent = &parent;
    parent.children.push_back (&node);
    return node;
}

// Builds the device tree as well. With a controller, the track's device node gets a "Slot" child,
// and the plug-in node below that gives access to the controller. Without one, the device node
// exists but has no children.
FakeNode& FakeHostProject::addTrack (FakeNode& parent, const std::string& name, FakeEditController* slotController)
{
    auto& node = make<FakeNode> (name);
    node.types = { "instrument", "track" };
    node.answersTrack = true;
    node.parent = &parent;
    parent.children.push_back (&node);
    node.deviceNode = &make<FakeDeviceNode> (name + " devices");
    if (slotController != nullptr)
    {
        auto& slot = addDeviceNode (*node.deviceNode, "Slot");
        auto& plugin = addDeviceNode (slot, name + " plug-in");
        plugin.answersControllerAccess = true;
        plugin.controller = static_cast<IJUCESKIVST3Private*> (slotController);
    }
    return node;
}

FakeNode& FakeHostProject::addPart (FakeNode& track, double start, double end, bool midi)
{
    // Numbered by the children already there, so the first part of a track called "Voice" is
    // "Voice part 0" and the next "Voice part 1".
    auto& node = make<FakeNode> (track.getName() + " part " + std::to_string (track.children.size()));
    node.types = midi ? std::vector<std::string> { "part", "midi" } : std::vector<std::string> { "part" };
    node.first = start;
    node.second = end;
    node.parent = &track;
    track.children.push_back (&node);
    return node;
}

FakeNode& FakeHostProject::addNote (FakeNode& part, double start, double end, int32 pitch,
                                    std::optional<std::string> lyrics, bool marked)
{
    auto& node = make<FakeNode> (part.getName() + " note " + std::to_string (part.children.size()));
    node.types = { "note" };
    node.answersMidiEvent = true;
    node.answersNoteEvent = true;
    node.first = start;
    node.second = end;
    node.pitch = pitch;
    node.marked = marked;
    node.parent = &part;
    // Without lyrics the attribute is left out altogether, so reading it gives kResultFalse.
    if (lyrics)
        node.setLyrics (*lyrics);
    part.children.push_back (&node);
    return node;
}

FakeNode& FakeHostProject::addOther (FakeNode& parent, const std::string& name)
{
    auto& node = make<FakeNode> (name);
    node.types = { "other" };
    node.parent = &parent;
    parent.children.push_back (&node);
    return node;
}

// The controller belongs to no track until it is passed to addTrack or set on a device node.
FakeEditController& FakeHostProject::addController (const std::string& name, bool answersPrivate,
                                                    juce::AudioProcessor* processor)
{
    return make<FakeEditController> (name, answersPrivate, processor);
}

FakeDeviceNode& FakeHostProject::addDeviceNode (FakeDeviceNode& parent, const std::string& name)
{
    auto& node = make<FakeDeviceNode> (name);
    parent.children.push_back (&node);
    return node;
}

FakeUnknown& FakeHostProject::addUnknown (const std::string& name)
{
    return make<FakeUnknown> (name);
}

// The new project gets its own empty root and joins the list, but the current project stays as it
// was.
FakeProject& FakeHostProject::addProject (const std::string& name)
{
    auto& newRoot = make<FakeNode> (name + " root");
    auto& newProject = make<FakeProject> (name, newRoot);
    projectInformation->projects.push_back (&newProject);
    return newProject;
}

FakeCollector& FakeHostProject::addCollector()
{
    return make<FakeCollector> ("collector");
}

std::vector<std::string> FakeHostProject::lyricsUnder (FakeNode& node) const
{
    std::vector<std::string> result;
    for (auto* child : node.children)
    {
        // A child list may hold null entries, which a test can add to imitate gaps in the host's
        // answers.
        if (child == nullptr)
            continue;
        if (child->answersNoteEvent)
            result.push_back (child->attribute ("lyrics").value_or ("<none>"));
        const auto below = lyricsUnder (*child);
        result.insert (result.end(), below.begin(), below.end());
    }
    return result;
}
}   // namespace qotest::fakehost
