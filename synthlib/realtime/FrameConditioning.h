#pragma once
// The per-frame core of the signal-model synthesizer: builds the frame network's two inputs (the
// previous frame's measured or decoded levels, normalised with a floor and dither; this frame's
// features with the pitch and optional control terms), advances the optional pre-network and the
// main network by one frame, and hands this frame's slice of the output to the spectral frame step,
// whose measurement is the next frame's network input.
#include <cstdint>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/core/NetworkWeights.h"
#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/models/SignalModelConfig.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/realtime/GaussianNoise.h"
#include "synthlib/realtime/SignalBanks.h"
#include "synthlib/realtime/SpectralFrameStep.h"

namespace Dorn
{
struct ConditioningState
{
    int32_t featureCount = 0;
    const Network* mainNetwork = nullptr;
    NetworkState mainState {};
    const Network* preNetwork = nullptr;   ///< null without a pre-network
    NetworkState preState {};
    int32_t preLatency = 0;   ///< the pre-network's frame delay
    std::vector<AnalysisConfig> analysisGroups;
    int32_t secondaryBandCount = 0;
    uint32_t hop = 0;
    std::vector<TensorPair> groupRanges;   ///< per group: first the dB level of -1, second of +1
    float pitchLow = 0.0f;
    float pitchHigh = 0.0f;
    bool includePowerOffset = false;
    bool includePhase = false;
    int32_t pitchModeA = 0;
    int32_t pitchModeB = 0;
    std::vector<float> feedbackInput;
    std::vector<float> networkOutput;
    std::vector<float> conditioningVector;
    std::vector<float> hidden;
    std::vector<float> preHidden;
    std::vector<float> preOutput;
    std::vector<float> pitchDelayRing;
    uint32_t ringMask = 0;
    uint32_t frameCounter = 0;
    GaussianNoiseState ditherNoise {};
    int32_t futurePitchCount = 0;
    int32_t pastPitchCount = 0;
    int32_t outputPeriod = 1;
    float feedbackNoiseSetting = 0.0f;
    int32_t feedbackMode = 0;
    TensorPair periodicRanges;
    TensorPair aperiodicRanges;
    int32_t slopeListLength = 0;
    float slopeScale = 1.0f;
    SignalModelConfig signalConfig;
    bool spectralActive = false;   ///< the spectral frame state exists (harmonic excitation)
    SpectralFrameState spectral;
};

/** What the set-up reads: the timbre model's networks and settings and the owner's arena. */
struct ConditioningSetup
{
    const Network* mainNetwork = nullptr;
    const Network* preNetwork = nullptr;
    bool preNetworkPresent = false;
    const std::vector<AnalysisConfig>* analysisConfigs = nullptr;
    const AnalysisConfig* secondary = nullptr;   ///< may be null
    float slopeScale = 1.0f;
    float pitchLow = 0.0f;
    float pitchHigh = 0.0f;
    float feedbackNoiseSetting = 0.0f;
    int32_t excitationMode = 0;
    int32_t feedbackMode = 0;
    const SignalModelConfig* signalConfig = nullptr;
    const std::vector<TensorPair>* groupRanges = nullptr;
    const TensorPair* periodicRanges = nullptr;    ///< may be null
    const TensorPair* aperiodicRanges = nullptr;   ///< may be null
    const std::vector<float>* slopeList = nullptr;
    int32_t harmonicCount = 0;
    bool includePowerOffset = false;
    bool includePhase = false;
    int32_t featureCount = 0;
    Arena* arena = nullptr;
    int32_t pitchModeA = 0;
    int32_t pitchModeB = 0;
    int32_t futurePitchCount = 0;
    int32_t pastPitchCount = 0;
    int32_t outputPeriod = 1;
    FftPlanTable* sharedFft = nullptr;
    int32_t kernelLevel = -1;   ///< -1: chosen by the processor
};

/** One call's inputs and outputs. */
struct ConditioningFrame
{
    const float* measuredBands = nullptr;   ///< previous frame's band levels, all groups
    const float* featureRow = nullptr;      ///< featureCount features (past the context columns)
    float* analysisOut = nullptr;           ///< this frame's measured levels of the first group
    float* secondaryOut = nullptr;          ///< may be null
    int32_t groupIndex = 0;
    float pitch = 0.0f;
    float powerOffset = 0.0f;
    float formantShift = 0.0f;
    float pitchMin = -4800.0f;
    float pitchMax = 3600.0f;
    int32_t harmonicCount = 0;
    uint32_t sampleIndex = 0;
    const HarmonicBank* harmonicBank = nullptr;
    float* synthesisOut = nullptr;    ///< harmonic frame
    float* synthesisOut2 = nullptr;   ///< noise frame
    bool buildTail = false;
    bool runOutput = false;
    const float* futurePitch = nullptr;
    const float* pastPitch = nullptr;
    float* levelOut = nullptr;   ///< may be null
};

/** Puts every member into its empty state and seeds the noise generators. */
void ConditioningStateReset (ConditioningState& state) noexcept;

/** Sizes and zeroes every vector, builds the network states in the arena and, for the harmonic
    excitation, the spectral frame state. Throws on failure; the state must then be released. */
void ConditioningStateConfigure (ConditioningState& state, const ConditioningSetup& setup);

/** Frees every heap part and both plan sets; network states go with the owner's arena. */
void ConditioningStateRelease (ConditioningState& state) noexcept;

/** One frame (see the header comment). Checks nothing: the sizes were fixed at creation. */
void FrameConditioningStep (ConditioningState& state, const ConditioningFrame& frame) noexcept;
}   // namespace Dorn
