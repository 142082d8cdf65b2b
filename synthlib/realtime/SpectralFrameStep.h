#pragma once
// One synthesis frame of the signal model: decodes the frame network's output slice into a
// periodic and an aperiodic envelope on a perceptual band axis (with peak suppression above
// 1.5 kHz), derives harmonic amplitudes and per-bin levels, renders shaped noise and a sum of
// harmonics, guards the level, gives the harmonic frame its output phase and measures the result
// for the next frame's network input. Runs on the audio thread; allocates nothing.
#include <cstdint>
#include <vector>

#include "synthlib/core/AlignedBuffer.h"
#include "synthlib/core/KernelTable.h"
#include "synthlib/models/AnalysisConfig.h"
#include "synthlib/models/SignalModelConfig.h"
#include "synthlib/realtime/FftPlanSet.h"
#include "synthlib/realtime/GaussianNoise.h"
#include "synthlib/realtime/SignalBanks.h"
#include "synthlib/realtime/TriangularFilterbank.h"

namespace Dorn
{
inline constexpr int32_t kPhaseBins = 257;        ///< bins of the 512-point phase grid
inline constexpr int32_t kPhaseFftLength = 512;   ///< the rotation block
inline constexpr float kSmallestNormal = 1.17549435e-38f;
inline constexpr float kSilenceDb = -140.0f;

/** The envelope band axis: the frequency scale of the signal-model settings and the two ends
    used when an envelope is read (a negative configured edge stands for 0 Hz or half the rate). */
struct EnvelopeAxis
{
    int32_t scale = 1;   ///< 1 HTK mel, 2 all-pass warped, other Slaney mel
    float warp = 0.0f;
    float sampleRate = 0.0f;
    float low = 0.0f;    ///< scale value of the lower sampling edge
    float high = 0.0f;   ///< scale value of the upper sampling edge
};

/** Frequency in Hz to the envelope scale. */
float EnvelopeScale (const EnvelopeAxis& axis, float hz) noexcept;

/** Frequency warped by the all-pass of coefficient -shift (the formant shift of the synthesis). */
float FormantWarp (float hz, float shift, float sampleRate) noexcept;

/** Reads a guarded envelope of `bands` bands at scale value s: linear (interpolation 0) or
    four-point, the latter limited to max(p1, p2) + limitDb. The position is clamped to the axis;
    a position that is not a number reads band 0. */
float EnvelopeRead (const float* guarded, int32_t bands, const EnvelopeAxis& axis, float s, int32_t interpolation,
                    float limitDb) noexcept;

/** out[i] = EnvelopeRead (guarded, bands, axis, s[i], interpolation, limitDb) for i < count, bit for bit,
    four positions at a time. */
void EnvelopeReadMany (const float* guarded, int32_t bands, const EnvelopeAxis& axis, const float* s, int32_t count,
                       int32_t interpolation, float limitDb, float* out) noexcept;

/** Fundamental frequency of a pitch in cents relative to 440 Hz, bounded to 1 Hz .. half the
    sample rate so that every index derived from it stays inside its table. */
float BoundedF0 (float cents, float sampleRate) noexcept;

struct SpectralFrameState
{
    SignalModelConfig config;
    EnvelopeAxis axis;
    float sPeakLow = 0.0f;    ///< scale value of 1.5 kHz
    float sPeakHigh = 0.0f;   ///< scale value of 4 kHz
    float sBandLow = 0.0f;    ///< configured edges on the scale, as the peak passes use them
    float sBandHigh = 0.0f;
    int32_t aperiodicOffset = 0;   ///< where the aperiodic values start in the network slice
    int32_t frameLength = 0;       ///< L: the synthesizer's frame buffer length
    float sampleRate = 0.0f;
    int32_t hop = 0;

    // envelope decoding
    std::vector<float> periodicLevels;     ///< N + 3, guarded
    std::vector<float> periodicSnapshot;   ///< N + 3
    std::vector<float> peakMarks;          ///< N + 3
    std::vector<float> aperiodicLevels;    ///< M + 3, guarded
    float phaseAngles[7] = {};
    float groupDelays[7] = {};
    AlignedBuffer<float> harmonicAmplitudes;   ///< H padded to a multiple of 8
    int32_t harmonicCount = 0;
    std::vector<float> periodicBinLevels;     ///< Nn / 2 + 1
    std::vector<float> aperiodicBinLevels;    ///< Nn / 2 + 1
    std::vector<float> aperiodicBinOffsets;   ///< Nn / 2 + 1
    std::vector<float> binScales;             ///< Nn / 2 + 1: each bin's warped place on the envelope scale
    uint32_t binScalesShiftBits = 0;          ///< the formant shift binScales hold, as its bit pattern
    bool binScalesHeld = false;               ///< false until the first bin envelopes after setup

