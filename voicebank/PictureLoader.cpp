#include "voicebank/PictureLoader.h"

#include <algorithm>
#include <utility>

namespace VoiceBank
{
PictureLoader::PictureLoader (Delivery d)
    : juce::Thread ("Voice Bank Pictures")
    , delivery (std::move (d))
{
    startThread (juce::Thread::Priority::normal);
}

PictureLoader::~PictureLoader()
{
    poster.revoke();
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);   // one picture at most is being read: waited for, never killed
}

void PictureLoader::load (int batch, std::vector<juce::String> paths, size_t firstPaths)
{
    {
        const juce::ScopedLock lock (queueLock);
        queue.swap (paths);
        nextInQueue = 0;
        queueFirst = std::min (firstPaths, queue.size());
        queuedBatch = batch;
    }
    wake.signal();   // the batch before goes with `paths` here, outside the lock
}

bool PictureLoader::hasHandedOverAll() const
{
    const juce::ScopedLock lock (queueLock);
    return ! reading && nextInQueue >= queue.size();
}

void PictureLoader::run()
{
    std::vector<Arrived> held;   // read, not yet handed over; all of one batch
    auto lastHandOver = juce::Time::getMillisecondCounter();
    while (! threadShouldExit())
    {
        juce::String path;
        int batch = 0, index = 0;
        bool finishedBatch = false, finishedFirst = false;
        {
            const juce::ScopedLock lock (queueLock);
            if (nextInQueue < queue.size())
            {
                index = (int) nextInQueue;
                path = queue[nextInQueue++];
                batch = queuedBatch;
                finishedBatch = nextInQueue == queue.size();
                finishedFirst = nextInQueue == queueFirst;
            }
            reading = batch != 0;
        }
        if (! held.empty() && held.front().batch != batch)
            held.clear();   // a later batch replaced the one these were read for
        if (batch == 0)
        {
            wake.wait (-1);
            continue;
        }
        const int before = cache.getNumDecodes();
        auto picture = cache.get (path);
        decodes.fetch_add (cache.getNumDecodes() - before);
        if (finishedBatch)
            cache.dropUnused();
        held.push_back ({ batch, index, std::move (picture) });

        // Handed over in a few turns: once the first pictures are read, at the batch's end, and meanwhile every
        // tenth of a second, so a slow disk still fills the cards as it goes.
        const auto now = juce::Time::getMillisecondCounter();
        if (! (finishedFirst || finishedBatch || now - lastHandOver >= handOverInterval))
            continue;
        lastHandOver = now;
        bool post = false;
        {
            const juce::ScopedLock lock (queueLock);
            for (auto& a : held)
                arrived.push_back (std::move (a));
            post = ! std::exchange (deliveryPosted, true);
            reading = ! finishedBatch;
        }
        held.clear();
        if (post)
            poster.post ([this] { deliverArrived(); });
    }
}

void PictureLoader::deliverArrived()
{
    std::vector<Arrived> pictures;
    {
        const juce::ScopedLock lock (queueLock);
        pictures.swap (arrived);
        deliveryPosted = false;
    }
    for (const auto& a : pictures)
        delivery (a.batch, a.index, a.picture);
}
}   // namespace VoiceBank
