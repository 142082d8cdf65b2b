#pragma once
// The build worker's queue of finished render resources to the audio thread: 32 slots, at most 31
// waiting. A full queue never drops the newest resource: push waits for room until it is told to stop.
// The audio thread only moves references out (the message thread releases them later).
#include "engine/runtime/RenderResource.h"
#include "engine/runtime/SpscQueue.h"

#include <chrono>
#include <functional>
#include <thread>

class RozovAREngine::RenderResourceTransporter
{
public:
    static constexpr int numSlots = 32;

    /** Build worker: queues the resource, waiting while all room is taken; answers false (the resource
        dropped on the worker) only when shouldStop answers true first. */
    bool push (std::shared_ptr<const RenderResource> resource, const std::function<bool()>& shouldStop)
    {
        while (! queue.push (resource))
        {
            if (shouldStop && shouldStop())
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return true;
    }

    /** Build worker: moves the resource in when there is room; answers false (the resource left as it was)
        when all room is taken. */
    bool tryPush (std::shared_ptr<const RenderResource>& resource) { return queue.push (resource); }

    /** Audio thread: resources waiting. */
    int numWaiting() const noexcept { return queue.numReady(); }

    /** Audio thread: moves the oldest waiting resource out (null when none waits). */
    std::shared_ptr<const RenderResource> takeOldest() noexcept
    {
        std::shared_ptr<const RenderResource> r;
        queue.pop (r);
        return r;
    }

private:
    Kesto::SpscQueue<std::shared_ptr<const RenderResource>, numSlots> queue;
};
