#include "engine/runtime/SharedSongFrames.h"

#include <cstring>
#include <mutex>

namespace Kesto
{
namespace SharedSongFrames
{
namespace
{
using RozovAR::Resource::ModelData;
using RozovAR::Resource::PreComputeData;

/** A kept record and the models it was made with; held weakly, so a gone model can never be taken for a
    new one made at the same address. */
struct Entry
{
    const SynthFunctions* functions = nullptr;
    int32_t timingSinger = 0;
    std::weak_ptr<TimingModel> timing;
    std::weak_ptr<PitchModel> pitch;
    std::weak_ptr<TimbreModel> timbre;
    std::weak_ptr<PreComputeData> record;
};

struct Registry
{
    std::mutex mutex;
    std::vector<Entry> entries;
};

Registry& registry()
{
    static Registry* instance = new Registry();   // outlives every holder, also at exit
    return *instance;
}

bool shared (const ModelData& m) noexcept
{
    return m.sharedTimingModel != nullptr && m.sharedPitchModel != nullptr && m.sharedTimbreModel != nullptr
        && m.sharedTimingModel.get() == m.timingModel && m.sharedPitchModel.get() == m.pitchModel
        && m.sharedTimbreModel.get() == m.timbreModel;
}

bool madeWith (const Entry& e, const ModelData& m) noexcept
{
    return e.functions == m.functions && e.timingSinger == m.fileSet.timingSinger
        && e.timing.lock() == m.sharedTimingModel && e.pitch.lock() == m.sharedPitchModel
        && e.timbre.lock() == m.sharedTimbreModel;
}

/** Every byte the encoder may hand on, field by field (the struct has padding). */
bool sameNote (const DornNote& a, const DornNote& b) noexcept
{
    auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
    return same (a.start, b.start) && same (a.end, b.end) && same (a.pitch, b.pitch)
        && same (a.placeInMeasure, b.placeInMeasure) && a.numerator == b.numerator && a.denominator == b.denominator
        && a.restFlag == b.restFlag && a.continuation == b.continuation && a.phonemeCount == b.phonemeCount
        && same (a.phonemes, b.phonemes) && same (a.phonemeValues, b.phonemeValues);
}

bool sameNotes (const std::vector<DornNote>& a, const std::vector<DornNote>& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (! sameNote (a[i], b[i]))
            return false;
    return true;
}

/** The parsed sequence is compared by identity: an import makes a new one each time, so only sources
    handed over as notes (or without a parsed sequence) meet an equal one. */
bool sameSource (const SequenceSourceInfo& a, const SequenceSourceInfo& b) noexcept
{
    return a.type == b.type && a.filePath == b.filePath && a.fileName == b.fileName && a.trackNumber == b.trackNumber
        && a.songKey == b.songKey && a.sequenceData == b.sequenceData && a.memoryBlock == b.memoryBlock
        && sameNotes (a.notes, b.notes);
}

bool sameInput (const PreComputeData& r, const SequenceSourceInfo& source, const std::string& sequenceName,
                const std::vector<DornNote>& notes) noexcept
{
    return r.notes != nullptr && r.sequenceFileName == source.fileName && r.trackNumber == source.trackNumber
        && r.trackName == sequenceName && sameSource (r.source, source) && sameNotes (*r.notes, notes);
}

void forgetGone (Registry& r)
{
    for (auto it = r.entries.begin(); it != r.entries.end();)
        it = it->record.expired() ? r.entries.erase (it) : std::next (it);
}
}   // namespace

std::shared_ptr<PreComputeData> find (const ModelData& models, const SequenceSourceInfo& source,
                                      const std::string& sequenceName, const std::vector<DornNote>& notes)
{
    if (! shared (models))
        return {};
    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.mutex);
    for (const auto& e : r.entries)
        if (madeWith (e, models))
            if (auto kept = e.record.lock(); kept != nullptr && sameInput (*kept, source, sequenceName, notes))
                return kept;
    return {};
}

std::shared_ptr<PreComputeData> keep (const ModelData& models, std::shared_ptr<PreComputeData> record)
{
    if (record == nullptr || record->notes == nullptr || ! shared (models))
        return record;
    std::shared_ptr<PreComputeData> equal;
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> lock (r.mutex);
        forgetGone (r);
        for (const auto& e : r.entries)
            if (madeWith (e, models))
                if (auto kept = e.record.lock();
                    kept != nullptr && sameInput (*kept, record->source, record->trackName, *record->notes))
                {
                    equal = std::move (kept);
                    break;
                }
        if (equal == nullptr)
        {
            r.entries.push_back ({ models.functions, models.fileSet.timingSinger, models.sharedTimingModel,
                                   models.sharedPitchModel, models.sharedTimbreModel, record });
            return record;
        }
    }
    return equal;   // this record goes with its last holder, outside the registry's lock
}

size_t liveCount()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> lock (r.mutex);
    size_t count = 0;
    for (const auto& e : r.entries)
        count += e.record.expired() ? 0 : 1;
    return count;
}
}   // namespace SharedSongFrames
}   // namespace Kesto
