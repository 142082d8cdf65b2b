// The service object's life in a host: what it answers, how it attaches to the project information and the open
// projects, and how it lets go, with or without terminate().
#include "tests/extension/ExtensionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Steinberg;
namespace fh = qotest::fakehost;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class Service : public exttest::ExtensionFixture
{
};

// The object has several base classes, so each interface has its own address within it. The three
// notification versions extend one another and share one face. Each query must return exactly the
// expected address, because a caller uses the untyped pointer as that interface.
TEST_F (Service, AnswersItsInterfacesWithOneFaceEach)
{
    auto* object = extension.get();
    struct Case
    {
        const char* name;
        const TUID& iid;
        FUnknown* face;
    };
    const Case cases[] = {
        { "IPluginBase", IPluginBase::iid.toTUID(), static_cast<IPluginBase*> (object) },
        { "IProjectNotification", IProjectNotification::IID::toTUID(), static_cast<IProjectNotification3*> (object) },
        { "IProjectNotification2", IProjectNotification2::IID::toTUID(), static_cast<IProjectNotification3*> (object) },
        { "IProjectNotification3", IProjectNotification3::IID::toTUID(), static_cast<IProjectNotification3*> (object) },
        { "IProjectStorageNotification", IProjectStorageNotification::IID::toTUID(),
          static_cast<IProjectStorageNotification*> (object) },
        { "IProjectEditHook", IProjectEditHook::IID::toTUID(), static_cast<IProjectEditHook*> (object) },
        { "FUnknown", FUnknown::iid.toTUID(), static_cast<FObject*> (object)->unknownCast() },
    };
    for (const auto& c : cases)
    {
        void* face = nullptr;
        ASSERT_EQ (object->queryInterface (c.iid, &face), kResultOk) << c.name;
        EXPECT_EQ (face, c.face) << c.name;
        // The query adds one reference to the fixture's own, and the release below takes it back,
        // so each case starts from 1 again.
        EXPECT_EQ (static_cast<FObject*> (object)->getRefCount(), 2) << c.name;
        static_cast<FUnknown*> (face)->release();
    }
    // Preset to non-null, so that the refused query must clear the pointer itself.
    void* face = reinterpret_cast<void*> (1);
    EXPECT_NE (object->queryInterface (IEditStep::IID::toTUID(), &face), kResultOk);
    EXPECT_EQ (face, nullptr);

    EXPECT_STREQ (object->isA(), "QoBetaExtension");
    // The second argument decides whether base classes are asked too, so "FObject" matches only
    // when it is true.
    EXPECT_TRUE (object->isTypeOf ("QoBetaExtension", false));
    EXPECT_FALSE (object->isTypeOf ("FObject", false));
    EXPECT_TRUE (object->isTypeOf ("FObject", true));
    EXPECT_TRUE (object->isEqualInstance (static_cast<FObject*> (object)->unknownCast()));
    EXPECT_EQ (object->canProjectClose (&host.project()), kResultOk);
    EXPECT_EQ (object->canProjectClose (nullptr), kResultOk);
}

// Both a null context and one without host classes fail before the object becomes live.
// terminate() must still succeed afterwards, and no reference to the host may remain.
TEST_F (Service, InitialiseWithoutHostClassesHoldsNothing)
{
    EXPECT_EQ (extension->initialize (nullptr), kResultFalse);
    EXPECT_EQ (liveExtension, nullptr);
    host.hostContext().answersHostClasses = false;
    EXPECT_EQ (extension->initialize (&host.hostContext()), kResultFalse);
    EXPECT_EQ (liveExtension, nullptr);
    EXPECT_EQ (extension->terminate(), kResultOk);
    host.expectBalanced();
}

