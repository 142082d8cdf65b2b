#include "plugin/RozovArAudioProcessor.h"

#include "plugin/settings/AppDataFolders.h"
#include "plugin/BlockText.h"
#include "plugin/settings/DeveloperSettings.h"
#include "plugin/EditorState.h"
#include "plugin/HostBridgeAnswer.h"
#include "sequence/hostbridge/HostNoteConversion.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "analytics/AnalyticsEvents.h"
#include "analytics/MyAnalyticsData.h"
#include "engine/runtime/RenderResource.h"
#include "sequence/hostbridge/HostSequenceBridge.h"
#include "sequence/importers/JsonValues.h"
#include "plugin/PluginState.h"
#include "ui/UiStateKeys.h"

namespace
{
// Once-per-process set-up follows the number of live processors: the first reads the developer settings,
// the last one's teardown releases them.
std::mutex liveProcessorMutex;
int liveProcessors = 0;

bool acquireLiveProcessor()
{
    const std::lock_guard<std::mutex> lock (liveProcessorMutex);
    return ++liveProcessors == 1;
}

bool releaseLiveProcessor()
{
    const std::lock_guard<std::mutex> lock (liveProcessorMutex);
    return --liveProcessors == 0;
}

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

const juce::Identifier parametersType { "Parameters" };

namespace StateKeys
{
const juce::Identifier loadingState { "VOICEBANK_LOADING_SERVICE_STATE" };
const juce::Identifier editQof { "EDIT_QOF" };
const juce::Identifier sequenceFilePath { "SEQUENCE_FILE_PATH" };
const juce::Identifier sequenceName { "SEQUENCE_NAME" };
const juce::Identifier track { "TRACK" };
const juce::Identifier scrollRanges[4] = { "HSCROLL_RANGE_START", "HSCROLL_RANGE_END", "VSCROLL_RANGE_START",
                                           "VSCROLL_RANGE_END" };
const juce::Identifier parameters { "PARAMETERS" };
const juce::Identifier editorState { "EDITOR_STATE" };
}   // namespace StateKeys

const QO::EditorStateKey* const editorScrollRanges[4] = {
    &QO::UiStateKeys::horizontalScrollRangeStart,
    &QO::UiStateKeys::horizontalScrollRangeEnd,
    &QO::UiStateKeys::verticalScrollRangeStart,
    &QO::UiStateKeys::verticalScrollRangeEnd,
};

/** Reads a number from the parsed state (the target is the default when the key is missing); stores it and
    answers true when it differs from the target. */
bool updateDoubleFromState (double& target, const juce::var& state, const juce::Identifier& key)
{
    const double value = state.isObject() && state.hasProperty (key) ? (double) state[key] : target;
    if (value != target || std::isnan (value) || std::isnan (target))
    {
        target = value;
        return true;
    }
    return false;
}

juce::String textOf (const juce::var& state, const juce::Identifier& key)
{
    return state.isObject() && state.hasProperty (key) ? state[key].toString() : juce::String();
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
    , parameters (*this, nullptr, parametersType, publicLayout())
{
    if (acquireLiveProcessor())
        DeveloperSettings::getInstance().readFromUserFolder();

    parameters.addParameterListener (ParameterIds::singerStyle.toString(), this);
    parameters.addParameterListener (ParameterIds::guideTone.toString(), this);

    privateProcessor = std::make_unique<PrivateProcessor>();
    privateParameters = std::make_unique<juce::AudioProcessorValueTreeState> (*privateProcessor, nullptr,
                                                                              "rozov_ar_private", privateLayout());
    parameterVersion = std::make_unique<PluginParameter_v1>();

    parameters.state.setProperty ("version", 1, nullptr);
    // The UI-state trees: the children's defaults, the root's, then the children appended.
    const auto trees = QO::UiState::createTrees (logMessageModel.getState());
    editorState = trees.editor;
    lyricEditorState = trees.lyricEditor;
    pitchEditorState = trees.pitchEditor;

    // "editor.dat": written with the defaults when missing, then read back.
    const auto editorFile = getEditorStateFile();
    if (! editorFile.existsAsFile())
        saveEditorState();
    juce::MemoryBlock content;
    if (EditorState::readFile (editorFile, content) && content.getSize() <= (size_t) std::numeric_limits<int>::max())
        restoreEditorState (content.getData(), (int) content.getSize());

    // The engine with its frontend data, then the postman.
    hostSequenceState = &hostSequenceRecord;
    engine = std::make_unique<RozovAREngine> (*this, synthFunctions);
    postman = std::make_unique<SequenceSourceInfoPostman> (*this);
    selfToken = std::make_shared<RozovArAudioProcessor*> (this);
    audioSignalTimer.startTimer (RozovAREngine::audioSignalIntervalMs);
}

RozovArAudioProcessor::~RozovArAudioProcessor()
{
    *selfToken = nullptr;
    audioSignalTimer.stopTimer();
    postman.reset();
    engine.reset();
    cancelPendingUpdate();
    parameters.removeParameterListener (ParameterIds::singerStyle.toString(), this);
    parameters.removeParameterListener (ParameterIds::guideTone.toString(), this);

    if (releaseLiveProcessor())
        DeveloperSettings::deleteInstance();
}

//==============================================================================
void RozovArAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine->prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock);
}

