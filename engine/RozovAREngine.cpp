/*
 * Connects background building of voice resources with real-time rendering. Requests become
 * numbered jobs in the builder, and finished resources wait in the transporter until
 * beginAudioBlock() takes the newest one for rendering. The audio side sends new and replaced
 * resources back through the hand-over queue, which the timer drains in handleAsyncUpdate(), so
 * that last references are let go there. A recursive lock guards the request and display state,
 * while the block calls use atomics and the queue instead. A block runs from beginAudioBlock() to
 * endAudioBlock(), with transport and controllers set before renderVoice() reads them.
 */
#include "engine/RozovAREngine.h"

#include "engine/records/ParameterIds.h"
#include "engine/runtime/Profiler.h"
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/RenderResourceBuilder.h"
#include "engine/runtime/RenderResourceTransporter.h"

#include <cmath>
#include <optional>

RozovAREngine::RozovAREngine (IRozovARFrontend& owner, const Kesto::SynthFunctions& table)
    : frontend (owner)
    , functions (table)
    , supplier (*this)
{
    // Holds one sub-block: renderVoice() never passes more than maxVoiceBlock samples through it
    // at a time.
    dryBuffer.allocate (maxVoiceBlock);
    transporter = std::make_shared<RenderResourceTransporter>();
    builder = std::make_unique<RenderResourceBuilder> (transporter, functions);
    builder->setCallbacks ([this] (const RenderResourceBuildResult& result) { jobEnded (result); },
                           [this] { triggerAsyncUpdate(); });
    // An empty resource stands in until the first build is published, so the usual readers find an
    // object here.
    currentResource = std::make_shared<const RenderResource>();
    prepareDefaults (44100.0);
    profiler = std::make_unique<Profiler> (*this);
    // Started last, because timerCallback() uses the profiler and, through the update, the
    // builder.
    startTimer (audioSignalIntervalMs);
}

RozovAREngine::~RozovAREngine()
{
    // The timer goes first: its callback uses the profiler and the builder, which are destroyed
    // below.
    stopTimer();
    builder->setCallbacks ({}, {});   // no job reports to a half-destroyed engine
    profiler.reset();
    masterReference.clear();
    jobIdHistory.clear();
    builder.reset();   // waits until every job has ended
    transporter.reset();
    // Entries still queued hold references too. They are dropped, like the current and the
    // audio-side resource, before the reclaimer releases what it holds.
    HandOverEntry entry;
    while (handOver.pop (entry))
        entry.resource.reset();
    currentResource.reset();
    audioResource.reset();
    reclaimer.releaseAll();
    // An update triggered earlier may still be queued, and must not reach this object once it is
    // gone.
    cancelPendingUpdate();
}

//==============================================================================
void RozovAREngine::requestBuildWithConfig (const RozovARConfig& config)
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    building.store (true, std::memory_order_relaxed);
    RenderResourceBuildRequest request;
    request.config = config;
    request.source = sequenceSource;
    // For a host-internal source the notes come from the frontend's shared state; for other
    // sources the request carries just the source description.
    if (sequenceSource.type == SequenceSourceType::HostInternal && frontend.hostSequenceState != nullptr)
        request.notes = frontend.hostSequenceState->hostNotes;
    submitBuildRequest (std::move (request));
    pendingVoice = config;
    // Read after the submit, which has just advanced lastJobSerial to this job's number. The lock,
    // still held, keeps another request from getting in between.
    pendingVoiceSerial = lastJobSerial;
    noteNamedVoice (config);
}

void RozovAREngine::noteNamedVoice (const RozovARConfig& config)
{
    // A config with neither a model object nor a model path names no voice and leaves the serial
    // alone. Callers submit first, since lastJobSerial must already be the number of the job that
    // loads the config.
    if (config.modelConfig.isObject() || config.modelFilePath.isNotEmpty())
        newestNamedVoiceSerial.store (lastJobSerial, std::memory_order_release);
}

