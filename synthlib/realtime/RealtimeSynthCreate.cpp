/*
 * Decides whether a timbre model can run in real time and, if so, builds the synthesizer for it.
 * For the signal path, one long check walks the model's settings in dependency order and fills a
 * geometry (hop, ring sizes, latencies in frames) as it goes, and the set-up then allocates from
 * that geometry. A model with a vocoder kind skips that check and hands its sizes to the vocoder
 * stream instead. Refusals travel as constant texts, and exceptions stop at the noexcept entry
 * points and come back as a null synthesizer or a text. The synthesizer keeps pointers into the
 * model, so the model has to outlive it.
 */
#include "synthlib/realtime/RealtimeSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/RealFft.h"
#include "synthlib/realtime/RealtimeSynthParts.h"

// The first synthesizer's creation and its checks; the set-up of its signal path is in
// RealtimeSynthSetUp.cpp, the per-frame step in RealtimeSynthStep.cpp.
namespace Dorn
{
using RealtimeSynthParts::createSignalPart;

namespace
{
// The bounds match the plan check in `refusal`: log2 sizes 8 to 11 are 256 to 2048 points.
constexpr int32_t kPlanMin = 256, kPlanMax = 2048;

// n & (n - 1) clears the lowest set bit, so it is 0 just for a power of two; the lower bound
// already keeps out 0 and negative values.
bool isPowerOfTwoInPlanRange (int32_t n)
{
    return n >= kPlanMin && n <= kPlanMax && (n & (n - 1)) == 0;
}

// The result is strictly greater than n, so an exact power moves up: 400 gives 512, 512 gives
// 1024, and 0 gives 1.
int64_t powerOfTwoAbove (int64_t n)
{
    int64_t p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}

// Has to pass before anyone reads groupOutputWidths[0] or compares the widths. A skip or input
// width of 0 is accepted.
bool networkLoaded (const Network& n)
{
    return n.groupCount >= 1 && n.groupOutputWidths != nullptr && n.inputWidth >= 0 && n.skipWidth >= 0;
}

/** Why an analysis window of this configuration could not be built, or null. */
const char* windowProblem (const AnalysisConfig& config)
{
    // A window length of 0 is allowed and skips the sum below.
    if (config.fftSize < 1 || config.windowLength < 0 || config.windowLength > config.fftSize)
        return "an analysis window longer than its FFT";
    if (config.windowLength > 0)
    {
        std::vector<float> w (static_cast<size_t> (config.windowLength));
        FillCosineWindow (config.windowKind, config.windowLength, w.data());
        float sum = 0.0f;
        for (float v : w)
            sum += v;
        // Written as a negated comparison so that a NaN sum is refused too.
        if (! (sum > 0.0f))
            return "an analysis window that sums to zero";
    }
    return nullptr;
}

// Returns the first reason against the model, or null. The order matters: the hop and the output
// period are proved to be at least 1 before they divide anything, and a network is checked before
// its widths are read. `g` is filled along the way, so after a refusal it is only partly set;
// SignalPathRefusal therefore hands it on only when null comes back.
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
    // The bound comes first because the hop divides the look-ahead and scales every ring size that
    // follows.
    if (e < 1 || e > kMaxSynthHop)
        return "an analysis hop outside 1..256";
    if (e != s.hopSize || first.sampleRate != s.sampleRate)
        return "an analysis hop or rate unlike the model's";
    const float fs = first.sampleRate;
    // The negated comparison catches NaN, and isfinite catches infinity.
    if (! (fs > 0.0f) || ! std::isfinite (fs))
        return "a sample rate that is not positive";
    g.hop = e;
    g.sampleRate = fs;
    // The frame buffer covers at least the two hops of the synthesis window: a hop of 200 needs
    // 400 samples and gets 512.
    g.frameBufferLength = static_cast<int32_t> (nextPowerOfTwo (2 * e));
    const int32_t L = g.frameBufferLength;

    const int32_t F = m.featureWidth();
    // These bounds keep the feature count below from going negative; excluding all columns leaves
    // 0, which is accepted.
    if (F < 0 || s.trailingFeatureCount < 0 || s.trailingFeatureCount > F)
        return "excluded trailing feature columns outside the feature width";
    g.featureCount = F - s.trailingFeatureCount;

