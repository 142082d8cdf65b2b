/*
 * Sizes and fills what the converter needs before its first sample: windows, rings, band ranges,
 * oscillator banks and network states. setUpEngine works in numbered stages and calls
 * setUpPitchNetwork when an auxiliary network is given. Later stages lean on earlier ones: the
 * encoder is first primed with floor levels, and its last output then primes the conditioning. The
 * ring sizes computed here are powers of two, so the step can index with a mask and let its
 * unsigned counters wrap. The engine keeps pointers to networks inside the model and the auxiliary
 * model, so both must outlive it.
 */
#include "synthlib/realtime/AltRealtimeSynthParts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/RealFft.h"

// The voice converter's set-up: the windows, weighting tables, rings, transform plans and network states
// that creation builds once the checks have passed.
namespace Dorn::AltSynthParts
{
namespace
{
/** The nominal one-third-octave A-weighting in dB from 10 Hz to 16 kHz. */
constexpr double kThirdOctaveHz[] = { 10,   12.5, 16,   20,   25,   31.5, 40,   50,   63,    80,    100,
                                      125,  160,  200,  250,  315,  400,  500,  630,  800,   1000,  1250,
                                      1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000 };
// Entry i belongs to frequency i of the table above. The count below is taken from the frequencies
// alone, so both tables must keep the same length.
constexpr double kThirdOctaveDb[] = { -70.4, -63.4, -56.7, -50.5, -44.7, -39.4, -34.6, -30.2, -26.2, -22.5, -19.1,
                                      -16.1, -13.4, -10.9, -8.6,  -6.6,  -4.8,  -3.2,  -1.9,  -0.8,  0.0,   0.6,
                                      1.0,   1.2,   1.3,   1.2,   1.0,   0.5,   -0.1,  -1.1,  -2.5,  -4.3,  -6.6 };
constexpr int32_t kThirdOctaves = int32_t (std::size (kThirdOctaveHz));

/** A-weighting in dB on the 31.25 Hz grid of a 1024-point transform at 32 kHz, bins 0 .. 512. */
float aWeightingDb (int32_t k)
{
    // Bin 0 lies below the first table entry of 10 Hz. Extending the first segment down to 0 Hz
    // would give -98.4 dB, so the bin has a fixed level instead.
    if (k == 0)
        return -73.7f;
    const double f = 31.25 * k;
    int32_t i = 0;
    // Finds the segment whose upper end is the first entry not below f, and stops at the last
    // segment so that i + 1 stays inside the tables. Bin 32 is 1000 Hz: i stops at 800 Hz, t is 1
    // and the result is 0.0 dB. Bin 512 is 16000 Hz and ends exactly on the last entry, -6.6 dB.
    while (i + 2 < kThirdOctaves && kThirdOctaveHz[i + 1] < f)
        ++i;
    const double t = (f - kThirdOctaveHz[i]) / (kThirdOctaveHz[i + 1] - kThirdOctaveHz[i]);
    return static_cast<float> (kThirdOctaveDb[i] + t * (kThirdOctaveDb[i + 1] - kThirdOctaveDb[i]));
}

/** The input analysis window: a periodic Hann, or rising and falling half cosines meeting at the peak;
    scaled to sum to 2. */
void fillInputWindow (std::vector<float>& w, int32_t N, int32_t p)
{
    w.assign (size_t (N), 0.0f);
    // A negative p means that no peak was given. Dividing by N rather than N - 1 makes the Hann
    // periodic: for N = 4 the values are 0, 0.5, 1, 0.5.
    if (p < 0)
    {
        for (int32_t k = 0; k < N; ++k)
            w[size_t (k)] = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (k) / static_cast<float> (N));
    }
    else
    {
        // Here p counts the samples from the peak to the end, so the peak sits at index N - p.
        // With N = 8 and p = 2 the window rises over indices 0 to 5, is 1 at index 6 and 0.5 at
        // index 7.
        const float pi = kTwoPi * 0.5f;
        for (int32_t k = 0; k < N - p; ++k)
            w[size_t (k)] = 0.5f - 0.5f * std::cos (pi * static_cast<float> (k) / static_cast<float> (N - p));
        for (int32_t k = 0; k < p; ++k)
            w[size_t (N - p + k)] = 0.5f + 0.5f * std::cos (pi * static_cast<float> (k) / static_cast<float> (p));
    }
    float sum = 0.0f;
    for (float v : w)
        sum += v;
    // With a window sum of 2, a sine of amplitude 1 on a bin centre has magnitude 1 in the
    // spectrum, whatever the window length. A sum of zero leaves 0/0 in the window, which
    // fillPitchWindow looks for.
    const float half = sum / 2.0f;
    for (float& v : w)
        v /= half;
}

/** The pitch network's window of a setting: the cosine window of its kind, or the split window when
    its peak lies elsewhere than the middle; scaled to sum to 2. */
void fillPitchWindow (std::vector<float>& w, const AnalysisConfig& c)
{
    const int32_t L = c.windowLength, q = c.windowPeak;
    if (q < 0 || q == L / 2)
    {
        w.assign (size_t (L), 0.0f);
        FillCosineWindow (c.windowKind, L, w.data());
        float sum = 0.0f;
        for (float v : w)
            sum += v;
        // The comparison is negated so that a sum that is not a number is refused as well as zero
        // or a negative one.
        if (L > 0 && ! (sum > 0.0f))
            refuse ("a pitch analysis window that sums to zero");
        for (float& v : w)
            v /= sum / 2.0f;
    }
    else
    {
        fillInputWindow (w, L, q);
        if (L > 0 && ! std::isfinite (w[0]))
            refuse ("a pitch analysis window that sums to zero");
    }
}

// Prepares one window and one filterbank for each analysis setting, then the buffers they share.
// runPitchNetwork walks the settings in this same order and joins their band levels into one
// network input, so inputWidth must hold the sum of their band counts.
void setUpPitchNetwork (AltSynthEngine& e, const AuxNetworkModel& aux, const TimbreModel& m, const AltGeometry& g,
                        Arena& arena)
{
    e.pitchNetwork = &aux.network;
    e.pitchLowCents = aux.firstSetting;
    e.pitchHighCents = aux.secondSetting;
    e.pitchAnalysisConfigs = aux.analysisSettings;
    e.pitchBandRanges = aux.tensorPairs;
    // A countdown of 0 makes the first sample run the network at once, on a ring that still holds
    // only zeros.
    e.pitchCountdown = 0;
    e.pitchNetworkF0 = e.pitchNetworkVoicing = 0.0f;
    NetworkStateCreate (aux.network, e.pitchNetworkState, arena);
    const size_t settings = e.pitchAnalysisConfigs.size();
    e.pitchWindows.resize (settings);
    e.pitchFilterbanks.resize (settings);
    int32_t longestFft = 0;
    for (size_t i = 0; i < settings; ++i)
    {
        const AnalysisConfig& c = e.pitchAnalysisConfigs[i];
        fillPitchWindow (e.pitchWindows[i], c);
        TriangularFilterbankInit (e.pitchFilterbanks[i], c);
        // The settings are transformed one after another into a single spectrum buffer, so that
        // buffer is sized for the longest transform.
        longestFft = std::max (longestFft, c.fftSize);
    }
    e.pitchSpectrum.assign (size_t (longestFft / 2 + 1), 0.0f);
    FftPlanSetBorrow (e.pitchFft, m.fftPlans.table);
    e.pitchNetworkInput.assign (size_t (aux.network.inputWidth), 0.0f);
    e.pitchNetworkHidden.assign (size_t (std::max (aux.network.skipWidth, 0)), 0.0f);
    e.pitchNetworkOutput.assign (size_t (aux.network.groupOutputWidths[0]), 0.0f);
    e.pitchInterval = g.pitchInterval;
    e.pitchNetworkDelay = g.pitchNetworkDelay;
    // For a longest window of 1024 this asks for 1026 and gets 2048 samples.
    const int64_t ring = nextPowerOfTwo (int64_t (g.pitchLongestWindow) + 2);   // above the longest window + 1
    e.pitchInputRing.assign (size_t (ring), 0.0f);
    e.pitchInputMask = uint32_t (ring - 1);
    e.pitchInputWrite = 0;
}
}   // namespace

