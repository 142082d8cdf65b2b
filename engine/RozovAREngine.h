#pragma once
// The synthesis engine of one instrument instance. Every change of voice, sequence or configuration
// becomes a rebuild request, each request one build job on the engine's single worker; a finished
// render resource reaches the audio thread through the transporter, and every resource the audio
// thread lets go of comes back to the message thread through the hand-over channel, so the audio
// thread never locks, allocates or frees. The engine holds the per-block render state (supplier,
// resampler, output chain, smoothers) and reaches its processor only through IRozovARFrontend.
#include "engine/OutputEffectChain.h"
#include "engine/dsp/ParameterSmoother.h"
#include "engine/records/ModelData.h"
#include "engine/records/PreComputeData.h"
#include "engine/records/SequenceSourceInfo.h"
#include "engine/resampler/PullHybridResampler.h"
#include "engine/runtime/AudioReclaimer.h"
#include "engine/runtime/ResampleSupplyer.h"
#include "engine/runtime/SpscQueue.h"
#include "engine/runtime/VoicedFrameCounter.h"
#include "synthlib/core/AlignedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class RozovAREngine : public juce::AsyncUpdater, private juce::Timer
{
public:
    struct RenderResource;
    struct RenderResourceBuildResult;
    class RenderResourceBuilder;
    class RenderResourceTransporter;
    class Profiler;

    /** One build job's input, copied by value into the job. */
    struct RenderResourceBuildRequest
    {
        RozovARConfig config;
        SequenceSourceInfo source;
        std::shared_ptr<RozovAR::Resource::ModelData> modelData;             ///< models to reuse
        std::shared_ptr<RozovAR::Resource::PreComputeData> preComputeData;   ///< the previous sequence data
        std::vector<DornNote> notes;
        bool isNull = false;   ///< publish an empty resource, load nothing
    };

    /** What the frontend holds of the host's own track. The postman fills it under its mutex; the engine
        reads the notes for a host request and clears the pending flag, without the mutex. */
    struct HostSequenceState
    {
        std::mutex mutex;
        std::vector<DornNote> hostNotes;
        std::atomic<bool> isHostBuildPending { false };
        SequenceSourceInfo source;
    };

    /** The engine's only way back to its processor. The audio-thread operations never lock or allocate. */
    class IRozovARFrontend
    {
    public:
        virtual ~IRozovARFrontend() = default;
        virtual bool hasParameter (juce::StringRef id) const = 0;
        virtual float getParameterValue (juce::StringRef id, float fallback) const = 0;
        virtual juce::RangedAudioParameter* getParameter (juce::StringRef id) const = 0;
        virtual int getVoiceIndex() const = 0;
        virtual int getStyleIndex() const = 0;
        virtual bool isHostSequenceActive() const = 0;
        virtual bool isHostSequenceFollowed() const = 0;
        virtual void collectHostNotes (int* notes, int capacity, float blockSeconds, double rangeStart,
                                       double rangeEnd) = 0;
        virtual void setRenderSuspended (bool shouldBeSuspended) = 0;
        virtual void setLatencySamples (int samples) = 0;
        virtual void setLatencySeconds (float seconds) = 0;
        virtual void reportAnalyticsEvent (int eventType, const juce::var& properties) = 0;
        virtual VoicedFrameCounter* getUsageCounter() = 0;
        virtual void renderResourceBuildStarted() = 0;
        virtual void renderResourceSwappedOnAudioThread() = 0;
        virtual void renderResourceChanged() = 0;
        virtual void renderResourceBuilt (const RenderResourceBuildResult& result) = 0;

        /** The frontend's host-track record; null when the frontend has none. */
        HostSequenceState* hostSequenceState = nullptr;
    };

    /** Where the engine posts the sequence source it works on. */
    class ISequenceSourceInfoPostman
    {
    public:
        virtual ~ISequenceSourceInfoPostman() = default;
        virtual SequenceSourceInfo getSequenceSourceInfo() = 0;
        virtual void postSequenceSourceInfo (const SequenceSourceInfo& source) = 0;
    };

    /** The job-id text; a serial follows the request's wall-clock milliseconds. */
    static constexpr const char* jobIdPrefix = "synth-rt-engine-render-resource-build-job-id_";
    /** The voice path runs in sub-blocks of at most this many samples. */
    static constexpr int maxVoiceBlock = 2048;
    /** How often the message thread looks at what the audio thread asked for. */
    static constexpr int audioSignalIntervalMs = 10;

    /** An engine on the synthesis library's functions, or on another table (tests). */
    explicit RozovAREngine (IRozovARFrontend& frontend)
        : RozovAREngine (frontend, Kesto::librarySynthFunctions())
    {
    }
    RozovAREngine (IRozovARFrontend& frontend, const Kesto::SynthFunctions& functions);
    ~RozovAREngine() override;

    //==============================================================================
    // Requests: any thread but the audio thread and the build worker; each takes the engine lock.
    void requestBuildWithConfig (const RozovARConfig& config);
    void requestRebuild (const SequenceSourceInfo& source, const std::vector<DornNote>& notes, bool storeAsCurrent);
    void requestNullRenderResource();
    /** Queues the request. Answers the job id. */
    juce::String submitBuildRequest (RenderResourceBuildRequest request);
    void setSequenceSourceInfo (const SequenceSourceInfo& source);
    void postSequenceSourceInfo (ISequenceSourceInfoPostman& postman);
    /** Message thread. */
    void showProfilerWindow (bool enableProfiling);

    /** Message thread: promotes what the audio thread handed over, clears the busy flags once no job
        remains, publishes the display records and samples the profiler. */
    void handleAsyncUpdate() override;

    //==============================================================================
    // The processor's audio callbacks.

    /** Prepare, off the audio thread, never while a block runs: rate-dependent state of the chain, the
        smoothers and the resampler (which draws from the supplier); play flag and controllers reset; the
        latency of the voice rendered now recomputed for the rate and given to the frontend. */
    void prepareToPlay (double sampleRate, int maximumBlockSize);

    /** Audio thread, first of every block: marks the block, takes the newest resources the hand-over can
        accept and, for a complete one, recomputes the latency. */
    void beginAudioBlock() noexcept;
    /** Audio thread: the block's transport. */
    void setTransport (double timeSeconds, bool hasTime, bool playing, bool recording) noexcept;
    /** Audio thread: controllers 2, 7, 11 and pitch bend, the last of each kind in the block. */
    void readControllers (const juce::MidiBuffer& midi) noexcept;
    /** Audio thread: the singing voice into channel 0, processed and levelled, copied to every other
        output channel; silence without a resource that has frames. */
    void renderVoice (juce::AudioBuffer<float>& buffer, int numOutputChannels) noexcept;
    /** Audio thread, last of every block: asks for the asynchronous update, samples the profiler and ends
        the block's mark. */
    void endAudioBlock() noexcept;

    //==============================================================================
    // State read by the processor and its views: any thread but the audio thread; each takes the engine lock.

    /** What readers see of the engine, read in one hold of the engine lock: nothing in it comes from a resource
        that replaced another meanwhile. */
    struct Snapshot
    {
        std::shared_ptr<const RenderResource> resource;   ///< the current resource (null only in teardown)
        /** The display records copied at the last update: the current resource's, or an earlier one's while
            the current one has none. Never null. */
        std::shared_ptr<const std::vector<RozovAR::View::RozovARFrameInfo>> frameInfos;
        SequenceSourceInfo requestedSource;   ///< the sequence source the engine works on
        uint64_t newestJobSerial = 0;         ///< of the newest requested job
        juce::String newestJobId;             ///< the newest id of the job history; empty before any request
        bool hasApplicableUserEdits = false;  ///< the current resource carries user edits that apply
    };
    Snapshot takeSnapshot() const;
    std::shared_ptr<const RenderResource> getCurrentResource() const;
    juce::StringArray getJobIdHistory() const;
    SequenceSourceInfo getSequenceSource() const;
    /** Once the current resource is the newest job's, forgets every older job id. */
    void trimJobHistory();
    /** Replaces the user's pitch edits of the current resource as a whole; the previous edits are freed once
        the audio thread can no longer hold them. False when there is no current resource. Message thread. */
    bool replaceUserEdits (std::unique_ptr<RozovAR::Resource::UserModificationData> edits);
    /** Whether a job newer than `jobSerial` was asked to load a voice its configuration names (a model
        configuration or a model file), whatever became of it. Any thread. */
    bool isVoiceRequestedAfter (uint64_t jobSerial) const noexcept
    {
        return newestNamedVoiceSerial.load (std::memory_order_acquire) > jobSerial;
    }
    /** Whether a voice renders (the current resource's models are complete) or a job loading one is on its way
        (asked for and neither current nor failed yet). Message thread. */
    bool hasVoice() const;
    /** The log line of a job whose voice did not load: its id and the loader's reason. */
    static juce::String voiceNotLoadedLine (const RenderResourceBuildResult& result);
    /** Without a lock: the serial of the newest requested job (0 before any request). */
    uint64_t getNewestJobSerial() const noexcept { return newestJobSerial.load (std::memory_order_acquire); }
    /** Audio thread only. */
    const RenderResource* getAudioResource() const noexcept { return audioResource.get(); }
    int getNumBuildJobs() const;

    bool isBuilding() const noexcept { return building.load (std::memory_order_relaxed); }
    bool isRestoringState() const noexcept { return restoringState.load (std::memory_order_relaxed); }
    void setRestoringState (bool restoring);
    int getViewMode() const noexcept { return viewMode.load (std::memory_order_relaxed); }

    double getPlayTime() const noexcept { return playTime.load (std::memory_order_relaxed); }
    bool isPlaying() const noexcept { return playing.load (std::memory_order_relaxed); }
    bool isRecording() const noexcept { return recording.load (std::memory_order_relaxed); }
    float getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    /** The last MIDI values: CC 11, pitch bend, CC 2, CC 7. */
    std::atomic<int> expression { 64 }, pitchBend { 8192 }, breath { 64 }, volume { 64 };
    /** The frame now heard: its pre-computed value, that plus the smoothed pitch shift, the harmonic level. */
    std::atomic<float> monitoredFrameValue { 0.0f }, monitoredShiftedValue { 0.0f }, monitoredHarmonicLevel { 0.0f };

    struct LatencyRecord
    {
        std::atomic<int> samples { 0 };
        std::atomic<float> synthesisSeconds { 0.0f };
    };
    const LatencyRecord& getLatency() const noexcept { return latency; }

    IRozovARFrontend& getFrontend() noexcept { return frontend; }
    const Kesto::SynthFunctions& getSynthFunctions() const noexcept { return functions; }
    Kesto::AudioReclaimer& getReclaimer() noexcept { return reclaimer; }
    Profiler& getProfiler() noexcept { return *profiler; }
    ResampleSupplyer& getSupplier() noexcept { return supplier; }
    Kesto::PullHybridResampler<float>& getResampler() noexcept { return resampler; }
    Kesto::OutputEffectChain& getOutputEffectChain() noexcept { return outputEffectChain; }
    const std::shared_ptr<RenderResourceTransporter>& getTransporter() const noexcept { return transporter; }

private:
    friend class ResampleSupplyer;

    /** What the audio thread hands to the message thread. */
    struct HandOverEntry
    {
        enum class Kind
        {
            retired,         ///< released on the message thread
            published,       ///< becomes the current resource
            profiledSample   ///< becomes the profiler's audio sample
        };
        std::shared_ptr<const RenderResource> resource;
        Kind kind = Kind::retired;
    };
    /** Room for a full transporter's worth in one block (31 skipped, the previous and the new one). */
    using HandOverChannel = Kesto::SpscQueue<HandOverEntry, 64>;

    void timerCallback() override;
    /** Build worker: notes a job whose voice did not load, then reports its result. */
    void jobEnded (const RenderResourceBuildResult& result);
    /** Under the lock: forgets the pending voice once a job carrying it has settled. */
    void settlePendingVoice();
    /** Notes the newest job (under the lock) as one that loads a voice when its configuration names one. */
    void noteNamedVoice (const RozovARConfig& config);
    void takeNewResources() noexcept;
    void computeLatency (const RenderResource& resource) noexcept;
    void prepareDefaults (double rate);
    /** Audio thread: wet becomes (dry + (wet - dry) * mix) * level, the mix smoothed towards mixTarget,
        the level (in dB) towards levelTargetDb. */
    void mixAndLevel (const float* dry, float* wet, int n, float mixTarget, float levelTargetDb) noexcept;

    IRozovARFrontend& frontend;
    const Kesto::SynthFunctions& functions;

    SequenceSourceInfo sequenceSource;
    std::atomic<int> viewMode { 0 };
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<double> playTime { 0.0 };
    std::atomic<bool> playing { false }, recording { false };
    std::atomic<bool> building { false }, restoringState { false };
    LatencyRecord latency;

    Dorn::AlignedBuffer<float> dryBuffer;
    Kesto::OutputEffectChain outputEffectChain;
    Kesto::ParameterSmoother levelSmoother, mixSmoother;
    float levelGainDb = 0.0f, levelGain = 1.0f;   // the last level and its gain (audio thread)
    ResampleSupplyer supplier;
    Kesto::PullHybridResampler<float> resampler;

    mutable std::recursive_timed_mutex lock;
    std::shared_ptr<const RenderResource> audioResource;   // audio thread only
    HandOverChannel handOver;
    std::shared_ptr<const RenderResource> currentResource;
    std::shared_ptr<RenderResourceTransporter> transporter;
    std::unique_ptr<RenderResourceBuilder> builder;
    juce::StringArray jobIdHistory;   // under the lock
    /** The current resource's display records, copied on the message thread (under the lock). */
    std::shared_ptr<const std::vector<RozovAR::View::RozovARFrameInfo>> displayRecords =
        std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>>();
    uint64_t lastJobSerial = 0;   // under the lock
    /** A voice asked for whose models are not current yet (under the lock): a sequence request meanwhile loads
        it with the new sequence instead of the current resource's models, which the new request would
        otherwise put back in its place. Cleared when a resource of a job carrying it becomes current, when
        such a job could not load it, or by a null request. */
    std::optional<RozovARConfig> pendingVoice;
    uint64_t pendingVoiceSerial = 0;   // the newest job carrying it (under the lock)
    /** The newest serial of a job whose voice did not load (build worker). */
    std::atomic<uint64_t> lastFailedVoiceSerial { 0 };
    std::atomic<uint64_t> newestNamedVoiceSerial { 0 };   // see isVoiceRequestedAfter (written under the lock)
    std::atomic<uint64_t> newestJobSerial { 0 };
    Kesto::AudioReclaimer reclaimer;

    std::atomic<bool> asyncUpdateRequested { false };
    std::atomic<bool> profilerRefreshRequested { false };
    const RenderResource* lastProfiledResource = nullptr;   // audio thread only

    std::unique_ptr<Profiler> profiler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RozovAREngine)
    JUCE_DECLARE_NON_COPYABLE (RozovAREngine)
};
