/*
 * Turns each frame's features, pitch and feedback into network inputs, runs the networks and hands
 * their output to the spectral synthesis step. A state is reset, then configured, which sizes the
 * buffers, and then stepped once per frame; the step itself resizes nothing. Feedback is built
 * first, from measured bands or from the levels held in the spectral state, before the spectral
 * step runs for the current frame. An optional pre-network transforms the conditioning vector
 * before the main network sees it, and its latency is matched by delaying pitch and sample
 * position. The frame counter ties together the output slices and the pitch delay.
 */
#include "synthlib/realtime/FrameConditioning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "synthlib/core/MathConstants.h"
#include "synthlib/core/SequenceInference.h"

namespace Dorn
{
namespace
{

// Each call advances the shared noise state, so adding, dropping or reordering draws changes the
// noise of everything that follows.
float draw (GaussianNoiseState& noise) noexcept
{
    return static_cast<float> (GaussianNoiseNext (noise, 0.0, 1.0));
}

/** 2 (x - low) / (high - low) - 1, clamped to -1..1. */
float normalised (float x, float low, float high) noexcept
{
    return std::clamp (2.0f * (x - low) / (high - low) - 1.0f, -1.0f, 1.0f);
}

int32_t totalBandCount (const std::vector<AnalysisConfig>& groups) noexcept
{
    int32_t total = 0;
    for (const auto& g : groups)
        total += g.bandCount;
    return total;
}
}   // namespace

// Run this before ConditioningStateConfigure, which does not itself set the frame counter or seed
// the dither noise.
void ConditioningStateReset (ConditioningState& st) noexcept
{
    ConditioningStateRelease (st);
    st.featureCount = 0;
    st.mainNetwork = nullptr;
    st.mainState = NetworkState {};
    st.preNetwork = nullptr;
    st.preState = NetworkState {};
    st.preLatency = 0;
    st.secondaryBandCount = 0;
    st.hop = 0;
    st.pitchLow = st.pitchHigh = 0.0f;
    st.includePowerOffset = st.includePhase = false;
    st.pitchModeA = st.pitchModeB = 0;
    st.ringMask = 0;
    st.frameCounter = 0;
    GaussianNoiseSeed (st.ditherNoise);
    st.futurePitchCount = st.pastPitchCount = 0;
    // The step divides by this period, so its neutral value is 1, not 0.
    st.outputPeriod = 1;
    st.feedbackNoiseSetting = 0.0f;
    st.feedbackMode = 0;
    st.slopeListLength = 0;
    st.slopeScale = 1.0f;
    st.signalConfig = SignalModelConfig {};
    st.spectralActive = false;
    QuarterWaveFill (st.spectral.quarterWave);
    GaussianNoiseSourceInit (st.spectral.noiseSource);
}

// Takes networks by address, so they must outlive the state. The main network, analysis groups,
// signal configuration and group ranges are dereferenced without a check; the secondary, slope
// list and level ranges may be null.
void ConditioningStateConfigure (ConditioningState& st, const ConditioningSetup& su)
{
    st.featureCount = su.featureCount;
    st.slopeListLength = su.slopeList != nullptr ? static_cast<int32_t> (su.slopeList->size()) : 0;
    st.slopeScale = su.slopeScale;

    const Network& main = *su.mainNetwork;
    st.mainNetwork = &main;
    NetworkStateCreate (main, st.mainState, *su.arena);

    if (su.preNetworkPresent)
    {
        const Network& pre = *su.preNetwork;
        st.preNetwork = &pre;
        NetworkStateCreate (pre, st.preState, *su.arena);
        st.preLatency = NetworkLatency (pre);
        // A power-of-two size lets a mask replace the modulo: a latency of 5 frames gives 8
        // entries and mask 7.
        const int32_t ring = st.preLatency > 0 ? static_cast<int32_t> (nextPowerOfTwo (st.preLatency)) : 0;
        st.pitchDelayRing.assign (size_t (ring), 0.0f);
        st.ringMask = ring > 0 ? uint32_t (ring - 1) : 0u;
        // Clamping at 0 keeps a negative width from becoming a huge size_t.
        st.preHidden.assign (size_t (std::max (pre.skipWidth, 0)), 0.0f);
        st.preOutput.assign (size_t (std::max (pre.groupOutputWidths[0], 0)), 0.0f);
    }
    else
    {
        st.preNetwork = nullptr;
        st.preLatency = 0;
        st.pitchDelayRing.clear();
        st.ringMask = 0;
        st.preHidden.clear();
        st.preOutput.clear();
    }

    st.analysisGroups = *su.analysisConfigs;
    st.secondaryBandCount = su.secondary != nullptr ? std::max (su.secondary->bandCount, 0) : 0;
    st.signalConfig = *su.signalConfig;
    // The first group's hop stands for the whole state, so there must be at least one group.
    st.hop = static_cast<uint32_t> (st.analysisGroups.front().hopSize);
    st.groupRanges = *su.groupRanges;
    st.pitchLow = su.pitchLow;
    st.pitchHigh = su.pitchHigh;
    st.includePowerOffset = su.includePowerOffset;
    st.includePhase = su.includePhase;
    st.pitchModeA = su.pitchModeA;
    st.pitchModeB = su.pitchModeB;

    // The step writes this buffer without bounds checks. inputWidth must cover the sum of the
    // groups' bands or, with feedback mode 0, the periodic and aperiodic bands plus the slopes.
    st.feedbackInput.assign (size_t (std::max (main.inputWidth, 0)), 0.0f);
    st.networkOutput.assign (size_t (std::max (main.groupOutputWidths[0], 0)), 0.0f);
    // The vector feeds whichever network comes first, so a pre-network's input width takes
    // precedence over the main network's conditioning width.
    const int32_t conditioningWidth = su.preNetworkPresent ? su.preNetwork->inputWidth : main.conditioningWidth;
    st.conditioningVector.assign (size_t (std::max (conditioningWidth, 0)), 0.0f);
    st.hidden.assign (size_t (std::max (main.skipWidth, 0)), 0.0f);

    if (su.excitationMode == 2)
    {
        SpectralFrameSetup spectral;
        spectral.config = su.signalConfig;
        spectral.analysisConfigs = su.analysisConfigs;
        spectral.harmonicCount = su.harmonicCount;
        spectral.sharedFft = su.sharedFft;
        spectral.kernelLevel = su.kernelLevel;
        SpectralFrameStateSetup (st.spectral, spectral);
        st.spectralActive = true;
    }
    else
    {
        // Envelope feedback reads the decoded levels, which stay zero without the spectral step.
        st.spectral.periodicLevels.assign (size_t (std::max (su.signalConfig->periodicBandCount, 0)) + 3, 0.0f);
        // The spare entries leave room for the step's reads, which start at index 1.
        st.spectral.aperiodicLevels.assign (size_t (std::max (su.signalConfig->aperiodicBandCount, 0)) + 3, 0.0f);
    }

    st.feedbackMode = su.feedbackMode;
    st.periodicRanges = su.periodicRanges != nullptr ? *su.periodicRanges : TensorPair {};
    st.aperiodicRanges = su.aperiodicRanges != nullptr ? *su.aperiodicRanges : TensorPair {};
    st.futurePitchCount = su.futurePitchCount;
    st.pastPitchCount = su.pastPitchCount;
    st.outputPeriod = su.outputPeriod;
    st.feedbackNoiseSetting = su.feedbackNoiseSetting;
}

// Swapping with an empty temporary gives the memory back, which clear() need not do. Network
// pointers and network states stay as they are; ConditioningStateReset clears those.
void ConditioningStateRelease (ConditioningState& st) noexcept
{
    SpectralFrameStateRelease (st.spectral);
    std::vector<AnalysisConfig>().swap (st.analysisGroups);
    std::vector<TensorPair>().swap (st.groupRanges);
    std::vector<float>().swap (st.feedbackInput);
    std::vector<float>().swap (st.networkOutput);
    std::vector<float>().swap (st.conditioningVector);
    std::vector<float>().swap (st.hidden);
    std::vector<float>().swap (st.preHidden);
    std::vector<float>().swap (st.preOutput);
    std::vector<float>().swap (st.pitchDelayRing);
    st.periodicRanges = TensorPair {};
    st.aperiodicRanges = TensorPair {};
    st.spectralActive = false;
}

// Statement order matters here: feedback is read before the spectral step, and the counter moves
// only at the end.
void FrameConditioningStep (ConditioningState& st, const ConditioningFrame& fr) noexcept
{
    // 1, 2: feedback input from the previous frame
    float* in = st.feedbackInput.data();
    if (st.feedbackMode != 0)
    {
        const bool strong = st.feedbackNoiseSetting > 0.599f;
        int32_t j = 0;
        for (size_t g = 0; g < st.analysisGroups.size(); ++g)
        {
            const int32_t bands = st.analysisGroups[g].bandCount;
            float level = -140.0f;
            // The strong setting raises the floor by a random amount, drawn once per group: a draw
            // of 1.5 gives -140 + 18 = -122 dB.
            if (strong)
                level = -140.0f + 12.0f * std::fabs (draw (st.ditherNoise));
            const float floorPower = std::pow (10.0f, level / 10.0f);
            const float* low = st.groupRanges[g].first.data();
            const float* high = st.groupRanges[g].second.data();
            for (int32_t b = 0; b < bands; ++b)
            {
                // The floor is added as power: -inf dB reads exactly as the floor.
                const float x = 10.0f * std::log10 (std::pow (10.0f, fr.measuredBands[j + b] / 10.0f) + floorPower);
                // Adding powers means a band at -140 dB over a -140 dB floor reads about -137 dB,
                // as doubling power adds 3 dB.
                in[j + b] = normalised (x, low[b], high[b]);
            }
            const float amount = strong ? 0.6f : 0.1f;
            // Noise comes after the clamp, so inputs may leave -1..1 slightly.
            for (int32_t b = 0; b < bands; ++b)
                in[j + b] += draw (st.ditherNoise) * amount;
            // Groups lie back to back in both measuredBands and the network input, so j carries
            // the start of the next one.
            j += bands;
        }
    }
    else
    {
        // Band 0 sits at index 1 of the level arrays; the entry before it is skipped.
        const float* E = st.spectral.periodicLevels.data() + 1;
        const float* A = st.spectral.aperiodicLevels.data() + 1;
        const int32_t P = static_cast<int32_t> (st.periodicRanges.first.size());
        const int32_t Q = static_cast<int32_t> (st.aperiodicRanges.first.size());
        for (int32_t i = 0; i < P; ++i)
        {
            const float v =
                normalised (E[i], st.periodicRanges.first[size_t (i)], st.periodicRanges.second[size_t (i)]);
            in[i] = v + 0.2f * draw (st.ditherNoise);
        }
        for (int32_t i = 0; i < Q; ++i)
        {
            const float v =
                normalised (A[i], st.aperiodicRanges.first[size_t (i)], st.aperiodicRanges.second[size_t (i)]);
            in[P + i] = v + 0.2f * draw (st.ditherNoise);
        }
        const int32_t L = st.slopeListLength;
        // 20 bands with a list length of 2 give 19 slopes. As L is at least 2, the last read, E[P
        // - L + 1], stays within the P bands.
        if (L >= 2 && P - L + 1 > 0)
            for (int32_t i = 0; i < P - L + 1; ++i)
            {
                // Slopes have no range table; tanh bounds them instead.
                const float v = std::tanh (st.slopeScale * (E[i + 1] - E[i]));
                in[P + Q + i] = v + 0.2f * draw (st.ditherNoise);
            }
    }

    // 3, 4: features and the conditioning tail
    float* cv = st.conditioningVector.data();
    if (st.featureCount > 0)
        std::memcpy (cv, fr.featureRow, size_t (st.featureCount) * sizeof (float));
    // Without buildTail the tail keeps the values of the last frame that built it, since only the
    // features are overwritten.
    if (fr.buildTail)
    {
        const float p = std::clamp (fr.pitch, fr.pitchMin, fr.pitchMax);
        // Not clamped again: the result leaves -1..1 if the frame's pitch limits are wider than
        // pitchLow..pitchHigh. With 100..500, a pitch of 200 gives -0.5.
        const float q = 2.0f * (p - st.pitchLow) / (st.pitchHigh - st.pitchLow) - 1.0f;
        // The order is fixed by position: two pitch terms around a constant 1, then the optional
        // power offset, future pitches, past pitches and the phase pair. Features plus these terms
        // must fit the conditioning vector.
        float* t = cv + st.featureCount;
        *t++ = st.pitchModeA == 2 ? 0.0f : q;
        *t++ = 1.0f;
        *t++ = st.pitchModeB == 2 ? 0.0f : q;
        if (st.includePowerOffset)
            *t++ = fr.powerOffset;
        // Differences are taken from the unclamped pitch; one of 300 gives tanh (1), about 0.76.
        for (int32_t k = 0; k < st.futurePitchCount; ++k)
            *t++ = std::tanh ((fr.futurePitch[k] - fr.pitch) / 300.0f);
        for (int32_t k = 0; k < st.pastPitchCount; ++k)
            *t++ = std::tanh ((fr.pastPitch[k] - fr.pitch) / 300.0f);
        if (st.includePhase)
        {
            const HarmonicBank& bank = *fr.harmonicBank;
            // The ring holds the phase as an angle already; the term takes 2 pi times it.
            const float phi = kTwoPi * bank.phaseHistory[fr.sampleIndex & uint32_t (bank.mask)];
            *t++ = std::cos (phi);
            *t++ = std::sin (phi);
        }
    }

    // 5, 6: networks
    const float* conditioning = cv;
    // Here the vector is the pre-network's main input, and its output replaces it as conditioning
    // for the main network.
    if (st.preNetwork != nullptr)
    {
        NetworkStep (*st.preNetwork, st.preState, cv, nullptr, st.preHidden.data(), 0);
        NetworkOutputStep (*st.preNetwork, st.preState, st.preHidden.data(), st.preOutput.data());
        conditioning = st.preOutput.data();
    }
    const Network& main = *st.mainNetwork;
    // Runs even when runOutput is false, so the recurrent state keeps pace with the frames.
    NetworkStep (main, st.mainState, in, conditioning, st.hidden.data(), fr.groupIndex);

    if (fr.runOutput)
    {
        // 7: output step every outputPeriod frames, this frame's slice, the spectral frame step
        const uint32_t period = uint32_t (st.outputPeriod);
        // The output step runs at slot 0 and its result is kept for the following slots. With
        // period 2 and width 120, slot 0 reads from offset 0 and slot 1 from offset 60.
        const uint32_t slot = st.frameCounter % period;
        if (slot == 0)
            NetworkOutputStep (main, st.mainState, st.hidden.data(), st.networkOutput.data());
        // Multiplying before dividing, in 64 bits, keeps the offset exact where the width is a
        // multiple of the period.
        const int64_t offset = int64_t (slot) * main.groupOutputWidths[0] / int64_t (period);
        const float* slice = st.networkOutput.data() + offset;
        // With a harmonic count of 0 the output buffers are not written in this branch.
        if (fr.harmonicCount > 0)
        {
            float pitch = fr.pitch;
            uint32_t sampleIndex = fr.sampleIndex;
            if (st.preLatency > 0)
            {
                const uint32_t v = uint32_t (st.preLatency);
                // Read before write: when the ring is exactly as long as the latency, both use the
                // same entry. With latency 5 and 8 entries, frame 7 reads entry 2 and writes entry
                // 7; entries not yet written read as 0.
                pitch = st.pitchDelayRing[(st.frameCounter - v) & st.ringMask];
                st.pitchDelayRing[st.frameCounter & st.ringMask] = fr.pitch;
                // The sample position moves back by the same number of frames, so it matches the
                // delayed pitch.
                sampleIndex = fr.sampleIndex - v * st.hop;
            }
            // The power argument has a floor: an offset of 0 gives 0.0001, while -0.8 would give
            // 0.00002 and is raised to 0.00005.
            SpectralFrameStep (st.spectral, slice, fr.harmonicCount, sampleIndex, fr.analysisOut, *fr.harmonicBank,
                               pitch, fr.formantShift, std::max (0.00005f, (fr.powerOffset + 1.0f) * 0.0001f),
                               fr.synthesisOut, fr.synthesisOut2, fr.levelOut);
        }
    }
    else
    {
        // 8: no output step: every band of every group reads as silence
        std::fill_n (fr.analysisOut, totalBandCount (st.analysisGroups), -140.0f);
        // The secondary output is optional and is skipped when null.
        if (fr.secondaryOut != nullptr)
            std::fill_n (fr.secondaryOut, st.secondaryBandCount, -140.0f);
    }
    // Frames without output count too, so they also move the output slot and the pitch ring
    // position.
    ++st.frameCounter;
}
}   // namespace Dorn
