// The pitch model's phrase run: timed phonemes become one pitch-curve row per frame, the note pitch
// and eight context values followed by the frame network's features. Runs on the build worker (or
// the pitch editor's job); the model is only read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "synthlib/core/DenseProduct.h"
#include "synthlib/core/EntryFeatures.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/models/PitchModel.h"

namespace Dorn
{
// Each value is exp(-x * x / 20000) for the distance x from the bin's centre. The two divisors
// multiply to about 1, so the peak is about 1, and a pitch 100 cents off centre gives about 0.607.
// With minPitch 0, maxPitch 1200 and 12 bins, bin 3 is centred on 300 and the last bin on 1100,
// one step below maxPitch.
void PitchNoteEncoding (const PitchModelConfig& config, float p, float* encoding)
{
    const int32_t bins = config.pitchBinCount;
    const float range = config.maxPitch - config.minPitch;
    for (int32_t k = 0; k < bins; ++k)
    {
        const float x = ((static_cast<float> (k) * range) / static_cast<float> (bins) + config.minPitch) - p;
        const float g = std::exp ((x * x) / -20000.0f);
        encoding[k] = (g / 250.66283f) / 0.0039894227f;
    }
}

// The rules run in order and the first that applies decides. The capitalised silence and breath
// spellings open the gate whatever the vowel flag says, while lower-case "sil" closes it even when
// the flag is set. The list must be breath-merged, because a remaining "br" would be judged by its
// vowel flag alone.
float PitchGateValue (const std::vector<PhonemeSpan>& merged, size_t i)
{
    const PhonemeSpan& e = merged[i];
    const std::string& s = e.symbol;
    if (s == "SIL" || s == "Sil" || s == "BR" || s == "Br")
        return 1.0f;
    if (i > 0)
    {
        // A step down of at least 50 cents from a voiced sound into a vowel, nasal, glide or liquid.
        const PhonemeSpan& prev = merged[i - 1];
        // Tested before the vowel flag, so a step down can open the gate for an entry that is not
        // a vowel. Exactly 50 cents is enough: 6000 to 5950 passes, 6000 to 5951 does not.
        if (prev.pitch >= e.pitch + 50.0)
        {
            const int32_t here = PhonemeClassIndex (s), before = PhonemeClassIndex (prev.symbol);
            // A symbol outside the class table has index 13 and so fails on either side.
            if ((here == 2 || here == 3 || here == 7 || here == 8) && before >= 2 && before <= 8)
                return 1.0f;
        }
    }
    if (e.vowel == 0)
        return 0.0f;
    return s == "sil" ? 0.0f : 1.0f;
}

namespace
{
/** The frame network's working vectors and state, all in the run arena. */
struct FrameWork
{
    float* hidden = nullptr;
    float* input = nullptr;
    float* skip = nullptr;
    NetworkState state {};
};

float* takeFloats (Arena& arena, int64_t count)
{
    // A negative count is treated as zero. The memory belongs to the run arena and is not freed
    // singly.
    return static_cast<float*> (ArenaAllocate (arena, std::max<int64_t> (count, 0) * 4));
}

/** One frame of the frame network: dense tanh layers over the sequence-output row, the gated
    encoding (and the gate), one network step and, when out is given, its outputs. */
void frameNetworkStep (const FrameNetwork& f, FrameWork& w, const float* row, const float* encoding, float gate,
                       float* out)
{
    DenseProduct (f.kernels, f.hiddenWeights, row, w.hidden);
    for (int32_t c = 0; c < f.hiddenWidth; ++c)
        w.hidden[c] = std::tanh (w.hidden[c] + f.hiddenBias.data[c]);
    // The features are written straight to the head of the network's input; the encoding and the
    // gate are placed behind them.
    DenseProduct (f.kernels, f.featureWeights, w.hidden, w.input);
    for (int32_t c = 0; c < f.featureWidth; ++c)
        w.input[c] = std::tanh (w.input[c] + f.featureBias.data[c]);
    const int32_t bins = f.configCopy.pitchBinCount;
    for (int32_t k = 0; k < bins; ++k)
        w.input[f.featureWidth + k] = encoding[k] * gate;
    // The gate takes the last input slot, the position checkRunContracts allowed for when it
    // compared the widths.
    if (f.configCopy.gateInput != 0)
        w.input[f.featureWidth + bins] = gate;
    NetworkStep (f.network, w.state, w.input, nullptr, w.skip, 0);
    // Warm-up passes null: the state still advances, but no output is computed.
    if (out != nullptr)
        NetworkOutputStep (f.network, w.state, w.skip, out);
}

std::string symbolText (const PhonemeTiming& t)
{
    // The bounded length handles a symbol that fills its whole array without a NUL.
    return std::string (t.symbol, strnlen (t.symbol, sizeof t.symbol));
}

/** Everything a run writes, computed before the caller's matrix is touched. */
struct CurveRows
{
    int32_t frames = 0;
    std::vector<float> notePitch, pitchGate;
    std::vector<FrameContextRecord> contexts;
    std::vector<float> features;   // frames x width
};

// Builds two views of the timings: entries for the sequence networks, and spans for the context
// columns, note pitch and gate. The sequence output then drives the frame network frame by frame.
// Working memory lives in a run arena that ends with this function, so the results are kept in
// vectors.
CurveRows computeRows (const PitchModel& model, const PhonemeTimingList& timings)
{
    CurveRows rows;
    ScopedArena run (kPitchRunArenaBytes);
    const SequenceBundle& bundle = model.sequence;
    const float period = bundle.framePeriod;

    std::vector<SequenceEntry> entries (size_t (timings.count));
    std::vector<PhonemeSpan> spans (size_t (timings.count));
    for (int32_t i = 0; i < timings.count; ++i)
    {
        const PhonemeTiming& t = timings.entries[i];
        entries[size_t (i)] = { t.start, t.end, symbolText (t), t.phonemeValue };
        spans[size_t (i)] = { t.start, t.end, symbolText (t), { t.phonemeValue }, t.noteStart, t.vowel, t.pitch };
    }
    std::vector<SequenceEntry> kept;
    // Breaths are merged before "-" entries are dropped, and the order matters. In "sil", "-",
    // "br" the breath follows "-" and becomes a separate "sil"; dropping first would join it to
    // the earlier one.
    CopyRecordsExceptName (kept, MergeBreaths (entries), "-");

    NetworkState states[2] {};
    if (bundle.secondNetworkPresent)
        NetworkStateCreate (bundle.secondNetwork, states[0], run.arena);
    NetworkStateCreate (bundle.mainNetwork, states[1], run.arena);
    if (kept.empty())
        return rows;
    std::vector<float> sequenceOutput;
    int32_t frames = 0;
    SequenceForward (sequenceOutput, bundle, kept.data(), int32_t (kept.size()), frames, states);
    // The code below reads frame 0 and frame frames - 1, so a run without frames must stop here.
    if (frames == 0)
        return rows;

    const std::vector<PhonemeSpan> merged = MergeBreaths (spans);
    const NameIndexMap phonemes = bundle.phonemes;
    PhonemeClassFeatures (rows.contexts, merged, phonemes, period);
    const int32_t T = int32_t (rows.contexts.size());
    frames = std::min (frames, T);   // both count the same last end

    rows.notePitch.assign (size_t (T), 0.0f);
    rows.pitchGate.assign (size_t (T), 0.0f);
    int32_t previousEnd = 0;
    for (size_t k = 0; k < merged.size(); ++k)
    {
        // Starts are not used: an entry fills the frames from the previous entry's end, so a gap
        // belongs to the entry after it. With a 0.01 s period, an end of 0.025 s rounds up to 3
        // and covers frames up to 2. The limit T keeps the writes inside the vectors.
        const int32_t end = std::min (FrameCountCeil (merged[k].end, period), T);
        const float pitch = static_cast<float> (merged[k].pitch), gate = PitchGateValue (merged, k);
        for (int32_t f = previousEnd; f < end; ++f)
        {
            rows.notePitch[size_t (f)] = pitch;
            rows.pitchGate[size_t (f)] = gate;
        }
        previousEnd = end;
    }

    const FrameNetwork& fn = model.frame;
    const int32_t W = bundle.mainNetwork.groupOutputWidths[0], width = model.width();
    FrameWork work;
    work.hidden = takeFloats (run.arena, fn.hiddenWidth);
    work.input = takeFloats (run.arena, fn.network.groupInputWidths[0]);
    work.skip = takeFloats (run.arena, fn.network.skipWidth);
    NetworkStateCreate (fn.network, work.state, run.arena);

    // At least one element, so the pointer is usable even with zero bins.
    std::vector<float> encoding (size_t (std::max (fn.configCopy.pitchBinCount, 1)));
    PitchNoteEncoding (fn.configCopy, rows.notePitch[0], encoding.data());
    // Feeds the first frame repeatedly, so the network's history looks as if that frame had been
    // held before the phrase began.
    for (int32_t s = 0, warmup = NetworkWarmupSteps (fn.network); s < warmup; ++s)
        frameNetworkStep (fn, work, sequenceOutput.data(), encoding.data(), rows.pitchGate[0], nullptr);

    rows.features.assign (size_t (frames) * size_t (width), 0.0f);
    const int32_t D = NetworkLatency (fn.network);
    // An output appears D steps after its input, so the last frame is repeated for D extra steps.
    // With 5 frames and D = 2, the inputs j are 0 1 2 3 4 4 4 and the output rows o are 0 0 0 1 2
    // 3 4. Row 0 is overwritten until step D leaves its proper value.
    for (int64_t i = 0; i < int64_t (frames) + D; ++i)
    {
        const int32_t j = int32_t (std::min<int64_t> (i, frames - 1));
        const int64_t o = std::max<int64_t> (i - D, 0);
        PitchNoteEncoding (fn.configCopy, rows.notePitch[size_t (j)], encoding.data());
        frameNetworkStep (fn, work, sequenceOutput.data() + size_t (j) * size_t (W), encoding.data(),
                          rows.pitchGate[size_t (j)], rows.features.data() + size_t (o) * size_t (width));
    }
    rows.frames = frames;
    return rows;
}
}   // namespace
}   // namespace Dorn

