// The processor as the voice-bank loading service's client and the data-use agreement's listener. What a loaded or
// unloaded singer style changes (the voice parameters, the loaded-voice values and keys, and the engine's build)
// always happens on the message thread.
#include "analytics/AnalyticsEvents.h"
#include "analytics/MyAnalyticsData.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "ui/UiStateKeys.h"

namespace
{
namespace Keys = QO::UiStateKeys;

juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** The model configuration the engine builds a singer style's voice from. */
juce::var modelConfigurationOf (const VoiceBank::LoadedSingerStyleInfo& info)
{
    auto* object = new juce::DynamicObject();
    const juce::var configuration (object);
    object->setProperty ("TIMBRE_MODEL", info.timbreModelPath);
    object->setProperty ("DEFAULT_SINGER_ID", info.defaultSingerId);
    object->setProperty ("PITCH_MODEL", info.pitchModelPath);
    object->setProperty ("DEFAULT_PITCH_SINGER_ID", info.defaultPitchSingerId);
    object->setProperty ("TIMING_MOODEL", info.timingModelPath);
    object->setProperty ("TIMING_SINGER", info.timingSinger);
    object->setProperty ("USE_PITCH_MODEL_ENCODER", true);
    return configuration;
}
}   // namespace

void RozovArAudioProcessor::singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo& info)
{
    // The service calls on the thread that did the load; the steps run on the message thread, in call order.
    runOnMessageThread ([info] (RozovArAudioProcessor& p) { p.applyLoadedSingerStyle (info); });
}

void RozovArAudioProcessor::applyLoadedSingerStyle (const VoiceBank::LoadedSingerStyleInfo& info)
{
    const auto setParameters = [&]
    {
        setSingerStyleParameter (parameters, info.singerStyleIndex);
        setVoiceParameter (info.defaultSingerId);
        setStyleParameter (*privateParameters, info.defaultPitchSingerId);
    };
    const auto setLoadedValues = [&]
    {
        loadedVoiceIdentifier.setValue (info.voiceId);
        loadedVdefGuid.setValue (info.vdefGuid);
        loadedSingerStyleGuid.setValue (info.singerStyleGuid);
    };
    const auto setLoadedKeys = [&]
    {
        QO::UiState::write (editorState, Keys::dornLoadedVoiceBankName, info.voiceBankName);
        QO::UiState::write (editorState, Keys::dornLoadedVoiceBankGUID, info.vdefGuid);
        QO::UiState::write (editorState, Keys::dornLoadedSingerStyleName, info.singerStyleName);
        QO::UiState::write (editorState, Keys::dornLoadedSingerStyleGUID, info.singerStyleGuid);
        QO::UiState::write (editorState, Keys::dornLoadedSingerStyleImagePath, info.imagePath);
        QO::UiState::write (editorState, Keys::dornLoadedSingerStyleVmotPath, info.vmotPath);
    };

    if (info.status == 1)
    {
        setParameters();
        setLoadedValues();
        setLoadedKeys();
        engine->requestNullRenderResource();
        return;
    }

    // The same model files already render (and no other build is newer): only the voice parameters change.
    const auto snapshot = engine->takeSnapshot();
    const auto& current = snapshot.resource;
    const auto& newestJob = snapshot.newestJobId;
    const auto& files = current != nullptr ? current->modelData->fileSet : ModelFileSet {};
    const bool sameModels = current != nullptr && current->jobId == newestJob
        && textOf (files.timbreModelPath) == info.timbreModelPath
        && textOf (files.pitchModelPath) == info.pitchModelPath
        && textOf (files.timingModelPath) == info.timingModelPath && files.timingSinger == info.timingSinger;
    if (sameModels)
    {
        setParameters();
        setLoadedValues();
        setLoadedKeys();
        // A restore that changed the sequence builds it here, once, with the models unchanged.
        if (restoredSequencePending.exchange (false))
            engine->requestRebuild (postman->getEngineSequenceSourceInfo(), {}, false);
        if (auto* counter = usageCounter.load())
            counter->setSingerStyle (info.singerStyleIndex);
        return;
    }

    // New models: the resource being rendered keeps its voice indices until the new one arrives.
    captureVoiceStylePin();
    RozovARConfig config;
    config.modelConfig = modelConfigurationOf (info);
    config.modelName = info.singerStyleName;
    config.flag = true;
    config.voiceBankIdentifier = info.voiceId;
    config.singerStyleIndex = info.singerStyleIndex;
    engine->requestBuildWithConfig (config);
    setLoadedValues();
    setLoadedKeys();
    setParameters();
}

void RozovArAudioProcessor::voiceBankScanStarted()
{
    runOnMessageThread ([] (RozovArAudioProcessor& p)
                        { QO::UiState::write (p.editorState, Keys::isShowScanningComponent, true); });
}

void RozovArAudioProcessor::voiceBankScanFinished()
{
    runOnMessageThread ([] (RozovArAudioProcessor& p)
                        { QO::UiState::write (p.editorState, Keys::isShowScanningComponent, false); });
}

void RozovArAudioProcessor::startScanOnce()
{
    if (scanStarted)
        return;
    loadingService->startScanVoiceBank();
    scanStarted = true;
}

void RozovArAudioProcessor::dataUseAgreementConfirmed()
{
    const bool agreed = (bool) DataUseAgreement::getInstance().agreed.getValue();
    MyAnalytics::applyConsent (true, agreed);
    MyAnalytics::flushPendingEvents();
    runOnMessageThread (
        [] (RozovArAudioProcessor& p)
        {
            QO::UiState::write (p.editorState, Keys::isShownDataUseAgreementDialog, false);
            p.startScanOnce();
        });
}

void RozovArAudioProcessor::analyticsConsentChanged (bool agreed)
{
    MyAnalytics::applyConsent ((bool) DataUseAgreement::getInstance().answered.getValue(), agreed);
}
