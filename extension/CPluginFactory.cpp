/*
 * Serves the host from a list of registered classes. registerClass fills the list; the host then
 * counts it, reads entries by index, and has objects made by class id, where createInstance runs
 * the entry's create function and trades the new object for the interface asked for. The factory
 * counts its own references, starting at 1 for whoever constructed it, and deletes itself when the
 * last one goes.
 */
#include "extension/CPluginFactory.h"

#include "extension/platform/HostInterfaces.h"

namespace Steinberg
{
CPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory (const PFactoryInfo& info)
    : factoryInfo (info)
{
}

CPluginFactory::~CPluginFactory()
{
    // A factory that was released before it was put in the pointer leaves the pointer as it is.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
}

bool CPluginFactory::registerClass (const PClassInfo2& info, CreateFunction createFunction, void* context)
{
    if (createFunction == nullptr)
        return false;
    // The position in this list is the index the host later passes to getClassInfo and
    // getClassInfo2.
    classes.push_back ({ info, createFunction, context });
    return true;
}

tresult PLUGIN_API CPluginFactory::queryInterface (const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (sameInterfaceId (iid, FUnknown::iid.toTUID()) || sameInterfaceId (iid, IPluginFactory::iid.toTUID())
        || sameInterfaceId (iid, IPluginFactory2::iid.toTUID()))
    {
        addRef();
        *obj = static_cast<IPluginFactory2*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API CPluginFactory::addRef()
{
    return static_cast<uint32> (++referenceCount);
}

uint32 PLUGIN_API CPluginFactory::release()
{
    // The result of the decrement is kept because the member may change on another thread, and is
    // gone after the delete.
    const auto remaining = --referenceCount;
    if (remaining == 0)
        delete this;
    return static_cast<uint32> (remaining);
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo (PFactoryInfo* info)
{
    if (info == nullptr)
        return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32> (classes.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo (int32 index, PClassInfo* info)
{
    if (info == nullptr || index < 0 || static_cast<std::size_t> (index) >= classes.size())
        return kInvalidArgument;
    // The older record takes just these four fields of the stored one.
    const auto& source = classes[static_cast<std::size_t> (index)].info;
    *info = PClassInfo (source.cid, source.cardinality, source.category, source.name);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2 (int32 index, PClassInfo2* info)
{
    if (info == nullptr || index < 0 || static_cast<std::size_t> (index) >= classes.size())
        return kInvalidArgument;
    *info = classes[static_cast<std::size_t> (index)].info;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance (FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr)
        return kInvalidArgument;
    // If two entries share a class id, the one registered first answers.
    for (const auto& entry : classes)
    {
        if (! sameInterfaceId (entry.info.cid, cid))
            continue;
        FUnknown* instance = nullptr;
        // A create function that throws is treated like one that returns null: both end in
        // kOutOfMemory.
        try
        {
            instance = entry.create (entry.context);
        }
        catch (...)
        {
            instance = nullptr;
        }
        if (instance == nullptr)
            return kOutOfMemory;
        // The caller gets the interface it asked for with its own reference; the creation's one goes.
        const auto result = instance->queryInterface (iid, obj);
        // After a successful query the count falls from 2 to 1, the caller's share; after a failed
        // one it falls from 1 to 0 and the object goes.
        instance->release();
        if (result != kResultOk)
            *obj = nullptr;
        return result;
    }
    return kNoInterface;
}
}   // namespace Steinberg
