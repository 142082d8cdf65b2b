#pragma once
// The instrument's audio processor: owner of every long-lived object of one instance, the host's view of the
// instrument (fixed answers, parameters, state) and the parameter access the audio side reads lock-free.
#include "engine/RozovAREngine.h"
#include "engine/runtime/AudioReclaimer.h"
#include "plugin/MidiCommandQueue.h"
#include "plugin/PluginParameters.h"
#include "plugin/PrivateProcessor.h"
#include "plugin/SequenceSourcePostmanOwner.h"
#include "sequence/hostbridge/SteinbergResource.h"
#include "ui/LogMessageModel.h"
#include "ui/editors/EditorModelInterfaces.h"
#include "voicebank/SingerStyleService.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

class RozovArAudioProcessor : public juce::AudioProcessor,
                              public juce::VST3ClientExtensions,
                              public RozovAREngine::IRozovARFrontend,
                              public QO::JuceSkiBridgeClient,
                              public SequenceSourcePostmanOwner,
                              private juce::AudioProcessorValueTreeState::Listener,
                              private juce::AsyncUpdater
{
public:
    class SequenceSourceInfoPostman;

    RozovArAudioProcessor();
    /** A processor whose engine calls the given table of synthesis functions (tests). */
    explicit RozovArAudioProcessor (const Kesto::SynthFunctions& synthFunctions);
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
    bool hasParameter (juce::StringRef id) const override;
    float getParameterValue (juce::StringRef id, float fallback) const override;
    juce::RangedAudioParameter* getParameter (juce::StringRef id) const override;
    int getVoiceIndex() const override;
    int getStyleIndex() const override;

    //==============================================================================
    // The engine's frontend.
    bool isHostSequenceActive() const override { return hostSequenceActive.load(); }
    bool isHostSequenceFollowed() const override { return hostSequenceActive.load(); }
    void collectHostNotes (int* notes, int capacity, float blockSeconds, double rangeStart, double rangeEnd) override;
    void setRenderSuspended (bool shouldBeSuspended) override;
    void setLatencySamples (int samples) override;
    void setLatencySeconds (float seconds) override
    {
        synthesisLatencySeconds.store (seconds, std::memory_order_relaxed);
    }
    void reportAnalyticsEvent (int eventType, const juce::var& properties) override;
    VoiceSynthUsageCounter* getUsageCounter() override { return usageCounter.load(); }
    void renderResourceBuildStarted() override;
    void renderResourceSwappedOnAudioThread() override;
    void renderResourceChanged() override;
    void renderResourceBuilt (const RozovAREngine::RenderResourceBuildResult& result) override;

    /** Developer operation: forgets every sequence source and asks for a null resource. Message thread. */
    void clearPluginContext();

    // The postman's view of the processor.
    RozovAREngine& getEngine() override { return *engine; }
    RozovAREngine::HostSequenceState& getHostSequenceState() override { return hostSequenceRecord; }
    bool collectOwnHostTrackNotes (std::vector<QO::HostSequenceNote>& notes) override;
    void publishHostNotes (const std::vector<QO::HostSequenceNote>& notes) override;
    SequenceSourceInfoPostman& getSequenceSourceInfoPostman() noexcept { return *postman; }

    /** Set and cleared by the host-sequence edit handling. */
    void setHostSequenceActive (bool active) noexcept { hostSequenceActive.store (active); }
    /** The synthesis latency of the resource now rendered, seconds. */
    float getSynthesisLatencySeconds() const noexcept
    {
        return synthesisLatencySeconds.load (std::memory_order_relaxed);
    }

    /** The editor models the frontend informs; none until they are installed. Message thread. */
    void setEditorModels (QO::ILyricEditorModel* lyricEditor, QO::IPitchEditorModel* pitchEditor) noexcept;
    /** The usage counter the supplier adds voiced frames to; none until analytics is set up. */
    void setUsageCounter (VoiceSynthUsageCounter* counter) noexcept { usageCounter.store (counter); }
    juce::ValueTree& getProfilerStateTree() noexcept { return profilerState; }
    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }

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
    void showBuildResult (const RozovAREngine::RenderResourceBuildResult& result);
    void serviceAudioSignals();

    /** Tells the host what the audio thread stored: the framework's latency call locks and posts. */
    class AudioSignalTimer : public juce::Timer
    {
    public:
        explicit AudioSignalTimer (RozovArAudioProcessor& p)
            : processor (p)
        {
        }
        void timerCallback() override { processor.serviceAudioSignals(); }

    private:
        RozovArAudioProcessor& processor;
    };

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

    juce::ValueTree profilerState { "rozov_ar_profiler" };
    juce::ApplicationCommandManager commandManager;
    std::atomic<bool> hostSequenceActive { false };
    std::atomic<int> pendingLatencySamples { -1 };
    std::atomic<float> synthesisLatencySeconds { 0.0f };
    std::atomic<VoiceSynthUsageCounter*> usageCounter { nullptr };
    QO::ILyricEditorModel* lyricEditorModel = nullptr;
    QO::IPitchEditorModel* pitchEditorModel = nullptr;
    RozovAREngine::HostSequenceState hostSequenceRecord;
    std::unique_ptr<RozovAREngine> engine;
    /** The host notes the audio thread reads (published by the postman, released at a block end). */
    Kesto::AudioSharedSlot<const std::vector<QO::HostSequenceNote>> hostNoteSnapshot;
    std::unique_ptr<SequenceSourceInfoPostman> postman;
    /** Posted steps find the processor through this; the destructor clears it on the message thread. */
    std::shared_ptr<RozovArAudioProcessor*> selfToken;
    AudioSignalTimer audioSignalTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RozovArAudioProcessor)
};
