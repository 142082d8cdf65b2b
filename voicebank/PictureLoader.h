#pragma once
// Pictures read off the message thread: a thread of its own reads each asked-for file through the checked decoder
// (keeping a cache of them by path and content there) and hands the picture to the message thread. A view that
// rebuilds asks for one batch at a time; a new batch drops what the one before had not read yet. Pictures are
// handed over in a few groups (and those that arrive while a hand-over waits for the message thread join it), so
// a batch costs the message thread a few turns, not one per picture.
#include "settings/MessageThreadPoster.h"
#include "voicebank/PictureFiles.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

namespace VoiceBank
{
class PictureLoader : private juce::Thread
{
public:
    /** Called on the message thread with the batch a picture was asked for in and its place in that batch's
        paths; never once the loader is gone. */
    using Delivery = std::function<void (int batch, int index, const juce::Image& picture)>;

    explicit PictureLoader (Delivery delivery);
    /** Asks the thread to stop and waits for the picture it is reading; nothing is delivered from here on. */
    ~PictureLoader() override;

    /** Reads these paths in order, after dropping what is left of an earlier batch; a path given twice is
        delivered for each place and decoded once. The first `firstPaths` pictures are handed over together as soon
        as they are read (the ones a view shows at once), the rest in a few turns. Message thread. */
    void load (int batch, std::vector<juce::String> paths, size_t firstPaths = 0);

    /** Whether every picture asked for was read and posted to the message thread (whose turn hands it over). */
    bool hasHandedOverAll() const;

    /** Pictures decoded so far (a file whose bytes did not change is not decoded again). */
    int getNumDecodes() const noexcept { return decodes.load(); }

private:
    void run() override;

    void deliverArrived();

    struct Arrived
    {
        int batch, index;
        juce::Image picture;
    };

    const Delivery delivery;
    mutable juce::CriticalSection queueLock;   // guards the queue, the arrived pictures and the flags below
    std::vector<juce::String> queue;
    size_t nextInQueue = 0, queueFirst = 0;
    int queuedBatch = 0;
    std::vector<Arrived> arrived;
    bool deliveryPosted = false;
    bool reading = false;   // a picture of the queue is being read, or read and not yet posted
    juce::WaitableEvent wake;
    PictureCache cache;   // the loader's thread only
    std::atomic<int> decodes { 0 };
    static constexpr juce::uint32 handOverInterval = 100;   // ms
    QO::MessageThreadPoster poster;   // revoked first in the destructor
};
}   // namespace VoiceBank
