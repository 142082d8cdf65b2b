// The built QOBetaExtension module as a host loads it: entry and exit, the factory and its class, the service it
// creates, the exported free functions, the exported symbols, and unloading and loading again.
#include "tests/support/FakeHostProject.h"
#include "extension/NoteRecords.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <set>

namespace
{
using namespace Steinberg;
namespace fh = qotest::fakehost;

// The ids this test asks the module for, spelt out: the test links no object file of the SDK.
using IPluginFactoryId = InterfaceId<0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F>;
using IPluginFactory2Id = InterfaceId<0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB>;
using IPluginBaseId = InterfaceId<0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625>;
using ServiceClassId = InterfaceId<0x849FAA1D, 0x75924EDC, 0x8C14DEB3, 0xBE046974>;

// Owns one dlopen handle and the six functions looked up through it. The pointers start null and
// stay null if loading or a lookup fails, so a test checks complete() before calling any of them.
// unload() clears the handle but not the function pointers, which then point into code that may be
// gone.
class LoadedModule
{
public:
    LoadedModule()
    {
        // RTLD_NOW resolves every undefined symbol here, so a missing dependency fails the load
        // instead of a later call. RTLD_LOCAL keeps the module's symbols out of the global scope,
        // which leaves dlsym as the way to reach them.
        handle = dlopen (QO_EXTENSION_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // dlsym finds a symbol by its plain name and returns an untyped pointer, or null if there
        // is none. The signature in each cast is not checked against the module and must be kept
        // equal to the exported function by hand.
        entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        updateForUndo = reinterpret_cast<void (*) (const EditInfo&)> (dlsym (handle, "UpdateForUndo"));
        updateForRedo = reinterpret_cast<void (*) (const EditInfo&)> (dlsym (handle, "UpdateForRedo"));
        updateByDiff = reinterpret_cast<void (*) (IProjectObject*, const std::vector<IndexedNote>&, bool)> (
            dlsym (handle, "UpdateLastNoteMapByDiff"));
    }

    ~LoadedModule() { unload(); }

    void unload()
    {
        if (handle != nullptr)
            dlclose (handle);
        // Clearing the handle lets a test unload early: the destructor calls unload() again and
        // must not close the module twice.
        handle = nullptr;
    }

    bool complete() const
    {
        return handle != nullptr && entry && exit && getFactory && updateForUndo && updateForRedo && updateByDiff;
    }

    void* handle = nullptr;
    bool (*entry) (void*) = nullptr;
    bool (*exit)() = nullptr;
    IPluginFactory* (*getFactory)() = nullptr;
    void (*updateForUndo) (const EditInfo&) = nullptr;
    void (*updateForRedo) (const EditInfo&) = nullptr;
    void (*updateByDiff) (IProjectObject*, const std::vector<IndexedNote>&, bool) = nullptr;
};

// Reads the dynamic symbol table with nm and compares it as a whole set, so a symbol exported by
// accident fails the test just as a missing one does.
TEST (Module, ExportsExactlyItsEntryExitFactoryAndForwardingFunctions)
{
    // The quotes keep a module path with spaces together as one argument for the shell that popen
    // starts.
    const std::string command = std::string ("nm -D --defined-only '") + QO_EXTENSION_MODULE + "'";
    FILE* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);
    std::set<std::string> names;
    std::array<char, 512> line {};
    while (std::fgets (line.data(), static_cast<int> (line.size()), pipe) != nullptr)
    {
        // A line such as "0000000000001a20 T ModuleEntry\n" loses its line end first. The name is
        // then what follows the last space, here "ModuleEntry". In a line without a space, rfind
        // gives npos, and adding 1 wraps to 0, so the whole line is taken.
        std::string text (line.data());
        while (! text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        names.insert (text.substr (text.rfind (' ') + 1));
    }
    // pclose returns the command's exit status, so a missing or failing nm is told apart from a
    // module with the wrong exports.
    ASSERT_EQ (pclose (pipe), 0);
    EXPECT_EQ (names,
               (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit", "UpdateForRedo",
                                        "UpdateForUndo", "UpdateLastNoteMapByDiff" }));
}

// Follows the factory's reference count through to zero. Each getFactory() or successful
// queryInterface() adds a reference that must be given back, or the release expected to return 0
// near the end fails.
TEST (Module, EntryFactoryAndClassAreWhatAHostReads)
{
    LoadedModule module;
    ASSERT_TRUE (module.complete()) << dlerror();
    EXPECT_FALSE (module.exit());   // an exit without an entry
    ASSERT_TRUE (module.entry (module.handle));
    ASSERT_TRUE (module.entry (module.handle));   // counted: a second entry is fine

    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    EXPECT_EQ (module.getFactory(), factory);
    EXPECT_EQ (factory->release(), 1u);   // the second call's reference

    PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Rozov Instruments");
    EXPECT_EQ (std::string (info.url).size(), 42u);
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);