    const Network& main = m.extraNetwork1;
    if (! networkLoaded (main))
        return "no main frame network";
    const bool hasPre = m.optionalNetworkPresent != 0;
    const Network& pre = m.optionalNetwork;
    if (hasPre && ! networkLoaded (pre))
        return "a pre-network that is not loaded";
    // Both latencies count frames; creation multiplies them by the hop.
    g.mainLatency = NetworkLatency (main);
    g.preLatency = hasPre ? NetworkLatency (pre) : 0;
    g.primingSteps = NetworkWarmupSteps (main);
    const int32_t O = main.groupOutputWidths[0];

    // The period later divides the main network's output width into slices, hence the check that
    // it is at least 1.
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
    if (! harmonicMode && (H > 0 || phase))
        return "harmonics or phase terms without the harmonic excitation";

    // conditioning widths
    const int64_t conditioning = int64_t (g.featureCount) + 3 + (power ? 1 : 0) + future + past + (phase ? 2 : 0);
    // Without the model's own terms the vector only has to hold what is written into it.
    const auto unlike = [own, conditioning] (int64_t width)
    { return own ? width != conditioning : width < conditioning; };
    // With a pre-network the conditioning terms enter there and its output conditions the main
    // network; without one they go straight to the main network. For example, 80 features with
    // power and phase terms, 2 future and 1 past pitches need 80 + 3 + 1 + 2 + 1 + 2 = 89 values.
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
    // Summed in 64 bits, so many large band counts cannot wrap before the cap of 2^24 is tested;
    // below the cap the sum fits the 32-bit width stored in the geometry.
    for (const auto& c : configs)
    {
        if (c.bandCount < 0)
            return "a negative analysis band count";
        bandSum += c.bandCount;
    }
    if (bandSum > (int64_t (1) << 24))
        return "too many analysis bands";
    if (s.conditioningMode != 0)
    {
        if (bandSum != main.inputWidth)
            return "a main network input width unlike the analysis band count";
        // Tested before the loop, which indexes the list by analysis setting.
        if (m.pairList.size() < configs.size())
            return "fewer group ranges than analysis settings";
        for (size_t i = 0; i < configs.size(); ++i)
            if (m.pairList[i].first.size() < size_t (configs[i].bandCount)
                || m.pairList[i].second.size() < size_t (configs[i].bandCount))
                return "group range lists shorter than their band count";
    }
    else if (own)
    {
        // Envelope feedback: each range in either list gives one input value, and the coefficient
        // list adds the positions at which it fits wholly inside the P values. With P = 10, Q = 4
        // and 3 coefficients that is 10 + 4 + (10 - 3 + 1) = 22. A list with fewer than 2
        // coefficients, or longer than P, adds nothing.
        const int64_t P = int64_t (m.optionalPairA.first.size()), Q = int64_t (m.optionalPairB.first.size());
        if (int64_t (m.optionalPairA.second.size()) < P || int64_t (m.optionalPairB.second.size()) < Q)
            return "envelope range lists of unequal length";
        // A negative band count is treated as 0, so it admits only an empty range list.
        if (P > std::max (sc.periodicBandCount, 0) || Q > std::max (sc.aperiodicBandCount, 0))
            return "more envelope ranges than envelope bands";
        const int64_t slopes = int64_t (s.coefficientList.size());
        const int64_t width = P + Q + (slopes >= 2 && P - slopes + 1 > 0 ? P - slopes + 1 : 0);
        if (width != main.inputWidth)
            return "a main network input width unlike the envelope feedback";
    }
    // The level vectors serve both as measured bands and as network feedback, so they take the
    // larger of the two widths.
    g.bandLevelWidth = int32_t (std::max<int64_t> (bandSum, main.inputWidth));

