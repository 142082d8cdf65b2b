// The processor as the engine's frontend: what it does when a build starts, when the audio thread
// takes a resource, when a resource becomes current and when a build job ends; the host notes the
// audio thread reads; the latency the host is told from the message thread.
#include "analytics/AnalyticsEvents.h"
#include "analytics/MyAnalyticsData.h"
#include "engine/runtime/RenderResource.h"
#include "sequence/hostbridge/HostNoteConversion.h"
#include "plugin/PitchSequenceJson.h"
#include "plugin/PluginState.h"
#include "plugin/ProfilerDiagnostics.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "sequence/hostbridge/HostSequenceBridge.h"
#include "ui/UiStateKeys.h"

#include <string>

namespace
{
namespace Keys = QO::UiStateKeys;
using QO::UiState::write;

juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** The "TimeBasedPitchSequence" object a sequence carries in its memory block; void when there is none. */
juce::var timeBasedPitchSequenceOf (const SequenceSourceInfo& source)
{
    return source.sequenceData != nullptr ? PitchSequenceJson::fromBlock (source.sequenceData->memoryBlock)
                                          : juce::var();
}

/** What tells one song from another for the lyric panel's edits: the file (or marker) and the track read from it. */
std::string songKeyOf (const SequenceSourceInfo& source)
{
    return PluginState::songKey (source.filePath, source.trackNumber);
}
}   // namespace

void RozovArAudioProcessor::setEditorModels (QO::ILyricEditorModel* lyricEditor,
                                             QO::IPitchEditorModel* pitchEditor) noexcept
{
    // The processor shows the lyric editor's dialog: it is a client of the model it holds, and of no other.
    if (lyricEditorModel != nullptr && lyricEditorModel != lyricEditor)
        lyricEditorModel->removeInteractiveDialogClient (this);
    if (lyricEditor != nullptr)
        lyricEditor->addInteractiveDialogClient (this);
    lyricEditorModel = lyricEditor;
    pitchEditorModel = pitchEditor;
}

void RozovArAudioProcessor::askForSong (const SequenceSourceInfo& source)
{
    // A line being typed belongs to the song shown: it is committed and posted first, so that its post never takes the
    // place of the song asked for. From then on the editors take no edit of the song being left.
    if (lyricEditorModel != nullptr)
        lyricEditorModel->setSongOnItsWay (true);
    if (pitchEditorModel != nullptr)
        pitchEditorModel->setTakesEdits (false);
    const auto before = engine->getNewestJobSerial();
    postman->loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
    const auto asked = engine->getNewestJobSerial();
    if (asked == before)
    {
        endSongWait();   // nothing is built for it (the host's own track is in force): nothing comes
        return;
    }
    songOnItsWaySerial = asked;   // a second song asked for before the first has come takes its place
    updateUserInputState();
}

void RozovArAudioProcessor::endSongWait()
{
    songOnItsWaySerial = 0;
    if (lyricEditorModel != nullptr)
        lyricEditorModel->setSongOnItsWay (false);
    if (pitchEditorModel != nullptr)
        pitchEditorModel->setTakesEdits (true);
    updateUserInputState();
}

//==============================================================================
void RozovArAudioProcessor::collectHostNotes (int* notes, int capacity, float, double rangeStart, double rangeEnd)
{
    if (const auto* list = hostNoteSnapshot.get())
        QO::HostNotes::collectSoundingNotes (*list, notes, capacity, rangeStart, rangeEnd);
}

bool RozovArAudioProcessor::collectOwnHostTrackNotes (std::vector<QO::HostSequenceNote>& notes)
{
    const auto& resource = getSteinbergResource();
    if (resource == nullptr)
        return false;
    const auto project = resource->currentProject();
    if (project == nullptr || QO::findHostSequencePart (this, project.get()) == nullptr)
        return false;
    QO::collectHostSequenceNotes (notes, this, project.get());
    return true;
}

void RozovArAudioProcessor::publishHostNotes (const std::vector<QO::HostSequenceNote>& notes)
{
    if (const auto& resource = getSteinbergResource())
    {
        const std::lock_guard<std::mutex> lock (resource->mutex);
        resource->hostNotes = std::make_shared<const std::vector<QO::HostSequenceNote>> (notes);
    }
    hostNoteSnapshot.replace (std::make_unique<const std::vector<QO::HostSequenceNote>> (notes),
                              engine->getReclaimer());
}

