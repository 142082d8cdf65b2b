#pragma once
// The real-time synthesizer: built from a timbre model, it turns one feature row, a pitch and the
// user's controls into one frame of samples per call on the audio thread. The signal model drives
// harmonic oscillators per sample and, once per hop, the frame conditioning step (networks fed by
// their own measured output, shaped noise, phased harmonics), overlap-added into two output rings.
// Creation refuses every model whose sizes the frame step could not run; the step checks nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/realtime/FrameConditioning.h"
#include "synthlib/realtime/GaussianNoise.h"
#include "synthlib/realtime/OutputAnalysis.h"
#include "synthlib/realtime/SignalBanks.h"
#include "synthlib/realtime/VocoderStream.h"
#include "synthlib/realtime/TriangularFilterbank.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
inline constexpr int32_t kOutputRingSize = 1048576;            ///< the most samples an output ring holds
inline constexpr int32_t kOutputBufferHalf = 256;              ///< the noise part starts here in the frame buffer
inline constexpr int32_t kMaxSynthHop = 256;

/** Ring of the feature rows given to the synthesizer, read back lookaheadFrames rows later. */
struct FeatureDelayRing
{
    int32_t width = 0;
    int32_t stride = 0;
    uint32_t writeCount = 0;
    int32_t rows = 0;
    int32_t mask = 0;
    float* rowData = nullptr;   ///< rows x stride floats from the synthesizer's arena
};

/** The signal-model part of a synthesizer (vocoder kind 0). */
struct RealtimeSignalState
{
    int32_t excitationMode = 0;
    ConditioningState conditioning;
    HarmonicBank harmonicBank;
    SubharmonicBank subharmonicBank;
    bool subharmonicActive = false;
    std::vector<float> pitchRing;   ///< pitch in cents per output sample
    int32_t pitchRingSize = 0;
    int32_t pitchRingMask = 0;
    std::vector<float> delayedFeatures;
    std::vector<float> previousBandLevels;
    std::vector<float> bandLevels;
    std::vector<float> harmonicFrame;
    std::vector<float> noiseFrame;
    std::vector<float> futurePitches;
    std::vector<float> pastPitches;
    std::vector<float> synthesisWindow;
    OlaStream harmonicStream;
    OlaStream noiseStream;
    OlaStream windowPowerStream;
    FeatureDelayRing featureDelay;
    int32_t hop = 0;
    float sampleRate = 0.0f;
    uint32_t sampleCount = 0;
    uint32_t frameCount = 0;
    uint32_t hopPhase = 0;   ///< samples since the last hop block, 0 .. hop - 1
    int32_t lookaheadFrames = 0;
    int32_t lookaheadSamples = 0;
    int32_t frameBufferLength = 0;
    int32_t futureCount = 0;
    int32_t pastCount = 0;
    int32_t harmonicCount = 0;
    float conditioningScalar = 0.0f;
    GaussianNoiseState pitchJitter {};
    std::vector<AnalysisConfig> analysisConfigs;
    std::vector<float> harmonicOut;   ///< outRingSize samples, indexed by output position AND outRingMask
    std::vector<float> noiseOut;
    int32_t outRingSize = 0;
    int32_t outRingMask = 0;
    OutputAnalysis outputAnalysis;         ///< the further analysis settings, measured from the output
    std::vector<float> secondaryScratch;   ///< the priming's secondary output
};

/** The neural-vocoder part of a synthesizer (vocoder kinds other than 0): the stream from the timbre
    model's frame networks through the vocoder model's generator. Empty on the signal path. */
struct RealtimeVocoderState
{
    VocoderStream stream;
};

/** Sizes a synthesizer made from a model would have (filled by RealtimeSynthRefusal). */
struct RealtimeSynthGeometry
{
    int32_t hop = 0;
    float sampleRate = 0.0f;
    int32_t frameBufferLength = 0;
    int32_t lookaheadFrames = 0;
    int32_t lookaheadSamples = 0;
    int32_t pitchRingSize = 0;
    int32_t featureCount = 0;
    int32_t bandLevelWidth = 0;   ///< max (main network input width, sum of the analysis band counts)
    int32_t mainLatency = 0;
    int32_t preLatency = 0;
    int32_t primingSteps = 0;
    int32_t outRingSize = 0;   ///< a power of two: what the step reads back of its output rings
    int32_t bankRows = 0;      ///< a power of two: the oscillator rows the frames read back
};

/** Why the signal-model frame step could not run a synthesizer made from this model (a short
    text), or null when it can; fills geometry when given and the model is accepted. */
const char* RealtimeSynthRefusal (const TimbreModel& model, RealtimeSynthGeometry* geometry = nullptr) noexcept;

/** How an owner other than this synthesizer runs the signal path: the alternate engine conditions
    without the model's pitch context terms and envelope ranges and with an output period of 1 (then
    the conditioning vector need only hold what is written into it), and its oscillator rows lead the
    frame's sample index by `lead` samples in a bank of `bankRows` rows. */
struct SignalPathUse
{
    bool modelContext = true;   ///< true: this synthesizer (lead and rows from its look-ahead)
    int64_t lead = 0;
    int64_t bankRows = 0;
};

/** Why a filterbank of this configuration could not be applied to a half spectrum (edges that do not
    ascend, or a first edge below 0 Hz), or null. */
const char* FilterbankRefusal (const AnalysisConfig& config) noexcept;

/** RealtimeSynthRefusal for another owner of the signal path. */
const char* SignalPathRefusal (const TimbreModel& model, const SignalPathUse& use,
                               RealtimeSynthGeometry* geometry = nullptr) noexcept;

/** The conditioning set-up a synthesizer makes from a timbre model. */
ConditioningSetup ConditioningSetupFor (const TimbreModel& model, int32_t featureCount, Arena& arena,
                                        int32_t kernelLevel);

struct RealtimeSynthOptions
{
    int32_t kernelLevel = -1;   ///< -1: the processor's best level; else 0, 1 or 3 (tests, benchmarks)
    int32_t outRingSize = 0;    ///< 0: the rings the step reads back; else this power of two (tests)
    int32_t bankRows = 0;       ///< 0: the oscillator rows the frames read back; else this power of two (tests)
};

/** RealtimeSynthCreate with options; whyNot receives the reason when the answer is null. */
RealtimeSynth* RealtimeSynthCreateWith (const TimbreModel* timbre, VocoderModel* const* vocoderHandle,
                                        const RealtimeSynthFrame* initial, const RealtimeSynthOptions& options,
                                        std::string* whyNot) noexcept;

/** The two halves of the teardown; harmless on empty parts. */
void RealtimeSynthReleaseVocoderState (RealtimeVocoderState& vocoder) noexcept;
void RealtimeSynthReleaseSignalState (RealtimeSignalState& signal) noexcept;

/** Test hook: puts the sample and frame counters (and the overlap-add positions that follow the
    frame counter) where a long session would have them. Call before the first frame. */
void RealtimeSynthSetCountersForTesting (RealtimeSynth& synth, uint32_t sampleCount, uint32_t frameCount) noexcept;
}   // namespace Dorn

/** The flat interface's synthesizer handle. */
struct RealtimeSynth
{
    Dorn::Arena arena;
    const TimbreModel* timbre = nullptr;
    Dorn::RealtimeSignalState signal;
    Dorn::RealtimeVocoderState vocoder;
    std::vector<float> storedRow;   ///< the last frame's row (feature width + 7 floats)
    float storedPitch = 0.0f;
    float storedPower = 0.0f;
    int32_t storedGroup = 0;
    int32_t latency = 0;
};
