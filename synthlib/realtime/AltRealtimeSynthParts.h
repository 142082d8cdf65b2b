#pragma once
// The voice converter's creation in parts: what the checks derive from the model before anything is built,
// the refusal that stops creation, and the set-up of the engine's tables, windows and plans from it.
// Private to the voice converter's sources.
#include <cstdint>

#include "synthlib/core/MathConstants.h"
#include "synthlib/realtime/AltRealtimeSynth.h"

namespace Dorn::AltSynthParts
{
using Dorn::kTwoPi;
inline constexpr int32_t kLoudnessBins = kLoudnessLength / 2 + 1;

/** Stops creation: the text says why. */
[[noreturn]] void refuse (const char* why);

/** Everything creation derives from the model and the set-up before it builds anything. */
struct AltGeometry
{
    int32_t N = 0;   ///< input window and transform length
    int32_t peak = -1;
    int32_t H = 0;
    int32_t B = 0;
    int32_t C1 = 0;
    int32_t C2 = 0;
    int32_t F = 0;
    float rate = 0.0f;
    bool logSpectrum = false;
    int32_t harmonicLead = 0;
    int32_t bankRows = 0;
    int32_t encoderLatency = 0;
    int32_t encoderWarmup = 0;
    int32_t trackerLag = 0;
    RealtimeSynthGeometry signal;
    // the pitch network
    int32_t pitchInterval = 0;
    int32_t pitchNetworkDelay = 0;
    int32_t pitchLongestWindow = 0;
    // the delays, once the pitch analysis is known
    int32_t pitchDelay = 0;
    int32_t analysisInterval = 0;
    int32_t featureDelay = 0;
    int32_t encoderDelay = 0;
    int32_t synthesisDelay = 0;
};

/** Builds the engine of `synth` from the checked geometry: tables, windows, rings, plans and network states. */
void setUpEngine (AltRealtimeSynth& synth, const TimbreModel& m, const AltGeometry& g, const AuxNetworkModel* aux,
                  int32_t kernelLevel);
}   // namespace Dorn::AltSynthParts
