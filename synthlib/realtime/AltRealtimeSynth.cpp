/*
 * Builds, runs and destroys a synthesiser that follows live input sample by sample. Each sample
 * updates a pitch history, from a tracker or a pitch network, and writes one row of oscillators
 * ahead of the rendering position. The first sample of a hop also measures input band levels and
 * loudness, lets an encoder network turn the levels into a feature row, and renders a hop by a
 * neural vocoder or by conditioning and overlap-add. Creation checks the model and settles the
 * delays before it sets up the engine, whose rings depend on them. The exported functions wrap the
 * per-sample step.
 */
#include "synthlib/realtime/AltRealtimeSynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "synthlib/core/FastActivations.h"
#include "synthlib/core/SequenceInference.h"
#include "synthlib/realtime/RealFft.h"

namespace Dorn
{
namespace
{
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kTwoPiDouble = 6.28318530717958647692;
constexpr float kUnvoicedCents = -40000.0f;
constexpr float kSmallestNormalFloat = 1.17549435e-38f;
constexpr int32_t kLoudnessBins = kLoudnessLength / 2 + 1;

/** A refusal of the creation: its text says why. */
struct Refusal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Thrown only while a synthesiser is being created; AltRealtimeSynthCreateWith catches it and
// turns the text into its answer.
[[noreturn]] void refuse (const char* why)
{
    throw Refusal (why);
}

// Passing this lets later code read groupOutputWidths[0] without testing the count or the pointer
// again.
bool networkLoaded (const Network& n)
{
    return n.groupCount >= 1 && n.groupOutputWidths != nullptr && n.centringDelays != nullptr && n.inputWidth >= 0
        && n.skipWidth >= 0;
}

bool planned (const FftPlanTable* table, int64_t length)
{
    // The power-of-two test comes before the logarithm and the index: 1024 & 1023 is 0, while 1000
    // & 999 is 992 and is refused. The last test below makes sure that the slot really holds a
    // plan of this length.
    if (table == nullptr || length < 1 || (length & (length - 1)) != 0)
        return false;
    const int32_t log2 = FftLog2 (uint32_t (length));
    return log2 >= table->minLog2 && log2 <= table->maxLog2 && size_t (log2) < table->plans.size()
        && table->plans[size_t (log2)].length == uint32_t (length);
}

/** The nominal one-third-octave A-weighting in dB from 10 Hz to 16 kHz. */
constexpr double kThirdOctaveHz[] = { 10,   12.5, 16,   20,   25,   31.5, 40,   50,   63,    80,    100,
                                      125,  160,  200,  250,  315,  400,  500,  630,  800,   1000,  1250,
                                      1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000 };
// Paired by index with kThirdOctaveHz, so both lists must keep the same 33 entries.
constexpr double kThirdOctaveDb[] = { -70.4, -63.4, -56.7, -50.5, -44.7, -39.4, -34.6, -30.2, -26.2, -22.5, -19.1,
                                      -16.1, -13.4, -10.9, -8.6,  -6.6,  -4.8,  -3.2,  -1.9,  -0.8,  0.0,   0.6,
                                      1.0,   1.2,   1.3,   1.2,   1.0,   0.5,   -0.1,  -1.1,  -2.5,  -4.3,  -6.6 };
constexpr int32_t kThirdOctaves = int32_t (std::size (kThirdOctaveHz));

/** A-weighting in dB on the 31.25 Hz grid of a 1024-point transform at 32 kHz, bins 0 .. 512. */
float aWeightingDb (int32_t k)
{
    // 0 Hz lies below the first table entry and has a level of its own. The other bins interpolate
    // linearly in frequency: k = 1 is 31.25 Hz, between 25 and 31.5 Hz, and gives about -39.6 dB.
    if (k == 0)
        return -73.7f;
    const double f = 31.25 * k;
    int32_t i = 0;
    while (i + 2 < kThirdOctaves && kThirdOctaveHz[i + 1] < f)
        ++i;
    const double t = (f - kThirdOctaveHz[i]) / (kThirdOctaveHz[i + 1] - kThirdOctaveHz[i]);
    return static_cast<float> (kThirdOctaveDb[i] + t * (kThirdOctaveDb[i + 1] - kThirdOctaveDb[i]));
}

/** Everything creation derives from the model and the set-up before it builds anything. */
struct AltGeometry
{
    int32_t N = 0;   ///< input window and transform length
    // Length of the falling side of a split input window; a negative value selects the symmetric
    // Hann.
    int32_t peak = -1;
    int32_t H = 0;
    int32_t B = 0;
    int32_t C1 = 0;
    int32_t C2 = 0;
    int32_t F = 0;
    float rate = 0.0f;
    bool logSpectrum = false;
    // Samples by which the oscillator rows run ahead of the frame being rendered.
    int32_t harmonicLead = 0;
    int32_t bankRows = 0;
    int32_t encoderLatency = 0;
    int32_t encoderWarmup = 0;
    int32_t trackerLag = 0;
    RealtimeSynthGeometry signal;
    // the pitch network
    int32_t pitchInterval = 0;
    int32_t pitchNetworkDelay = 0;
    int32_t pitchLongestWindow = 0;
    // the delays, once the pitch analysis is known
    int32_t pitchDelay = 0;
    int32_t analysisInterval = 0;
    int32_t featureDelay = 0;
    int32_t encoderDelay = 0;
    int32_t synthesisDelay = 0;
};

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
    // The negated comparison also catches NaN. The upper limit is the largest float below 2^31, so
    // the rate can later be converted to int32_t without overflow.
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
    // A band count of N / 2 + 1, such as 513 for a 1024-point window, means that the bands are the
    // transform's own bins in dB. No filterbank is applied then, so its settings are not checked.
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
    // The product is taken in 64 bits, as two large 32-bit counts could otherwise wrap into a
    // width that matches.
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
    if (low.size() < size_t (B) || high.size() < size_t (B))
        refuse ("encoder range lists shorter than the band count");
    // The encoder's input is divided by high - low, so equal ends would divide by zero, and an end
    // that is not finite would spread through the network.
    for (int32_t b = 0; b < B; ++b)
        if (! std::isfinite (low[size_t (b)]) || ! std::isfinite (high[size_t (b)])
            || low[size_t (b)] == high[size_t (b)])
            refuse ("encoder ranges with equal or non-finite ends");

