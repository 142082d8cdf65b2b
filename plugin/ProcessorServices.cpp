// The processor's services to the editor and its helpers: in-editor dialogs, lip sync, the musical view's
// snapshot and scroll range, the clip export's property store and messages, and the host-sequence edit
// detection's listener.
#include "analytics/AnalyticsEvents.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/LipSync.h"
#include "plugin/PitchSequenceJson.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "ui/UiStateKeys.h"

namespace
{
namespace Keys = QO::UiStateKeys;

const juce::Identifier detectionBlockedKey { "HostSequenceEditDetectionProcessShouldBlock" };

/** What the clip writer gets: copies of the lyric editor's sequence and note rows, owned by the store. */
class QOFPropertyStoreImpl : public QO::IQOFPropertyStore
{
public:
    bool hasSequenceData() const override { return true; }
    const QO::QOSequenceData& getSequenceData() const override { return sequence; }
    bool hasPitchData() const override { return true; }
    const std::vector<QO::SynthesisNoteRow>& getPitchData() const override { return noteRows; }

    QO::QOSequenceData sequence;
    std::vector<QO::SynthesisNoteRow> noteRows;
};
}   // namespace

void RozovArAudioProcessor::runOnMessageThread (std::function<void (RozovArAudioProcessor&)> step)
{
    poster.runOnMessageThread ([this, step = std::move (step)] { step (*this); });
}

//==============================================================================
void RozovArAudioProcessor::showInteractiveDialog (QO::InteractiveDialogServer* server)
{
    int children = dialogHost->getHostComponent().getNumChildComponents();
    if (server != nullptr && lyricEditorModel != nullptr && server == lyricEditorModel)
        children = dialogHost->showDialog (server->getDialogComponent());
    if (children > 0)
        QO::UiState::write (editorState, Keys::isEnteredInteractiveState, true);
}

void RozovArAudioProcessor::hideInteractiveDialog (QO::InteractiveDialogServer* server)
{
    int children = dialogHost->getHostComponent().getNumChildComponents();
    if (server != nullptr && lyricEditorModel != nullptr && server == lyricEditorModel)
        children = dialogHost->hideDialog (server->getDialogComponent());
    if (children == 0)
        QO::UiState::write (editorState, Keys::isEnteredInteractiveState, false);
}

//==============================================================================
void RozovArAudioProcessor::getLipSyncPhonemes()
{
    const auto resource = engine->getCurrentResource();
    if (resource == nullptr || resource->isIncomplete)
    {
        level = 0.0f;
        return;
    }
    if (const auto& notes = resource->preComputeData->notes; notes != nullptr && ! notes->empty())
        LipSync::updatePhonemes (*notes, engine->getPlayTime(), phonemes);
    level = outputLevelMeter.getLevel();
}

//==============================================================================
void RozovArAudioProcessor::getMusicalViewData (GLMusicalView*, MusicalViewData& data)
{
    const std::lock_guard<std::mutex> processorLock (processorMutex);
    // One snapshot: the notes, the sequence and the display records of one resource.
    const auto snapshot = engine->takeSnapshot();
    const auto& resource = snapshot.resource;
    data.notes = resource != nullptr ? resource->preComputeData->notes : nullptr;
    data.sequence = resource != nullptr ? resource->preComputeData->source.sequenceData : nullptr;
    data.frameInfos = snapshot.frameInfos;
    data.playPositionSeconds = engine->getPlayTime();
    data.isPlaying = engine->isPlaying();
    data.isRecording = engine->isRecording();
    data.viewMode = engine->getViewMode();

    const int voice = (int) getParameterValue (ParameterIds::voice.toString(), -1.0f);
    data.hasVoicePitchStats = false;
    if (resource != nullptr)
    {
        const auto& groups = resource->modelData->groupInfos;
        if (voice >= 0 && (size_t) voice < groups.size())
        {
            data.hasVoicePitchStats = true;
            data.voicePitchMean = groups[(size_t) voice].pitchMean;
            data.voicePitchStd = groups[(size_t) voice].pitchStd;
        }
    }
    data.latencySeconds = synthesisLatencySeconds.load (std::memory_order_relaxed);
}