    // The second round shows that reading the class list does not change it. Index 0 is the one
    // valid index; index 1 is refused.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_EQ (factory->countClasses(), 1);
        PClassInfo classInfo;
        ASSERT_EQ (factory->getClassInfo (0, &classInfo), kResultOk);
        EXPECT_TRUE (sameInterfaceId (classInfo.cid, ServiceClassId::toTUID()));
        EXPECT_EQ (classInfo.cardinality, 1);
        EXPECT_STREQ (classInfo.category, "Service");
        EXPECT_STREQ (classInfo.name, "RI Zuvi");
        EXPECT_NE (factory->getClassInfo (1, &classInfo), kResultOk);
    }

    void* face = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2Id::toTUID(), &face), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*> (face);
    PClassInfo2 classInfo2;
    ASSERT_EQ (factory2->getClassInfo2 (0, &classInfo2), kResultOk);
    EXPECT_TRUE (sameInterfaceId (classInfo2.cid, ServiceClassId::toTUID()));
    EXPECT_EQ (classInfo2.cardinality, 1);
    EXPECT_STREQ (classInfo2.category, "Service");
    EXPECT_STREQ (classInfo2.name, "RI Zuvi");
    EXPECT_EQ (classInfo2.classFlags, 0u);
    EXPECT_STREQ (classInfo2.subCategories, "");
    EXPECT_STREQ (classInfo2.vendor, "");
    EXPECT_STREQ (classInfo2.version, "3.0.4");
    EXPECT_STREQ (classInfo2.sdkVersion, "4.1");
    // The lower bound: a negative index must be refused, not used to reach before the class list.
    EXPECT_NE (factory2->getClassInfo2 (-1, &classInfo2), kResultOk);
    factory2->release();
    ASSERT_EQ (factory->queryInterface (IPluginFactoryId::toTUID(), &face), kResultOk);
    static_cast<IPluginFactory*> (face)->release();

    // The service, asked for as its IPluginBase; an unknown class id fails without an object.
    ASSERT_EQ (factory->createInstance (ServiceClassId::toTUID(), IPluginBaseId::toTUID(), &face), kResultOk);
    ASSERT_NE (face, nullptr);
    // createInstance hands over the object's single reference. A result of 0 shows that the
    // factory keeps none, and the object ends here.
    EXPECT_EQ (static_cast<IPluginBase*> (face)->release(), 0u);
    // Preset to a non-null value, so that the null found afterwards must have been written by the
    // failing createInstance itself.
    face = reinterpret_cast<void*> (1);
    EXPECT_NE (factory->createInstance (IPluginBaseId::toTUID(), IPluginBaseId::toTUID(), &face), kResultOk);
    EXPECT_EQ (face, nullptr);
    // Here the class id is known, but the service does not answer the requested interface. The
    // half-finished creation must give no object either.
    EXPECT_NE (factory->createInstance (ServiceClassId::toTUID(), IPluginFactoryId::toTUID(), &face), kResultOk);
    EXPECT_EQ (face, nullptr);

    // The last release clears the module's factory: the next call makes a new one.
    EXPECT_EQ (factory->release(), 0u);
    // The new pointer is not compared with the old one, because the allocator may hand out the
    // same address again.
    auto* again = module.getFactory();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->countClasses(), 1);
    again->release();

    // The two entries above are matched by two exits. The third finds the count at zero and is
    // refused, like the exit before the first entry.
    EXPECT_TRUE (module.exit());
    EXPECT_TRUE (module.exit());
    EXPECT_FALSE (module.exit());
}

