#pragma once
// Marks the calling thread for the length of a scope, so that code it calls can tell that it runs inside one: the
// processor's "singerStyle" listener tells a value that a voice's load or a restore sets (an echo) from a request.
// Each thread has a mark of its own: scopes on other threads, overlapping in any order, never set or clear it.
// Asking takes no lock and allocates nothing, so the audio thread may ask.
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class ThreadMarks
{
public:
    /** More threads than the processor's scopes ever run on at once (the message thread and a host's thread). */
    static constexpr int maxThreads = 8;

    /** Marks the calling thread while it lives, when active. A scope inside another on the same thread leaves the
        mark to the outer one. */
    class Scope
    {
    public:
        Scope (ThreadMarks& m, bool active)
            : marks (m)
        {
            if (active && ! marks.isMarked())
                slot = marks.claimSlot();
        }
        ~Scope()
        {
            if (slot >= 0)
                marks.slots[(size_t) slot].store (nullptr);
        }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        ThreadMarks& marks;
        int slot = -1;
    };

    /** True while the calling thread is inside an active scope of these marks. */
    bool isMarked() const noexcept
    {
        const auto self = juce::Thread::getCurrentThreadId();
        for (const auto& s : slots)
            if (s.load() == self)
                return true;
        return false;
    }

private:
    /** A free slot now holding the calling thread; -1 when every slot is taken. */
    int claimSlot() noexcept
    {
        const auto self = juce::Thread::getCurrentThreadId();
        for (size_t i = 0; i < slots.size(); ++i)
        {
            juce::Thread::ThreadID expected = nullptr;
            if (slots[i].compare_exchange_strong (expected, self))
                return (int) i;
        }
        jassertfalse;   // more threads inside scopes at once than slots: this one goes unmarked
        return -1;
    }

    std::array<std::atomic<juce::Thread::ThreadID>, maxThreads> slots {};
};
