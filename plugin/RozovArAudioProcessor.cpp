#include "plugin/RozovArAudioProcessor.h"

#include "plugin/editor/LyricEditorModel.h"
#include "plugin/editor/PitchEditorCommandTarget.h"
#include "plugin/editor/PitchEditorModel.h"
#include "plugin/editor/RozovArAudioProcessorEditor.h"

#include "analytics/AnalyticsEvents.h"
#include "analytics/MyAnalyticsData.h"
#include "engine/runtime/Profiler.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/AnalyticsUserId.h"
#include "plugin/EditorState.h"
#include "plugin/HostBridgeAnswer.h"
#include "plugin/InstrumentDictionary.h"
#include "plugin/ProcessWideState.h"
#include "plugin/ProcessorAnalytics.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "sequence/hostbridge/HostNoteConversion.h"
#include "sequence/hostbridge/HostSequenceBridge.h"
#include "settings/AppDataFolders.h"
#include "settings/DeveloperSettings.h"
#include "ui/Localisation.h"
#include "ui/UiStateKeys.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout publicLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& parameter : PluginParameter_v1::createPublicParameterList())
        layout.add (std::move (parameter));
    return layout;
}

juce::AudioProcessorValueTreeState::ParameterLayout privateLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { ParameterIds::voice.toString(), 1 },
                                                           "Voice", 0, 255, 0));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { ParameterIds::style.toString(), 1 },
                                                           "Style", 0, 255, 0));
    return layout;
}

}   // namespace

//==============================================================================
RozovArAudioProcessor::RozovArAudioProcessor()
    : RozovArAudioProcessor (Kesto::librarySynthFunctions())
{
}

RozovArAudioProcessor::RozovArAudioProcessor (const Kesto::SynthFunctions& synthFunctions)
    : AudioProcessor (BusesProperties()
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, PluginParameter_v1::treeType, publicLayout())
{
    // A step that throws (exhausted memory) leaves nothing behind: what was taken of the process is given back,
    // the members built so far go with the failed construction.
    try
    {
        construct (synthFunctions);
    }
    catch (...)
    {
        tearDown();
        throw;
    }
    messageThreadHold.release();
}

