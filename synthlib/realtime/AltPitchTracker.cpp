/*
 * Tracks the pitch of a signal in fixed point, with all its state in one allocated block. A
 * decimated sample passes a high-pass and four moving-average smoothers; per band, a detector
 * times zero crossings and peaks, and their spacing yields period candidates queued in a ring. At
 * an analysis, the candidates are aligned to a common past instant, and a path search weighs four
 * bands and an unvoiced state against the preceding steps. The answer is a frequency from lag
 * steps earlier, or 0 for unvoiced. Candidate selection must run before the path step, which reads
 * what it leaves in the front end.
 */
#include "synthlib/realtime/AltPitchTracker.h"

#include "synthlib/core/Arena.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace Dorn
{
namespace
{
// A rate is divided by 2^shift, which is exact for the listed rates and brings them to between
// 8000 and 12000 Hz: 48000 >> 2 = 12000 and 44100 >> 2 = 11025. Filter lengths can therefore be
// constants.
struct RateRow
{
    int32_t rate;
    int32_t shift;
};

constexpr RateRow rateTable[13] = { { 192000, 4 }, { 96000, 3 }, { 48000, 2 }, { 44100, 2 }, { 32000, 2 },
                                    { 24000, 1 },  { 22050, 1 }, { 20000, 1 }, { 16000, 1 }, { 12000, 0 },
                                    { 11025, 0 },  { 10000, 0 }, { 8000, 0 } };

constexpr int32_t highPassLog2 = 5;
constexpr int32_t bandLog2 = 2;
// A detector's 16-bit sample index times 4096 fills exactly these 28 bits, so a time is a sample
// number with 12 fractional bits.
constexpr uint32_t timeMask = (1u << 28) - 1u;   // detector times are kept modulo 2^28
// Reserved cost meaning that a state cannot be reached. It must be tested for before adding,
// because a sum would wrap to a small cost.
constexpr uint32_t impossible = 0xFFFFFFFFu;
constexpr int32_t unvoicedState = 4;
constexpr int32_t maxLag = 4096;

// Two's-complement helpers: every sum, difference and product wraps, and a quotient is taken in 64 bits so
// that no operand pair is undefined (the one case that would overflow in 32 bits wraps like the others).
inline int32_t wrapAdd (int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t> (static_cast<uint32_t> (a) + static_cast<uint32_t> (b));
}

inline int32_t wrapSub (int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t> (static_cast<uint32_t> (a) - static_cast<uint32_t> (b));
}

inline int32_t wrapMul (int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t> (static_cast<uint32_t> (a) * static_cast<uint32_t> (b));
}

// The divisor must not be zero; callers rule that out with a strict comparison or a test
// beforehand. INT32_MIN / -1 gives 2^31 in 64 bits and wraps back to INT32_MIN.
inline int32_t wrapDiv (int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t> (static_cast<uint32_t> (static_cast<int64_t> (a) / b));
}

// Rounds to the nearest integer, halves away from zero, the way the constants were fixed.
inline double roundHalfAway (double v) noexcept
{
    // The constant is the largest double below 0.5. Adding 0.5 itself would push
    // 0.49999999999999994 up to 1, while 2.5 still reaches 3 because the sum rounds up.
    return std::trunc (v + std::copysign (0.49999999999999994, v));
}

// x with every bit below its highest set bit set.
inline uint32_t smear (uint32_t x) noexcept
{
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x;
}

inline uint32_t halfRange (const BandCandidate& c) noexcept
{
    // Halving is done on the unsigned value, so a swing beyond the signed range, such as
    // 3,000,000,000, still halves correctly.
    return static_cast<uint32_t> (wrapSub (c.peak, c.trough)) >> 1;
}

inline uint32_t alignUp (uint32_t n, uint32_t a) noexcept
{
    return static_cast<uint32_t> (roundUp (n, a));
}

// The values both the size rule and the construction derive from the rate and the lowest F0.
struct FrontEndSizes
{
    int32_t rateIndex;
    int32_t shift;
    int32_t decimatedRate;
    int32_t c;           // 1 when the rate is decimated
    int32_t longest;     // longest period searched plus the largest band delay, decimated samples
    int32_t minGap[4];   // decimated samples
    uint32_t limit[4];   // candidate ring limits
};

FrontEndSizes frontEndSizes (const PitchTrackerSizeParams& p)
{
    FrontEndSizes s {};
    s.rateIndex = PitchTrackerRateIndex (p.rate);
    if (s.rateIndex < 0)
        throw std::invalid_argument ("pitch tracker: unsupported sample rate " + std::to_string (p.rate));
    s.shift = rateTable[s.rateIndex].shift;
    s.decimatedRate = p.rate >> s.shift;
    s.c = s.shift > 0 ? 1 : 0;
    const double fsd = s.decimatedRate;
    // Longer periods would overflow the period arithmetic; shorter smoothers would allow events with no gap.
    if (! std::isfinite (p.lowestF0) || ! (p.lowestF0 >= fsd / 512.0))
        throw std::invalid_argument ("pitch tracker: lowest F0 below " + std::to_string (fsd / 512.0) + " Hz");
    // The lower bound on bandLog2 keeps the gap computed below at 1 or more. A smoother of length
    // 2 would give 0.625, floored to 0, and the ring limit would divide by zero.
    if (p.highPassLog2 < 1 || p.highPassLog2 > 16 || p.bandLog2 < 2 || p.bandLog2 > 12)
        throw std::invalid_argument ("pitch tracker: filter lengths out of range");
    // The delay of six averages of length L is 3 (L - 1), and of the two high-pass boxes of length
    // n it is n - 1. At 48000 Hz with a lowest F0 of 60 Hz this gives 200 + 93 + 31 + 1 = 325
    // decimated samples.
    s.longest = static_cast<int32_t> (fsd / p.lowestF0 + 0.5) + 3 * ((1 << (p.bandLog2 + 3)) - 1)
        + ((1 << p.highPassLog2) - 1) + s.c;
    for (int j = 0; j < 4; ++j)
    {
        const double band = static_cast<double> (1 << (p.bandLog2 + j));
        // This amounts to 0.3125 times the smoother length, rounded down: 1, 2, 5 and 10 samples
        // for lengths 4, 8, 16 and 32.
        const double gap = std::floor (fsd / std::fmin (fsd, 0.8 * fsd / band) * 0.25);
        s.minGap[j] = static_cast<int32_t> (gap);
        // Events of a band lie about minGap or more apart, so this bounds the candidates needed to
        // span the longest look-back. With longest = 325 the limits are 325, 163, 65 and 33.
        s.limit[j] = static_cast<uint32_t> (std::ceil (static_cast<double> (s.longest) / gap));
    }
    return s;
}

// Where everything lies in the block. The front end's buffer area must fit the bytes the size rule gives.
struct BlockLayout
{
    uint32_t frontEnd;
    uint32_t cicState;
    uint32_t boxes;
    uint32_t boxValues;
    uint32_t cascades[4];
    uint32_t detectors;
    uint32_t rings[4];
    uint32_t frontEndEnd;
    uint32_t path;
    uint32_t log2Entries;
    uint32_t history;
    uint32_t total;
};

constexpr uint32_t headerBytes = 112;
constexpr uint32_t pathBytes = 728;   // the path record and its log2 table; the history follows, 8-byte aligned
constexpr uint32_t log2Entries = 257;

// Assigns offsets in one pass, keeping records 8-byte aligned. It must agree with
// PitchTrackerBufferSize, which computes the front end's size by a separate formula; a change to a
// record or a filter length has to be carried into both.
BlockLayout blockLayout (const FrontEndSizes& s, uint32_t bufferSize, uint32_t historyRows)
{
    static_assert (sizeof (AltPitchTracker) <= headerBytes);
    static_assert (alignof (PitchTrackerHistoryEntry) <= 8 && sizeof (PitchTrackerHistoryEntry) == 16);
    static_assert (sizeof (PitchTrackerPath) + log2Entries * sizeof (uint16_t) <= pathBytes);
    static_assert (sizeof (PitchCandidateRing) == 32 && sizeof (PitchCandidate) == 20);

    BlockLayout b {};
    uint32_t at = headerBytes;
    b.frontEnd = at;
    at += alignUp (sizeof (PitchTrackerFrontEnd), 8);
    b.cicState = at;
    at += 32;
    b.boxes = at;
    at += 2 * alignUp (sizeof (PitchTrackerBox), 8);
    b.boxValues = at;
    at += 2 * (1u << highPassLog2) * 4u;
    for (int j = 0; j < 4; ++j)
    {
        // A smoother is followed by its delay rows, one per sample of its length, each 24 bytes
        // for six 32-bit accumulators.
        b.cascades[j] = at;
        at += alignUp (sizeof (MovingAverageCascade), 8) + (1u << (bandLog2 + j)) * 24u;
    }
    b.detectors = at;
    at += 4 * alignUp (sizeof (BandEventDetector), 8);
    for (int j = 0; j < 4; ++j)
    {
        b.rings[j] = at;
        // A ring has smear (limit) + 1 slots, a power of two greater than the limit: 325 gives 512
        // slots. The slot being written is thus not one still waiting to be read.
        at += alignUp (sizeof (PitchCandidateRing) + 20u * (smear (s.limit[j]) + 1u), 8);
    }
    b.frontEndEnd = at;
    if (at - b.frontEnd > bufferSize)
        throw std::logic_error ("pitch tracker: front end does not fit its buffer size");
    // The path starts after the size the rule promises, not after the bytes used, so its offset
    // depends on bufferSize alone.
    b.path = headerBytes + alignUp (bufferSize, 8);
    b.log2Entries = b.path + alignUp (sizeof (PitchTrackerPath), 8);
    b.history = b.path + pathBytes;
    b.total = b.history + historyRows * 5u * sizeof (PitchTrackerHistoryEntry);
    return b;
}

template <typename T>
T* carve (unsigned char* base, uint32_t offset) noexcept
{
    // Constructs an object in the block at an offset that must suit its alignment. No destructor
    // runs for it later, since destruction just frees the block.
    return new (base + offset) T {};
}
}   // namespace

int32_t PitchTrackerRateIndex (int32_t rate) noexcept
{
    for (int32_t i = 0; i < 13; ++i)
        if (rateTable[i].rate == rate)
            return i;
    return -1;
}

int32_t PitchTrackerRateShift (int32_t rateIndex) noexcept
{
    return rateIndex >= 0 && rateIndex < 13 ? rateTable[rateIndex].shift : 0;
}

uint32_t PitchTrackerBufferSize (const PitchTrackerSizeParams& params)
{
    const FrontEndSizes s = frontEndSizes (params);
    const uint32_t k = static_cast<uint32_t> (params.highPassLog2), d = static_cast<uint32_t> (params.bandLog2);
    uint32_t smears = 0;
    for (int j = 0; j < 4; ++j)
        smears += smear (s.limit[j]);
    // The terms are a fixed part, two boxes of 4-byte values, 24-byte smoother rows and 20-byte
    // candidates. With highPassLog2 = 5, bandLog2 = 2 and limits 325, 163, 65 and 33, this is 1504
    // + 256 + 1440 + 20 * 956 = 22320 bytes. The fixed part also has to cover the one extra slot
    // per ring.
    return 1504u + (8u << k) + 24u * ((1u << d) + (1u << (d + 1)) + (1u << (d + 2)) + (1u << (d + 3))) + 20u * smears;
}

AltPitchTracker* AltPitchTrackerCreate (int32_t rate, double lowestF0, double highestF0, int32_t lag)
{
    const int32_t rateIndex = PitchTrackerRateIndex (rate);
    if (rateIndex < 0)
        throw std::invalid_argument ("pitch tracker: unsupported sample rate " + std::to_string (rate));
    const int32_t shift = rateTable[rateIndex].shift;
    const double fsd = static_cast<double> (rate >> shift);
    // The highest F0 may reach half the decimated rate, not half the input rate: at 48000 Hz the
    // bound is 6000 Hz. The checks come before the allocation, so a rejected argument leaves
    // nothing to free.
    if (! std::isfinite (lowestF0) || ! std::isfinite (highestF0) || ! (lowestF0 > 0.0) || ! (lowestF0 < highestF0)
        || ! (highestF0 <= fsd / 2.0))
        throw std::invalid_argument (
            "pitch tracker: F0 bounds must satisfy 0 < lowest < highest <= " + std::to_string (fsd / 2.0) + " Hz");
    // Periods in Q12 decimated samples shifted left by 11 must stay within 32 bits.
    if (lowestF0 < fsd / 512.0)
        throw std::invalid_argument ("pitch tracker: lowest F0 below " + std::to_string (fsd / 512.0) + " Hz");
    if (lag < 1 || lag > maxLag)
        throw std::invalid_argument ("pitch tracker: lag must lie in 1.." + std::to_string (maxLag));

    const PitchTrackerSizeParams params { rate, lowestF0, highestF0, highPassLog2, bandLog2 };
    const FrontEndSizes s = frontEndSizes (params);
    const uint32_t bufferSize = PitchTrackerBufferSize (params);
    // A power of two lets the history index wrap with a mask. The search looks back lag rows, so
    // there must be at least that many.
    const uint32_t historyRows = static_cast<uint32_t> (nextPowerOfTwo (lag));
    const BlockLayout layout = blockLayout (s, bufferSize, historyRows);

    void* memory = nullptr;
    if (posix_memalign (&memory, 64, layout.total) != 0 || memory == nullptr)
        throw std::bad_alloc();
    // Smoother rows, box values, ring entries and filter states start from zero here; the records
    // are constructed over this memory afterwards.
    std::memset (memory, 0, layout.total);
    auto* base = static_cast<unsigned char*> (memory);

    // Header.
    auto* t = carve<AltPitchTracker> (base, 0);
    t->initialised = 0;
    t->lowestF0 = lowestF0;
    t->highestF0 = highestF0;
    t->rate = rate;
    // One millisecond of input samples, rounded down: 48 at 48000 Hz and 44 at 44100 Hz.
    t->analysisInterval = static_cast<int32_t> (rate * 0.001);
    t->lag = lag;
    t->minClarity = 0.75;
    t->silenceLevel = 0.00075;
    t->minHalfSwing = 0.00005;
    t->heldF0 = 0.0;
    // The tracker lies at the start of the block it points to, so freeing the block also frees the
    // tracker itself.
    t->block = memory;

    // Front end.
    auto* fe = carve<PitchTrackerFrontEnd> (base, layout.frontEnd);
    t->frontEnd = fe;
    fe->rate = rate;
    fe->lowestF0 = lowestF0;
    fe->highestF0 = highestF0;
    fe->highPassLog2 = highPassLog2;
    fe->bandLog2 = bandLog2;
    fe->rateIndex = rateIndex;
    fe->shift = shift;
    fe->decimationMask = (1u << shift) - 1u;
    for (int j = 0; j < 4; ++j)
    {
        // The band's total filter delay, later subtracted from candidate times so that the four
        // bands share one time axis. With decimation the delays are 41, 53, 77 and 125 samples for
        // smoother lengths 4, 8, 16 and 32.
        fe->bandDelay[j] = ((1 << highPassLog2) - 1) + 3 * ((1 << (bandLog2 + j)) - 1) + s.c;
        fe->bandMinGap[j] = s.minGap[j];
    }
    // Four events make up a period, so this is a quarter of the longest period plus 20 percent. At
    // a decimated rate of 12000 Hz and 60 Hz lowest F0 it is 1.2 * 50 = 60 samples.
    fe->maxGap = static_cast<int32_t> (std::ceil (1.2 * fsd / (4.0 * lowestF0)));
    fe->cicState = reinterpret_cast<uint32_t*> (base + layout.cicState);

    auto* box1 = carve<PitchTrackerBox> (base, layout.boxes);
    auto* box2 = carve<PitchTrackerBox> (base, layout.boxes + alignUp (sizeof (PitchTrackerBox), 8));
    auto* boxValues = reinterpret_cast<uint32_t*> (base + layout.boxValues);
    for (PitchTrackerBox* box : { box1, box2 })
    {
        box->log2Size = highPassLog2;
        box->size = 1 << highPassLog2;
        box->mask = (1 << highPassLog2) - 1;
    }
    // The two boxes split one array of values, and the link makes the second one filter the sums
    // of the first.
    box1->values = boxValues;
    box2->values = boxValues + (1u << highPassLog2);
    box1->next = box2;
    fe->highPass = box1;

    for (int j = 0; j < 4; ++j)
    {
        auto* cascade = carve<MovingAverageCascade> (base, layout.cascades[j]);
        cascade->log2Length = bandLog2 + j;
        cascade->length = 1u << (bandLog2 + j);
        cascade->mask = cascade->length - 1u;
        // Length 4 * 2^j with a shift of j leaves a gain of 4 per stage. Six stages give 4^6 =
        // 4096, which the output shift of 12 removes, so the four bands come out at the same
        // level.
        cascade->stageShift = j;
        cascade->outputShift0 = 12;
        cascade->outputShift1 = 11;
        cascade->outputShift2 = 20;
        cascade->rows =
            reinterpret_cast<uint32_t (*)[6]> (base + layout.cascades[j] + alignUp (sizeof (MovingAverageCascade), 8));
        fe->bandCascade[j] = cascade;

        auto* detector = carve<BandEventDetector> (
            base, layout.detectors + static_cast<uint32_t> (j) * alignUp (sizeof (BandEventDetector), 8));
        // Event times have 12 fractional bits, so the gaps are scaled to match before they are
        // compared.
        detector->minGap = fe->bandMinGap[j] << 12;
        detector->maxGap = fe->maxGap << 12;
        fe->detector[j] = detector;

        auto* ring = carve<PitchCandidateRing> (base, layout.rings[j]);
        ring->limit = s.limit[j];
        ring->mask = smear (s.limit[j]);
        ring->size = ring->mask + 1u;
        ring->entries = reinterpret_cast<PitchCandidate*> (base + layout.rings[j] + sizeof (PitchCandidateRing));
        fe->candidateRings[j] = ring;
    }

    // Path.
    auto* path = carve<PitchTrackerPath> (base, layout.path);
    t->path = path;
    const double intervalSeconds = static_cast<double> (t->analysisInterval) / static_cast<double> (rate);
    path->lag = lag;
    path->decimatedRate = fsd;
    path->intervalSeconds = intervalSeconds;
    path->historyRows = static_cast<int32_t> (historyRows);
    path->historyMask = static_cast<int32_t> (historyRows) - 1;
    path->minClarity = 0.75;
    const double jumpOctaves = 4.1666666666666672e-5;   // per second of interval
    // The path constants are rates divided by the analysis interval. At 1 ms the threshold is
    // 0.041667 octave, stored as 85, and the two slopes are 819 and 3686.
    path->jumpThreshold = static_cast<int32_t> (roundHalfAway (jumpOctaves / intervalSeconds * 2048.0));
    path->jumpSlopeLow = static_cast<int32_t> (roundHalfAway (0.0004 / intervalSeconds * 2048.0));
    path->jumpSlopeHigh = static_cast<int32_t> (roundHalfAway (0.0018 / intervalSeconds * 2048.0));
    // Negative by construction, so that the steep line meets the shallow one at the threshold:
    // -1.4 * 0.041667 * 65536 rounds to -3823. Changing a slope or the threshold without this
    // would put a step into the cost.
    path->jumpOffset = static_cast<int32_t> (roundHalfAway ((0.0004 / intervalSeconds - 0.0018 / intervalSeconds)
                                                            * (jumpOctaves / intervalSeconds) * 65536.0));
    // At a 1 ms interval this is 1536, while the onset factor below is 0.256 and rounds to 0, so
    // entering a voiced state adds no transition cost there.
    path->offsetFactor = static_cast<int32_t> (roundHalfAway (0.006 / intervalSeconds * 256.0));
    path->onsetFactor = static_cast<int32_t> (roundHalfAway (1e-6 / intervalSeconds * 256.0));
    // Periods and clarity carry 12 fractional bits, so 0.75 is 3072 and 200 samples are 819200.
    // Levels carry 20, which makes the half-swing floor 52 and the silence level 786.
    path->minClarityQ12 = static_cast<int32_t> (0.75 * 4096.0);
    path->minPeriodQ12 = static_cast<int32_t> (fsd / highestF0 * 4096.0);
    path->maxPeriodQ12 = static_cast<int32_t> (fsd / lowestF0 * 4096.0);
    path->minHalfSwingQ20 = static_cast<int32_t> (0.00005 * 1048576.0);
    path->silenceLevelQ20 = static_cast<int32_t> (0.00075 * 1048576.0);
    path->unvoicedCost = 409;

    auto* entries = reinterpret_cast<uint16_t*> (base + layout.log2Entries);
    for (uint32_t i = 0; i < 256; ++i)
        entries[i] = static_cast<uint16_t> (roundHalfAway (65536.0 * std::log2 (1.0 + i / 256.0)));
    // The exact value, 65536, does not fit 16 bits. The entry exists because interpolation in the
    // last interval reads one past index 255.
    entries[256] = 65535;
    path->log2.indexBits = 8;
    path->log2.size = 256;
    path->log2.entries = entries;
    path->log2Table = &path->log2;

    path->history = reinterpret_cast<PitchTrackerHistoryEntry*> (base + layout.history);
    // Rows not yet written point back to the unvoiced state with a frequency of 0, so looking back
    // past the start of the signal finds no pitch.
    for (uint32_t i = 0; i < historyRows * 5u; ++i)
        new (path->history + i) PitchTrackerHistoryEntry { unvoicedState, 0.0 };

    // The look-back in decimated samples, converted to input samples: 325 << 2 = 1300 at 48000 Hz
    // and 60 Hz lowest F0. Publishing waits another lag intervals; a lag of 10 adds 480 samples.
    t->analysisCountdown = (static_cast<int32_t> (fsd / lowestF0 + 0.5) + 3 * ((1 << (bandLog2 + 3)) - 1)
                            + ((1 << highPassLog2) - 1) + s.c)
        << shift;
    t->publishCountdown = t->analysisCountdown + lag * t->analysisInterval;
    t->initialised = 1;
    return t;
}

void AltPitchTrackerDestroy (AltPitchTracker* tracker) noexcept
{
    // A null pointer is ignored, and the block is freed only if construction reached its last
    // step.
    if (tracker != nullptr && tracker->initialised == 1)
        std::free (tracker->block);
}

// ---- Event detectors -----------------------------------------------------------------------------------

bool BandEventDetector::record (uint32_t kind, uint32_t time) noexcept
{
    // The period is the distance to the previous event of the same kind, and masking keeps it
    // right when the clock wraps. seen stops at 2, the number of events needed before a period
    // means anything. Advancing eventCount selects the next kind to look for: rising crossing,
    // peak, falling crossing, trough.
    period[kind] = (time - lastTime[kind]) & timeMask;
    lastTime[kind] = time & timeMask;
    if (seen[kind] < 2)
        ++seen[kind];
    eventCount = (eventCount + 1u) & 3u;
    return true;
}

bool BandEventDetector::risingZeroCrossing (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    // The strict y1 < x excludes two zeros in a row, which would make the divisor below zero.
    if (! (y1 <= 0 && x >= 0 && y1 < x))
        return false;
    // Linear interpolation between the last two samples. For y1 = -100 and x = 300 the quotient is
    // -409600 / 400 = -1024, so the crossing lies 1024 / 4096 = 0.25 sample after the previous
    // one.
    const uint32_t t = (index - 1u) * 4096u - static_cast<uint32_t> (wrapDiv (wrapMul (y1, 4096), wrapSub (x, y1)));
    return record (0, t);
}

bool BandEventDetector::fallingZeroCrossing (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    if (! (y1 >= 0 && x <= 0 && y1 > x))
        return false;
    // The same interpolation serves a falling signal, because both operands change sign: y1 = 300
    // and x = -100 give 0.75 sample.
    const uint32_t t = (index - 1u) * 4096u - static_cast<uint32_t> (wrapDiv (wrapMul (y1, 4096), wrapSub (x, y1)));
    return record (2, t);
}

namespace
{
// Vertex offset, Q12, of the parabola through y2, y1, x (each division truncating).
inline int32_t vertexOffset (int32_t y2, int32_t y1, int32_t x) noexcept
{
    // For samples 60, 100, 80 the value is q = 70 - 100 = -30, then 10 * 4096 / -30 = -1365,
    // negated and halved to 682, about 0.17 sample after the middle one. Three samples without
    // curvature give q = 0, and the middle sample itself is taken.
    const int32_t q = wrapSub (wrapDiv (wrapAdd (y2, x), 2), y1);
    if (q == 0)
        return 0;
    return wrapDiv (wrapSub (0, wrapDiv (wrapMul (wrapDiv (wrapSub (x, y2), 2), 4096), q)), 2);
}
}   // namespace

bool BandEventDetector::positivePeak (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    // previous holds two samples, and the slot about to be overwritten is the older one. A peak
    // shows only once a lower or equal sample follows, so it is timed from index - 1.
    const int32_t y2 = previous[index & 1u];
    // The last condition asks for more than an eighth of the preceding trough's depth: after a
    // trough of -800 a peak must exceed 100. Smaller ripples are passed over.
    if (! (y1 > 0 && y1 >= y2 && y1 >= x && wrapMul (8, y1) > wrapSub (0, lastTrough)))
        return false;
    lastPeak = y1;
    return record (1, (index - 1u) * 4096u + static_cast<uint32_t> (vertexOffset (y2, y1, x)));
}

bool BandEventDetector::negativePeak (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    const int32_t y2 = previous[index & 1u];
    // Mirrors positivePeak, measuring the trough against an eighth of the last peak.
    if (! (y1 < 0 && y2 >= y1 && x >= y1 && wrapMul (-8, y1) > lastPeak))
        return false;
    lastTrough = y1;
    return record (3, (index - 1u) * 4096u + static_cast<uint32_t> (vertexOffset (y2, y1, x)));
}

namespace
{
inline bool detectorStep (BandEventDetector& d, int32_t y) noexcept
{
    // The last recorded event is of kind eventCount - 1, wrapping from 0 to 3.
    const uint32_t elapsed = (d.index * 4096u - d.lastTime[(d.eventCount - 1u) & 3u]) & timeMask;
    bool event = false;
    // After too long a pause the older events say nothing about the present period, so two fresh
    // events of each kind are needed before another candidate. The expected kind does not change.
    if (elapsed > static_cast<uint32_t> (d.maxGap))
        for (int k = 0; k < 4; ++k)
        {
            d.seen[k] = 0;
            d.period[k] = 0;
        }
    // Until minGap has passed the search for the next event is off, but the sample is still stored
    // below, since the following tests need both previous samples.
    if (elapsed >= static_cast<uint32_t> (d.minGap))
        switch (d.eventCount)
        {
            case 0: event = d.risingZeroCrossing (y); break;
            case 1: event = d.positivePeak (y); break;
            case 2: event = d.fallingZeroCrossing (y); break;
            default: event = d.negativePeak (y); break;
        }
    d.previous[d.index & 1u] = y;
    d.index = (d.index + 1u) & 0xFFFFu;
    return event;
}
}   // namespace

bool BandEventDetectorStep (BandEventDetector& d, int32_t y) noexcept
{
    return detectorStep (d, y);
}

namespace
{
inline bool formCandidate (const BandEventDetector& d, int32_t bandDelay, PitchCandidate& out) noexcept
{
    if (d.seen[0] != 2 || d.seen[1] != 2 || d.seen[2] != 2 || d.seen[3] != 2)
        return false;
    // The four periods measure the same cycle from different points of the wave. Their mean is the
    // candidate's period, and a sum below 4 is refused because the mean would be 0 and is a
    // divisor below.
    const uint32_t sum = d.period[0] + d.period[1] + d.period[2] + d.period[3];
    if (sum < 4u)
        return false;
    const uint32_t period = sum >> 2;
    // The spread of the four periods, scaled by 4096, needs 64 bits: in 32 it wraps for long periods into a
    // small value, which would read as a high clarity.
    uint64_t spread = 0;
    for (int k = 0; k < 4; ++k)
        spread += static_cast<uint64_t> (std::abs (static_cast<int32_t> (d.period[k] - period)));
    // Clarity is one minus the mean relative deviation, in Q12. Periods 1000, 1000, 1040 and 960
    // give a spread of 80, r = 327 and a clarity of 4096 - 81 = 4015. At r = 16384 or more it is 0
    // instead of wrapping below zero.
    const uint64_t r = spread * 4096u / period;
    const uint32_t clarity = r < 16384u ? 4096u - static_cast<uint32_t> (r / 4u) : 0u;

    uint32_t mid[4];
    for (int k = 0; k < 4; ++k)
        mid[k] = (d.lastTime[k] - d.period[k] / 2u) & timeMask;
    int32_t spreadSum = 0;
    for (int k = 1; k < 4; ++k)
    {
        const uint32_t diff = (mid[k] - mid[0]) & timeMask;
        // Shifting up and back by 4 extends the sign of a 28-bit difference, so 0x0FFFFFFF counts
        // as -1. Averaging the raw times would fail when the clock wraps between two events.
        spreadSum = wrapAdd (spreadSum, static_cast<int32_t> (diff << 4) >> 4);
    }
    const int32_t mean = wrapAdd (static_cast<int32_t> (d.lastTime[0] - d.period[0] / 2u), spreadSum / 4);
    // The mean of the four interval midpoints, in whole decimated samples, moved back by the
    // band's delay. It is cut to 16 bits, so later comparisons must use 16-bit differences.
    out.time = static_cast<uint32_t> (wrapSub (mean >> 12, bandDelay)) & 0xFFFFu;
    out.period = period;
    out.clarity = clarity;
    out.peak = d.lastPeak;
    out.trough = d.lastTrough;
    return true;
}
}   // namespace

bool PitchCandidateFromDetector (const BandEventDetector& d, int32_t bandDelay, PitchCandidate& out) noexcept
{
    return formCandidate (d, bandDelay, out);
}

// ---- Front end -----------------------------------------------------------------------------------------

namespace
{
// The six stages with the stage shift as a constant (band j has shift j), so that every shift is an immediate.
inline int32_t cascadeOutput (const MovingAverageCascade& c, int32_t x) noexcept
{
    // With the construction values 12, 11, 20 this is rs(x, 12).
    const uint32_t bias = static_cast<uint32_t> (x >> (static_cast<uint32_t> (c.outputShift1) & 31u))
        >> (static_cast<uint32_t> (c.outputShift2) & 31u);
    return static_cast<int32_t> (static_cast<uint32_t> (x) + bias) >> (static_cast<uint32_t> (c.outputShift0) & 31u);
}

// The stages as written, for any shifts.
inline int32_t cascadeStep (MovingAverageCascade& c, int32_t x) noexcept
{
    // mask is length - 1, so this row is both the one written length steps ago and the one this
    // step replaces. It must be read before it is overwritten.
    uint32_t* row = c.rows[(c.count - c.length) & c.mask];
    ++c.count;
    const auto shift = static_cast<uint32_t> (c.stageShift);
    for (int i = 0; i < 6; ++i)
    {
        c.accumulators[i] += static_cast<uint32_t> (x);
        // The difference of two running totals is the sum of the last length inputs, at the same
        // cost for any length. Unsigned wrap in the totals cancels as long as that sum fits 32
        // bits.
        const uint32_t t = c.accumulators[i] - row[i];
        row[i] = c.accumulators[i];
        x = PitchTrackerShiftRound (static_cast<int32_t> (t), shift);
    }
    return cascadeOutput (c, x);
}

}   // namespace

int32_t MovingAverageCascadeStep (MovingAverageCascade& c, int32_t x) noexcept
{
    return cascadeStep (c, x);
}

namespace
{
// Two bands' smoothers side by side, their accumulators in registers, so that the two chains overlap.
template <uint32_t shift0, uint32_t shift1>
inline void cascadePair (MovingAverageCascade& c0, MovingAverageCascade& c1, int32_t x, int32_t* y) noexcept
{
    // The __restrict pointers require two distinct smoothers. The shifts come from the template
    // arguments, not from stageShift, so the two must match.
    uint32_t* __restrict r0 = c0.rows[(c0.count - c0.length) & c0.mask];
    uint32_t* __restrict r1 = c1.rows[(c1.count - c1.length) & c1.mask];
    uint32_t* __restrict a0 = c0.accumulators;
    uint32_t* __restrict a1 = c1.accumulators;
    ++c0.count;
    ++c1.count;
    int32_t x0 = x, x1 = x;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
    {
        const uint32_t s0 = a0[i] + static_cast<uint32_t> (x0);
        const uint32_t s1 = a1[i] + static_cast<uint32_t> (x1);
        x0 = PitchTrackerShiftRound (static_cast<int32_t> (s0 - r0[i]), shift0);
        x1 = PitchTrackerShiftRound (static_cast<int32_t> (s1 - r1[i]), shift1);
        r0[i] = a0[i] = s0;
        r1[i] = a1[i] = s1;
    }
    y[0] = PitchTrackerShiftRound (x0, 12);
    y[1] = PitchTrackerShiftRound (x1, 12);
}
}   // namespace

void PitchTrackerBandsStep (MovingAverageCascade* const* cascades, int32_t x, int32_t* y) noexcept
{
    // Relies on the cascades arriving in band order, with stage shifts 0 to 3 and an output shift
    // of 12 as set at construction.
    cascadePair<0, 1> (*cascades[0], *cascades[1], x, y);
    cascadePair<2, 3> (*cascades[2], *cascades[3], x, y + 2);
}

void PitchTrackerDecimatedStep (PitchTrackerFrontEnd& fe) noexcept
{
    // Combs of the CIC decimator, then its gain 2^(4 shift) removed.
    uint32_t* s = fe.cicState;   // I1 z1 I2 z2 I3 z3 I4 z4
    // The fourth integrator runs through four differences, each against the value its stage saw at
    // the previous decimated sample. The integrators may wrap, since modular differences recover
    // the result if it fits 32 bits. With shift 2 the gain removed is 2^8 = 256.
    const uint32_t c1 = s[6] - s[1];
    const uint32_t c2 = c1 - s[3];
    const uint32_t c3 = c2 - s[5];
    const uint32_t c4 = c3 - s[7];
    s[1] = s[6];
    s[3] = c1;
    s[5] = c2;
    s[7] = c3;
    const int32_t u = PitchTrackerShiftRound (static_cast<int32_t> (c4), 4u * static_cast<uint32_t> (fe.shift));

    // High-pass: the centre sample of two cascaded boxes, scaled by their gain, minus their output.
    PitchTrackerBox& b1 = *fe.highPass;
    PitchTrackerBox& b2 = *b1.next;
    const auto m1 = static_cast<uint32_t> (b1.mask), m2 = static_cast<uint32_t> (b2.mask);
    const auto n1 = static_cast<uint32_t> (b1.size), n2 = static_cast<uint32_t> (b2.size);
    // Both sums add the newest value and drop the one from n steps ago. Those share a slot, so the
    // old value has to be subtracted before the new one is stored.
    b1.sum += static_cast<uint32_t> (u) - b1.values[(b1.position - n1) & m1];
    b2.sum += b1.sum - b2.values[(b2.position - n2) & m2];
    b2.values[b2.position & m2] = b1.sum;
    ++b2.position;
    // The sample 31 steps back for boxes of 32, which matches the delay of the two boxes together;
    // otherwise the subtraction would not cancel slow content.
    const uint32_t centre = b1.values[(b1.position - n1 + 1u) & m1];
    b1.values[b1.position & m1] = static_cast<uint32_t> (u);
    ++b1.position;
    const auto e = static_cast<uint32_t> (b1.log2Size);
    // The boxes have a gain of 2^10, so the centre sample is shifted up by 10 before subtracting.
    // Shifting down by 6 instead of 10 keeps four extra fractional bits for the smoothers.
    const int32_t h = PitchTrackerShiftRound (static_cast<int32_t> ((centre << ((2u * e) & 31u)) - b2.sum),
                                              2u * static_cast<uint32_t> (fe.highPassLog2) - 4u);

    // The four smoothers first: their chains are independent and overlap.
    int32_t y[4];
    PitchTrackerBandsStep (fe.bandCascade, h, y);
    for (int b = 0; b < 4; ++b)
    {
        BandEventDetector& detector = *fe.detector[b];
        if (! detectorStep (detector, y[b]))
            continue;
        PitchCandidateRing& ring = *fe.candidateRings[b];
        // The candidate is built straight in the next free slot but counts only once writeCount
        // advances, so a refused one leaves the queue unchanged.
        if (! formCandidate (detector, fe.bandDelay[b], ring.entries[ring.writeCount & ring.mask]))
            continue;
        ++ring.writeCount;
        // Beyond the limit the oldest unread candidate is given up.
        if (ring.writeCount - ring.readCount > ring.limit)
            ++ring.readCount;
    }
}

void PitchTrackerSelectCandidates (PitchTrackerFrontEnd& fe) noexcept
{
    const auto s = static_cast<uint32_t> (fe.shift);
    const uint32_t nd = fe.inputCounter >> s;
    const double fsd = static_cast<double> (fe.rate >> fe.shift);
    const auto longest =
        static_cast<uint32_t> (static_cast<int32_t> (fsd / fe.lowestF0 + 0.5) + 3 * ((1 << (fe.bandLog2 + 3)) - 1)
                               + static_cast<int32_t> ((((1u << s) - 1u) * 2u) >> s));
    // The instant analysed lies in the past by the longest period plus the largest delay, 325
    // samples in the 48000 Hz, 60 Hz case, so that candidates on both sides of it can have arrived
    // in every band.
    const uint32_t ref = nd - (1u << fe.highPassLog2) - longest + 1u;
    const uint32_t ref16 = ref & 0xFFFFu;

    for (int b = 0; b < 4; ++b)
    {
        PitchCandidateRing& ring = *fe.candidateRings[b];
        PitchCandidate& held = fe.held[b];
        const uint32_t pending = ring.writeCount - ring.readCount;
        if (pending > 0)
        {
            uint32_t before = 0;
            for (uint32_t q = 0; q < pending; ++q)
                if (((ring.entries[(ring.readCount + q) & ring.mask].time - ref) & 0x8000u) != 0)
                    ++before;
            if (before > 0)
            {
                // The newest candidate before ref is kept and the older ones are consumed. The
                // first one not before ref stays in the ring as the upper point for interpolation.
                held = ring.entries[(ring.readCount + before - 1u) & ring.mask];
                ring.readCount += before < pending ? before : pending;
            }
        }

        BandCandidate& out = fe.current[b];
        // The swing is taken before the age test and survives it, because the path search uses it
        // for silence and transition costs even when the band has no period.
        out.peak = held.peak;
        out.trough = held.trough;
        if (held.period == 0)
        {
            out.period = 0;
            out.clarity = static_cast<int32_t> (held.clarity);
            continue;
        }
        const auto age = static_cast<int16_t> (static_cast<uint16_t> (ref16 - held.time));
        if (age > fe.maxGap)
        {
            held.time = 0;
            held.period = 0;
            held.clarity = 0;
            out.period = 0;
            out.clarity = 0;
        }
        else if (ring.writeCount == ring.readCount)
        {
            out.period = static_cast<int32_t> (held.period);
            out.clarity = static_cast<int32_t> (held.clarity);
        }
        else
        {
            const PitchCandidate& next = ring.entries[ring.readCount & ring.mask];
            const uint32_t span = (next.time - held.time) & 0xFFFFu;
            // Two stamps alike (after 65,536 decimated samples without a candidate) weigh the held one only.
            const uint32_t w = span == 0 ? 0u : (((ref - held.time) << 16) / span) >> 8;
            // Taking 4 bits off before and 4 after the weighting cancels the 8-bit scale and keeps
            // the products smaller.
            out.period = static_cast<int32_t> (((held.period >> 4) * (256u - w) + (next.period >> 4) * w) >> 4);
            out.clarity = static_cast<int32_t> (((held.clarity >> 4) * (256u - w) + (next.clarity >> 4) * w) >> 4);
        }
    }
}

// ---- Path search ---------------------------------------------------------------------------------------

namespace
{
inline uint32_t log2Q15 (const PitchTrackerLog2Table& table, uint32_t r) noexcept
{
    if (r == 0)
        return 0;
    // Splits r into a power of two and a remainder: the exponent becomes the integer part, the
    // table supplies the fraction. r = 3072 gives e = 11 and entry 128, 38336 >> 1 = 19168, so
    // 379616, or 11.585 in Q15.
    const uint32_t e = 31u - static_cast<uint32_t> (__builtin_clz (r));
    const uint32_t f = r & ((1u << e) - 1u);
    const uint32_t bits = table.indexBits;
    const uint16_t* tab = table.entries;
    if (e > bits)
    {
        const uint32_t z = e - bits;
        uint32_t lo = f & ((1u << z) - 1u);
        const uint32_t h = z < 16u ? z : 16u;
        // The interpolation fraction is limited to 16 bits so that a 16-bit table entry times its
        // weight fits 32 bits.
        lo >>= z >= 17u ? z - 16u : 0u;
        const uint32_t idx = f >> z;
        const uint32_t v = ((tab[idx] * ((1u << h) - lo) + tab[idx + 1u] * lo) >> h) >> 1;
        return v + (e << 15);
    }
    return (static_cast<uint32_t> (tab[f << (bits - e)]) >> 1) | (e << 15);
}

inline uint32_t jumpCost (const PitchTrackerPath& path, uint32_t dist) noexcept
{
    // Small moves follow a shallow line, larger ones a steep one. At 1 ms a semitone, 2730 in Q15,
    // gives 9826 - 3823 = 6003, and the final shift by 4 makes it 96048 in the Q20 scale of the
    // path costs. A negative result counts as 0.
    const uint32_t cost = dist < (static_cast<uint32_t> (path.jumpThreshold) << 4)
        ? (dist * static_cast<uint32_t> (path.jumpSlopeLow)) >> 10
        : ((dist * static_cast<uint32_t> (path.jumpSlopeHigh)) >> 10) + static_cast<uint32_t> (path.jumpOffset);
    return (static_cast<int32_t> (cost) >= 0 ? cost : 0u) << 4;
}

// Band j at the previous step to band i now: the octave distance between their periods.
inline uint32_t bandJumpCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t i, int32_t j) noexcept
{
    const auto c = static_cast<uint32_t> (path.previous[j].period);
    const auto p = static_cast<uint32_t> (cand[i].period);
    if (c == 0 || p == 0)
        return impossible;
    // The ratio has 11 fractional bits, so equal periods give 2048 and a distance of 0. A halved
    // or doubled period is one octave, 32768. Shifting by 11 is what bounds the permitted period.
    const uint32_t r = (c << 11) / p;
    const uint32_t l = log2Q15 (*path.log2Table, r);
    const uint32_t centre = 11u * 32768u;   // log2 of a ratio of one in Q11
    return jumpCost (path, l > centre ? l - centre : centre - l);
}

// Unvoiced to band i: the previous range against the current half range.
inline uint32_t onsetCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t i) noexcept
{
    const uint32_t before = static_cast<uint32_t> (wrapSub (path.previous[i].peak, path.previous[i].trough));
    const uint32_t now = static_cast<uint32_t> (wrapSub (cand[i].peak, cand[i].trough));
    // Clearing the low bit gives twice the half range, so the quotient is 4096 times the ratio of
    // old to new swing; a growing signal makes voicing cheaper. The added 1 avoids a division by
    // zero.
    return (before & ~1u) * 2048u / ((now >> 1) + 1u) * static_cast<uint32_t> (path.onsetFactor);
}

