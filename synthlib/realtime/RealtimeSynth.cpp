/*
 * Builds and runs a frame-by-frame voice synthesizer: a process call takes one control frame and
 * fills one hop of audio, through an oscillator-and-network signal path or, when the model's
 * vocoderKind is not zero, through a neural vocoder stream. Creation first walks a list of
 * refusals that also derives the buffer geometry, then allocates the state and primes the networks
 * with the initial frame. In the signal path a per-sample loop fills the pitch and oscillator
 * rings; at the hop boundary hopBlock reads them at a delayed point, runs the conditioning step
 * and overlap-adds the result into the output rings. The synth keeps the last frame's row and
 * controls, so features lag the call by one frame. The model is borrowed and has to outlive the
 * synth.
 */
#include "synthlib/realtime/RealtimeSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/RealFft.h"

namespace Dorn
{
namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kTwoPiDouble = 6.28318530717958647692;
// Masking replaces a modulo here, which works only while kOutputRingSize is a power of two.
constexpr int32_t kOutputRingMask = kOutputRingSize - 1;
constexpr int32_t kPlanMin = 256, kPlanMax = 2048;

bool isPowerOfTwoInPlanRange (int32_t n)
{
    // The range test comes first, so zero and negative lengths never reach the bit test. 512 & 511
    // is 0 and passes; 768 & 767 is 512 and fails.
    return n >= kPlanMin && n <= kPlanMax && (n & (n - 1)) == 0;
}

// Smallest power of two strictly greater than n: 511 gives 512, 512 gives 1024, and 0 gives 1. The
// strictness matters to the pitch ring, which has to stay larger than the look-ahead even when
// that is itself a power of two.
int64_t powerOfTwoAbove (int64_t n)
{
    int64_t p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}

bool networkLoaded (const Network& n)
{
    // Checking the group count and the pointer here is what allows refusal to read
    // groupOutputWidths[0] later without testing it again.
    return n.groupCount >= 1 && n.groupOutputWidths != nullptr && n.inputWidth >= 0 && n.skipWidth >= 0;
}

/** Why an analysis window of this configuration could not be built, or null. */
const char* windowProblem (const AnalysisConfig& config)
{
    if (config.fftSize < 1 || config.windowLength < 0 || config.windowLength > config.fftSize)
        return "an analysis window longer than its FFT";
    // A length of 0 means there is no window to build and is accepted; only a positive length is
    // tried out.
    if (config.windowLength > 0)
    {
        std::vector<float> w (static_cast<size_t> (config.windowLength));
        FillCosineWindow (config.windowKind, config.windowLength, w.data());
        float sum = 0.0f;
        for (float v : w)
            sum += v;
        // Written as a negated comparison so that a NaN sum is refused as well as zero and
        // negative sums.
        if (! (sum > 0.0f))
            return "an analysis window that sums to zero";
    }
    return nullptr;
}

// Returns the first reason the model cannot run, or null, filling g on the way. The order of the
// checks matters: each group guards the indexing, divisions and casts of the groups below it, so a
// new check belongs after the ones whose results it uses. On a refusal g is only partly filled.
const char* refusal (const TimbreModel& m, const SignalPathUse& use, RealtimeSynthGeometry& g)
{
    // The alternate engine conditions without the model's pitch context terms and envelope ranges,
    // with an output period of 1, and leads its oscillator rows by its own amount.
    const bool own = use.modelContext;
    const NetworkConfig& s = m.settings;
    const SignalModelConfig& sc = m.signalSettings;
    const auto& configs = m.groupAnalysisSettings;
    if (configs.empty())
        return "no analysis settings";
    const AnalysisConfig& first = configs.front();
    const int32_t e = first.hopSize;
    if (e < 1 || e > kMaxSynthHop)
        return "an analysis hop outside 1..256";
    // The rates are compared exactly as floats; the model settings and the first analysis setting
    // have to carry the identical value.
    if (e != s.hopSize || first.sampleRate != s.sampleRate)
        return "an analysis hop or rate unlike the model's";
    const float fs = first.sampleRate;
    if (! (fs > 0.0f) || ! std::isfinite (fs))
        return "a sample rate that is not positive";
    g.hop = e;
    g.sampleRate = fs;
    g.frameBufferLength = static_cast<int32_t> (nextPowerOfTwo (2 * e));
    const int32_t L = g.frameBufferLength;

    const int32_t F = m.featureWidth();
    if (F < 0 || s.trailingFeatureCount < 0 || s.trailingFeatureCount > F)
        return "excluded trailing feature columns outside the feature width";
    // The trailing columns are cut from what the networks see, but the stored row keeps the full
    // feature width.
    g.featureCount = F - s.trailingFeatureCount;

    const Network& main = m.extraNetwork1;
    if (! networkLoaded (main))
        return "no main frame network";
    const bool hasPre = m.optionalNetworkPresent != 0;
    const Network& pre = m.optionalNetwork;
    if (hasPre && ! networkLoaded (pre))
        return "a pre-network that is not loaded";
    // The latency and warm-up queries run only on networks that passed networkLoaded above. An
    // absent pre-network adds no latency.
    g.mainLatency = NetworkLatency (main);
    g.preLatency = hasPre ? NetworkLatency (pre) : 0;
    g.primingSteps = NetworkWarmupSteps (main);
    const int32_t O = main.groupOutputWidths[0];

    // For the alternate engine the period is 1 and there are no pitch context terms, so the width
    // checks below collapse to the terms that engine writes itself.
    const int32_t period = own ? s.tableDivisions : 1;
    const int32_t future = own ? s.pitchContextCountFirst : 0, past = own ? s.pitchContextCountSecond : 0;
    if (period < 1)
        return "an output period below 1";
    if (future < 0 || past < 0)
        return "negative pitch context counts";
    if (! std::isfinite (s.pitchRangeLow) || ! std::isfinite (s.pitchRangeHigh) || s.pitchRangeLow == s.pitchRangeHigh)
        return "equal pitch-range ends";

    const bool harmonicMode = s.featureKind == 2;
    const int32_t H = s.featureKindSize;
    const bool phase = s.phaseColumns != 0, power = s.controlColumn != 0;
    // Harmonics and phase terms are refused outside excitation kind 2, because the harmonic
    // oscillator bank is set up and advanced for that kind alone.
    if (! harmonicMode && (H > 0 || phase))
        return "harmonics or phase terms without the harmonic excitation";

    // conditioning widths
    const int64_t conditioning = int64_t (g.featureCount) + 3 + (power ? 1 : 0) + future + past + (phase ? 2 : 0);
    // Without the model's own terms the vector only has to hold what is written into it.
    const auto unlike = [own, conditioning] (int64_t width)
    { return own ? width != conditioning : width < conditioning; };
    // With a pre-network the conditioning vector enters the pre-network, whose first output group
    // then has to match what the main network expects as conditioning. Without one the same vector
    // goes straight to the main network. As an example, 60 features with the power column, 2
    // future and 1 past pitch and the phase columns need 60 + 3 + 1 + 2 + 1 + 2 = 69 inputs.
    if (hasPre)
    {
        if (unlike (pre.inputWidth))
            return "a pre-network input width unlike the conditioning terms";
        if (pre.conditioningWidth != 0)
            return "a pre-network that expects conditioning";
        if (pre.groupOutputWidths[0] != main.conditioningWidth)
            return "a pre-network output width unlike the main network's conditioning width";
    }
    else if (unlike (main.conditioningWidth))
    {
        return "a main network conditioning width unlike the conditioning terms";
    }

    // feedback widths
    int64_t bandSum = 0;
    for (const auto& c : configs)
    {
        // A negative count has to be refused before the sum, where it could cancel out another
        // setting's bands and hide the mismatch.
        if (c.bandCount < 0)
            return "a negative analysis band count";
        bandSum += c.bandCount;
    }
    // The sum is kept in 64 bits and bounded here, so that the narrowing to int32_t for
    // bandLevelWidth cannot overflow on its account.
    if (bandSum > (int64_t (1) << 24))
        return "too many analysis bands";
    if (s.conditioningMode != 0)
    {
        if (bandSum != main.inputWidth)
            return "a main network input width unlike the analysis band count";
        if (m.pairList.size() < configs.size())
            return "fewer group ranges than analysis settings";
        // The range lists may be longer than the band count but not shorter, since they are paired
        // with the bands one for one.
        for (size_t i = 0; i < configs.size(); ++i)
            if (m.pairList[i].first.size() < size_t (configs[i].bandCount)
                || m.pairList[i].second.size() < size_t (configs[i].bandCount))
                return "group range lists shorter than their band count";
    }
    else if (own)
    {
        const int64_t P = int64_t (m.optionalPairA.first.size()), Q = int64_t (m.optionalPairB.first.size());
        if (int64_t (m.optionalPairA.second.size()) < P || int64_t (m.optionalPairB.second.size()) < Q)
            return "envelope range lists of unequal length";
        if (P > std::max (sc.periodicBandCount, 0) || Q > std::max (sc.aperiodicBandCount, 0))
            return "more envelope ranges than envelope bands";
        const int64_t slopes = int64_t (s.coefficientList.size());
        // The slope list adds one value per position where it fits entirely inside the periodic
        // values. With P = 10, Q = 4 and 3 slopes that is 10 + 4 + 8 = 22 inputs; a list of fewer
        // than 2 slopes, or one longer than P, adds none.
        const int64_t width = P + Q + (slopes >= 2 && P - slopes + 1 > 0 ? P - slopes + 1 : 0);
        if (width != main.inputWidth)
            return "a main network input width unlike the envelope feedback";
    }
    // Takes the larger of the two widths because the same vectors hold both the measured bands of
    // the analysis settings and the main network's feedback input, and these differ when the
    // feedback is made of envelope values.
    g.bandLevelWidth = int32_t (std::max<int64_t> (bandSum, main.inputWidth));

    // look-ahead and the rings it reads; the oscillator rows lead the frame's sample index by `look`
    int64_t look = use.lead, bankRows = use.bankRows;
    if (own)
    {
        // Integer division rounds an odd delay down to an even one. With a delay of 101, a window
        // of 512 and a hop of 256 the look-ahead is ceil((100 + 256) / 256) = 2 frames, or 512
        // samples, and the pitch ring gets 8 * 1024 = 8192 entries.
        const int32_t evenDelay = sc.delayLength / 2 * 2;
        const float ahead = std::ceil (static_cast<float> (int64_t (evenDelay) + first.windowLength / 2) / float (e));
        // The negated form also stops a NaN, which must not reach the integer conversion below.
        if (! (ahead >= 0.0f))
            return "a negative look-ahead";
        if (ahead * float (e) >= float (kOutputRingSize / 8))
            return "a look-ahead longer than the rings";
        g.lookaheadFrames = int32_t (ahead);
        g.lookaheadSamples = g.lookaheadFrames * e;
        g.pitchRingSize = int32_t (8 * powerOfTwoAbove (g.lookaheadSamples));
        look = g.lookaheadSamples;
        bankRows = g.pitchRingSize;
        // hopBlock reads future pitch k at the delayed point plus k hops, so the furthest is count
        // - 1 hops ahead. Beyond the look-ahead it would pass the newest written sample and return
        // a value from a whole ring turn earlier.
        if (s.pitchContextCountFirst >= 1 && int64_t (s.pitchContextCountFirst - 1) * e > look)
            return "a pitch look-ahead past the newest sample";
        // The oldest past pitch lies count hops behind the delayed point, which itself trails the
        // newest sample by the look-ahead. The sum has to stay within one turn of the ring, or the
        // entry has already been overwritten.
        if (look + int64_t (s.pitchContextCountSecond) * e > g.pitchRingSize - 1)
            return "a pitch look-back beyond the ring";

        // Keeps hop - ramp from going negative in fillSynthesisWindow, so its writes stay inside
        // the 2 * hop values of the window.
        if (sc.outputWindowKind == 1 && (sc.outputWindowRamp < 0 || sc.outputWindowRamp > e))
            return "a trapezoid ramp outside 0..hop";
    }

    // output analysis of the further analysis settings
    if (configs.size() >= 2)
    {
        for (size_t c = 1; c < configs.size(); ++c)
        {
            if (configs[c].fftSize != kOutputAnalysisLength)
                return "an output analysis FFT other than 1024 points";
            if (configs[c].bandCount != configs[1].bandCount)
                return "output analysis band counts unlike the second setting's";
        }
        // hopBlock starts this analysis at Z - 4 * hop - 512, and 1024 samples from there end at Z
        // - 4 * hop + 512. That must not pass Z, the end of the hop just emitted, so the hop has
        // to be at least 128.
        if (4 * e < 512)
            return "an output analysis reading samples not yet written";
        if (const char* why = FilterbankRefusal (configs[1]))
            return why;
    }

    // What follows concerns the spectral frame of the harmonic excitation; other kinds are
    // accepted at this point.
    if (! harmonicMode)
        return nullptr;

    // the spectral frame state
    const FftPlanTable* plans = m.fftPlans.table;
    // 256 is 2^8 and 2048 is 2^11, so these bounds match the lengths isPowerOfTwoInPlanRange
    // accepts.
    if (plans == nullptr || plans->minLog2 > 8 || plans->maxLog2 < 11)
        return "no FFT plans for 256 to 2048 points";
    for (const auto& c : configs)
    {
        if (const char* why = windowProblem (c))
            return why;
        if (const char* why = FilterbankRefusal (c))
            return why;
    }
    // With no harmonics the envelope, phase and oscillator-reach checks below do not apply, though
    // the plans and windows above were still required.
    if (H <= 0)
        return nullptr;

    const int32_t N = sc.periodicBandCount, X = sc.middleBandCount, M = sc.aperiodicBandCount;
    if (N < 1 || M < 1)
        return "no periodic or aperiodic band";
    const int32_t Na = first.fftSize, Nn = sc.fftSize;
    if (! isPowerOfTwoInPlanRange (Na))
        return "an analysis FFT length outside the plan range";
    if (Na > L)
        return "an analysis FFT longer than the frame";
    if (! isPowerOfTwoInPlanRange (Nn))
        return "a signal FFT length outside the plan range";
    if (sc.noiseSegmentLength > Nn)
        return "a noise segment longer than the signal FFT";

    // Finds where the aperiodic values start in one output slice. With N = 60, X = 0, two extra
    // blocks and no decode variant they start at 60 * 3 = 180; with X = 5 they start at 65
    // whatever the extra blocks are.
    const int64_t aperiodicOffset =
        (X >= 1 || sc.levelDecodeVariant) ? int64_t (N) + X : int64_t (N) * (int64_t (sc.extraEnvelopeBlocks) + 1);
    // Negative middle-band or extra-block counts can pull the offset below zero, which would index
    // before the slice.
    if (aperiodicOffset < 0 || int64_t (N) + X + M < 0)
        return "envelope values placed before the network output";
    int64_t extent = std::max<int64_t> (N, aperiodicOffset + M);
    if (sc.outputSpectrumMode >= 1)
        extent = std::max<int64_t> (extent, int64_t (N) + X + M + 8);
    // One network output holds period slices, so only O / period values, rounded down, belong to a
    // step: 1000 outputs at period 3 leave 333.
    if (extent > O / period)
        return "a network output slice narrower than the envelope values";

    const EnvelopeAxis probe { sc.frequencyScale, sc.warpCoefficient, fs, 0.0f, 0.0f };
    // A negative band edge stands for the default: 0 at the low end and half the sample rate at
    // the high end. Equal or non-finite results would leave no range to lay the bands over.
    const float sLow = EnvelopeScale (probe, sc.bandLowFrequency < 0.0f ? 0.0f : sc.bandLowFrequency);
    const float sHigh = EnvelopeScale (probe, sc.bandHighFrequency < 0.0f ? fs * 0.5f : sc.bandHighFrequency);
    if (! std::isfinite (sLow) || ! std::isfinite (sHigh) || sLow == sHigh)
        return "equal band-edge scale values";

    if (sc.outputSpectrumMode < 1)
    {
        if (L != kPhaseFftLength || Nn != kPhaseFftLength)
            return "a cepstral phase without a 512-sample frame and signal FFT";
    }
    else
    {
        if (fs < 1000.0f)
            return "a sample rate below the phase smoothing's reach";
        if (Nn < L)
            return "a signal FFT shorter than the frame";
        // The rounded quotient is zero only above 512 kHz; at 48 kHz it is 5. Among the accepted
        // lengths this refuses only the 256-point FFT, whose half is 128, while 512 gives 256 and
        // passes.
        if (std::lround (256000.0f / fs) == 0 && Nn / 2 < 247)
            return "a signal FFT too short for the phase smoothing";
    }

    // The frame centred at the delayed sample reads L oscillator rows around it.
    const int64_t reach = look + int64_t (g.preLatency) * e;
    // A frame of L rows centred reach samples back has its newest row at L / 2 - 1 past the
    // centre. For L = 512 reach has to be at least 255, or that row has not been computed yet.
    if (reach < L / 2 - 1)
        return "frames reading oscillator rows not yet written";
    // The oldest row lies L / 2 before the centre and has to be within one turn of the bank. With
    // 4096 rows and L = 512 the largest reach accepted is 3839.
    if (reach + L / 2 > bankRows - 1)
        return "frames reading oscillator rows already overwritten";
    return nullptr;
}

// Fills a window of two hops whose halves, overlapped by one hop, add up to 1 for kind 0, and for
// kind 1 when hop - ramp is even. Any other kind leaves it all zeros.
void fillSynthesisWindow (std::vector<float>& w, int32_t hop, int32_t kind, int32_t ramp)
{
    const int32_t n = 2 * hop;
    w.assign (size_t (n), 0.0f);
    if (kind == 0)
    {
        for (int32_t k = 0; k < n; ++k)
            w[size_t (k)] = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (k) / static_cast<float> (n));
    }
    else if (kind == 1)
    {
        // The trapezoid is Z zeros, a rise of R, 2 * Z ones, a fall of R, and the remaining zeros
        // left by the assign. For a hop of 256 and a ramp of 128, Z is 64 and the parts are 64 +
        // 128 + 128 + 128 + 64 = 512. When hop - R is below 2 there is no plateau and the rise
        // starts at index 0.
        const int32_t R = ramp, Z = (hop - R) / 2;
        const bool plateau = hop - R >= 2;
        int32_t at = plateau ? Z : 0;
        for (int32_t k = 0; k < R; ++k)
            w[size_t (at++)] = static_cast<float> (k) / static_cast<float> (R);
        if (plateau)
            for (int32_t k = 0; k < 2 * Z; ++k)
                w[size_t (at++)] = 1.0f;
        for (int32_t k = 0; k < R; ++k)
            w[size_t (at++)] = 1.0f - static_cast<float> (k) / static_cast<float> (R);
    }
}

