#include "engine/runtime/RenderResourceBuilder.h"

#include "engine/records/FrameArrayPool.h"
#include "engine/runtime/ModelLoading.h"
#include "engine/runtime/RenderResourceTransporter.h"
#include "engine/runtime/SequenceSourceEncoder.h"
#include "engine/runtime/platform/FreeMemory.h"

#include <algorithm>
#include <array>
#include <optional>
#include <chrono>
#include <thread>

using RozovAR::Resource::ModelData;
using RozovAR::Resource::PreComputeData;

class RozovAREngine::RenderResourceBuilder::BuildJob : public Kesto::SharedBuildWorkers::Job
{
public:
    BuildJob (RenderResourceBuilder& owner, const juce::String& id, uint64_t serial,
              RenderResourceBuildRequest buildRequest)
        : builder (owner)
        , request (std::move (buildRequest))
        , transporter (owner.transporter)
    {
        result.jobId = id;
        result.jobSerial = serial;
        const std::lock_guard<std::mutex> lock (builder.jobsMutex);
        builder.liveJobs.push_back (this);
    }

    ~BuildJob() override
    {
        builder.jobEnded (*this, result);
        // The last touch of the builder: its destructor waits for this.
        const std::lock_guard<std::mutex> lock (builder.jobsMutex);
        builder.liveJobs.erase (std::find (builder.liveJobs.begin(), builder.liveJobs.end(), this));
    }

    bool run() override
    {
        if (! built)
        {
            built = true;
            build();
        }
        // A full transporter (the audio thread takes nothing) keeps the finished resource here, and the
        // worker runs other engines' jobs until it looks again.
        if (! publishPending())
            return false;
        if (roomFor && ! stopRequested())
            RozovAR::Resource::FrameArrayPool::keepRoomFor ({ (*roomFor)[0], (*roomFor)[1], (*roomFor)[2] });
        // What the build freed (file bytes, the encoder's temporaries) stays in the worker's heap otherwise.
        Kesto::ReturnFreeHeapPages();
        return true;
    }

    void signalJobShouldExit() noexcept { exitRequested.store (true); }

private:
    bool stopRequested() const noexcept { return exitRequested.load(); }

    void publish (std::shared_ptr<RenderResource> resource)
    {
        if (! stopRequested())
            pending = std::move (resource);
    }

    /** True once nothing waits to be published: queued, or dropped because the job was told to stop. */
    bool publishPending()
    {
        if (pending == nullptr)
            return true;
        auto queue = transporter.lock();
        if (stopRequested() || queue == nullptr)
        {
            pending.reset();
            return true;
        }
        if (queue->tryPush (pending))
        {
            result.published = true;
            pending.reset();
            return true;
        }
        return false;
    }

