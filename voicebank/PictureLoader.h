#pragma once
// Pictures read off the message thread: a thread of its own reads each asked-for file through the checked decoder
// (keeping a cache of them by path and content there) and hands the picture to the message thread. A view that
// rebuilds asks for one batch at a time; a new batch drops what the one before had not read yet. Pictures are
// handed over in a few groups (and those that arrive while a hand-over waits for the message thread join it), so
// a batch costs the message thread a few turns, not one per picture.
//
// The loader's end never waits for a file: a read may hang (a network file system, a named pipe), so the reading
// thread owns everything it touches together with the loader and outlives it when it must. It is told to stop,
// delivers nothing more, and is joined later by the process's keeper of ended readers: when a loader is made or
// ends afterwards, or at the end of the process. No thread is ever killed.
#include "voicebank/PictureFiles.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace VoiceBank
{
class PictureLoader
{
public:
    /** Called on the message thread with the batch a picture was asked for in and its place in that batch's
        paths; never once the loader is gone. */
    using Delivery = std::function<void (int batch, int index, const juce::Image& picture)>;

    explicit PictureLoader (Delivery delivery);
    /** Tells the thread to stop and returns at once, also while it is inside a file read that does not return;
        nothing is delivered from here on. Message thread. */
    ~PictureLoader();

    /** Reads these paths in order, after dropping what is left of an earlier batch; a path given twice is
        delivered for each place and decoded once. The first `firstPaths` pictures are handed over together as soon
        as they are read (the ones a view shows at once), the rest in a few turns. Message thread. */
    void load (int batch, std::vector<juce::String> paths, size_t firstPaths = 0);

    /** Whether every picture asked for was read and posted to the message thread (whose turn hands it over). */
    bool hasHandedOverAll() const;

    /** Pictures decoded so far (a file whose bytes did not change is not decoded again). */
    int getNumDecodes() const noexcept;

    /** Reading threads of loaders already gone that have not been joined yet: each one that ended is joined
        here first, so what remains are readers still inside a file read. Any thread. */
    static int getNumReadersLeftRunning();

    struct Shared;   // what the reading thread and the loader share

private:
    std::shared_ptr<Shared> shared;
    std::thread reader;

    JUCE_DECLARE_NON_COPYABLE (PictureLoader)
};
}   // namespace VoiceBank
