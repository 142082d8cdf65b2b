#pragma once
// Fundamental-frequency tracker of the voice converter's input, in integer arithmetic. A fourth-order CIC
// decimator brings the input to 8 to 12 kHz, two cascaded boxes remove low frequencies, four smoothers of
// growing length split the signal into bands, and each band's event detector times zero crossings and
// extremes; four agreeing periods make a candidate. Once per millisecond a fixed-lag minimum-cost path over
// the four bands and an unvoiced state picks the estimate.
//
// The whole tracker is one heap block sized at creation. The per-sample step allocates nothing and uses
// no floating point except where an estimate is formed.
#include <cstdint>

namespace Dorn
{
/** The tracker's fixed shape: high-pass boxes of 2^5 samples, band j smoothing over 2^(2 + j) samples, and the
    path search's unvoiced state after the four bands. */
inline constexpr int32_t kPitchTrackerHighPassLog2 = 5;
inline constexpr int32_t kPitchTrackerBandLog2 = 2;
inline constexpr int32_t kPitchTrackerUnvoicedState = 4;

/** The size inputs of the front end's buffer area. The tracker uses highPassLog2 5 and bandLog2 2. */
struct PitchTrackerSizeParams
{
    int32_t rate;
    double lowestF0;
    double highestF0;
    int32_t highPassLog2;   // k: the high-pass boxes are 2^k samples long
    int32_t bandLog2;       // d: band j smooths over 2^(d + j) samples
};

/** One entry of a band's candidate ring. Times are 16-bit stamps in decimated samples; periods and
    clarity are Q12 (4096 = the four event periods agree perfectly). */
struct PitchCandidate
{
    uint32_t time;
    uint32_t period;
    uint32_t clarity;
    int32_t peak;
    int32_t trough;
};

/** A band's current candidate as the path search sees it (period and clarity Q12; period 0 = none). */
struct BandCandidate
{
    int32_t period;
    int32_t clarity;
    int32_t peak;
    int32_t trough;
};

/** Running box sum over a power-of-two ring; the first of the two high-pass boxes points at the second. */
struct PitchTrackerBox
{
    int32_t log2Size;
    int32_t size;
    int32_t mask;
    uint32_t position;
    uint32_t sum;   // wrapping
    uint32_t* values;
    PitchTrackerBox* next;
};

/** Six moving sums of `length` samples in cascade, each divided by 2^stageShift: a band's smoother. */
struct MovingAverageCascade
{
    int32_t log2Length;
    uint32_t length;
    uint32_t mask;
    int32_t stageShift;
    int32_t outputShift0;
    int32_t outputShift1;
    int32_t outputShift2;
    uint32_t count;
    uint32_t accumulators[6];   // wrapping
    uint32_t (*rows)[6];        // `length` rows: the accumulators as they were `length` samples ago
};

/** Ring of a band's candidates, oldest unread at readCount. */
struct PitchCandidateRing
{
    uint32_t limit;   // at most this many unread entries are kept
    uint32_t size;    // a power of two above limit
    uint32_t mask;
    uint32_t writeCount;
    uint32_t readCount;
    PitchCandidate* entries;
};

/** Times the zero crossings and extremes of one band. The four kinds follow each other in the order
    rising zero crossing, positive peak, falling zero crossing, negative peak, and the detector runs only the
    test of the kind it expects next (eventCount); times are Q12 decimated samples modulo 2^28. */
struct BandEventDetector
{
    int32_t minGap;        // Q12: no event closer than this to the last one
    int32_t maxGap;        // Q12: a longer silence forgets every period
    int32_t previous[2];   // the last two samples; sample i sits in slot i AND 1
    uint32_t index;        // 16-bit index of the sample under test
    uint32_t eventCount;   // the kind expected next, 0..3
    uint32_t lastTime[4];
    int32_t seen[4];   // 0, 1 or 2 events of each kind since the last reset
    uint32_t period[4];
    int32_t lastPeak;
    int32_t lastTrough;

