/*
 * Creates the voice converter or says why it cannot, and reports its delay. Creation gathers the
 * sizes in one AltGeometry: the model checks fill it first, the pitch source (auxiliary network or
 * tracker) then supplies its delay and interval, and the delay check builds on both. Engine and
 * vocoder stream are set up once the checks have passed. A failed check throws, and the creating
 * function releases what exists and answers null with the text. The finished object borrows the
 * timbre model, which must outlive it.
 */
#include "synthlib/realtime/AltRealtimeSynth.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "synthlib/realtime/AltRealtimeSynthParts.h"
#include "synthlib/realtime/RealFft.h"

// The voice converter's creation and its checks; the set-up of the engine is in AltRealtimeSynthSetUp.cpp,
// the per-sample and per-frame step in AltRealtimeSynthStep.cpp.
namespace Dorn
{
namespace AltSynthParts
{
namespace
{
/** A refusal of the creation: its text says why. */
struct Refusal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
}   // namespace

// Never returns, so the code after a check may rely on the tested condition.
void refuse (const char* why)
{
    throw Refusal (why);
}
}   // namespace AltSynthParts

using namespace AltSynthParts;

namespace
{
// The pointer tests must come before groupOutputWidths[0] is read. Zero widths pass here; callers
// compare the widths with the sizes they need.
bool networkLoaded (const Network& n)
{
    return n.groupCount >= 1 && n.groupOutputWidths != nullptr && n.centringDelays != nullptr && n.inputWidth >= 0
        && n.skipWidth >= 0;
}

bool planned (const FftPlanTable* table, int64_t length)
{
    // A power of two shares no bit with its predecessor: 1024 & 1023 is 0, while 1000 & 999 is
    // 992. Zero and negative lengths leave before the logarithm.
    if (table == nullptr || length < 1 || (length & (length - 1)) != 0)
        return false;
    const int32_t log2 = FftLog2 (uint32_t (length));
    return log2 >= table->minLog2 && log2 <= table->maxLog2 && size_t (log2) < table->plans.size()
        && table->plans[size_t (log2)].length == uint32_t (length);
}

/** The checks that need no pitch analysis (see the header comment of the engine). */
void checkModel (const TimbreModel& m, AltGeometry& g)
{
    const NetworkConfig& s = m.settings;
    const AnalysisConfig& in = m.analysisSettings;
    const int32_t H = in.hopSize;
    if (H < 1 || H > kAltMaxHop)
        refuse ("an input hop outside 1..256");
    if (H != s.hopSize || in.sampleRate != s.sampleRate)
        refuse ("an input hop or rate unlike the model's");
    if (! m.groupAnalysisSettings.empty()
        && (H != m.groupAnalysisSettings.front().hopSize
            || in.sampleRate != m.groupAnalysisSettings.front().sampleRate))
        refuse ("an input hop or rate unlike the first analysis setting's");
    // The negated comparison also catches NaN. The upper bound is the largest float below 2^31, so
    // casting the rate to int32_t cannot overflow.
    if (! (in.sampleRate >= 1.0f) || ! std::isfinite (in.sampleRate) || in.sampleRate > 2147483520.0f)
        refuse ("an input sample rate that is not positive");
    g.H = H;
    g.rate = in.sampleRate;
    if (m.vocoderKind != 0)
    {
        if (H != kVocoderHopSize || in.sampleRate != float (kVocoderSampleRate))
            refuse ("a hop or rate other than the neural vocoder's 160 samples at 32 kHz");
        if (! networkLoaded (m.extraNetwork1) || m.optionalNetworkPresent == 0 || ! networkLoaded (m.optionalNetwork))
            refuse ("no frame network or pre-network for the neural vocoder");
    }

    const int32_t N = in.windowLength;
    if (N != in.fftSize)
        refuse ("an input window unlike its FFT length");
    if (N < 256 || N > 2048 || (N & (N - 1)) != 0)
        refuse ("an input window length outside the powers of two 256..2048");
    if (in.windowPeak > N)
        refuse ("an input window peak past its length");
    g.N = N;
    g.peak = in.windowPeak;
    const FftPlanTable* plans = m.fftPlans.table;
    if (! planned (plans, N) || ! planned (plans, kLoudnessLength))
        refuse ("no FFT plans for the input analysis and the loudness meter");

    const int32_t B = in.bandCount;
    if (B < 0)
        refuse ("a negative input band count");
    g.B = B;
    // One band for each FFT bin, such as 513 bands for a 1024-sample window, means per-bin levels,
    // to which the filterbank checks do not apply.
    g.logSpectrum = N / 2 + 1 == B;
    if (! g.logSpectrum)
        if (const char* why = FilterbankRefusal (in))
            refuse (why);

    const int32_t C1 = s.altSynthSettingA, C2 = s.altSynthSettingB;
    if (C1 < 0)
        refuse ("a negative extra context count");
    if (C2 < 1)
        refuse ("an encoder context count below 1");
    g.C1 = C1;
    g.C2 = C2;

    const int32_t F = m.featureWidth();
    if (F < 0)
        refuse ("a negative feature width");
    g.F = F;
    const Network& encoder = m.extraNetwork2;
    if (! networkLoaded (encoder))
        refuse ("no input encoder");
    // The encoder takes C2 rows of B levels, for example 3 rows of 80 levels as 240 inputs. The
    // 64-bit product keeps large counts from overflowing into a false match.
    if (int64_t (encoder.inputWidth) != int64_t (B) * C2)
        refuse ("an input encoder not as wide as the band count times its context");
    if (encoder.groupOutputWidths[0] != F)
        refuse ("an input encoder output unlike the feature width");
    if (encoder.conditioningWidth != 0)
        refuse ("an input encoder that expects conditioning");
    g.encoderLatency = NetworkLatency (encoder);
    g.encoderWarmup = NetworkWarmupSteps (encoder);
    const auto& low = m.requiredPair.first;
    const auto& high = m.requiredPair.second;
    // Sizes come first because the loop below indexes both lists up to B. Equal ends would leave
    // no span to scale a level by.
    if (low.size() < size_t (B) || high.size() < size_t (B))
        refuse ("encoder range lists shorter than the band count");
    for (int32_t b = 0; b < B; ++b)
        if (! std::isfinite (low[size_t (b)]) || ! std::isfinite (high[size_t (b)])
            || low[size_t (b)] == high[size_t (b)])
            refuse ("encoder ranges with equal or non-finite ends");

    // The oscillators lead the frame's sample index by half the longest plain analysis window.
    int32_t longest = 0;
    for (const auto& c : m.groupAnalysisSettings)
        if (c.historyTaps.empty())
            longest = std::max (longest, c.windowLength);
    // At least one hop even when no plain window exists: with H = 160, a longest window of 1024
    // gives 512, and none gives 160.
    g.harmonicLead = std::max (H, longest / 2);
    // For N = 1024 and a lead of 512 the sum is 512 + 512 + 1 = 1025, which rounds up to 2048
    // rows.
    g.bankRows = int32_t (nextPowerOfTwo (int64_t (N / 2) + std::max (N / 2, g.harmonicLead) + 1));
    // The latency counts hops: 9 selects 4, and 10 selects 30. The value goes into the tracker's
    // creation, before checkDelays reads the tracker's delay.
    g.trackerLag = g.encoderLatency < 10 ? 4 : 30;

    if (m.vocoderKind == 0)
    {
        SignalPathUse use;
        use.modelContext = false;
        use.lead = g.harmonicLead;
        use.bankRows = g.bankRows;
        if (const char* why = SignalPathRefusal (m, use, &g.signal))
            refuse (why);
    }
}

/** The pitch network against its analysis settings and band ranges. */
void checkPitchNetwork (const AuxNetworkModel& aux, const FftPlanTable* plans, AltGeometry& g)
{
    const auto& configs = aux.analysisSettings;
    if (configs.empty())
        refuse ("a pitch network without analysis settings");
    // The network's input holds the bands of all settings together, so settings of 40 and 80 bands
    // need an input width of 120. The sum is 64-bit so that it cannot wrap.
    int64_t bands = 0;
    int32_t longest = 0, peak = 0;
    for (size_t i = 0; i < configs.size(); ++i)
    {
        const AnalysisConfig& c = configs[i];
        if (c.windowLength < 0 || c.bandCount < 0)
            refuse ("a negative pitch analysis window or band count");
        // The plans come from the timbre model's table, so the same pitch network may fit one
        // timbre model and be refused with another.
        if (! planned (plans, c.fftSize) || c.fftSize < c.windowLength)
            refuse ("a pitch analysis FFT length without a plan or below its window");
        if (c.windowPeak > c.windowLength)
            refuse ("a pitch analysis window peak past its length");
        if (const char* why = FilterbankRefusal (c))
            refuse (why);
        const size_t B = size_t (c.bandCount);
        if (aux.tensorPairs.size() <= i || aux.tensorPairs[i].first.size() < B || aux.tensorPairs[i].second.size() < B)
            refuse ("pitch band ranges shorter than their band count");
        const auto& low = aux.tensorPairs[i].first;
        const auto& high = aux.tensorPairs[i].second;
        for (size_t b = 0; b < B; ++b)
            if (! std::isfinite (low[b]) || ! std::isfinite (high[b]) || low[b] == high[b])
                refuse ("pitch band ranges with equal or non-finite ends");
        bands += c.bandCount;
        longest = std::max (longest, c.windowLength);
        // A negative windowPeak stands for the middle of the window.
        peak = std::max (peak, c.windowPeak >= 0 ? c.windowPeak : c.windowLength / 2);
    }
    const Network& net = aux.network;
    if (! networkLoaded (net))
        refuse ("no pitch network");
    if (net.inputWidth != bands)
        refuse ("a pitch network not as wide as its analysis bands");
    if (net.conditioningWidth != 0)
        refuse ("a pitch network that expects conditioning");
    if (net.groupOutputWidths[0] < 1)
        refuse ("a pitch network without outputs");
    const int32_t interval = configs.front().hopSize;
    if (interval < 1 || interval >= kAltPitchHistorySize)
        refuse ("a pitch analysis hop outside the pitch history");
    // Half the largest peak plus half the warm-up in hops, both rounded down: a peak of 512, an
    // interval of 160 and 5 warm-up steps give 256 + 160 * 2 = 576 samples. The range test
    // precedes the narrowing to int32_t.
    const int64_t delay = peak / 2 + int64_t (interval) * (NetworkWarmupSteps (net) / 2);
    if (delay >= kAltPitchHistorySize)
        refuse ("delays longer than the pitch history");
    g.pitchInterval = interval;
    g.pitchNetworkDelay = int32_t (delay);
    g.pitchLongestWindow = longest;
}

/** The delays once the pitch analysis is known, and the history's reach. */
void checkDelays (AltGeometry& g, int32_t pitchDelay, int32_t analysisInterval)
{
    g.pitchDelay = pitchDelay;
    g.analysisInterval = analysisInterval;
    const int64_t H = g.H;
    // Half a window plus the context rows after the first: N = 1024, C1 = 0, C2 = 3 and H = 160
    // give 512 + 2 * 160 = 832 samples. An encoder latency of 2 hops adds 320.
    const int64_t featureDelay = g.N / 2 + (int64_t (g.C1) + g.C2 - 1) * H;
    const int64_t encoderDelay = H * g.encoderLatency;
    // Timbre and pitch must meet at the same frame, so the slower path sets the delay. In the
    // example, 832 + 320 = 1152 exceeds a pitch delay of 576 plus a lead of 512, which is 1088.
    const int64_t ds = std::max (featureDelay + encoderDelay, int64_t (pitchDelay) + g.harmonicLead);
    // The history is a ring of 32768 positions, so a reach of that length would wrap onto the
    // current entry.
    if (std::max (int64_t (pitchDelay) + analysisInterval, ds) >= kAltPitchHistorySize)
        refuse ("delays longer than the pitch history");
    g.featureDelay = int32_t (featureDelay);
    g.encoderDelay = int32_t (encoderDelay);
    g.synthesisDelay = int32_t (ds);
}

void releaseEngine (AltSynthEngine& e) noexcept
{
    AltPitchTrackerDestroy (e.pitchTracker);
    e.pitchTracker = nullptr;
    FftPlanSetRelease (e.pitchFft);
    OutputAnalysisRelease (e.outputAnalysis);
    ConditioningStateRelease (e.conditioning);
    FftPlanSetRelease (e.loudnessFft);
    FftPlanSetRelease (e.inputAnalysis.fft);
}

// The arena goes after the engine and the vocoder stream, which use its memory, and the handle
// itself last. The model is borrowed, so its pointer is merely dropped.
void releaseSynth (AltRealtimeSynth* synth) noexcept
{
    releaseEngine (synth->engine);
    VocoderStreamRelease (synth->vocoder);
    synth->timbre = nullptr;
    ArenaRelease (synth->arena);
    delete synth;
}
}   // namespace

float AltRealtimeSynthLatencySeconds (const AltSynthEngine& e) noexcept
{
    const double R = static_cast<double> (e.inputRate);
    const double H = e.hop;
    const AltAnalysisRecord& a = e.inputAnalysis;
    const double A1 = e.pitchDelay / R + e.harmonicLead / R;
    const double A2 =
        ((a.extraContextFrames + a.encoderContextFrames - 1) * H + double (int32_t (a.window.size()) / 2)) / R
        + e.encoderDelay / R;
    // Rendering adds the vocoder's own latency, or the main network's frames plus one hop. With 2
    // such frames the example of checkDelays becomes 1152 + 320 + 160 = 1632 samples, 0.051 s at
    // 32 kHz.
    const double P =
        e.vocoderPart != nullptr ? VocoderStreamLatency (*e.vocoderPart) / R : e.mainFrameDelay * H / R + H / R;
    return static_cast<float> (std::max (A1, A2) + P);
}

void AltRealtimeSynthSetCountersForTesting (AltRealtimeSynth& synth, uint32_t sampleCounter,
                                            uint32_t frameCounter) noexcept
{
    AltSynthEngine& e = synth.engine;
    e.sampleCounter = sampleCounter;
    e.frameCounter = frameCounter;
    // The unsigned product wraps modulo 2^32: 20000000 frames of 160 samples make 3200000000,
    // stored as -1094967296. The three streams must share one position.
    const int32_t position = static_cast<int32_t> (frameCounter * uint32_t (e.hop));
    e.harmonicStream.position = position;
    e.noiseStream.position = position;
    e.windowPowerStream.position = position;
}

AltRealtimeSynth* AltRealtimeSynthCreateWith (const TimbreModel* model, const AltRealtimeSynthParams* params,
                                              const AltRealtimeSynthOptions& options, std::string* whyNot) noexcept
{
    auto answer = [whyNot] (const char* why) -> AltRealtimeSynth*
    {
        if (whyNot != nullptr)
        {
            // Copying the text can throw for lack of memory, and an exception leaving this
            // noexcept function would end the program. The caller then gets null without a reason.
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
    if (model == nullptr || params == nullptr)
        return answer ("no timbre model or creation record");
    const VocoderModel* vocoderModel = nullptr;
    if (model->vocoderKind != 0)
    {
        // The record holds a pointer to a pointer, so both levels are tested before the read. A
        // model without that need ignores a vocoder given to it.
        if (params->vocoderModel == nullptr || *params->vocoderModel == nullptr)
            return answer ("a model that needs a neural vocoder, and none given");
        vocoderModel = *params->vocoderModel;
    }
    const AuxNetworkModel* aux = params->pitchNetworkModel;

    // Declared outside the try block so that the handlers can release whatever was built.
    AltRealtimeSynth* synth = nullptr;
    AltPitchTracker* tracker = nullptr;
    try
    {
        AltGeometry g;
        checkModel (*model, g);
        if (vocoderModel != nullptr && float (vocoderModel->sampleRate) != g.rate)
            refuse ("a neural vocoder of another sample rate");
        if (aux != nullptr)
        {
            checkPitchNetwork (*aux, model->fftPlans.table, g);
            checkDelays (g, g.pitchNetworkDelay, g.pitchInterval);
        }
        else
        {
            // The tracker has to exist before the delays can be checked, because its delay is read
            // from the new object.
            tracker = AltPitchTrackerCreate (static_cast<int32_t> (g.rate), params->lowestF0, params->highestF0,
                                             g.trackerLag);
            // The publish delay is the countdown's value before the first sample.
            checkDelays (g, tracker->publishCountdown, tracker->analysisInterval);
        }

        synth = new AltRealtimeSynth();
        synth->engine.pitchTracker = tracker;
        // Ownership has moved to the engine; without this the handlers would destroy the tracker
        // twice.
        tracker = nullptr;
        ArenaReserveForLoad (synth->arena);
        synth->timbre = model;
        // Comes before the set-up calls, so that a throw from one of them leaves releaseSynth a
        // reset state to release.
        ConditioningStateReset (synth->engine.conditioning);
        if (vocoderModel != nullptr)
            VocoderStreamSetup (synth->vocoder, model->extraNetwork1, &model->optionalNetwork, synth->arena,
                                *vocoderModel, model->pairList, model->vocoderRealSetting, model->vocoderStages,
                                model->vocoderIntSetting, g.H, g.F);
        setUpEngine (*synth, *model, g, aux, options.kernelLevel);
        ArenaShrinkToFit (synth->arena);

        // Clearing first leaves the fields not named below at zero. The voicing threshold and
        // input gain match the starting values in AltFiniteControls.
        AltRealtimeSynthFrame& s = synth->storedFrame;
        std::memset (&s, 0, sizeof (s));
        s.followPitch = 1;
        s.followLoudness = 0;
        s.voicingThreshold = 0.5f;
        s.voicingMode = -1;
        s.inputGain = 1.0f;
        return synth;
    }
    catch (const std::exception& x)
    {
        AltPitchTrackerDestroy (tracker);
        if (synth != nullptr)
            releaseSynth (synth);
        return answer (x.what());
    }
    catch (...)
    {
        AltPitchTrackerDestroy (tracker);
        if (synth != nullptr)
            releaseSynth (synth);
        return answer ("creation failed");
    }
}
}   // namespace Dorn

extern "C"
{
    AltRealtimeSynth* AltRealtimeSynthCreate (const TimbreModel* timbre, const AltRealtimeSynthParams* params)
    {
        return Dorn::AltRealtimeSynthCreateWith (timbre, params, Dorn::AltRealtimeSynthOptions {}, nullptr);
    }

    int32_t AltRealtimeSynthGetLatency (const AltRealtimeSynth* synth)
    {
        if (synth == nullptr)
            return 0;
        // The rate is cut to whole hertz and the product to whole samples, so rounding in the
        // float seconds can make the result one sample short.
        const float rate = static_cast<float> (static_cast<int32_t> (synth->engine.inputRate));
        return static_cast<int32_t> (rate * Dorn::AltRealtimeSynthLatencySeconds (synth->engine));
    }

    int32_t AltRealtimeSynthGetOutputDelay (const AltRealtimeSynth* synth)
    {
        if (synth == nullptr)
            return 0;
        // One hop more than the latency: 1632 + 160 = 1792 samples in the running example.
        return synth->engine.hop + AltRealtimeSynthGetLatency (synth);
    }

    void AltRealtimeSynthDestroy (AltRealtimeSynth* synth)
    {
        if (synth != nullptr)
            Dorn::releaseSynth (synth);
    }
}
