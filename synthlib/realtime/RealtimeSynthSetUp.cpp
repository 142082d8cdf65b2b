/*
 * Turns an accepted model and its geometry into signal-path state that is ready for the first
 * frame. The conditioning is configured first, because a later buffer takes its size from it; then
 * come the oscillator banks, frame vectors, overlap-add streams and rings. Last, the histories are
 * given starting values and the conditioning is stepped on the initial frame. Sizes are not
 * checked again here, so the geometry must come from a passed check.
 */
#include "synthlib/realtime/RealtimeSynthParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/RealFft.h"

// The first synthesizer's set-up: the synthesis window, the signal path's banks, plans and conditioning
// state, and the conditioning's priming.
namespace Dorn
{
namespace
{

// The window spans two hops, so consecutive frames overlap by half. The ramp counts only for kind
// 1, and a kind other than 0 or 1 leaves the window at zero.
void fillSynthesisWindow (std::vector<float>& w, int32_t hop, int32_t kind, int32_t ramp)
{
    const int32_t n = 2 * hop;
    w.assign (size_t (n), 0.0f);
    if (kind == 0)
    {
        // Dividing by n rather than n - 1 makes values one hop apart sum to 1: at hop 4, w[1] +
        // w[5] is about 0.146 + 0.854.
        for (int32_t k = 0; k < n; ++k)
            w[size_t (k)] = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (k) / static_cast<float> (n));
    }
    else if (kind == 1)
    {
        // For hop 8 and ramp 4, Z is 2: two zeros, a rise of 0, 0.25, 0.5, 0.75, four ones, a fall
        // of 1, 0.75, 0.5, 0.25, and two zeros. Values one hop apart again sum to 1, such as w[3]
        // + w[11] = 0.25 + 0.75.
        const int32_t R = ramp, Z = (hop - R) / 2;
        const bool plateau = hop - R >= 2;
        int32_t at = plateau ? Z : 0;
        // A ramp of 0 skips both ramp loops, so the division by R does not happen.
        for (int32_t k = 0; k < R; ++k)
            w[size_t (at++)] = static_cast<float> (k) / static_cast<float> (R);
        if (plateau)
            for (int32_t k = 0; k < 2 * Z; ++k)
                w[size_t (at++)] = 1.0f;
        for (int32_t k = 0; k < R; ++k)
            w[size_t (at++)] = 1.0f - static_cast<float> (k) / static_cast<float> (R);
    }
}
}   // namespace

// Gathers what the conditioning needs as pointers into the model and the arena plus a few copied
// scalars. The result owns nothing, so both must outlive whatever is configured from it.
ConditioningSetup ConditioningSetupFor (const TimbreModel& m, int32_t featureCount, Arena& arena, int32_t kernelLevel)
{
    const NetworkConfig& ns = m.settings;
    ConditioningSetup su;
    su.mainNetwork = &m.extraNetwork1;
    su.preNetwork = &m.optionalNetwork;
    // The pre-network pointer is set even when the model has none; this flag tells whether it may
    // be used.
    su.preNetworkPresent = m.optionalNetworkPresent != 0;
    su.analysisConfigs = &m.groupAnalysisSettings;
    su.secondary = &m.defaultAnalysisSettings;
    su.slopeScale = ns.coefficientScale;
    su.pitchLow = ns.pitchRangeLow;
    su.pitchHigh = ns.pitchRangeHigh;
    su.feedbackNoiseSetting = m.signalOptionValue;
    su.excitationMode = ns.featureKind;
    su.feedbackMode = ns.conditioningMode;
    su.signalConfig = &m.signalSettings;
    su.groupRanges = &m.pairList;
    su.periodicRanges = &m.optionalPairA;
    su.aperiodicRanges = &m.optionalPairB;
    su.slopeList = &ns.coefficientList;
    su.harmonicCount = ns.featureKindSize;
    su.includePowerOffset = ns.controlColumn != 0;
    su.includePhase = ns.phaseColumns != 0;
    // This count comes from the geometry and leaves out the model's excluded trailing columns.
    su.featureCount = featureCount;
    su.arena = &arena;
    su.pitchModeA = ns.firstPitchColumnMode;
    su.pitchModeB = ns.secondPitchColumnMode;
    su.futurePitchCount = ns.pitchContextCountFirst;
    su.pastPitchCount = ns.pitchContextCountSecond;
    su.outputPeriod = ns.tableDivisions;
    su.sharedFft = m.fftPlans.table;
    su.kernelLevel = kernelLevel;
    return su;
}