void RozovAREngine::requestRebuild (const SequenceSourceInfo& source, const std::vector<DornNote>& notes,
                                    bool storeAsCurrent)
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    frontend.renderResourceBuildStarted();
    building.store (true, std::memory_order_relaxed);
    // When this is false the source serves this one job, and later requests go on using the stored
    // one.
    if (storeAsCurrent)
        setSequenceSourceInfo (source);
    RenderResourceBuildRequest request;
    // A voice whose job has already failed is dropped first, so that the rebuild falls back on the
    // current models instead of trying the failed voice again.
    settlePendingVoice();
    if (pendingVoice)
    {
        // The voice asked for last is still on its way: this job stops its job, so it loads that voice itself
        // (models and sequence data anew, as the voice request would have).
        request.config = *pendingVoice;
    }
    else if (currentResource != nullptr)
    {
        // Reusing the current models and precomputed data spares loading them again when just the
        // song has changed.
        request.modelData = currentResource->modelData;
        request.preComputeData = currentResource->preComputeData;
    }
    request.source = source;
    // The host's own notes take precedence over the ones passed in.
    if (source.type == SequenceSourceType::HostInternal && frontend.hostSequenceState != nullptr)
        request.notes = frontend.hostSequenceState->hostNotes;
    else
        request.notes = notes;
    submitBuildRequest (std::move (request));
    if (pendingVoice)
    {
        // The pending voice now belongs to this job. If job 7 was loading it and this is job 8, a
        // late failure of 7 is below 8 and no longer counts against the voice.
        pendingVoiceSerial = lastJobSerial;
        noteNamedVoice (*pendingVoice);
    }
}

void RozovAREngine::requestNullRenderResource()
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    building.store (true, std::memory_order_relaxed);
    RenderResourceBuildRequest request;
    request.isNull = true;
    request.source = sequenceSource;   // only named: a song the engine works on is left without a voice
    submitBuildRequest (std::move (request));
    pendingVoice.reset();   // nothing is to be loaded any more
}

juce::String RozovAREngine::submitBuildRequest (RenderResourceBuildRequest request)
{
    // The callers already hold this lock; the mutex is recursive, so taking it again here does not
    // deadlock.
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    // The newest job is published before its job can end, so a result or resource is never newer.
    const uint64_t serial = ++lastJobSerial;
    newestJobSerial.store (serial, std::memory_order_release);
    // The job takes the request itself (its notes are not copied again); the profiler keeps a copy while it records.
    std::optional<RenderResourceBuildRequest> recorded;
    // The copy has to be made before the request is moved into the builder.
    if (profiler->isEnabled())
        recorded = request;
    const auto id = builder->requestBuild (std::move (request), serial);
    jobIdHistory.add (id);
    if (recorded)
        profiler->recordBuildRequest (*recorded);
    return id;
}

void RozovAREngine::setSequenceSourceInfo (const SequenceSourceInfo& source)
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    sequenceSource = source;
}

void RozovAREngine::postSequenceSourceInfo (ISequenceSourceInfoPostman& postman)
{
    SequenceSourceInfo copy;
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        copy = sequenceSource;
    }
    // Posted from a copy after the lock is released, so other threads are not held up however long
    // the postman takes.
    postman.postSequenceSourceInfo (copy);
}

void RozovAREngine::showProfilerWindow (bool enableProfiling)
{
    profiler->showWindow (enableProfiling);
}

