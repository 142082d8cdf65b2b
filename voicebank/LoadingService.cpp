#include "voicebank/LoadingService.h"

#include "settings/OutsideXml.h"
#include "voicebank/LoadingEditor.h"
#include "voicebank/LoadingWindow.h"
#include "voicebank/VoiceRegistry.h"

#include <juce_events/juce_events.h>
#include <utf8.h>

namespace VoiceBank
{
namespace
{
const juce::Identifier& stateType()
{
    static const juce::Identifier id ("LoadingStateCache");
    return id;
}
const juce::Identifier& vdefGuidKey()
{
    static const juce::Identifier id ("vdef_guid");
    return id;
}
const juce::Identifier& singerStyleGuidKey()
{
    static const juce::Identifier id ("singer_style_guid");
    return id;
}

LoadedSingerStyleInfo makeLoadedInfo (const VoiceBankEntry& entry, const SingerStyleEntry& style)
{
    LoadedSingerStyleInfo info;
    info.voiceBankName = entry.name;
    info.voiceId = entry.voiceId;
    info.vdefGuid = entry.vdefGuid;
    info.singerStyleName = style.name;
    info.singerStyleGuid = style.guid;
    info.singerStyleIndex = style.index;
    info.timbreModelPath = entry.timbreModelPath;
    info.defaultSingerId = style.defaultSingerId;
    info.pitchModelPath = entry.pitchModelPath;
    info.defaultPitchSingerId = style.defaultPitchSingerId;
    info.timingModelPath = entry.timingModelPath;
    info.timingSinger = style.timingSinger;
    info.imagePath = style.imagePath;
    info.vmotPath = style.vmotPath;
    info.status = 0;
    return info;
}

// Whether the installed-voice registry still lists the voice with a version the instrument loads.
bool isVoiceInstalledAndSupported (const juce::String& voiceId)
{
    kivra::component::VoiceList voices;
    if (! voices.reload())
        return false;
    for (uint64_t i = 0; i < voices.getNumVoices(); ++i)
    {
        const auto* voice = voices.getVoice (i);
        if (juce::String (voice->getId()) != voiceId)
            continue;
        int32_t major = 0, minor = 0, third = 0;
        voice->getVersion (major, minor, third);
        return isSupportedVoiceVersion (major, minor);
    }
    return false;
}

juce::String attributeText (const rapidxml::xml_attribute<>* attribute)
{
    if (attribute == nullptr)
        return {};
    return juce::String::fromUTF8 (attribute->value(), int (attribute->value_size()));
}

// The two GUIDs of a saved state: one XML element without children. False for anything else.
bool readSavedChoice (const juce::String& text, juce::String& vdefGuid, juce::String& singerStyleGuid)
{
    // One element: anything nested inside it is refused before parsing, an empty child after.
    const OutsideText::XmlDocument document (text.toStdString(), 1);
    const auto* root = document.firstElement();
    if (root == nullptr)
        return false;
    for (auto* child = root->first_node(); child != nullptr; child = child->next_sibling())
        if (child->type() == rapidxml::node_element)
            return false;   // nested deeper than its one element
    const auto* vdef = root->first_attribute ("vdef_guid");
    const auto* style = root->first_attribute ("singer_style_guid");
    for (const auto* a : { vdef, style })
        if (a != nullptr && ! utf8::is_valid (a->value(), a->value() + a->value_size()))
            return false;
    vdefGuid = attributeText (vdef);
    singerStyleGuid = attributeText (style);
    return true;
}
}   // namespace

//==============================================================================
LoadingService::LoadingService()
    : loadingProcessor (std::make_unique<LoadingProcessor>())
    , processor (loadingProcessor.get())
    , stateTree (stateType())
{
    stateTree.setProperty (vdefGuidKey(), juce::String(), nullptr);
    stateTree.setProperty (singerStyleGuidKey(), juce::String(), nullptr);
    processor->addDelegater (this);
}

LoadingService::~LoadingService()
{
    poster.revoke();
    // The tool's window goes before its editor, and both before the processor they show.
    loadingWindow.reset();
    loadingEditor.reset();
    // The processor stops its threads before it lets go of this delegater; until they end they may still
    // report here, so everything of the service stays in place meanwhile.
    loadingProcessor.reset();
}

void LoadingService::startScanVoiceBank()
{
    // The clients hear of the start before the scan's thread runs: told afterwards, a client could hear a
    // short scan finish before it started, and a scanning view shown on the start would then stay up.
    processor->startScan (
        [this] (bool cancelled, bool failed)
        {
            if (! cancelled && ! failed)
                poster.runOnMessageThread ([this] { refreshListViewer(); });
        },
        [this] { callClients ([] (LoadingClient& c) { c.voiceBankScanStarted(); }); });
}

void LoadingService::requestSingerStyle (const juce::String& vdefGuid, const juce::String& singerStyleGuid)
{
    processor->loadSingerStyle (vdefGuid, singerStyleGuid, false, {});
}

juce::String LoadingService::findSingerStyleGuid (const juce::String& vdefGuid, int singerStyleIndex)
{
    const auto store = processor->lockStore();
    const auto entry = store->indexByVdefGuid.find (vdefGuid);
    if (entry == store->indexByVdefGuid.end())
        return {};
    const auto& guids = entry->second->singerStyleGuids;
    const auto style = guids.find (singerStyleIndex);
    return style != guids.end() ? style->second : juce::String();
}

void LoadingService::addClient (LoadingClient* client)
{
    if (client != nullptr)
        clients.add (client);
}

void LoadingService::removeClient (LoadingClient* client)
{
    if (client != nullptr)
        clients.remove (client);
}

void LoadingService::setListViewerRefresh (std::function<void()> refresh)
{
    const std::lock_guard<std::mutex> lock (refreshMutex);
    listViewerRefresh = std::move (refresh);
}

void LoadingService::showLoadingWindow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (loadingEditor == nullptr)
        loadingEditor = std::make_unique<LoadingEditor> (*processor);
    loadingWindow.reset();
    loadingWindow = std::make_unique<LoadingWindow> (*loadingEditor);
}

