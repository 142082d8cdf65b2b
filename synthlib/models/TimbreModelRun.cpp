// The timbre model's phrase run: timed phonemes become one row per synthesis frame, seven context
// values followed by the main network's W features. Runs on the build worker; the model is only
// read, so a synthesizer may render from the same model meanwhile.
#include "synthlib/models/TimbreModel.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/NetworkStep.h"

namespace
{
/** A kept entry as the context records read it: the phrase run passes no note-start or vowel
    flags. */
struct RunSpan
{
    double start = 0.0;
    double end = 0.0;
    std::string symbol;
    uint8_t noteStart = 0;
    uint8_t vowel = 0;
};

std::string symbolText (const PhonemeTiming& timing)
{
    return std::string (timing.symbol, strnlen (timing.symbol, sizeof timing.symbol));
}

/** The rows of a phrase, computed apart from the caller's matrix. */
struct PhraseRows
{
    std::vector<Dorn::FrameContextRecord> contexts;
    std::vector<float> features;   // frames x W
    int32_t frames = 0;
};

PhraseRows computeRows (const TimbreModel& model, const PhonemeTimingList& timings)
{
    PhraseRows rows;
    std::vector<Dorn::SequenceEntry> entries (static_cast<size_t> (timings.count));
    for (int32_t i = 0; i < timings.count; ++i)
    {
        const PhonemeTiming& t = timings.entries[i];
        entries[size_t (i)] = { t.start, t.end, symbolText (t), t.phonemeValue };
    }
    std::vector<Dorn::SequenceEntry> kept;
    Dorn::CopyRecordsExceptName (kept, entries, "-");
    if (kept.empty())
        return rows;   // nothing but continuations: no rows

    const Dorn::SequenceBundle& bundle = model.sequence;
    {
        std::vector<RunSpan> spans (kept.size());
        for (size_t i = 0; i < kept.size(); ++i)
            spans[i] = { kept[i].start, kept[i].end, kept[i].symbol, 0, 0 };
        Dorn::PhonemeClassFeatures (rows.contexts, spans, bundle.phonemes, bundle.framePeriod);
    }

    Dorn::ScopedArena scratch (Dorn::kTimbreRunScratchBytes);
    Dorn::NetworkState states[2] {};
    if (bundle.secondNetworkPresent)
        Dorn::NetworkStateCreate (bundle.secondNetwork, states[0], scratch.arena);
    Dorn::NetworkStateCreate (bundle.mainNetwork, states[1], scratch.arena);
    Dorn::SequenceForward (rows.features, bundle, kept.data(), static_cast<int32_t> (kept.size()), rows.frames, states);
    return rows;
}
}   // namespace

extern "C" int32_t TimbreModelRun (const TimbreModel* model, const PhonemeTimingList* timings, FrameMatrix* matrix)
{
    if (model == nullptr || timings == nullptr || matrix == nullptr || timings->count < 0 || matrix->frames < 0)
        return -1;
    const int32_t W = model->featureWidth();
    if (matrix->stride < W + Dorn::kTimbreContextColumns || (matrix->frames > 0 && matrix->data == nullptr)
        || (timings->count > 0 && timings->entries == nullptr))
        return -1;
    if (timings->count == 0)
    {
        matrix->frames = 0;
        return 0;
    }
    try
    {
        const PhraseRows rows = computeRows (*model, *timings);
        const int32_t n = std::min ({ matrix->frames, rows.frames, static_cast<int32_t> (rows.contexts.size()) });
        for (int32_t r = 0; r < n; ++r)
        {
            float* row = matrix->data + static_cast<int64_t> (r) * matrix->stride;
            const Dorn::FrameContextRecord& c = rows.contexts[size_t (r)];
            row[0] = static_cast<float> (c.symbolIndex);
            row[1] = static_cast<float> (c.noteStart);
            row[2] = static_cast<float> (c.vowel);
            row[3] = static_cast<float> (c.specialClass);
            row[4] = static_cast<float> (c.continuation);
            row[5] = c.duration;
            row[6] = c.offset;
            std::memcpy (row + Dorn::kTimbreContextColumns, rows.features.data() + static_cast<size_t> (r) * size_t (W),
                         sizeof (float) * size_t (W));
        }
        matrix->frames = n;
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}