RozovAREngine::Snapshot RozovAREngine::takeSnapshot() const
{
    // One lock covers all the fields, so they describe the same moment: handleAsyncUpdate()
    // changes the resource and the display records under it too. The shared pointers keep both
    // alive for the holder after the engine has moved on. While a build runs, newestJobSerial can
    // be ahead of the resource's own serial.
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    Snapshot snapshot;
    snapshot.resource = currentResource;
    snapshot.frameInfos = displayRecords;
    snapshot.requestedSource = sequenceSource;
    snapshot.newestJobSerial = newestJobSerial.load (std::memory_order_acquire);
    if (! jobIdHistory.isEmpty())
        snapshot.newestJobId = jobIdHistory[jobIdHistory.size() - 1];
    if (currentResource != nullptr)
        if (const auto* edits = currentResource->userModificationData.get())
            snapshot.hasApplicableUserEdits = edits->isApplicable;
    return snapshot;
}

std::shared_ptr<const RozovAREngine::RenderResource> RozovAREngine::getCurrentResource() const
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    return currentResource;
}

juce::StringArray RozovAREngine::getJobIdHistory() const
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    return jobIdHistory;
}

SequenceSourceInfo RozovAREngine::getSequenceSource() const
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    return sequenceSource;
}

void RozovAREngine::trimJobHistory()
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    // Trims only once the newest job is the current resource: a history of A, B, C becomes C when
    // C is current, but stays whole while B is.
    if (currentResource != nullptr && ! jobIdHistory.isEmpty()
        && currentResource->jobId == jobIdHistory[jobIdHistory.size() - 1])
        jobIdHistory.removeRange (0, jobIdHistory.size() - 1);
}

bool RozovAREngine::replaceUserEdits (std::unique_ptr<RozovAR::Resource::UserModificationData> edits)
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    if (currentResource == nullptr)
        return false;
    // The edits are exchanged inside a resource the audio thread may be rendering from, which is
    // why the reclaimer is passed along to take care of the old ones.
    currentResource->replaceUserModificationData (std::move (edits), reclaimer);
    return true;
}

void RozovAREngine::setRestoringState (bool restoring)
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    restoringState.store (restoring, std::memory_order_relaxed);
}

int RozovAREngine::getNumBuildJobs() const
{
    return builder->getNumJobs();
}

void RozovAREngine::jobEnded (const RenderResourceBuildResult& result)
{
    if (result.voiceFailed)
    {
        // The one line a voice that did not load leaves in the log; the user is shown what the result says. A job
        // that was given no voice at all leaves that line to the frontend: a voice may still be on its way.
        if (! result.noVoiceConfigured)
            juce::Logger::writeToLog (voiceNotLoadedLine (result));
        // Keeps the highest failed serial without a lock. If 9 is stored and job 7 reports late, 9
        // < 7 is false and nothing is written; when another thread gets in first, the failed
        // exchange reloads known and the test is repeated.
        auto known = lastFailedVoiceSerial.load();
        while (known < result.jobSerial && ! lastFailedVoiceSerial.compare_exchange_weak (known, result.jobSerial))
        {
        }
    }
    // The frontend hears of successes and failures alike.
    frontend.renderResourceBuilt (result);
}

juce::String RozovAREngine::voiceNotLoadedLine (const RenderResourceBuildResult& result)
{
    return "Voice not loaded (job " + result.jobId + "): " + juce::String::fromUTF8 (result.failureReason.c_str());
}

bool RozovAREngine::hasVoice() const
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    if (currentResource != nullptr && currentResource->modelData != nullptr && currentResource->modelData->isComplete())
        return true;
    // A voice on its way counts as long as its own job has not failed: with pending serial 8, a
    // recorded failure of 7 still gives true, one of 8 gives false.
    return pendingVoice.has_value() && lastFailedVoiceSerial.load() < pendingVoiceSerial;
}

void RozovAREngine::settlePendingVoice()
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    // The exact opposite of the test in hasVoice(); the two must change together.
    if (pendingVoice && lastFailedVoiceSerial.load() >= pendingVoiceSerial)
        pendingVoice.reset();
}

//==============================================================================
void RozovAREngine::timerCallback()
{
    // The flag is taken before the work starts, so a block that sets it during the update causes
    // another one at the next tick instead of being lost.
    if (asyncUpdateRequested.exchange (false))
        handleAsyncUpdate();
    if (profilerRefreshRequested.exchange (false))
        profiler->refresh();
    reclaimer.collect();
}

