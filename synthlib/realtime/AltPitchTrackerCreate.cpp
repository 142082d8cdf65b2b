/*
 * Builds the pitch tracker as one zeroed heap block and frees it again. The rate and the lowest F0
 * fix the decimated rate, delays, event gaps and ring limits, and from these come the front end's
 * byte count and the offset of each record and array. The checks that can throw run before the
 * allocation and nothing after it throws, so a failed creation leaks nothing. The records are then
 * placed at their offsets and linked by pointers into the same block, which therefore cannot be
 * copied or moved bytewise.
 */
#include "synthlib/realtime/AltPitchTracker.h"

#include "synthlib/core/Arena.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

// The tracker's creation: the size rule, the block's layout, and the set-up of the front end, the path
// search and its tables; the per-sample step is in AltPitchTrackerStep.cpp.
namespace Dorn
{
namespace
{
struct RateRow
{
    int32_t rate;
    int32_t shift;
};

// Each rate divides by 2^shift without remainder and lands between 8000 and 12000 Hz, for example
// 44100 >> 2 = 11025. The lookup functions below spell out the row count 13 themselves, so a new
// row means changing them too.
constexpr RateRow rateTable[13] = { { 192000, 4 }, { 96000, 3 }, { 48000, 2 }, { 44100, 2 }, { 32000, 2 },
                                    { 24000, 1 },  { 22050, 1 }, { 20000, 1 }, { 16000, 1 }, { 12000, 0 },
                                    { 11025, 0 },  { 10000, 0 }, { 8000, 0 } };

constexpr int32_t highPassLog2 = kPitchTrackerHighPassLog2;
constexpr int32_t bandLog2 = kPitchTrackerBandLog2;
constexpr int32_t maxLag = 4096;

// Rounds to the nearest integer, halves away from zero, the way the constants were fixed.
inline double roundHalfAway (double v) noexcept
{
    // The constant is the largest double below 0.5. With 0.5 itself, an input just under one half
    // would sum to 1.0 and round up; an exact 0.5 still reaches 1.0 because the sum rounds to it.
    return std::trunc (v + std::copysign (0.49999999999999994, v));
}

// x with every bit below its highest set bit set.
inline uint32_t smear (uint32_t x) noexcept
{
    // Each step doubles the run of set bits below the top one, so five steps cover 32 bits: 365
    // becomes 511. Adding 1 then gives the power of two above the input.
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return x;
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
    if (p.highPassLog2 < 1 || p.highPassLog2 > 16 || p.bandLog2 < 2 || p.bandLog2 > 12)
        throw std::invalid_argument ("pitch tracker: filter lengths out of range");
    // At 48000 Hz with a lowest F0 of 50 Hz this is 240 + 93 + 31 + 1 = 365.
    s.longest = static_cast<int32_t> (fsd / p.lowestF0 + 0.5) + 3 * ((1 << (p.bandLog2 + 3)) - 1)
        + ((1 << p.highPassLog2) - 1) + s.c;
    for (int j = 0; j < 4; ++j)
    {
        const double band = static_cast<double> (1 << (p.bandLog2 + j));
        // A quarter of a period at 0.8 fsd / band, rounded down: bands of 4, 8, 16 and 32 samples
        // get 1, 2, 5 and 10. A band of 2 samples would get 0 and make the limit below divide by
        // zero, hence the lower bound on bandLog2.
        const double gap = std::floor (fsd / std::fmin (fsd, 0.8 * fsd / band) * 0.25);
        s.minGap[j] = static_cast<int32_t> (gap);
        // Candidates spaced at least one gap apart cannot number more than this within the longest
        // span; for 365 samples the limits are 365, 183, 73 and 37.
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
// A multiple of 8, so the history stays aligned behind it. If the path record grows, this must
// grow too, or the log2 table would run into the history; the assertion in blockLayout guards
// that.
constexpr uint32_t pathBytes = 728;   // the path record and its log2 table; the history follows, 8-byte aligned
constexpr uint32_t log2Entries = 257;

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
        b.cascades[j] = at;
        at += alignUp (sizeof (MovingAverageCascade), 8) + (1u << (bandLog2 + j)) * 24u;
    }
    b.detectors = at;
    at += 4 * alignUp (sizeof (BandEventDetector), 8);
    for (int j = 0; j < 4; ++j)
    {
        b.rings[j] = at;
        at += alignUp (sizeof (PitchCandidateRing) + 20u * (smear (s.limit[j]) + 1u), 8);
    }
    b.frontEndEnd = at;
    // The path is placed behind bufferSize bytes, not behind the space counted here, so a front
    // end larger than the size rule allows would overlap the path record.
    if (at - b.frontEnd > bufferSize)
        throw std::logic_error ("pitch tracker: front end does not fit its buffer size");
    b.path = headerBytes + alignUp (bufferSize, 8);
    b.log2Entries = b.path + alignUp (sizeof (PitchTrackerPath), 8);
    b.history = b.path + pathBytes;
    b.total = b.history + historyRows * 5u * sizeof (PitchTrackerHistoryEntry);
    return b;
}

template <typename T>
T* carve (unsigned char* base, uint32_t offset) noexcept
{
    // The braces value-initialise the record, so fields that the creation does not assign start at
    // zero, such as the second box's next pointer.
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
    // An index outside the table answers 0, the same as an undecimated rate, so callers must test
    // the index for -1 themselves.
    return rateIndex >= 0 && rateIndex < 13 ? rateTable[rateIndex].shift : 0;
}

uint32_t PitchTrackerBufferSize (const PitchTrackerSizeParams& params)
{
    const FrontEndSizes s = frontEndSizes (params);
    const uint32_t k = static_cast<uint32_t> (params.highPassLog2), d = static_cast<uint32_t> (params.bandLog2);
    uint32_t smears = 0;
    for (int j = 0; j < 4; ++j)
        smears += smear (s.limit[j]);
    // The terms that scale are two boxes of 2^k four-byte values, 24 bytes per cascade row and 20
    // per candidate. The constant must cover the rest: the records, the CIC registers and the one
    // entry by which each ring exceeds its smeared limit. For 48000 Hz and 50 Hz the sum is 1504 +
    // 256 + 1440 + 20 * 956 = 22320.
    return 1504u + (8u << k) + 24u * ((1u << d) + (1u << (d + 1)) + (1u << (d + 2)) + (1u << (d + 3))) + 20u * smears;
}

AltPitchTracker* AltPitchTrackerCreate (int32_t rate, double lowestF0, double highestF0, int32_t lag)
{
    const int32_t rateIndex = PitchTrackerRateIndex (rate);
    if (rateIndex < 0)
        throw std::invalid_argument ("pitch tracker: unsupported sample rate " + std::to_string (rate));
    const int32_t shift = rateTable[rateIndex].shift;
    const double fsd = static_cast<double> (rate >> shift);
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
    const uint32_t historyRows = static_cast<uint32_t> (nextPowerOfTwo (lag));
    const BlockLayout layout = blockLayout (s, bufferSize, historyRows);

    void* memory = nullptr;
    if (posix_memalign (&memory, 64, layout.total) != 0 || memory == nullptr)
        throw std::bad_alloc();
    // The CIC registers, box values, cascade rows and ring entries are only reached through casts
    // and never initialised one by one, so their zero start comes from here.
    std::memset (memory, 0, layout.total);
    auto* base = static_cast<unsigned char*> (memory);

    // Header.
    auto* t = carve<AltPitchTracker> (base, 0);
    t->initialised = 0;
    t->lowestF0 = lowestF0;
    t->highestF0 = highestF0;
    t->rate = rate;
    // Truncated to whole samples: 44100 Hz gives 44. The path's intervalSeconds is computed back
    // from this count, so its costs match the real interval.
    t->analysisInterval = static_cast<int32_t> (rate * 0.001);
    t->lag = lag;
    t->minClarity = 0.75;
    t->silenceLevel = 0.00075;
    t->minHalfSwing = 0.00005;
    t->heldF0 = 0.0;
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
        // Half the summed lengths less one: two high-pass boxes give 31, six stages of L samples
        // give 3 (L - 1), and decimation counts as one more. A decimated rate yields 41, 53, 77
        // and 125.
        fe->bandDelay[j] = ((1 << highPassLog2) - 1) + 3 * ((1 << (bandLog2 + j)) - 1) + s.c;
        fe->bandMinGap[j] = s.minGap[j];
    }
    // A period holds four events, so this is a quarter of the longest period plus 20 percent: 72
    // samples at 12000 Hz and 50 Hz.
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
        // A sum over 2^(2 + j) samples shifted down by j has gain 4, so six stages give 4^6 =
        // 4096, which the output shift of 12 takes out again. Changing bandLog2 breaks this
        // balance.
        cascade->stageShift = j;
        cascade->outputShift0 = 12;
        // 11 and 20 are k - 1 and 32 - k for k = 12, the inner shift counts of the rounding toward
        // zero in PitchTrackerShiftRound.
        cascade->outputShift1 = 11;
        cascade->outputShift2 = 20;
        cascade->rows =
            reinterpret_cast<uint32_t (*)[6]> (base + layout.cascades[j] + alignUp (sizeof (MovingAverageCascade), 8));
        fe->bandCascade[j] = cascade;

