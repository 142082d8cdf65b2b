/*
 * Connects one object to the host's project events and keeps a cache of the notes last seen on
 * each recognised track. After initialize has registered the object, project messages and edits
 * both lead into scanProject, which walks the project and then drops the cached lists of tracks
 * the walk did not find. The undo helpers change that same cache without a scan. Shutdown, whether
 * through terminate or the destructor, goes through detach, which takes back the registrations and
 * gives up the host references.
 */
#include "extension/QoBetaExtension.h"

#include "extension/g2p/IG2P.h"

#include "BinaryData.h"

#include <algorithm>

namespace Steinberg
{
QoBetaExtension* liveExtension = nullptr;

QoBetaExtension::QoBetaExtension()
{
    // The new map is complete before it is moved into the shared one, so an exception while
    // parsing leaves the previous dictionary in place.
    sCMUDic = IG2P::LoadCMUDicFromBinray (reinterpret_cast<const unsigned char*> (BinaryData::cmudict0_7butf8spll),
                                          BinaryData::cmudict0_7butf8spllSize);
}

QoBetaExtension::~QoBetaExtension()
{
    // A host may drop its last reference without calling terminate(); then the live pointer and the host's
    // registrations would outlive the object.
    detach();
    lastNoteMap.clear();
}

FUnknown* PLUGIN_API QoBetaExtension::newInstance (void*)
{
    try
    {
        return static_cast<IPluginBase*> (new QoBetaExtension());
    }
    catch (...)
    {
        return nullptr;
    }
}

tresult PLUGIN_API QoBetaExtension::queryInterface (const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    // The pointer must already be cast to the wanted base: the bases lie at different addresses,
    // and storing through void** keeps the address as given. A successful answer adds one
    // reference, which the caller has to release.
    const auto answer = [&] (auto* face)
    {
        addRef();
        *obj = face;
        return kResultOk;
    };
    if (sameInterfaceId (iid, IPluginBase::iid.toTUID()))
        return answer (static_cast<IPluginBase*> (this));
    if (sameInterfaceId (iid, IProjectNotification::IID::toTUID())
        || sameInterfaceId (iid, IProjectNotification2::IID::toTUID())
        || sameInterfaceId (iid, IProjectNotification3::IID::toTUID()))
        return answer (static_cast<IProjectNotification3*> (this));
    if (sameInterfaceId (iid, IProjectStorageNotification::IID::toTUID()))
        return answer (static_cast<IProjectStorageNotification*> (this));
    if (sameInterfaceId (iid, IProjectEditHook::IID::toTUID()))
        return answer (static_cast<IProjectEditHook*> (this));
    return FObject::queryInterface (iid, obj);
}

tresult PLUGIN_API QoBetaExtension::initialize (FUnknown* context)
{
    try
    {
        IHostClasses* classes = nullptr;
        if (context == nullptr
            || context->queryInterface (IHostClasses::IID::toTUID(), reinterpret_cast<void**> (&classes)) != kResultOk)
            classes = nullptr;
        // queryInterface has already added a reference to classes. A different object replaces the
        // old one, which is released here; the same object gives its extra reference back below.
        // The member owns one reference either way.
        if (classes != hostClasses)
        {
            if (hostClasses != nullptr)
                hostClasses->release();
            hostClasses = classes;
        }
        else if (classes != nullptr)
        {
            classes->release();   // the same one again: keep the one reference already held
        }
        if (hostClasses == nullptr)
            return kResultFalse;

        IProjectInformation* information = nullptr;
        if (hostClasses->getHostInterface (IProjectInformation::IID::toTUID(), reinterpret_cast<void**> (&information))
            != kResultOk)
            information = nullptr;
        if (projectInformation != nullptr)
            projectInformation->release();
        projectInformation = information;

        if (projectInformation != nullptr)
            projectInformation->addProjectNotification (static_cast<IProjectNotification3*> (this));
        liveExtension = this;
        return kResultOk;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult PLUGIN_API QoBetaExtension::terminate()
{
    try
    {
        detach();
    }
    catch (...)
    {
    }
    return kResultOk;
}

// May run twice, as when terminate is followed by the destructor: each pointer is null after its
// release, so the second pass skips it.
void QoBetaExtension::detach() noexcept
{
    // Another object initialised later stays the live one.
    if (liveExtension == this)
        liveExtension = nullptr;
    if (hostClasses != nullptr)
    {
        hostClasses->release();
        hostClasses = nullptr;
    }
    if (projectInformation != nullptr)
    {
        // Unregistering comes before the release because projectInformation is the route to the
        // projects. Projects still open have had no projectRemoved call, so their storage
        // registrations are taken back here.
        projectInformation->removeProjectNotification (static_cast<IProjectNotification3*> (this));
        for (int32 index = 0; index < projectInformation->countProjects(); ++index)
            if (auto* project = projectInformation->getProject (index))
                project->removeStorageNotification (static_cast<IProjectStorageNotification*> (this));
        projectInformation->release();
        projectInformation = nullptr;
    }
}

tresult PLUGIN_API QoBetaExtension::projectAdded (IProject* project)
{
    try
    {
        return project != nullptr ? project->addStorageNotification (static_cast<IProjectStorageNotification*> (this))
                                  : kInvalidArgument;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult PLUGIN_API QoBetaExtension::projectRemoved (IProject* project)
{
    try
    {
        return project != nullptr
            ? project->removeStorageNotification (static_cast<IProjectStorageNotification*> (this))
            : kInvalidArgument;
    }
    catch (...)
    {
        return kInternalError;
    }
}

tresult PLUGIN_API QoBetaExtension::canProjectClose (IProject*)
{
    return kResultOk;
}

// The message code is not looked at. The null edit leaves the scan no step to record changes in,
// unlike onProjectEdit.
void PLUGIN_API QoBetaExtension::notifyProjectMessage (IProject* project, int32)
{
    try
    {
        scanProject (project, nullptr);
    }
    catch (...)
    {
    }
}

tresult PLUGIN_API QoBetaExtension::onProjectEdit (IProject* project, IProjectEdit2* edit)
{
    try
    {
        scanProject (project, edit);
    }
    catch (...)
    {
    }
    return kResultOk;
}

void QoBetaExtension::scanProject (IProject* project, IProjectEdit2* edit)
{
    if (project == nullptr)
        return;
    FUnknownPtr<IProjectObject> root (project);
    if (! root)
        return;
    // The pruning relies on a complete list in found. If the walk throws, the pruning is skipped
    // and the cache keeps its entries.
    std::vector<ITrack2*> found;
    checkSKITrackObject (project, edit, root, found);
    root = nullptr;
    removeUnavailableNoteList (found);
}

void QoBetaExtension::removeUnavailableNoteList (const std::vector<ITrack2*>& found)
{
    // Keys are compared by address and not dereferenced, since a key may belong to a track that is
    // already gone. An empty found clears the map.
    std::erase_if (lastNoteMap,
                   [&] (const auto& entry)
                   { return std::find (found.begin(), found.end(), entry.first) == found.end(); });
}

void QoBetaExtension::updateForUndoRedo (const EditInfo& info, bool undo)
{
    if (info.noteObjects.empty())
        return;
    const auto& lyrics = undo ? info.oldLyrics : info.newLyrics;
    for (auto& [track, notes] : lastNoteMap)
    {
        const auto first =
            std::find_if (notes.begin(), notes.end(),
                          [&] (const NoteInfo& note) { return note.noteObject == info.noteObjects.front(); });
        if (first == notes.end())
            continue;
        auto position = static_cast<std::size_t> (first - notes.begin());
        // The lyrics are taken to belong to consecutive cached notes. With the first note at
        // position 3 and two lyrics, positions 3 and 4 are written; if the list holds only four
        // notes, the bound stops after position 3.
        for (std::size_t k = 0; k < lyrics.size() && position + k < notes.size(); ++k)
            notes[position + k].lyrics = lyrics[k];
        return;
    }
}

void QoBetaExtension::updateLastNoteMapByDiff (IProjectObject* track, const std::vector<IndexedNote>& changed,
                                               bool insert)
{
    FUnknownPtr<ITrack2> key (track);
    const auto entry = lastNoteMap.find (key.get());
    if (entry == lastNoteMap.end())
        return;
    auto& cached = entry->second;

    if (insert)
    {
        // Each changed note goes back to the position it had in the list it came from. An entry whose position
        // the merged list cannot reach (the cache no longer matches the step) is appended after the others.
        std::vector<NoteInfo> merged;
        merged.reserve (cached.size() + changed.size());
        std::size_t i = 0, j = 0;
        while (i < cached.size() || j < changed.size())
        {
            // Relies on changed being in ascending index order. With A and C cached and B changed
            // at index 1, A is copied, the merged size is then 1, so B goes in, and C follows.
            while (j < changed.size() && changed[j].index >= 0
                   && merged.size() == static_cast<std::size_t> (changed[j].index))
                merged.push_back (changed[j++].note);
            if (i < cached.size())
                merged.push_back (cached[i++]);
            else if (j < changed.size())
                merged.push_back (changed[j++].note);
        }
        cached = std::move (merged);
    }
    else
    {
        // Indexes refer to the list before removal, so entries are marked first and compacted
        // afterwards. From A, B, C, D with indexes 1 and 2, D moves to slot 1 and the list is cut
        // to two. Repeated indexes count once and out-of-range ones are ignored.
        std::vector<bool> removed (cached.size(), false);
        for (const auto& note : changed)
            if (note.index >= 0 && static_cast<std::size_t> (note.index) < cached.size())
                removed[static_cast<std::size_t> (note.index)] = true;
        std::size_t kept = 0;
        for (std::size_t k = 0; k < cached.size(); ++k)
            if (! removed[k])
            {
                // Avoids moving an entry onto itself, which could leave its contents unspecified.
                if (kept != k)
                    cached[kept] = std::move (cached[k]);
                ++kept;
            }
        cached.resize (kept);
    }
}
}   // namespace Steinberg