void RozovAREngine::handleAsyncUpdate()
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);

    bool published = false;
    HandOverEntry entry;
    // Entries come out in the order they were pushed, so if several resources were published since
    // the last update, the last one ends up current.
    while (handOver.pop (entry))
    {
        switch (entry.kind)
        {
            case HandOverEntry::Kind::published:
                currentResource = std::move (entry.resource);   // the previous current one is released here
                published = true;
                // A newer serial counts as well, because a later rebuild carries the pending voice
                // with it. An older resource arriving late leaves the voice pending.
                if (pendingVoice && currentResource->jobSerial >= pendingVoiceSerial)
                    pendingVoice.reset();   // the voice asked for is the current one now
                break;
            case HandOverEntry::Kind::profiledSample: profiler->setAudioSample (std::move (entry.resource)); break;
            case HandOverEntry::Kind::retired: break;
        }
        // Drops the reference a retired entry carried; sending it through the queue moved that
        // release away from the audio thread.
        entry.resource.reset();
    }
    // Told once after the queue is empty, however many resources came through, so the frontend
    // sees the final one.
    if (published)
        frontend.renderResourceChanged();

    // Counted once, so both flags below are cleared on the same answer.
    const bool noJobs = builder->getNumJobs() < 1;
    if (building.load (std::memory_order_relaxed) && noJobs)
        building.store (false, std::memory_order_relaxed);
    if (frontend.hostSequenceState != nullptr && noJobs)
        frontend.hostSequenceState->isHostBuildPending.store (false);

    if (currentResource != nullptr && currentResource->frameInfos != nullptr)
    {
        auto& source = *currentResource->frameInfos;
        std::vector<RozovAR::View::RozovARFrameInfo> copy (source.size());
        for (size_t i = 0; i < source.size(); ++i)
            copy[i] = RozovAR::View::RozovARFrameInfo::load (source[i]);
        // A fresh vector each time: snapshots handed out earlier keep their own records unchanged.
        displayRecords = std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>> (std::move (copy));
    }

    profiler->sampleOnMessageThread (builder->getNumJobs(), currentResource, jobIdHistory);
    reclaimer.collect();
}

//==============================================================================
void RozovAREngine::prepareDefaults (double rate)
{
    sampleRate.store ((float) rate, std::memory_order_relaxed);
    // Comes before the targets: prepare() sets targets of its own, and the trim levels read below
    // are filled in by it.
    outputEffectChain.prepare (rate, maxVoiceBlock);
    const float middle = outputEffectChain.getParallelLevelTableDb()[1];
    outputEffectChain.setParallelLevelTarget (std::pow (10.0f, middle / 20.0f));
    outputEffectChain.setInputTrimTarget (std::pow (10.0f, outputEffectChain.getInputTrimDb() / 20.0f));
    outputEffectChain.setOutputTrimTarget (std::pow (10.0f, outputEffectChain.getOutputTrimDb() / 20.0f));
    outputEffectChain.setPresenceMixTarget (0.7f);
    levelSmoother.setCascadedOnePoleLowPass (200.0f, (float) rate);
    mixSmoother.setCascadedOnePoleLowPass (200.0f, (float) rate);
}

