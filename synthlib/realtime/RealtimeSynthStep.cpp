/*
 * Turns one frame of controls into one hop of output. The harmonic part goes to the start of the
 * caller's buffer and the noise part to kOutputBufferHalf onwards. RealtimeSynthProcess picks the
 * neural-vocoder or the signal path; both take their features from the row stored by the previous
 * call and store the current row last. The signal path advances sample by sample: it writes
 * oscillator rows and pitch into rings, runs hopBlock when a hop begins, then reads the output
 * rings one hop behind. The rings are addressed by wrapping 32-bit counters and masks.
 */
#include "synthlib/realtime/RealtimeSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "synthlib/core/MathConstants.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/RealtimeSynthParts.h"

// The first synthesizer's per-frame step: the signal path's hop (conditioning, banks, overlap-add) and the
// neural-vocoder path, each followed by the silence gate.
namespace Dorn
{
namespace
{

// Runs after processSignal has written the cosine rows and pitch of sample Z, and before it reads
// the output rings for Z, because this call fills the hop that those reads consume.
void hopBlock (RealtimeSynth& synth, const RealtimeSynthFrame& cur, uint32_t Z) noexcept
{
    RealtimeSignalState& s = synth.signal;
    const uint32_t e = uint32_t (s.hop);
    const float* prevRow = synth.storedRow.data();

    // 1: feature delay
    FeatureDelayRing& fd = s.featureDelay;
    const uint32_t w = fd.writeCount;
    const uint32_t mask = uint32_t (fd.mask);
    const size_t width = size_t (fd.width) * sizeof (float);
    if (width > 0)
    {
        // The write comes before the read, so a lookahead of 0 frames returns the row just stored.
        std::memcpy (fd.rowData + int64_t (w & mask) * fd.stride, prevRow + kTimbreContextColumns, width);
        std::memcpy (s.delayedFeatures.data(),
                     fd.rowData + int64_t ((w - uint32_t (s.lookaheadFrames)) & mask) * fd.stride, width);
    }
    fd.writeCount = w + 1;

    // 2: pitch terms around the delayed point
    const uint32_t D = Z - uint32_t (s.lookaheadSamples);
    const uint32_t pmask = uint32_t (s.pitchRingMask);
    const float q = s.pitchRing[D & pmask];
    // Entry 0 is the pitch at D itself, whereas entry 0 of the past pitches lies one full hop
    // before D.
    for (int32_t k = 0; k < s.futureCount; ++k)
        s.futurePitches[size_t (k)] = s.pitchRing[(D + uint32_t (k) * e) & pmask];
    for (int32_t k = 0; k < s.pastCount; ++k)
        s.pastPitches[size_t (k)] = s.pitchRing[(D - uint32_t (k + 1) * e) & pmask];

    // 3, 4: conditioning step
    ConditioningFrame fr;
    // Input and output bands are separate buffers, so the step can read the last measurement while
    // it writes the new one.
    fr.measuredBands = s.previousBandLevels.data();
    fr.featureRow = s.delayedFeatures.data();
    fr.analysisOut = s.bandLevels.data();
    fr.groupIndex = synth.storedGroup;
    fr.pitch = q;
    fr.powerOffset = std::clamp (synth.storedPower, -1.5f, 1.5f);
    fr.formantShift = cur.formant;
    fr.harmonicCount = s.harmonicCount;
    fr.sampleIndex = D;
    fr.harmonicBank = &s.harmonicBank;
    fr.synthesisOut = s.harmonicFrame.data();
    fr.synthesisOut2 = s.noiseFrame.data();
    fr.buildTail = true;
    fr.runOutput = true;
    fr.futurePitch = s.futurePitches.data();
    fr.pastPitch = s.pastPitches.data();
    fr.levelOut = &s.conditioningScalar;
    FrameConditioningStep (s.conditioning, fr);

    // 5: this frame's measurement is the next frame's input
    std::copy (s.bandLevels.begin(), s.bandLevels.end(), s.previousBandLevels.begin());

    // 6, 7: the frame enters slot frameCount AND 1 of each stream; one hop into the output rings
    OlaStreamsStartFrame (s.harmonicStream, s.noiseStream, s.windowPowerStream, s.synthesisWindow.data(),
                          s.harmonicFrame.data(), s.noiseFrame.data(), s.frameBufferLength, s.hop, s.frameCount);
    // The ring range Z - e to Z - 1 is what the next e samples read back. Each emitted hop sums
    // the second half of the previous frame and the first half of the new one.
    OlaStreamsEmit (s.harmonicStream, s.noiseStream, s.windowPowerStream, s.harmonicOut.data(), s.noiseOut.data(),
                    uint32_t (s.outRingMask), Z - e, s.hop);

    // 8: output analysis
    if (s.analysisConfigs.size() >= 2)
        OutputAnalysisRun (s.outputAnalysis, s.harmonicOut.data(), s.noiseOut.data(), uint32_t (s.outRingMask),
                           Z - 4u * e - 512u, cur.formant, s.previousBandLevels.data());

    // 9
    ++s.frameCount;
}

/** Gain of a frame after a silent row: fades over two frames into a long rest and out of it. */
void silenceGate (const float* prevRow, float* buffer, int32_t N) noexcept
{
    const float duration = prevRow[5];
    // The negated comparison also turns away a duration that is not a number.
    if (std::round (prevRow[0]) != 0.0f || ! (duration > 0.2f))
        return;
    // Each fade band is 0.005 wide, so the two halves join smoothly only when this value moves
    // 0.005 per frame. With a duration of 0.5, 0.092 fades from 1 to 0.5, 0.097 from 0.5 to 0, and
    // 0.402 starts back up from 0.
    const float y = prevRow[6];
    const float n = static_cast<float> (N);
    float base, slope;
    if (y >= 0.09f && y < 0.095f)
        base = 1.0f, slope = -0.5f;
    else if (y >= 0.095f && y < 0.1f)
        base = 0.5f, slope = -0.5f;
    else if (y >= 0.1f && y < duration - 0.1f)
        base = 0.0f, slope = 0.0f;
    else if (y >= duration - 0.1f && y < duration - 0.095f)
        base = 0.0f, slope = 0.5f;
    else if (y >= duration - 0.095f && y < duration - 0.09f)
        base = 0.5f, slope = 0.5f;
    else
        return;
    for (int32_t i = 0; i < N; ++i)
    {
        // The ramp stops one step short of its end value, which is where the next frame's ramp
        // begins.
        const float g = base + slope * static_cast<float> (i) / n;
        buffer[i] *= g;
        buffer[kOutputBufferHalf + i] *= g;
    }
}

int32_t processSignal (RealtimeSynth& synth, const RealtimeSynthFrame& cur, float* buffer) noexcept
{
    RealtimeSignalState& s = synth.signal;
    const int32_t N = s.hop;
    const uint32_t e = uint32_t (s.hop);
    const float fs = s.sampleRate;
    const double rate = static_cast<double> (fs);
    const float prevPitch = synth.storedPitch;
    // A pitch that is not a number would poison the oscillator phase for good: keep the last one.
    const float curPitch = std::isfinite (cur.pitch) ? cur.pitch : prevPitch;
    const bool harmonic = s.excitationMode == 2;
    HarmonicBank& hb = s.harmonicBank;
    SubharmonicBank& sb = s.subharmonicBank;

    for (int32_t i = 0; i < N; ++i)
    {
        const uint32_t Z = s.sampleCount;
        // The jitter is in cents and limited to 2 either way, which at 440 Hz is about 0.51 Hz.
        const float n = std::clamp (static_cast<float> (GaussianNoiseNext (s.pitchJitter, 0.0, 1.0)), -2.0f, 2.0f);
        // The frame starts exactly on the previous pitch and stops one step short of the current
        // one, which the next frame starts from.
        const float p = prevPitch + (curPitch - prevPitch) * static_cast<float> (i) / static_cast<float> (N);
        const float f0 = BoundedF0 (n + p, fs);
        if (harmonic)
        {
            // Counts the groups of eight harmonics needed to reach half the rate. At 48000 Hz and
            // 440 Hz this is 7.8, so 7 groups or 56 cosines cover the 54 harmonics below 24000 Hz.
            // The limit of 24 groups matches the row's 192 values.
            const float g = fs * 0.5f / f0 * 0.125f + 1.0f;
            const int32_t groups = g < 24.0f ? static_cast<int32_t> (g) : 24;
            const uint32_t row = Z & uint32_t (hb.mask);
            hb.kernels.harmonicCosines (hb.rowData + int64_t (row) * hb.stride, groups, static_cast<float> (hb.phase));
            double phase = hb.phase + static_cast<double> (f0) / rate;
            // f0 is at most half the rate, so a step adds at most 0.5 cycles and one subtraction
            // is enough.
            if (phase > 1.0)
                phase -= 1.0;
            hb.phase = phase;
            // This is the phase after the step, in radians, while the cosines in the same row were
            // made from the phase before it.
            hb.phaseHistory[row] = static_cast<float> (phase * kTwoPiDouble);
            ++hb.samplesWritten;
        }
        if (s.subharmonicActive)
        {
            float* row = sb.rowData + int64_t (Z & uint32_t (sb.mask)) * sb.stride;
            for (int32_t d = 0; d < 2; ++d)
            {
                row[d] = std::cos (static_cast<float> (sb.phases[size_t (d)]) * kTwoPi);
                double phase = sb.phases[size_t (d)] + (static_cast<double> (f0) / (2 + d)) / rate;
                if (phase >= 1.0)
                    phase -= 1.0;
                sb.phases[size_t (d)] = phase;
            }
            ++sb.samplesWritten;
        }
        // Stored without the jitter, and before hopBlock, which may look up pitches as late as
        // sample Z.
        s.pitchRing[Z & uint32_t (s.pitchRingMask)] = p;
        if (s.hopPhase == 0)
            hopBlock (synth, cur, Z);
        const uint32_t j = (Z - e) & uint32_t (s.outRingMask);
        buffer[i] = s.harmonicOut[j];
        buffer[kOutputBufferHalf + i] = s.noiseOut[j];
        s.sampleCount = Z + 1;
        s.hopPhase = s.hopPhase + 1 == e ? 0u : s.hopPhase + 1;
    }

    // Only the caller's buffer is gated; the rings keep the ungated signal. It must run before the
    // stored row is replaced.
    silenceGate (synth.storedRow.data(), buffer, N);

    std::memcpy (synth.storedRow.data(), cur.row, synth.storedRow.size() * sizeof (float));
    synth.storedPitch = curPitch;
    synth.storedPower = cur.power;
    synth.storedGroup = cur.group;
    return 0;
}

/** One frame on the neural-vocoder path: the previous row's features with this frame's controls; the
    air passes only when the previous row's phoneme is a vowel. */
int32_t processVocoder (RealtimeSynth& synth, const RealtimeSynthFrame& cur, float* buffer) noexcept
{
    const TimbreModel& m = *synth.timbre;
    const float* prev = synth.storedRow.data();
    const float k = std::round (prev[0]);   // halves away from zero
    // The range test comes before the cast to an index, and a value that is not a number fails it
    // and counts as no vowel.
    const bool vowel = k >= 0.0f && k < static_cast<float> (m.vowelTable.size()) && m.vowelTable[size_t (k)] != 0;
    // A pitch that is not a number would stay in the networks' feedback for good: keep the last one.
    const float pitch = std::isfinite (cur.pitch) ? cur.pitch : synth.storedPitch;
    VocoderStreamStep (synth.vocoder.stream, prev + kTimbreContextColumns, cur.group, buffer, pitch, cur.power,
                       cur.formant, vowel ? cur.air : 0.0f);
    // This path has no separate noise part, so the second half is cleared rather than left with
    // the caller's old contents.
    std::fill_n (buffer + kOutputBufferHalf, kVocoderHopSize, 0.0f);
    silenceGate (prev, buffer, m.settings.hopSize);

    std::memcpy (synth.storedRow.data(), cur.row, synth.storedRow.size() * sizeof (float));
    synth.storedPitch = pitch;
    synth.storedPower = cur.power;
    synth.storedGroup = cur.group;
    return 0;
}
}   // namespace
}   // namespace Dorn

extern "C"
{
    // Returns 0 after a processed frame and -1 when a pointer is null, in which case the
    // synthesizer's state is unchanged.
    int32_t RealtimeSynthProcess (RealtimeSynth* synth, const RealtimeSynthFrame* frame, float* buffer)
    {
        if (synth == nullptr || frame == nullptr || frame->row == nullptr || buffer == nullptr)
            return -1;
        try
        {
            if (synth->timbre->vocoderKind != 0)
                return Dorn::processVocoder (*synth, *frame, buffer);
            return Dorn::processSignal (*synth, *frame, buffer);
        }
        catch (...)
        {
            return -1;
        }
    }
}
