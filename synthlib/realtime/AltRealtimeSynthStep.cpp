/*
 * Converts the input one sample at a time. AltRealtimeSynthStep updates the pitch history and
 * oscillator banks on each call, and at the first sample of a hop calls frameWork, which measures
 * the input, runs the encoder and renders H samples. These go to the output rings and are read
 * back one by one over the hop. Input enters the analysis rings last, so a hop sees only earlier
 * samples. State lives in AltSynthEngine, where each ring has its own delay. The two C entry
 * points loop over the step, one with a stored frame, the other with caller arrays.
 */
#include "synthlib/realtime/AltRealtimeSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "synthlib/core/FastActivations.h"
#include "synthlib/core/MathConstants.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/AltRealtimeSynthParts.h"
#include "synthlib/realtime/RealFft.h"

// The voice converter's step: per input sample the pitch analysis, history and oscillators; per hop the
// band levels, loudness, pitch network, timbre encoder and the frame's rendition.
namespace Dorn
{
namespace
{
using AltSynthParts::kLoudnessBins;
constexpr float kUnvoicedCents = -40000.0f;
constexpr float kSmallestNormalFloat = 1.17549435e-38f;

// Updates `last` only with finite values and then returns it, so an input of 0.5, NaN, 0.7 yields
// 0.5, 0.5, 0.7.
float finiteOr (float value, float& last) noexcept
{
    if (std::isfinite (value))
        last = value;
    return last;
}

/** The tracker's input: the sample times the gain at 16-bit full scale, saturated. */
int16_t trackerSample (float x, float gain) noexcept
{
    // An input of 0.5 at gain 1 gives 16383.5, which rounds away from zero to 16384. An input of
    // 2.0 saturates at 32767.
    const double v = std::round (static_cast<double> (x) * (static_cast<double> (gain) * 32767.0));
    // The negated comparison also catches a value that is not a number, which then becomes 0.
    // Converting such a value, or one out of range, to an integer would be undefined.
    if (! (v > -32768.0))
        return v < 0.0 ? int16_t (-32768) : int16_t (0);
    return v < 32767.0 ? static_cast<int16_t> (v) : int16_t (32767);
}
}   // namespace

// Measures the newest N input samples as one row of band levels, stores it in the row ring, and
// then rebuilds the encoder's context from the last C2 rows. It must run once per hop, since each
// call moves the row ring on by one.
void AltInputBandLevels (AltSynthEngine& e) noexcept
{
    AltAnalysisRecord& a = e.inputAnalysis;
    const int32_t N = int32_t (a.window.size());
    float* x = a.fft.work.data();
    // The subtraction may wrap below zero; the mask still finds the right slot. With 10 samples
    // written, N = 1024 and a ring of 2048, reading starts at slot 1034, which is still zero.
    const uint32_t first = a.sampleRingWrite - uint32_t (N);
    for (int32_t k = 0; k < N; ++k)
        x[k] = a.sampleRing[(first + uint32_t (k)) & a.sampleRingMask] * a.window[size_t (k)];
    RealFft (*a.fft.table, a.fft.work, uint32_t (N), 0);
    float* mag = a.spectrum.data();
    // The transform leaves its result in the work buffer as pairs of real and imaginary parts, so
    // the loop reads N + 2 floats for N / 2 + 1 bins.
    for (int32_t k = 0; k <= N / 2; ++k)
        mag[k] = std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);

    const int32_t B = a.bandCount;
    float* row = a.rows + int64_t (a.rowWrite & uint32_t (a.rowMask)) * a.bandStride;
    if (e.logSpectrum)
    {
        // Here the bands are the spectrum's own bins, so B must not exceed N / 2 + 1. Adding the
        // floor to the magnitude keeps the logarithm finite: with a floor of -100 dB, a silent bin
        // gives 20 * log10 (1e-5) = -100.
        const float floor = std::pow (10.0f, e.encoderConfig.floorDb / 20.0f);
        for (int32_t b = 0; b < B; ++b)
            row[b] = 20.0f * std::log10 (mag[b] + floor);
    }
    else
    {
        TriangularFilterbankApply (a.filterbank, mag, row, false);
    }
    // Levels that are not finite read as silence; the rows are copied from here only.
    for (int32_t b = 0; b < B; ++b)
        if (! std::isfinite (row[b]))
            row[b] = -140.0f;