// curve->frames is the capacity going in and the number of rows written coming out: 80 computed
// frames set it to 80 for a capacity of 100, and to 50 for a capacity of 50. On failure it keeps
// its value, because the rows are computed before the matrix is touched.
extern "C" int32_t PitchModelRun (const PitchModel* model, const PhonemeTimingList* timings, FrameMatrix* curve)
{
    if (model == nullptr || timings == nullptr || curve == nullptr || timings->count < 0 || curve->frames < 0)
        return -1;
    const int32_t width = model->width();
    const int32_t rowFloats = width + Dorn::kPitchLeadingColumns;
    if (curve->stride < rowFloats || (curve->frames > 0 && curve->data == nullptr)
        || (timings->count > 0 && timings->entries == nullptr))
        return -1;
    try
    {
        const Dorn::CurveRows rows = Dorn::computeRows (*model, *timings);
        const int32_t n = std::min ({ rows.frames, curve->frames, static_cast<int32_t> (rows.contexts.size()) });
        for (int32_t r = 0; r < n; ++r)
        {
            float* row = curve->data + int64_t (r) * rowFloats;
            const Dorn::FrameContextRecord& c = rows.contexts[size_t (r)];
            // The column order is shared with RealtimePitchProcess, which reads column 0 as the
            // note pitch, 5 as the nucleus flag, 7 as the duration and 8 as the offset, with the
            // features after the leading columns. Change both together.
            row[0] = rows.notePitch[size_t (r)];
            row[1] = rows.pitchGate[size_t (r)];
            row[2] = static_cast<float> (c.symbolIndex);
            row[3] = static_cast<float> (c.noteStart);
            row[4] = static_cast<float> (c.vowel);
            row[5] = static_cast<float> (c.specialClass);
            row[6] = static_cast<float> (c.continuation);
            row[7] = c.duration;
            row[8] = c.offset;
            std::memcpy (row + Dorn::kPitchLeadingColumns, rows.features.data() + size_t (r) * size_t (width),
                         sizeof (float) * size_t (width));
        }
        curve->frames = n;
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}
