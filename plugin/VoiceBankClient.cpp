// The processor as the voice-bank loading service's client and the data-use agreement's listener. What a loaded or
// unloaded singer style changes (the voice parameters, the loaded-voice values and keys, and the engine's build)
// always happens on the message thread.
#include "analytics/AnalyticsEvents.h"
#include "analytics/MyAnalyticsData.h"
#include "engine/runtime/RenderResource.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "ui/Localisation.h"
#include "ui/UiStateKeys.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace
{
namespace Keys = QO::UiStateKeys;

juce::String utf8Text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

/** The pattern with each "{name}" of the names given replaced by its value, in one pass: a value that holds such a
    name is taken as it is. */
juce::String fillIn (const juce::String& pattern, std::initializer_list<std::pair<const char*, juce::String>> values)
{
    juce::String filled;
    for (int i = 0; i < pattern.length();)
    {
        bool replaced = false;
        if (pattern[i] == '{')
            for (const auto& [name, value] : values)
                if (const auto field = "{" + juce::String (name) + "}"; pattern.substring (i).startsWith (field))
                {
                    filled << value;
                    i += field.length();
                    replaced = true;
                    break;
                }
        if (! replaced)
            filled << juce::String::charToString (pattern[i++]);
    }
    return filled;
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
    // The service calls on the thread that did the load; the steps run on the message thread, in call order. A
    // loaded voice counts as on its way from here until its step has asked the engine for it.
    const bool voice = info.status == 0;
    if (voice)
        ++voiceLoadsToApply;
    runOnMessageThread (
        [info, voice] (RozovArAudioProcessor& p)
        {
            p.applyLoadedSingerStyle (info);
            if (voice)
                --p.voiceLoadsToApply;
        });
}

void RozovArAudioProcessor::applyLoadedSingerStyle (const VoiceBank::LoadedSingerStyleInfo& info)
{
    // A voice chosen again: why an earlier one could not be loaded is no longer news.
    if (alertVoiceFailure.isNotEmpty())
        setAlertPart (AlertPart::voiceFailure, {});
    const VoiceParameterValues loadedParameters { info.singerStyleIndex, info.defaultSingerId,
                                                  info.defaultPitchSingerId };

    if (info.status == 1)
    {
        setVoiceParameters (loadedParameters);
        showLoadedVoice (info);
        voiceRequests.clear();
        renderedVoice = info;
        renderedParameters = loadedParameters;
        // With no voice rendering or on its way there is nothing to unload (an empty choice restored before any
        // voice): a song's job under way is left to end and say that no voice is configured.
        if (engine->hasVoice())
            engine->requestNullRenderResource();
        return;
    }

    // The same model files already render (and no other build is newer): only the voice parameters change.
    const auto snapshot = engine->takeSnapshot();
    const auto& current = snapshot.resource;
    const auto& newestJob = snapshot.newestJobId;
    const auto& files = current != nullptr ? current->modelData->fileSet : ModelFileSet {};
    const bool sameModels = current != nullptr && current->jobId == newestJob
        && utf8Text (files.timbreModelPath) == info.timbreModelPath
        && utf8Text (files.pitchModelPath) == info.pitchModelPath
        && utf8Text (files.timingModelPath) == info.timingModelPath && files.timingSinger == info.timingSinger;
    if (sameModels)
    {
        setVoiceParameters (loadedParameters);
        showLoadedVoice (info);
        voiceRequests.clear();
        renderedVoice = info;
        renderedParameters = loadedParameters;
        // A restore that changed the sequence builds it here, once, with the models unchanged.
        if (restoredSequencePending.exchange (false))
            engine->requestRebuild (postman->getEngineSequenceSourceInfo(), {}, false);
        if (auto* counter = usageCounter.load())
            counter->setSingerStyle (info.singerStyleIndex);
        return;
    }

    // New models: the resource being rendered keeps its voice indices until the new one arrives. The voice is shown
    // from here on; should no job carrying it load it, the voice that renders is shown again, with the parameters
    // in force now (the panel may have changed them since that voice loaded).
    if (voiceRequests.empty())
        renderedParameters = currentVoiceParameters();
    captureVoiceStylePin();
    RozovARConfig config;
    config.modelConfig = modelConfigurationOf (info);
    config.modelName = info.singerStyleName;
    config.flag = true;
    config.voiceBankIdentifier = info.voiceId;
    config.singerStyleIndex = info.singerStyleIndex;
    engine->requestBuildWithConfig (config);
    voiceRequests.push_back ({ info, engine->getNewestJobSerial(), 0 });
    showLoadedVoice (info);
    setVoiceParameters (loadedParameters);
}

void RozovArAudioProcessor::showLoadedVoice (const VoiceBank::LoadedSingerStyleInfo& info)
{
    loadedVoiceIdentifier.setValue (info.voiceId);
    loadedVdefGuid.setValue (info.vdefGuid);
    loadedSingerStyleGuid.setValue (info.singerStyleGuid);
    QO::UiState::write (editorState, Keys::dornLoadedVoiceBankName, info.voiceBankName);
    QO::UiState::write (editorState, Keys::dornLoadedVoiceBankGUID, info.vdefGuid);
    QO::UiState::write (editorState, Keys::dornLoadedSingerStyleName, info.singerStyleName);
    QO::UiState::write (editorState, Keys::dornLoadedSingerStyleGUID, info.singerStyleGuid);
    QO::UiState::write (editorState, Keys::dornLoadedSingerStyleImagePath, info.imagePath);
    QO::UiState::write (editorState, Keys::dornLoadedSingerStyleVmotPath, info.vmotPath);
}

RozovArAudioProcessor::VoiceParameterValues RozovArAudioProcessor::currentVoiceParameters() const
{
    return { (int) getParameterValue (ParameterIds::singerStyle.toString(), 0.0f),
             (int) getParameterValue (ParameterIds::voice.toString(), 0.0f),
             (int) getParameterValue (ParameterIds::style.toString(), 0.0f) };
}

void RozovArAudioProcessor::setVoiceParameters (const VoiceParameterValues& values)
{
    // The load that sets "singerStyle" is the one the value names: its change must not ask for it again.
    const ThreadMarks::Scope echo (singerStyleEchoes, true);
    setSingerStyleParameter (parameters, values.singerStyle);
    setVoiceParameter (values.voice);
    setStyleParameter (*privateParameters, values.style);
}

RozovArAudioProcessor::VoiceRequest* RozovArAudioProcessor::voiceRequestOf (uint64_t jobSerial)
{
    for (auto r = voiceRequests.rbegin(); r != voiceRequests.rend(); ++r)
        if (r->jobSerial <= jobSerial)
            return &*r;
    return nullptr;
}

juce::String RozovArAudioProcessor::noteVoiceBuildResult (const RozovAREngine::RenderResourceBuildResult& result)
{
    // Jobs end in the order they were asked for, so when one of them could not load its voice, every older job has
    // told whether it handed a resource over: the voices of those that did not never render.
    auto* request = voiceRequestOf (result.jobSerial);
    if (request == nullptr)
        return {};   // no voice was asked for (a song before any voice): nothing to say
    if (result.published)
        request->publishedSerial = result.jobSerial;
    if (! result.voiceFailed)
        return {};

    const auto text =
        fillIn (QO::getLocalisedTextOrEnglish (QO::voiceLoadErrorMessage),
                { { "style", request->info.singerStyleName }, { "reason", utf8Text (result.failureReason) } });
    const auto failedSerial = request->jobSerial;
    voiceRequests.erase (std::remove_if (voiceRequests.begin(), voiceRequests.end(),
                                         [failedSerial] (const VoiceRequest& r)
                                         {
                                             return r.jobSerial == failedSerial
                                                 || (r.jobSerial < failedSerial && r.publishedSerial == 0);
                                         }),
                         voiceRequests.end());

    // The newest voice whose resource is on its way, else the one that renders; the voice and style indices kept
    // for the resource rendered meanwhile give way when that voice arrives, or at once.
    const auto coming = std::find_if (voiceRequests.rbegin(), voiceRequests.rend(),
                                      [] (const VoiceRequest& r) { return r.publishedSerial != 0; });
    if (coming != voiceRequests.rend())
    {
        showLoadedVoice (coming->info);
        setVoiceParameters (
            { coming->info.singerStyleIndex, coming->info.defaultSingerId, coming->info.defaultPitchSingerId });
        pinReleaseSerial.store (coming->publishedSerial);
    }
    else
    {
        showLoadedVoice (renderedVoice);
        setVoiceParameters (renderedParameters);
        releaseVoiceStylePin();
    }
    return text;
}

void RozovArAudioProcessor::noteVoiceRendered (const RozovAREngine::RenderResource& current)
{
    // The voice still on its way when a newer one failed has arrived (perhaps before the failure was known here).
    if (const auto release = pinReleaseSerial.load(); release != 0 && current.jobSerial >= release)
    {
        releaseVoiceStylePin();
        pinReleaseSerial.store (0);
    }

    const auto* request = voiceRequestOf (current.jobSerial);
    if (request == nullptr)
        return;
    // Unless a voice named otherwise (a model file) replaced it meanwhile.
    const auto& config = current.modelData->config;
    if (config.voiceBankIdentifier == request->info.voiceId
        && config.singerStyleIndex == request->info.singerStyleIndex)
    {
        renderedVoice = request->info;
        renderedParameters = { request->info.singerStyleIndex, request->info.defaultSingerId,
                               request->info.defaultPitchSingerId };
    }
    const auto serial = current.jobSerial;
    voiceRequests.erase (std::remove_if (voiceRequests.begin(), voiceRequests.end(),
                                         [serial] (const VoiceRequest& r) { return r.jobSerial <= serial; }),
                         voiceRequests.end());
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