    // The oscillators lead the frame's sample index by half the longest plain analysis window.
    int32_t longest = 0;
    for (const auto& c : m.groupAnalysisSettings)
        if (c.historyTaps.empty())
            longest = std::max (longest, c.windowLength);
    g.harmonicLead = std::max (H, longest / 2);
    // The sum is N / 2, the longer of N / 2 and the lead, and one more row. N = 1024 with a lead
    // of 512 needs 1025 rows and gets 2048, a power of two so that a mask can index the ring.
    g.bankRows = int32_t (nextPowerOfTwo (int64_t (N / 2) + std::max (N / 2, g.harmonicLead) + 1));
    // The lag is handed to the tracker, whose delay raises the synthesis delay only where the
    // pitch path is slower than the encoder's (see checkDelays). An encoder latency of 10 frames
    // or more selects the longer lag.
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
    // The levels of all settings are laid end to end as the network's input, so their total must
    // match its width exactly. The sum is kept in 64 bits so that large counts cannot wrap into a
    // match.
    int64_t bands = 0;
    int32_t longest = 0, peak = 0;
    for (size_t i = 0; i < configs.size(); ++i)
    {
        const AnalysisConfig& c = configs[i];
        if (c.windowLength < 0 || c.bandCount < 0)
            refuse ("a negative pitch analysis window or band count");
        // The window may be shorter than the transform, as the rest is filled with zeros, but not
        // longer.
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
    // The first setting's hop paces the whole network. It must be shorter than the pitch history,
    // because a new estimate rewrites that many past entries.
    const int32_t interval = configs.front().hopSize;
    if (interval < 1 || interval >= kAltPitchHistorySize)
        refuse ("a pitch analysis hop outside the pitch history");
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
    // Two paths meet at the renderer: the encoder's features, and the pitch, which the oscillators
    // need harmonicLead samples early. The slower one sets the synthesis delay. With N = 1024, H =
    // 160, C1 = 0, C2 = 1 and an encoder latency of 2, the features take 512 + 320 = 832 samples;
    // a pitch delay of 300 and a lead of 512 take 812, so the delay is 832.
    const int64_t featureDelay = g.N / 2 + (int64_t (g.C1) + g.C2 - 1) * H;
    const int64_t encoderDelay = H * g.encoderLatency;
    const int64_t ds = std::max (featureDelay + encoderDelay, int64_t (pitchDelay) + g.harmonicLead);
    // At or past this limit the ring would have reused an entry before its last reader came to it.
    if (std::max (int64_t (pitchDelay) + analysisInterval, ds) >= kAltPitchHistorySize)
        refuse ("delays longer than the pitch history");
    g.featureDelay = int32_t (featureDelay);
    g.encoderDelay = int32_t (encoderDelay);
    g.synthesisDelay = int32_t (ds);
}

// Keeps the last finite value of a control, so that a NaN or an infinity repeats the previous
// setting. Until a finite value has arrived, the default stored in last is used.
float finiteOr (float value, float& last) noexcept
{
    if (std::isfinite (value))
        last = value;
    return last;
}

/** The tracker's input: the sample times the gain at 16-bit full scale, saturated. */
int16_t trackerSample (float x, float gain) noexcept
{
    const double v = std::round (static_cast<double> (x) * (static_cast<double> (gain) * 32767.0));
    // The negated test sends NaN here as well, where it becomes 0 and not -32768. In the normal
    // case an input of 0.5 at unit gain gives 16383.5, rounded to 16384.
    if (! (v > -32768.0))
        return v < 0.0 ? int16_t (-32768) : int16_t (0);
    return v < 32767.0 ? static_cast<int16_t> (v) : int16_t (32767);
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

// Creation also calls this on a half-built synthesiser when a step fails. The engine and the
// vocoder go before the arena that their set-up allocates from. The timbre model belongs to the
// caller, so its pointer is only cleared.
void releaseSynth (AltRealtimeSynth* synth) noexcept
{
    releaseEngine (synth->engine);
    VocoderStreamRelease (synth->vocoder);
    synth->timbre = nullptr;
    ArenaRelease (synth->arena);
    delete synth;
}

/** The input analysis window: a periodic Hann, or rising and falling half cosines meeting at the peak;
    scaled to sum to 2. */
void fillInputWindow (std::vector<float>& w, int32_t N, int32_t p)
{
    w.assign (size_t (N), 0.0f);
    if (p < 0)
    {
        for (int32_t k = 0; k < N; ++k)
            w[size_t (k)] = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (k) / static_cast<float> (N));
    }
    else
    {
        // p counts from the end of the window: N = 1024 and p = 256 rise over 768 samples and fall
        // over the last 256.
        const float pi = kTwoPi * 0.5f;
        for (int32_t k = 0; k < N - p; ++k)
            w[size_t (k)] = 0.5f - 0.5f * std::cos (pi * static_cast<float> (k) / static_cast<float> (N - p));
        for (int32_t k = 0; k < p; ++k)
            w[size_t (N - p + k)] = 0.5f + 0.5f * std::cos (pi * static_cast<float> (k) / static_cast<float> (p));
    }
    float sum = 0.0f;
    for (float v : w)
        sum += v;
    // With a sum of 2, an unscaled transform of a sine of amplitude a, centred on a bin, has the
    // magnitude a there.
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
        // An empty window is let through, since nothing is divided for it. The negated comparison
        // also refuses a sum that is NaN.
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

void setUpPitchNetwork (AltSynthEngine& e, const AuxNetworkModel& aux, const TimbreModel& m, const AltGeometry& g,
                        Arena& arena)
{
    // Only a pointer is kept, so the pitch network's model has to outlive the synthesiser.
    e.pitchNetwork = &aux.network;
    e.pitchLowCents = aux.firstSetting;
    e.pitchHighCents = aux.secondSetting;
    e.pitchAnalysisConfigs = aux.analysisSettings;
    e.pitchBandRanges = aux.tensorPairs;
    // Zero makes the very first sample run the network, on a ring that still holds only zeros.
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
        longestFft = std::max (longestFft, c.fftSize);
    }
    // The settings take turns with one spectrum buffer, so it is sized for the longest transform.
    e.pitchSpectrum.assign (size_t (longestFft / 2 + 1), 0.0f);
    FftPlanSetBorrow (e.pitchFft, m.fftPlans.table);
    e.pitchNetworkInput.assign (size_t (aux.network.inputWidth), 0.0f);
    e.pitchNetworkHidden.assign (size_t (std::max (aux.network.skipWidth, 0)), 0.0f);
    e.pitchNetworkOutput.assign (size_t (aux.network.groupOutputWidths[0]), 0.0f);
    e.pitchInterval = g.pitchInterval;
    e.pitchNetworkDelay = g.pitchNetworkDelay;
    const int64_t ring = nextPowerOfTwo (int64_t (g.pitchLongestWindow) + 2);   // above the longest window + 1
    e.pitchInputRing.assign (size_t (ring), 0.0f);
    e.pitchInputMask = uint32_t (ring - 1);
    e.pitchInputWrite = 0;
}

// Relies on the checks already made and takes every delay from g. The encoder must be primed
// before the conditioning, whose priming takes the encoder's last output as its feature row.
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
    a.sampleRingSize = uint32_t (nextPowerOfTwo (int64_t (N) + H));   // above N + H - 1
    a.sampleRingMask = a.sampleRingSize - 1u;
    a.sampleRingWrite = 0;
    a.sampleRing.assign (a.sampleRingSize, 0.0f);
    a.spectrum.assign (size_t (N / 2 + 1), 0.0f);
    a.extraContextFrames = C1;
    a.encoderContextFrames = C2;
    a.bandCount = B;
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
    float energy = 0.0f;
    for (int32_t k = 0; k < kLoudnessLength; ++k)
    {
        const float w = 0.5f - 0.5f * std::cos (kTwoPi * static_cast<float> (k) * (1.0f / 1024.0f));
        e.loudnessWindow[size_t (k)] = w;
        energy += w * w;
    }
    // Scales the window to unit energy. The squares of a 1024-point periodic Hann window sum to
    // 384, so the factor is about 0.051.
    const float unit = 1.0f / std::sqrt (energy);
    for (float& w : e.loudnessWindow)
        w *= unit;
    float A[kLoudnessBins];
    for (int32_t k = 0; k < kLoudnessBins; ++k)
        A[k] = aWeightingDb (k);
    e.loudnessWeights.assign (size_t (kLoudnessBins), 0.0f);
    for (int32_t k = 0; k < kLoudnessBins; ++k)
    {
        // The weighting table is laid out for 32 kHz, so a bin at another rate is looked up by its
        // frequency: at 48 kHz bin 100 falls on entry 150. Positions past 512 take the last level.
        const float x = static_cast<float> (k) * e.inputRate / 32000.0f;
        const float whole = std::trunc (x);
        const int32_t i = int32_t (std::clamp (whole, 0.0f, 512.0f));
        const int32_t j = int32_t (std::clamp (whole + 1.0f, 0.0f, 512.0f));
        const float f = x - whole;
        const float level = A[i] + (A[j] - A[i]) * f;
        e.loudnessWeights[size_t (k)] = std::pow (10.0f, 16.0f * level / 10.0f);
    }

