#include "engine/records/FrameArrayPool.h"

#include <algorithm>
#include <mutex>

namespace RozovAR
{
namespace Resource
{
namespace FrameArrayPool
{
namespace
{
struct Store
{
    std::mutex mutex;
    std::vector<std::vector<float>> arrays;
    size_t bytes = 0;
    size_t limit = kMaximumKeptBytes;
};

Store& store()
{
    static Store* s = new Store();   // kept for the process's whole life: builds may end during exit
    return *s;
}

size_t bytesOf (const std::vector<float>& a) noexcept
{
    return a.capacity() * sizeof (float);
}

/** The index of the smallest kept array with room for count and at most twice it, or arrays.size(). */
size_t bestFit (const std::vector<std::vector<float>>& arrays, size_t count, const std::vector<bool>* used = nullptr)
{
    size_t best = arrays.size();
    for (size_t i = 0; i < arrays.size(); ++i)
    {
        const size_t room = arrays[i].capacity();
        if ((used != nullptr && (*used)[i]) || room < count || room / 2 > count)
            continue;
        if (best == arrays.size() || room < arrays[best].capacity())
            best = i;
    }
    return best;
}
}   // namespace

std::vector<float> take (size_t count)
{
    if (count >= kMinimumKeptValues)
    {
        auto& s = store();
        const std::lock_guard<std::mutex> lock (s.mutex);
        const size_t i = bestFit (s.arrays, count);
        if (i < s.arrays.size())
        {
            std::vector<float> array = std::move (s.arrays[i]);
            s.arrays.erase (s.arrays.begin() + (std::ptrdiff_t) i);
            s.bytes -= bytesOf (array);
            array.clear();
            return array;
        }
    }
    std::vector<float> array;
    array.reserve (count);
    return array;
}

void give (std::vector<float>&& array) noexcept
{
    std::vector<float> kept = std::move (array);
    array.clear();
    if (kept.capacity() < kMinimumKeptValues)
        return;
    std::vector<float> dropped;   // freed after the lock is let go
    auto& s = store();
    const std::lock_guard<std::mutex> lock (s.mutex);
    try
    {
        s.arrays.reserve (s.arrays.size() + 1);
    }
    catch (...)
    {
        dropped = std::move (kept);
        return;
    }
    s.bytes += bytesOf (kept);
    s.arrays.push_back (std::move (kept));
    while (s.bytes > s.limit && ! s.arrays.empty())
    {
        const auto smallest = std::min_element (s.arrays.begin(), s.arrays.end(), [] (const auto& a, const auto& b)
                                                { return a.capacity() < b.capacity(); });
        s.bytes -= bytesOf (*smallest);
        // One array at a time is freed outside the lock; the rest go under it (rare: the store is full).
        if (dropped.capacity() == 0)
            dropped = std::move (*smallest);
        s.arrays.erase (smallest);
    }
}

void keepRoomFor (std::initializer_list<size_t> counts) noexcept
{
    std::vector<size_t> missing;
    {
        auto& s = store();
        const std::lock_guard<std::mutex> lock (s.mutex);
        try
        {
            std::vector<bool> used (s.arrays.size(), false);
            for (const size_t count : counts)
            {
                if (count < kMinimumKeptValues)
                    continue;
                const size_t i = bestFit (s.arrays, count, &used);
                if (i < s.arrays.size())
                    used[i] = true;
                else
                    missing.push_back (count);
            }
        }
        catch (...)
        {
            return;
        }
    }
    for (const size_t count : missing)
    {
        try
        {
            std::vector<float> array (count, 0.0f);   // written once: its pages are in place from now on
            give (std::move (array));
        }
        catch (...)
        {
            return;   // short of memory: the next build faults its pages in as before
        }
    }
}

void setLimit (size_t bytes) noexcept
{
    auto& s = store();
    const std::lock_guard<std::mutex> lock (s.mutex);
    s.limit = bytes;
}

size_t keptBytes() noexcept
{
    auto& s = store();
    const std::lock_guard<std::mutex> lock (s.mutex);
    return s.bytes;
}

void clear() noexcept
{
    std::vector<std::vector<float>> arrays;
    {
        auto& s = store();
        const std::lock_guard<std::mutex> lock (s.mutex);
        arrays.swap (s.arrays);
        s.bytes = 0;
    }
}
}   // namespace FrameArrayPool
}   // namespace Resource
}   // namespace RozovAR