void LoadingService::refreshListViewer()
{
    if (loadingEditor != nullptr)
        loadingEditor->getListViewer().refresh();

    std::function<void()> refresh;
    {
        const std::lock_guard<std::mutex> lock (refreshMutex);
        refresh = listViewerRefresh;
    }
    if (refresh)
        refresh();
}

//==============================================================================
void LoadingService::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    juce::String vdefGuid, singerStyleGuid;
    if (! readSavedChoice (juce::String::createStringFromData (data, sizeInBytes), vdefGuid, singerStyleGuid))
        return;

    {
        // Decided under the lock the scan's end takes, so the choice is either left for that end to ask for or
        // asked for here after it: the last restore always wins.
        const std::lock_guard<std::mutex> lock (serviceMutex);
        {
            const std::lock_guard<std::mutex> stateLock (stateMutex);
            keptChoice = KeptChoice { vdefGuid, singerStyleGuid };
        }
        if (processor->isScanRunning() || ! processor->hasScanCompletedOnce())
            return;
    }
    requestSingerStyle (vdefGuid, singerStyleGuid);
}

void LoadingService::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree copy;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        copy = stateTree.createCopy();
        // A restored choice that could not load yet is still the project's choice.
        if (keptChoice)
        {
            copy.setProperty (vdefGuidKey(), keptChoice->vdefGuid, nullptr);
            copy.setProperty (singerStyleGuidKey(), keptChoice->singerStyleGuid, nullptr);
        }
    }
    destination.reset();
    if (const auto xml = copy.createXml())
    {
        juce::MemoryOutputStream out (destination, false);
        xml->writeTo (out);
    }
}

bool LoadingService::hasWaitingChoice()
{
    // A load under way holds the counter until its clients have been told (and the kept choice it honours is
    // forgotten only after that), so a client asking meanwhile never finds a voice neither waiting here nor
    // reported to it. An empty choice (what a state saved with no voice chosen holds) names no voice.
    if (loadsUnderWay.load() > 0)
        return true;
    const std::lock_guard<std::mutex> lock (stateMutex);
    return keptChoice.has_value() && (keptChoice->vdefGuid.isNotEmpty() || keptChoice->singerStyleGuid.isNotEmpty());
}

