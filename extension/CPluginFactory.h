#pragma once
// A small plug-in factory for the extension module: the factory information, a list of registered classes with
// their create functions, and the process-wide factory pointer, which a released factory clears. Answers
// FUnknown, IPluginFactory and IPluginFactory2; nothing the host calls lets an exception out.
#include <pluginterfaces/base/ipluginbase.h>

#include <atomic>
#include <vector>

namespace Steinberg
{
class CPluginFactory : public IPluginFactory2
{
public:
    /** Creates an object with one reference held by the caller; null on failure. */
    using CreateFunction = FUnknown*(PLUGIN_API*) (void* context);

    explicit CPluginFactory (const PFactoryInfo& info);
    virtual ~CPluginFactory();

    /** Adds a class; answers false when the arguments are unusable. */
    bool registerClass (const PClassInfo2& info, CreateFunction createFunction, void* context = nullptr);

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override;
    int32 PLUGIN_API countClasses() override;
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override;
    tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override;
    tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override;

private:
    struct ClassEntry
    {
        PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    std::atomic<int32> referenceCount { 1 };
};

/** The module's factory while one exists. */
extern CPluginFactory* gPluginFactory;
}   // namespace Steinberg
