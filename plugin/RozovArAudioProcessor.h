#pragma once
// The instrument's audio processor: owner of every long-lived object of one instance, the host's view of the
// instrument (fixed answers, parameters, state) and the parameter access the audio side reads lock-free. It
// builds its objects in a fixed order and takes them down in reverse, runs every audio block (voice, guide
// tone, meter) and serves the editor's dialogs, lip sync and view data.
//
// Locks, always taken in this order: the message thread (held by the state calls and by construction and
// teardown on a host's own thread, MessageThreadHold), processorMutex, the MIDI command queue's lock (the audio
// thread only tries it), the loading service's locks (voicebank/LoadingService.h; its client callbacks may go on
// to the rest), the postman's mutex, the host-sequence record's mutex, the engine's lock (taken only inside the
// engine's own operations, engine/RozovAREngine.h), then the process-wide analytics lock. The engine calls
// renderResourceBuildStarted and renderResourceChanged with its lock held, and those write the UI-state trees: a
// tree listener or editor model that runs then must not take an earlier lock or wait for another thread; it posts
// its work to the message thread (QO::MessageThreadPoster) instead of calling back into the processor.
#include "analytics/DataUseAgreement.h"
#include "analytics/MyAnalyticsData.h"
#include "devtools/DebugTools.h"
#include "engine/RozovAREngine.h"
#include "engine/dsp/OutputLevelMeter.h"
#include "engine/guidetone/GuideToneStage.h"
#include "engine/runtime/AudioReclaimer.h"
#include "plugin/LogCheckTimer.h"
#include "plugin/MessageThreadHold.h"
#include "plugin/MidiCommandQueue.h"
#include "plugin/ParameterValueTable.h"
#include "plugin/PluginParameters.h"
#include "plugin/PrivateProcessor.h"
#include "plugin/platform/AudioThreadPriority.h"
#include "plugin/QOFExport.h"
#include "plugin/SequenceSourcePostmanOwner.h"
#include "plugin/ThreadMarks.h"
#include "settings/MessageThreadPoster.h"
#include "sequence/hostbridge/HostSequenceEditDetectionTimer.h"
#include "sequence/hostbridge/SteinbergResource.h"
#include "ui/LogMessageModel.h"
#include "plugin/editor/EditorModelInterfaces.h"
#include "ui/editors/InteractiveDialog.h"
#include "ui/editors/InteractiveDialogComponentHost.h"
#include "ui/musicalview/MusicalViewData.h"
#include "voicebank/LipSyncSource.h"
#include "voicebank/LoadingService.h"
#include "voicebank/SingerStyleService.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace QO
{
class PitchEditorModel;
class LyricEditorModel;
class PitchEditorCommandTarget;
}   // namespace QO

