#pragma once
// Timbre models for the tests: documents from the voicegen builder, changed member by member, and
// created through the flat interface.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "synthlib/core/ModelKeys.h"
#include "synthlib/models/TimbreModel.h"
#include "tools/voicegen/TimbreModelBuilder.h"

namespace timbretest
{
struct ModelDeleter
{
    void operator() (TimbreModel* m) const { TimbreModelDestroy (m); }
};
using ModelPtr = std::unique_ptr<TimbreModel, ModelDeleter>;

inline ModelPtr createFromText (const std::string& text)
{
    return ModelPtr (TimbreModelCreate (text.data(), static_cast<int32_t> (text.size())));
}

inline ModelPtr create (const picojson::object& document)
{
    return createFromText (picojson::value (document).serialize());
}

inline ModelPtr create (const voicegen::TimbreModelShape& shape,
                        voicegen::TimbreWeights weights = voicegen::TimbreWeights::seeded, uint32_t seed = 1)
{
    return create (voicegen::TimbreModelDocument (shape, weights, seed));
}

inline voicegen::TimbreModelShape kindShape (int32_t kind)
{
    voicegen::TimbreModelShape shape;
    shape.vocoderKind = kind;
    return shape;
}

/** The member under a fixed key (which must be there). */
inline picojson::value& member (picojson::object& object, const Dorn::modelkeys::FixedKey& key)
{
    return object.at (key.digest);
}

inline PhonemeTiming timing (const char* symbol, double start, double end, int32_t note = 0)
{
    PhonemeTiming t {};
    t.start = start;
    t.end = end;
    std::strncpy (t.symbol, symbol, sizeof t.symbol);
    t.phonemeValue = note;
    t.noteStart = 1;   // the phrase run reads neither flag
    t.vowel = 1;
    return t;
}
}   // namespace timbretest