// The host's block size is ignored, as renderVoice() cuts blocks of whatever length into pieces of
// maxVoiceBlock.
void RozovAREngine::prepareToPlay (double rate, int)
{
    const std::lock_guard<std::recursive_timed_mutex> sl (lock);
    prepareDefaults (rate);
    // The resampler serves the voice path's sub-blocks whole, so each pull asks the supplier once.
    resampler.prepare (rate, maxVoiceBlock);
    resampler.setSupplier (&supplier);
    // The voice rendered now keeps its delay in seconds, which is another count of samples at this rate (the
    // host calls no block meanwhile, so the audio thread's resource holds still).
    if (rate > 0.0 && std::isfinite (rate) && audioResource != nullptr && ! audioResource->isIncomplete
        && audioResource->modelData->isComplete())
        computeLatency (*audioResource);
    playing.store (false, std::memory_order_relaxed);
    // Controllers return to their centres: volume 64 adds 0 dB in renderVoice(), and 8192 is the
    // middle of the 14-bit bend range.
    expression.store (64);
    pitchBend.store (8192);
    breath.store (64);
    volume.store (64);
}

//==============================================================================
void RozovAREngine::beginAudioBlock() noexcept
{
    // Opens the span that blockEnded() closes in endAudioBlock(); resources are taken and read
    // inside it.
    reclaimer.blockStarted();
    takeNewResources();
}

void RozovAREngine::takeNewResources() noexcept
{
    // Only what the hand-over can accept: every skipped resource, the previous one and the new one.
    const int room = handOver.freeSpace() - 1;   // one entry stays for the profiler's sample
    const int waiting = transporter->numWaiting();
    if (waiting < 1 || room < 2)
        return;
    // One entry is kept for the new resource. With 6 free entries room is 5, so at most 4 are
    // taken: 3 skipped, the previous one and the published one fill exactly 5. What is left waits
    // in the transporter for a later block.
    const int toTake = std::min (waiting, room - 1);

    std::shared_ptr<const RenderResource> newest;
    for (int i = 0; i < toTake; ++i)
    {
        auto taken = transporter->takeOldest();
        if (newest != nullptr)
        {
            // A skipped resource travels through the queue as well, because dropping its last
            // reference here could free memory on the audio thread.
            HandOverEntry skipped { std::move (newest), HandOverEntry::Kind::retired };
            handOver.push (skipped);
        }
        newest = std::move (taken);
    }
    if (newest == nullptr)
        return;

    if (audioResource != nullptr)
    {
        HandOverEntry previous { std::move (audioResource), HandOverEntry::Kind::retired };
        handOver.push (previous);
    }
    // Copied, not moved: the audio side keeps this reference while the queue entry below takes the
    // other one to the timer's side.
    audioResource = newest;
    frontend.renderResourceSwappedOnAudioThread();
    HandOverEntry entry { std::move (newest), HandOverEntry::Kind::published };
    handOver.push (entry);
    // Set after the pushes, so an update that sees the flag finds the entries already queued.
    asyncUpdateRequested.store (true);

    if (! audioResource->isIncomplete && audioResource->modelData->isComplete())
        computeLatency (*audioResource);
}

void RozovAREngine::computeLatency (const RenderResource& resource) noexcept
{
    const auto& models = *resource.modelData;
    const int modelSamples = models.synthLatency;
    const int modelRate = models.timbreInfo.sampleRate;
    const double synthesisSeconds = modelRate > 0 ? (double) modelSamples / (double) modelRate : 0.0;
    // Example: 882 model samples at 44100 Hz are 0.02 s; with a resampler delay of 0.001 s the
    // total is 0.021 s, or 1008 samples at 48000 Hz. A model rate of zero counts as no synthesis
    // delay. The seconds reported below cover the synthesis alone, whereas the sample count
    // includes the resampler.
    const float total = (float) (synthesisSeconds + resampler.getLatencySeconds());
    const int samples = (int) std::round ((double) sampleRate.load (std::memory_order_relaxed) * (double) total);
    latency.samples.store (samples);
    latency.synthesisSeconds.store ((float) synthesisSeconds);
    frontend.setLatencySamples (samples);
    frontend.setLatencySeconds ((float) synthesisSeconds);
}

void RozovAREngine::setTransport (double timeSeconds, bool hasTime, bool isPlayingNow, bool isRecordingNow) noexcept
{
    playTime.store (hasTime ? timeSeconds : 0.0, std::memory_order_relaxed);
    playing.store (isPlayingNow, std::memory_order_relaxed);
    recording.store (isRecordingNow, std::memory_order_relaxed);
}