// Frees a synth whether it is complete or was abandoned halfway through creation. The vocoder and
// signal states go before the arena, because they hold pointers into its memory. The model is not
// owned, so its pointer is just dropped.
void releaseSynth (RealtimeSynth* synth) noexcept
{
    std::vector<float>().swap (synth->storedRow);
    synth->timbre = nullptr;
    RealtimeSynthReleaseVocoderState (synth->vocoder);
    RealtimeSynthReleaseSignalState (synth->signal);
    ArenaRelease (synth->arena);
    delete synth;
}

// Allocates and primes the signal path. synth.storedPitch has to be set before the call, since the
// pitch ring and the priming frame are filled from it. The arena has to be reserved already, and g
// has to come from an accepting refusal run on the same model, because the sizes are not checked
// again here.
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
    // Valid because the ring size is 8 times a power of two. The same size is given to the
    // oscillator banks, so pitch and oscillator rows for a sample are overwritten at the same
    // pace.
    s.pitchRingMask = g.pitchRingSize - 1;
    s.pitchRing.assign (size_t (g.pitchRingSize), 0.0f);
    s.harmonicCount = ns.featureKindSize;

    // 7: banks
    if (s.excitationMode == 2)
    {
        // A kernelLevel of 0 or more replaces the kernel table the bank's init set up; a negative
        // one leaves it alone.
        HarmonicBankInit (s.harmonicBank, ns.featureKindSize, g.pitchRingSize, synth.arena, g.sampleRate);
        if (kernelLevel >= 0)
            KernelTableInitForLevel (s.harmonicBank.kernels, kernelLevel);
    }
    s.subharmonicActive = sc.subharmonicMode != 0;
    if (s.subharmonicActive)
        SubharmonicBankInit (s.subharmonicBank, g.pitchRingSize, synth.arena, g.sampleRate);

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
    s.harmonicOut.assign (size_t (kOutputRingSize), 0.0f);
    s.noiseOut.assign (size_t (kOutputRingSize), 0.0f);
    FeatureDelayRing& fd = s.featureDelay;
    fd.width = g.featureCount;
    // Rows are padded to a multiple of 8 floats: 60 features take a stride of 64, and 0 features
    // take 0.
    fd.stride = (g.featureCount + 7) / 8 * 8;
    fd.writeCount = 0;
    // One more row than the look-ahead is needed, because the row being written and the row read
    // lookaheadFrames earlier have to exist side by side.
    fd.rows = static_cast<int32_t> (nextPowerOfTwo (g.lookaheadFrames + 1));
    fd.mask = fd.rows - 1;
    const int64_t delayFloats = int64_t (fd.rows) * fd.stride;
    // This memory belongs to the arena and is never freed by itself. It is cleared by hand, so the
    // first hops, before the delay has filled, read zero features.
    fd.rowData = static_cast<float*> (ArenaAllocate (synth.arena, delayFloats * int64_t (sizeof (float))));
    std::memset (fd.rowData, 0, size_t (delayFloats) * sizeof (float));
    // The extra element keeps data() pointing at a real float when the model uses no context
    // pitches; the loops still run over the plain counts.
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
    // At the first hop the delayed point lies before sample 0 and wraps to the end of the ring.
    // Filling it with the initial pitch makes those reads return a steady pitch rather than zero.
    std::fill (s.pitchRing.begin(), s.pitchRing.end(), synth.storedPitch);
    OlaStreamInit (s.harmonicStream, 2 * g.hop);
    OlaStreamInit (s.noiseStream, 2 * g.hop);
    OlaStreamInit (s.windowPowerStream, 2 * g.hop);
    // Replaces the zeros of the assign above, so that priming and the first hop take -140 as the
    // feedback of every band.
    std::fill (s.previousBandLevels.begin(), s.previousBandLevels.end(), -140.0f);
    std::fill (s.futurePitches.begin(), s.futurePitches.end(), 0.0f);
    std::fill (s.pastPitches.begin(), s.pastPitches.end(), 0.0f);
    // Has to follow ConditioningStateConfigure, since the band count is read from the conditioning
    // state.
    s.secondaryScratch.assign (size_t (s.conditioning.secondaryBandCount), 0.0f);

    ConditioningFrame fr;
    fr.measuredBands = s.previousBandLevels.data();
    // Priming points straight into the caller's initial row, past the context columns, because the
    // delay ring still holds nothing but zeros.
    fr.featureRow = initial.row + kTimbreContextColumns;
    fr.analysisOut = s.bandLevels.data();
    fr.secondaryOut = s.secondaryScratch.data();
    fr.groupIndex = initial.group;
    fr.pitch = synth.storedPitch;
    fr.powerOffset = initial.power;
    fr.formantShift = initial.formant;
    fr.harmonicCount = ns.featureKindSize;
    fr.sampleIndex = 0;
    fr.harmonicBank = &s.harmonicBank;
    fr.synthesisOut = s.harmonicFrame.data();
    fr.synthesisOut2 = s.noiseFrame.data();
    fr.buildTail = false;
    fr.runOutput = false;
    fr.futurePitch = s.futurePitches.data();
    fr.pastPitch = s.pastPitches.data();
    // Runs the same frame through the conditioning step as often as the main network's warm-up
    // asks, with the tail and output stages switched off. The measured bands are not copied back
    // between steps, so the feedback input does not move on.
    for (int32_t i = 0; i < g.primingSteps; ++i)
        FrameConditioningStep (s.conditioning, fr);
}