void RozovArAudioProcessor::construct (const Kesto::SynthFunctions& synthFunctions)
{
    // Plain members: the editor-state root is built with its children below; the log-check timer exists
    // from here on and starts once "editor.dat" is handled.
    logCheckTimer = std::make_unique<LogCheckTimer> (static_cast<LogCheckTimer::Owner&> (*this));

    // The translation table before anything that fetches texts.
    QO::installTranslationTable();

    // English lyrics need the pronouncing dictionary before anything can import a song.
    InstrumentDictionary::loadOnce();

    // The command objects: the clip export's delegate, the in-editor dialog host, the command target and the
    // command manager (bound to this processor at the end).
    qofActionDelegate = std::make_unique<QO::QOFActionDelegate>();
    dialogHost = std::make_unique<QO::InteractiveDialogComponentHost>();
    commandTarget = std::make_unique<QO::QOCommandTarget>();
    commandManager = std::make_unique<juce::ApplicationCommandManager>();

    // Once per process: the first live processor reads the developer settings and installs the look-and-feel.
    const bool firstLiveProcessor = ProcessWideState::acquireProcessor();
    joinedProcess = true;
    currentSequence = std::make_shared<QO::QOSequenceData>();
    currentSequence->ticksPerQuarter = 480;
    if (firstLiveProcessor)
        ProcessWideState::setUpForFirstProcessor();

    // The host-sequence edit detection, not started until a host context is bound.
    hostSequenceTimer = std::make_unique<QO::HostSequenceEditDetectionTimer> (this);
    setOwningProcessor (this);

    parameters.addParameterListener (ParameterIds::singerStyle.toString(), this);
    parameters.addParameterListener (ParameterIds::guideTone.toString(), this);

    privateProcessor = std::make_unique<PrivateProcessor>();
    privateParameters = std::make_unique<juce::AudioProcessorValueTreeState> (*privateProcessor, nullptr,
                                                                              "rozov_ar_private", privateLayout());
    parameterVersion = std::make_unique<PluginParameter_v1>();
    for (const auto* id : { &ParameterIds::pitchShift, &ParameterIds::power, &ParameterIds::presence,
                            &ParameterIds::outGain, &ParameterIds::air, &ParameterIds::singerStyle, &ParameterIds::kero,
                            &ParameterIds::fuzzy, &ParameterIds::attack, &ParameterIds::timing,
                            &ParameterIds::keepVoicing, &ParameterIds::guideTone, &ParameterIds::formant,
                            &ParameterIds::vibrato, &ParameterIds::key, &ParameterIds::tuning, &ParameterIds::voice,
                            &ParameterIds::style })
    {
        auto* value = parameters.getRawParameterValue (id->toString());
        parameterValues.add (*id, value != nullptr ? value : privateParameters->getRawParameterValue (id->toString()));
    }

    parameters.state.setProperty ("version", 1, nullptr);
    // The pitch editor's model makes its tree "pitch_editor"; its command target gets the model at the end.
    pitchEditor = std::make_shared<QO::PitchEditorModel> (*this);
    pitchEditorCommands = std::make_unique<QO::PitchEditorCommandTarget>();
    pitchEditor->setCommandTarget (pitchEditorCommands.get());

    // The lyric editor's model makes "lyric_editor" and its choice dialog.
    lyricEditor = std::make_unique<QO::LyricEditorModel> (*this);

    // The UI-state trees: the children's defaults, the root's, then the children appended.
    const auto trees = QO::UiState::createTrees (logMessageModel.getState(), pitchEditor->getStateTree(),
                                                 lyricEditor->getState());
    editorState = trees.editor;
    lyricEditorState = trees.lyricEditor;
    pitchEditorState = trees.pitchEditor;

    // The data-use agreement and the analytics.
    auto& agreement = DataUseAgreement::getInstance();
    agreement.addListener (this);
    ProcessorAnalytics::applyAgreement (agreement);
    {
        const std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
        auto& data = ProcessorAnalytics::join (AnalyticsUserId::make (UserIdentity::read()));
        joinedAnalytics = true;
        usageCounterRecord = std::make_unique<VoiceSynthUsageCounter> (data.totalVoicedFrames);
        uploadTimer = std::make_unique<MyAnalytics::UploadTimer> (*usageCounterRecord);
        usageCounter.store (usageCounterRecord.get());
    }
    const bool answered = (bool) agreement.answered.getValue();
    if (! answered)
        QO::UiState::write (editorState, QO::UiStateKeys::isShownDataUseAgreementDialog, true);

    // The developer tools see the processor's trees through a record they hold weakly.
    debugInterface = std::make_shared<PluginProcessorDebugInterface> (PluginProcessorDebugInterface {
        *this, parameters.state, privateParameters->state, editorState, profilerState });
    debugTools = std::make_unique<DebugTools> (debugInterface);

    // The voice-bank loading service; its scan starts once the data-use question has been answered.
    loadingService = std::make_unique<VoiceBank::LoadingService>();
    loadingService->addClient (this);
    setSingerStyleService (loadingService.get());   // the host's "singerStyle" picks a style of the loaded voice
    if (answered)
        poster.post ([this] { startScanOnce(); });

    // "editor.dat": written with the defaults when missing, then read back.
    const auto editorFile = getEditorStateFile();
    if (! editorFile.existsAsFile())
        saveEditorState();
    juce::MemoryBlock content;
    if (EditorState::readFile (editorFile, content) && content.getSize() <= (size_t) std::numeric_limits<int>::max())
        restoreEditorState (content.getData(), (int) content.getSize());

    logCheckTimer->startTimer (LogCheckTimer::periodMilliseconds);

    // The engine with its frontend data, the profiler when a developer asks for it, then the postman.
    hostSequenceState = &hostSequenceRecord;
    engine = std::make_unique<RozovAREngine> (*this, synthFunctions);
    if (DeveloperSettings::getInstance().isEnabled (DeveloperSettings::enableAutoStartProfiler))
        engine->showProfilerWindow (true);
    postman = std::make_unique<SequenceSourceInfoPostman> (*this);

    // The guide tone plays at a fixed velocity (its stage sets it); it sounds once the host has prepared.
    audioSignalTimer.startTimer (RozovAREngine::audioSignalIntervalMs);

    // Bindings: the clip export's handler, the command target's delegate, the manager's first target.
    qofActionDelegate->setEventHandler (this);
    commandTarget->setProcessor (qofActionDelegate.get());
    commandManager->setFirstCommandTarget (commandTarget.get());
    setEditorModels (lyricEditor.get(), pitchEditor.get());
    pitchEditorCommands->setModel (pitchEditor);
}

juce::AudioProcessorEditor* RozovArAudioProcessor::createEditor()
{
    return new RozovArAudioProcessorEditor (*this);
}