namespace RealtimeSynthParts
{
void createSignalPart (RealtimeSynth& synth, const TimbreModel& m, const RealtimeSynthGeometry& g,
                       const RealtimeSynthFrame& initial, int32_t kernelLevel)
{
    RealtimeSignalState& s = synth.signal;
    const NetworkConfig& ns = m.settings;
    const SignalModelConfig& sc = m.signalSettings;

    // 5: conditioning
    s.excitationMode = ns.featureKind;
    s.analysisConfigs = m.groupAnalysisSettings;
    const ConditioningSetup su = ConditioningSetupFor (m, g.featureCount, synth.arena, kernelLevel);
    ConditioningStateConfigure (s.conditioning, su);

    // 6: geometry
    s.sampleRate = g.sampleRate;
    s.hop = g.hop;
    s.frameBufferLength = g.frameBufferLength;
    s.lookaheadFrames = g.lookaheadFrames;
    s.lookaheadSamples = g.lookaheadSamples;
    s.pitchRingSize = g.pitchRingSize;
    // Works as an index mask because the ring size is a power of two: 4096 gives 4095, and `&`
    // then wraps an index.
    s.pitchRingMask = g.pitchRingSize - 1;
    s.pitchRing.assign (size_t (g.pitchRingSize), 0.0f);
    s.harmonicCount = ns.featureKindSize;

    // 7: banks
    if (s.excitationMode == 2)
    {
        HarmonicBankInit (s.harmonicBank, ns.featureKindSize, g.bankRows, synth.arena, g.sampleRate);
        // A negative level keeps the kernels that the bank's own initialization set.
        if (kernelLevel >= 0)
            KernelTableInitForLevel (s.harmonicBank.kernels, kernelLevel);
    }
    s.subharmonicActive = sc.subharmonicMode != 0;
    if (s.subharmonicActive)
        SubharmonicBankInit (s.subharmonicBank, g.bankRows, synth.arena, g.sampleRate);

    // 8: per-frame vectors and the synthesis window
    s.delayedFeatures.assign (size_t (g.featureCount), 0.0f);
    s.previousBandLevels.assign (size_t (g.bandLevelWidth), 0.0f);
    s.bandLevels.assign (size_t (g.bandLevelWidth), 0.0f);
    s.harmonicFrame.assign (size_t (g.frameBufferLength), 0.0f);
    s.noiseFrame.assign (size_t (g.frameBufferLength), 0.0f);
    fillSynthesisWindow (s.synthesisWindow, g.hop, sc.outputWindowKind, sc.outputWindowRamp);

    // 9: streams, output rings, feature delay, pitch lists
    OlaStreamInit (s.harmonicStream, 2 * g.hop);
    OlaStreamInit (s.noiseStream, 2 * g.hop);
    OlaStreamInit (s.windowPowerStream, 2 * g.hop);
    s.outRingSize = g.outRingSize;
    s.outRingMask = g.outRingSize - 1;
    s.harmonicOut.assign (size_t (s.outRingSize), 0.0f);
    s.noiseOut.assign (size_t (s.outRingSize), 0.0f);
    FeatureDelayRing& fd = s.featureDelay;
    fd.width = g.featureCount;
    // Rounds the row length up to a multiple of 8 floats: 83 features take 88, and 80 stay 80.
    fd.stride = (g.featureCount + 7) / 8 * 8;
    fd.writeCount = 0;
    // Delaying by the look-ahead needs that many rows plus the current one: 2 frames need 3 rows
    // and get 4, with mask 3.
    fd.rows = static_cast<int32_t> (nextPowerOfTwo (g.lookaheadFrames + 1));
    fd.mask = fd.rows - 1;
    const int64_t delayFloats = int64_t (fd.rows) * fd.stride;
    fd.rowData = static_cast<float*> (ArenaAllocate (synth.arena, delayFloats * int64_t (sizeof (float))));
    // Clears the rows so that one read before it has been written gives zeros.
    std::memset (fd.rowData, 0, size_t (delayFloats) * sizeof (float));
    // The extra element keeps data() pointing at real storage when a pitch count is 0, since the
    // conditioning frame takes these pointers regardless.
    s.futurePitches.assign (size_t (ns.pitchContextCountFirst) + 1, 0.0f);
    s.pastPitches.assign (size_t (ns.pitchContextCountSecond) + 1, 0.0f);
    s.futureCount = ns.pitchContextCountFirst;
    s.pastCount = ns.pitchContextCountSecond;
    s.sampleCount = s.frameCount = s.hopPhase = 0;

    // 10: output analysis of the further analysis settings
    if (s.analysisConfigs.size() >= 2)
        OutputAnalysisInit (s.outputAnalysis, s.analysisConfigs);
    s.conditioningScalar = 0.0f;

    // 11: priming from the initial frame
    if (s.excitationMode == 2)
    {
        HarmonicBank& b = s.harmonicBank;
        b.phase = 0.0;
        std::fill (b.phaseHistory.begin(), b.phaseHistory.end(), 0.0f);
        // Rows start a stride apart, which may exceed the harmonic count; only the harmonic values
        // are cleared.
        for (int32_t r = 0; r < b.rows; ++r)
            std::fill_n (b.rowData + int64_t (r) * b.stride, b.maxHarmonics, 0.0f);
    }
    if (s.subharmonicActive)
    {
        SubharmonicBank& b = s.subharmonicBank;
        std::fill (b.phases.begin(), b.phases.end(), 0.0);
        for (int32_t r = 0; r < b.rows; ++r)
            std::fill_n (b.rowData + int64_t (r) * b.stride, 2, 0.0f);
    }
    // Replaces the zeros from the allocation, so look-backs beyond the start find the initial
    // pitch.
    std::fill (s.pitchRing.begin(), s.pitchRing.end(), synth.storedPitch);
    OlaStreamInit (s.harmonicStream, 2 * g.hop);
    OlaStreamInit (s.noiseStream, 2 * g.hop);
    OlaStreamInit (s.windowPowerStream, 2 * g.hop);
    // The priming steps read these levels as measured bands, so they start from -140 instead of
    // the zeros assigned above.
    std::fill (s.previousBandLevels.begin(), s.previousBandLevels.end(), -140.0f);
    std::fill (s.futurePitches.begin(), s.futurePitches.end(), 0.0f);
    std::fill (s.pastPitches.begin(), s.pastPitches.end(), 0.0f);
    // Sized only here because the band count is known once the conditioning has been configured.
    s.secondaryScratch.assign (size_t (s.conditioning.secondaryBandCount), 0.0f);

    ConditioningFrame fr;
    fr.measuredBands = s.previousBandLevels.data();
    // Skips the context columns at the head of the row.
    fr.featureRow = initial.row + kTimbreContextColumns;
    fr.analysisOut = s.bandLevels.data();
    fr.secondaryOut = s.secondaryScratch.data();
    fr.groupIndex = initial.group;
    // Takes the stored pitch, which creation has already set to 0 when the given one was not
    // finite.
    fr.pitch = synth.storedPitch;
    fr.powerOffset = initial.power;
    fr.formantShift = initial.formant;
    fr.harmonicCount = ns.featureKindSize;
    fr.sampleIndex = 0;
    fr.harmonicBank = &s.harmonicBank;
    fr.synthesisOut = s.harmonicFrame.data();
    fr.synthesisOut2 = s.noiseFrame.data();
    // Both flags are off because priming only has to advance the conditioning's history; no audio
    // is wanted from it.
    fr.buildTail = false;
    fr.runOutput = false;
    fr.futurePitch = s.futurePitches.data();
    fr.pastPitch = s.pastPitches.data();
    // Repeats the same frame, with its sample index left at 0, for as many steps as the main
    // network needs to warm up; a count of 0 runs none.
    for (int32_t i = 0; i < g.primingSteps; ++i)
        FrameConditioningStep (s.conditioning, fr);
}
}   // namespace RealtimeSynthParts
}   // namespace Dorn
