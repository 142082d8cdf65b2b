#pragma once
// The parameters' value cells by id, for reads on the audio thread. The ids the engine and the block pass
// are the names of ParameterIds, whose text the framework keeps once per process: they are found by the
// address of that text, with no text compared and no map walked. Other texts are the caller's to look up.
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class ParameterValueTable
{
public:
    static constexpr int capacity = 32;

    /** Off the audio thread, before any find: the cell of one id (ids past the capacity are not kept). */
    void add (const juce::Identifier& id, std::atomic<float>* value) noexcept
    {
        if (value != nullptr && count < capacity)
            entries[(size_t) count++] = { id.toString().getCharPointer().getAddress(), value };
    }

    /** The cell of an id given as a ParameterIds name (or its text), or null for any other text. */
    std::atomic<float>* find (juce::StringRef id) const noexcept
    {
        const char* text = id.text.getAddress();
        for (int i = 0; i < count; ++i)
            if (entries[(size_t) i].text == text)
                return entries[(size_t) i].value;
        return nullptr;
    }

private:
    struct Entry
    {
        const char* text = nullptr;
        std::atomic<float>* value = nullptr;
    };
    std::array<Entry, capacity> entries {};
    int count = 0;
};