RozovArAudioProcessor::~RozovArAudioProcessor()
{
    messageThreadHold.acquireIfElsewhere();   // released when the first member goes
    tearDown();
}

void RozovArAudioProcessor::tearDown()
{
    // Nothing calls back into the processor once these steps are done: timers stopped, registrations left,
    // the threads that could call it ended. (After a failed construction only part of it exists.)
    poster.revoke();   // posted steps find no processor from here on
    revokePostedQOFActionMessages();
    if (hostSequenceTimer != nullptr)
        hostSequenceTimer->stopTimer();
    if (logCheckTimer != nullptr)
        logCheckTimer->stopTimer();
    audioSignalTimer.stopTimer();
    if (commandManager != nullptr)
        commandManager->setFirstCommandTarget (nullptr);
    if (commandTarget != nullptr)
        commandTarget->setProcessor (nullptr);
    if (qofActionDelegate != nullptr && qofActionDelegate->getEventHandler() == this)
        qofActionDelegate->setEventHandler (nullptr);
    if (pitchEditorModel != nullptr)
        pitchEditorModel->stopJobs();
    if (pitchEditor != nullptr)
        pitchEditor->stopJobs();   // waits for a running data-set job to end
    setEditorModels (nullptr, nullptr);   // leaves the lyric editor's dialog clients
    postman.reset();
    parameters.removeParameterListener (ParameterIds::singerStyle.toString(), this);
    parameters.removeParameterListener (ParameterIds::guideTone.toString(), this);
    setSingerStyleService (nullptr);
    if (loadingService != nullptr)
        loadingService->removeClient (this);
    DataUseAgreement::getInstance().removeListener (this);
    engine.reset();   // stops its build worker and waits until the running job has ended
    usageCounter.store (nullptr);

    // The last live processor ends the process-wide analytics and look-and-feel.
    if (joinedAnalytics)
        ProcessorAnalytics::leave();
    joinedAnalytics = false;
    setOwningProcessor (nullptr);
    if (joinedProcess)
    {
        if (ProcessWideState::isLastProcessor())
            ProcessWideState::tearDownForLastProcessor();
        ProcessWideState::releaseProcessor();
    }
    joinedProcess = false;

    // Then the members in the reverse of their construction.
    currentSequence.reset();
    debugTools.reset();
    debugInterface.reset();
    if (pitchEditorCommands != nullptr)
        pitchEditorCommands->setModel ({});
    pitchEditor.reset();
    pitchEditorCommands.reset();
    commandManager.reset();
    commandTarget.reset();
    dialogHost.reset();   // detaches a shown dialog without deleting it
    qofActionDelegate.reset();
    uploadTimer.reset();
    usageCounterRecord.reset();
    logCheckTimer.reset();
    loadingService.reset();   // stops its scan thread
    hostSequenceTimer.reset();
}

//==============================================================================
void RozovArAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hasValidSampleRate = sampleRate > 0.0 && std::isfinite (sampleRate);
    engine->prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
    // The voice's latency in samples follows the rate (the engine recomputed it for the voice it renders): the host
    // hears of it before the first block at the new rate, and the message thread's timer finds nothing left to tell.
    // Should the timer be telling the host just then, it tells this one too as soon as the host has returned.
    tellHostLatency();
    outputLevelMeter.prepare (sampleRate);

    // Hosts exceed the block size they announce, and some announce none: the stage serves any block anyway.
    const int guideBlock =
        maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : Kesto::GuideToneStage::maxSubBlock;
    guideToneStage.prepare (sampleRate, guideBlock, juce::jmax (1, getTotalNumOutputChannels()));
}

void RozovArAudioProcessor::releaseResources()
{
    guideToneStage.resetGain();
}

void RozovArAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    // The standalone owns its device, whose thread runs at normal priority unless it is raised.
    if (wrapperType == wrapperType_Standalone)
        audioThreadPriority.noteCurrentThread();

    // Queued commands rewrite the block's MIDI before anything reads it; a busy lock defers them.
    midiCommandQueue.tryApply (midiMessages);

    const int numSamples = buffer.getNumSamples();
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    if (! hasValidSampleRate)
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            buffer.clear (channel, 0, numSamples);
        midiMessages.clear();
        return;
    }
    if (! buffer.hasBeenCleared())
        for (int channel = getTotalNumInputChannels(); channel < numOutputs; ++channel)
            buffer.clear (channel, 0, numSamples);

    // The transport, replaced by the developer's emulator under the standalone window when it is on. The standalone
    // window's own play head is no transport: it counts the device's samples since it started and never plays. Only
    // the emulator makes a transport of it; without it the instrument stands stopped at 0, so that a song restored
    // at start-up is not silently stepped through at the device's pace.
    double time = 0.0;
    bool hasTime = false, isPlayingNow = false, isRecordingNow = false;
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition();
            position.hasValue()
            && (wrapperType != wrapperType_Standalone || debugTools->getTransportEmulator().apply (*position)))
        {
            if (const auto seconds = position->getTimeInSeconds())
            {
                time = *seconds;
                hasTime = true;
            }
            isPlayingNow = position->getIsPlaying();
            isRecordingNow = position->getIsRecording();
        }

    engine->beginAudioBlock();   // takes over a newly built resource
    engine->setTransport (time, hasTime, isPlayingNow, isRecordingNow);
    engine->readControllers (midiMessages);
    engine->renderVoice (buffer, numOutputs);

    // The guide tone: the host's MIDI notes, except the notes the host sequence sings in this block.
    const int* hostNotes = nullptr;   // none unless the host sequence is followed while playing
    if (engine->isPlaying() && isHostSequenceFollowed())
    {
        std::fill (std::begin (guideHostNotes), std::end (guideHostNotes), -1);
        const float blockSeconds = (float) ((double) numSamples / (double) engine->getSampleRate());
        const double start = engine->getPlayTime();
        collectHostNotes (guideHostNotes, Kesto::GuideToneStage::maxHostNotes, blockSeconds, start,
                          start + blockSeconds);
        hostNotes = guideHostNotes;
    }
    const bool guideAudible = getParameterValue (ParameterIds::guideTone.toString(), 0.0f) != 0.0f
        && ! engine->isBuilding() && ! engine->isRestoringState();
    guideToneStage.process (buffer, numOutputs, midiMessages, hostNotes, guideAudible);

    // A buffer still marked clear holds silence: neither the voice nor the guide tone wrote to it.
    if (numOutputs > 0 && buffer.hasBeenCleared())
        outputLevelMeter.processSilence (numSamples);
    else if (numOutputs > 0)
        outputLevelMeter.process (buffer.getReadPointer (0), numSamples);

    engine->endAudioBlock();
    userInputUpdateRequested.store (true, std::memory_order_relaxed);

    // The plug-in emits no MIDI.
    midiMessages.clear();
}

//==============================================================================
void RozovArAudioProcessor::setHostContext (Steinberg::FUnknown* context)
{
    hostContext.store (context);
    if (wrapperType != wrapperType_VST3)
        return;
    const auto& resource = getSteinbergResource();
    if (resource != nullptr && resource->bindHostContext (context))
        hostSequenceTimer->startTimer (QO::HostSequenceEditDetectionTimer::periodMilliseconds);
    else
        hostSequenceTimer->stopTimer();
}

void RozovArAudioProcessor::updateUserInputState()
{
    const double playTime = engine->getPlayTime();
    if (lyricEditorModel != nullptr && lyricEditorModel->getPlayPosition() != playTime)
        lyricEditorModel->setPlayPosition (playTime);
    // The lyric panel's rows take edits while the host stands still and no song the user asked for is on its way.
    QO::UiState::write (lyricEditorState, QO::UiStateKeys::isEnableUserInput,
                        ! engine->isPlaying() && ! isSongOnItsWay());
}

//==============================================================================
bool RozovArAudioProcessor::hasParameter (juce::StringRef id) const
{
    return parameters.getParameter (id) != nullptr || privateParameters->getParameter (id) != nullptr;
}

float RozovArAudioProcessor::getParameterValue (juce::StringRef id, float fallback) const
{
    if (const auto* value = parameterValues.find (id))
        return value->load (std::memory_order_relaxed);
    if (const auto* value = parameters.getRawParameterValue (id))
        return value->load (std::memory_order_relaxed);
    if (const auto* value = privateParameters->getRawParameterValue (id))
        return value->load (std::memory_order_relaxed);
    return fallback;
}

juce::RangedAudioParameter* RozovArAudioProcessor::getParameter (juce::StringRef id) const
{
    if (auto* parameter = parameters.getParameter (id))
        return parameter;
    return privateParameters->getParameter (id);
}

int RozovArAudioProcessor::getVoiceIndex() const
{
    if (isVoiceStylePinned.load())
        return juce::jmax (0, pinnedVoiceIndex.load());
    return (int) getParameterValue (ParameterIds::voice.toString(), 0.0f);
}