    const int32_t C2 = a.encoderContextFrames;
    // Copies the rows oldest first. With C2 = 3, j = 1 puts the row just measured in place 2 and j
    // = 3 puts the one from two hops ago in place 0. The write counter may move on only after this
    // loop, because the offsets count from the current row.
    for (int32_t j = 1; j <= C2; ++j)
    {
        const float* from = a.rows + int64_t ((a.rowWrite - uint32_t (j) + 1u) & uint32_t (a.rowMask)) * a.bandStride;
        std::memcpy (e.encoderFrames.data() + int64_t (C2 - j) * B, from, size_t (B) * sizeof (float));
    }
    ++a.rowWrite;
}

// Gives the A-weighted loudness of the last 1024 input samples on a scale from -1 to 1. Weighted
// bin powers are summed, turned into dB and mapped linearly.
float AltInputLoudness (AltSynthEngine& e) noexcept
{
    float* x = e.loudnessFft.work.data();
    const uint32_t first = e.loudnessRingWrite - uint32_t (kLoudnessLength);
    for (int32_t k = 0; k < kLoudnessLength; ++k)
        x[k] = e.loudnessRing[(first + uint32_t (k)) & e.loudnessRingMask] * e.loudnessWindow[size_t (k)];
    RealFft (*e.loudnessFft.table, e.loudnessFft.work, uint32_t (kLoudnessLength), 0);
    float E = 0.0f;
    for (int32_t k = 0; k < kLoudnessBins; ++k)
    {
        const float re = x[2 * k], im = x[2 * k + 1];
        // The transform holds only half of a symmetric spectrum. Bins 1 to 511 stand for two bins
        // each, while bin 0 and bin 512 have no mirror image.
        const float c = k == 0 || k == kLoudnessBins - 1 ? 1.0f : 2.0f;
        // An infinite bin is added as infinity directly, because multiplying it by a weight of
        // zero would give a value that is not a number.
        E += std::isinf (re) || std::isinf (im) ? HUGE_VALF : c * e.loudnessWeights[size_t (k)] * (re * re + im * im);
    }
    E = E / 1024.0f;
    if (E < kSmallestNormalFloat)
        return -1.0f;   // -11.84326 clamped
    // The dB value, less 6, maps -60 to -1, -30 to 0 and 0 to 1. For E = 0.001 it is -36, which
    // gives -0.2.
    const float level = ((10.0f * std::log10 (E) - 6.0f + 60.0f) * 2.0f) / 60.0f - 1.0f;
    // A transform that overflowed reads as full scale.
    return std::isnan (level) ? 1.0f : std::clamp (level, -1.0f, 1.0f);
}

