#pragma once
// Objects the audio thread reads through an atomic raw pointer (the user's pitch edits, the host
// notes) are replaced on other threads and freed only once the audio thread can no longer hold the
// old one: immediately when it is between blocks, else once it has passed a block end. The audio
// thread marks its block start with one atomic increment and its end with one store; nothing else of it
// is needed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Kesto
{
class AudioReclaimer
{
public:
    AudioReclaimer() = default;
    ~AudioReclaimer() { releaseAll(); }
    AudioReclaimer (const AudioReclaimer&) = delete;
    AudioReclaimer& operator= (const AudioReclaimer&) = delete;

    /** Audio thread, first and last thing of every block. The start is a full barrier: its mark must be
        seen before the block reads a pointer that another thread may have just unpublished. The end only
        releases the block's reads to whoever sees its mark; the audio thread is the marks' only writer, so
        it is a plain store. */
    void blockStarted() noexcept { blockMarks.fetch_add (1, std::memory_order_seq_cst); }
    void blockEnded() noexcept
    {
        blockMarks.store (blockMarks.load (std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    /** Any thread but the audio thread, after the object was unpublished: frees it now when no block
        is running, else keeps it until the running block has ended. */
    template <typename T>
    void retire (std::unique_ptr<T> object)
    {
        if (object == nullptr)
            return;
        const uint64_t mark = blockMarks.load (std::memory_order_seq_cst);
        if (mark % 2 == 0)
            return;   // between blocks: the object is released here
        const std::lock_guard<std::mutex> lock (mutex);
        retired.push_back ({ mark, [p = object.release()] { delete p; } });
    }

    /** Frees what the audio thread can no longer hold. Any thread but the audio thread. */
    void collect()
    {
        std::vector<Retired> ready;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            const uint64_t now = blockMarks.load (std::memory_order_seq_cst);
            for (size_t i = 0; i < retired.size();)
                if (now > retired[i].mark)
                {
                    ready.push_back (std::move (retired[i]));
                    retired.erase (retired.begin() + (std::ptrdiff_t) i);
                }
                else
                    ++i;
        }
        for (auto& r : ready)
            r.release();
    }

    /** Frees everything; only when no audio thread runs any more. */
    void releaseAll()
    {
        std::vector<Retired> all;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            all.swap (retired);
        }
        for (auto& r : all)
            r.release();
    }

    size_t numWaitingForTesting()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return retired.size();
    }

private:
    struct Retired
    {
        uint64_t mark;
        std::function<void()> release;
    };

    std::atomic<uint64_t> blockMarks { 0 };   // odd while a block runs
    std::mutex mutex;
    std::vector<Retired> retired;
};

/** One object read by the audio thread through an atomic raw pointer and replaced whole elsewhere.
    The slot owns its current object. */
template <typename T>
class AudioSharedSlot
{
public:
    explicit AudioSharedSlot (std::unique_ptr<T> initial = std::make_unique<T>()) noexcept
        : current (initial.release())
    {
    }
    ~AudioSharedSlot() { delete current.load(); }
    AudioSharedSlot (const AudioSharedSlot&) = delete;
    AudioSharedSlot& operator= (const AudioSharedSlot&) = delete;

    /** The object in force; the audio thread may use it until its block ends. */
    const T* get() const noexcept { return current.load (std::memory_order_seq_cst); }

    /** Publishes a new object; the previous one goes to the reclaimer. Not on the audio thread. */
    void replace (std::unique_ptr<T> next, AudioReclaimer& reclaimer) const
    {
        std::unique_ptr<T> previous (current.exchange (next.release(), std::memory_order_seq_cst));
        reclaimer.retire (std::move (previous));
    }

private:
    mutable std::atomic<T*> current;
};
}   // namespace Kesto