class RozovArAudioProcessor : public juce::AudioProcessor,
                              public IMusicalViewDataSource,
                              public QO::JuceSkiBridgeClient,
                              public VoiceBank::LoadingService::LoadingClient,
                              private juce::AudioProcessorValueTreeState::Listener,
                              public RozovAREngine::IRozovARFrontend,
                              public QO::HostSequenceEditDetectionTimer::Listener,
                              public VoiceBank::LipSyncSource,
                              public QO::InteractiveDialogClient,
                              public QO::QOFActionDelegate::QOFActionEventHandler,
                              public DataUseAgreement::Listener,
                              public juce::VST3ClientExtensions,
                              public SequenceSourcePostmanOwner,
                              private LogCheckTimer::Owner
{
public:
    class SequenceSourceInfoPostman;
    using LogCheckTimer = ::LogCheckTimer;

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
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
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
    /** The VST3 wrapper hands over its host context here. */
    void setIHostApplication (Steinberg::FUnknown* context) override { setHostContext (context); }

    /** Binds the host's project interfaces (VST3 wrapper only) and runs the host-sequence edit detection exactly
        while host classes are bound. */
    void setHostContext (Steinberg::FUnknown* context);
    Steinberg::FUnknown* getHostContext() const noexcept { return hostContext.load(); }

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
    /** The standalone window's "Debug" menu: the developer windows, "Clear Plugin Context", the null render
        request and the engine's profiler; empty under any other wrapper. Message thread. */
    juce::PopupMenu createDeveloperMenu();

    // The postman's view of the processor.
    RozovAREngine& getEngine() override { return *engine; }
    RozovAREngine::HostSequenceState& getHostSequenceState() override { return hostSequenceRecord; }
    bool collectOwnHostTrackNotes (std::vector<QO::HostSequenceNote>& notes) override;
    void publishHostNotes (const std::vector<QO::HostSequenceNote>& notes) override;
    SequenceSourceInfoPostman& getSequenceSourceInfoPostman() noexcept { return *postman; }
    /** The lyric panel has just posted its lines (message thread): every render of a build asked for before that
        post is one the post replaces, and leaves the panel and its model as they are. That includes a restored song
        that had not reached the panel yet: the post replaces it, so the state's marks of its edited lines end, and
        the lyric model's own song and marks are the ones to save. */
    void lyricPanelPosted() noexcept
    {
        lyricPanelPostSerial = engine->getNewestJobSerial();
        restoredEditedSongPending = false;
    }
    /** The user asks for a song in the editor (the file chooser's Open, the reload, a changed file read again):
        a line being typed in the lyric panel is committed to the song it was typed on first, then the source goes
        to the postman. From then until that song has come (a render of its build or a later one) or its build has
        failed, neither editor takes an edit of the song being left. Message thread. */
    void askForSong (const SequenceSourceInfo& source);
    /** Whether a song the user asked for is on its way (message thread). */
    bool isSongOnItsWay() const noexcept { return songOnItsWaySerial != 0; }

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
    juce::ApplicationCommandManager& getCommandManager() noexcept { return *commandManager; }
    /** The lyric editor's model the processor owns (the editor builds its lyric panel on it). */
    QO::LyricEditorModel& getLyricEditorModel() noexcept { return *lyricEditor; }
    /** The pitch editor's model and the command target of its undo, redo and commit. */
    QO::PitchEditorModel& getPitchEditorModel() noexcept { return *pitchEditor; }
    QO::PitchEditorCommandTarget& getPitchEditorCommandTarget() noexcept { return *pitchEditorCommands; }

    //==============================================================================
    // The musical view, the lip-sync animation, in-editor dialogs and the clip export.
    void getMusicalViewData (GLMusicalView* view, MusicalViewData& data) override;
    /** Horizontal start and end, vertical start and end, from the editor state (missing keys read 0). */
    std::array<double, 4> getScrollRange() const;
    /** The four ranges of the last restored plug-in state (horizontal start and end, vertical start and end),
        all 0 until one is restored. Message thread. */
    std::array<double, 4> getRestoredScrollRanges() const
    {
        return { scrollRangeCache[0], scrollRangeCache[1], scrollRangeCache[2], scrollRangeCache[3] };
    }
    /** Whether a song of its own (a new file or track, or a restored state's song whose state gave the view no
        window) became current and the musical view has not opened it yet: the view then opens on its first notes
        instead of keeping the window of the song before. `take` clears it. Message thread. */
    bool hasSongToOpenInView() const noexcept { return songToOpenInView; }
    bool takeSongToOpenInView() noexcept { return std::exchange (songToOpenInView, false); }
    /** The user chose this file to open: when its song becomes current the view opens on its first notes, also
        when it is the file already open (a rebuild or a reload of it keeps the view's window). Message thread. */
    void openChosenSongInView (const std::string& filePath) { songChosenForView = filePath; }
    void getLipSyncPhonemes() override;
    void showInteractiveDialog (QO::InteractiveDialogServer* server) override;
    void hideInteractiveDialog (QO::InteractiveDialogServer* server) override;
    QO::InteractiveDialogComponentHost& getDialogHost() noexcept { return *dialogHost; }
    /** A store holding copies of the lyric editor's sequence (its raw data replaced by the pitch edits as
        JSON) and note rows. Any thread. */
    std::unique_ptr<QO::IQOFPropertyStore> createPropertyStore() override;
    void showQOFActionMessage (const juce::String& text) override;
    bool isQOFExportEnabled() const override;
    QO::QOFActionDelegate& getQOFActionDelegate() noexcept { return *qofActionDelegate; }
    QO::QOCommandTarget& getCommandTarget() noexcept { return *commandTarget; }

    //==============================================================================
    // The host-sequence edit detection's listener (message thread).
    void hostSequenceEditDetected (int event) override;
    bool shouldBlockHostSequenceEditDetection() override;
    juce::AudioProcessor* getAudioProcessor() override { return this; }
    QO::JuceSkiBridgeClient* getJuceSkiBridgeClient() override { return this; }
    QO::HostSequenceEditDetectionTimer& getHostSequenceEditDetectionTimer() noexcept { return *hostSequenceTimer; }

    //==============================================================================
    // The voice-bank loading service's client and the data-use agreement's listener.
    void singerStyleLoaded (const VoiceBank::LoadedSingerStyleInfo& info) override;
    void onVdefStoreUpdated() override {}
    void voiceBankScanStarted() override;
    void voiceBankScanProgress (double) override {}
    void voiceBankScanFinished() override;
    void dataUseAgreementConfirmed() override;
    void analyticsConsentChanged (bool agreed) override;
    /** Starts the voice-bank scan unless this processor started one before. Message thread. */
    void startScanOnce();
    VoiceBank::LoadingService& getLoadingService() noexcept { return *loadingService; }

    //==============================================================================
    const Kesto::OutputLevelMeter& getOutputLevelMeter() const noexcept { return outputLevelMeter; }
    const Kesto::GuideToneStage& getGuideToneStage() const noexcept { return guideToneStage; }
    DebugTools& getDebugTools() noexcept { return *debugTools; }
    const std::shared_ptr<QO::QOSequenceData>& getCurrentSequence() const noexcept { return currentSequence; }
    LogCheckTimer& getLogCheckTimer() noexcept { return *logCheckTimer; }
    const MyAnalytics::UploadTimer& getUploadTimer() const noexcept { return *uploadTimer; }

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
    QO::LogMessageModel& getLogMessageModel() noexcept override { return logMessageModel; }
    MidiCommandQueue& getMidiCommandQueue() noexcept { return midiCommandQueue; }

    /** The loaded voice values, written when a singer style has loaded. */
    juce::Value& getLoadedVoiceIdentifier() noexcept { return loadedVoiceIdentifier; }
    juce::Value& getLoadedVdefGuid() noexcept { return loadedVdefGuid; }
    juce::Value& getLoadedSingerStyleGuid() noexcept { return loadedSingerStyleGuid; }

    /** The service asked for a singer style when "singerStyle" changes; none until one is set. */
    void setSingerStyleService (VoiceBank::SingerStyleService* service) noexcept { singerStyleService.store (service); }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleSingerStyleChange();
    void showBuildResult (const RozovAREngine::RenderResourceBuildResult& result);
    void serviceAudioSignals();
    void construct (const Kesto::SynthFunctions& synthFunctions);
    void tearDown();
    void updateUserInputState();
    /** The song asked for has come, or its build has failed: the editors take edits again. Message thread. */
    void endSongWait();
    bool hasEngine() const override { return engine != nullptr; }
    bool isEngineBuilding() const override { return engine != nullptr && engine->isBuilding(); }
    /** Runs a step on the message thread: at once when called there, else posted (nothing when the processor
        is gone by then). */
    void runOnMessageThread (std::function<void (RozovArAudioProcessor&)> step);
    /** The three cases of a loaded or unloaded singer style. Message thread. */
    void applyLoadedSingerStyle (const VoiceBank::LoadedSingerStyleInfo& info);

    /** The values of "singerStyle", `voice` and `style`. */
    struct VoiceParameterValues
    {
        int singerStyle = 0, voice = 0, style = 0;
    };
    /** What the loaded-voice values, keys and parameters show of a voice. Message thread. */
    void showLoadedVoice (const VoiceBank::LoadedSingerStyleInfo& info);
    /** Sets the three voice parameters; the "singerStyle" change this makes asks for no load. Message thread. */
    void setVoiceParameters (const VoiceParameterValues& values);
    VoiceParameterValues currentVoiceParameters() const;
    /** A voice whose models were asked for and are not current yet. */
    struct VoiceRequest
    {
        VoiceBank::LoadedSingerStyleInfo info;
        uint64_t jobSerial = 0;   // the job asked for; later jobs carry the voice until a newer voice is asked for
        uint64_t publishedSerial = 0;   // the newest job carrying it that handed a resource to the audio thread
    };
    /** The request whose voice a job carries: the newest asked for by that job or before it; null when none. */
    VoiceRequest* voiceRequestOf (uint64_t jobSerial);
    /** Notes what a job's end tells of the voices asked for; answers the alert text when the job could not load
        the voice, after the panel names the voice that renders (or will, once its resource arrives) again. */
    juce::String noteVoiceBuildResult (const RozovAREngine::RenderResourceBuildResult& result);
    /** A resource became current: the voice it carries renders now. */
    void noteVoiceRendered (const RozovAREngine::RenderResource& current);

    /** The alert's two parts: why the voice asked for last could not be loaded, kept until the user closes the alert
        or chooses a voice again; and the error of the newest build. */
    enum class AlertPart
    {
        voiceFailure,
        buildError
    };
    /** Replaces one part of the alert and shows the parts there are, or closes the alert when there are none. The
        parts of an alert the user has closed are gone. Message thread. */
    void setAlertPart (AlertPart part, const juce::String& text);

    /** Tells the host the latency the engine decided last, when it has not been told it yet (a prepare, or the
        message thread's timer for what the audio thread stored). */
    void tellHostLatency();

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
    // Members in construction order; the destructor takes them down in reverse.
    MessageThreadHold messageThreadHold;   // first: held while the others are built and while they go
    std::atomic<bool> hostSequenceActive { false };
    juce::AudioProcessorValueTreeState parameters;
    std::unique_ptr<PrivateProcessor> privateProcessor;
    std::unique_ptr<juce::AudioProcessorValueTreeState> privateParameters;
    std::unique_ptr<PluginParameter_v1> parameterVersion;
    ParameterValueTable parameterValues;   // both trees' values by id, filled once they exist
    MidiCommandQueue midiCommandQueue;
    std::unique_ptr<QO::HostSequenceEditDetectionTimer> hostSequenceTimer;
    std::atomic<Steinberg::FUnknown*> hostContext { nullptr };
    double scrollRangeCache[4] {};
    juce::ValueTree editorState, lyricEditorState, pitchEditorState;   // the UI state; the three are children
    juce::Value loadedVoiceIdentifier, loadedVdefGuid, loadedSingerStyleGuid;
    std::unique_ptr<VoiceBank::LoadingService> loadingService;
    bool scanStarted = false;   // message thread
    std::atomic<bool> restoredSequencePending { false };
    std::atomic<VoiceBank::SingerStyleService*> singerStyleService { nullptr };
    /** Singer styles the service reported loaded whose step on the message thread has not run yet. */
    std::atomic<int> voiceLoadsToApply { 0 };
    /** The threads whose "singerStyle" changes are echoes of a voice choice (a load or a restore sets the value
        that names it), never requests for a load. */
    ThreadMarks singerStyleEchoes;
    /** The voice that renders, as its load reported it, and the voice parameters that go with it (message
        thread). The unload record until a voice renders. */
    VoiceBank::LoadedSingerStyleInfo renderedVoice;
    VoiceParameterValues renderedParameters;
    juce::String alertVoiceFailure, alertBuildError;   // the alert's parts (setAlertPart); message thread
    /** The voices whose models were asked for and are not current yet (message thread). The panel names the newest
        from its request on; one whose job could not load it is dropped, and the panel names what renders again. */
    std::deque<VoiceRequest> voiceRequests;   // oldest first
    std::atomic<bool> isVoiceStylePinned { false };
    std::atomic<int> pinnedVoiceIndex { -1 }, pinnedStyleIndex { -1 };
    /** Besides the newest job's, the resource whose arrival releases the pin: that of a voice still on its way when
        a newer voice could not be loaded (0: none). */
    std::atomic<uint64_t> pinReleaseSerial { 0 };
    std::unique_ptr<LogCheckTimer> logCheckTimer;
    std::unique_ptr<VoiceSynthUsageCounter> usageCounterRecord;
    std::unique_ptr<MyAnalytics::UploadTimer> uploadTimer;
    std::mutex processorMutex;
    Kesto::GuideToneStage guideToneStage;
    int guideHostNotes[Kesto::GuideToneStage::maxHostNotes] {};
    Kesto::OutputLevelMeter outputLevelMeter;
    bool hasValidSampleRate = true;   // false after a prepare with a rate that is not positive
    std::atomic<bool> userInputUpdateRequested { false };
    std::atomic<bool> singerStyleChangePending { false }, guideToneSilencePending { false };
    QO::LogMessageModel logMessageModel;   // owns "log_message"
    std::unique_ptr<QO::QOFActionDelegate> qofActionDelegate;
    std::unique_ptr<QO::InteractiveDialogComponentHost> dialogHost;
    std::unique_ptr<QO::QOCommandTarget> commandTarget;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::shared_ptr<PluginProcessorDebugInterface> debugInterface;
    std::unique_ptr<DebugTools> debugTools;
    juce::ValueTree profilerState { "rozov_ar_profiler" };
    std::shared_ptr<QO::QOSequenceData> currentSequence;
    bool joinedProcess = false, joinedAnalytics = false;   // the process-wide references this instance holds
    /** The latency the engine decided last (the audio thread stores it); -1 before any. */
    std::atomic<int> pendingLatencySamples { -1 };
    /** Guards the two below; nothing else is taken under it, and the host is never called with it held. */
    std::mutex latencyMutex;
    bool isTellingHostLatency = false;   // a prepare or the message thread is telling the host now
    int latencyToldToHost = -1;          // the latency last decided to tell the host; -1 before any
    std::atomic<float> synthesisLatencySeconds { 0.0f };
    std::atomic<VoiceSynthUsageCounter*> usageCounter { nullptr };
    QO::ILyricEditorModel* lyricEditorModel = nullptr;
    QO::IPitchEditorModel* pitchEditorModel = nullptr;
    /** The pitch editor's model (its jobs hold it weakly) and the target of its commands. */
    std::shared_ptr<QO::PitchEditorModel> pitchEditor;
    std::unique_ptr<QO::PitchEditorCommandTarget> pitchEditorCommands;
    /** The lyric editor's model, owning "lyric_editor" and the lyric choice dialog. */
    std::unique_ptr<QO::LyricEditorModel> lyricEditor;
    /** The serial of the build a state restore asked for, until a render of it has frames; 0 when none. The
        render of a restored song brings the state's pitch edits even when its path equals the last one's. */
    uint64_t restoredSongSerial = 0;
    /** The song key of the lines a restored state's clip holds as the user edited them (empty: unedited), and
        whether the restored song has yet to bring it to the lyric panel's model: until then (or until a post of the
        panel replaces that song) a save keeps it. */
    std::string restoredEditedSong;
    bool restoredEditedSongPending = false;
    /** The build the lyric panel's last post asked for (0 before any): renders of older builds are stale for the
        panel, whose rows hold what the user typed since (message thread). */
    uint64_t lyricPanelPostSerial = 0;
    /** The build of the song the user asked for last, until a render of it (or of a later build) or the failure of
        the newest build; 0 while no song is on its way (message thread). */
    uint64_t songOnItsWaySerial = 0;
    /** The song the pitch editor's edits belong to, as pitchSongOf named it when they started; empty for none, as
        at the start (message thread). */
    std::string pitchEditsSong;
    /** The song of the source the last restore asked for, as pitchSongOf names it: its renders until it has frames
        bring the state's edits. */
    std::string restoredPitchSong;
    /** The song a source's pitch strokes belong to (PluginState::songKey of a file and its track): the one the
        source names (the lyric panel's post names the song whose lines it holds, a restored clip the song its state
        named), else the source's own file and track. */
    std::string pitchSongOf (const SequenceSourceInfo& source) const;
    /** The song the musical view last heard of (its source's path and track) and whether it waits to be opened;
        whether the last restored state gave the view a window of its own. */
    std::string viewSongPath;
    int viewSongTrack = 0;
    bool songToOpenInView = false, restoredViewWindow = false;
    /** The file the user last chose to open, until its song becomes current. */
    std::string songChosenForView;
    /** A restored state's window waits for its song: until the restored song renders with frames, the view's
        scroll limits are a placeholder that would cut the window down, so the view takes the window again then,
        and a save meanwhile keeps the window the state brought. Another song becoming current ends the wait. */
    bool viewWindowWaitsForSong = false;
    /** The source the last restore had the engine work on, by its path and track: the restored song, whose renders
        (from restoredSongSerial on) are those of another song once another source renders. */
    std::string restoredSongPath;
    int restoredSongTrack = 0;
    RozovAREngine::HostSequenceState hostSequenceRecord;
    std::unique_ptr<RozovAREngine> engine;
    /** The host notes the audio thread reads (published by the postman, released at a block end). */
    Kesto::AudioSharedSlot<const std::vector<QO::HostSequenceNote>> hostNoteSnapshot;
    std::unique_ptr<SequenceSourceInfoPostman> postman;
    /** Posts the processor's steps; revoked first thing in the teardown, on the message thread or holding it. */
    QO::MessageThreadPoster poster;
    /** Under the standalone window: the audio device's thread, noted by the audio thread and given real-time
        scheduling by the message thread's timer where the system allows it. */
    AudioThreadPriority audioThreadPriority;
    AudioSignalTimer audioSignalTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RozovArAudioProcessor)
};