void RozovAREngine::readControllers (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        // The handling below reads the third byte, so shorter messages are passed over.
        if (metadata.numBytes < 3)
            continue;
        const auto* d = metadata.data;
        // Masking off the low four bits drops the channel, so messages of every channel are heard.
        // Positions within the block are not used: the last value of a controller holds for the
        // whole block.
        const int status = d[0] & 0xf0;
        if (status == 0xb0)
        {
            if (d[1] == 2)
                breath.exchange (d[2]);
            else if (d[1] == 7)
                volume.exchange (d[2]);
            else if (d[1] == 11)
                expression.exchange (d[2]);
        }
        else if (status == 0xe0)
        {
            // The low seven bits come first: bytes 0 and 64 give 64 * 128 + 0 = 8192, the centre.
            pitchBend.exchange (d[2] * 128 + d[1]);
        }
    }
}

void RozovAREngine::renderVoice (juce::AudioBuffer<float>& buffer, int numOutputChannels) noexcept
{
    const int n = buffer.getNumSamples();
    numOutputChannels = std::min (numOutputChannels, buffer.getNumChannels());
    if (numOutputChannels < 1 || n < 1)
        return;

    // A plain pointer avoids touching the reference count; audioResource keeps the object alive
    // throughout this call.
    const auto* resource = audioResource.get();
    if (resource == nullptr || resource->preComputeData->timbreFeatures.empty())
    {
        // Clearing the whole buffer marks it clear (later stages then know it is silent, and a buffer
        // already marked clear is not written again). The chain's targets wait for a block that sings: they
        // are set before the chain runs.
        if (numOutputChannels == buffer.getNumChannels())
            buffer.clear();
        else
            for (int c = 0; c < numOutputChannels; ++c)
                buffer.clear (c, 0, n);
        return;
    }

    const float presence = frontend.getParameterValue (ParameterIds::presence, 0.0f);
    const float keepVoicing = frontend.getParameterValue (ParameterIds::keepVoicing, 0.0f);
    const float outGain = frontend.getParameterValue (ParameterIds::outGain, 0.0f);
    const bool isPlayingNow = playing.load (std::memory_order_relaxed);
    // One volume step is 12 / 64 = 0.1875 dB: 64 adds nothing, 0 gives -12 dB and 127 about +11.8
    // dB. When stopped without keepVoicing the target is -300 dB, which the level smoother glides
    // down to, so the voice fades instead of being cut.
    const float levelDb =
        (isPlayingNow || keepVoicing != 0.0f) ? outGain + (float) (volume.load() - 64) * 12.0f * 0.015625f : -300.0f;
    // The square root makes low settings count for more: presence 25 gives s = 0.5. The same s
    // later mixes the dry voice with the chain's output.
    const float s = std::sqrt (std::max (0.0f, presence) / 100.0f);
    outputEffectChain.setPresenceMixTarget (std::min (1.0f, 1.12f * s));
    {
        const float* table = outputEffectChain.getParallelLevelTableDb();
        // Two straight lines through the low, middle and high levels, meeting at a = 0.5. With s =
        // 0.5, a is 0.4 and d = -76.3 + 40 * 0.8 = -44.3 dB. At full presence a reaches 0.8,
        // giving -18.3 dB.
        const float a = std::min (1.0f, 0.8f * s);
        const float low = table[0], middle = table[1], high = table[2];
        float d;
        if (a <= 0.0f)
            d = low;
        else if (a >= 1.0f)
            d = high;
        else if (a < 0.5f)
            d = low + (middle - low) * 2.0f * a;
        else
            d = middle + (high - middle) * (a - 0.5f) * 2.0f;
        outputEffectChain.setParallelLevelTarget (std::pow (10.0f, d / 20.0f));
        outputEffectChain.setInputTrimTarget (std::pow (10.0f, outputEffectChain.getInputTrimDb() / 20.0f));
        outputEffectChain.setOutputTrimTarget (std::pow (10.0f, outputEffectChain.getOutputTrimDb() / 20.0f));
    }

    float* out = buffer.getWritePointer (0);
    const double start = playTime.load (std::memory_order_relaxed);
    const double rate = (double) sampleRate.load (std::memory_order_relaxed);
    for (int offset = 0; offset < n; offset += maxVoiceBlock)
    {
        const int m = std::min (maxVoiceBlock, n - offset);
        // A later sub-block of a playing transport starts that much later in the song.
        supplier.time = isPlayingNow && rate > 0.0 ? start + (double) offset / rate : start;
        float* block = out + offset;
        resampler.pull ((std::uint32_t) m, block);
        float* dry = dryBuffer.data();
        // The resampler's output is saved before the chain overwrites block, since mixAndLevel()
        // needs both signals.
        std::copy_n (block, m, dry);
        outputEffectChain.process (dry, block, m);
        mixAndLevel (dry, block, m, s, levelDb);
    }
    // The voice is mono: it is rendered into channel 0 and copied to the other requested channels.
    for (int c = 1; c < numOutputChannels; ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, n);
}

