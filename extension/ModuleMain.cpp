// The module's entry points, the only symbols the module exports (see ModuleExports.map): the module entry and exit
// a host calls around its use of the module, the factory, and three free functions that forward to the live
// extension object. Nothing here lets an exception out.
#include "extension/CPluginFactory.h"
#include "extension/QoBetaExtension.h"

#ifndef QO_PRODUCT_VERSION
#error "QO_PRODUCT_VERSION must be set by the build"
#endif

using namespace Steinberg;

namespace
{
const char8* const vendorName = "Rozov Instruments";
const char8* const vendorUrl = "https://rozov-instruments.example/products";

int moduleReferences = 0;
void* moduleHandle = nullptr;

bool InitModule()
{
    return true;
}

bool DeinitModule()
{
    return true;
}
}   // namespace

extern "C"
{
    /** Counts the host's entries; the first one initialises the module. */
    SMTG_EXPORT_SYMBOL bool ModuleEntry (void* sharedLibraryHandle)
    {
        if (++moduleReferences != 1)
            return true;
        moduleHandle = sharedLibraryHandle;
        return InitModule();
    }

    /** Counts the host's exits; the last one deinitialises the module. An exit without an entry fails. */
    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        if (moduleReferences <= 0)
            return false;
        if (--moduleReferences != 0)
            return true;
        moduleHandle = nullptr;
        return DeinitModule();
    }

    /** The module's one factory: made on the first call, shared with a reference added on every later one. */
    SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        try
        {
            if (gPluginFactory != nullptr)
            {
                gPluginFactory->addRef();
                return gPluginFactory;
            }
            auto* factory = new CPluginFactory (PFactoryInfo (vendorName, vendorUrl, "", PFactoryInfo::kUnicode));
            const PClassInfo2 serviceClass (QoBetaExtension::ClassId::toTUID(), 1, "Service", "RI Zuvi", 0, "", nullptr,
                                            QO_PRODUCT_VERSION, "4.1");
            try
            {
                factory->registerClass (serviceClass, &QoBetaExtension::newInstance);
            }
            catch (...)
            {
                factory->release();
                return nullptr;
            }
            gPluginFactory = factory;
            return factory;
        }
        catch (...)
        {
            return nullptr;
        }
    }

    SMTG_EXPORT_SYMBOL void UpdateForUndo (const EditInfo& info)
    {
        try
        {
            if (liveExtension != nullptr)
                liveExtension->updateForUndoRedo (info, true);
        }
        catch (...)
        {
        }
    }

    SMTG_EXPORT_SYMBOL void UpdateForRedo (const EditInfo& info)
    {
        try
        {
            if (liveExtension != nullptr)
                liveExtension->updateForUndoRedo (info, false);
        }
        catch (...)
        {
        }
    }

    SMTG_EXPORT_SYMBOL void UpdateLastNoteMapByDiff (IProjectObject* track, const std::vector<IndexedNote>& changed,
                                                     bool insert)
    {
        try
        {
            if (liveExtension != nullptr)
                liveExtension->updateLastNoteMapByDiff (track, changed, insert);
        }
        catch (...)
        {
        }
    }
}