    // rendering and measurement
    FftPlanSet fftTable;   ///< borrows the timbre model's plans; its work buffer serves Nn and Na
    std::vector<float> fftScratch;
    KernelTable kernels;
    GaussianNoiseSource noiseSource {};
    std::vector<float> noiseBuffer;
    std::vector<float> noiseFrameBuffer;      ///< L
    std::vector<float> harmonicFrameBuffer;   ///< L
    std::vector<float> levelWindow;           ///< Hann of L for the harmonic level
    std::vector<std::vector<float>> analysisWindows;
    std::vector<TriangularFilterbank> analysisFilterbanks;
    std::vector<float> measureSpectrum;   ///< Na / 2 + 1
    std::vector<float> measureLevels;     ///< Na / 2 + 1

    // output phase
    FftPlanSet phaseFft;                 ///< own plan of 512 points
    std::vector<float> smoothedLevels;   ///< 257
    std::vector<float> outputPhase;      ///< 257
    std::vector<float> phaseEnvelope;    ///< 257: the phase-model form's envelope, kept between frames
    std::vector<float> phaseScales;      ///< 257: the grid's warped places on the envelope scale
    uint32_t phaseScalesShiftBits = 0;   ///< the formant shift phaseScales hold, as its bit pattern
    bool phaseScalesHeld = false;        ///< false until the first phase-model frame after setup
    std::vector<float> phaseSmoothing;   ///< the phase-model form's 2r + 1 smoothing weights
    std::vector<float> phaseTapValues;   ///< 257 + 2r + 7: what the taps read at places -r .. 256 + r, and lanes
    std::vector<float> phaseAxis;        ///< 257 positions of the bins on the four-point phase axis
    float quarterWave[257] = {};
};

/** Everything the set-up reads. */
struct SpectralFrameSetup
{
    const SignalModelConfig* config = nullptr;
    const std::vector<AnalysisConfig>* analysisConfigs = nullptr;
    int32_t harmonicCount = 0;
    FftPlanTable* sharedFft = nullptr;
    int32_t kernelLevel = -1;   ///< -1: chosen by the processor
};

/** Fills the quarter-wave table cos(i pi / 512), i = 0..256. */
void QuarterWaveFill (float* table) noexcept;

/** Sizes and zeroes every buffer, builds windows, filterbanks and the 512-point plans. Throws on
    failure (allocation, plan or filterbank errors); the state may then be partly built and must
    be released. */
void SpectralFrameStateSetup (SpectralFrameState& state, const SpectralFrameSetup& setup);

/** Frees every heap part; harmless on a state that was never set up. */
void SpectralFrameStateRelease (SpectralFrameState& state) noexcept;

/** One frame: decodes networkSlice, renders into harmonicOut and noiseOut (L values each, centred
    on sampleIndex), writes the harmonic frame's level to levelOut when given, and measures the
    frame with the first analysis configuration into analysisOut. Harmonics 1 .. harmonicCount - 1
    are rendered. */
void SpectralFrameStep (SpectralFrameState& state, const float* networkSlice, int32_t harmonicCount,
                        uint32_t sampleIndex, float* analysisOut, const HarmonicBank& bank, float pitch,
                        float formantShift, float analysisDither, float* harmonicOut, float* noiseOut,
                        float* levelOut) noexcept;

// The stages of the step, exposed so each can be checked on a hand-made slice.

/** Envelope decoding: periodic and aperiodic levels with peak suppression and guards, and the
    four-point phase model. */
void SpectralDecodeEnvelopes (SpectralFrameState& state, const float* networkSlice) noexcept;

/** Harmonic amplitudes of harmonics 1 .. H - 1 up to the first whose warped frequency passes half
    the rate; the entries from that harmonic on are cleared. */
void SpectralHarmonicAmplitudes (SpectralFrameState& state, float f0, float formantShift) noexcept;

/** Both envelopes sampled on the bins of the noise FFT. */
void SpectralBinEnvelopes (SpectralFrameState& state, float f0, float formantShift) noexcept;

/** Noise frame from white noise shaped by the aperiodic bin levels. */
void SpectralRenderNoise (SpectralFrameState& state) noexcept;

/** Harmonic frame from the bank's cosine rows and the harmonic amplitudes. */
void SpectralRenderHarmonics (SpectralFrameState& state, const HarmonicBank& bank, uint32_t sampleIndex,
                              float f0) noexcept;

/** Measures the written frame pair with the first analysis setting (window, FFT, unwarp by the
    formant shift, filterbank or per-bin levels) into analysisOut. */
void SpectralMeasure (SpectralFrameState& state, const float* harmonicOut, const float* noiseOut, float dither,
                      float formantShift, float* analysisOut) noexcept;

/** Lowers or silences a frame pair whose mean power is too high; answers the level in dB. */
float SpectralLevelGuard (float* harmonic, float* noise, int32_t length) noexcept;
}   // namespace Dorn
