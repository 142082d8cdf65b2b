#pragma once
// The developer's voice-bank loading tool: the list of every scanned singer style, the details of the one picked,
// a button that starts a scan and one that loads the picked style behind the progress window. It calls the
// loading processor directly; the loading service still hears of scans and loads as its delegater.
#include "voicebank/LoadingProcessor.h"
#include "voicebank/PictureFiles.h"
#include "voicebank/VoiceBankListViewer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VoiceBank
{
class LoadingEditor : public juce::Component,
                      public juce::ValueTree::Listener,
                      public juce::Value::Listener,
                      public VoiceBankListViewer::Listener
{
public:
    class SingerStyleInfoView : public juce::Component
    {
    public:
        SingerStyleInfoView();
        void resized() override;

        juce::GroupComponent group;
        juce::ImageComponent image;
        juce::Label nameLabel, timbreLabel, pitchLabel, timingLabel, detailLabel;
    };

    explicit LoadingEditor (LoadingProcessor& processor);
    ~LoadingEditor() override;

    /** The picked singer style becomes the selection; the details follow on the message thread. */
    void singerStyleClicked (const juce::String& vdefGuid, const juce::String& singerStyleGuid) override;

    void valueChanged (juce::Value&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void resized() override;

    VoiceBankListViewer& getListViewer() noexcept { return *listViewer; }
    SingerStyleInfoView& getInfoView() noexcept { return *infoView; }
    juce::TextButton& getScanButton() noexcept { return *scanButton; }
    juce::TextButton& getLoadButton() noexcept { return *loadButton; }
    juce::String getSelectedVdefGuid() const { return selectedVdefGuid.toString(); }
    juce::String getSelectedSingerStyleGuid() const { return selectedSingerStyleGuid.toString(); }
    /** Lookups of the selection in the store so far. */
    int getNumLookups() const noexcept { return lookups; }

    /** Longest detail text shown; the description is cut once when copied. */
    static constexpr int maximumDetailLength = 2048;
    static constexpr int maximumNameLength = 256;

private:
    void scan();
    void load();

    LoadingProcessor& loadingProcessor;
    std::unique_ptr<juce::TextButton> scanButton, loadButton;
    std::unique_ptr<VoiceBankListViewer> listViewer;
    std::unique_ptr<SingerStyleInfoView> infoView;
    juce::Value selectedVdefGuid, selectedSingerStyleGuid;
    PictureCache pictures;
    int lookups = 0;

    JUCE_DECLARE_NON_COPYABLE (LoadingEditor)
};
}   // namespace VoiceBank
