// The host's interfaces as declared here: every id's 16 bytes, and every used operation reached through its raw
// slot, on the fake host's objects and on the module's own objects.
#include "tests/extension/ExtensionTestSupport.h"
#include "extension/EditSteps.h"
#include "extension/platform/IJUCESKIVST3Private.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace
{
using namespace Steinberg;
namespace fh = qotest::fakehost;

// Writes an id as 32 upper-case hex digits, byte 0 first, so a mismatch prints as readable text
// and any change of byte order shows.
std::string hexOf (const TUID id)
{
    std::string text;
    // Two digits and the terminating null that snprintf writes.
    char digits[3];
    for (int i = 0; i < 16; ++i)
    {
        // The cast matters where char is signed: byte C0 would widen to a negative int and format
        // as FFFFFFC0, which the three-byte buffer would cut to "FF".
        std::snprintf (digits, sizeof (digits), "%02X", static_cast<unsigned char> (id[i]));
        text += digits;
    }
    return text;
}

// Interface queries match ids byte for byte, so the test compares memory and not the numbers an id
// was declared with. FUnknown alone could not reveal swapped leading bytes, since its first eight
// are zero; the other ids can.
TEST (InterfaceIds, HoldTheirSixteenBytesInMemoryOrder)
{
    struct Case
    {
        const char* name;
        // An array member cannot be initialised from another array, so this refers to the id's own
        // storage.
        const TUID& id;
        const char* bytes;
    };
    const Case cases[] = {
        { "FUnknown", FUnknown::iid.toTUID(), "0000000000000000C000000000000046" },
        { "IPluginBase", IPluginBase::iid.toTUID(), "22888DDB156E45AE8358B34808190625" },
        { "IHostClasses", IHostClasses::IID::toTUID(), "EEC8968380DB43369177273E138A763B" },
        { "IProjectInformation", IProjectInformation::IID::toTUID(), "3D7C28138ABF4AAEA23A11BF37214C36" },
        { "IProjectNotification", IProjectNotification::IID::toTUID(), "98F69AC5578D4A22B8E02781C06CFF25" },
        { "IProjectNotification2", IProjectNotification2::IID::toTUID(), "7A43C28EBAC248D1B72D1AA220FEBF10" },
        { "IProjectNotification3", IProjectNotification3::IID::toTUID(), "04A1D438482A4D8C8CA76ED50640A914" },
        { "IProjectStorageNotification", IProjectStorageNotification::IID::toTUID(),
          "D361D332604A4DF783B17B91A35184DB" },
        { "IProjectEditHook", IProjectEditHook::IID::toTUID(), "EDC5AF8FAABD46E8B86839CFE14CAB1F" },
        { "IProjectObject", IProjectObject::IID::toTUID(), "7A6F999FBDBC4BCCAC403DABACE8A171" },
        { "ITrack2", ITrack2::IID::toTUID(), "7849F17E121249B282F62425BACC5E5A" },
        { "IVstPlugEditControllerAccess", VstPlugDevice::IVstPlugEditControllerAccess::IID::toTUID(),
          "0742C1BDA6B44FFAAB838ED120A7D895" },
        { "IMidiEvent", IMidiEvent::IID::toTUID(), "280D584E88EF43EC908F7C22AE6994FB" },
        { "IMidiNoteEvent", IMidiNoteEvent::IID::toTUID(), "EDB0D1BA2E3248D9822B3DC0696428C9" },
        { "IEditStep", IEditStep::IID::toTUID(), "AC4023C375754B3CBF8170138CBD8C05" },
        { "IJUCESKIVST3Private", IJUCESKIVST3Private::IID::toTUID(), "8EF2108067A8DE157687EC5F126671EA" },
        { "service class", QoBetaExtension::ClassId::toTUID(), "849FAA1D75924EDC8C14DEB3BE046974" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hexOf (c.id), c.bytes) << c.name;
}

// Calls the operation in a slot of an interface's table, as a host or the module's code compiled elsewhere would.
template <typename Result, typename Face, typename... Args>
Result callSlot (Face* face, int slot, Args... args)
{
    // An object with virtual functions starts with a pointer to its table, so reading one pointer
    // through face gives the array of function addresses. Slots 0 to 2 belong to FUnknown, which
    // puts an interface's first own operation at slot 3.
    auto* const* table = *reinterpret_cast<void* const* const*> (face);
    using Function = Result (*) (Face*, Args...);
    // The object goes in as an ordinary first argument, standing for "this". Result and Args must
    // match the operation's real signature, because nothing checks them after the cast.
    return reinterpret_cast<Function> (table[slot]) (face, args...);
}

/** A storage notification and an edit step that only count references, for the operations that take them. */
struct CountingNotification : IProjectStorageNotification
{
    // Offers no further interface, and clears the output so that a caller never reads a stale
    // pointer after the failure.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // Counts without deleting at zero, because the test keeps this object on the stack.
    uint32 PLUGIN_API addRef() override { return static_cast<uint32> (++references); }
    uint32 PLUGIN_API release() override { return static_cast<uint32> (--references); }
    // Starts at one for the test's own reference, so a balanced run ends at one again.
    int references = 1;
};

struct CountingStep : IEditStep
{
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    // As in the notification above, the count never frees the object; the final check reads it
    // after the edit has let go.
    uint32 PLUGIN_API addRef() override { return static_cast<uint32> (++references); }
    uint32 PLUGIN_API release() override { return static_cast<uint32> (--references); }
    tresult PLUGIN_API performStep() override { return kResultOk; }
    void PLUGIN_API undoStep() override {}
    void PLUGIN_API redoStep() override {}
    tresult PLUGIN_API collectObjects (IObjectCollector*) override { return kResultOk; }
    int references = 1;
};

// Each case calls one operation by slot number, and the fake host records the name of the
// operation that ran. Comparing that name with the expected one ties the number to the
// declaration, even where the return value would not tell two operations apart.
TEST (HostTables, EveryUsedSlotOfTheFakeHostReachesItsOperation)
{
    fh::FakeHostProject host;
    auto& controller = host.addController ("controller", true);
    auto& track = host.addTrack (host.root(), "track", &controller);
    auto& part = host.addPart (track, 0.0, 4.0);
    auto& note = host.addNote (part, 1.0, 2.0, 64, "la", true);
    // The tree under a track is device node, slot, plug-in. The cases below rely on this slot
    // being named "Slot" and having the plug-in as its one child.
    auto& slot = *track.deviceNode->children[0];
    auto& plugin = *slot.children[0];
    auto& collector = host.addCollector();
    CountingNotification notification;
    CountingStep step;
    host.edit().performOnAdd = false;

    // One fake node carries several interfaces, each with its own table. The cast picks the table
    // the slot numbers refer to; passing the node itself would make callSlot deduce the wrong
    // Face.
    auto* object = static_cast<IProjectObject*> (&note);
    auto* project = static_cast<IProject*> (&host.project());
    // The time cases need a context to measure in. The part starts at 0.0, so the note's first
    // time reads back as 1.0.
    auto* partContext = project->createObjectContext (&part);
    // Two cases share this iterator and depend on their order: isDone must be asked while the
    // part's single note is still ahead, and next then takes that note.
    auto* iterator = static_cast<IProjectObject*> (&part)->createChildIterator();
    auto* information = static_cast<IProjectInformation*> (&host.information());

    struct Case
    {
        const char* operation;
        // Deferring the call lets the loop clear the host's record just before it. The lambdas
        // capture by reference, so everything they use has to outlive the loop.
        std::function<void()> call;
    };
    // Template arguments are spelled out where deduction would give the wrong signature, such as a
    // fake node's type in place of IProjectObject. The extra parentheses keep the commas in those
    // lists from splitting the macro's arguments. Each add case is followed by its remove case,
    // which keeps the notification's count balanced.
    const Case cases[] = {
        { "IProjectObject::isType", [&] { EXPECT_TRUE ((callSlot<bool> (object, 3, "note"))); } },
        { "IProjectObject::isMarked", [&] { EXPECT_TRUE (callSlot<bool> (object, 12)); } },
        { "IProjectObject::getFirstTime",
          [&] { EXPECT_EQ ((callSlot<double, IProjectObject, IPartContext*> (object, 20, partContext)), 1.0); } },
        { "IProjectObject::getSecondTime",
          [&] { EXPECT_EQ ((callSlot<double, IProjectObject, IPartContext*> (object, 24, partContext)), 2.0); } },
        { "IProjectObject::createChildIterator",
          [&] { callSlot<IObjectIterator*> (static_cast<IProjectObject*> (&track), 28)->release(); } },
        { "IObjectIterator::isDone", [&] { EXPECT_FALSE (callSlot<bool> (iterator, 4)); } },
        { "IObjectIterator::next", [&] { EXPECT_EQ (callSlot<IProjectObject*> (iterator, 3), object); } },
        { "IProject::createObjectContext",
          [&] { callSlot<IPartContext*, IProject, IProjectObject*> (project, 16, &track)->release(); } },
        { "IProject::addStorageNotification",
          [&] { callSlot<tresult, IProject, IProjectStorageNotification*> (project, 19, &notification); } },
        { "IProject::removeStorageNotification",
          [&] { callSlot<tresult, IProject, IProjectStorageNotification*> (project, 20, &notification); } },
        { "IProjectInformation::countProjects", [&] { EXPECT_EQ (callSlot<int32> (information, 3), 1); } },
        { "IProjectInformation::getProject",
          [&] { EXPECT_EQ ((callSlot<IProject*, IProjectInformation, int32> (information, 4, 0)), project); } },
        { "IProjectInformation::getCurrentProject",
          [&] { EXPECT_EQ (callSlot<IProject*> (information, 5), project); } },
        { "IProjectInformation::addProjectNotification",
          [&] { callSlot<tresult, IProjectInformation, FUnknown*> (information, 6, &notification); } },
        { "IProjectInformation::removeProjectNotification",
          [&] { callSlot<tresult, IProjectInformation, FUnknown*> (information, 7, &notification); } },
        { "IHostClasses::getHostInterface",
          [&]
          {
              void* answer = nullptr;
              // A failed assertion leaves just this lambda, which is enough to skip the release of
              // a pointer that was never filled in.
              ASSERT_EQ ((callSlot<tresult, IHostClasses, const char*, void**> (
                             &host.hostClasses(), 3, IProjectInformation::IID::toTUID(), &answer)),
                         kResultOk);
              // The answer arrives with a reference that the caller has to give back. The cast
              // from void* must name the same interface whose id was asked for.
              static_cast<IProjectInformation*> (answer)->release();
          } },
        { "IProjectEdit2::addStep", [&] { callSlot<tresult, IProjectEdit2, IEditStep*> (&host.edit(), 13, &step); } },
        { "IObjectCollector::addObject",
          [&] { callSlot<tresult, IObjectCollector, IProjectObject*> (&collector, 5, object); } },
        { "ITrack2::getDeviceNode",
          [&] { EXPECT_EQ (callSlot<IDeviceNode*> (static_cast<ITrack2*> (&track), 7), track.deviceNode); } },
        { "IDeviceNode::getName",
          [&] { EXPECT_STREQ (callSlot<const char*> (static_cast<IDeviceNode*> (&slot), 3), "Slot"); } },
        { "IDeviceNode::countChildren",
          [&] { EXPECT_EQ (callSlot<int32> (static_cast<IDeviceNode*> (&slot), 10), 1); } },
        { "IDeviceNode::getChild",
          [&] {
              EXPECT_EQ ((callSlot<IDeviceNode*, IDeviceNode, int32> (static_cast<IDeviceNode*> (&slot), 11, 0)),
                         &plugin);
          } },
        { "IVstPlugEditControllerAccess::getEditController",
          [&]
          {
              EXPECT_NE (callSlot<FUnknown*> (static_cast<VstPlugDevice::IVstPlugEditControllerAccess*> (&plugin), 3),
                         nullptr);
          } },
        { "IJUCESKIVST3Private::getAudioProcessor",
          [&] { callSlot<juce::AudioProcessor*> (static_cast<IJUCESKIVST3Private*> (&controller), 3); } },
        { "IMidiEvent::getPitch", [&] { EXPECT_EQ (callSlot<int32> (static_cast<IMidiEvent*> (&note), 6), 64); } },
        { "IMidiNoteEvent::getAttribute",
          [&]
          {
              FVariant value;
              EXPECT_EQ ((callSlot<tresult, IMidiNoteEvent, const char*, FVariant*> (
                             static_cast<IMidiNoteEvent*> (&note), 6, "lyrics", &value)),
                         kResultOk);
              // The type is a set of flags, so the string bit is tested by itself; an ownership
              // flag may be set beside it.
              EXPECT_TRUE (value.type & FVariant::kString16);
          } },
        { "IMidiNoteEvent::setAttribute",
          [&]
          {
              // The variant points at this array and does not copy it, so the text has to live
              // until the call returns.
              const char16 text[] = u"x";
              FVariant value (text);
              callSlot<tresult, IMidiNoteEvent, const char*, const FVariant*, int32, int32> (
                  static_cast<IMidiNoteEvent*> (&note), 5, "lyrics", &value, 0, 0);
              // Reading the value back shows that the arguments arrived in their places, not
              // merely that the right operation ran.
              EXPECT_EQ (note.attribute ("lyrics"), "x");
          } },
    };
    for (const auto& c : cases)
    {
        // Without this, a call that recorded nothing could pass on the name left by an earlier
        // case or by the setup above.
        host.clearLastCall();
        c.call();
        EXPECT_EQ (host.lastCall(), c.operation);
    }

    // The edit still holds the step added by the addStep case, so its references must go before
    // the counts are compared.
    host.edit().releaseSteps();
    iterator->release();
    partContext->release();
    // The notification was added and removed twice, once with the project and once with the
    // project information, so it is back at the test's single reference.
    EXPECT_EQ (notification.references, 1);
    EXPECT_EQ (step.references, 1);
}

// Walks the extension through a session by slot numbers alone: initialise, open a project, scan,
// edit, then terminate. The order matters, because the edit step's undo text depends on the
// earlier scan.
TEST (HostTables, TheModulesOwnObjectsAnswerThroughTheirSlots)
{
    fh::FakeHostProject host;
    auto& controller = host.addController ("controller", true);
    auto& track = host.addTrack (host.root(), "track", &controller);
    auto& part = host.addPart (track, 0.0, 4.0);
    auto& note = host.addNote (part, 1.0, 2.0, 64, "old");
    host.edit().performOnAdd = false;
    {
        // owned takes over the reference that new created without adding another, so leaving this
        // block releases the extension while the host still exists.
        auto extension = owned (new QoBetaExtension());
        // The edit hook below needs "hello" in the process-wide dictionary; without the entry
        // there would be no phonemes to write.
        sCMUDic = exttest::fixtureDictionary();
        auto* base = static_cast<IPluginBase*> (extension.get());
        // Initialising through slot 3 makes the extension register itself with the host, which the
        // next check sees as one notification.
        EXPECT_EQ ((callSlot<tresult, IPluginBase, FUnknown*> (base, 3, &host.hostContext())), kResultOk);
        EXPECT_EQ (host.information().notifications.size(), 1u);

        void* face = nullptr;
        // The pointer returned through void* is already adjusted to the requested interface, so
        // the cast must name that same interface or the slots would be read from another table.
        ASSERT_EQ (base->queryInterface (IProjectNotification3::IID::toTUID(), &face), kResultOk);
        auto* notification = static_cast<IProjectNotification3*> (face);
        auto* project = static_cast<IProject*> (&host.project());
        EXPECT_EQ ((callSlot<tresult, IProjectNotification3, IProject*> (notification, 5, project)), kResultOk);
        EXPECT_EQ (host.project().storageNotifications.size(), 1u);
        EXPECT_EQ ((callSlot<tresult, IProjectNotification3, IProject*> (notification, 7, project)), kResultOk);
        // This scan runs while the note still says "old", so that lyric is remembered before the
        // test changes it.
        callSlot<void, IProjectNotification3, IProject*, int32> (notification, 9, project, 12);
        EXPECT_EQ (extension->getLastNoteMap().size(), 1u);   // the notification scanned the project
        EXPECT_EQ ((callSlot<tresult, IProjectNotification3, IProject*> (notification, 6, project)), kResultOk);
        EXPECT_TRUE (host.project().storageNotifications.empty());
        // These slots are checked by their return value alone.
        for (int unused : { 3, 4, 8 })
            EXPECT_EQ (callSlot<tresult> (notification, unused), kResultOk);
        // Gives back the reference from queryInterface before face is reused for the next
        // interface.
        notification->release();

        ASSERT_EQ (base->queryInterface (IProjectEditHook::IID::toTUID(), &face), kResultOk);
        auto* hook = static_cast<IProjectEditHook*> (face);
        // Imitates the user typing a lyric: the text changes first and the note is marked, then
        // the hook runs.
        note.setLyrics ("hello");
        note.marked = true;
        EXPECT_EQ ((callSlot<tresult, IProjectEditHook, IProject*, IProjectEdit2*> (hook, 3, project, &host.edit())),
                   kResultOk);
        hook->release();
        // An assertion and not an expectation, since steps[0] is read next and an empty list must
        // stop the test.
        ASSERT_EQ (host.edit().steps.size(), 1u);

        // The lyric step the edit received, through its own table.
        auto* step = host.edit().steps[0];
        EXPECT_EQ (callSlot<tresult> (step, 3), kResultOk);
        // "hello" divides into "hello[hh ah]" and "[l ow]". The track has a single note, which
        // takes the first piece.
        EXPECT_EQ (note.attribute ("lyrics"), "hello[hh ah]");
        // Undo goes back to "old", the lyric from the earlier scan, and not to the plain "hello"
        // the note held just before the step ran.
        callSlot<void> (step, 4);
        EXPECT_EQ (note.attribute ("lyrics"), "old");
        callSlot<void> (step, 5);
        EXPECT_EQ (note.attribute ("lyrics"), "hello[hh ah]");
        auto& collector = host.addCollector();
        EXPECT_EQ ((callSlot<tresult, IEditStep, IObjectCollector*> (step, 6, &collector)), kResultOk);
        // The step reports the one note it changes, and reports it once.
        EXPECT_EQ (collector.objects, (std::vector<IProjectObject*> { &note }));

        // Slot 4 terminates the extension, which must withdraw its registration while it is still
        // alive, or the host would be left with an entry for it.
        EXPECT_EQ (callSlot<tresult> (base, 4), kResultOk);
        EXPECT_TRUE (host.information().notifications.empty());
    }
    // The dictionary is shared by the whole process, so its entries would otherwise carry over
    // into later tests.
    sCMUDic.clear();
}
}   // namespace