namespace
{
/** One run of the pitch network over the last windows of its input ring: its F0 estimate and the
    voicing probability. */
void runPitchNetwork (AltSynthEngine& e) noexcept
{
    // The band levels of the settings lie one after another in the network input. With 80 and 40
    // bands, the second setting fills places 80 to 119.
    float* in = e.pitchNetworkInput.data();
    int32_t offset = 0;
    for (size_t k = 0; k < e.pitchAnalysisConfigs.size(); ++k)
    {
        const AnalysisConfig& c = e.pitchAnalysisConfigs[k];
        const int32_t w = c.windowLength, L = c.fftSize;
        float* x = e.pitchFft.work.data();
        const float* window = e.pitchWindows[k].data();
        // The step puts the current sample into this ring after the run, so the newest sample seen
        // here is the one before it.
        const uint32_t first = e.pitchInputWrite - uint32_t (w);
        for (int32_t i = 0; i < w; ++i)
            x[i] = e.pitchInputRing[(first + uint32_t (i)) & e.pitchInputMask] * window[i];
        // Pads the window up to the transform length, which must not be shorter than the window.
        // It also clears what the previous transform left in the shared work buffer.
        std::fill (x + w, x + L, 0.0f);
        RealFft (*e.pitchFft.table, e.pitchFft.work, uint32_t (L), 0);
        float* mag = e.pitchSpectrum.data();
        for (int32_t i = 0; i <= L / 2; ++i)
            mag[i] = std::hypot (x[2 * i], x[2 * i + 1]);
        TriangularFilterbankApply (e.pitchFilterbanks[k], mag, in + offset, false);
        // Scales each band so that its low bound becomes -1 and its high bound 1. Levels outside
        // the range are not clamped.
        const float* lo = e.pitchBandRanges[k].first.data();
        const float* hi = e.pitchBandRanges[k].second.data();
        for (int32_t b = 0; b < c.bandCount; ++b)
            in[offset + b] = 2.0f * (in[offset + b] - lo[b]) / (hi[b] - lo[b]) - 1.0f;
        offset += c.bandCount;
    }
    const Network& net = *e.pitchNetwork;
    NetworkStep (net, e.pitchNetworkState, in, nullptr, e.pitchNetworkHidden.data(), 0);
    NetworkOutputStep (net, e.pitchNetworkState, e.pitchNetworkHidden.data(), e.pitchNetworkOutput.data());
    const float y0 = e.pitchNetworkOutput[0];
    // Maps the output from -1 .. 1 onto the low and high cents, measured from 440 Hz. With bounds
    // of -2400 and 2400, an output of 0.5 gives 1200 cents, which is 880 Hz.
    const float cents = (y0 + 1.0f) * ((e.pitchHighCents - e.pitchLowCents) * 0.5f) + e.pitchLowCents;
    e.pitchNetworkF0 = 440.0f * std::exp2 (cents / 1200.0f);
    // A network with a single output has no voicing value and counts as fully voiced.
    e.pitchNetworkVoicing = e.pitchNetworkOutput.size() < 2 ? 1.0f : fastSigmoid (e.pitchNetworkOutput[1]);
}

/** The frame work of a hop (the frame's first sample is n). */
void frameWork (AltSynthEngine& e, uint32_t n, int32_t group, uint8_t followLoudness, float& power, float formant,
                float lower, float upper) noexcept
{
    const uint32_t f = e.frameCounter;
    const int32_t H = e.hop;

    // 8, 9: input band levels and the encoder's context
    AltInputBandLevels (e);

    // 10, 11: loudness, through the two delays that line it up with the feature row and the pitch
    const float level = AltInputLoudness (e);
    // The new level is written before the delayed one is read, so a delay of 0 returns the level
    // just measured.
    const uint32_t w = e.loudnessHistoryWrite;
    e.loudnessHistory[w & e.loudnessHistoryMask] = level;
    const float fromA = e.loudnessHistory[(w - uint32_t (e.loudnessHistoryDelay)) & e.loudnessHistoryMask];
    e.loudnessHistoryWrite = w + 1;
    const uint32_t maskB = uint32_t (e.loudnessDelayMask);
    // Read before the write below: when the ring is exactly as long as the delay, both use the
    // same slot.
    const float L = e.loudnessDelay[(f - uint32_t (e.loudnessDelayFrames)) & maskB];
    e.loudnessDelay[f & maskB] = fromA;
    // `power` refers to the step's own copy of the control, so the added loudness lasts for this
    // hop only and does not build up.
    if (followLoudness)
        power = power + L;

    // 12: the frame's pitch and the report
    const PitchHistoryEntry& ep = e.pitchHistory[(n - e.synthesisDelay) & uint32_t (e.pitchHistoryMask)];
    // Cents relative to 440 Hz: 880 Hz gives 1200 and 220 Hz gives -1200. A pitch below 0.1 Hz, or
    // one that is not a number, also gives -1200, so no logarithm of zero is taken.
    const float cents = ep.synthesis >= 0.1f ? std::log (ep.synthesis / 440.0f) * 1200.0f / 0.6931472f : -1200.0f;
    const uint32_t maskR = uint32_t (e.reportDelayMask);
    // The report handed out is the one stored reportDelayFrames hops ago, so that it matches the
    // audio now leaving. It is fetched first because the new entry may land in the same slot.
    e.report = e.reportRing[(f - uint32_t (e.reportDelayFrames)) & maskR];
    e.reportRing[f & maskR] = AltStepReport { ep.analysed, ep.synthesis, L, power };

    // 13: the encoder turns the context rows into this hop's feature row
    const int32_t B = e.inputAnalysis.bandCount, T = e.encoderFrameCount;
    // Same reordering and scaling as the priming in the set-up. The two must change together, or
    // the network would start from a state built on differently arranged input.
    float* in = e.encoderInput.data();
    const float* frames = e.encoderFrames.data();
    for (int32_t j = 0; j < B; ++j)
    {
        const float lo = e.encoderLow[size_t (j)], range = e.encoderHigh[size_t (j)] - lo;
        for (int32_t t = 0; t < T; ++t)
            in[j * T + t] = 2.0f * (frames[t * B + j] - lo) / range - 1.0f;
    }
    NetworkStep (*e.encoderNetwork, e.encoderState, in, nullptr, e.encoderHidden.data(), 0);
    NetworkOutputStep (*e.encoderNetwork, e.encoderState, e.encoderHidden.data(), e.encoderOutput.data());

    // 14: the neural vocoder renders the hop itself
    if (e.vocoderPart != nullptr)
    {
        // The hop is written straight to positions n - H to n - 1. The caller then reads n - H for
        // sample n, so with H = 320 and n = 640 the samples 320 to 639 are played during 640 to
        // 959. Noise stays zero on this path, and the frame counter must be advanced here because
        // of the early return.
        float* samples = e.harmonicFrame.data();
        VocoderStreamStep (*e.vocoderPart, e.encoderOutput.data(), group, samples, cents, power, formant, 0.0f);
        std::fill (e.noiseFrame.begin(), e.noiseFrame.end(), 0.0f);
        const uint32_t mask = uint32_t (e.outRingMask);
        for (int32_t k = 0; k < H; ++k)
        {
            const uint32_t at = (n - uint32_t (H) + uint32_t (k)) & mask;
            e.harmonicOut[at] = samples[k];
            e.noiseOut[at] = 0.0f;
        }
        e.frameCounter = f + 1;
        return;
    }

    // 15: conditioning, frame rendering and overlap-add
    ConditioningFrame fr;
    // The conditioning reads the levels kept from the previous hop and writes new ones to
    // analysisBands. The two buffers are separate, so its input is not overwritten while it runs.
    fr.measuredBands = e.measuredBands.data();
    fr.featureRow = e.encoderOutput.data();
    fr.analysisOut = e.analysisBands.data();
    fr.groupIndex = group;
    fr.pitch = cents;
    fr.powerOffset = power;
    fr.formantShift = formant;
    fr.pitchMin = lower;
    fr.pitchMax = upper;
    fr.harmonicCount = e.harmonicCount;
    // The same position at which the pitch was read from the history above, so the frame and its
    // pitch belong together.
    fr.sampleIndex = n - e.synthesisDelay;
    fr.harmonicBank = &e.harmonicBank;
    fr.synthesisOut = e.harmonicFrame.data();
    fr.synthesisOut2 = e.noiseFrame.data();
    fr.buildTail = true;
    fr.runOutput = true;
    FrameConditioningStep (e.conditioning, fr);
    // Feeds this frame's levels back as the next frame's input. The copy must come before the
    // output analysis below, which is handed the same buffer; afterwards it would wipe out what
    // that measured.
    std::copy (e.analysisBands.begin(), e.analysisBands.end(), e.measuredBands.begin());
    OlaStreamsStartFrame (e.harmonicStream, e.noiseStream, e.windowPowerStream, e.synthesisWindow.data(),
                          e.harmonicFrame.data(), e.noiseFrame.data(), e.frameBufferLength, H, f);
    // Delivers the same H positions, n - H to n - 1, that the neural path fills, so the step reads
    // both paths alike.
    OlaStreamsEmit (e.harmonicStream, e.noiseStream, e.windowPowerStream, e.harmonicOut.data(), e.noiseOut.data(),
                    uint32_t (e.outRingMask), n - uint32_t (H), H);

    // 16: band levels of the further settings, measured from the output
    if (e.outputAnalysis.settings >= 2)
        OutputAnalysisRun (e.outputAnalysis, e.harmonicOut.data(), e.noiseOut.data(), uint32_t (e.outRingMask),
                           n - 512u - 4u * uint32_t (H), 0.0f, e.measuredBands.data());

    e.frameCounter = f + 1;
}
}   // namespace

