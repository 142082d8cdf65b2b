#pragma once
// Holder of a process-wide object created on demand: a recursive lock, an atomic instance pointer and a
// creating flag. The object is built on first use with double-checked locking, can be deleted, and is
// built afresh by the next request. Destroying the holder destroys only its lock, never a live object.
#include <juce_core/juce_core.h>

#include <atomic>

template <typename Type>
class SingletonHolder
{
public:
    SingletonHolder() = default;

    /** The object, built by `create` (a callable returning a new Type*) when there is none. Without a lock
        once the object exists. Null when called again from inside that creation on the same thread. */
    template <typename Create>
    Type* get (Create&& create)
    {
        if (auto* existing = instance.load())
            return existing;

        const juce::ScopedLock sl (lock);
        if (auto* existing = instance.load())
            return existing;
        if (creating)
            return nullptr;   // re-entered from the object's own construction

        creating = true;
        Type* created = nullptr;
        try
        {
            created = create();
        }
        catch (...)
        {
            creating = false;
            throw;
        }
        instance.store (created);   // everything the constructor wrote is visible before the pointer
        creating = false;
        return created;
    }

    /** The object, or null when none exists; never creates. */
    Type* getIfExists() const noexcept { return instance.load(); }

    /** Deletes the object under the lock; the next get() builds a new one. */
    void destroy()
    {
        const juce::ScopedLock sl (lock);
        delete instance.exchange (nullptr);
    }

private:
    juce::CriticalSection lock;   // recursive
    std::atomic<Type*> instance { nullptr };
    bool creating = false;   // only touched under the lock

    JUCE_DECLARE_NON_COPYABLE (SingletonHolder)
};
