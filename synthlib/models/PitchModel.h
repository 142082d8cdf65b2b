#pragma once
// The pitch model: settings, singers and three groups of networks loaded from a model file into
// two arenas, read-only afterwards. The phrase run turns timed phonemes into pitch-curve rows;
// the real-time pitch generator borrows the real-time network.
#include <cstdint>
#include <string>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/core/NetworkConfig.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/models/TimingContext.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
inline constexpr int64_t kPitchRunArenaBytes = 16777216;         ///< 16 MiB per phrase run
inline constexpr int32_t kPitchLeadingColumns = 9;               ///< context columns before the features

/** The pitch model's settings, in file order. */
struct PitchModelConfig
{
    int32_t pitchBinCount = 0;   ///< bins of the note-pitch encoding
    float minPitch = 0.0f;       ///< cents: first encoding bin, the generator's lower bound
    float maxPitch = 0.0f;       ///< cents: end of the encoding range, the generator's upper bound
    float slopeSpan = 0.0f;      ///< seconds: span of the generator's slope filter
    float spareReal1 = 0.0f;
    float spareReal2 = 0.0f;
    float spareReal3 = 0.0f;
    uint8_t powerInput = 0;   ///< the real-time network takes the power control
    uint8_t spareSwitch1 = 0;
    uint8_t notePitchInput = 0;   ///< the real-time network takes the normalised note pitch
    uint8_t zeroInput = 0;        ///< the real-time network takes a constant 0
    uint8_t gateInput = 0;        ///< the frame network's input ends with the pitch gate
    int32_t framesPerStep = 1;    ///< predictions per real-time step
    float spareReal4 = 0.0f;
    uint8_t spareSwitch2 = 0;
};

/** The per-frame network of the phrase run: two dense tanh layers over the sequence output, then
    a convolution network fed with their result, the note-pitch encoding and (optionally) the gate. */
struct FrameNetwork
{
    int32_t denseInputWidth = 0;   ///< values of a sequence-output row that feed the hidden layer
    int32_t spareWidth = 0;
    int32_t hiddenWidth = 0;
    int32_t featureWidth = 0;
    DenseMatrix hiddenWeights;    ///< denseInputWidth rows of hiddenWidth
    DenseMatrix hiddenBias;       ///< 1 row of hiddenWidth
    DenseMatrix featureWeights;   ///< hiddenWidth rows of featureWidth
    DenseMatrix featureBias;      ///< 1 row of featureWidth
    Network network;              ///< its first group output width is the curve's feature width
    PitchModelConfig configCopy;
    KernelTable kernels {};
};
}   // namespace Dorn

/** The flat interface's pitch-model handle. Fields in load order. */
struct PitchModel
{
    Dorn::Arena arena;
    Dorn::PitchModelConfig config;
    Dorn::NetworkConfig networkConfig;
    /** Singer name to index, byte-wise name order; two names may share an index. */
    Dorn::NameIndexMap singers;
    int32_t singerCount = 0;
    /** The networks of whole-sequence inference; the recurrent part has its own arena. */
    Dorn::SequenceBundle sequence;
    Dorn::FrameNetwork frame;
    /** Stepped by the real-time pitch generator, which borrows it. */
    Dorn::Network realtimeNetwork;

    PitchModel() = default;
    ~PitchModel();
    PitchModel (const PitchModel&) = delete;
    PitchModel& operator= (const PitchModel&) = delete;

    /** Feature columns of a curve row: the frame network's first group output width. */
    int32_t width() const { return frame.network.groupOutputWidths[0]; }
};

namespace Dorn
{
/** Builds a model from a blob; throws on any failure (the flat create answers null). kernels, when
    given, replaces the processor's table for every network and dense layer (tests and benchmarks
    that pin a kernel level). */
PitchModel* PitchModelLoad (const void* blob, int64_t length, const KernelTable* kernels = nullptr);

/** Index 0 .. 12 of the first of the phoneme class table's leading 13 groups that holds the
    symbol (exact comparison), else 13. */
int32_t PhonemeClassIndex (const std::string& symbol);

/** The note-pitch encoding of pitch p: bins Gaussian bumps of 100 cents deviation whose centres
    start at minPitch and step by (maxPitch - minPitch) / bins, in single precision. */
void PitchNoteEncoding (const PitchModelConfig& config, float p, float* encoding);

/** Breath merging: an entry whose symbol is exactly "br" becomes silence, joining a preceding
    "sil" (whose end moves to the breath's end) or standing as a "sil" of its own. */
template <typename Entry>
std::vector<Entry> MergeBreaths (const std::vector<Entry>& in)
{
    std::vector<Entry> out;
    out.reserve (in.size());
    for (const Entry& e : in)
    {
        if (e.symbol != "br")
        {
            out.push_back (e);
            continue;
        }
        if (! out.empty() && out.back().symbol == "sil")
        {
            out.back().end = e.end;
            continue;
        }
        out.push_back (e);
        out.back().symbol = "sil";
    }
    return out;
}

/** The pitch gate of entry i of a breath-merged list: 1 where the frame network sees the note pitch. */
float PitchGateValue (const std::vector<PhonemeSpan>& merged, size_t i);
}   // namespace Dorn
