#pragma once
// Pitch models written by voicegen, loaded at a chosen kernel level, and timing lists for the pitch
// tests and benchmarks.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "synthlib/core/KernelTable.h"
#include "synthlib/models/PitchModel.h"
#include "synthlib/models/RealtimePitch.h"
#include "synthlib/synthlib.h"
#include "tools/voicegen/PitchModelBuilder.h"

namespace Dorn::pitchtest
{
struct ModelDeleter
{
    void operator() (PitchModel* m) const { PitchModelDestroy (m); }
};
using ModelPtr = std::unique_ptr<PitchModel, ModelDeleter>;

struct GeneratorDeleter
{
    void operator() (RealtimePitch* g) const { RealtimePitchDestroy (g); }
};
using GeneratorPtr = std::unique_ptr<RealtimePitch, GeneratorDeleter>;

/** Through the flat create (the processor's kernel table). */
inline ModelPtr create (const std::vector<uint8_t>& blob)
{
    return ModelPtr (PitchModelCreate (blob.data(), int32_t (blob.size())));
}

inline ModelPtr create (const picojson::object& document)
{
    const std::string text = picojson::value (document).serialize();
    return ModelPtr (PitchModelCreate (text.data(), int32_t (text.size())));
}

/** With every network and dense layer on the kernel table of `level` (0, 1 or 3). */
inline ModelPtr loadAtLevel (const voicegen::PitchModelShape& shape, const voicegen::PitchModelParts& parts, int level)
{
    KernelTable table;
    if (! KernelTableInitForLevel (table, level))
        return nullptr;
    const auto blob = voicegen::PitchModelFile (shape, parts);
    return ModelPtr (PitchModelLoad (blob.data(), int64_t (blob.size()), &table));
}

/** A timed phoneme. */
inline PhonemeTiming timing (double start, double end, float pitch, const char* symbol, int noteStart = 0,
                             int vowel = 0, int32_t value = 0)
{
    PhonemeTiming t;
    std::memset (&t, 0, sizeof t);
    t.start = start;
    t.end = end;
    t.pitch = pitch;
    t.noteStart = uint8_t (noteStart);
    t.vowel = uint8_t (vowel);
    std::strncpy (t.symbol, symbol, sizeof t.symbol);
    t.phonemeValue = value;
    return t;
}

/** Runs a model over a list into rows of the model's curve stride; empty on failure. */
inline std::vector<float> runCurve (const PitchModel* model, std::vector<PhonemeTiming> list, int32_t& frames)
{
    PitchModelInfo info {};
    PitchModelGetInfo (model, &info);
    PhonemeTimingList timings { list.data(), int32_t (list.size()) };
    frames = PitchModelGetFrameCount (model, &timings);
    std::vector<float> rows (size_t (std::max (frames, 0)) * size_t (info.curveStride), 0.0f);
    FrameMatrix curve { rows.data(), frames, info.curveStride };
    if (PitchModelRun (model, &timings, &curve) != 0)
        return {};
    frames = curve.frames;
    return rows;
}
}   // namespace Dorn::pitchtest