void setUpEngine (AltRealtimeSynth& synth, const TimbreModel& m, const AltGeometry& g, const AuxNetworkModel* aux,
                  int32_t kernelLevel)
{
    AltSynthEngine& e = synth.engine;
    Arena& arena = synth.arena;
    const AnalysisConfig& in = m.analysisSettings;
    const int32_t N = g.N, H = g.H, B = g.B, C1 = g.C1, C2 = g.C2;

    // 1, 2: rate, input analysis
    e.outputRate = static_cast<int32_t> (m.settings.sampleRate);
    AltAnalysisRecord& a = e.inputAnalysis;
    FftPlanSetBorrow (a.fft, m.fftPlans.table);
    TriangularFilterbankInit (a.filterbank, in);

    // 3, 4: window, rings, band-level rows
    fillInputWindow (a.window, N, g.peak);
    // For N = 1024 and H = 320 the ring needs 1344 samples and gets 2048. The zero fill below
    // matters: until N samples have arrived, the analysis window reaches back into slots not yet
    // written.
    a.sampleRingSize = uint32_t (nextPowerOfTwo (int64_t (N) + H));   // above N + H - 1
    a.sampleRingMask = a.sampleRingSize - 1u;
    a.sampleRingWrite = 0;
    a.sampleRing.assign (a.sampleRingSize, 0.0f);
    a.spectrum.assign (size_t (N / 2 + 1), 0.0f);
    a.extraContextFrames = C1;
    a.encoderContextFrames = C2;
    a.bandCount = B;
    // The row stride is padded to a multiple of 8 floats, for example 104 for 100 bands. Code that
    // walks the rows must step by bandStride and not by bandCount.
    a.bandStride = int32_t (roundUp (B, 8));
    a.rowWrite = 0;
    a.rowCount = int32_t (nextPowerOfTwo (int64_t (C1) + C2 + 2));   // above C1 + C2 + 1
    a.rowMask = a.rowCount - 1;
    a.rows = ArenaAllocateArray<float> (arena, int64_t (a.bandStride) * a.rowCount);
    e.logSpectrum = g.logSpectrum;

    // 5: loudness meter
    e.inputRate = in.sampleRate;
    e.inputHop = H;
    FftPlanSetBorrow (e.loudnessFft, m.fftPlans.table);
    e.loudnessRingSize = uint32_t (nextPowerOfTwo (int64_t (H) + kLoudnessLength));   // above H + 1023
    e.loudnessRingMask = e.loudnessRingSize - 1u;
    e.loudnessRingWrite = 0;
    e.loudnessRing.assign (e.loudnessRingSize, 0.0f);
    e.loudnessWindow.assign (size_t (kLoudnessLength), 0.0f);
    // The energy of the periodic Hann window is 3/8 of its length, here 384, so each value is
    // scaled by about 0.051. The squared window then sums to 1.
    float energy = 0.0f;
    for (int32_t k = 0; k < kLoudnessLength; ++k)
    {
        const float w = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (k) * (1.0f / 1024.0f));
        e.loudnessWindow[size_t (k)] = w;
        energy += w * w;
    }
    const float unit = 1.0f / std::sqrt (energy);
    for (float& w : e.loudnessWindow)
        w *= unit;
    float A[kLoudnessBins];
    for (int32_t k = 0; k < kLoudnessBins; ++k)
        A[k] = aWeightingDb (k);
    e.loudnessWeights.assign (size_t (kLoudnessBins), 0.0f);
    // Bin k at the input rate lies at position x on the 32 kHz grid of A, between two of its bins.
    // At 16000 Hz bin 101 falls on 50.5, halfway between entries 50 and 51. At 48000 Hz bin 512
    // falls on 768, where both indices clamp to 512 and the level stays at the last entry.
    for (int32_t k = 0; k < kLoudnessBins; ++k)
    {
        const float x = static_cast<float> (k) * e.inputRate / 32000.0f;
        const float whole = std::trunc (x);
        const int32_t i = int32_t (std::clamp (whole, 0.0f, 512.0f));
        const int32_t j = int32_t (std::clamp (whole + 1.0f, 0.0f, 512.0f));
        const float f = x - whole;
        const float level = A[i] + (A[j] - A[i]) * f;
        // The level is multiplied by 16 before it is turned from dB into a power factor: 0 dB
        // gives 1, -1 dB about 0.025, and -40 dB would be 1e-64, which is 0 in a float.
        // AltInputLoudness therefore has to cope with zero weights.
        e.loudnessWeights[size_t (k)] = std::pow (10.0f, 16.0f * level / 10.0f);
    }

    // 6: loudness history
    const int64_t history = nextPowerOfTwo (int64_t (C1) + C2 + 1);   // above C1 + C2
    e.loudnessHistory.assign (size_t (history), 0.0f);
    e.loudnessHistoryMask = uint32_t (history - 1);
    e.loudnessHistoryWrite = 0;
    e.loudnessHistoryDelay = C1 + C2 - 1;

    // 7: pitch history
    e.pitchHistory.assign (size_t (kAltPitchHistorySize), PitchHistoryEntry { 220.0f, 220.0f, 0.0f });
    e.pitchHistorySize = kAltPitchHistorySize;
    // The mask works only while kAltPitchHistorySize is a power of two.
    e.pitchHistoryMask = kAltPitchHistorySize - 1;

    // 8: encoder
    e.encoderFrames.assign (size_t (B) * size_t (C2), in.floorDb);
    e.encoderOutput.assign (size_t (g.F), 0.0f);
    e.encoderConfig = in;
    e.encoderNetwork = &m.extraNetwork2;
    NetworkStateCreate (m.extraNetwork2, e.encoderState, arena);
    // Both range vectors must hold at least B values. They map each band level onto -1 to 1, so
    // low and high must differ in every band.
    e.encoderLow.assign (m.requiredPair.first.begin(), m.requiredPair.first.begin() + B);
    e.encoderHigh.assign (m.requiredPair.second.begin(), m.requiredPair.second.begin() + B);
    // The priming below and the step both write B * C2 values here, so the network's input width
    // must be at least that.
    e.encoderInput.assign (size_t (std::max (m.extraNetwork2.inputWidth, 0)), 0.0f);
    e.encoderHidden.assign (size_t (std::max (m.extraNetwork2.skipWidth, 0)), 0.0f);
    e.encoderFrameCount = C2;

    // 9: conditioning without the model's pitch context, envelope ranges or secondary setting
    const bool signalPath = m.vocoderKind == 0;
    // Vocoder kind 0 renders through conditioning and oscillators. With another kind the
    // conditioning stays unconfigured, and the step renders through synth.vocoder and returns
    // before reaching it.
    if (signalPath)
    {
        ConditioningSetup su = ConditioningSetupFor (m, g.signal.featureCount, arena, kernelLevel);
        su.secondary = nullptr;
        su.feedbackNoiseSetting = 0.2f;
        su.periodicRanges = nullptr;
        su.aperiodicRanges = nullptr;
        su.futurePitchCount = 0;
        su.pastPitchCount = 0;
        su.outputPeriod = 1;
        ConditioningStateConfigure (e.conditioning, su);
    }

    e.vocoderPart = signalPath ? nullptr : &synth.vocoder;

    // 10: pitch analysis: the pitch network, or the tracker (built before the engine: its delay sizes
    // the rest)
    if (aux != nullptr)
        setUpPitchNetwork (e, *aux, m, g, arena);
    e.analysisInterval = g.analysisInterval;

    // 11: banks
    e.harmonicCount = m.settings.featureKindSize;
    e.harmonicLead = g.harmonicLead;
    HarmonicBankInit (e.harmonicBank, e.harmonicCount, g.bankRows, arena, in.sampleRate);
    // A negative level leaves the kernels as HarmonicBankInit set them.
    if (kernelLevel >= 0)
        KernelTableInitForLevel (e.harmonicBank.kernels, kernelLevel);
    SubharmonicBankInit (e.subharmonicBank, g.bankRows, arena, in.sampleRate);

    // 12: band levels of every analysis setting
    int64_t bands = 0;
    for (const auto& c : m.groupAnalysisSettings)
        bands += c.bandCount;
    // The level buffers start at the floor of the first setting, or at the input's floor when the
    // model has no further settings.
    const float floorDb = m.groupAnalysisSettings.empty() ? in.floorDb : m.groupAnalysisSettings.front().floorDb;
    e.measuredBands.assign (size_t (bands), floorDb);
    e.analysisBands.assign (size_t (bands), floorDb);

    // 13: encoder priming with the floor levels
    for (int32_t r = 0; r < g.encoderWarmup; ++r)
    {
        // Turns the frames from time order into band order, as frameWork does for each hop. With B
        // = 80 and C2 = 5, band 2 of frame 3 moves from index 242 to index 13. The input is the
        // same in every round, so the network's state settles on silence, and the output of the
        // last round is what the conditioning priming reads.
        for (int32_t b = 0; b < B; ++b)
            for (int32_t t = 0; t < C2; ++t)
                e.encoderInput[size_t (b) * size_t (C2) + size_t (t)] = 2.0f
                        * (e.encoderFrames[size_t (t) * size_t (B) + size_t (b)] - e.encoderLow[size_t (b)])
                        / (e.encoderHigh[size_t (b)] - e.encoderLow[size_t (b)])
                    - 1.0f;
        NetworkStep (m.extraNetwork2, e.encoderState, e.encoderInput.data(), nullptr, e.encoderHidden.data(), 0);
        NetworkOutputStep (m.extraNetwork2, e.encoderState, e.encoderHidden.data(), e.encoderOutput.data());
    }

    // 15 (before 14: the priming's frame buffers): synthesis buffers
    e.frameBufferLength = int32_t (nextPowerOfTwo (2 * int64_t (H)));
    e.harmonicFrame.assign (size_t (e.frameBufferLength), 0.0f);
    e.noiseFrame.assign (size_t (e.frameBufferLength), 0.0f);
    e.synthesisWindow.assign (size_t (2 * H), 0.0f);
    // A periodic Hann of length 2H, placed every H samples, adds up to 1: the values at k and k +
    // H sum to 1 for each k below H.
    for (int32_t k = 0; k < 2 * H; ++k)
        e.synthesisWindow[size_t (k)] =
            0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (k) / static_cast<float> (2 * H));
    OlaStreamInit (e.harmonicStream, 2 * H);
    OlaStreamInit (e.noiseStream, 2 * H);
    OlaStreamInit (e.windowPowerStream, 2 * H);
    e.hop = H;

    // 14: conditioning priming (networks only: no frame is rendered)
    if (signalPath)
    {
        ConditioningFrame fr;
        fr.measuredBands = e.measuredBands.data();
        fr.featureRow = e.encoderOutput.data();
        fr.analysisOut = e.analysisBands.data();
        fr.groupIndex = 1;
        // -1200 cents is also what frameWork passes when the pitch is below 0.1 Hz, so the priming
        // looks like unvoiced input.
        fr.pitch = -1200.0f;
        fr.powerOffset = 0.0f;
        fr.formantShift = 0.0f;
        fr.harmonicCount = e.harmonicCount;
        fr.sampleIndex = 0;
        fr.harmonicBank = &e.harmonicBank;
        fr.buildTail = false;
        fr.runOutput = true;
        for (int32_t r = 0; r < g.signal.primingSteps; ++r)
            FrameConditioningStep (e.conditioning, fr);
    }

    // 16: delays
    e.pitchDelay = g.pitchDelay;
    e.featureDelay = g.featureDelay;
    e.encoderDelay = g.encoderDelay;
    e.synthesisDelay = uint32_t (g.synthesisDelay);
    e.encoderFrameDelay = g.encoderLatency;
    // Takes the longer of the encoder's latency and the whole hops in the pitch delay. A pitch
    // delay of 1000 samples at H = 320 gives 3 hops, which wins over a latency of 2.
    e.loudnessDelayFrames = std::max (g.encoderLatency, int32_t (uint32_t (g.pitchDelay) / uint32_t (H)));
    // The ring may be exactly as long as the delay, because the step reads the old value before it
    // writes the new one to the same slot. This holds for the report ring and the input delay ring
    // too.
    const int64_t loudnessDelay = nextPowerOfTwo (e.loudnessDelayFrames);
    e.loudnessDelayMask = int32_t (loudnessDelay - 1);
    e.loudnessDelay.assign (size_t (loudnessDelay), -1.0f);
    e.mainFrameDelay = g.signal.mainLatency + g.signal.preLatency;
    // Both forms count hops: the vocoder's latency is divided by H and rounded, so 700 samples at
    // H = 320 become 2.
    e.reportDelayFrames = signalPath ? e.mainFrameDelay + 1
                                     : int32_t (std::round (float (VocoderStreamLatency (synth.vocoder)) / float (H)));
    const int64_t reports = nextPowerOfTwo (e.reportDelayFrames);
    e.reportDelayMask = int32_t (reports - 1);
    const AltStepReport start { 220.0f, 220.0f, -1.0f, -1.0f };
    e.reportRing.assign (size_t (reports), start);
    e.report = start;

    // 17: counters, output rings, the output analysis of the further settings
    e.heldF0 = 220.0f;
    e.sampleCounter = e.frameCounter = e.hopPhase = 0;
    e.analysisConfigs = m.groupAnalysisSettings;
    e.harmonicOut.assign (size_t (kOutputRingSize), 0.0f);
    e.noiseOut.assign (size_t (kOutputRingSize), 0.0f);
    e.outRingSize = kOutputRingSize;
    e.outRingMask = kOutputRingSize - 1;
    if (signalPath && e.analysisConfigs.size() >= 2)
        OutputAnalysisInit (e.outputAnalysis, e.analysisConfigs);

    // 18: the input's alignment delay lines the band levels up with the pitch
    const int64_t lead = int64_t (g.harmonicLead) + g.pitchDelay;
    // The band path lags by half a window plus whole hops, the pitch path by its own delay and the
    // harmonic lead. With N = 1024, H = 320, C1 = 0, C2 = 3 and an encoder latency of 2 the lag is
    // 1792 samples. A lead of 2064 then delays the input by 272 samples in a ring of 512. If the
    // lead is not longer, no ring is built.
    const int64_t lag = int64_t (N / 2) + (int64_t (C1) + C2 + g.encoderLatency - 1) * H;
    if (lead > lag)
    {
        e.inputDelay = int32_t (lead - lag);
        e.inputDelaySize = int32_t (nextPowerOfTwo (e.inputDelay));
        e.inputDelayMask = e.inputDelaySize - 1;
        e.inputDelayRing.assign (size_t (e.inputDelaySize), 0.0f);
    }
    e.inputDelayWrite = 0;
    e.finite = AltFiniteControls {};
}
}   // namespace Dorn::AltSynthParts