void RozovArAudioProcessor::setRenderSuspended (bool shouldBeSuspended)
{
    suspendProcessing (shouldBeSuspended);
    const juce::ScopedLock lock (midiCommandQueue.getLock());
    midiCommandQueue.addIfAbsent (ClearNoteEvents);
    midiCommandQueue.addIfAbsent (SilenceAllNotes);
}

void RozovArAudioProcessor::setLatencySamples (int samples)
{
    pendingLatencySamples.store (samples, std::memory_order_relaxed);
}

void RozovArAudioProcessor::tellHostLatency()
{
    // One thread tells the host at a time, and never under the lock: a host may answer on the same stack by
    // preparing the instance again, which comes back here. A call that finds another one telling leaves the
    // latency to it: that one looks again once the host has returned, so the last latency decided is the last told.
    int samples = -1;
    {
        const std::lock_guard<std::mutex> lock (latencyMutex);
        if (isTellingHostLatency)
            return;
        samples = pendingLatencySamples.load (std::memory_order_relaxed);
        if (samples < 0 || samples == latencyToldToHost)
            return;
        isTellingHostLatency = true;
        latencyToldToHost = samples;
    }
    for (;;)
    {
        juce::AudioProcessor::setLatencySamples (samples);
        const std::lock_guard<std::mutex> lock (latencyMutex);
        samples = pendingLatencySamples.load (std::memory_order_relaxed);
        if (samples < 0 || samples == latencyToldToHost)
        {
            isTellingHostLatency = false;
            return;
        }
        latencyToldToHost = samples;
    }
}

void RozovArAudioProcessor::serviceAudioSignals()
{
    if (audioThreadPriority.promoteNotedThread() == AudioThreadPriority::Outcome::refused)
        juce::Logger::writeToLog ("The audio thread keeps its normal priority: the system allows this process no "
                                  "real-time scheduling, so other work on a busy machine can make the sound drop out");
    tellHostLatency();
    if (userInputUpdateRequested.exchange (false, std::memory_order_relaxed))
        updateUserInputState();
    if (singerStyleChangePending.exchange (false))
        handleSingerStyleChange();
    if (guideToneSilencePending.exchange (false))
        midiCommandQueue.queueSilence();
}

void RozovArAudioProcessor::reportAnalyticsEvent (int eventType, const juce::var& properties)
{
    if (eventType != static_cast<int> (AnalyticsEventType::voiceLoad) || ! properties.isObject()
        || ! properties.hasProperty ("voicebank_identifier"))
        return;
    auto* counter = usageCounter.load();
    if (counter == nullptr)
        return;
    const auto identifier = properties["voicebank_identifier"].toString();
    {
        const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        if (counter->getVoice() != identifier)
        {
            counter->setVoice (identifier);
            juce::StringPairArray parameters;
            parameters.set ("voice_load", identifier);
            MyAnalytics::logEvent (AnalyticsEventType::voiceLoad, parameters);
        }
    }
    const int style =
        properties.hasProperty ("voicebank_singer_style_index") ? (int) properties["voicebank_singer_style_index"] : -1;
    counter->setSingerStyle (style);
}

void RozovArAudioProcessor::renderResourceBuildStarted()
{
    if (pitchEditorModel != nullptr)
        pitchEditorModel->beginBusyProcessing();
}

void RozovArAudioProcessor::renderResourceSwappedOnAudioThread()
{
    const auto* resource = engine->getAudioResource();
    if (resource != nullptr
        && (resource->jobSerial == engine->getNewestJobSerial() || resource->jobSerial == pinReleaseSerial.load()))
    {
        releaseVoiceStylePin();
        pinReleaseSerial.store (0);
    }
}

void RozovArAudioProcessor::renderResourceBuilt (const RozovAREngine::RenderResourceBuildResult& result)
{
    // Build worker: only a copy goes to the message thread, in the order the jobs ended.
    poster.post ([this, result] { showBuildResult (result); });
}