    // look-ahead and the rings it reads; the oscillator rows lead the frame's sample index by `look`
    int64_t look = use.lead, bankRows = use.bankRows;
    if (own)
    {
        // The delay is rounded down to an even number and half the analysis window is added, then
        // the total is rounded up to whole hops. A delay of 65, a window of 512 and a hop of 200
        // give (64 + 256) / 200 = 1.6, so 2 frames or 400 samples.
        const int32_t evenDelay = sc.delayLength / 2 * 2;
        const float ahead = std::ceil (static_cast<float> (int64_t (evenDelay) + first.windowLength / 2) / float (e));
        if (! (ahead >= 0.0f))
            return "a negative look-ahead";
        // Compared in float before the conversion to int32_t, so an oversized look-ahead is
        // refused instead of being cast.
        if (ahead * float (e) >= float (kOutputRingSize / 8))
            return "a look-ahead longer than the rings";
        g.lookaheadFrames = int32_t (ahead);
        g.lookaheadSamples = g.lookaheadFrames * e;
        // Eight times the power of two above the look-ahead: 400 samples give 8 * 512 = 4096
        // entries, and the power of two lets the set-up index the ring with a mask.
        g.pitchRingSize = int32_t (8 * powerOfTwoAbove (g.lookaheadSamples));
        look = g.lookaheadSamples;
        bankRows = g.pitchRingSize;
        g.bankRows = g.pitchRingSize;
        // The furthest future pitch lies count - 1 hops ahead of the delayed sample and must
        // already be in the ring. With a look-ahead of 400 and a hop of 200, up to 3 future
        // pitches fit, as 2 * 200 = 400.
        if (s.pitchContextCountFirst >= 1 && int64_t (s.pitchContextCountFirst - 1) * e > look)
            return "a pitch look-ahead past the newest sample";
        // The oldest past pitch lies the look-ahead plus count hops behind the newest sample. In a
        // ring of 4096 with the same numbers 18 past pitches reach back 4000, while 19 would reach
        // 4200 and meet overwritten entries.
        if (look + int64_t (s.pitchContextCountSecond) * e > g.pitchRingSize - 1)
            return "a pitch look-back beyond the ring";

        // fillSynthesisWindow writes two ramps and a plateau into 2 * hop entries without bounds
        // checks, and relies on this range to stay inside them.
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
        // The 1024-sample window starts 4 hops + 512 samples back, so it ends 4 hops - 512 samples
        // back. At a hop of 128 it ends exactly at the newest sample; at 100 it would run 112
        // samples past it.
        if (4 * e < 512)
            return "an output analysis reading samples not yet written";
        if (const char* why = FilterbankRefusal (configs[1]))
            return why;
    }
    // The output rings: a hop is written behind the newest sample and read back at once, and the output
    // analysis reads its window from 4 hops + 512 samples back. A ring longer than that reach (a power of
    // two) gives every read the sample a ring of any larger size would.
    {
        // With a hop of 200, further analysis settings reach back 1312 samples; one more hop makes
        // 1512 and the ring 2048. Without them 400 samples are enough and the ring is 512.
        const int64_t back = configs.size() >= 2 ? 4 * int64_t (e) + 512 : int64_t (e);
        g.outRingSize = int32_t (std::min<int64_t> (kOutputRingSize, nextPowerOfTwo (back + e)));
    }

    // The remaining checks concern harmonic frames only, so other excitation kinds are accepted
    // here.
    if (! harmonicMode)
        return nullptr;

    // the spectral frame state
    const FftPlanTable* plans = m.fftPlans.table;
    if (plans == nullptr || plans->minLog2 > 8 || plans->maxLog2 < 11)
        return "no FFT plans for 256 to 2048 points";
    for (const auto& c : configs)
    {
        if (const char* why = windowProblem (c))
            return why;
        if (const char* why = FilterbankRefusal (c))
            return why;
    }
    // With no harmonics to render, the envelope and frame checks do not apply. This exit also
    // leaves the oscillator bank as long as the pitch ring, since the shortening at the end is not
    // reached.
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