    void build()
    {
        if (stopRequested())
            return;
        auto resource = std::make_shared<RenderResource>();
        resource->jobId = result.jobId;
        resource->jobSerial = result.jobSerial;

        if (request.isNull)
        {
            // An empty resource: a song the engine works on is now sung by no voice, and the frontend may say so.
            if (! request.source.filePath.empty())
            {
                result.noVoiceConfigured = true;
                result.failureReason = "no voice configured";
            }
            return publish (std::move (resource));
        }

        // The voice: a complete set is reused; anything else is loaded again.
        if (request.modelData != nullptr && request.modelData->isComplete())
        {
            resource->modelData = request.modelData;
        }
        else
        {
            std::shared_ptr<ModelData> loaded;
            try
            {
                loaded = Kesto::loadModelData (request.config, builder.functions, [this] { return stopRequested(); });
            }
            catch (const std::exception& error)
            {
                result.voiceFailed = ! stopRequested();
                result.failureReason = error.what();
                return;   // nothing published, nothing reported but the id and the reason
            }
            resource->modelData = loaded;
            if (loaded->isComplete())
                resource->isIncomplete = false;
            else
            {
                result.voiceFailed = ! stopRequested();
                result.noVoiceConfigured =
                    ! request.config.modelConfig.isObject() && request.config.modelFilePath.isEmpty();
                result.failureReason =
                    loaded->incompleteReason.empty() ? std::string ("no voice configured") : loaded->incompleteReason;
            }
        }

        auto* payload = new juce::DynamicObject();
        payload->setProperty ("voicebank_identifier", resource->modelData->config.voiceBankIdentifier);
        payload->setProperty ("voicebank_singer_style_index", resource->modelData->config.singerStyleIndex);
        resource->analyticsPayload = juce::var (payload);

        if (! resource->modelData->isComplete())
            return;

        resource->preComputeData =
            request.preComputeData != nullptr ? request.preComputeData : std::make_shared<PreComputeData>();

        if (resource->preComputeData->source.filePath.empty() && request.source.filePath.empty())
            return publish (std::move (resource));

        try
        {
            // A private copy: the data of earlier resources is never changed.
            resource->preComputeData = std::make_shared<PreComputeData> (*resource->preComputeData);
            SequenceSourceInfo source = request.source;
            result.errorText = QO::encodeSequenceSource (resource->preComputeData, *resource->modelData, source,
                                                         request.notes, [this] { return stopRequested(); });
        }
        catch (const std::exception&)
        {
            result.errorText = "Get exception from encoding process.";
            return;
        }
        // A song that could not be read (its file gone) is reported, and the song rendered now stays: its data would
        // be published under the name of the file asked for.
        if (result.errorText.isNotEmpty())
            return;

        const auto& data = *resource->preComputeData;
        result.sequenceFileName = data.sequenceFileName;
        result.trackNumber = data.trackNumber;
        result.trackName = data.trackName;
        result.notes = data.notes;
        resource->frameInfos = std::make_unique<std::vector<RozovAR::View::RozovARFrameInfo>> (data.frameValues.size());
        resource->isIncomplete = false;
        const size_t pitchValues = data.pitchCurve.size(), timbreValues = data.timbreFeatures.size(),
                     smoothedValues = data.secondaryTimbreFeatures.size();
        publish (std::move (resource));
        // The next build, an edit, copies these arrays before it patches them: its copy finds memory the
        // process already has, in a fresh process as in one that has built before.
        roomFor = { pitchValues, timbreValues, smoothedValues };
    }

    RenderResourceBuilder& builder;
    const RenderResourceBuildRequest request;
    RenderResourceBuildResult result;
    std::weak_ptr<RenderResourceTransporter> transporter;
    std::atomic<bool> exitRequested { false };
    bool built = false;
    std::shared_ptr<const RenderResource> pending;
    std::optional<std::array<size_t, 3>> roomFor;

    friend class RenderResourceBuilder;
};

RozovAREngine::RenderResourceBuilder::RenderResourceBuilder (std::shared_ptr<RenderResourceTransporter> queue,
                                                             const Kesto::SynthFunctions& table)
    : functions (table)
    , transporter (std::move (queue))
{
}

RozovAREngine::RenderResourceBuilder::~RenderResourceBuilder()
{
    // Every job is told to stop; closing the lane deletes those waiting and waits for the running one
    // however long it takes (jobs look at the flag between loads and encoder stages).
    {
        const std::lock_guard<std::mutex> lock (jobsMutex);
        for (auto* job : liveJobs)
            job->signalJobShouldExit();
    }
    lane.close();
    // Every job reports and leaves the list in its destructor: none is left once the lane is closed.
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> lock (jobsMutex);
            if (liveJobs.empty())
                break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    transporter.reset();
}

void RozovAREngine::RenderResourceBuilder::setCallbacks (std::function<void (const RenderResourceBuildResult&)> result,
                                                         std::function<void()> completion)
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    resultCallback = std::move (result);
    completionCallback = std::move (completion);
}

void RozovAREngine::RenderResourceBuilder::jobEnded (BuildJob&, const RenderResourceBuildResult& result)
{
    const std::lock_guard<std::mutex> lock (callbackMutex);
    if (resultCallback)
        resultCallback (result);
    if (completionCallback)
        completionCallback();
}

juce::String RozovAREngine::RenderResourceBuilder::requestBuild (RenderResourceBuildRequest request, uint64_t serial)
{
    {
        // Jobs leave this list in their destructors, so none is deleted while it is told to stop.
        const std::lock_guard<std::mutex> lock (jobsMutex);
        for (auto* job : liveJobs)
            job->signalJobShouldExit();
    }
    const juce::String id = juce::String (jobIdPrefix) + juce::String (juce::Time::currentTimeMillis()) + "_"
        + juce::String ((juce::uint64) serial);
    lane.add (std::make_unique<BuildJob> (*this, id, serial, std::move (request)));
    return id;
}