// Band j to unvoiced: the current range against the previous half range.
inline uint32_t offsetCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t j) noexcept
{
    const uint32_t now = static_cast<uint32_t> (wrapSub (cand[j].peak, cand[j].trough));
    const uint32_t before = static_cast<uint32_t> (wrapSub (path.previous[j].peak, path.previous[j].trough));
    // The inverse ratio makes leaving a band cheap when its level falls. With factor 1536, a swing
    // staying at 2000 costs 4091 * 1536, about 6.0 in Q20; falling to 200 it costs about 0.6.
    return (now & ~1u) * 2048u / ((before >> 1) + 1u) * static_cast<uint32_t> (path.offsetFactor);
}

inline uint32_t transitionCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t i, int32_t j) noexcept
{
    if (i < 4)
        return j < 4 ? bandJumpCost (path, cand, i, j) : onsetCost (path, cand, i);
    return j < 4 ? offsetCost (path, cand, j) : 0u;
}

}   // namespace

uint32_t PitchTrackerLog2 (const PitchTrackerLog2Table& table, uint32_t r) noexcept
{
    return log2Q15 (table, r);
}

uint32_t PitchTrackerJumpCost (const PitchTrackerPath& path, uint32_t dist) noexcept
{
    return jumpCost (path, dist);
}