//==============================================================================
void LoadingService::loadSingerStyle (const VoiceBankEntry& entry, const SingerStyleEntry& style)
{
    if (! entry.isUsable)
        return;
    ++loadsUnderWay;
    const juce::ScopeGuard underWay { [this] { --loadsUnderWay; } };

    bool alreadyChosen = false;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        alreadyChosen = stateTree[vdefGuidKey()].toString() == entry.vdefGuid;
        stateTree.setProperty (vdefGuidKey(), entry.vdefGuid, nullptr);
        stateTree.setProperty (singerStyleGuidKey(), style.guid, nullptr);
        if (keptChoice && (keptChoice->vdefGuid != entry.vdefGuid || keptChoice->singerStyleGuid != style.guid))
            keptChoice.reset();   // another choice replaces the restored one
    }
    if (alreadyChosen)
    {
        // Another style of the voice bank already chosen: no registry check.
        const auto info = makeLoadedInfo (entry, style);
        callClients ([&info] (LoadingClient& c) { c.singerStyleLoaded (info); });
        forgetKeptChoiceOnceLoaded (entry.vdefGuid, style.guid);
        return;
    }

    if (isVoiceInstalledAndSupported (entry.voiceId))
    {
        juce::String chosenVdef, chosenStyle;
        {
            const std::lock_guard<std::mutex> lock (stateMutex);
            chosenVdef = stateTree[vdefGuidKey()].toString();
            chosenStyle = stateTree[singerStyleGuidKey()].toString();
        }
        if (chosenVdef != entry.vdefGuid || ! entry.isUsable || entry.singerStyles.isEmpty())
            return;
        const SingerStyleEntry* chosen = nullptr;
        for (const auto& s : entry.singerStyles)
            if (s.guid == chosenStyle)
                chosen = &s;
        if (chosen != nullptr)
        {
            const auto info = makeLoadedInfo (entry, *chosen);
            callClients ([&info] (LoadingClient& c) { c.singerStyleLoaded (info); });
            forgetKeptChoiceOnceLoaded (entry.vdefGuid, chosen->guid);
        }
        return;
    }

    // The voice is gone or of a version the instrument does not load: mark its entry unusable.
    const auto store = processor->lockStore();
    const auto found = store->indexByVdefGuid.find (entry.vdefGuid);
    if (found != store->indexByVdefGuid.end())
    {
        found->second->isUsable = false;
        processor->notifyVdefStoreUpdated (store);
    }
}

void LoadingService::forgetKeptChoiceOnceLoaded (const juce::String& vdefGuid, const juce::String& singerStyleGuid)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    if (keptChoice && keptChoice->vdefGuid == vdefGuid && keptChoice->singerStyleGuid == singerStyleGuid)
        keptChoice.reset();
}

void LoadingService::unloadSingerStyle()
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stateTree.setProperty (vdefGuidKey(), juce::String(), nullptr);
        stateTree.setProperty (singerStyleGuidKey(), juce::String(), nullptr);
        keptChoice.reset();
    }
    const LoadedSingerStyleInfo info;   // every text empty, every number 0, status 1
    callClients ([&info] (LoadingClient& c) { c.singerStyleLoaded (info); });
}

void LoadingService::vdefStoreUpdated()
{
    callClients ([] (LoadingClient& c) { c.onVdefStoreUpdated(); });
}

void LoadingService::scanFinished()
{
    // A restored choice still waiting is asked for at the end of every scan, on the scan thread, before the
    // clients hear that the scan finished: the first scan after a restore, and any later one that may find the
    // voice installed meanwhile.
    const std::lock_guard<std::mutex> lock (serviceMutex);
    std::optional<KeptChoice> choice;
    {
        const std::lock_guard<std::mutex> stateLock (stateMutex);
        choice = keptChoice;
    }
    if (choice)
        requestSingerStyle (choice->vdefGuid, choice->singerStyleGuid);
    callClients ([] (LoadingClient& c) { c.voiceBankScanFinished(); });
}

void LoadingService::scanProgress (double progress)
{
    callClients ([progress] (LoadingClient& c) { c.voiceBankScanProgress (progress); });
}
}   // namespace VoiceBank
