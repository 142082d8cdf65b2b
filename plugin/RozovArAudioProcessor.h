#pragma once
// The instrument's audio processor: owner of every long-lived object of one instance, the host's view of the
// instrument (fixed answers, parameters, state) and the parameter access the audio side reads lock-free.
#include "plugin/MidiCommandQueue.h"
#include "plugin/PluginParameters.h"
#include "plugin/PrivateProcessor.h"
#include "ui/LogMessageModel.h"
#include "voicebank/SingerStyleService.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

class RozovArAudioProcessor : public juce::AudioProcessor,
                              public juce::VST3ClientExtensions,
                              private juce::AudioProcessorValueTreeState::Listener,
                              private juce::AsyncUpdater
{
public:
    RozovArAudioProcessor();
    ~RozovArAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "RI Zuvi"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The VST3 edit controller's extra interfaces: IJUCESKIVST3Private, answering this processor. */
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override;

    //==============================================================================
    // Parameter access: lock-free and allocation-free, callable from any thread.
    using juce::AudioProcessor::getParameter;
    bool hasParameter (juce::StringRef id) const;
    float getParameterValue (juce::StringRef id, float fallback) const;
    juce::RangedAudioParameter* getParameter (juce::StringRef id) const;
    int getVoiceIndex() const;
    int getStyleIndex() const;

    // Setters used after a singer style has loaded and by the controller panel (message thread).
    void setVoiceParameter (int voiceIndex);
    void setStyleParameter (juce::AudioProcessorValueTreeState& privateState, int styleIndex);
    void setSingerStyleParameter (juce::AudioProcessorValueTreeState& publicState, int singerStyleIndex);

    // The voice and style pin: keeps the indices of the resource being rendered while a new voice builds.
    void captureVoiceStylePin();   // message thread, when a new voice needs a build
    void releaseVoiceStylePin();   // audio thread, when the newest job's resource arrives

    //==============================================================================
    // Editor state (message thread).
    void buildEditorState (juce::MemoryBlock& block) const;
    void restoreEditorState (const void* data, int sizeInBytes);
    void saveEditorState() const;

    //==============================================================================
    juce::AudioProcessorValueTreeState& getPublicParameterState() noexcept { return parameters; }
    juce::AudioProcessorValueTreeState& getPrivateParameterState() noexcept { return *privateParameters; }
    juce::ValueTree& getEditorStateTree() noexcept { return editorState; }
    juce::ValueTree& getLyricEditorStateTree() noexcept { return lyricEditorState; }
    juce::ValueTree& getPitchEditorStateTree() noexcept { return pitchEditorState; }
    QO::LogMessageModel& getLogMessageModel() noexcept { return logMessageModel; }
    MidiCommandQueue& getMidiCommandQueue() noexcept { return midiCommandQueue; }

    /** The loaded voice values, written when a singer style has loaded. */
    juce::Value& getLoadedVoiceIdentifier() noexcept { return loadedVoiceIdentifier; }
    juce::Value& getLoadedVdefGuid() noexcept { return loadedVdefGuid; }
    juce::Value& getLoadedSingerStyleGuid() noexcept { return loadedSingerStyleGuid; }

    /** The service asked for a singer style when "singerStyle" changes; none until one is set. */
    void setSingerStyleService (VoiceBank::SingerStyleService* service) noexcept { singerStyleService.store (service); }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void handleSingerStyleChange();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<PrivateProcessor> privateProcessor;
    std::unique_ptr<juce::AudioProcessorValueTreeState> privateParameters;
    std::unique_ptr<PluginParameter_v1> parameterVersion;
    MidiCommandQueue midiCommandQueue;
    double scrollRangeCache[4] {};
    QO::LogMessageModel logMessageModel;                               // owns "log_message"
    juce::ValueTree editorState, lyricEditorState, pitchEditorState;   // the UI state; the three are children
    juce::Value loadedVoiceIdentifier, loadedVdefGuid, loadedSingerStyleGuid;
    std::atomic<VoiceBank::SingerStyleService*> singerStyleService { nullptr };
    std::atomic<bool> isVoiceStylePinned { false };
    std::atomic<int> pinnedVoiceIndex { -1 }, pinnedStyleIndex { -1 };
    std::mutex processorMutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RozovArAudioProcessor)
};
