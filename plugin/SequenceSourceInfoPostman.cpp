/*
 * Decides which sequence source the engine builds from and starts that build. A load stores its
 * source in the slot of its origin; then either the host track's notes are collected, converted
 * and sent, or the selected source goes to the engine. The mutex is recursive because a load asks
 * for the engine's source while it already holds the lock. The owner is a weak reference tested
 * before use: once it has gone, the getters give the empty source and a load stops after storing.
 */
#include "plugin/SequenceSourceInfoPostman.h"

#include "sequence/hostbridge/HostNoteConversion.h"

using Postman = RozovArAudioProcessor::SequenceSourceInfoPostman;

Postman::SequenceSourceInfoPostman (SequenceSourcePostmanOwner& processor)
    : owner (&processor)
{
}

SequenceSourceInfo Postman::getSequenceSourceInfo()
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    auto* o = owner.get();
    if (o == nullptr)
        return emptySource;
    if (o->isHostSequenceActive())
        return hostSource;
    return selectedSource != nullptr ? *selectedSource : emptySource;
}

void Postman::postSequenceSourceInfo (const SequenceSourceInfo& source)
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    engineSource = source;
}

SequenceSourceInfo Postman::getEngineSequenceSourceInfo()
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    auto* o = owner.get();
    if (o == nullptr)
        return emptySource;
    // The engine is handed this object and answers through postSequenceSourceInfo, which fills
    // engineSource before it is returned.
    o->getEngine().postSequenceSourceInfo (*this);
    return engineSource;
}

void Postman::resetSequenceSources()
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    selectedSource = nullptr;
    hostSource = pluginStateSource = editorSource = engineSource = emptySource;
}

void Postman::loadSequenceSource (const SequenceSourceInfo& source, int origin, int hostEvent)
{
    const std::lock_guard<std::recursive_mutex> lock (mutex);
    switch (origin)
    {
        case SequenceSourceOrigin::Editor:
            editorSource = source;
            selectedSource = &editorSource;
            break;
        case SequenceSourceOrigin::PluginState:
            pluginStateSource = source;
            selectedSource = &pluginStateSource;
            break;
        case SequenceSourceOrigin::Host: hostSource = source; break;
        default: return;
    }

    auto* o = owner.get();
    if (o == nullptr)
        return;

    bool hostMode = false;
    if (o->isHostSequenceActive())
    {
        // The host sequence wins: other sources are stored, and the engine is brought back to the host's.
        const auto engineNow = getEngineSequenceSourceInfo();
        // With a HostInternal engine source, event 0 ends here and nothing is rebuilt; events 1
        // and 2 go on even then.
        if (engineNow.type != SequenceSourceType::HostInternal || hostEvent == 1 || hostEvent == 2)
            hostMode = true;
        else
            return;
    }
    else if (hostEvent != 0 && hostEvent != 3)
    {
        return;
    }

    if (! hostMode)
    {
        const SequenceSourceInfo* chosen = selectedSource != nullptr ? selectedSource : &emptySource;
        if (chosen->filePath == kHostInternalSourcePath)
            chosen = &emptySource;   // a restored host source: its notes cannot be reached
        o->getEngine().requestRebuild (*chosen, {}, true);
        return;
    }

    auto& state = o->getHostSequenceState();
    const std::lock_guard<std::mutex> stateLock (state.mutex);
    if (state.isHostBuildPending.load())
        return;   // a host build is in flight; detection is blocked meanwhile
    std::vector<QO::HostSequenceNote> notes;
    if (! o->collectOwnHostTrackNotes (notes))
        return;
    // Runs before the publishing, whose snapshot must already carry the phoneme texts.
    QO::HostNotes::extractPhonemeTexts (notes);
    o->publishHostNotes (notes);
    state.hostNotes = QO::HostNotes::convertHostNotes (notes);
    // Raised under the state's lock and before the request; a failed note collection returned
    // above with it still down.
    state.isHostBuildPending.store (true);
    state.source = hostSource;
    o->getEngine().requestRebuild (state.source, state.hostNotes, true);
}
