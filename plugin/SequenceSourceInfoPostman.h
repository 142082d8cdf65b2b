#pragma once
// The processor's sequence-source postman: keeps one source per origin (host track, restored state,
// editor) and the engine's own, decides which is in force (the host track wins while it is active) and
// asks the engine to rebuild with it; for the host track it turns the track's notes into a note list.
#include "engine/RozovAREngine.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourcePostmanOwner.h"
#include "sequence/hostbridge/HostSequenceNote.h"

#include <mutex>
#include <vector>

class RozovArAudioProcessor::SequenceSourceInfoPostman : public RozovAREngine::ISequenceSourceInfoPostman
{
public:
    explicit SequenceSourceInfoPostman (SequenceSourcePostmanOwner& owner);

    /** The source in force: the host's while the host sequence is active, else the selected one. */
    SequenceSourceInfo getSequenceSourceInfo() override;
    void postSequenceSourceInfo (const SequenceSourceInfo& source) override;
    /** The engine's current source, refreshed from the engine. */
    SequenceSourceInfo getEngineSequenceSourceInfo();
    /** Stores the source of an origin and rebuilds with the source in force. */
    void loadSequenceSource (const SequenceSourceInfo& source, int origin, int hostEvent);
    void resetSequenceSources();

private:
    juce::WeakReference<SequenceSourcePostmanOwner> owner;
    SequenceSourceInfo hostSource, pluginStateSource, editorSource, engineSource;
    SequenceSourceInfo* selectedSource = nullptr;
    const SequenceSourceInfo emptySource;
    std::recursive_mutex mutex;
};
