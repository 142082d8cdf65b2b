#pragma once
// Builds render resources on the process's shared build workers, in this engine's own lane: each request
// becomes a BuildJob, run after the engine's earlier ones; a new request tells every older job to stop. A job loads the voice's models (unless it reuses a complete set), encodes the
// sequence, and pushes the finished resource into the transporter; it reports its result when it is
// deleted, whether it finished, was stopped, or never ran.
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/SharedBuildWorkers.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class RozovAREngine::RenderResourceBuilder
{
public:
    RenderResourceBuilder (std::shared_ptr<RenderResourceTransporter> transporter,
                           const Kesto::SynthFunctions& functions);
    /** Asks every job to stop and waits until each has ended; the callbacks must be cleared first. */
    ~RenderResourceBuilder();

    /** Tells every job to stop, then queues a job for the request. Called under the engine lock. */
    juce::String requestBuild (RenderResourceBuildRequest request, uint64_t serial);

    /** Jobs running or waiting in this builder's lane. */
    int getNumJobs() const { return lane.getNumJobs(); }

    /** Called on the thread that deletes a job (the worker), in this order. */
    void setCallbacks (std::function<void (const RenderResourceBuildResult&)> result, std::function<void()> completion);

    class BuildJob;

private:
    friend class BuildJob;
    void jobEnded (BuildJob& job, const RenderResourceBuildResult& result);

    const Kesto::SynthFunctions& functions;
    std::mutex callbackMutex;
    std::function<void (const RenderResourceBuildResult&)> resultCallback;
    std::function<void()> completionCallback;
    std::mutex jobsMutex;   // after the engine lock; a job's destructor takes it to leave the list
    std::vector<BuildJob*> liveJobs;
    std::shared_ptr<RenderResourceTransporter> transporter;
    Kesto::SharedBuildWorkers::Lane lane;   // last: its running job is waited for
};