int RozovArAudioProcessor::getStyleIndex() const
{
    if (isVoiceStylePinned.load())
        return juce::jmax (0, pinnedStyleIndex.load());
    return (int) getParameterValue (ParameterIds::style.toString(), 0.0f);
}

namespace
{
void setIndexParameter (juce::AudioProcessorValueTreeState& state, const juce::Identifier& id, int index)
{
    if (auto* parameter = state.getParameter (id.toString()))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
}
}   // namespace

void RozovArAudioProcessor::setVoiceParameter (int voiceIndex)
{
    setIndexParameter (*privateParameters, ParameterIds::voice, voiceIndex);
}

void RozovArAudioProcessor::setStyleParameter (juce::AudioProcessorValueTreeState& privateState, int styleIndex)
{
    setIndexParameter (privateState, ParameterIds::style, styleIndex);
}

void RozovArAudioProcessor::setSingerStyleParameter (juce::AudioProcessorValueTreeState& publicState,
                                                     int singerStyleIndex)
{
    setIndexParameter (publicState, ParameterIds::singerStyle, singerStyleIndex);
}

void RozovArAudioProcessor::captureVoiceStylePin()
{
    pinReleaseSerial.store (0);   // only the newest job's resource releases a new pin
    // Indices first, then the flag: a reader that sees the flag sees the indices.
    int unset = -1;
    pinnedVoiceIndex.compare_exchange_strong (unset, (int) getParameterValue (ParameterIds::voice.toString(), 0.0f));
    unset = -1;
    pinnedStyleIndex.compare_exchange_strong (unset, (int) getParameterValue (ParameterIds::style.toString(), 0.0f));
    isVoiceStylePinned.store (true);
}

void RozovArAudioProcessor::releaseVoiceStylePin()
{
    isVoiceStylePinned.store (false);
    pinnedVoiceIndex.store (-1);
    pinnedStyleIndex.store (-1);
}

//==============================================================================
void RozovArAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (parameterID == ParameterIds::singerStyle.toString())
    {
        // A value a voice's load or a restored choice sets names that voice: it asks for nothing.
        if (singerStyleEchoes.isMarked())
            return;
        // The loading service is driven from the message thread only. Automation on another thread (the
        // audio thread, in a VST3 host) only raises a flag: posting a message there would lock and allocate.
        if (juce::MessageManager::existsAndIsCurrentThread())
            handleSingerStyleChange();
        else
            singerStyleChangePending.store (true);
    }
    else if (parameterID == ParameterIds::guideTone.toString())
    {
        if (getParameterValue (ParameterIds::guideTone.toString(), 0.0f) < 0.5f)
        {
            // The next block that gets the queue's lock silences the guide notes. The queue is filled under its
            // lock, which the audio thread must not wait for: from there the message thread does it.
            if (juce::MessageManager::existsAndIsCurrentThread())
                midiCommandQueue.queueSilence();
            else
                guideToneSilencePending.store (true);
        }
    }
}

void RozovArAudioProcessor::handleSingerStyleChange()
{
    auto* service = singerStyleService.load();
    if (service == nullptr)
        return;

    // The value at the time this runs, not the one that triggered it.
    const int index = (int) getParameterValue (ParameterIds::singerStyle.toString(), 0.0f);
    const auto vdefGuid = loadedVdefGuid.toString();
    const auto styleGuid = service->findSingerStyleGuid (vdefGuid, index);
    if (styleGuid.isEmpty() || styleGuid == loadedSingerStyleGuid.toString())
        return;
    service->requestSingerStyle (vdefGuid, styleGuid);
}

//==============================================================================
void RozovArAudioProcessor::buildEditorState (juce::MemoryBlock& block) const
{
    block = EditorState::build (editorState, lyricEditorState);
}

void RozovArAudioProcessor::restoreEditorState (const void* data, int sizeInBytes)
{
    EditorState::restore (data, sizeInBytes, editorState, lyricEditorState);
}

void RozovArAudioProcessor::saveEditorState() const
{
    juce::MemoryBlock block;
    buildEditorState (block);
    (void) getEditorStateFile().replaceWithData (block.getData(), block.getSize());
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RozovArAudioProcessor();
}

//==============================================================================
int32_t RozovArAudioProcessor::queryIEditController (const Steinberg::TUID iid, void** obj)
{
    return HostBridgeAnswer::query (*this, iid, obj);
}