// Produces one hop at sample Z. Features, power and group come from the stored previous frame, the
// pitch from the ring at the delayed point, and only the formant shift from cur. The output
// analysis is handed previousBandLevels after bandLevels was copied over it; in the other order
// the copy would wipe out whatever it put there.
void hopBlock (RealtimeSynth& synth, const RealtimeSynthFrame& cur, uint32_t Z) noexcept
{
    RealtimeSignalState& s = synth.signal;
    const uint32_t e = uint32_t (s.hop);
    const float* prevRow = synth.storedRow.data();

    // 1: feature delay
    FeatureDelayRing& fd = s.featureDelay;
    // The counter may wrap at 2^32 without a break in the ring, because the row count is a power
    // of two and only the low bits are used.
    const uint32_t w = fd.writeCount;
    const uint32_t mask = uint32_t (fd.mask);
    const size_t width = size_t (fd.width) * sizeof (float);
    if (width > 0)
    {
        // The write comes before the read: with a look-ahead of 0 both touch the same row. With a
        // look-ahead of 2, a write count of 5 stores row 5 and reads row 3.
        std::memcpy (fd.rowData + int64_t (w & mask) * fd.stride, prevRow + kTimbreContextColumns, width);
        std::memcpy (s.delayedFeatures.data(),
                     fd.rowData + int64_t ((w - uint32_t (s.lookaheadFrames)) & mask) * fd.stride, width);
    }
    fd.writeCount = w + 1;

    // 2: pitch terms around the delayed point
    const uint32_t D = Z - uint32_t (s.lookaheadSamples);
    const uint32_t pmask = uint32_t (s.pitchRingMask);
    const float q = s.pitchRing[D & pmask];
    for (int32_t k = 0; k < s.futureCount; ++k)
        s.futurePitches[size_t (k)] = s.pitchRing[(D + uint32_t (k) * e) & pmask];
    // Counts from k + 1 because the delayed point itself is already futurePitches[0] when there
    // are future terms.
    for (int32_t k = 0; k < s.pastCount; ++k)
        s.pastPitches[size_t (k)] = s.pitchRing[(D - uint32_t (k + 1) * e) & pmask];

    // 3, 4: conditioning step
    ConditioningFrame fr;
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
    // Writes the hop that ends just before Z. The sample loop in processSignal reads from Z - hop
    // on, so with Z = 512 and a hop of 256 it finds samples 256 to 511 filled right when it needs
    // them.
    OlaStreamsEmit (s.harmonicStream, s.noiseStream, s.windowPowerStream, s.harmonicOut.data(), s.noiseOut.data(),
                    uint32_t (kOutputRingMask), Z - e, s.hop);

    // 8: output analysis
    if (s.analysisConfigs.size() >= 2)
        OutputAnalysisRun (s.outputAnalysis, s.harmonicOut.data(), s.noiseOut.data(), uint32_t (kOutputRingMask),
                           Z - 4u * e - 512u, cur.formant, s.previousBandLevels.data());

    // 9
    ++s.frameCount;
}

