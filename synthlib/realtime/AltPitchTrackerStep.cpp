/*
 * Turns a decimated signal into a pitch estimate, mostly in wrapping fixed-point arithmetic. Each
 * decimated sample is high-passed and smoothed into four bands, and a detector per band waits for
 * a rising zero crossing, a peak, a falling zero crossing and a trough in turn. Once each event
 * has a period, they form a candidate that is stamped and queued in the band's ring. An analysis
 * step reads the queues at one common reference time, then searches a least-cost path over four
 * band states and an unvoiced one. The selection must run before the path step, which reads its
 * result.
 */
#include "synthlib/realtime/AltPitchTracker.h"

#include <cmath>
#include <cstdint>

// The tracker's per-sample step: the band event detectors, the decimated front end and candidate choice,
// and the path search that picks the estimate.
namespace Dorn
{
namespace
{
constexpr uint32_t timeMask = (1u << 28) - 1u;   // detector times are kept modulo 2^28
// Cost of a barred state or transition. It must never enter a sum: adding to the largest 32-bit
// value would wrap into a small cost and make the barred way the cheapest.
constexpr uint32_t impossible = 0xFFFFFFFFu;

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

inline int32_t wrapDiv (int32_t a, int32_t b) noexcept
{
    return static_cast<int32_t> (static_cast<uint32_t> (static_cast<int64_t> (a) / b));
}

// The difference is read as unsigned, so a swing wider than the signed range still comes out
// right: peak 0x40000000 and trough -0x60000000 give 0xA0000000, halved to 0x50000000.
inline uint32_t halfRange (const BandCandidate& c) noexcept
{
    return static_cast<uint32_t> (wrapSub (c.peak, c.trough)) >> 1;
}
}   // namespace

// ---- Event detectors -----------------------------------------------------------------------------------

bool BandEventDetector::record (uint32_t kind, uint32_t time) noexcept
{
    // The sample index wraps at 2^16 and a time carries 12 fractional bits, so the difference
    // modulo 2^28 stays right across the wrap: from 0x0FFFF000 to 0x00001000 it is 0x2000, two
    // samples.
    period[kind] = (time - lastTime[kind]) & timeMask;
    lastTime[kind] = time & timeMask;
    // The first event after a reset only sets lastTime, and its period spans whatever came before.
    // A count of 2 marks a period between two neighbouring events.
    if (seen[kind] < 2)
        ++seen[kind];
    eventCount = (eventCount + 1u) & 3u;
    return true;
}

// Joins the previous sample and x by a straight line and records where it meets zero, in 1/4096
// sample. With y1 = -100 and x = 300 the offset is 409600 / 400 = 1024, a quarter sample after y1.
// Demanding y1 < x keeps a run of zeros from counting and the divisor from being zero.
bool BandEventDetector::risingZeroCrossing (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    if (! (y1 <= 0 && x >= 0 && y1 < x))
        return false;
    const uint32_t t = (index - 1u) * 4096u - static_cast<uint32_t> (wrapDiv (wrapMul (y1, 4096), wrapSub (x, y1)));
    return record (0, t);
}

bool BandEventDetector::fallingZeroCrossing (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    if (! (y1 >= 0 && x <= 0 && y1 > x))
        return false;
    const uint32_t t = (index - 1u) * 4096u - static_cast<uint32_t> (wrapDiv (wrapMul (y1, 4096), wrapSub (x, y1)));
    return record (2, t);
}

namespace
{
// Vertex offset, Q12, of the parabola through y2, y1, x (each division truncating).
inline int32_t vertexOffset (int32_t y2, int32_t y1, int32_t x) noexcept
{
    const int32_t q = wrapSub (wrapDiv (wrapAdd (y2, x), 2), y1);
    // Three points on a line have no vertex, so the middle sample's own time is kept. Otherwise y2
    // = 0, y1 = 100 and x = 60 give q = -70 and an offset of 877, about 0.21 sample past y1.
    if (q == 0)
        return 0;
    return wrapDiv (wrapSub (0, wrapDiv (wrapMul (wrapDiv (wrapSub (x, y2), 2), 4096), q)), 2);
}
}   // namespace

// The sample tested is the one before x, since a peak shows only once the next value fails to
// rise; previous[index & 1] still holds the one before that. The peak must also exceed an eighth
// of the last trough's depth, which rejects ripples between large swings: after a trough of -800,
// a peak of 100 fails and 101 passes.
bool BandEventDetector::positivePeak (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    const int32_t y2 = previous[index & 1u];
    if (! (y1 > 0 && y1 >= y2 && y1 >= x && wrapMul (8, y1) > wrapSub (0, lastTrough)))
        return false;
    lastPeak = y1;
    return record (1, (index - 1u) * 4096u + static_cast<uint32_t> (vertexOffset (y2, y1, x)));
}

// Mirrors positivePeak, with the last peak setting the least depth. Each of the two leaves its
// extreme behind for the other's test and for the candidate.
bool BandEventDetector::negativePeak (int32_t x) noexcept
{
    const int32_t y1 = previous[(index - 1u) & 1u];
    const int32_t y2 = previous[index & 1u];
    if (! (y1 < 0 && y2 >= y1 && x >= y1 && wrapMul (-8, y1) > lastPeak))
        return false;
    lastTrough = y1;
    return record (3, (index - 1u) * 4096u + static_cast<uint32_t> (vertexOffset (y2, y1, x)));
}

namespace
{
// Looks only for the event next in turn, and only once minGap has passed since the last one. A gap
// longer than maxGap clears all four counts and periods but not eventCount, so the search resumes
// with the kind that was due.
inline bool detectorStep (BandEventDetector& d, int32_t y) noexcept
{
    const uint32_t elapsed = (d.index * 4096u - d.lastTime[(d.eventCount - 1u) & 3u]) & timeMask;
    bool event = false;
    if (elapsed > static_cast<uint32_t> (d.maxGap))
        for (int k = 0; k < 4; ++k)
        {
            d.seen[k] = 0;
            d.period[k] = 0;
        }
    if (elapsed >= static_cast<uint32_t> (d.minGap))
        switch (d.eventCount)
        {
            case 0: event = d.risingZeroCrossing (y); break;
            case 1: event = d.positivePeak (y); break;
            case 2: event = d.fallingZeroCrossing (y); break;
            default: event = d.negativePeak (y); break;
        }
    // Stored after the tests, which need the two samples before y; the slot overwritten is the
    // older of them.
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
// Refuses until all four event kinds have a usable period. It writes to out only on success, so
// the caller may pass a live ring slot.
inline bool formCandidate (const BandEventDetector& d, int32_t bandDelay, PitchCandidate& out) noexcept
{
    if (d.seen[0] != 2 || d.seen[1] != 2 || d.seen[2] != 2 || d.seen[3] != 2)
        return false;
    const uint32_t sum = d.period[0] + d.period[1] + d.period[2] + d.period[3];
    // Below 4 the mean period would be 0 and the clarity division undefined.
    if (sum < 4u)
        return false;
    const uint32_t period = sum >> 2;
    // The spread of the four periods, scaled by 4096, needs 64 bits: in 32 it wraps for long periods into a
    // small value, which would read as a high clarity.
    uint64_t spread = 0;
    for (int k = 0; k < 4; ++k)
        spread += static_cast<uint64_t> (std::abs (static_cast<int32_t> (d.period[k] - period)));
    // Clarity falls with the mean deviation relative to the period: periods of 409600 plus or
    // minus 4096 have a spread of 16384, so r is 163 and the clarity 4096 - 40 = 4056. It is 0
    // once the mean deviation reaches the whole period.
    const uint64_t r = spread * 4096u / period;
    const uint32_t clarity = r < 16384u ? 4096u - static_cast<uint32_t> (r / 4u) : 0u;

    uint32_t mid[4];
    for (int k = 0; k < 4; ++k)
        mid[k] = (d.lastTime[k] - d.period[k] / 2u) & timeMask;
    int32_t spreadSum = 0;
    for (int k = 1; k < 4; ++k)
    {
        // Distances from the first midpoint are sign-extended from 28 bits, so one just before it
        // counts as a small negative number and not as nearly 2^28. The first midpoint's own
        // distance is 0, which is why three terms are divided by four.
        const uint32_t diff = (mid[k] - mid[0]) & timeMask;
        spreadSum = wrapAdd (spreadSum, static_cast<int32_t> (diff << 4) >> 4);
    }
    const int32_t mean = wrapAdd (static_cast<int32_t> (d.lastTime[0] - d.period[0] / 2u), spreadSum / 4);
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
    // With those construction values a negative x gets a bias of 4095, so the shift rounds towards
    // zero: -1 becomes 0 and -4097 becomes -1.
    return static_cast<int32_t> (static_cast<uint32_t> (x) + bias) >> (static_cast<uint32_t> (c.outputShift0) & 31u);
}

// The stages as written, for any shifts.
inline int32_t cascadeStep (MovingAverageCascade& c, int32_t x) noexcept
{
    // The slot read here is also the one overwritten, so it holds the accumulators of one trip
    // round the ring ago. New sum minus old sum is each stage's box sum; the accumulators may wrap
    // freely as long as the box sum itself fits in 32 bits.
    uint32_t* row = c.rows[(c.count - c.length) & c.mask];
    ++c.count;
    const auto shift = static_cast<uint32_t> (c.stageShift);
    for (int i = 0; i < 6; ++i)
    {
        c.accumulators[i] += static_cast<uint32_t> (x);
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
    // The template shifts and the final shift by 12 replace the fields that cascadeStep reads, so
    // the two agree only for cascades built with those values. The __restrict promises also need
    // two distinct cascades with separate storage.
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
    cascadePair<0, 1> (*cascades[0], *cascades[1], x, y);
    cascadePair<2, 3> (*cascades[2], *cascades[3], x, y + 2);
}

void PitchTrackerDecimatedStep (PitchTrackerFrontEnd& fe) noexcept
{
    // Combs of the CIC decimator, then its gain 2^(4 shift) removed.
    uint32_t* s = fe.cicState;   // I1 z1 I2 z2 I3 z3 I4 z4
    // The integrators may wrap modulo 2^32, and the four differences undo that as long as the
    // decimated result fits. All combs are computed before any delay is overwritten, because each
    // subtracts a value of the step before.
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
    b1.sum += static_cast<uint32_t> (u) - b1.values[(b1.position - n1) & m1];
    b2.sum += b1.sum - b2.values[(b2.position - n2) & m2];
    b2.values[b2.position & m2] = b1.sum;
    ++b2.position;
    const uint32_t centre = b1.values[(b1.position - n1 + 1u) & m1];
    b1.values[b1.position & m1] = static_cast<uint32_t> (u);
    ++b1.position;
    const auto e = static_cast<uint32_t> (b1.log2Size);
    // Two boxes of equal length n delay by n - 1 samples, which the centre sample matches, and
    // have a gain of 2^(2 log2Size). With highPassLog2 equal to log2Size the shift takes out all
    // but 4 bits of it, leaving h at 16 times the scale of u.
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
        if (! formCandidate (detector, fe.bandDelay[b], ring.entries[ring.writeCount & ring.mask]))
            continue;
        ++ring.writeCount;
        // The counts run freely and only their difference matters. A full ring gives up its oldest
        // unread candidate to make room for the new one.
        if (ring.writeCount - ring.readCount > ring.limit)
            ++ring.readCount;
    }
}

void PitchTrackerSelectCandidates (PitchTrackerFrontEnd& fe) noexcept
{
    const auto s = static_cast<uint32_t> (fe.shift);
    const uint32_t nd = fe.inputCounter >> s;
    const double fsd = static_cast<double> (fe.rate >> fe.shift);
    // Allows, in decimated samples, for one period of the lowest pitch, the longest smoother's six
    // boxes and the decimator's four. The last is 2 (2^s - 1) input samples: for s = 2, 6 >> 2 =
    // 1.
    const auto longest =
        static_cast<uint32_t> (static_cast<int32_t> (fsd / fe.lowestF0 + 0.5) + 3 * ((1 << (fe.bandLog2 + 3)) - 1)
                               + static_cast<int32_t> ((((1u << s) - 1u) * 2u) >> s));
    const uint32_t ref = nd - (1u << fe.highPassLog2) - longest + 1u;
    const uint32_t ref16 = ref & 0xFFFFu;

    for (int b = 0; b < 4; ++b)
    {
        PitchCandidateRing& ring = *fe.candidateRings[b];
        PitchCandidate& held = fe.held[b];
        const uint32_t pending = ring.writeCount - ring.readCount;
        if (pending > 0)
        {
            // Stamps have 16 bits, so the top bit of the difference tells before from after,
            // within 32768 samples of ref. With stamps in rising order, the newest candidate
            // before ref becomes the held one and the next unread entry is the first at or after
            // ref.
            uint32_t before = 0;
            for (uint32_t q = 0; q < pending; ++q)
                if (((ring.entries[(ring.readCount + q) & ring.mask].time - ref) & 0x8000u) != 0)
                    ++before;
            if (before > 0)
            {
                held = ring.entries[(ring.readCount + before - 1u) & ring.mask];
                ring.readCount += before < pending ? before : pending;
            }
        }

        BandCandidate& out = fe.current[b];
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
            // The cleared period sends later steps into the branch above, so the band stays
            // without a pitch until a new candidate is picked up.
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
            // The weight w runs from 0 to 256, and the early shift by 4 keeps a 28-bit period
            // times 256 within 32 bits. Held 409600 at time 1000 and next 413696 at 1100 give, for
            // ref 1025, w = 64 and a period of 410624.
            out.period = static_cast<int32_t> (((held.period >> 4) * (256u - w) + (next.period >> 4) * w) >> 4);
            out.clarity = static_cast<int32_t> (((held.clarity >> 4) * (256u - w) + (next.clarity >> 4) * w) >> 4);
        }
    }
}

// ---- Path search ---------------------------------------------------------------------------------------

namespace
{
// Takes the exponent from the leading one and looks up the bits below it, interpolating when there
// are more of them than indexBits. Reading entry idx + 1 means that the table needs 2^indexBits +
// 1 entries.
inline uint32_t log2Q15 (const PitchTrackerLog2Table& table, uint32_t r) noexcept
{
    if (r == 0)
        return 0;
    const uint32_t e = 31u - static_cast<uint32_t> (__builtin_clz (r));
    const uint32_t f = r & ((1u << e) - 1u);
    const uint32_t bits = table.indexBits;
    const uint16_t* tab = table.entries;
    if (e > bits)
    {
        const uint32_t z = e - bits;
        uint32_t lo = f & ((1u << z) - 1u);
        const uint32_t h = z < 16u ? z : 16u;
        lo >>= z >= 17u ? z - 16u : 0u;
        const uint32_t idx = f >> z;
        const uint32_t v = ((tab[idx] * ((1u << h) - lo) + tab[idx + 1u] * lo) >> h) >> 1;
        return v + (e << 15);
    }
    return (static_cast<uint32_t> (tab[f << (bits - e)]) >> 1) | (e << 15);
}

// Two straight lines in the distance, changing over at jumpThreshold, which is scaled by 16 to
// meet dist: 1024 means half an octave. A result that reads as negative costs nothing.
inline uint32_t jumpCost (const PitchTrackerPath& path, uint32_t dist) noexcept
{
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
    // The ratio is in Q11, so periods must stay below 2^21, which is 512 decimated samples, to
    // keep their top bits. Going from 200 samples to 100 gives r = 4096, one octave above the 2048
    // of an unchanged period.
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
    // This is the old swing over the new in Q12, times the factor: half ranges of 100 and 200 give
    // 200 * 2048 / 201 = 2037, about a half. A growing sound thus makes the onset cheap, and the +
    // 1 keeps the division defined for a flat signal.
    return (before & ~1u) * 2048u / ((now >> 1) + 1u) * static_cast<uint32_t> (path.onsetFactor);
}

// Band j to unvoiced: the current range against the previous half range.
inline uint32_t offsetCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t j) noexcept
{
    const uint32_t now = static_cast<uint32_t> (wrapSub (cand[j].peak, cand[j].trough));
    const uint32_t before = static_cast<uint32_t> (wrapSub (path.previous[j].peak, path.previous[j].trough));
    return (now & ~1u) * 2048u / ((before >> 1) + 1u) * static_cast<uint32_t> (path.offsetFactor);
}

inline uint32_t transitionCost (const PitchTrackerPath& path, const BandCandidate* cand, int32_t i, int32_t j) noexcept
{
    // i is the state entered and j the one left; 0 to 3 are the bands and 4 is unvoiced. Staying
    // unvoiced is free.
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

// One step of a least-cost search over five states. It prices each state from the candidates and
// the costs of the last step, follows stored predecessors back through the history and returns the
// frequency stored lag rows ago, 0 for unvoiced. The ring must therefore hold at least lag rows.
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
            if (c.period == 0 || c.period < path.minPeriodQ12 || c.period > path.maxPeriodQ12
                || c.clarity < path.minClarityQ12 || halfRange (c) < static_cast<uint32_t> (path.minHalfSwingQ20))
            {
                newCost[i] = impossible;
                predecessor[i] = kPitchTrackerUnvoicedState;
                continue;
            }
            local = static_cast<uint32_t> (4096 - c.clarity) << 8;
        }
        else if (halfRange (cand[0]) < static_cast<uint32_t> (path.silenceLevelQ20))
        {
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
            // A best clarity below the minimum wraps to a huge value here and takes the cap. No
            // band is open in that case, so the size of this cost does not matter: it is the
            // lowest and is subtracted again below.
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
    const double f0 = state == kPitchTrackerUnvoicedState
        ? 0.0
        : path.history[((path.historyCount - lag) & mask) * 5u + static_cast<uint32_t> (state)].f0;

    for (int i = 0; i < 4; ++i)
        path.previous[i] = cand[i];
    uint32_t lowest = impossible;
    for (int i = 0; i < 5; ++i)
    {
        path.cost[i] = newCost[i];
        if (newCost[i] < lowest)
            lowest = newCost[i];
    }
    // Taking out the lowest cost at each step keeps the sums from growing until they wrap, and the
    // differences that decide the path stay the same. The barred marker must keep its exact value.
    for (int i = 0; i < 5; ++i)
        if (path.cost[i] != impossible)
            path.cost[i] -= lowest;

    // Written only after the trace above has read the ring, since a ring of exactly lag rows
    // reuses the oldest row here. A period of 409600 at a decimated rate of 8000 Hz is stored as
    // 80 Hz.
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
    PitchTrackerSelectCandidates (*tracker.frontEnd);
    return PitchTrackerPathStep (*tracker.path, tracker.frontEnd->current);
}
}   // namespace Dorn