    // 6: loudness history
    const int64_t history = nextPowerOfTwo (int64_t (C1) + C2 + 1);   // above C1 + C2
    e.loudnessHistory.assign (size_t (history), 0.0f);
    e.loudnessHistoryMask = uint32_t (history - 1);
    e.loudnessHistoryWrite = 0;
    // The same number of frames as the context part of featureDelay, so that a loudness meets the
    // feature row made from the same stretch of input.
    e.loudnessHistoryDelay = C1 + C2 - 1;

    // 7: pitch history
    e.pitchHistory.assign (size_t (kAltPitchHistorySize), PitchHistoryEntry { 220.0f, 220.0f, 0.0f });
    e.pitchHistorySize = kAltPitchHistorySize;
    // Indexing by mask works only because the history size is a power of two.
    e.pitchHistoryMask = kAltPitchHistorySize - 1;

    // 8: encoder
    e.encoderFrames.assign (size_t (B) * size_t (C2), in.floorDb);
    e.encoderOutput.assign (size_t (g.F), 0.0f);
    e.encoderConfig = in;
    // The network stays in the timbre model, which must therefore outlive the synthesiser.
    e.encoderNetwork = &m.extraNetwork2;
    NetworkStateCreate (m.extraNetwork2, e.encoderState, arena);
    e.encoderLow.assign (m.requiredPair.first.begin(), m.requiredPair.first.begin() + B);
    e.encoderHigh.assign (m.requiredPair.second.begin(), m.requiredPair.second.begin() + B);
    e.encoderInput.assign (size_t (std::max (m.extraNetwork2.inputWidth, 0)), 0.0f);
    e.encoderHidden.assign (size_t (std::max (m.extraNetwork2.skipWidth, 0)), 0.0f);
    e.encoderFrameCount = C2;

