#pragma once
// The voice converter: the library's second real-time engine. Per input sample it estimates the voice's
// fundamental (the fixed-point tracker, or an auxiliary model's pitch network once per pitch hop),
// keeps a history of analysed, held and sung pitches, and drives the oscillator banks at the sung
// pitch; once per hop it measures the input's band levels and loudness, turns the last band-level rows
// into one timbre feature row through the model's input encoder, and renders a frame with the first
// synthesizer's conditioning step and overlap-add, or with the neural-vocoder stream for a model that
// needs one.
// Creation refuses every model and set-up whose sizes the steps could not run; the steps check nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "synthlib/core/Arena.h"
#include "synthlib/core/AuxNetworkModel.h"
#include "synthlib/core/NetworkStep.h"
#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/models/TimbreModel.h"
#include "synthlib/realtime/AltPitchTracker.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/realtime/FrameConditioning.h"
#include "synthlib/realtime/OutputAnalysis.h"
#include "synthlib/realtime/RealtimeSynth.h"
#include "synthlib/realtime/SignalBanks.h"
#include "synthlib/realtime/TriangularFilterbank.h"
#include "synthlib/realtime/VocoderStream.h"
#include "synthlib/synthlib.h"

namespace Dorn
{
inline constexpr int32_t kAltPitchHistorySize = 32768;
inline constexpr int32_t kAltMaxHop = 256;   ///< samples a frame record carries
inline constexpr int32_t kLoudnessLength = 1024;

/** One position of the pitch history, in Hz: the analysis result written there (0, or at most 0.1,
    when unvoiced), the pitch sung there, and the analysed pitch with unvoiced stretches holding the
    last voiced value. */
struct PitchHistoryEntry
{
    float analysed;
    float synthesis;
    float held;
};

/** What a step reports: analysed F0 (Hz, at most 0.1 when unvoiced), synthesis F0 (Hz), input
    loudness (-1..1) and the power handed on. */
struct AltStepReport
{
    float analysedF0;
    float synthesisF0;
    float loudness;
    float power;
};

/** The input's band-level analysis: window, sample ring, magnitudes and a ring of band-level rows. */
struct AltAnalysisRecord
{
    FftPlanSet fft;                    ///< borrows the timbre model's plan table
    TriangularFilterbank filterbank;   ///< of the model's input analysis setting
    std::vector<float> window;         ///< windowLength values summing to 2
    std::vector<float> sampleRing;
    std::vector<float> spectrum;   ///< windowLength / 2 + 1 magnitudes
    uint32_t sampleRingSize = 0;
    uint32_t sampleRingMask = 0;
    uint32_t sampleRingWrite = 0;
    int32_t extraContextFrames = 0;     ///< C1: counted only in the delays
    int32_t encoderContextFrames = 0;   ///< C2: rows given to the encoder
    int32_t bandCount = 0;
    int32_t bandStride = 0;
    uint32_t rowWrite = 0;
    int32_t rowCount = 0;
    int32_t rowMask = 0;
    float* rows = nullptr;   ///< rowCount x bandStride floats from the arena
};

/** The controls of the last step whose values were finite: a step takes a non-finite control as the
    last finite one. */
struct AltFiniteControls
{
    float pitch = 0.0f;
    float voicingThreshold = 0.5f;
    float inputGain = 1.0f;
    float power = 0.0f;
    float formant = 0.0f;
    float lowerPitchBound = -4800.0f;
    float upperPitchBound = 3600.0f;
};

/** Everything the per-sample step reads and writes (see the header comment). */
struct AltSynthEngine
{
    // pitch analysis: the tracker, or the pitch network
    AltPitchTracker* pitchTracker = nullptr;   ///< owned
    const Network* pitchNetwork = nullptr;     ///< the auxiliary model's (borrowed)
    NetworkState pitchNetworkState {};
    float pitchLowCents = 0.0f;    ///< cents (relative to 440 Hz) of the network's first output at -1
    float pitchHighCents = 0.0f;   ///< and at +1
    std::vector<AnalysisConfig> pitchAnalysisConfigs;
    std::vector<TensorPair> pitchBandRanges;   ///< per setting: the band levels that map to -1 and +1
    std::vector<std::vector<float>> pitchWindows;
    std::vector<TriangularFilterbank> pitchFilterbanks;
    FftPlanSet pitchFft;   ///< borrows the timbre model's plan table
    std::vector<float> pitchSpectrum;
    std::vector<float> pitchNetworkInput;
    std::vector<float> pitchNetworkHidden;
    std::vector<float> pitchNetworkOutput;
    std::vector<float> pitchInputRing;
    uint32_t pitchInputMask = 0;
    uint32_t pitchInputWrite = 0;
    int32_t pitchInterval = 0;   ///< samples between two network runs
    int32_t pitchCountdown = 0;
    float pitchNetworkF0 = 0.0f;
    float pitchNetworkVoicing = 0.0f;
    int32_t pitchNetworkDelay = 0;

    // pitch history
    std::vector<PitchHistoryEntry> pitchHistory;
    int32_t pitchHistorySize = 0;
    int32_t pitchHistoryMask = 0;

    // input analysis
    AltAnalysisRecord inputAnalysis;