        auto* detector = carve<BandEventDetector> (
            base, layout.detectors + static_cast<uint32_t> (j) * alignUp (sizeof (BandEventDetector), 8));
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
    // For a 1 ms interval the threshold is 85 and the two slopes are 819 and 3686.
    path->jumpThreshold = static_cast<int32_t> (roundHalfAway (jumpOctaves / intervalSeconds * 2048.0));
    path->jumpSlopeLow = static_cast<int32_t> (roundHalfAway (0.0004 / intervalSeconds * 2048.0));
    path->jumpSlopeHigh = static_cast<int32_t> (roundHalfAway (0.0018 / intervalSeconds * 2048.0));
    // Threshold times the difference of the slopes, negative because the upper one is steeper;
    // this makes both lines give the same cost at the threshold. For 1 ms it is -3823.
    path->jumpOffset = static_cast<int32_t> (roundHalfAway ((0.0004 / intervalSeconds - 0.0018 / intervalSeconds)
                                                            * (jumpOctaves / intervalSeconds) * 65536.0));
    path->offsetFactor = static_cast<int32_t> (roundHalfAway (0.006 / intervalSeconds * 256.0));
    path->onsetFactor = static_cast<int32_t> (roundHalfAway (1e-6 / intervalSeconds * 256.0));
    path->minClarityQ12 = static_cast<int32_t> (0.75 * 4096.0);
    path->minPeriodQ12 = static_cast<int32_t> (fsd / highestF0 * 4096.0);
    path->maxPeriodQ12 = static_cast<int32_t> (fsd / lowestF0 * 4096.0);
    path->minHalfSwingQ20 = static_cast<int32_t> (0.00005 * 1048576.0);
    path->silenceLevelQ20 = static_cast<int32_t> (0.00075 * 1048576.0);
    path->unvoicedCost = 409;