// Runs the converter for exactly one input sample, to be called in order without gaps. Pitch comes
// first because the oscillators need it, the oscillators come before the frame work that reads
// their banks, and the output is read after the frame work has filled it.
void AltRealtimeSynthStep (AltSynthEngine& e, int32_t group, uint8_t followPitch, int32_t voicingMode,
                           uint8_t followLoudness, AltStepReport* report, float x, float pitch, float voicingThreshold,
                           float inputGain, float power, float formant, float lowerPitchBound, float upperPitchBound,
                           float* harmonic, float* noise) noexcept
{
    AltFiniteControls& c = e.finite;
    pitch = finiteOr (pitch, c.pitch);
    voicingThreshold = finiteOr (voicingThreshold, c.voicingThreshold);
    inputGain = finiteOr (inputGain, c.inputGain);
    power = finiteOr (power, c.power);
    formant = finiteOr (formant, c.formant);
    lowerPitchBound = finiteOr (lowerPitchBound, c.lowerPitchBound);
    upperPitchBound = finiteOr (upperPitchBound, c.upperPitchBound);
    // A bad sample becomes silence and does not repeat the last one. Left in, it would spoil each
    // transform whose window covers it.
    if (! std::isfinite (x))
        x = 0.0f;
    // The counter wraps after 2^32 samples. Indices stay right across the wrap because the ring
    // sizes are powers of two.
    const uint32_t n = e.sampleCounter;

    // 1, 2: pitch analysis by the tracker or by the pitch network
    double F0;
    bool isNew;
    if (e.pitchTracker != nullptr)
    {
        const AltPitchEstimate estimate = AltPitchTrackerStep (*e.pitchTracker, trackerSample (x, inputGain));
        F0 = estimate.f0;
        isNew = estimate.isNew;
        // Mode 0 forces the tracker's pitch to zero, mode 1 leaves it as it is, and a negative
        // mode skips the multiplication.
        if (voicingMode >= 0)
            F0 = F0 * voicingMode;
    }
    else
    {
        // With an interval of 160 the network runs at samples 0, 160, 320 and so on. In between,
        // its last estimate is reused.
        isNew = e.pitchCountdown == 0;
        if (isNew)
        {
            runPitchNetwork (e);
            e.pitchCountdown = e.pitchInterval - 1;
        }
        else
        {
            --e.pitchCountdown;
        }
        F0 = e.pitchNetworkF0;
        e.pitchInputRing[e.pitchInputWrite & e.pitchInputMask] = x * inputGain;
        ++e.pitchInputWrite;
        // Mode 0 forces unvoiced and mode 1 voiced; other modes need a voicing value above the
        // threshold. The negated comparison makes a value that is not a number count as unvoiced.
        if (voicingMode == 0 || (voicingMode != 1 && ! (voicingThreshold < e.pitchNetworkVoicing)))
            F0 = 0.0;
    }

    // 3: pitch history, held through unvoiced stretches, interpolated between estimates
    PitchHistoryEntry* history = e.pitchHistory.data();
    const uint32_t hmask = uint32_t (e.pitchHistoryMask);
    const uint32_t a = n - uint32_t (e.pitchDelay);
    PitchHistoryEntry& at = history[a & hmask];
    at.analysed = static_cast<float> (F0);
    // Two pitches are kept for each position: `analysed` drops to zero in unvoiced stretches,
    // while `held` carries the last voiced value on so the oscillators have a pitch without gaps.
    if (F0 > 0.1)
    {
        at.held = static_cast<float> (F0);
        e.heldF0 = static_cast<float> (F0);
    }
    else
    {
        at.held = e.heldF0;
    }
    const int32_t Li = e.analysisInterval;
    // A new estimate redraws the Li entries before it as a straight line from the previous one.
    // With Li = 4 and held values of 200 and 220 they become 200, 205, 210 and 215, and the entry
    // at `a` keeps 220. An entry is thus final only once the next estimate has arrived. Entries
    // marked unvoiced keep an analysed pitch of 0.
    if (isNew && Li > 0)
    {
        const uint32_t from = a - uint32_t (Li);
        const float z0 = history[from & hmask].held, z1 = at.held;
        for (int32_t k = 0; k < Li; ++k)
        {
            PitchHistoryEntry& h = history[(from + uint32_t (k)) & hmask];
            const float u = static_cast<float> (k) / static_cast<float> (Li) * (z1 - z0) + z0;
            h.held = u;
            h.analysed = h.analysed >= 0.0f && std::fabs (h.analysed) >= 1e-6f ? u : 0.0f;
        }
    }

    // 4: the sung pitch at the oscillators' position
    const uint32_t s = n - e.synthesisDelay + uint32_t (e.harmonicLead);
    PitchHistoryEntry& sung = history[s & hmask];
    // `pitch` is a shift in cents, applied to the held input pitch or to a fixed 440 Hz. A shift
    // of 1200 gives 440 Hz for a held 220 Hz, and 880 Hz when the input is not followed.
    const float fs = std::exp2 (pitch / 1200.0f) * (followPitch ? sung.held : 440.0f);
    // Stored for frameWork, which reads the entry at n - synthesisDelay, harmonicLead samples
    // behind this one.
    sung.synthesis = fs;

    // 5: harmonic bank; no cosines for a pitch of 0 Hz or one that is not finite
    HarmonicBank& hb = e.harmonicBank;
    const float R = hb.sampleRate;
    const uint32_t row = s & uint32_t (hb.mask);
    // Counts groups of eight harmonics up to half the sample rate, plus one for the remainder,
    // with 24 as the limit. At 48000 Hz a pitch of 440 Hz has 54 harmonics below 24000 Hz; the
    // result is 7 groups, or 56 cosines.
    const float groupsF = R * 0.5f / fs * 0.125f + 1.0f;
    const int32_t groups =
        std::isfinite (fs) && std::isfinite (groupsF) ? (groupsF < 24.0f ? static_cast<int32_t> (groupsF) : 24) : 0;
    hb.kernels.harmonicCosines (hb.rowData + int64_t (row) * hb.stride, groups, static_cast<float> (hb.phase));
    // The phase is counted in cycles and kept in double precision, so rounding errors stay small
    // over long runs. A step that is not finite leaves it standing instead of spoiling it for
    // good.
    const double step = static_cast<double> (fs) / static_cast<double> (R);
    double phase = hb.phase + (std::isfinite (step) ? step : 0.0);
    if (phase > 1.0)
        phase -= std::floor (phase);
    hb.phase = phase;
    hb.phaseHistory[row] = static_cast<float> (phase * kTwoPiDouble);
    ++hb.samplesWritten;

    // 6: subharmonic bank
    SubharmonicBank& sb = e.subharmonicBank;
    float* subRow = sb.rowData + int64_t (s & uint32_t (sb.mask)) * sb.stride;
    // Each oscillator runs at the sung pitch divided by its own divisor, from firstDivisor to
    // lastDivisor inclusive: at 440 Hz, divisor 2 gives 220 Hz. Each keeps its own phase, so a
    // change of pitch makes no jump.
    for (int32_t k = 0; k <= sb.lastDivisor - sb.firstDivisor; ++k)
    {
        subRow[k] = std::cos (6.2831855f * static_cast<float> (sb.phases[size_t (k)]));
        const double inc =
            static_cast<double> (static_cast<float> (sung.synthesis / static_cast<float> (sb.firstDivisor + k)))
            / static_cast<double> (R);
        double p = sb.phases[size_t (k)] + (std::isfinite (inc) ? inc : 0.0);
        if (p >= 1.0)
            p -= std::floor (p);
        sb.phases[size_t (k)] = p;
    }
    ++sb.samplesWritten;

    // 7: the frame work at the first sample of every hop
    if (e.hopPhase == 0)
        frameWork (e, n, group, followLoudness, power, formant, lowerPitchBound, upperPitchBound);

    // 17: output, one hop behind
    const uint32_t out = (n - uint32_t (e.hop)) & uint32_t (e.outRingMask);
    *harmonic = e.harmonicOut[out];
    *noise = e.noiseOut[out];
    e.sampleCounter = n + 1;
    // Counted apart from sampleCounter, because a remainder of that counter would jump at its wrap
    // when the hop is not a power of two.
    e.hopPhase = e.hopPhase + 1 == uint32_t (e.hop) ? 0u : e.hopPhase + 1;

    // 18: the input, aligned with the pitch path, into the analysis and loudness rings
    float xd = x;
    if (e.inputDelay > 0)
    {
        const uint32_t w = uint32_t (e.inputDelayWrite);
        const uint32_t mask = uint32_t (e.inputDelayMask);
        // Reads before writing, since the ring may be exactly as long as the delay. Until
        // inputDelay samples have passed, the zeros from the set-up come out.
        xd = e.inputDelayRing[(w - uint32_t (e.inputDelay)) & mask];
        e.inputDelayRing[w & mask] = x;
        e.inputDelayWrite = int32_t (w + 1);
    }
    // Both rings receive the same delayed sample, so band levels and loudness describe the same
    // stretch of input. The input gain is not applied here; it affects the pitch analysis only.
    AltAnalysisRecord& ia = e.inputAnalysis;
    ia.sampleRing[ia.sampleRingWrite & ia.sampleRingMask] = xd;
    ++ia.sampleRingWrite;
    e.loudnessRing[e.loudnessRingWrite & e.loudnessRingMask] = xd;
    ++e.loudnessRingWrite;

    // 19
    *report = e.report;
}
}   // namespace Dorn