// Host classes are enough for initialize() to succeed. Without project information there is
// nowhere to register, and terminate() has to cope with that.
TEST_F (Service, HostClassesWithoutProjectInformationStillMakeItLive)
{
    host.hostClasses().givesProjectInformation = false;
    EXPECT_EQ (extension->initialize (&host.hostContext()), kResultOk);
    EXPECT_EQ (liveExtension, extension.get());
    EXPECT_TRUE (host.information().notifications.empty());
    EXPECT_EQ (extension->terminate(), kResultOk);
    EXPECT_EQ (liveExtension, nullptr);
    host.expectBalanced();
}

// Each project gets a storage registration when it is added. The second project is removed and
// added again, which must register it anew, and terminate() then detaches from both without a
// projectRemoved() call for either.
TEST_F (Service, AttachesToTheProjectsAndDetachesFromEveryOne)
{
    auto& second = host.addProject ("second");
    ASSERT_EQ (extension->initialize (&host.hostContext()), kResultOk);
    EXPECT_EQ (host.hostClasses().heldReferences(), 1);
    EXPECT_EQ (liveExtension, extension.get());
    EXPECT_EQ (extension->projectAdded (&host.project()), kResultOk);
    EXPECT_EQ (extension->projectAdded (&second), kResultOk);
    EXPECT_EQ (second.storageNotifications.size(), 1u);

    EXPECT_EQ (extension->projectRemoved (&second), kResultOk);
    EXPECT_TRUE (second.storageNotifications.empty());
    EXPECT_EQ (extension->projectAdded (&second), kResultOk);

    EXPECT_EQ (extension->terminate(), kResultOk);
    EXPECT_TRUE (host.information().notifications.empty());
    EXPECT_TRUE (host.project().storageNotifications.empty());
    EXPECT_TRUE (second.storageNotifications.empty());
    EXPECT_EQ (liveExtension, nullptr);
    host.expectBalanced();
}

TEST_F (Service, AHostReleasingWithoutTerminateLeavesNothingBehind)
{
    // A host whose registrations hold no reference: the object goes with the host's last release.
    host.information().holdsRegistrations = false;
    // A registration that held a reference would keep the object alive when the test drops its
    // own, and the destructor would not run.
    host.project().holdsRegistrations = false;
    auto other = owned (new QoBetaExtension());
    ASSERT_EQ (other->initialize (&host.hostContext()), kResultOk);
    EXPECT_EQ (other->projectAdded (&host.project()), kResultOk);
    ASSERT_EQ (liveExtension, other.get());
    // The destructor has to do here what terminate() does elsewhere: clear the live pointer and
    // withdraw both registrations.
    other = nullptr;   // the last reference: no terminate() before it
    EXPECT_EQ (liveExtension, nullptr);
    EXPECT_TRUE (host.information().notifications.empty());
    EXPECT_TRUE (host.project().storageNotifications.empty());
    host.expectBalanced();
}

// The object initialised last is the live one. terminate() clears the live pointer only if it
// points to the object being terminated, so the order in which a host ends two of them does not
// matter.
TEST_F (Service, TerminatingAnOlderObjectKeepsTheLiveOne)
{
    auto newer = owned (new QoBetaExtension());
    // Constructing the second object has just rebuilt the shared dictionary, so the fixture's own
    // is put back.
    sCMUDic = exttest::fixtureDictionary();
    ASSERT_EQ (extension->initialize (&host.hostContext()), kResultOk);
    ASSERT_EQ (newer->initialize (&host.hostContext()), kResultOk);
    EXPECT_EQ (liveExtension, newer.get());
    extension->terminate();
    EXPECT_EQ (liveExtension, newer.get());
    newer->terminate();
    EXPECT_EQ (liveExtension, nullptr);
}

TEST_F (Service, EveryConstructionRebuildsTheSharedDictionary)
{
    // Emptied first, so that the entries found below must come from the constructor.
    sCMUDic.clear();
    auto another = owned (new QoBetaExtension());
    EXPECT_GT (sCMUDic.size(), 100000u);
    EXPECT_EQ (sCMUDic.count ("hello"), 1u);
}
}   // namespace