    /** The four event tests for a new sample x: each looks at the two stored samples and x, records an
        event of its kind when it finds one and answers whether it did. None stores x or moves index. */
    bool risingZeroCrossing (int32_t x) noexcept;
    bool positivePeak (int32_t x) noexcept;
    bool fallingZeroCrossing (int32_t x) noexcept;
    bool negativePeak (int32_t x) noexcept;

private:
    bool record (uint32_t kind, uint32_t time) noexcept;
};

/** Decimator, high-pass, bands, detectors and candidate rings. Lies right behind the tracker's header. */
struct PitchTrackerFrontEnd
{
    int32_t rate;
    double lowestF0;
    double highestF0;
    int32_t highPassLog2;
    int32_t bandLog2;
    int32_t rateIndex;
    int32_t shift;             // decimation shift of the rate
    uint32_t decimationMask;   // 2^shift - 1
    int32_t bandDelay[4];      // decimated samples from the decimator's output to each band's output
    int32_t bandMinGap[4];     // decimated samples
    int32_t maxGap;            // decimated samples; also the oldest a held candidate may be
    uint32_t inputCounter;     // input samples consumed (wrapping)
    BandCandidate current[4];
    PitchCandidate held[4];
    uint32_t* cicState;   // integrator and comb register pairs I1 z1 I2 z2 I3 z3 I4 z4 (kept apart, so that
                          // the integrators are summed in scalar registers)
    PitchTrackerBox* highPass;
    MovingAverageCascade* bandCascade[4];
    BandEventDetector* detector[4];
    PitchCandidateRing* candidateRings[4];
};

struct PitchTrackerLog2Table
{
    uint16_t indexBits;        // T = 8
    uint16_t size;             // 256
    const uint16_t* entries;   // 2^T + 1 values: round(65536 log2(1 + i / 2^T)), last 65535
};

struct PitchTrackerHistoryEntry
{
    int32_t back;   // predecessor state
    double f0;      // Hz; 0 for no estimate
};

/** The fixed-lag path search over bands 0..3 and the unvoiced state 4. */
struct PitchTrackerPath
{
    int32_t lag;
    double decimatedRate;
    double intervalSeconds;
    uint32_t historyCount;
    BandCandidate previous[4];
    uint32_t cost[5];   // 0xFFFFFFFF = impossible
    int32_t historyRows;
    int32_t historyMask;
    double minClarity;
    int32_t jumpThreshold;
    int32_t jumpSlopeLow;
    int32_t jumpSlopeHigh;
    int32_t jumpOffset;
    int32_t offsetFactor;
    int32_t onsetFactor;
    int32_t minClarityQ12;
    int32_t minPeriodQ12;
    int32_t maxPeriodQ12;
    int32_t minHalfSwingQ20;
    int32_t silenceLevelQ20;
    int32_t unvoicedCost;
    const PitchTrackerLog2Table* log2Table;
    PitchTrackerHistoryEntry* history;   // historyRows rows of five entries
    PitchTrackerLog2Table log2;
};

/** The tracker: this header, then the front end with its buffers, then the path with its table and history. */
struct AltPitchTracker
{
    int32_t initialised;
    double lowestF0;
    double highestF0;
    int32_t rate;
    int32_t analysisInterval;   // N: input samples between two path steps
    int32_t lag;                // D: path steps between a decision and its publication
    double minClarity;
    double silenceLevel;
    double minHalfSwing;
    int32_t analysisCountdown;   // input samples to the next path step; starts at the detector delay
    int32_t publishCountdown;    // input samples to the next publication; starts at the detector delay + D N
    double heldF0;
    void* block;
    PitchTrackerFrontEnd* frontEnd;
    PitchTrackerPath* path;
};

/** What one input sample yields: the held estimate in Hz (0 = unvoiced) and whether it was just published. */
struct AltPitchEstimate
{
    double f0;
    bool isNew;
};

/** Row of the rate in the table of the thirteen supported rates, or -1. */
int32_t PitchTrackerRateIndex (int32_t rate) noexcept;

/** Decimation shift of a table row (fsd = rate >> shift). */
int32_t PitchTrackerRateShift (int32_t rateIndex) noexcept;

/** Bytes of the front end and its buffer area. Throws std::invalid_argument unless the rate is one of the
    thirteen, lowestF0 is at least fsd / 512, highPassLog2 lies in 1..16 and bandLog2 in 2..12. */
uint32_t PitchTrackerBufferSize (const PitchTrackerSizeParams& params);

/** Builds a tracker for one of the thirteen rates. Throws std::invalid_argument for another rate, F0 bounds
    that are not finite or not 0 < lowestF0 < highestF0 <= fsd / 2, a lowestF0 below fsd / 512, or a lag
    outside 1..4096; std::bad_alloc when the block cannot be had. */
AltPitchTracker* AltPitchTrackerCreate (int32_t rate, double lowestF0, double highestF0, int32_t lag);

/** Frees a tracker's block when it was completely built; null is ignored. */
void AltPitchTrackerDestroy (AltPitchTracker* tracker) noexcept;

/** rs(x, k): x / 2^k rounded toward zero for k >= 1, as (x + ((x >> (k - 1)) >>> (32 - k))) >> k with shift
    counts modulo 32; for k = 0 this leaves x unchanged except that a negative x becomes x - 1. */
inline int32_t PitchTrackerShiftRound (int32_t x, uint32_t k) noexcept
{
    const uint32_t bias = static_cast<uint32_t> (x >> ((k - 1u) & 31u)) >> ((32u - k) & 31u);
    return static_cast<int32_t> (static_cast<uint32_t> (x) + bias) >> (k & 31u);
}

/** One decimated sample through one band's smoother. */
int32_t MovingAverageCascadeStep (MovingAverageCascade& cascade, int32_t x) noexcept;

/** One decimated sample through all four bands' smoothers as the tracker builds them (band j shifts each
    stage by j, the output by 12): the same as four MovingAverageCascadeStep calls, two bands at a time so
    that their chains overlap. */
void PitchTrackerBandsStep (MovingAverageCascade* const* cascades, int32_t x, int32_t* y) noexcept;

/** Runs a detector on its next sample: forgets its periods after a gap longer than maxGap, runs the test of
    the kind it expects unless the last event is nearer than minGap, then stores the sample. Answers whether
    an event was recorded. */
bool BandEventDetectorStep (BandEventDetector& detector, int32_t y) noexcept;

/** Forms a candidate from a detector whose four kinds have each been seen twice; answers false (and leaves
    out alone) when they have not or the periods sum to less than 4. */
bool PitchCandidateFromDetector (const BandEventDetector& detector, int32_t bandDelay, PitchCandidate& out) noexcept;

/** The front end's work on one decimated sample: combs, high-pass, bands, detectors, candidates. */
void PitchTrackerDecimatedStep (PitchTrackerFrontEnd& frontEnd) noexcept;

/** Updates the held candidate of every band up to the reference time and writes current[0..3]. */
void PitchTrackerSelectCandidates (PitchTrackerFrontEnd& frontEnd) noexcept;

/** log2 of r in Q15 (32768 = one octave) from the table, interpolated; 0 for r = 0. */
uint32_t PitchTrackerLog2 (const PitchTrackerLog2Table& table, uint32_t r) noexcept;

/** Cost of a jump of dist (Q15 octaves) between two bands' periods: a gentle slope up to the jump threshold,
    a steeper one with an offset beyond it, the two meeting at the threshold. */
uint32_t PitchTrackerJumpCost (const PitchTrackerPath& path, uint32_t dist) noexcept;

/** Cost of moving from state j at the previous step to state i now (states 0..3 bands, 4 unvoiced);
    0xFFFFFFFF when impossible. */
uint32_t PitchTrackerTransitionCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t i,
                                     int32_t j) noexcept;