void RozovArAudioProcessor::releaseResources() {}

void RozovArAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;

    // Queued commands rewrite the block's MIDI before anything reads it; a busy lock defers them.
    midiCommandQueue.tryApply (midiMessages);

    const int numSamples = buffer.getNumSamples();
    const int numOutputs = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = getTotalNumInputChannels(); channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    // The transport.
    double time = 0.0;
    bool hasTime = false, isPlayingNow = false, isRecordingNow = false;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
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
    engine->endAudioBlock();

    // The plug-in emits no MIDI.
    midiMessages.clear();
}

//==============================================================================
bool RozovArAudioProcessor::hasParameter (juce::StringRef id) const
{
    return parameters.getParameter (id) != nullptr || privateParameters->getParameter (id) != nullptr;
}

float RozovArAudioProcessor::getParameterValue (juce::StringRef id, float fallback) const
{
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
        // The loading service is driven from the message thread only; automation on another thread
        // (possibly the audio thread) is handed over without allocating.
        if (juce::MessageManager::existsAndIsCurrentThread())
            handleSingerStyleChange();
        else
            triggerAsyncUpdate();
    }
    else if (parameterID == ParameterIds::guideTone.toString())
    {
        if (getParameterValue (ParameterIds::guideTone.toString(), 0.0f) < 0.5f)
            midiCommandQueue.queueSilence();   // the next block silences the guide notes
    }
}

void RozovArAudioProcessor::handleAsyncUpdate()
{
    handleSingerStyleChange();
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
void RozovArAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::lock_guard<std::mutex> lock (processorMutex);

    juce::MemoryBlock parametersBlock;
    auto copy = parameters.copyState();   // flushes the current values first
    if (copy.hasType (parametersType))
        parameterVersion->prepareParametersForSave (copy);
    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, parametersBlock);

    juce::MemoryBlock loadingBlock;   // the voice-bank loading state joins here
    juce::MemoryBlock editorBlock;
    buildEditorState (editorBlock);

    auto* object = new juce::DynamicObject();
    const juce::var state (object);
    object->setProperty (StateKeys::loadingState, BlockText::encode (loadingBlock));

    // No sequence source yet: nothing to store by value or by reference.
    object->setProperty (StateKeys::editQof, juce::String());
    object->setProperty (StateKeys::sequenceFilePath, juce::String());
    object->setProperty (StateKeys::sequenceName, juce::String());
    object->setProperty (StateKeys::track, 0);

    for (int i = 0; i < 4; ++i)
    {
        scrollRangeCache[i] = (double) editorState.getProperty (editorScrollRanges[i]->name, 0.0);
        object->setProperty (StateKeys::scrollRanges[i], scrollRangeCache[i]);
    }

    object->setProperty (StateKeys::parameters, BlockText::encode (parametersBlock));
    object->setProperty (StateKeys::editorState, BlockText::encode (editorBlock));

    const auto text = juce::JSON::toString (state, false, 15);
    destData.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void RozovArAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const std::lock_guard<std::mutex> lock (processorMutex);

    juce::var state;
    if (! PluginState::readText (data, sizeInBytes, state))
        return;   // not JSON, or text the outside-JSON guard refuses

    // Silence MIDI-driven sound; the audio thread applies it only after the whole restore.
    const juce::ScopedLock queueLock (midiCommandQueue.getLock());
    midiCommandQueue.addIfAbsent (ClearNoteEvents);
    midiCommandQueue.addIfAbsent (SilenceAllNotes);

    // Scroll ranges: a change asks the musical view to take them over.
    bool scrollChanged = false;
    for (int i = 0; i < 4; ++i)
        scrollChanged = updateDoubleFromState (scrollRangeCache[i], state, StateKeys::scrollRanges[i]) || scrollChanged;
    if (scrollChanged)
    {
        for (int i = 0; i < 4; ++i)
            editorState.setProperty (editorScrollRanges[i]->name, scrollRangeCache[i], nullptr);
        QO::UiState::requestOneShot (editorState, QO::UiStateKeys::isShouldInvokeLoadMusicalViewParam.name);
        QO::UiState::requestOneShot (editorState, QO::UiStateKeys::isShouldInvokeResetScrollBarRange.name);
    }
    else
    {
        editorState.setProperty (QO::UiStateKeys::isShouldInvokeLoadMusicalViewParam.name, false, nullptr);
    }

    // Parameters: a damaged block or another root changes nothing.
    if (const auto text = textOf (state, StateKeys::parameters); text.isNotEmpty())
        if (const auto block = BlockText::decode (text);
            block && block->getSize() <= (size_t) std::numeric_limits<int>::max())
            if (auto xml = PluginState::readXmlBlock (block->getData(), (int) block->getSize());
                xml != nullptr && xml->getTagName().equalsIgnoreCase (parametersType.toString()))
            {
                xml->setTagName (parametersType.toString());
                auto saved = juce::ValueTree::fromXml (*xml);
                parameterVersion->restoreParameters (saved);
                parameters.replaceState (saved);
            }

    if (const auto text = textOf (state, StateKeys::editorState); text.isNotEmpty())
        if (const auto block = BlockText::decode (text);
            block && block->getSize() <= (size_t) std::numeric_limits<int>::max())
            restoreEditorState (block->getData(), (int) block->getSize());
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