void RozovArAudioProcessor::showBuildResult (const RozovAREngine::RenderResourceBuildResult& result)
{
    // A job that could not load the voice asked for: the panel names the voice that renders again, and the alert
    // says why (at once, also when a newer job is still to end), until the user closes it or chooses a voice again.
    const auto voiceFailure = noteVoiceBuildResult (result);
    if (voiceFailure.isNotEmpty())
        setAlertPart (AlertPart::voiceFailure, voiceFailure);
    // A job given no voice at all (a song opened or restored before its voice) says so only when no voice is
    // configured and none is on its way: none was asked for after it, no restored choice waits for its voice, no
    // load is being checked, and none was reported whose request is still to be made here. This runs on the
    // message thread, which a restore holds or runs on, so a restore's voice request is known here. The service
    // is asked first: it lets a load go only once it has been reported here.
    if (result.noVoiceConfigured && ! loadingService->hasWaitingChoice() && voiceLoadsToApply.load() == 0
        && ! engine->isVoiceRequestedAfter (result.jobSerial))
        juce::Logger::writeToLog (RozovAREngine::voiceNotLoadedLine (result));

    if (result.jobSerial != engine->getNewestJobSerial())
        return;   // only the newest job's result is shown
    // Once this job's resource is current, its change has written the song's names from the resource itself
    // (a lyric-editor song shows as "internal qof"): a result that arrives after the swap leaves them.
    const auto current = engine->getCurrentResource();
    if (current == nullptr || current->jobSerial != result.jobSerial)
    {
        write (editorState, Keys::dornLoadedSequenceFileName, text (result.sequenceFileName));
        write (editorState, Keys::dornLoadedSequenceTrackName, text (result.trackName));
        write (editorState, Keys::dornLoadedSequenceTrackNumber, result.trackNumber);
    }
    setAlertPart (AlertPart::buildError, result.errorText);
    if (pitchEditorModel != nullptr)
        pitchEditorModel->endBusyProcessing();
    // The newest build gave the audio thread nothing (it failed): nothing comes of the song asked for, and the song
    // shown takes edits again. One that did give a resource ends the wait once its render is current.
    if (isSongOnItsWay() && result.jobSerial >= songOnItsWaySerial && ! result.published)
        endSongWait();
}

void RozovArAudioProcessor::setAlertPart (AlertPart part, const juce::String& text)
{
    if (! (bool) editorState.getProperty (Keys::isShowAlertComponent.name, false))
        alertVoiceFailure = alertBuildError = {};   // closed by the user, or nothing was shown
    (part == AlertPart::voiceFailure ? alertVoiceFailure : alertBuildError) = text;
    juce::StringArray parts { alertVoiceFailure, alertBuildError };
    parts.removeEmptyStrings();
    const auto message = parts.joinIntoString ("\n\n");
    write (editorState, Keys::alertMessage, message);
    write (editorState, Keys::isShowAlertComponent, message.isNotEmpty());
}

