#pragma once
// The auxiliary network model of the alternate real-time engine: one pitch network with the two
// pitch bounds its first output maps between, the spectral analysis settings of its input and one
// pair of band-level ranges per analysis setting. Loaded once from a model file, read-only after.
#include <cstdint>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/core/TensorPair.h"
#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
}   // namespace Dorn

/** The flat interface's auxiliary network model. Fields in load order. */
struct AuxNetworkModel
{
    Dorn::Arena arena;
    /** Cents relative to 440 Hz that the network's first output maps from -1 (low) and +1 (high). */
    float firstSetting = 0.0f;
    float secondSetting = 0.0f;
    /** One record per analysis object of the file. */
    std::vector<Dorn::AnalysisConfig> analysisSettings;
    /** Per pair: the band levels that map to -1 (first) and +1 (second). */
    std::vector<Dorn::TensorPair> tensorPairs;
    /** Output 0 the normalised pitch, output 1 (when the output width is 2 or more) the voicing logit;
        its storage lives in the arena. */
    Dorn::Network network;

    AuxNetworkModel() = default;
    ~AuxNetworkModel();
    AuxNetworkModel (const AuxNetworkModel&) = delete;
    AuxNetworkModel& operator= (const AuxNetworkModel&) = delete;
};

namespace Dorn
{
/** Builds a model from a blob; throws on any failure (the flat create answers null). */
AuxNetworkModel* AuxNetworkModelLoad (const void* blob, int64_t length);
}   // namespace Dorn
