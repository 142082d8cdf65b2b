#include "voicebank/PictureLoader.h"

#include "settings/MessageThreadPoster.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace VoiceBank
{
struct PictureLoader::Shared
{
    explicit Shared (Delivery d) : delivery (std::move (d)) {}

    void run();
    void readUntilStopped();
    void deliverArrived();

    struct Arrived
    {
        int batch, index;
        juce::Image picture;
    };

    Delivery delivery;   // the message thread only
    mutable std::mutex lock;   // guards the queue, the arrived pictures and the flags below
    std::condition_variable wake;
    std::vector<juce::String> queue;
    size_t nextInQueue = 0, queueFirst = 0;
    int queuedBatch = 0;
    std::vector<Arrived> arrived;
    bool deliveryPosted = false;
    bool reading = false;   // a picture of the queue is being read, or read and not yet posted
    bool stopping = false;  // the loader is gone: nothing more is read or posted
    std::atomic<bool> abandon { false };   // the same, for a file read under way
    std::atomic<bool> ended { false };     // the thread has left its loop and joins at once
    PictureCache cache;   // the reading thread only
    std::atomic<int> decodes { 0 };
    static constexpr juce::uint32 handOverInterval = 100;   // ms
    QO::MessageThreadPoster poster;   // revoked first when the loader goes
};

namespace
{
/** The reading threads of loaders that are gone, joined once they end: when a loader is made or goes, when asked
    how many are left, and at the end of the process (waiting there for a read that still hangs: a thread of this
    library must not outlive it). */
class EndedReaders
{
public:
    static EndedReaders& get()
    {
        static EndedReaders readers;
        return readers;
    }

    void keep (std::thread thread, std::shared_ptr<PictureLoader::Shared> shared)
    {
        const std::lock_guard<std::mutex> l (lock);
        joinEnded();
        readers.push_back ({ std::move (thread), std::move (shared) });
    }

    int count()
    {
        const std::lock_guard<std::mutex> l (lock);
        joinEnded();
        return (int) readers.size();
    }

    ~EndedReaders()
    {
        for (auto& r : readers)
            r.thread.join();
    }

private:
    struct Reader
    {
        std::thread thread;
        std::shared_ptr<PictureLoader::Shared> shared;
    };

    void joinEnded()
    {
        for (auto it = readers.begin(); it != readers.end();)
        {
            if (it->shared->ended.load())
            {
                it->thread.join();   // it has left its loop: returns at once
                it = readers.erase (it);
            }
            else
                ++it;
        }
    }

    std::mutex lock;
    std::vector<Reader> readers;
};
}   // namespace

PictureLoader::PictureLoader (Delivery d)
    : shared (std::make_shared<Shared> (std::move (d)))
{
    // Made before the first thread, so the keeper outlives every loader; ended readers are joined meanwhile.
    EndedReaders::get().count();
    reader = std::thread ([s = shared]
                          {
                              juce::Thread::setCurrentThreadName ("Bank Pictures");   // at most 15 bytes on Linux
                              s->run();
                              s->ended.store (true);
                          });
}

PictureLoader::~PictureLoader()
{
    shared->poster.revoke();
    {
        const std::lock_guard<std::mutex> l (shared->lock);
        shared->stopping = true;
        shared->arrived.clear();
        shared->queue.clear();
    }
    shared->abandon.store (true);
    shared->wake.notify_all();
    shared->delivery = nullptr;   // nothing the owner handed in stays with a reader that may outlive it
    EndedReaders::get().keep (std::move (reader), std::move (shared));
}

int PictureLoader::getNumReadersLeftRunning()
{
    return EndedReaders::get().count();
}

int PictureLoader::getNumDecodes() const noexcept
{
    return shared->decodes.load();
}

void PictureLoader::load (int batch, std::vector<juce::String> paths, size_t firstPaths)
{
    {
        const std::lock_guard<std::mutex> l (shared->lock);
        shared->queue.swap (paths);
        shared->nextInQueue = 0;
        shared->queueFirst = std::min (firstPaths, shared->queue.size());
        shared->queuedBatch = batch;
    }
    shared->wake.notify_all();   // the batch before goes with `paths` here, outside the lock
}

bool PictureLoader::hasHandedOverAll() const
{
    const std::lock_guard<std::mutex> l (shared->lock);
    return ! shared->reading && shared->nextInQueue >= shared->queue.size();
}

void PictureLoader::Shared::run()
{
    readUntilStopped();
    cache = PictureCache();   // a reader waiting to be joined keeps no pictures
}

void PictureLoader::Shared::readUntilStopped()
{
    std::vector<Arrived> held;   // read, not yet handed over; all of one batch
    auto lastHandOver = juce::Time::getMillisecondCounter();
    for (;;)
    {
        juce::String path;
        int batch = 0, index = 0;
        bool finishedBatch = false, finishedFirst = false;
        {
            std::unique_lock<std::mutex> l (lock);
            wake.wait (l, [this] { return stopping || nextInQueue < queue.size(); });
            if (stopping)
                return;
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
            continue;
        const int before = cache.getNumDecodes();
        auto picture = cache.get (path, &abandon);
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
            const std::lock_guard<std::mutex> l (lock);
            if (stopping)
                return;   // the loader went while this was read: nothing is posted for it
            for (auto& a : held)
                arrived.push_back (std::move (a));
            post = ! std::exchange (deliveryPosted, true);
            reading = ! finishedBatch;
            // Posted under the lock: the loader's end, which takes it, either comes first and nothing is posted,
            // or revokes this post before its turn.
            if (post)
                poster.post ([this] { deliverArrived(); });
        }
        held.clear();
    }
}

void PictureLoader::Shared::deliverArrived()
{
    std::vector<Arrived> pictures;
    {
        const std::lock_guard<std::mutex> l (lock);
        pictures.swap (arrived);
        deliveryPosted = false;
    }
    for (const auto& a : pictures)
        delivery (a.batch, a.index, a.picture);
}
}   // namespace VoiceBank
