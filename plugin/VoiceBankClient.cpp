// The processor as the voice-bank loading service's client and the data-use agreement's listener.
#include "analytics/AnalyticsEvents.h"
#include "plugin/RozovArAudioProcessor.h"
#include "ui/UiStateKeys.h"

namespace
{
namespace Keys = QO::UiStateKeys;
}

void RozovArAudioProcessor::singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo&)
{
    // A loaded singer style does not reach the engine yet: the record is not used.
}

void RozovArAudioProcessor::voiceBankScanStarted()
{
    runOnMessageThread ([] (RozovArAudioProcessor& p)
                        { p.editorState.setProperty (Keys::isShowScanningComponent.name, true, nullptr); });
}

void RozovArAudioProcessor::voiceBankScanFinished()
{
    runOnMessageThread ([] (RozovArAudioProcessor& p)
                        { p.editorState.setProperty (Keys::isShowScanningComponent.name, false, nullptr); });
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
            p.editorState.setProperty (Keys::isShownDataUseAgreementDialog.name, false, nullptr);
            p.startScanOnce();
        });
}

void RozovArAudioProcessor::analyticsConsentChanged (bool agreed)
{
    MyAnalytics::applyConsent ((bool) DataUseAgreement::getInstance().answered.getValue(), agreed);
}