uint32_t PitchTrackerTransitionCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t i,
                                     int32_t j) noexcept
{
    return transitionCost (path, cand, i, j);
}

double PitchTrackerPathStep (PitchTrackerPath& path, const BandCandidate* cand) noexcept
{
    uint32_t newCost[5];
    int32_t predecessor[5];
    for (int32_t i = 0; i < 5; ++i)
    {
        uint32_t local;
        if (i < 4)
        {
            const BandCandidate& c = cand[i];
            // A band lacking a usable period, clarity or swing is closed for this step. The period
            // bounds also keep the later ratio within 32 bits.
            if (c.period == 0 || c.period < path.minPeriodQ12 || c.period > path.maxPeriodQ12
                || c.clarity < path.minClarityQ12 || halfRange (c) < static_cast<uint32_t> (path.minHalfSwingQ20))
            {
                newCost[i] = impossible;
                predecessor[i] = unvoicedState;
                continue;
            }
            // Perfect clarity costs nothing. The shift brings Q12 to the Q20 scale shared with the
            // transition costs.
            local = static_cast<uint32_t> (4096 - c.clarity) << 8;
        }
        else if (halfRange (cand[0]) < static_cast<uint32_t> (path.silenceLevelQ20))
        {
            // Band 0 being quiet makes the unvoiced state nearly free: this value is not shifted
            // up by 8 as the others are.
            local = static_cast<uint32_t> (path.unvoicedCost);
        }
        else
        {
            uint32_t best = 0;
            for (int b = 0; b < 4; ++b)
                if (cand[b].period >= path.minPeriodQ12 && cand[b].period <= path.maxPeriodQ12
                    && halfRange (cand[b]) >= static_cast<uint32_t> (path.minHalfSwingQ20)
                    && static_cast<uint32_t> (cand[b].clarity) > best)
                    best = static_cast<uint32_t> (cand[b].clarity);
            // The clearer the best band, the dearer it is to stay unvoiced: clarity 4015 gives
            // (943 + 409) << 8 = 346112. If best is below the minimum the subtraction wraps and
            // the cap applies; the four bands are then closed, so the amount cancels when costs
            // are normalised.
            const uint32_t above = best - static_cast<uint32_t> (path.minClarityQ12);
            const uint32_t cap = 4096u - static_cast<uint32_t> (path.minClarityQ12);
            local = ((above < cap ? above : cap) + static_cast<uint32_t> (path.unvoicedCost)) << 8;
        }

        // The cheapest way in, ties to the lowest predecessor. An impossible predecessor stays impossible
        // whatever the transition would cost, so its transition is not worked out.
        uint32_t best = impossible;
        int32_t bestFrom = 0;
        for (int32_t j = 0; j < 5; ++j)
        {
            uint32_t t = impossible;
            if (path.cost[j] != impossible)
            {
                if (i < 4)
                    t = j < 4 ? bandJumpCost (path, cand, i, j) : onsetCost (path, cand, i);
                else
                    t = j < 4 ? offsetCost (path, cand, j) : 0u;
            }
            const uint32_t through = t == impossible ? impossible : t + local + path.cost[j];
            if (through < best)
            {
                best = through;
                bestFrom = j;
            }
        }
        newCost[i] = best;
        predecessor[i] = bestFrom;
    }

    int32_t state = 0;
    for (int32_t i = 1; i < 5; ++i)
        if (newCost[i] < newCost[state])
            state = i;

    const auto mask = static_cast<uint32_t> (path.historyMask);
    const auto lag = static_cast<uint32_t> (path.lag);
    for (uint32_t q = 1; q < lag; ++q)
        state = path.history[((path.historyCount - q) & mask) * 5u + static_cast<uint32_t> (state)].back;
    const double f0 = state == unvoicedState
        ? 0.0
        : path.history[((path.historyCount - lag) & mask) * 5u + static_cast<uint32_t> (state)].f0;

    // Replaced only now, because the transition costs above compare the current candidates with
    // those of the previous step.
    for (int i = 0; i < 4; ++i)
        path.previous[i] = cand[i];
    uint32_t lowest = impossible;
    for (int i = 0; i < 5; ++i)
    {
        path.cost[i] = newCost[i];
        if (newCost[i] < lowest)
            lowest = newCost[i];
    }
    for (int i = 0; i < 5; ++i)
        if (path.cost[i] != impossible)
            path.cost[i] -= lowest;

    // Written after the look-back: when the history has exactly lag rows, this is the row whose
    // frequency was just read.
    PitchTrackerHistoryEntry* row = path.history + (path.historyCount & mask) * 5u;
    for (int i = 0; i < 4; ++i)
        row[i] = { predecessor[i],
                   cand[i].period == 0 ? 0.0 : path.decimatedRate / (static_cast<double> (cand[i].period) * 0x1p-12) };
    row[4] = { predecessor[4], 0.0 };
    ++path.historyCount;
    return f0;
}

double PitchTrackerAnalyse (AltPitchTracker& tracker) noexcept
{
    // Fills current for the four bands, which the path step then reads. A call consumes ring
    // entries and adds one history row, so it stands for one analysis interval and cannot be
    // repeated for the same instant.
    PitchTrackerSelectCandidates (*tracker.frontEnd);
    return PitchTrackerPathStep (*tracker.path, tracker.frontEnd->current);
}
}   // namespace Dorn