    // 9: conditioning without the model's pitch context, envelope ranges or secondary setting
    const bool signalPath = m.vocoderKind == 0;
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

    // A null pointer selects conditioning and overlap-add in frameWork, and the matching delay in
    // the latency; otherwise the vocoder renders.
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
    // A negative level keeps the kernels that the bank's own set-up left in place.
    if (kernelLevel >= 0)
        KernelTableInitForLevel (e.harmonicBank.kernels, kernelLevel);
    SubharmonicBankInit (e.subharmonicBank, g.bankRows, arena, in.sampleRate);

    // 12: band levels of every analysis setting
    int64_t bands = 0;
    for (const auto& c : m.groupAnalysisSettings)
        bands += c.bandCount;
    const float floorDb = m.groupAnalysisSettings.empty() ? in.floorDb : m.groupAnalysisSettings.front().floorDb;
    e.measuredBands.assign (size_t (bands), floorDb);
    e.analysisBands.assign (size_t (bands), floorDb);

    // 13: encoder priming with the floor levels
    for (int32_t r = 0; r < g.encoderWarmup; ++r)
    {
        // Feeds floor-level frames for the whole warm-up, so that the first real hop meets a
        // network state that has settled on silence. The copy also turns rows of bands into runs
        // of C2 frames per band, scaled so that the low end gives -1 and the high end 1: with -140
        // and 20, a level of -60 becomes 0.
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
    // A Hann window over two hops, for which w[k] + w[k + H] = 1, so frames that start a hop apart
    // add up evenly.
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
        // -1200 cents from 440 Hz is 220 Hz, the pitch at which the held pitch and the reports
        // start too.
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
    // After the context delay, loudness still waits for the slower of the encoder and the pitch
    // analysis, in whole hops: a pitch delay of 1000 samples at H = 160 counts as 6.
    e.loudnessDelayFrames = std::max (g.encoderLatency, int32_t (uint32_t (g.pitchDelay) / uint32_t (H)));
    const int64_t loudnessDelay = nextPowerOfTwo (e.loudnessDelayFrames);
    e.loudnessDelayMask = int32_t (loudnessDelay - 1);
    // -1 is the lowest loudness the meter returns, so the delay line starts out as silence.
    e.loudnessDelay.assign (size_t (loudnessDelay), -1.0f);
    e.mainFrameDelay = g.signal.mainLatency + g.signal.preLatency;
    // The report is held back by the renderer's own delay, so that the pitch and loudness given
    // out keep step with the rendered sound.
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
    // These are the two sums compared in checkDelays. Where the pitch path is slower, the input is
    // held back by the difference, for example 1200 - 832 = 368 samples, so that band levels
    // arrive together with their pitch. Where it is faster, no delay is needed here and the pitch
    // waits in its history.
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

}   // namespace

// Measures the newest N samples of the input ring and hands the encoder its context of the newest
// C2 rows. The step stores its sample after the frame work, so the window ends just before the
// current sample.
void AltInputBandLevels (AltSynthEngine& e) noexcept
{
    AltAnalysisRecord& a = e.inputAnalysis;
    const int32_t N = int32_t (a.window.size());
    float* x = a.fft.work.data();
    // The unsigned difference may wrap below zero; the mask brings it back into the ring, so the
    // first frames need no special case.
    const uint32_t first = a.sampleRingWrite - uint32_t (N);
    for (int32_t k = 0; k < N; ++k)
        x[k] = a.sampleRing[(first + uint32_t (k)) & a.sampleRingMask] * a.window[size_t (k)];
    RealFft (*a.fft.table, a.fft.work, uint32_t (N), 0);
    float* mag = a.spectrum.data();
    // The transform works in place and leaves N / 2 + 1 complex bins, so the last one reaches up
    // to x[N + 1].
    for (int32_t k = 0; k <= N / 2; ++k)
        mag[k] = std::sqrt (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);

    const int32_t B = a.bandCount;
    float* row = a.rows + int64_t (a.rowWrite & uint32_t (a.rowMask)) * a.bandStride;
    if (e.logSpectrum)
    {
        // Adding the floor as an amplitude keeps the logarithm finite: a bin with no energy reads
        // floorDb.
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
    // Goes back in time, so that j = 1, the row just written, lands last and the oldest row first.
    // rowWrite may move on only after this, or j = 1 would point at a row not written yet.
    for (int32_t j = 1; j <= C2; ++j)
    {
        const float* from = a.rows + int64_t ((a.rowWrite - uint32_t (j) + 1u) & uint32_t (a.rowMask)) * a.bandStride;
        std::memcpy (e.encoderFrames.data() + int64_t (C2 - j) * B, from, size_t (B) * sizeof (float));
    }
    ++a.rowWrite;
}

// Takes the weighted power of the newest 1024 samples and maps it to a level between -1 and 1.
// Input too quiet to measure returns -1 before the logarithm is taken.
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
        // A real transform leaves out the mirror images of the bins between the two ends, so those
        // bins count twice.
        const float c = k == 0 || k == kLoudnessBins - 1 ? 1.0f : 2.0f;
        E += std::isinf (re) || std::isinf (im) ? HUGE_VALF : c * e.loudnessWeights[size_t (k)] * (re * re + im * im);
    }
    E = E / 1024.0f;
    if (E < kSmallestNormalFloat)
        return -1.0f;   // -11.84326 clamped
    // The scale runs from -54 dB at -1 to 6 dB at 1. For -24 dB it gives 30 * 2 / 60 - 1 = 0.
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
    float* in = e.pitchNetworkInput.data();
    int32_t offset = 0;
    for (size_t k = 0; k < e.pitchAnalysisConfigs.size(); ++k)
    {
        const AnalysisConfig& c = e.pitchAnalysisConfigs[k];
        const int32_t w = c.windowLength, L = c.fftSize;
        float* x = e.pitchFft.work.data();
        const float* window = e.pitchWindows[k].data();
        // The windows of all settings end at the same newest sample, whatever their lengths.
        const uint32_t first = e.pitchInputWrite - uint32_t (w);
        for (int32_t i = 0; i < w; ++i)
            x[i] = e.pitchInputRing[(first + uint32_t (i)) & e.pitchInputMask] * window[i];
        std::fill (x + w, x + L, 0.0f);
        RealFft (*e.pitchFft.table, e.pitchFft.work, uint32_t (L), 0);
        float* mag = e.pitchSpectrum.data();
        for (int32_t i = 0; i <= L / 2; ++i)
            mag[i] = std::hypot (x[2 * i], x[2 * i + 1]);
        // Each setting writes its bands behind those of the setting before, in the order in which
        // checkPitchNetwork added them up.
        TriangularFilterbankApply (e.pitchFilterbanks[k], mag, in + offset, false);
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
    // The first output spans the range linearly, with -1 at the low end and 1 at the high end. For
    // a range of -3600 to 1200 cents an output of 0 means -1200 cents, which is 220 Hz.
    const float cents = (y0 + 1.0f) * ((e.pitchHighCents - e.pitchLowCents) * 0.5f) + e.pitchLowCents;
    e.pitchNetworkF0 = 440.0f * std::exp2 (cents / 1200.0f);
    // A network with a single output gives no voicing value, so its voicing is taken as 1.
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
    const uint32_t w = e.loudnessHistoryWrite;
    e.loudnessHistory[w & e.loudnessHistoryMask] = level;
    // Read after the write, so that a delay of 0 returns the level just measured.
    const float fromA = e.loudnessHistory[(w - uint32_t (e.loudnessHistoryDelay)) & e.loudnessHistoryMask];
    e.loudnessHistoryWrite = w + 1;
    const uint32_t maskB = uint32_t (e.loudnessDelayMask);
    // Here the old value is read before the new one goes in, so a ring exactly as long as the
    // delay still gives the full delay. The report ring below follows the same order.
    const float L = e.loudnessDelay[(f - uint32_t (e.loudnessDelayFrames)) & maskB];
    e.loudnessDelay[f & maskB] = fromA;
    // power refers to the step's own copy, so the loudness enters this frame and its report but
    // does not build up from hop to hop.
    if (followLoudness)
        power = power + L;

    // 12: the frame's pitch and the report
    const PitchHistoryEntry& ep = e.pitchHistory[(n - e.synthesisDelay) & uint32_t (e.pitchHistoryMask)];
    // 220 Hz gives -1200 cents. So does anything below 0.1 Hz, where the logarithm would run off
    // towards minus infinity. The entry's synthesis value was written harmonicLead samples ago,
    // when the oscillators passed this position, so the frame uses the same pitch as its
    // oscillators.
    const float cents = ep.synthesis >= 0.1f ? std::log (ep.synthesis / 440.0f) * 1200.0f / 0.6931472f : -1200.0f;
    const uint32_t maskR = uint32_t (e.reportDelayMask);
    e.report = e.reportRing[(f - uint32_t (e.reportDelayFrames)) & maskR];
    e.reportRing[f & maskR] = AltStepReport { ep.analysed, ep.synthesis, L, power };

    // 13: the encoder turns the context rows into this hop's feature row
    const int32_t B = e.inputAnalysis.bandCount, T = e.encoderFrameCount;
    float* in = e.encoderInput.data();
    const float* frames = e.encoderFrames.data();
    for (int32_t j = 0; j < B; ++j)
    {
        // Same layout and scaling as the priming loop in setUpEngine; the two have to change
        // together.
        const float lo = e.encoderLow[size_t (j)], range = e.encoderHigh[size_t (j)] - lo;
        for (int32_t t = 0; t < T; ++t)
            in[j * T + t] = 2.0f * (frames[t * B + j] - lo) / range - 1.0f;
    }
    NetworkStep (*e.encoderNetwork, e.encoderState, in, nullptr, e.encoderHidden.data(), 0);
    NetworkOutputStep (*e.encoderNetwork, e.encoderState, e.encoderHidden.data(), e.encoderOutput.data());

    // 14: the neural vocoder renders the hop itself
    if (e.vocoderPart != nullptr)
    {
        // The vocoder's hop goes through harmonicFrame, which holds at least two hops. This path
        // has no separate noise part, so the noise output is set to zero.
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
        // Returns before the conditioning, which setUpEngine does not configure on this path, but
        // still counts the frame.
        e.frameCounter = f + 1;
        return;
    }

    // 15: conditioning, frame rendering and overlap-add
    ConditioningFrame fr;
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
    // The banks are written harmonicLead samples ahead, so rows on both sides of this index are on
    // hand for the frame.
    fr.sampleIndex = n - e.synthesisDelay;
    fr.harmonicBank = &e.harmonicBank;
    fr.synthesisOut = e.harmonicFrame.data();
    fr.synthesisOut2 = e.noiseFrame.data();
    fr.buildTail = true;
    fr.runOutput = true;
    FrameConditioningStep (e.conditioning, fr);
    // The conditioning's own band levels become the next frame's measured ones. With two or more
    // settings the output analysis below then writes its measurements into the same array, so this
    // copy has to come first.
    std::copy (e.analysisBands.begin(), e.analysisBands.end(), e.measuredBands.begin());
    OlaStreamsStartFrame (e.harmonicStream, e.noiseStream, e.windowPowerStream, e.synthesisWindow.data(),
                          e.harmonicFrame.data(), e.noiseFrame.data(), e.frameBufferLength, H, f);
    // Emits the hop that starts at n - H, which is the position the step reads as soon as this
    // returns.
    OlaStreamsEmit (e.harmonicStream, e.noiseStream, e.windowPowerStream, e.harmonicOut.data(), e.noiseOut.data(),
                    uint32_t (e.outRingMask), n - uint32_t (H), H);

    // 16: band levels of the further settings, measured from the output
    if (e.outputAnalysis.settings >= 2)
        OutputAnalysisRun (e.outputAnalysis, e.harmonicOut.data(), e.noiseOut.data(), uint32_t (e.outRingMask),
                           n - 512u - 4u * uint32_t (H), 0.0f, e.measuredBands.data());

    e.frameCounter = f + 1;
}
}   // namespace

// Advances everything by one sample, in an order the parts rely on. The pitch entry is written
// before the oscillators read the history, their rows before the frame work uses them, and a hop's
// output before its first sample is given out. The input joins the analysis rings last.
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
    // The sample goes into rings and tracker state, where one NaN would linger for many frames, so
    // it is replaced by silence.
    if (! std::isfinite (x))
        x = 0.0f;
    const uint32_t n = e.sampleCounter;