namespace
{
/** The stored frame keeps the last finite value of a control. */
void storeFrame (AltRealtimeSynthFrame& stored, const AltRealtimeSynthFrame& frame) noexcept
{
    // The old frame must be copied before the memcpy, as it supplies the values for controls that
    // arrive broken. Samples and integer settings are taken over unchanged.
    const AltRealtimeSynthFrame previous = stored;
    std::memcpy (&stored, &frame, sizeof (stored));
    const auto keep = [] (float& value, float last)
    {
        if (! std::isfinite (value))
            value = last;
    };
    keep (stored.pitch, previous.pitch);
    keep (stored.power, previous.power);
    keep (stored.formant, previous.formant);
    keep (stored.voicingThreshold, previous.voicingThreshold);
    keep (stored.inputGain, previous.inputGain);
}
}   // namespace

extern "C"
{
    // Renders the frame stored by the previous call and then stores the new one, so audio passed
    // in now is converted by the next call. The new frame contributes only its pitch, as the
    // target of the glide, and its formant. Both sample arrays of the output must hold one hop.
    int32_t AltRealtimeSynthProcess (AltRealtimeSynth* synth, const AltRealtimeSynthFrame* frame,
                                     AltRealtimeSynthOutput* output)
    {
        if (synth == nullptr || frame == nullptr || output == nullptr)
            return -1;
        Dorn::AltSynthEngine& e = synth->engine;
        // A reference, not a copy: the stored frame must stay unchanged until the loop is done.
        const AltRealtimeSynthFrame& S = synth->storedFrame;
        const int32_t H = e.hop;
        // The pitch moves from the stored frame's towards the new one; a new pitch that is not finite
        // keeps the stored one.
        const float target = std::isfinite (frame->pitch) ? frame->pitch : S.pitch;
        Dorn::AltStepReport report = e.report;
        for (int32_t i = 0; i < H; ++i)
        {
            // With H = 4, a stored pitch of 0 and a target of 100, the samples get 0, 25, 50 and
            // 75. The next call starts at 100, so the glide has no step at the frame border.
            const float pitch = static_cast<float> (i) / static_cast<float> (H) * (target - S.pitch) + S.pitch;
            Dorn::AltRealtimeSynthStep (e, S.group, S.followPitch, S.voicingMode, S.followLoudness, &report,
                                        S.samples[i], pitch, S.voicingThreshold, S.inputGain, S.power, frame->formant,
                                        -4800.0f, 3600.0f, &output->harmonic[i], &output->noise[i]);
        }
        // H steps in a row contain exactly one hop start, so the report comes from the frame work
        // done during this call.
        const float F0 = report.analysedF0;
        if (F0 >= 1e-6f)
        {
            // The factor 1.442695 is 1 / ln 2, which turns the natural logarithm into octaves: 440
            // Hz gives 0 cents and 220 Hz gives -1200.
            output->inputPitchCents = std::log (F0 / 440.0f) * 1.442695f * 1200.0f;
            output->voiced = 1.0f;
        }
        else
        {
            output->inputPitchCents = Dorn::kUnvoicedCents;
            output->voiced = 0.0f;
        }
        output->inputLoudness = report.loudness;
        storeFrame (synth->storedFrame, *frame);
        return 0;
    }

    // Runs any number of samples with a pitch for each one; the other controls hold for the whole
    // batch. It neither reads nor changes the stored frame, but it advances the same engine as
    // AltRealtimeSynthProcess, so a count that is not a multiple of the hop shifts where the hop
    // starts fall in later calls.
    int32_t AltRealtimeSynthProcessBatch (AltRealtimeSynth* synth, const AltRealtimeSynthBatch* batch,
                                          const AltRealtimeSynthBatchOutput* output)
    {
        if (synth == nullptr || batch == nullptr || output == nullptr)
            return -1;
        // Checked before the arrays, so an empty batch succeeds even when its pointers are null.
        if (batch->count <= 0)
            return 0;
        if (batch->samples == nullptr || batch->pitch == nullptr || output->harmonic == nullptr
            || output->noise == nullptr)
            return -1;
        Dorn::AltSynthEngine& e = synth->engine;
        // The step needs somewhere to write its report; the batch output does not pass it on.
        Dorn::AltStepReport report = e.report;
        for (int32_t i = 0; i < batch->count; ++i)
            Dorn::AltRealtimeSynthStep (e, batch->group, batch->followPitch, batch->voicingMode, batch->followLoudness,
                                        &report, batch->samples[i], batch->pitch[i], batch->voicingThreshold,
                                        batch->inputGain, batch->power, batch->formant, batch->lowerPitchBound,
                                        batch->upperPitchBound, &output->harmonic[i], &output->noise[i]);
        return 0;
    }
}