/** Gain of a frame after a silent row: fades over two frames into a long rest and out of it. */
void silenceGate (const float* prevRow, float* buffer, int32_t N) noexcept
{
    // The thresholds split a rest longer than 0.2 into five stretches of y: gain 1 to 0.5, 0.5 to
    // 0, silence, 0 to 0.5 and 0.5 to 1. The minimum of 0.2 keeps the fade-out, which ends at 0.1,
    // ahead of the fade-in, which starts at duration - 0.1. The edge stretches are 0.005 wide, so
    // a y that advances by 0.005 per frame spends one frame in each.
    const float duration = prevRow[5];
    if (std::round (prevRow[0]) != 0.0f || ! (duration > 0.2f))
        return;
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
        // The ramp stops one step short of its end value, and the next frame's base supplies it:
        // after 1 down to just above 0.5, the following frame starts at exactly 0.5.
        const float g = base + slope * static_cast<float> (i) / n;
        buffer[i] *= g;
        buffer[kOutputBufferHalf + i] *= g;
    }
}

// Renders one hop into buffer, harmonic part first and noise part from kOutputBufferHalf on, so
// the buffer has to hold kOutputBufferHalf + hop floats. Oscillator rows and the pitch ring are
// written for sample Z before hopBlock may read them.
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
        // The jitter reaches the oscillators only. The ring keeps the plain interpolated pitch, so
        // the networks never see the noise.
        const float n = std::clamp (static_cast<float> (GaussianNoiseNext (s.pitchJitter, 0.0, 1.0)), -2.0f, 2.0f);
        // Moves from the previous pitch towards the current one and stops one step short. From 100
        // to 104 over 4 samples it gives 100, 101, 102, 103, and the next call starts at 104.
        const float p = prevPitch + (curPitch - prevPitch) * static_cast<float> (i) / static_cast<float> (N);
        const float f0 = BoundedF0 (n + p, fs);
        if (harmonic)
        {
            // Takes an eighth of the number of harmonics below half the sample rate, plus one to
            // cover a partial group. At 48000 Hz and f0 = 200 that is 120 / 8 + 1 = 16 groups; at
            // f0 = 100 it would be 31 and is held at 24. Comparing before the cast keeps a huge
            // quotient away from the integer conversion.
            const float g = fs * 0.5f / f0 * 0.125f + 1.0f;
            const int32_t groups = g < 24.0f ? static_cast<int32_t> (g) : 24;
            const uint32_t row = Z & uint32_t (hb.mask);
            hb.kernels.harmonicCosines (hb.rowData + int64_t (row) * hb.stride, groups, static_cast<float> (hb.phase));
            // The phase is counted in cycles and kept in double so that rounding does not build up
            // over long runs. A single subtraction is enough as long as f0 stays below the sample
            // rate.
            double phase = hb.phase + static_cast<double> (f0) / rate;
            if (phase > 1.0)
                phase -= 1.0;
            hb.phase = phase;
            // The cosines above were computed with the phase before this step, while the history
            // stores the phase after it, in radians.
            hb.phaseHistory[row] = static_cast<float> (phase * kTwoPiDouble);
            ++hb.samplesWritten;
        }
        if (s.subharmonicActive)
        {
            float* row = sb.rowData + int64_t (Z & uint32_t (sb.mask)) * sb.stride;
            for (int32_t d = 0; d < 2; ++d)
            {
                row[d] = std::cos (static_cast<float> (sb.phases[size_t (d)]) * kTwoPi);
                // The two oscillators run at f0 / 2 and f0 / 3: for f0 = 240 they turn at 120 and
                // 80 Hz.
                double phase = sb.phases[size_t (d)] + (static_cast<double> (f0) / (2 + d)) / rate;
                if (phase >= 1.0)
                    phase -= 1.0;
                sb.phases[size_t (d)] = phase;
            }
            ++sb.samplesWritten;
        }
        // Has to precede hopBlock, which can read the entry at Z itself when the last future pitch
        // reaches the full look-ahead.
        s.pitchRing[Z & uint32_t (s.pitchRingMask)] = p;
        if (s.hopPhase == 0)
            hopBlock (synth, cur, Z);
        const uint32_t j = (Z - e) & uint32_t (kOutputRingMask);
        buffer[i] = s.harmonicOut[j];
        buffer[kOutputBufferHalf + i] = s.noiseOut[j];
        s.sampleCount = Z + 1;
        // A call covers exactly one hop and the phase starts at 0, so hopBlock runs on the first
        // sample of a call and the phase is back at 0 when the call returns.
        s.hopPhase = s.hopPhase + 1 == e ? 0u : s.hopPhase + 1;
    }

    // Uses the stored row, the one whose features went into this hop, and therefore has to run
    // before the row is replaced below.
    silenceGate (synth.storedRow.data(), buffer, N);

    // cur.row has to hold the context columns plus the full feature width, because the stored
    // row's size decides how much is copied. storedPitch takes the filtered value, so it stays
    // finite from call to call.
    std::memcpy (synth.storedRow.data(), cur.row, synth.storedRow.size() * sizeof (float));
    synth.storedPitch = curPitch;
    synth.storedPower = cur.power;
    synth.storedGroup = cur.group;
    return 0;
}
}   // namespace