void RozovAREngine::mixAndLevel (const float* dry, float* wet, int n, float mixTarget, float levelTargetDb) noexcept
{
    // Settled smoothers give y1 at every step; the level's gain is converted only when it changes.
    auto mix = mixSmoother;   // held in registers, not in the engine's memory the block might alias
    auto level = levelSmoother;
    float gainDb = levelGainDb, gain = levelGain;
    if (mix.isSettledAt (mixTarget) && level.isSettledAt (levelTargetDb))
    {
        // The gain of the last conversion is kept between blocks, so a steady level costs no pow()
        // call.
        if (level.y1 != gainDb)
        {
            gainDb = level.y1;
            gain = std::pow (10.0f, 0.05f * gainDb);
        }
        const float m = mix.y1;
        for (int i = 0; i < n; ++i)
            wet[i] = (dry[i] + (wet[i] - dry[i]) * m) * gain;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float m = mix.step (mixTarget);
            const float d = level.step (levelTargetDb);
            if (d != gainDb)
            {
                gainDb = d;
                gain = std::pow (10.0f, 0.05f * d);
            }
            wet[i] = (dry[i] + (wet[i] - dry[i]) * m) * gain;
        }
        // Stored on this path alone, since the settled one takes no steps.
        mixSmoother = mix;
        levelSmoother = level;
    }
    levelGainDb = gainDb;
    levelGain = gain;
}

void RozovAREngine::endAudioBlock() noexcept
{
    // The timer's update runs while blocks run. The flag is written only when the timer has taken it: a
    // store to an atomic every block is a locked instruction. A resource taken in this block already set it
    // after its hand-over entries.
    if (! asyncUpdateRequested.load (std::memory_order_relaxed))
        asyncUpdateRequested.store (true, std::memory_order_release);

    if (profiler->isEnabledForAudio())
    {
        profiler->setLatencySamples ((uint32_t) std::max (0, latency.samples.load()));
        // A new audio-side resource goes to the profiler through the hand-over, never released here.
        if (audioResource.get() != lastProfiledResource && handOver.freeSpace() > 0)
        {
            // This can use the entry takeNewResources() keeps free.
            HandOverEntry sample { audioResource, HandOverEntry::Kind::profiledSample };
            // Remembered only after a successful push, so a full queue means another try in the
            // next block. The pointer serves for comparison and is not read through here.
            if (handOver.push (sample))
                lastProfiledResource = audioResource.get();
        }
        profilerRefreshRequested.store (true);
    }
    // Comes last, after the final use of audioResource in this block.
    reclaimer.blockEnded();
}