    // input loudness and encoder
    float inputRate = 0.0f;
    int32_t inputHop = 0;
    FftPlanSet loudnessFft;   ///< borrows the timbre model's plan table
    std::vector<float> loudnessWindow;
    std::vector<float> loudnessRing;
    uint32_t loudnessRingSize = 0;
    uint32_t loudnessRingMask = 0;
    uint32_t loudnessRingWrite = 0;
    std::vector<float> loudnessWeights;   ///< 513 A-weighting power factors
    std::vector<float> loudnessHistory;
    uint32_t loudnessHistoryMask = 0;
    uint32_t loudnessHistoryWrite = 0;
    int32_t loudnessHistoryDelay = 0;
    std::vector<float> encoderFrames;   ///< C2 rows of bandCount levels, oldest first
    std::vector<float> encoderOutput;   ///< the feature row of the current hop (feature width)
    int32_t loudnessDelayFrames = 0;
    int32_t loudnessDelayMask = 0;
    std::vector<float> loudnessDelay;
    int32_t reportDelayFrames = 0;
    int32_t reportDelayMask = 0;
    std::vector<AltStepReport> reportRing;
    AltStepReport report {};
    AnalysisConfig encoderConfig;
    const Network* encoderNetwork = nullptr;
    NetworkState encoderState {};
    std::vector<float> encoderLow;
    std::vector<float> encoderHigh;
    std::vector<float> encoderInput;
    std::vector<float> encoderHidden;
    int32_t encoderFrameCount = 0;

    // synthesis
    ConditioningState conditioning;
    int32_t harmonicLead = 0;
    HarmonicBank harmonicBank;
    SubharmonicBank subharmonicBank;
    std::vector<float> measuredBands;
    std::vector<float> analysisBands;
    std::vector<float> harmonicFrame;
    std::vector<float> noiseFrame;
    std::vector<float> synthesisWindow;
    OlaStream harmonicStream;
    OlaStream noiseStream;
    OlaStream windowPowerStream;
    int32_t harmonicCount = 0;
    int32_t hop = 0;
    int32_t analysisInterval = 0;
    int32_t pitchDelay = 0;
    int32_t featureDelay = 0;
    int32_t encoderDelay = 0;
    uint32_t sampleCounter = 0;
    uint32_t frameCounter = 0;
    uint32_t hopPhase = 0;   ///< samples since the last frame, 0 .. hop - 1
    float heldF0 = 220.0f;
    int32_t outputRate = 0;
    int32_t frameBufferLength = 0;
    std::vector<AnalysisConfig> analysisConfigs;
    std::vector<float> harmonicOut;
    std::vector<float> noiseOut;
    int32_t outRingSize = 0;
    int32_t outRingMask = 0;
    OutputAnalysis outputAnalysis;   ///< the further analysis settings (two or more settings)
    std::vector<float> inputDelayRing;
    int32_t inputDelaySize = 0;
    int32_t inputDelayMask = 0;
    int32_t inputDelay = 0;
    int32_t inputDelayWrite = 0;
    VocoderStream* vocoderPart = nullptr;   ///< the object's vocoder stream (models that need one)

    // derived at creation
    uint32_t synthesisDelay = 0;   ///< Ds: from an input sample to the frame position that sings it
    int32_t encoderFrameDelay = 0;
    int32_t mainFrameDelay = 0;   ///< the conditioning's main network plus its pre-network
    bool logSpectrum = false;     ///< the input analysis keeps per-bin levels (windowLength / 2 + 1 bands)
    AltFiniteControls finite;
};

struct AltRealtimeSynthOptions
{
    int32_t kernelLevel = -1;   ///< -1: the processor's best level; else 0, 1 or 3 (tests, benchmarks)
};

/** AltRealtimeSynthCreate with options; whyNot receives the reason when the answer is null. */
AltRealtimeSynth* AltRealtimeSynthCreateWith (const TimbreModel* timbre, const AltRealtimeSynthParams* params,
                                              const AltRealtimeSynthOptions& options, std::string* whyNot) noexcept;

/** One input sample through the engine: pitch analysis and history, the oscillators at the sung pitch,
    the frame work when a hop begins, one output sample of each part, and the report of the current hop. */
void AltRealtimeSynthStep (AltSynthEngine& engine, int32_t group, uint8_t followPitch, int32_t voicingMode,
                           uint8_t followLoudness, AltStepReport* report, float sample, float pitch,
                           float voicingThreshold, float inputGain, float power, float formant, float lowerPitchBound,
                           float upperPitchBound, float* harmonic, float* noise) noexcept;

/** Stages of the frame work (exposed for benchmarks): the band levels of the input's newest window
    into the next row of the ring and the encoder's context rows (oldest first) into its frame buffer;
    and the A-weighted loudness of the last 1024 input samples, in -1..1. */
void AltInputBandLevels (AltSynthEngine& engine) noexcept;
float AltInputLoudness (AltSynthEngine& engine) noexcept;

/** Seconds from an input sample to its rendition by the step. */
float AltRealtimeSynthLatencySeconds (const AltSynthEngine& engine) noexcept;

/** Test hook: puts the sample and frame counters (and the overlap-add positions that follow the
    frame counter) where a long session would have them. Call before the first sample. */
void AltRealtimeSynthSetCountersForTesting (AltRealtimeSynth& synth, uint32_t sampleCounter,
                                            uint32_t frameCounter) noexcept;
}   // namespace Dorn

/** The flat interface's engine handle. */
struct AltRealtimeSynth
{
    Dorn::Arena arena;
    const TimbreModel* timbre = nullptr;
    Dorn::VocoderStream vocoder;   ///< set up only for a model that needs a neural vocoder
    Dorn::AltSynthEngine engine;
    AltRealtimeSynthFrame storedFrame {};   ///< the block the next Process call renders
};