    // With middle bands or the level-decode variant the aperiodic values follow the N + X others;
    // otherwise they follow N * (extra blocks + 1) values. For N = 40, X = 0, M = 8 and 2 extra
    // blocks the offset is 120 and the slice must hold 128 values; the variant puts them at 40
    // instead.
    const int64_t aperiodicOffset =
        (X >= 1 || sc.levelDecodeVariant) ? int64_t (N) + X : int64_t (N) * (int64_t (sc.extraEnvelopeBlocks) + 1);
    // X and the extra block count come unchecked from the model and can be negative, which would
    // place reads before the slice.
    if (aperiodicOffset < 0 || int64_t (N) + X + M < 0)
        return "envelope values placed before the network output";
    int64_t extent = std::max<int64_t> (N, aperiodicOffset + M);
    if (sc.outputSpectrumMode >= 1)
        extent = std::max<int64_t> (extent, int64_t (N) + X + M + 8);
    // Integer division gives the width of one slice of the output: 512 outputs with a period of 2
    // leave 256 values for each.
    if (extent > O / period)
        return "a network output slice narrower than the envelope values";

    // Evaluates the scale at both band edges as a trial. A negative edge setting stands for the
    // default: 0 Hz for the low edge, half the sample rate for the high one.
    const EnvelopeAxis probe { sc.frequencyScale, sc.warpCoefficient, fs, 0.0f, 0.0f };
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
        // The rounded quotient is 0 only above 512,000 Hz. Among the permitted lengths only 256
        // then fails, with 128 bins against the 247 needed; 512 points give 256.
        if (std::lround (256000.0f / fs) == 0 && Nn / 2 < 247)
            return "a signal FFT too short for the phase smoothing";
    }

    // The frame centred at the delayed sample reads L oscillator rows around it.
    const int64_t reach = look + int64_t (g.preLatency) * e;
    // The frame's second half extends L / 2 rows past its centre, so the centre must lie that far
    // behind the newest row. With a look-ahead of 400, 2 pre-network frames and a hop of 200 the
    // reach is 800, well over the 255 that a 512-sample frame needs; its oldest row is 800 + 256 =
    // 1056 back, which gives a bank of 2048 rows.
    if (reach < L / 2 - 1)
        return "frames reading oscillator rows not yet written";
    if (reach + L / 2 > bankRows - 1)
        return "frames reading oscillator rows already overwritten";
    // The oldest row a frame reads lies reach + L / 2 samples behind the newest one written, the phase the
    // conditioning reads `look` behind it: a bank longer than that (a power of two) gives every read the
    // row a bank of any larger size would.
    if (own)
        g.bankRows = int32_t (std::min<int64_t> (g.pitchRingSize, nextPowerOfTwo (reach + L / 2 + 1)));
    return nullptr;
}

// Frees a whole synthesizer, including one whose creation threw halfway, so each release must cope
// with state that was not set up. The parts go before the arena their set-up allocated from, and
// the object itself goes last. The model is only borrowed, so its pointer is just cleared.
void releaseSynth (RealtimeSynth* synth) noexcept
{
    std::vector<float>().swap (synth->storedRow);
    synth->timbre = nullptr;
    RealtimeSynthReleaseVocoderState (synth->vocoder);
    RealtimeSynthReleaseSignalState (synth->signal);
    ArenaRelease (synth->arena);
    delete synth;
}
}   // namespace

// Builds a throwaway filterbank to see whether it can be built. Any exception, a failed allocation
// included, is reported with the same band-edge text.
const char* FilterbankRefusal (const AnalysisConfig& config) noexcept
{
    try
    {
        TriangularFilterbank fb;
        TriangularFilterbankInit (fb, config);
        // Edges that ascend need only their first one tested. The negation refuses NaN, and a bank
        // without edges passes.
        if (! fb.edges.empty() && ! (fb.edges.front() >= 0.0f))
            return "an analysis filterbank reaching below 0 Hz";
        return nullptr;
    }
    catch (...)
    {
        return "analysis filterbank band edges that do not ascend";
    }
}

const char* RealtimeSynthRefusal (const TimbreModel& model, RealtimeSynthGeometry* geometry) noexcept
{
    return SignalPathRefusal (model, SignalPathUse {}, geometry);
}