void RozovArAudioProcessor::renderResourceChanged()
{
    const auto snapshot = engine->takeSnapshot();
    const auto& current = snapshot.resource;
    if (current == nullptr)
        return;
    const bool hostActive = hostSequenceActive.load();
    engine->trimJobHistory();

    const auto& models = *current->modelData;
    if (models.isComplete())
    {
        noteVoiceRendered (*current);
        write (editorState, Keys::isEnableMainControllerVisibilityControl, true);
        write (editorState, Keys::isEnableLyricEditorVisibilityControl, true);
        write (editorState, Keys::isEnablePitchEditorVisibilityControl, true);
    }
    else
    {
        for (const auto* key : { &Keys::dornLoadedVoiceBankName, &Keys::dornLoadedVoiceBankGUID,
                                 &Keys::dornLoadedSingerStyleName, &Keys::dornLoadedSingerStyleGUID,
                                 &Keys::dornLoadedSingerStyleImagePath, &Keys::dornLoadedSingerStyleVmotPath })
            write (editorState, *key, juce::String());
        write (editorState, Keys::isEnableMainControllerVisibilityControl, false);
        write (editorState, Keys::isEnableLyricEditorVisibilityControl, false);
        write (editorState, Keys::isEnablePitchEditorVisibilityControl, false);
    }

    const auto& pre = *current->preComputeData;
    const auto& s = pre.source;
    const auto song = pitchSongOf (s);   // the song whose lines these are, whichever source renders them
    bool restoredSong = restoredSongSerial != 0 && current->jobSerial >= restoredSongSerial;
    if (restoredSong && (s.filePath != restoredSongPath || s.trackNumber != restoredSongTrack))
    {
        // Another song came after the restored one, which may have had no frames (a song of rests): it is a song of
        // its own, and the restored song's renders are over.
        restoredSong = false;
        restoredSongSerial = 0;
        viewWindowWaitsForSong = false;
    }
    const bool fromLyricEditor = s.filePath == kLyricEditorSourcePath;
    write (editorState, Keys::dornLoadedSequenceFileName, fromLyricEditor ? juce::String() : text (pre.sequenceFileName));
    write (editorState, Keys::dornLoadedSequenceTrackName,
         fromLyricEditor ? juce::String ("internal qof") : text (pre.trackName));
    write (editorState, Keys::dornLoadedSequenceTrackNumber, fromLyricEditor ? 1 : pre.trackNumber);

    reportAnalyticsEvent (static_cast<int> (AnalyticsEventType::voiceLoad), current->analyticsPayload);

    const SequenceSourceInfo& engineSource = snapshot.requestedSource;
    ProfilerDiagnostics::writeEngineSource (profilerState, engineSource);
    ProfilerDiagnostics::writePreCompute (profilerState, pre);

    engine->setRestoringState (false);

    // A song of its own opens in the musical view on its first notes, and so does a file the user chose again;
    // the lyric editor's posts and rebuilds keep the view's window, and so does a restored song whose state gave
    // the view its window.
    const bool chosenAgain = ! fromLyricEditor && ! songChosenForView.empty() && s.filePath == songChosenForView;
    if (chosenAgain)
    {
        songChosenForView.clear();
        songToOpenInView = true;
    }
    if (restoredSong || (! fromLyricEditor && (s.filePath != viewSongPath || s.trackNumber != viewSongTrack)))
    {
        if (! chosenAgain && (s.filePath != viewSongPath || s.trackNumber != viewSongTrack))
            songToOpenInView = ! (restoredSong && restoredViewWindow);
        viewSongPath = s.filePath;
        viewSongTrack = s.trackNumber;
    }
    // A restored window that waited for its song's frames: the view takes it again within the song's limits. A
    // build older than the restore's is not the song it waits for; another song ends the wait.
    if (viewWindowWaitsForSong && restoredSong && ! pre.frameValues.empty())
    {
        viewWindowWaitsForSong = false;
        write (editorState, Keys::isShouldInvokeLoadMusicalViewParam, true);
    }
    QO::UiState::requestOneShot (editorState, Keys::isShouldInvokeResetScrollBarRange);
    write (editorState, Keys::isShowLyricEditorVisibilityControl, ! hostActive);

    const bool engineFromLyricEditor = engineSource.filePath == kLyricEditorSourcePath;
    // A render of a build asked for before the lyric panel's last post is one that post replaces (a song asked for
    // and built, or the panel's earlier post, taken by the audio thread after the user typed on the rows shown): the
    // editors stay with the song the panel shows. The rows, the lyric model's sequence and its song stay as they
    // are, so that a line typed meanwhile is typed on the rows of the song it is filed under; the pitch editor keeps
    // that song's strokes (a stale render of another song sings none: a new render carries no edits until the pitch
    // editor gives it some). A restored song's renders are newer than any post before the restore; one that a post
    // typed on the rows shown after the restore replaces is stale as well (the post has ended the restore's marks).
    const bool replacedByLyricPost = current->jobSerial < lyricPanelPostSerial;
    if (lyricEditorModel != nullptr && ! replacedByLyricPost)
    {
        // A song of its own (opened by the user or by a restored state, not the lyric panel's post) asks which
        // lyrics apply only when the panel holds lines the user edited on this same song. A restored state holds
        // its answer, and with nothing edited there is nothing to keep: the song's own lyrics fill the panel. Its
        // lines count as edits of the song the state names, as they did when it was saved. A post of the panel that
        // renders after a file was asked for is still the panel's post: it neither asks nor ends the edits.
        const bool songOfItsOwn = s.sequenceData != nullptr
                               && ((! engineFromLyricEditor && ! fromLyricEditor) || restoredSong) && ! hostActive;
        bool ask = false;
        if (songOfItsOwn && restoredSong)
        {
            // Once for the restore: until it has frames the restored song renders again (a song of rests sung by
            // a voice chosen later, its file read again), and those renders are the same song, whose question waits.
            if (restoredEditedSongPending)
                ask = lyricEditorModel->songRestored (songKeyOf (s),
                                                      fromLyricEditor ? restoredEditedSong : std::string());
            restoredEditedSongPending = false;
        }
        else if (songOfItsOwn)
        {
            ask = lyricEditorModel->songArrived (songKeyOf (s), true);
        }
        if (s.sequenceData != nullptr)
        {
            lyricEditorModel->setSequenceData (*s.sequenceData, ask);
            write (editorState, Keys::isEnableLyricEditorVisibilityControl, ! hostActive);
        }
        if (pre.notes != nullptr)
        {
            lyricEditorModel->setSynthesisNotes (*pre.notes, song);
            if (engineFromLyricEditor || (songOfItsOwn && ! ask))
                lyricEditorModel->requestApplySequenceLyrics();
        }
        else if (s.sequenceData == nullptr)
        {
            lyricEditorModel->songArrived ({}, false);
            QO::QOSequenceData empty;
            empty.ticksPerQuarter = 480;
            lyricEditorModel->setSequenceData (empty, false);
            lyricEditorModel->setSynthesisNotes ({}, {});
            lyricEditorModel->requestApplySequenceLyrics();
        }
    }

    if (restoredSongSerial != 0 && current->jobSerial >= restoredSongSerial && ! pre.frameValues.empty())
        restoredSongSerial = 0;   // the restored song has met its frames: later renders are rebuilds
    if (pitchEditorModel != nullptr && ! (replacedByLyricPost && song != pitchEditsSong))
    {
        // Edits belong to a song: a file and the track read from it, whichever source renders it (the file, the
        // lyric panel's post of it, a restored clip of it). Another song keeps the edits of the song left for it and
        // brings back its own, with their history (a song never edited here starts from those it carries); a
        // restored state's song, until it has frames, starts from the state's (another song opened meanwhile is a
        // song of its own). Every render of the same song keeps the edits and their history, and another source
        // of it, another voice or a longer song builds the data set again.
        using Pitch = QO::IPitchEditorModel;
        const auto& last = pitchEditorModel->getLastSeenSource();
        const bool sourceChanged =
            s.type != last.type || s.filePath != last.filePath || s.trackNumber != last.trackNumber;
        const bool restoredEdits = restoredSong && song == restoredPitchSong;
        if (restoredEdits || song != pitchEditsSong)
        {
            pitchEditorModel->startSongEdits (pitchEditsSong, song, timeBasedPitchSequenceOf (s), restoredEdits);
            pitchEditsSong = song;
            pitchEditorModel->invokeCommand (Pitch::buildEditorDataSetCommand);
        }
        else if (sourceChanged
                 || models.config.voiceBankIdentifier != pitchEditorModel->getLastSeenConfig().voiceBankIdentifier
                 || pre.frameValues.size() > pitchEditorModel->getNumPreComputedFrames())
        {
            pitchEditorModel->loadTimeBasedPitchSequence ({});
            pitchEditorModel->invokeCommand (Pitch::buildEditorDataSetCommand);
        }
        else
        {
            pitchEditorModel->invokeCommand (Pitch::commitUserPitchCommand);
        }
        pitchEditorModel->setLastSeen (s, models.config);
    }
    write (editorState, Keys::isEnableCommandExportQOF, ! pre.sequenceFileName.empty() || ! s.filePath.empty());
    write (editorState, Keys::isShowButtonExportQOFOnVisualizeMode, ! hostActive);
    // The song asked for has come (or a later build that carries it): its rows and curves are the editors' now.
    if (isSongOnItsWay() && current->jobSerial >= songOnItsWaySerial)
        endSongWait();
    commandManager->commandStatusChanged();
}