    // 1, 2: pitch analysis by the tracker or by the pitch network
    double F0;
    bool isNew;
    if (e.pitchTracker != nullptr)
    {
        const AltPitchEstimate estimate = AltPitchTrackerStep (*e.pitchTracker, trackerSample (x, inputGain));
        F0 = estimate.f0;
        isNew = estimate.isNew;
        // Mode 0 turns every estimate into an unvoiced one; mode 1 and negative modes keep the
        // tracker's decision.
        if (voicingMode >= 0)
            F0 = F0 * voicingMode;
    }
    else
    {
        // The network runs once per interval and its estimate is held in between. A run sees the
        // ring as it was before this sample is added.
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
        // Mode 0 forces unvoiced and mode 1 voiced; other modes compare the voicing with the
        // threshold. Written this way round, a voicing of NaN counts as unvoiced.
        if (voicingMode == 0 || (voicingMode != 1 && ! (voicingThreshold < e.pitchNetworkVoicing)))
            F0 = 0.0;
    }

    // 3: pitch history, held through unvoiced stretches, interpolated between estimates
    PitchHistoryEntry* history = e.pitchHistory.data();
    const uint32_t hmask = uint32_t (e.pitchHistoryMask);
    const uint32_t a = n - uint32_t (e.pitchDelay);
    PitchHistoryEntry& at = history[a & hmask];
    at.analysed = static_cast<float> (F0);
    // An unvoiced sample keeps the last voiced pitch in held, so the oscillators run on through
    // pauses and do not drop to 0 Hz.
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
    if (isNew && Li > 0)
    {
        // Redraws the stretch since the previous estimate as a straight line: for an interval of 4
        // from 200 to 240 Hz the entries become 200, 210, 220 and 230. held takes the line
        // throughout, analysed only where it was voiced, so pauses stay visible in the report.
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
    // synthesisDelay is at least pitchDelay + harmonicLead, so this entry is never newer than the
    // one just analysed.
    PitchHistoryEntry& sung = history[s & hmask];
    // pitch is an offset in cents, from the followed pitch or from a fixed 440 Hz: with
    // followPitch off, -1200 gives 220 Hz.
    const float fs = std::exp2 (pitch / 1200.0f) * (followPitch ? sung.held : 440.0f);
    sung.synthesis = fs;

    // 5: harmonic bank; no cosines for a pitch of 0 Hz or one that is not finite
    HarmonicBank& hb = e.harmonicBank;
    const float R = hb.sampleRate;
    const uint32_t row = s & uint32_t (hb.mask);
    // Counts harmonics up to half the rate in groups of eight, the 1 making room for a part-filled
    // group. At 32 kHz, 440 Hz has 36 harmonics below 16 kHz; groupsF is 5.5, and five groups
    // cover them. The count stops at 24 groups.
    const float groupsF = R * 0.5f / fs * 0.125f + 1.0f;
    const int32_t groups =
        std::isfinite (fs) && std::isfinite (groupsF) ? (groupsF < 24.0f ? static_cast<int32_t> (groupsF) : 24) : 0;
    hb.kernels.harmonicCosines (hb.rowData + int64_t (row) * hb.stride, groups, static_cast<float> (hb.phase));
    const double step = static_cast<double> (fs) / static_cast<double> (R);
    // The phase counts cycles and is kept in double, so that small steps add up with little error.
    // A step that is not finite leaves it where it is, since a phase that became NaN would never
    // recover.
    double phase = hb.phase + (std::isfinite (step) ? step : 0.0);
    if (phase > 1.0)
        phase -= std::floor (phase);
    hb.phase = phase;
    // Taken after the advance and in radians, whereas the cosines of the same row were made from
    // the phase before it.
    hb.phaseHistory[row] = static_cast<float> (phase * kTwoPiDouble);
    ++hb.samplesWritten;

    // 6: subharmonic bank
    SubharmonicBank& sb = e.subharmonicBank;
    float* subRow = sb.rowData + int64_t (s & uint32_t (sb.mask)) * sb.stride;
    // Each divisor keeps its own phase and runs at the sung pitch over that divisor: at 220 Hz, a
    // divisor of 2 runs at 110 Hz. As above, a step that is not finite leaves the phase alone.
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
    // Kept apart from sampleCounter, which wraps at 2^32, and that need not be a multiple of the
    // hop: for 160 the remainder is 96, and hops derived from the counter would slip there.
    e.hopPhase = e.hopPhase + 1 == uint32_t (e.hop) ? 0u : e.hopPhase + 1;

    // 18: the input, aligned with the pitch path, into the analysis and loudness rings
    float xd = x;
    if (e.inputDelay > 0)
    {
        const uint32_t w = uint32_t (e.inputDelayWrite);
        const uint32_t mask = uint32_t (e.inputDelayMask);
        // Read before the write, so that a ring exactly as long as the delay works. Until the
        // delay has passed once, zeros come out.
        xd = e.inputDelayRing[(w - uint32_t (e.inputDelay)) & mask];
        e.inputDelayRing[w & mask] = x;
        e.inputDelayWrite = int32_t (w + 1);
    }
    AltAnalysisRecord& ia = e.inputAnalysis;
    // inputGain is left out here: it applies to the pitch analysis alone, so loudness and band
    // levels follow the plain input.
    ia.sampleRing[ia.sampleRingWrite & ia.sampleRingMask] = xd;
    ++ia.sampleRingWrite;
    e.loudnessRing[e.loudnessRingWrite & e.loudnessRingMask] = xd;
    ++e.loudnessRingWrite;

    // 19
    *report = e.report;
}

// The pitch path and the feature path run side by side, so the longer one counts, as in
// checkDelays. The renderer's delay is added on top: the vocoder's own latency, or the
// conditioning's frames and one more hop.
float AltRealtimeSynthLatencySeconds (const AltSynthEngine& e) noexcept
{
    const double R = static_cast<double> (e.inputRate);
    const double H = e.hop;
    const AltAnalysisRecord& a = e.inputAnalysis;
    const double A1 = e.pitchDelay / R + e.harmonicLead / R;
    const double A2 =
        ((a.extraContextFrames + a.encoderContextFrames - 1) * H + double (int32_t (a.window.size()) / 2)) / R
        + e.encoderDelay / R;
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
    // The overlap-add streams are moved along, since frameWork passes them frameCounter and they
    // would otherwise disagree with it. The product may wrap like the counter. hopPhase is left
    // alone, so the next frame starts after as many samples as before.
    const int32_t position = static_cast<int32_t> (frameCounter * uint32_t (e.hop));
    e.harmonicStream.position = position;
    e.noiseStream.position = position;
    e.windowPowerStream.position = position;
}

AltRealtimeSynth* AltRealtimeSynthCreateWith (const TimbreModel* model, const AltRealtimeSynthParams* params,
                                              const AltRealtimeSynthOptions& options, std::string* whyNot) noexcept
{
    // Hands the reason to the caller and returns null. Copying the text can itself throw for lack
    // of memory, and as creation is noexcept the exception has to end here.
    auto answer = [whyNot] (const char* why) -> AltRealtimeSynth*
    {
        if (whyNot != nullptr)
        {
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
        if (params->vocoderModel == nullptr || *params->vocoderModel == nullptr)
            return answer ("a model that needs a neural vocoder, and none given");
        vocoderModel = *params->vocoderModel;
    }
    const AuxNetworkModel* aux = params->pitchNetworkModel;

    AltRealtimeSynth* synth = nullptr;
    // Holds the tracker only until the engine takes it over. It is set to null at that point, so
    // that the handlers below do not destroy the same tracker twice.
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
            tracker = AltPitchTrackerCreate (static_cast<int32_t> (g.rate), params->lowestF0, params->highestF0,
                                             g.trackerLag);
            // The publish delay is the countdown's value before the first sample.
            checkDelays (g, tracker->publishCountdown, tracker->analysisInterval);
        }

        synth = new AltRealtimeSynth();
        synth->engine.pitchTracker = tracker;
        tracker = nullptr;
        // Has to come before the set-up steps that allocate from the arena.
        ArenaReserve (synth->arena, kAltSynthArenaBytes);
        synth->timbre = model;
        ConditioningStateReset (synth->engine.conditioning);
        if (vocoderModel != nullptr)
            VocoderStreamSetup (synth->vocoder, model->extraNetwork1, &model->optionalNetwork, synth->arena,
                                *vocoderModel, model->pairList, model->vocoderRealSetting, model->vocoderStages,
                                model->vocoderIntSetting, g.H, g.F);
        setUpEngine (*synth, *model, g, aux, options.kernelLevel);

        // The first AltRealtimeSynthProcess call renders this frame, since each call plays the
        // stored one. Its zeroed samples are silent input, and the voicing mode of -1 leaves
        // voicing to the tracker, or to the threshold of 0.5 with a pitch network.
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

namespace
{
/** The stored frame keeps the last finite value of a control. */
void storeFrame (AltRealtimeSynthFrame& stored, const AltRealtimeSynthFrame& frame) noexcept
{
    // Copied first, because the block copy overwrites the very values to fall back on.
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
    AltRealtimeSynth* AltRealtimeSynthCreate (const TimbreModel* timbre, const AltRealtimeSynthParams* params)
    {
        return Dorn::AltRealtimeSynthCreateWith (timbre, params, Dorn::AltRealtimeSynthOptions {}, nullptr);
    }

    // Renders one hop from the samples stored by the previous call and only then stores the new
    // frame. That costs a hop of delay but lets the pitch move towards a target that is already
    // known. Each output array receives as many samples as the hop.
    int32_t AltRealtimeSynthProcess (AltRealtimeSynth* synth, const AltRealtimeSynthFrame* frame,
                                     AltRealtimeSynthOutput* output)
    {
        if (synth == nullptr || frame == nullptr || output == nullptr)
            return -1;
        Dorn::AltSynthEngine& e = synth->engine;
        const AltRealtimeSynthFrame& S = synth->storedFrame;
        const int32_t H = e.hop;
        // The pitch moves from the stored frame's towards the new one; a new pitch that is not finite
        // keeps the stored one.
        const float target = std::isfinite (frame->pitch) ? frame->pitch : S.pitch;
        Dorn::AltStepReport report = e.report;
        for (int32_t i = 0; i < H; ++i)
        {
            // The ramp reaches its target at i = H, the first sample of the next call, so calls
            // join without a step. From 0 to 100 cents with H = 160, sample 80 is at 50 and the
            // last one at 99.375.
            const float pitch = static_cast<float> (i) / static_cast<float> (H) * (target - S.pitch) + S.pitch;
            Dorn::AltRealtimeSynthStep (e, S.group, S.followPitch, S.voicingMode, S.followLoudness, &report,
                                        S.samples[i], pitch, S.voicingThreshold, S.inputGain, S.power, frame->formant,
                                        -4800.0f, 3600.0f, &output->harmonic[i], &output->noise[i]);
        }
        const float F0 = report.analysedF0;
        if (F0 >= 1e-6f)
        {
            // 1.442695 is 1 / ln 2, so 220 Hz gives -1200 cents.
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

    // Takes any number of samples, not tied to the hop, with a pitch for each. It goes past the
    // stored frame, so it has neither the pitch ramp nor the extra hop of AltRealtimeSynthProcess.
    int32_t AltRealtimeSynthProcessBatch (AltRealtimeSynth* synth, const AltRealtimeSynthBatch* batch,
                                          const AltRealtimeSynthBatchOutput* output)
    {
        if (synth == nullptr || batch == nullptr || output == nullptr)
            return -1;
        // An empty batch succeeds before the arrays are looked at, so they may be null then.
        if (batch->count <= 0)
            return 0;
        if (batch->samples == nullptr || batch->pitch == nullptr || output->harmonic == nullptr
            || output->noise == nullptr)
            return -1;
        Dorn::AltSynthEngine& e = synth->engine;
        Dorn::AltStepReport report = e.report;
        for (int32_t i = 0; i < batch->count; ++i)
            Dorn::AltRealtimeSynthStep (e, batch->group, batch->followPitch, batch->voicingMode, batch->followLoudness,
                                        &report, batch->samples[i], batch->pitch[i], batch->voicingThreshold,
                                        batch->inputGain, batch->power, batch->formant, batch->lowerPitchBound,
                                        batch->upperPitchBound, &output->harmonic[i], &output->noise[i]);
        return 0;
    }

    // Converts the engine's delay to whole input samples, rounding down; the frame that
    // AltRealtimeSynthProcess holds back is not included.
    int32_t AltRealtimeSynthGetLatency (const AltRealtimeSynth* synth)
    {
        if (synth == nullptr)
            return 0;
        const float rate = static_cast<float> (static_cast<int32_t> (synth->engine.inputRate));
        return static_cast<int32_t> (rate * Dorn::AltRealtimeSynthLatencySeconds (synth->engine));
    }

    int32_t AltRealtimeSynthGetOutputDelay (const AltRealtimeSynth* synth)
    {
        if (synth == nullptr)
            return 0;
        // Adds the hop by which AltRealtimeSynthProcess holds back each frame's samples.
        return synth->engine.hop + AltRealtimeSynthGetLatency (synth);
    }

    void AltRealtimeSynthDestroy (AltRealtimeSynth* synth)
    {
        if (synth != nullptr)
            Dorn::releaseSynth (synth);
    }
}