// Tests a configuration by building its filterbank and throwing it away; null means accepted. The
// build reports bad edges by throwing, which is turned into a message here.
const char* FilterbankRefusal (const AnalysisConfig& config) noexcept
{
    try
    {
        TriangularFilterbank fb;
        TriangularFilterbankInit (fb, config);
        // An empty edge list is accepted, and the negated comparison also refuses a NaN first
        // edge.
        if (! fb.edges.empty() && ! (fb.edges.front() >= 0.0f))
            return "an analysis filterbank reaching below 0 Hz";
        return nullptr;
    }
    catch (...)
    {
        return "analysis filterbank band edges that do not ascend";
    }
}

// Gathers what the conditioning state needs from the model. The setup holds addresses inside m and
// of the arena rather than copies, so both have to stay in place while those pointers are in use.
// featureCount is the width without the excluded trailing columns.
ConditioningSetup ConditioningSetupFor (const TimbreModel& m, int32_t featureCount, Arena& arena, int32_t kernelLevel)
{
    const NetworkConfig& ns = m.settings;
    ConditioningSetup su;
    su.mainNetwork = &m.extraNetwork1;
    // Set even when the model has no pre-network; preNetworkPresent tells whether it may be used.
    su.preNetwork = &m.optionalNetwork;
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

const char* RealtimeSynthRefusal (const TimbreModel& model, RealtimeSynthGeometry* geometry) noexcept
{
    return SignalPathRefusal (model, SignalPathUse {}, geometry);
}

const char* SignalPathRefusal (const TimbreModel& model, const SignalPathUse& use,
                               RealtimeSynthGeometry* geometry) noexcept
{
    try
    {
        RealtimeSynthGeometry g;
        const char* why = refusal (model, use, g);
        // The caller's geometry is written only on acceptance, so a refused model leaves it as it
        // was.
        if (why == nullptr && geometry != nullptr)
            *geometry = g;
        return why;
    }
    catch (...)
    {
        return "no memory to check the model";
    }
}

namespace
{
/** A synthesizer on the neural-vocoder path: the stream checks every size it relies on. */
template <typename Refuse>
RealtimeSynth* createVocoderSynth (const TimbreModel& model, const VocoderModel& vocoder,
                                   const RealtimeSynthFrame& initial, Refuse refuse)
{
    if (model.optionalNetworkPresent == 0)
        return refuse ("a neural-vocoder model without its pre-network");
    // Exact comparison; the vocoder's rate is converted to float first.
    if (model.settings.sampleRate != static_cast<float> (vocoder.sampleRate))
        return refuse ("a neural-vocoder model whose rate is not the vocoder's");
    // Declared outside the try block so that the handlers can release whatever was built before
    // the exception.
    RealtimeSynth* synth = nullptr;
    try
    {
        synth = new RealtimeSynth();
        ArenaReserve (synth->arena, kRealtimeSynthArenaBytes);
        synth->timbre = &model;
        const int32_t F = model.featureWidth();
        synth->storedRow.assign (size_t (F) + kTimbreContextColumns, 0.0f);
        VocoderStreamSetup (synth->vocoder.stream, model.extraNetwork1, &model.optionalNetwork, synth->arena, vocoder,
                            model.pairList, model.vocoderRealSetting, model.vocoderStages, model.vocoderIntSetting,
                            model.settings.hopSize, F);
        // Can be asked only once the stream is set up.
        synth->latency = VocoderStreamLatency (synth->vocoder.stream);
        std::memcpy (synth->storedRow.data(), initial.row, synth->storedRow.size() * sizeof (float));
        synth->storedPitch = std::isfinite (initial.pitch) ? initial.pitch : 0.0f;
        synth->storedPower = initial.power;
        synth->storedGroup = initial.group;
        return synth;
    }
    catch (const std::exception& x)
    {
        if (synth != nullptr)
            releaseSynth (synth);
        return refuse (x.what());
    }
    catch (...)
    {
        if (synth != nullptr)
            releaseSynth (synth);
        return refuse ("creation failed");
    }
}

/** One frame on the neural-vocoder path: the previous row's features with this frame's controls; the
    air passes only when the previous row's phoneme is a vowel. */
int32_t processVocoder (RealtimeSynth& synth, const RealtimeSynthFrame& cur, float* buffer) noexcept
{
    const TimbreModel& m = *synth.timbre;
    const float* prev = synth.storedRow.data();
    // A NaN phoneme value fails the comparison with 0 below, so it counts as no vowel and is never
    // used as an index.
    const float k = std::round (prev[0]);   // halves away from zero
    const bool vowel = k >= 0.0f && k < static_cast<float> (m.vowelTable.size()) && m.vowelTable[size_t (k)] != 0;
    // A pitch that is not a number would stay in the networks' feedback for good: keep the last one.
    const float pitch = std::isfinite (cur.pitch) ? cur.pitch : synth.storedPitch;
    // Features come from the previous row, while group, pitch, power and formant come from the
    // current frame. The signal path differs: there the group and power are the stored ones too.
    VocoderStreamStep (synth.vocoder.stream, prev + kTimbreContextColumns, cur.group, buffer, pitch, cur.power,
                       cur.formant, vowel ? cur.air : 0.0f);
    // This path has a single output, so the noise half is silenced and callers may add the two
    // halves whichever path is in use.
    std::fill_n (buffer + kOutputBufferHalf, kVocoderHopSize, 0.0f);
    silenceGate (prev, buffer, m.settings.hopSize);

    std::memcpy (synth.storedRow.data(), cur.row, synth.storedRow.size() * sizeof (float));
    synth.storedPitch = pitch;
    synth.storedPower = cur.power;
    synth.storedGroup = cur.group;
    return 0;
}
}   // namespace

// Creates a synth or returns null, leaving a reason in whyNot when that is given. Nothing is
// allocated for the synth until its path's first checks have passed, and an exception during the
// build releases the partial object before the refusal.
RealtimeSynth* RealtimeSynthCreateWith (const TimbreModel* model, VocoderModel* const* vocoderHandle,
                                        const RealtimeSynthFrame* initial, const RealtimeSynthOptions& options,
                                        std::string* whyNot) noexcept
{
    auto refuse = [whyNot] (const char* why) -> RealtimeSynth*
    {
        if (whyNot != nullptr)
        {
            // Assigning the string can itself throw, and this function is noexcept, so a failed
            // copy of the reason is swallowed and null is still returned.
            try
            {
                *whyNot = why;
            }
            catch (...)
            {
            }
        }
        return nullptr;
    };
    if (model == nullptr || initial == nullptr || initial->row == nullptr)
        return refuse ("no model or initial frame");
    if (model->vocoderKind != 0)
    {
        if (vocoderHandle == nullptr || *vocoderHandle == nullptr)
            return refuse ("a model that needs a neural vocoder, and none given");
        return createVocoderSynth (*model, **vocoderHandle, *initial, refuse);
    }
    RealtimeSynthGeometry g;
    if (const char* why = RealtimeSynthRefusal (*model, &g))
        return refuse (why);

    RealtimeSynth* synth = nullptr;
    try
    {
        synth = new RealtimeSynth();
        ArenaReserve (synth->arena, kRealtimeSynthArenaBytes);
        synth->timbre = model;
        ConditioningStateReset (synth->signal.conditioning);
        GaussianNoiseSeed (synth->signal.pitchJitter);
        const int32_t F = model->featureWidth();
        synth->storedRow.assign (size_t (F) + kTimbreContextColumns, 0.0f);
        // Set before createSignalPart, which spreads it over the pitch ring and the priming frame.
        // A non-finite initial pitch starts at 0, since there is no earlier pitch to fall back on.
        synth->storedPitch = std::isfinite (initial->pitch) ? initial->pitch : 0.0f;
        createSignalPart (*synth, *model, g, *initial, options.kernelLevel);
        // Counted in hops and turned into samples: 2 look-ahead frames, 1 for the main network and
        // 0 for the pre-network at a hop of 256 give (2 + 1 + 0 + 1) * 256 = 1024.
        synth->latency = (g.lookaheadFrames + g.mainLatency + g.preLatency + 1) * g.hop;

        std::memcpy (synth->storedRow.data(), initial->row, synth->storedRow.size() * sizeof (float));
        synth->storedPower = initial->power;
        synth->storedGroup = initial->group;
        return synth;
    }
    catch (const std::exception& x)
    {
        if (synth != nullptr)
            releaseSynth (synth);
        return refuse (x.what());
    }
    catch (...)
    {
        if (synth != nullptr)
            releaseSynth (synth);
        return refuse ("creation failed");
    }
}

void RealtimeSynthReleaseVocoderState (RealtimeVocoderState& vocoder) noexcept
{
    VocoderStreamRelease (vocoder.stream);
}

// Swapping with an empty vector gives the memory back, which clear() would not promise. Rows taken
// from the arena, such as those of the feature delay, are not freed here and go with the arena.
void RealtimeSynthReleaseSignalState (RealtimeSignalState& s) noexcept
{
    OutputAnalysisRelease (s.outputAnalysis);
    std::vector<float>().swap (s.harmonicOut);
    std::vector<float>().swap (s.noiseOut);
    std::vector<AnalysisConfig>().swap (s.analysisConfigs);
    s.harmonicStream = OlaStream {};
    s.noiseStream = OlaStream {};
    s.windowPowerStream = OlaStream {};
    std::vector<float>().swap (s.futurePitches);
    std::vector<float>().swap (s.pastPitches);
    std::vector<float>().swap (s.harmonicFrame);
    std::vector<float>().swap (s.noiseFrame);
    std::vector<float>().swap (s.previousBandLevels);
    std::vector<float>().swap (s.bandLevels);
    std::vector<float>().swap (s.synthesisWindow);
    std::vector<float>().swap (s.secondaryScratch);
    std::vector<float>().swap (s.delayedFeatures);
    std::vector<float>().swap (s.pitchRing);
    std::vector<float>().swap (s.harmonicBank.phaseHistory);
    std::vector<double>().swap (s.subharmonicBank.phases);
    ConditioningStateRelease (s.conditioning);
}

// Moves a running synth to chosen counter values, for instance close to the 32-bit wrap. hopPhase
// and the delay ring's own counter keep their values, so it belongs between two process calls.
void RealtimeSynthSetCountersForTesting (RealtimeSynth& synth, uint32_t sampleCount, uint32_t frameCount) noexcept
{
    RealtimeSignalState& s = synth.signal;
    s.sampleCount = sampleCount;
    s.frameCount = frameCount;
    // The streams' position follows the frame count: 3 frames at a hop of 256 give 768. The
    // product is taken unsigned so that it may wrap.
    const int32_t position = static_cast<int32_t> (frameCount * uint32_t (s.hop));
    s.harmonicStream.position = position;
    s.noiseStream.position = position;
    s.windowPowerStream.position = position;
}
}   // namespace Dorn

extern "C"
{
    RealtimeSynth* RealtimeSynthCreate (const TimbreModel* timbre, VocoderModel* const* vocoderHandle,
                                        const RealtimeSynthFrame* initial)
    {
        // The C entry uses default options and passes no string, so a caller gets null without the
        // reason.
        return Dorn::RealtimeSynthCreateWith (timbre, vocoderHandle, initial, Dorn::RealtimeSynthOptions {}, nullptr);
    }

    void RealtimeSynthDestroy (RealtimeSynth* synth)
    {
        if (synth != nullptr)
            Dorn::releaseSynth (synth);
    }

    int32_t RealtimeSynthGetLatency (const RealtimeSynth* synth)
    {
        return synth != nullptr ? synth->latency : 0;
    }

    int32_t RealtimeSynthProcess (RealtimeSynth* synth, const RealtimeSynthFrame* frame, float* buffer)
    {
        // Returns -1 without touching the buffer or the synth's state, so the next valid call
        // carries on from the last good frame.
        if (synth == nullptr || frame == nullptr || frame->row == nullptr || buffer == nullptr)
            return -1;
        try
        {
            // The same test that chose the path at creation. The model is read here on every call,
            // so it must be neither freed nor switched to another kind while the synth exists.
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