// Turns exceptions from the trial windows' allocations into a text. `geometry` may be null, and it
// is written only when the model is accepted.
const char* SignalPathRefusal (const TimbreModel& model, const SignalPathUse& use,
                               RealtimeSynthGeometry* geometry) noexcept
{
    try
    {
        RealtimeSynthGeometry g;
        const char* why = refusal (model, use, g);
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
/** A new synthesizer for the model holding the initial frame (its row, its pitch or 0 when that is not finite, its
    power and group), its path set up by `build`; what throws is released and refused with its text. */
template <typename Refuse, typename Build>
RealtimeSynth* createSynth (const TimbreModel& model, const RealtimeSynthFrame& initial, Refuse refuse, Build build)
{
    // Declared outside the try block so that the handlers can release what was already built.
    RealtimeSynth* synth = nullptr;
    try
    {
        synth = new RealtimeSynth();
        ArenaReserveForLoad (synth->arena);
        synth->timbre = &model;
        // The row holds the leading context columns followed by the features, and `initial.row`
        // must point to that many floats; its length cannot be checked here.
        synth->storedRow.assign (size_t (model.featureWidth()) + kTimbreContextColumns, 0.0f);
        std::memcpy (synth->storedRow.data(), initial.row, synth->storedRow.size() * sizeof (float));
        // Set before `build`, because the set-up fills the pitch ring from the stored pitch and
        // primes with it.
        synth->storedPitch = std::isfinite (initial.pitch) ? initial.pitch : 0.0f;
        synth->storedPower = initial.power;
        synth->storedGroup = initial.group;
        build (*synth);
        // By now the set-up has stored pointers into the arena, such as the feature delay's rows,
        // so trimming must leave allocated blocks where they are.
        ArenaShrinkToFit (synth->arena);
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

/** A synthesizer on the neural-vocoder path: the stream checks every size it relies on. */
template <typename Refuse>
RealtimeSynth* createVocoderSynth (const TimbreModel& model, const VocoderModel& vocoder,
                                   const RealtimeSynthFrame& initial, Refuse refuse)
{
    // The pre-network's address is passed to the stream unconditionally, so its absence has to be
    // refused first.
    if (model.optionalNetworkPresent == 0)
        return refuse ("a neural-vocoder model without its pre-network");
    if (model.settings.sampleRate != static_cast<float> (vocoder.sampleRate))
        return refuse ("a neural-vocoder model whose rate is not the vocoder's");
    return createSynth (model, initial, refuse,
                        [&] (RealtimeSynth& synth)
                        {
                            VocoderStreamSetup (synth.vocoder.stream, model.extraNetwork1, &model.optionalNetwork,
                                                synth.arena, vocoder, model.pairList, model.vocoderRealSetting,
                                                model.vocoderStages, model.vocoderIntSetting, model.settings.hopSize,
                                                model.featureWidth());
                            synth.latency = VocoderStreamLatency (synth.vocoder.stream);
                        });
}
}   // namespace

// Returns null on any failure and puts the reason in `whyNot` when that is given. The ring options
// apply to the signal path only; the vocoder path returns before they are read.
RealtimeSynth* RealtimeSynthCreateWith (const TimbreModel* model, VocoderModel* const* vocoderHandle,
                                        const RealtimeSynthFrame* initial, const RealtimeSynthOptions& options,
                                        std::string* whyNot) noexcept
{
    auto refuse = [whyNot] (const char* why) -> RealtimeSynth*
    {
        if (whyNot != nullptr)
        {
            // Assigning the text may allocate, and an exception leaving this noexcept function
            // would end the program, so the reason is dropped instead.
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
    // A value of 0 or less keeps the computed size. Anything else may only enlarge the ring and
    // must be a power of two, because the set-up derives an index mask from it: against a computed
    // 2048, 4096 passes and 3000 is refused.
    if (options.outRingSize > 0)
    {
        if (options.outRingSize < g.outRingSize || options.outRingSize > kOutputRingSize
            || (options.outRingSize & (options.outRingSize - 1)) != 0)
            return refuse ("output rings shorter than the step's reach");
        g.outRingSize = options.outRingSize;
    }
    if (options.bankRows > 0)
    {
        if (options.bankRows < g.bankRows || options.bankRows > (int32_t (1) << 30)
            || (options.bankRows & (options.bankRows - 1)) != 0)
            return refuse ("oscillator banks shorter than the frames' reach");
        g.bankRows = options.bankRows;
    }
    return createSynth (*model, *initial, refuse,
                        [&] (RealtimeSynth& synth)
                        {
                            // The reset has to come before createSignalPart, which configures the
                            // conditioning and runs its priming steps; a later reset would undo
                            // both.
                            ConditioningStateReset (synth.signal.conditioning);
                            GaussianNoiseSeed (synth.signal.pitchJitter);
                            createSignalPart (synth, *model, g, *initial, options.kernelLevel);
                            // Frames summed, then turned into samples: 2 look-ahead, 4 main and 2
                            // pre-network frames plus 1 at a hop of 200 make 1800.
                            synth.latency = (g.lookaheadFrames + g.mainLatency + g.preLatency + 1) * g.hop;
                        });
}

void RealtimeSynthReleaseVocoderState (RealtimeVocoderState& vocoder) noexcept
{
    VocoderStreamRelease (vocoder.stream);
}

// Frees the vectors by swapping in empty ones, since clear() would keep their capacity. The
// feature delay's rows belong to the arena and are left to releaseSynth.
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

// Lets a test start near counter wrap-around. The stream position is multiplied in unsigned
// arithmetic, which wraps without undefined behaviour: frame count 4294967295 at a hop of 200
// gives -200.
void RealtimeSynthSetCountersForTesting (RealtimeSynth& synth, uint32_t sampleCount, uint32_t frameCount) noexcept
{
    RealtimeSignalState& s = synth.signal;
    s.sampleCount = sampleCount;
    s.frameCount = frameCount;
    const int32_t position = static_cast<int32_t> (frameCount * uint32_t (s.hop));
    s.harmonicStream.position = position;
    s.noiseStream.position = position;
    s.windowPowerStream.position = position;
}
}   // namespace Dorn

extern "C"
{
    // Uses default options and drops the refusal text, so a caller sees only null.
    RealtimeSynth* RealtimeSynthCreate (const TimbreModel* timbre, VocoderModel* const* vocoderHandle,
                                        const RealtimeSynthFrame* initial)
    {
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

    // Estimates the work of one step in multiply-add units, or -1 for null.
    int64_t RealtimeSynthGetStepWork (const RealtimeSynth* synth)
    {
        if (synth == nullptr)
            return -1;
        auto networks = [] (const Dorn::Network* main, const Dorn::Network* pre)
        {
            return (main != nullptr ? Dorn::NetworkStepWork (*main) : 0)
                + (pre != nullptr ? Dorn::NetworkStepWork (*pre) : 0);
        };
        const auto& s = synth->signal;
        if (s.conditioning.mainNetwork == nullptr)   // the vocoder path: its frame networks
            return networks (synth->vocoder.stream.mainNetwork, synth->vocoder.stream.preNetwork);
        // The frame networks, and the signal work in the same units: what each part took beside the networks'
        // multiply-adds where the benchmarks ran (about 0.06 ns a unit on AVX2). Per sample of the frame buffer
        // about 540 for the spectral decoding, the transforms, the phase model and the overlap-add, and 3 more
        // for each harmonic the frame renders; per output sample 400 for the oscillators and the noise; with
        // further analysis settings, about 460,000 for the analysis of the output.
        constexpr int64_t bufferSampleWork = 540, harmonicWork = 3, outputSampleWork = 400, analysisWork = 460000;
        // For a 512-sample buffer, 100 harmonics and a hop of 200 the signal part is 512 * (540 +
        // 300) + 200 * 400 = 510,080 units on top of the networks, and 970,080 with the output
        // analysis.
        int64_t work = networks (s.conditioning.mainNetwork, s.conditioning.preNetwork);
        work += int64_t (s.frameBufferLength) * (bufferSampleWork + harmonicWork * int64_t (s.harmonicCount));
        work += int64_t (s.hop) * outputSampleWork;
        if (s.analysisConfigs.size() >= 2)
            work += analysisWork;
        return work;
    }
}