// Scans a one-track project through the module's service and reports how the host's edit saw it.
class ModuleService : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body, but TearDown() still runs. This is why the
    // interface pointers start null and are checked there one by one.
    void SetUp() override
    {
        ASSERT_TRUE (module.complete()) << dlerror();
        ASSERT_TRUE (module.entry (module.handle));
        factory = module.getFactory();
        ASSERT_NE (factory, nullptr);
        void* face = nullptr;
        ASSERT_EQ (factory->createInstance (ServiceClassId::toTUID(), IPluginBaseId::toTUID(), &face), kResultOk);
        service = static_cast<IPluginBase*> (face);
        // The service now carries three references, one for each interface pointer. All three are
        // released in TearDown().
        ASSERT_EQ (service->queryInterface (IProjectNotification3::IID::toTUID(), &face), kResultOk);
        notification = static_cast<IProjectNotification3*> (face);
        ASSERT_EQ (service->queryInterface (IProjectEditHook::IID::toTUID(), &face), kResultOk);
        hook = static_cast<IProjectEditHook*> (face);
    }

    // Everything that lives in the module goes before the module does: first the interfaces, then
    // the factory and the edit steps, then the exit call. A release after dlclose would jump into
    // unmapped code.
    void TearDown() override
    {
        if (hook != nullptr)
            hook->release();
        if (notification != nullptr)
            notification->release();
        if (service != nullptr)
            service->release();
        if (factory != nullptr)
            factory->release();
        // The host's edit still holds steps that the module created. The module member is
        // destroyed before the host member, so waiting for the host's destructor would release
        // them too late.
        host.edit().releaseSteps();
        if (module.exit)
            module.exit();
    }

    /** The number of steps one edit scan adds. */
    std::size_t stepsOfAnEdit()
    {
        // Steps pile up in the host's edit from scan to scan, so the difference is what this scan
        // added.
        const auto before = host.edit().steps.size();
        hook->onProjectEdit (&host.project(), &host.edit());
        return host.edit().steps.size() - before;
    }

    // The declaration order matters: the nodes below are built from the host in their
    // initialisers, and the module, declared later, is unloaded before the host is destroyed.
    fh::FakeHostProject host;
    fh::FakeEditController& instrument = host.addController ("instrument controller", true);
    fh::FakeNode& track = host.addTrack (host.root(), "Vocal", &instrument);
    fh::FakeNode& part = host.addPart (track, 0.0, 8.0);
    fh::FakeNode& n0 = host.addNote (part, 0.0, 1.0, 60, "a", true);
    fh::FakeNode& n1 = host.addNote (part, 1.0, 2.0, 62, "b");
    LoadedModule module;
    IPluginFactory* factory = nullptr;
    IPluginBase* service = nullptr;
    IProjectNotification3* notification = nullptr;
    IProjectEditHook* hook = nullptr;
};

// The exports take no service argument, so they must find the live one themselves. Before
// initialize() and after terminate() they must leave the cache alone, which shows as an edit scan
// that adds no step.
TEST_F (ModuleService, ExportedFunctionsActOnlyOnTheLiveService)
{
    // Index 0 with empty note data: the entry to drop from the cache is identified by its
    // position.
    const std::vector<IndexedNote> firstNote { { 0, {} } };
    EditInfo undoData;
    undoData.add (&n0, "new", "changed");

    // Each export, if it reached a service, would make the cache differ from the host: a step would follow.
    const auto callExports = [&]
    {
        module.updateByDiff (&track, firstNote, false);
        module.updateForUndo (undoData);
        module.updateForRedo (undoData);
    };

    notification->notifyProjectMessage (&host.project(), 0);   // snapshot
    callExports();                                             // not initialised yet
    EXPECT_EQ (stepsOfAnEdit(), 0u);

    ASSERT_EQ (service->initialize (&host.hostContext()), kResultOk);
    module.updateByDiff (&track, firstNote, false);   // the cache loses the marked note
    EXPECT_EQ (stepsOfAnEdit(), 1u);                  // so it is new to the scan, and divided
    module.updateForUndo (undoData);                  // the cache's lyric of the marked note becomes "changed"
    EXPECT_EQ (stepsOfAnEdit(), 1u);                  // so the host's lyric differs, and is divided again

    ASSERT_EQ (service->terminate(), kResultOk);
    callExports();
    EXPECT_EQ (stepsOfAnEdit(), 0u);
}

TEST (Module, UnloadsAndLoadsAgain)
{
    // The second round starts from a freshly loaded image, which shows that the first left nothing
    // behind that prevents another entry.
    for (int round = 0; round < 2; ++round)
    {
        LoadedModule module;
        ASSERT_TRUE (module.complete()) << dlerror();
        ASSERT_TRUE (module.entry (module.handle));
        auto* factory = module.getFactory();
        ASSERT_NE (factory, nullptr);
        void* face = nullptr;
        ASSERT_EQ (factory->createInstance (ServiceClassId::toTUID(), IPluginBaseId::toTUID(), &face), kResultOk);
        static_cast<IPluginBase*> (face)->release();
        factory->release();
        ASSERT_TRUE (module.exit());
        module.unload();
        // RTLD_NOLOAD loads nothing and gives a handle only if the module is still in memory, so
        // null proves that dlclose really removed it. Any other open handle in this process would
        // make this fail too.
        EXPECT_EQ (dlopen (QO_EXTENSION_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed loaded";
    }
}
}   // namespace