/** One step of the path search with this interval's candidates; answers the F0 decided `lag` steps back. */
double PitchTrackerPathStep (PitchTrackerPath& path, const BandCandidate* cand) noexcept;

/** Candidate selection and path step: what the tracker runs once per analysis interval. */
double PitchTrackerAnalyse (AltPitchTracker& tracker) noexcept;

/** One 16-bit input sample through the tracker. */
inline AltPitchEstimate AltPitchTrackerStep (AltPitchTracker& tracker, int16_t sample) noexcept
{
    PitchTrackerFrontEnd& fe = *tracker.frontEnd;
    uint32_t* cic = fe.cicState;
    cic[0] += static_cast<uint32_t> (static_cast<int32_t> (sample));
    cic[2] += cic[0];
    cic[4] += cic[2];
    cic[6] += cic[4];
    if ((fe.inputCounter & fe.decimationMask) == 0)
        PitchTrackerDecimatedStep (fe);
    ++fe.inputCounter;

    bool isNew = false;
    if (tracker.analysisCountdown == 0)
    {
        const double f0 = PitchTrackerAnalyse (tracker);
        tracker.analysisCountdown = tracker.analysisInterval - 1;
        if (tracker.publishCountdown == 0)
        {
            tracker.heldF0 = f0;
            tracker.publishCountdown = tracker.analysisInterval - 1;
            isNew = true;
        }
        else
        {
            --tracker.publishCountdown;
        }
    }
    else
    {
        --tracker.analysisCountdown;
        --tracker.publishCountdown;
    }
    return { tracker.heldF0, isNew };
}
}   // namespace Dorn