std::array<double, 4> RozovArAudioProcessor::getScrollRange() const
{
    const auto read = [this] (const QO::EditorStateKey& key)
    { return (double) editorState.getProperty (key.name, 0.0); };
    return { read (Keys::horizontalScrollRangeStart), read (Keys::horizontalScrollRangeEnd),
             read (Keys::verticalScrollRangeStart), read (Keys::verticalScrollRangeEnd) };
}

//==============================================================================
std::unique_ptr<QO::IQOFPropertyStore> RozovArAudioProcessor::createPropertyStore()
{
    auto store = std::make_unique<QOFPropertyStoreImpl>();
    store->sequence.ticksPerQuarter = 480;
    if (lyricEditorModel != nullptr)
    {
        // While the lyric question waits, the lines the user edited are what they have: the song that came again
        // only offers its own lyrics (the export is off meanwhile; a state saved then keeps the edits).
        if (! lyricEditorModel->copyEditsAwaitingAnswer (store->sequence, store->noteRows))
        {
            store->sequence = lyricEditorModel->copySequenceData();
            store->noteRows = lyricEditorModel->copyEditedNoteRows();   // a line typed is kept before it renders
        }
    }
    else
    {
        // Without an editor the sequence being rendered is what the lyric editor would hold: the song and its
        // synthesized notes, so a saved state never loses them.
        if (const auto resource = engine->getCurrentResource())
        {
            const auto& pre = *resource->preComputeData;
            if (pre.source.sequenceData != nullptr)
                store->sequence = *pre.source.sequenceData;
            if (pre.notes != nullptr)
                for (const auto& note : *pre.notes)
                    store->noteRows.push_back ({ note,
                                                 note.restFlag != 0
                                                     ? QO::kRestNoteNumber
                                                     : (int32_t) std::lround (note.pitch / 100.0f) + 69 });
        }
    }
    // The pitch editor's edits replace the block; without it the edits the sequence carries stay.
    if (pitchEditorModel != nullptr)
        PitchSequenceJson::write (pitchEditorModel->copyTimeBasedPitchFrames(), store->sequence.memoryBlock);
    return store;
}

void RozovArAudioProcessor::showQOFActionMessage (const juce::String& text)
{
    // The host's state thread may export too; the alert keys are written on the message thread.
    runOnMessageThread (
        [text] (RozovArAudioProcessor& p)
        {
            QO::UiState::write (p.editorState, Keys::alertMessage, text);
            QO::UiState::write (p.editorState, Keys::isShowAlertComponent, true);
        });
}

bool RozovArAudioProcessor::isQOFExportEnabled() const
{
    if (engine->isBuilding() || (lyricEditorModel != nullptr && lyricEditorModel->isInInteractiveState())
        || (pitchEditorModel != nullptr && pitchEditorModel->isBusy()))
        return false;
    return (bool) editorState.getProperty (Keys::isEnableCommandExportQOF.name, false);
}

//==============================================================================
void RozovArAudioProcessor::hostSequenceEditDetected (int event)
{
    using Event = QO::HostSequenceEditDetectionTimer::Event;
    if (event == Event::nothingChanged)
        return;

    const std::lock_guard<std::mutex> lock (processorMutex);
    if (event == Event::partGoneWhileBlocked)
    {
        hostSequenceActive.store (false);
        return;
    }
    if (event == Event::notesAppeared)
        hostSequenceActive.store (true);
    else if (event == Event::partGone)
        hostSequenceActive.store (false);
    QO::UiState::write (editorState, Keys::isShowLyricEditorVisibilityControl, ! hostSequenceActive.load());

    SequenceSourceInfo source;
    source.type = SequenceSourceType::HostInternal;
    source.filePath = kHostInternalSourcePath;
    source.fileName = kHostInternalSourcePath;
    source.trackNumber = 0;
    source.sequenceData = currentSequence;
    postman->loadSequenceSource (source, SequenceSourceOrigin::Host, event);
    engine->setRestoringState (false);
}

bool RozovArAudioProcessor::shouldBlockHostSequenceEditDetection()
{
    const auto answer = [this] (bool block)
    {
        profilerState.setProperty (detectionBlockedKey, block ? "BLOCKED" : "OPENED", nullptr);
        return block;
    };

    const auto resource = engine->getCurrentResource();
    if (resource == nullptr || resource->isIncomplete)
        return answer (true);
    if (hostSequenceRecord.isHostBuildPending.load())
        return answer (true);
    if (engine->isRecording())
        return answer (true);
    return answer (false);
}