    auto* entries = reinterpret_cast<uint16_t*> (base + layout.log2Entries);
    for (uint32_t i = 0; i < 256; ++i)
        entries[i] = static_cast<uint16_t> (roundHalfAway (65536.0 * std::log2 (1.0 + i / 256.0)));
    // The exact value 65536 does not fit 16 bits. The entry gives interpolation above entry 255 an
    // upper neighbour.
    entries[256] = 65535;
    path->log2.indexBits = 8;
    path->log2.size = 256;
    path->log2.entries = entries;
    path->log2Table = &path->log2;

    path->history = reinterpret_cast<PitchTrackerHistoryEntry*> (base + layout.history);
    // A trace back through rows not yet written thus lands in the unvoiced state with 0 Hz.
    for (uint32_t i = 0; i < historyRows * 5u; ++i)
        new (path->history + i) PitchTrackerHistoryEntry { kPitchTrackerUnvoicedState, 0.0 };

    // The same sum as s.longest, turned into input samples: 365 << 2 = 1460 for 48000 Hz and 50
    // Hz.
    t->analysisCountdown = (static_cast<int32_t> (fsd / lowestF0 + 0.5) + 3 * ((1 << (bandLog2 + 3)) - 1)
                            + ((1 << highPassLog2) - 1) + s.c)
        << shift;
    // The distance must be a whole number of intervals, because the step tests this countdown only
    // when the analysis countdown is zero; otherwise it would pass zero unseen and nothing would
    // be published.
    t->publishCountdown = t->analysisCountdown + lag * t->analysisInterval;
    t->initialised = 1;
    return t;
}

void AltPitchTrackerDestroy (AltPitchTracker* tracker) noexcept
{
    // The header lies at offset 0, so the tracker pointer itself becomes invalid with the block.
    if (tracker != nullptr && tracker->initialised == 1)
        std::free (tracker->block);
}
}   // namespace Dorn