std::string RozovArAudioProcessor::pitchSongOf (const SequenceSourceInfo& source) const
{
    if (! source.songKey.empty())
        return source.songKey;   // the lyric panel's post of the song it showed, a restored clip of a song file
    if (source.type == SequenceSourceType::DornNote && source.filePath == kLyricEditorSourcePath)
        return pitchEditsSong;   // lines posted before the panel showed a song
    return source.filePath.empty() ? std::string() : songKeyOf (source);   // no file, no song: as at the start
}

void RozovArAudioProcessor::clearPluginContext()
{
    postman->resetSequenceSources();
    engine->requestNullRenderResource();
    engine->setSequenceSourceInfo (postman->getSequenceSourceInfo());

    write (editorState, Keys::isShowMainControllerOnVisualizeMode,
         Keys::isShowMainControllerOnVisualizeMode.defaultValue);
    write (editorState, Keys::isShowLyricEditorOnVisualizeMode, Keys::isShowLyricEditorOnVisualizeMode.defaultValue);
    write (editorState, Keys::isShowPitchEditorOnVisualizeMode, Keys::isShowPitchEditorOnVisualizeMode.defaultValue);
    for (const auto* key :
         { &Keys::dornLoadedVoiceBankName, &Keys::dornLoadedVoiceBankGUID, &Keys::dornLoadedSingerStyleName,
           &Keys::dornLoadedSingerStyleGUID, &Keys::dornLoadedSingerStyleImagePath,
           &Keys::dornLoadedSingerStyleVmotPath, &Keys::dornLoadedSequenceFileName })
        write (editorState, *key, juce::String());
    write (editorState, Keys::dornLoadedSequenceTrackNumber, 0);
    write (editorState, Keys::dornLoadedSequenceTrackName, juce::String());

    if (pitchEditorModel != nullptr)
        pitchEditorModel->clearUserEdits();
}
