#include "engine/runtime/SharedModels.h"

#include "synthlib/core/Md5.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>

namespace Kesto
{
namespace SharedModels
{
namespace
{
enum class Kind
{
    timing,
    pitch,
    timbre
};

/** A file content as one kind of model of one table: its length and digest. */
struct Key
{
    const SynthFunctions* table;
    Kind kind;
    int32_t length;
    std::array<uint8_t, 16> digest;

    bool operator< (const Key& other) const noexcept
    {
        return std::tie (table, kind, length, digest)
             < std::tie (other.table, other.kind, other.length, other.digest);
    }
};

/** One content's model while a holder keeps it; the mutex makes a second load of the same bytes wait for
    the first instead of making a model of its own. */
struct Entry
{
    std::mutex mutex;
    std::weak_ptr<void> model;
};

struct Registry
{
    std::mutex mutex;
    std::map<Key, std::shared_ptr<Entry>> entries;
};

Registry& registry()
{
    static Registry* instance = new Registry();   // outlives every holder, also at exit
    return *instance;
}

std::atomic<bool> enabled { true };

template <typename Model>
std::shared_ptr<Model> own (Model* model, void (*destroy) (Model*))
{
    if (model == nullptr)
        return {};
    return std::shared_ptr<Model> (model, destroy);
}

template <typename Model>
std::shared_ptr<Model> acquire (Kind kind, const uint8_t* bytes, int32_t length, const SynthFunctions& functions,
                                Model* (*create) (const void*, int32_t), void (*destroy) (Model*))
{
    if (! enabled.load (std::memory_order_relaxed))
        return own (create (bytes, length), destroy);

    const Key key { &functions, kind, length, Dorn::Md5Digest (bytes, length > 0 ? (size_t) length : 0) };
    std::shared_ptr<Entry> entry;
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> lock (r.mutex);
        // Forget the contents nobody holds any more (their models are gone already).
        for (auto it = r.entries.begin(); it != r.entries.end();)
            it = it->second->model.expired() && it->second.use_count() == 1 ? r.entries.erase (it) : std::next (it);
        auto& slot = r.entries[key];
        if (slot == nullptr)
            slot = std::make_shared<Entry>();
        entry = slot;
    }

    const std::lock_guard<std::mutex> lock (entry->mutex);
    if (auto held = entry->model.lock())
        return std::static_pointer_cast<Model> (held);
    auto made = own (create (bytes, length), destroy);
    entry->model = made;
    return made;
}
}   // namespace

std::shared_ptr<TimingModel> timing (const uint8_t* bytes, int32_t length, const SynthFunctions& functions)
{
    return acquire (Kind::timing, bytes, length, functions, functions.timingModelCreate, functions.timingModelDestroy);
}

std::shared_ptr<PitchModel> pitch (const uint8_t* bytes, int32_t length, const SynthFunctions& functions)
{
    return acquire (Kind::pitch, bytes, length, functions, functions.pitchModelCreate, functions.pitchModelDestroy);
}

std::shared_ptr<TimbreModel> timbre (const uint8_t* bytes, int32_t length, const SynthFunctions& functions)
{
    return acquire (Kind::timbre, bytes, length, functions, functions.timbreModelCreate, functions.timbreModelDestroy);
}

void setEnabled (bool shouldShare) noexcept
{
    enabled.store (shouldShare, std::memory_order_relaxed);
}

bool isEnabled() noexcept
{
    return enabled.load (std::memory_order_relaxed);
}

size_t liveCount()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.mutex);
    size_t count = 0;
    for (const auto& [key, entry] : r.entries)
        count += entry->model.expired() ? 0 : 1;
    return count;
}
}   // namespace SharedModels
}   // namespace Kesto
