/*
 * Checks a pitch tracker from the constants it derives at creation, through its single stages, to
 * whole signals. Samples pass a decimator, a high-pass and four band smoothers; detectors in the
 * bands turn crossings and peaks into period candidates, rings hold these, a selection reads them
 * at a delayed reference time, and a path search picks band or silence some steps late. The stage
 * tests reach into the tracker's own records, set counters, previous samples or candidates, and
 * then call one function, so the setup must precede the call. Many expected integers hold just for
 * 48 kHz, 60 to 1000 Hz and lag 4, the helper's defaults.
 */
#include "synthlib/realtime/AltPitchTracker.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace altPitchTrackerTest
{

using namespace Dorn;

namespace
{
// Lets the smart pointer release a tracker through the library's own destroy function, since a
// plain delete would not match the single block in which the records lie. std::unique_ptr skips
// the deleter when it holds null.
struct TrackerDeleter
{
    void operator() (AltPitchTracker* t) const noexcept { AltPitchTrackerDestroy (t); }
};
using TrackerPtr = std::unique_ptr<AltPitchTracker, TrackerDeleter>;

// The defaults give a decimated rate of 12000, a longest period of 200 decimated samples and a
// shortest of 12. Changing them invalidates literal numbers in many tests below. When creation
// throws, the exception passes through here before any pointer owns something.
TrackerPtr makeTracker (int32_t rate, double lowest = 60.0, double highest = 1000.0, int32_t lag = 4)
{
    return TrackerPtr (AltPitchTrackerCreate (rate, lowest, highest, lag));
}

struct RateRow
{
    int32_t rate;
    // Log2 of the decimation factor: the decimated rate is rate >> shift, for instance 44100 >> 2
    // = 11025. The division is exact for each rate in the table. Row order matters too, because a
    // row's position is compared with the tracker's rateIndex.
    int32_t shift;
};

// The thirteen rates with their decimation shifts.
const RateRow allRates[] = { { 192000, 4 }, { 96000, 3 }, { 48000, 2 }, { 44100, 2 }, { 32000, 2 },
                             { 24000, 1 },  { 22050, 1 }, { 20000, 1 }, { 16000, 1 }, { 12000, 0 },
                             { 11025, 0 },  { 10000, 0 }, { 8000, 0 } };

// Scales by 32767, so 1.0 and -1.0 map to 32767 and -32767 and -32768 does not arise from signals
// within that range. An argument outside it would overflow the 16-bit cast. A 0.3 amplitude peaks
// at 9830.
int16_t toSample (double x)
{
    return static_cast<int16_t> (std::lround (x * 32767.0));
}

// Signed distance in hundredths of a semitone, 1200 to the octave. Both arguments must be
// positive, so callers rule out an unvoiced estimate of 0 before asking.
double cents (double f, double reference)
{
    return 1200.0 * std::log2 (f / reference);
}

// Every estimate the tracker publishes over a signal, with the index of the sample that published it.
struct Published
{
    // Counted from 0 within one call of track, not over the tracker's life.
    int64_t index;
    double f0;
};

// Feeds the signal one sample at a time and keeps only the steps flagged isNew. The tracker is
// taken by reference and not reset, so a second call goes on from the state the first one left,
// while its indices start at 0 again.
template <typename Signal>
std::vector<Published> track (AltPitchTracker& tracker, int64_t count, Signal signal)
{
    std::vector<Published> out;
    for (int64_t i = 0; i < count; ++i)
    {
        const AltPitchEstimate e = AltPitchTrackerStep (tracker, toSample (signal (i)));
        if (e.isNew)
            out.push_back ({ i, e.f0 });
    }
    return out;
}

// Builds a zeroed detector about to receive sample number index, with y1 as the sample before it
// and y2 as the one before that. Previous samples live in two slots chosen by parity: for index
// 10, y1 (sample 9) goes to slot 1 and y2 (sample 8) to slot 0. The subtraction is unsigned, so
// index 0 puts y1 in slot 1 as well. Both gap limits stay 0, so this suits direct calls of the
// event tests rather than full detector steps.
BandEventDetector detectorAt (uint32_t index, int32_t y2, int32_t y1)
{
    BandEventDetector d {};
    d.index = index;
    d.previous[(index - 1u) & 1u] = y1;
    d.previous[index & 1u] = y2;
    return d;
}
}   // namespace

// ---- Construction ---------------------------------------------------------------------------------------

TEST (AltPitchTrackerTest, ConstructionAt48kHzMatchesTheWorkedExample)
{
    const TrackerPtr t = makeTracker (48000);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->initialised, 1);
    EXPECT_EQ (t->rate, 48000);
    EXPECT_EQ (t->lowestF0, 60.0);
    EXPECT_EQ (t->highestF0, 1000.0);
    EXPECT_EQ (t->analysisInterval, 48);
    EXPECT_EQ (t->lag, 4);
    EXPECT_EQ (t->minClarity, 0.75);
    EXPECT_EQ (t->silenceLevel, 0.00075);
    EXPECT_EQ (t->minHalfSwing, 0.00005);
    // The longest period, 12000 / 60 = 200, plus the slowest band's delay of 125 makes 325
    // decimated samples, and 325 << 2 = 1300 input samples.
    EXPECT_EQ (t->analysisCountdown, 1300);
    // Publishing starts lag intervals after the first analysis: 1300 + 4 x 48 = 1492.
    EXPECT_EQ (t->publishCountdown, 1492);
    EXPECT_EQ (t->heldF0, 0.0);
    // The tracker record opens its own block, so the address to free equals the tracker's address.
    EXPECT_EQ (t->block, static_cast<void*> (t.get()));

    const PitchTrackerFrontEnd& fe = *t->frontEnd;
    EXPECT_EQ (fe.rateIndex, 2);
    EXPECT_EQ (fe.highPassLog2, 5);
    EXPECT_EQ (fe.bandLog2, 2);
    // A band's delay is 31 for the high-pass, 3 x (length - 1) for its smoother and 1 for the
    // decimator. Band 0, of length 4, gets 31 + 9 + 1 = 41; band 3, of length 32, gets 31 + 93 + 1
    // = 125.
    const int32_t delays[4] = { 41, 53, 77, 125 }, gaps[4] = { 1, 2, 5, 10 };
    // A ring's limit is the number of candidates that can arise in 325 decimated samples at the
    // band's smallest gap, rounded up: 325 / 2 gives 163, 325 / 10 gives 33. Its size is the next
    // power of two above the limit, so that a mask can replace a modulo.
    const uint32_t limits[4] = { 325, 163, 65, 33 }, sizes[4] = { 512, 256, 128, 64 };
    for (int j = 0; j < 4; ++j)
    {
        SCOPED_TRACE (j);
        EXPECT_EQ (fe.bandDelay[j], delays[j]);
        EXPECT_EQ (fe.bandMinGap[j], gaps[j]);
        const PitchCandidateRing& ring = *fe.candidateRings[j];
        EXPECT_EQ (ring.limit, limits[j]);
        EXPECT_EQ (ring.size, sizes[j]);
        EXPECT_EQ (ring.mask, sizes[j] - 1u);
        EXPECT_EQ (ring.writeCount, 0u);
        const MovingAverageCascade& c = *fe.bandCascade[j];
        EXPECT_EQ (c.log2Length, 2 + j);
        EXPECT_EQ (c.length, 4u << j);
        EXPECT_EQ (c.mask, (4u << j) - 1u);
        EXPECT_EQ (c.stageShift, j);
        EXPECT_EQ (c.outputShift0, 12);
        EXPECT_EQ (c.outputShift1, 11);
        EXPECT_EQ (c.outputShift2, 20);
        const BandEventDetector& d = *fe.detector[j];
        // Detector gaps are in Q12 decimated samples, the unit of event times, while the front
        // end's own copies are whole samples.
        EXPECT_EQ (d.minGap, gaps[j] << 12);
        EXPECT_EQ (d.maxGap, 60 << 12);
    }
    EXPECT_EQ (fe.maxGap, 60);
    const PitchTrackerBox& box = *fe.highPass;
    ASSERT_NE (box.next, nullptr);
    // The high-pass is a chain of two equal boxes of 32 values. Two averages of that length delay
    // by 15.5 samples each, which is the 31 in the band delays. The cast gives both list elements
    // one type, as the braced list requires.
    for (const PitchTrackerBox* b : { &box, static_cast<const PitchTrackerBox*> (box.next) })
    {
        EXPECT_EQ (b->log2Size, 5);
        EXPECT_EQ (b->size, 32);
        EXPECT_EQ (b->mask, 31);
    }
    // The rings have 511 + 255 + 127 + 63 = 956 slots beyond their first ones; at 20 bytes each,
    // plus a constant 3200, that makes 22320.
    EXPECT_EQ (PitchTrackerBufferSize ({ 48000, 60.0, 1000.0, 5, 2 }), 22320u);

    const PitchTrackerPath& p = *t->path;
    EXPECT_EQ (p.lag, 4);
    EXPECT_EQ (p.decimatedRate, 12000.0);
    EXPECT_EQ (p.intervalSeconds, 48.0 / 48000.0);
    EXPECT_EQ (p.historyRows, 4);
    EXPECT_EQ (p.historyMask, 3);
    // The jump constants scale with the analysis interval, here exactly 1 ms. The threshold is
    // 1/24 octave, or 50 cents, in Q11: 2048 / 24 = 85.3, rounded to 85. The slopes 0.4 and 1.8 in
    // the same scale give 819 and 3686.
    EXPECT_EQ (p.jumpThreshold, 85);
    EXPECT_EQ (p.jumpSlopeLow, 819);
    EXPECT_EQ (p.jumpSlopeHigh, 3686);
    EXPECT_EQ (p.jumpOffset, -3823);
    EXPECT_EQ (p.offsetFactor, 1536);
    EXPECT_EQ (p.onsetFactor, 0);
    EXPECT_EQ (p.minClarityQ12, 3072);
    // Period bounds come from the opposite frequency bounds: 12000 / 1000 = 12 samples and 12000 /
    // 60 = 200 samples, both times 4096.
    EXPECT_EQ (p.minPeriodQ12, 49152);
    EXPECT_EQ (p.maxPeriodQ12, 819200);
    // The levels are Q20: 0.00005 x 2^20 = 52.4 and 0.00075 x 2^20 = 786.4, kept as whole numbers.
    EXPECT_EQ (p.minHalfSwingQ20, 52);
    EXPECT_EQ (p.silenceLevelQ20, 786);
    EXPECT_EQ (p.unvoicedCost, 409);
    // The history holds five states per row, the four bands and state 4 for unvoiced. A fresh one
    // points back to unvoiced throughout, so tracing a path through rows not yet written ends in
    // silence rather than in a band.
    for (int i = 0; i < 4 * 5; ++i)
    {
        EXPECT_EQ (p.history[i].back, 4);
        EXPECT_EQ (p.history[i].f0, 0.0);
    }

    const TrackerPtr longLag = makeTracker (48000, 60.0, 1000.0, 30);
    // Only the lag part grows: 1300 + 30 x 48 = 2740. The 30 steps need a power-of-two history,
    // hence 32 rows.
    EXPECT_EQ (longLag->publishCountdown, 2740);
    EXPECT_EQ (longLag->path->historyRows, 32);
}

TEST (AltPitchTrackerTest, UndecimatedRateHasNoDecimatorDelay)
{
    const TrackerPtr t = makeTracker (12000);
    const int32_t delays[4] = { 40, 52, 76, 124 };
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (t->frontEnd->bandDelay[j], delays[j]);
    // With shift 0 the countdown is in input samples already, and each band delay is one less than
    // at 48 kHz.
    EXPECT_EQ (t->analysisCountdown, 200 + 124);
}

TEST (AltPitchTrackerTest, EveryRateMatchesItsConstantsRecomputedInDouble)
{
    for (const RateRow& row : allRates)
    {
        SCOPED_TRACE (row.rate);
        const double lowest = 60.0, highest = 1000.0;
        const TrackerPtr t = makeTracker (row.rate, lowest, highest, 4);
        ASSERT_NE (t, nullptr);
        const int32_t fsdInt = row.rate >> row.shift;
        const double fsd = fsdInt;
        const int32_t c = row.shift > 0 ? 1 : 0;
        // Truncated, so the interval is not exactly 1 ms at rates that are no multiple of 1000:
        // 44100 gives 44 samples, or about 0.998 ms. The path constants below must use this true
        // interval.
        const int32_t n = static_cast<int32_t> (row.rate * 0.001);
        // The longest period is rounded to the nearest sample before the delay of band 3 is added.
        // At 44100 Hz that is 11025 / 60 = 183.75, so 184 + 124 + 1 = 309, and the first analysis
        // comes after 309 << 2 = 1236 samples.
        const int32_t longest = static_cast<int32_t> (fsd / lowest + 0.5) + 124 + c;

        const PitchTrackerFrontEnd& fe = *t->frontEnd;
        EXPECT_EQ (fe.rateIndex, &row - allRates);
        EXPECT_EQ (fe.shift, row.shift);
        EXPECT_EQ (t->analysisInterval, n);
        EXPECT_EQ (t->analysisCountdown, longest << row.shift);
        EXPECT_EQ (t->publishCountdown, (longest << row.shift) + 4 * n);
        // ceil(1.2 fsd / (4 x 60)) is fsd / 200 rounded up.
        EXPECT_EQ (fe.maxGap, (fsdInt + 199) / 200);

        uint32_t smears = 0;
        const int32_t minGaps[4] = { 1, 2, 5, 10 };
        for (int j = 0; j < 4; ++j)
        {
            SCOPED_TRACE (j);
            EXPECT_EQ (fe.bandDelay[j], 31 + 3 * ((4 << j) - 1) + c);
            const int32_t gap = minGaps[j];
            EXPECT_EQ (fe.bandMinGap[j], gap);
            // Ceiling division, since a last partial gap can still hold one more candidate.
            const auto limit = static_cast<uint32_t> ((longest + gap - 1) / gap);
            EXPECT_EQ (fe.candidateRings[j]->limit, limit);
            // The loop stops strictly above the limit, so a limit that is itself a power of two
            // gets a ring twice as large. One slot always stays spare.
            uint32_t size = 1;
            while (size <= limit)
                size <<= 1;
            EXPECT_EQ (fe.candidateRings[j]->size, size);
            smears += size - 1u;
        }
        EXPECT_EQ (PitchTrackerBufferSize ({ row.rate, lowest, highest, 5, 2 }), 3200u + 20u * smears);

        const PitchTrackerPath& p = *t->path;
        // Computed from the truncated interval in extended precision, then narrowed to double just
        // before rounding. At 44100 Hz the threshold becomes 85.33 x 44.1 / 44 = 85.53 and rounds
        // to 86, not the 85 of 48 kHz.
        const long double seconds = static_cast<long double> (n) / row.rate;
        auto rounded = [] (long double v) { return static_cast<int32_t> (std::lround (static_cast<double> (v))); };
        EXPECT_EQ (p.decimatedRate, fsd);
        EXPECT_EQ (p.jumpThreshold, rounded (4.1666666666666672e-5L / seconds * 2048));
        EXPECT_EQ (p.jumpSlopeLow, rounded (0.0004L / seconds * 2048));
        EXPECT_EQ (p.jumpSlopeHigh, rounded (0.0018L / seconds * 2048));
        EXPECT_EQ (p.jumpOffset, rounded (-0.0014L / seconds * (4.1666666666666672e-5L / seconds) * 65536));
        EXPECT_EQ (p.offsetFactor, rounded (0.006L / seconds * 256));
        EXPECT_EQ (p.onsetFactor, 0);
        // The period bounds are truncated, unlike the rounded path constants above: 11025 x 4096 /
        // 1000 = 45158.4 becomes 45158.
        EXPECT_EQ (p.minPeriodQ12, static_cast<int32_t> (fsd * 4096.0 / highest));
        EXPECT_EQ (p.maxPeriodQ12, static_cast<int32_t> (fsd * 4096.0 / lowest));
    }
}

// One block, every record inside it and on its natural alignment, nothing overlapping.
TEST (AltPitchTrackerTest, RecordsLieAlignedInsideOneBlock)
{
    // The lag changes only the history at the end of the block, and the rate changes the ring
    // sizes, so the two loops move the record boundaries independently.
    for (const RateRow& row : allRates)
        for (int32_t lag : { 1, 4, 30 })
        {
            SCOPED_TRACE (row.rate);
            const TrackerPtr t = makeTracker (row.rate, 60.0, 1000.0, lag);
            const auto base = reinterpret_cast<uintptr_t> (t->block);
            // Must be asked with the same rate and bounds as the tracker, because the result marks
            // where the front end's region ends and the path's may begin.
            const uint32_t bufferSize = PitchTrackerBufferSize ({ row.rate, 60.0, 1000.0, 5, 2 });
            const auto fe = reinterpret_cast<uintptr_t> (t->frontEnd);
            const auto path = reinterpret_cast<uintptr_t> (t->path);
            EXPECT_GE (fe, base + sizeof (AltPitchTracker));
            EXPECT_GE (path, fe + bufferSize);

            // A half-open byte range [begin, end) with the alignment its start must meet.
            struct Span
            {
                uintptr_t begin, end, align;
            };
            std::vector<Span> spans;
            auto add = [&] (const void* p, size_t bytes, size_t align) {
                spans.push_back ({ reinterpret_cast<uintptr_t> (p), reinterpret_cast<uintptr_t> (p) + bytes, align });
            };
            const PitchTrackerFrontEnd& f = *t->frontEnd;
            add (&f, sizeof f, alignof (PitchTrackerFrontEnd));
            add (f.cicState, 32, 4);
            add (f.highPass, sizeof (PitchTrackerBox), alignof (PitchTrackerBox));
            add (f.highPass->next, sizeof (PitchTrackerBox), alignof (PitchTrackerBox));
            add (f.highPass->values, 128, 4);
            add (f.highPass->next->values, 128, 4);
            for (int j = 0; j < 4; ++j)
            {
                add (f.bandCascade[j], sizeof (MovingAverageCascade), alignof (MovingAverageCascade));
                // 24 bytes for each position of the length: six moving sums with a four-byte value
                // each.
                add (f.bandCascade[j]->rows, 24u * f.bandCascade[j]->length, 4);
                add (f.detector[j], sizeof (BandEventDetector), alignof (BandEventDetector));
                add (f.candidateRings[j], sizeof (PitchCandidateRing), alignof (PitchCandidateRing));
                add (f.candidateRings[j]->entries, sizeof (PitchCandidate) * f.candidateRings[j]->size, 4);
            }
            // Runs before the path's records are added to the list, because those lie beyond the
            // front end's region and would fail the upper bound.
            for (const Span& s : spans)
            {
                EXPECT_GE (s.begin, fe);
                EXPECT_LE (s.end, fe + bufferSize);
                EXPECT_EQ (s.begin % s.align, 0u);
            }
            const PitchTrackerPath& p = *t->path;
            add (&p, sizeof p, alignof (PitchTrackerPath));
            // 257 two-byte entries: the 256 the index can name and one more as the right-hand
            // neighbour of the last.
            add (p.log2Table->entries, 257 * 2, 2);
            add (p.history, 16u * 5u * static_cast<uint32_t> (p.historyRows), alignof (PitchTrackerHistoryEntry));
            // Compares each pair once. Two half-open ranges are apart when one ends at or before
            // the start of the other, so records that merely touch pass. The alignment test is
            // repeated here because the path's records joined after the earlier loop.
            for (size_t a = 0; a < spans.size(); ++a)
            {
                EXPECT_EQ (spans[a].begin % spans[a].align, 0u);
                for (size_t b = a + 1; b < spans.size(); ++b)
                    EXPECT_TRUE (spans[a].end <= spans[b].begin || spans[b].end <= spans[a].begin) << a << " " << b;
            }
        }
}

TEST (AltPitchTrackerTest, CreationRefusesWhatTheTrackerCannotRun)
{
    // NaN makes every ordered comparison false, so a check that only looks for values that are too
    // small or too large would let it through. Both bounds are therefore tried with it.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        int32_t rate;
        double lowest, highest;
        int32_t lag;
        bool accepted;
    } cases[] = {
        { 48000, 60.0, 1000.0, 4, true },    { 44000, 60.0, 1000.0, 4, false },   // not one of the thirteen rates
        { 0, 60.0, 1000.0, 4, false },       { -48000, 60.0, 1000.0, 4, false },
        { 48000, nan, 1000.0, 4, false },    { 48000, 60.0, nan, 4, false },
        { 48000, 60.0, inf, 4, false },      { 48000, -inf, 1000.0, 4, false },
        { 48000, 0.0, 1000.0, 4, false },    { 48000, -60.0, 1000.0, 4, false },
        { 48000, 500.0, 500.0, 4, false },                                          // lowest must lie below highest
        { 48000, 600.0, 500.0, 4, false },   { 48000, 60.0, 6000.0, 4, true },      // highest may reach fsd / 2
        { 48000, 60.0, 6000.5, 4, false },   { 48000, 23.4375, 1000.0, 4, true },   // lowest may reach fsd / 512
        { 48000, 23.43, 1000.0, 4, false },  { 8000, 15.625, 4000.0, 4, true },
        { 8000, 15.6, 1000.0, 4, false },    { 44100, 21.533203125, 5512.5, 4, true },
        { 48000, 60.0, 1000.0, 0, false },   // the lag is at least one step
        { 48000, 60.0, 1000.0, -1, false },  { 48000, 60.0, 1000.0, 1, true },
        { 48000, 60.0, 1000.0, 4096, true }, { 48000, 60.0, 1000.0, 4097, false },
    };
    // Accepted and refused values sit next to each other on the limits. At 48 kHz the decimated
    // rate is 12000, so the lowest frequency may be 12000 / 512 = 23.4375 but not 23.43, and the
    // highest 6000 but not 6000.5.
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " " << c.lowest << " " << c.highest << " " << c.lag);
        if (c.accepted)
        {
            const TrackerPtr t = makeTracker (c.rate, c.lowest, c.highest, c.lag);
            EXPECT_NE (t, nullptr);
        }
        else
        {
            EXPECT_THROW (makeTracker (c.rate, c.lowest, c.highest, c.lag), std::invalid_argument);
        }
    }
    // The last two numbers are the high-pass and band length exponents, which creation fixes at 5
    // and 2, so only the size function can be given others. The 20 Hz row fails because 12000 /
    // 512 is already 23.4375.
    const PitchTrackerSizeParams badSizes[] = { { 44000, 60.0, 1000.0, 5, 2 },  { 48000, 0.0, 1000.0, 5, 2 },
                                                { 48000, nan, 1000.0, 5, 2 },   { 48000, 20.0, 1000.0, 5, 2 },
                                                { 48000, 60.0, 1000.0, 0, 2 },  { 48000, 60.0, 1000.0, 5, 1 },
                                                { 48000, 60.0, 1000.0, 17, 2 }, { 48000, 60.0, 1000.0, 5, 13 } };
    for (const PitchTrackerSizeParams& p : badSizes)
        EXPECT_THROW (PitchTrackerBufferSize (p), std::invalid_argument);
    // Called directly, since a null TrackerPtr would never reach the destroy function. The test
    // passes when the call returns.
    AltPitchTrackerDestroy (nullptr);
}

TEST (AltPitchTrackerTest, Log2TableAndLookup)
{
    const TrackerPtr t = makeTracker (48000);
    const PitchTrackerLog2Table& table = *t->path->log2Table;
    EXPECT_EQ (table.indexBits, 8);
    EXPECT_EQ (table.size, 256);
    // Entries are log2(1 + i / 256) in Q16: at 128 that is 65536 x log2(1.5) = 38336. The last one
    // would be 65536, which 16 bits cannot hold, so it is stored as 65535 and the rounding loop
    // below stops before it.
    EXPECT_EQ (table.entries[0], 0);
    EXPECT_EQ (table.entries[128], 38336);
    EXPECT_EQ (table.entries[255], 65351);
    EXPECT_EQ (table.entries[256], 65535);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR (table.entries[i], 65536.0 * std::log2 (1.0 + i / 256.0), 0.5) << i;

    // Exact at powers of two, within two Q15 units (1/16384 octave) everywhere a period ratio can fall.
    for (uint32_t e = 0; e < 31; ++e)
        EXPECT_EQ (PitchTrackerLog2 (table, 1u << e), e << 15);
    double worst = 0.0;
    // Takes each value up to 4096, where few mantissa bits exist, then every 97th. As 97 is odd,
    // the samples fall on changing offsets within the table's power-of-two segments.
    for (uint32_t r = 1; r < (1u << 22); r += r < 4096 ? 1 : 97)
        worst =
            std::fmax (worst, std::fabs (PitchTrackerLog2 (table, r) - 32768.0 * std::log2 (static_cast<double> (r))));
    EXPECT_LE (worst, 2.0);
}

TEST (AltPitchTrackerTest, ShiftRoundDividesTowardZeroAndKeepsTheZeroShiftForm)
{
    // Expected values differ from a plain arithmetic shift for negative input: -5 >> 1 is -3,
    // while division toward zero gives -2. The count 33 acts as 1, so -6 becomes -3.
    struct Case
    {
        int32_t x;
        uint32_t k;
        int32_t expected;
    } cases[] = {
        { 5, 0, 5 },
        { 0, 0, 0 },
        { -5, 0, -6 },                 // k = 0: a negative value loses one
        { INT32_MIN, 0, INT32_MAX },   // ... wrapping at the bottom
        { 5, 1, 2 },
        { -5, 1, -2 },
        { -4, 1, -2 },
        { 7, 2, 1 },
        { -7, 2, -1 },
        { 4095, 12, 0 },
        { -4095, 12, 0 },
        { -4096, 12, -1 },
        { -4097, 12, -1 },
        { INT32_MIN, 12, -524288 },
        { INT32_MAX, 12, 524287 },
        { -1, 31, 0 },
        { INT32_MIN, 31, -1 },
        { -6, 33, -3 },   // counts are taken modulo 32
    };
    for (const Case& c : cases)
        EXPECT_EQ (PitchTrackerShiftRound (c.x, c.k), c.expected) << c.x << " " << c.k;
}

// ---- Band smoothers -------------------------------------------------------------------------------------

TEST (AltPitchTrackerTest, BandSmoothersHaveUnityGainAndSettleAfterTheirLength)
{
    // Six moving sums of 2^(2 + j) samples: a step reaches its full value after 6 (length - 1) samples.
    const TrackerPtr t = makeTracker (48000);
    for (int b = 0; b < 4; ++b)
    {
        SCOPED_TRACE (b);
        MovingAverageCascade& c = *t->frontEnd->bandCascade[b];
        // A stage needs length - 1 further samples to fill, and six follow one another: 6 x 3 = 18
        // for band 0 and 6 x 31 = 186 for band 3. Since i starts at 0, sample number settle is the
        // first with every window full. The ten samples after it would show a drift in the running
        // sums.
        const int settle = 6 * (static_cast<int> (c.length) - 1);
        for (int i = 0; i <= settle + 10; ++i)
        {
            const int32_t y = MovingAverageCascadeStep (c, 1000);
            if (i < settle)
                ASSERT_LT (y, 1000) << i;
            else
                ASSERT_EQ (y, 1000) << i;
        }
    }
}

// Two trackers get the same input because a step changes the smoother state; one advances its
// bands together, the other band by band. Exact equality is demanded, wraps included.
TEST (AltPitchTrackerTest, FourBandStepEqualsTheBandsOneByOne)
{
    const TrackerPtr a = makeTracker (48000), b = makeTracker (48000);
    uint32_t seed = 12345;
    for (int i = 0; i < 5000; ++i)
    {
        // A fixed-seed generator in unsigned arithmetic, where overflow is defined, so a failure
        // repeats at the same i. Ordinary inputs keep the top 21 bits and subtract 2^20, which
        // gives -2^20 to 2^20 - 1.
        seed = seed * 1664525u + 1013904223u;
        // Full 32-bit values now and then, to drive every sum through its wrap.
        const auto x = static_cast<int32_t> (i % 97 == 0 ? seed : seed >> 11) - (i % 97 == 0 ? 0 : (1 << 20));
        int32_t together[4];
        PitchTrackerBandsStep (a->frontEnd->bandCascade, x, together);
        for (int band = 0; band < 4; ++band)
            ASSERT_EQ (together[band], MovingAverageCascadeStep (*b->frontEnd->bandCascade[band], x))
                << i << " " << band;
    }
}

// ---- Event detectors ------------------------------------------------------------------------------------

TEST (AltPitchTrackerTest, ZeroCrossingsAreInterpolatedBetweenSamples)
{
    struct Case
    {
        bool rising;
        uint32_t index;
        int32_t y1, x;
        bool event;
        // Q12 decimated samples; 0 where no event is due, because a fresh detector's times are
        // zero. A crossing that lands on a zero sample is accepted from either side: -5 to 0 is
        // stamped at the new sample, 0 to 7 at the old one, and both name the same instant. Two
        // zeros are no crossing.
        uint32_t time;
    } cases[] = {
        { true, 10, -100, 300, true, 37888 },   // 9 x 4096 + 100 x 4096 / 400
        { true, 10, 0, 0, false, 0 },
        { true, 10, -5, 0, true, 10 * 4096 },
        { true, 10, 0, 7, true, 9 * 4096 },
        { true, 10, 5, 7, false, 0 },
        { true, 10, -5, -1, false, 0 },
        { false, 10, 100, -300, true, 37888 },
        { false, 10, 0, 0, false, 0 },
        { false, 10, 5, 0, true, 10 * 4096 },
        { false, 10, -5, -7, false, 0 },
        { true, 0, -100, 300, true, (1u << 28) - 4096u + 1024u },   // before index 0: modulo 2^28
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rising << " " << c.y1 << " " << c.x);
        BandEventDetector d = detectorAt (c.index, 0, c.y1);
        const bool event = c.rising ? d.risingZeroCrossing (c.x) : d.fallingZeroCrossing (c.x);
        EXPECT_EQ (event, c.event);
        // Event kinds are numbered in the order they follow in a cycle: 0 rising crossing, 1
        // positive peak, 2 falling crossing, 3 negative peak.
        const int kind = c.rising ? 0 : 2;
        EXPECT_EQ (d.lastTime[kind], c.time);
        EXPECT_EQ (d.seen[kind], c.event ? 1 : 0);
        EXPECT_EQ (d.eventCount, c.event ? 1u : 0u);
        EXPECT_EQ (d.index, c.index);   // the callbacks neither store x nor advance
    }
}

TEST (AltPitchTrackerTest, PeaksSitAtTheParabolaVertexAndNeedAnEighthOfTheOppositePeak)
{
    struct Case
    {
        // With b = (x - y2) / 2 and q = (y2 + x) / 2 - y1, the vertex lies at -b / (2q) from the
        // middle sample. For 1, 4, 3 these are 1 and -2, which gives 1/4 sample or 1024. A flat
        // top has q = 0, so the division must be skipped and the offset is 0. For the level test,
        // 8 x 12 = 96 fails against 100 and 8 x 13 = 104 passes.
        bool positive;
        int32_t y2, y1, x, opposite;
        bool event;
        int32_t offset;   // Q12 after sample n - 1
    } cases[] = {
        { true, 1, 4, 1, 0, true, 0 },                                          // symmetric
        { true, 1, 4, 3, 0, true, 1024 },                                       // q = -2: a quarter sample after y1
        { true, 3, 4, 1, 0, true, -1024 },     { true, 1, 3, 2, 0, true, 0 },   // (x - y2) / 2 truncates to 0
        { true, 4, 4, 4, 0, true, 0 },                                          // flat top: q = 0
        { true, 1, 4, 5, 0, false, 0 },                                         // still rising
        { true, -1, 0, -1, 0, false, 0 },                                       // not above zero
        { true, 1, 12, 1, -100, false, 0 },                                     // 96 does not exceed 100
        { true, 1, 13, 1, -100, true, 0 },     { false, -1, -4, -3, 0, true, 1024 },
        { false, -3, -4, -1, 0, true, -1024 }, { false, -1, -12, -1, 100, false, 0 },
        { false, -1, -13, -1, 100, true, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.y2 << " " << c.y1 << " " << c.x << " " << c.opposite);
        BandEventDetector d = detectorAt (10, c.y2, c.y1);
        // Only the opposite extreme is set, since a peak is weighed against the last trough and a
        // trough against the last peak.
        if (c.positive)
            d.lastTrough = c.opposite;
        else
            d.lastPeak = c.opposite;
        const bool event = c.positive ? d.positivePeak (c.x) : d.negativePeak (c.x);
        EXPECT_EQ (event, c.event);
        const int kind = c.positive ? 1 : 3;
        if (c.event)
        {
            EXPECT_EQ (d.lastTime[kind], static_cast<uint32_t> (9 * 4096 + c.offset));
            // The stored level is the middle sample itself, not the height of the fitted parabola.
            EXPECT_EQ (c.positive ? d.lastPeak : d.lastTrough, c.y1);
        }
        else
        {
            EXPECT_EQ (d.lastTime[kind], 0u);
            EXPECT_EQ (d.seen[kind], 0);
        }
    }
}

TEST (AltPitchTrackerTest, EventCountsPeriodsAndTheirWrap)
{
    // The crossing from -1 to 1 lies midway between samples 65534 and 65535. One event alone gives
    // no period, so seen becomes 1; a value of 2 means that a period has been measured.
    BandEventDetector d = detectorAt (65535, 0, -1);
    ASSERT_TRUE (d.risingZeroCrossing (1));   // at 65534.5 decimated samples
    EXPECT_EQ (d.seen[0], 1);
    // The sample counter wraps at 2^16 and times at 2^28: the next crossing, four samples on, is still
    // four samples after the last one.
    d.index = 3;
    // For index 3 the preceding sample is number 2, in slot 0. The crossing is at 2.5, and 2.5 +
    // 65536 - 65534.5 = 4, which the unsigned difference modulo 2^28 yields without a special
    // case.
    d.previous[0] = -1;
    ASSERT_TRUE (d.risingZeroCrossing (1));
    EXPECT_EQ (d.period[0], 4u * 4096u);
    EXPECT_EQ (d.seen[0], 2);
    EXPECT_EQ (d.eventCount, 2u);
    // Neither the index nor the stored samples move, so the same crossing is reported three more
    // times. That drives the counters alone.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (d.risingZeroCrossing (1));
    EXPECT_EQ (d.seen[0], 2);       // saturates
    EXPECT_EQ (d.eventCount, 1u);   // 5 events: wrapped from 3 to 0 on the way
    EXPECT_EQ (d.period[0], 0u);    // the same time again
}

// The detector runs only the test of the kind it expects, never within minGap of the last event, and
// forgets its periods after maxGap.
TEST (AltPitchTrackerTest, DetectorStepHonoursMinimumAndMaximumGaps)
{
    const TrackerPtr t = makeTracker (48000);
    // After a quiet start, a rising crossing and two samples later a peak: band 0 (gap 1) takes both,
    // band 2 (gap 5) only the crossing.
    const int32_t rise[] = { 0, 0, 0, 0, 0, 0, 0, 0, -100, 300, 500, 400 };
    // The crossing from -100 to 300 is found when sample 9 arrives, the peak of 300, 500, 400 when
    // sample 11 does. The peak follows less than two samples after the crossing at 8.25, which
    // exceeds band 0's gap of 1 but not band 2's gap of 5. The step from 0 to -100 counts for
    // nothing, as a rising crossing is awaited first.
    for (int band : { 0, 2 })
    {
        SCOPED_TRACE (band);
        BandEventDetector& d = *t->frontEnd->detector[band];
        int events = 0;
        for (int32_t y : rise)
            events += BandEventDetectorStep (d, y) ? 1 : 0;
        EXPECT_EQ (events, band == 0 ? 2 : 1);
        EXPECT_EQ (d.index, 12u);
        EXPECT_EQ (d.lastTime[0], 8u * 4096u + 1024u);
        EXPECT_EQ (d.seen[0], 1);
    }

    // Goes on with the state the loop above left in band 0, with a peak as its last event.
    BandEventDetector& d = *t->frontEnd->detector[0];
    // A marker value: only one rising crossing has been seen, so no period was measured that could
    // show the later clearing.
    d.period[0] = 12345;
    // Band 0's last event, the peak, lies 682/4096 after sample 10; maxGap is 60: sample 70 keeps the
    // periods, sample 71 forgets them.
    EXPECT_EQ (d.lastTime[1], 10u * 4096u + 682u);
    // A constant positive level contains no falling crossing, the kind now awaited, so only the
    // age of the last event changes. Sample 70 lies 59.83 samples after the peak and sample 71
    // lies 60.83 after it.
    while (d.index <= 70)
        BandEventDetectorStep (d, 600);
    EXPECT_EQ (d.seen[0], 1);
    EXPECT_EQ (d.period[0], 12345u);
    BandEventDetectorStep (d, 600);
    EXPECT_EQ (d.seen[0], 0);
    EXPECT_EQ (d.seen[1], 0);
    EXPECT_EQ (d.period[0], 0u);
    EXPECT_EQ (d.eventCount, 2u);   // the expected kind stays
}

TEST (AltPitchTrackerTest, CandidatesAverageTheFourPeriodsAndTheirMidTimes)
{
    BandEventDetector d {};
    for (int k = 0; k < 4; ++k)
    {
        // Two events of a kind are needed for its period, so this is the least state from which a
        // candidate can be made.
        d.seen[k] = 2;
        d.period[k] = 100u * 4096u;
        // The four kinds follow a quarter period apart, as in a sine of 100 samples.
        d.lastTime[k] = (1000u + 25u * static_cast<uint32_t> (k)) * 4096u;
    }
    d.lastPeak = 5000;
    d.lastTrough = -4000;
    PitchCandidate c {};
    ASSERT_TRUE (PitchCandidateFromDetector (d, 41, c));
    EXPECT_EQ (c.period, 100u * 4096u);
    EXPECT_EQ (c.clarity, 4096u);
    // Half a period is taken from each event time, and the mean is truncated from 987.5 to 987.
    // Subtracting the band's delay of 41 puts candidates of all bands on one time scale.
    EXPECT_EQ (c.time, 987u - 41u);   // mid-period times 950, 975, 1000, 1025: mean 987.5
    EXPECT_EQ (c.peak, 5000);
    EXPECT_EQ (c.trough, -4000);

    // Mid-period times on both sides of the 2^28 wrap still average to one near them.
    for (int k = 0; k < 4; ++k)
        d.lastTime[k] = ((1u << 28) - 2u * 4096u + 25u * static_cast<uint32_t> (k) * 4096u) & ((1u << 28) - 1u);
    ASSERT_TRUE (PitchCandidateFromDetector (d, 0, c));
    // The mid-period times are 65484, 65509, 65534 and, past the wrap, 23. Averaged as plain
    // numbers they would give about 49137; averaged as distances from one of them they give 65521.
    EXPECT_EQ (c.time, (65536u - 2u - 50u + 37u) & 0xFFFFu);

    // Periods 40, 40, 168, 168: their spread times 4096 is 2^32, which in 32 bits would read as perfect.
    const uint32_t spread[4] = { 40, 40, 168, 168 };
    for (int k = 0; k < 4; ++k)
        d.period[k] = spread[k] * 4096u;
    ASSERT_TRUE (PitchCandidateFromDetector (d, 0, c));
    EXPECT_EQ (c.period, 104u * 4096u);
    EXPECT_EQ (c.clarity, 4096u - (uint32_t) ((uint64_t (256u * 4096u) * 4096u / (104u * 4096u)) / 4u));
    EXPECT_LT (c.clarity, 3072u);

    // The mean is 594 and the deviations sum to 2812, so r is about 19390. A quarter of that
    // exceeds 4096, and the unsigned subtraction would wrap to a huge clarity without the limit.
    d.period[0] = 4096u * 2000u;   // periods 2000, 40, 168, 168: r at or above 16384 gives clarity 0
    ASSERT_TRUE (PitchCandidateFromDetector (d, 0, c));
    EXPECT_EQ (c.clarity, 0u);

    PitchCandidate untouched { 1, 2, 3, 4, 5 };
    // One kind with a single event is enough to refuse, and a refusal must leave the caller's
    // candidate as it was.
    d.seen[2] = 1;
    EXPECT_FALSE (PitchCandidateFromDetector (d, 0, untouched));
    d.seen[2] = 2;
    for (int k = 0; k < 4; ++k)
        d.period[k] = 0;
    // The periods add up to 3, so their mean in whole Q12 units is 0. It has to be refused before
    // the clarity is divided by it.
    d.period[0] = 3;
    EXPECT_FALSE (PitchCandidateFromDetector (d, 0, untouched));
    EXPECT_EQ (untouched.time, 1u);
}

// ---- Candidate selection --------------------------------------------------------------------------------

namespace
{
// Sets the input counter of a 48 kHz, 60 Hz tracker so that the reference time is ref.
void setReference (PitchTrackerFrontEnd& fe, uint32_t ref)
{
    // The counter runs in input samples, the reference in decimated ones and 325 of them late. A
    // reference of 105 needs (105 + 325) << 2 = 1720. At another rate or lowest frequency both 325
    // and the shift would be wrong.
    fe.inputCounter = (ref + 325u) << 2;
}

void push (PitchCandidateRing& ring, PitchCandidate c)
{
    // The write count runs on freely and only the mask picks the slot, so a full ring overwrites
    // its oldest entry. Nothing sorts the entries; the caller must push them in time order.
    ring.entries[ring.writeCount & ring.mask] = c;
    ++ring.writeCount;
}
}   // namespace

TEST (AltPitchTrackerTest, SelectionHoldsTheNewestPastCandidateAndInterpolatesTowardTheNext)
{
    const TrackerPtr t = makeTracker (48000);
    PitchTrackerFrontEnd& fe = *t->frontEnd;
    PitchCandidateRing& ring = *fe.candidateRings[1];
    push (ring, { 90, 100u << 12, 4000, 10, -10 });
    push (ring, { 100, 200u << 12, 3000, 20, -20 });
    push (ring, { 110, 300u << 12, 4000, 30, -30 });
    push (ring, { 130, 400u << 12, 4000, 40, -40 });
    setReference (fe, 105);
    PitchTrackerSelectCandidates (fe);
    // The candidates at 90 and 100 are consumed. The one at 110 is only looked at for the blend
    // and stays in the ring for a later call.
    EXPECT_EQ (ring.readCount, 2u);
    EXPECT_EQ (fe.held[1].time, 100u);
    // Halfway from the held stamp 100 to the next, 110.
    EXPECT_EQ (fe.current[1].period, 250 << 12);
    // Both clarities lose four bits first: 4000 >> 4 = 250 and 3000 >> 4 = 187. Equal weights of
    // 128 then give 437 x 128 >> 4 = 3496 rather than the exact 3500.
    EXPECT_EQ (fe.current[1].clarity, (250 * 128 + 187 * 128) >> 4);   // clarities are blended in Q8 steps
    // Levels are not blended; they come from the held candidate, where the halfway value would be
    // 25.
    EXPECT_EQ (fe.current[1].peak, 20);
    EXPECT_EQ (fe.current[1].trough, -20);
    // Bands without candidates report nothing.
    EXPECT_EQ (fe.current[0].period, 0);
    EXPECT_EQ (fe.current[0].clarity, 0);

    // Past every entry: the newest is held as it is.
    setReference (fe, 140);
    PitchTrackerSelectCandidates (fe);
    EXPECT_EQ (ring.readCount, 4u);
    EXPECT_EQ (fe.current[1].period, 400 << 12);
    EXPECT_EQ (fe.current[1].peak, 40);
}

TEST (AltPitchTrackerTest, StaleCandidatesAreDroppedAfterTheMaximumGap)
{
    for (uint32_t age : { 60u, 61u })
    {
        SCOPED_TRACE (age);
        const TrackerPtr t = makeTracker (48000);
        PitchTrackerFrontEnd& fe = *t->frontEnd;
        push (*fe.candidateRings[2], { 1000, 150u << 12, 4000, 70, -80 });
        // This first selection moves the only candidate from the ring to the held place. The
        // second one finds the ring empty, so it tests the age of the held copy.
        setReference (fe, 1001);
        PitchTrackerSelectCandidates (fe);
        ASSERT_EQ (fe.current[2].period, 150 << 12);
        // With maxGap at 60, an age of exactly 60 still counts and 61 is the first that does not.
        setReference (fe, 1000 + age);
        PitchTrackerSelectCandidates (fe);
        if (age <= 60)
        {
            EXPECT_EQ (fe.current[2].period, 150 << 12);
            EXPECT_EQ (fe.current[2].clarity, 4000);
        }
        else
        {
            EXPECT_EQ (fe.current[2].period, 0);
            EXPECT_EQ (fe.current[2].clarity, 0);
            EXPECT_EQ (fe.held[2].period, 0u);
            EXPECT_EQ (fe.held[2].time, 0u);
        }
        // The levels stay for the silence test.
        EXPECT_EQ (fe.current[2].peak, 70);
        EXPECT_EQ (fe.current[2].trough, -80);
    }
}

// After 65,536 decimated samples the next candidate can carry the held one's stamp: no division by zero.
TEST (AltPitchTrackerTest, EqualStampsWeighTheHeldCandidateOnly)
{
    const TrackerPtr t = makeTracker (48000);
    PitchTrackerFrontEnd& fe = *t->frontEnd;
    fe.held[0] = { 500, 120u << 12, 3900, 9, -9 };
    push (*fe.candidateRings[0], { 500, 200u << 12, 4000, 9, -9 });
    // Stamps keep 16 bits, so this reference reads as 500 again, equal to both candidates. The
    // distance between the stamps, which divides the blend, is 0.
    setReference (fe, 500u + 65536u);
    PitchTrackerSelectCandidates (fe);
    // A candidate stamped at the reference itself is not yet past, so it is not consumed.
    EXPECT_EQ (fe.candidateRings[0]->readCount, 0u);
    EXPECT_EQ (fe.current[0].period, 120 << 12);
    // The clarity still goes through the four-bit reduction: 3900 becomes 243 x 16 = 3888, even
    // with no blending.
    EXPECT_EQ (fe.current[0].clarity, (3900 >> 4) << 4);
}

// ---- Path search ----------------------------------------------------------------------------------------

TEST (AltPitchTrackerTest, JumpCostPiecesMeetAtTheThresholdAtEveryRate)
{
    for (const RateRow& row : allRates)
    {
        SCOPED_TRACE (row.rate);
        const TrackerPtr t = makeTracker (row.rate);
        const PitchTrackerPath& p = *t->path;
        // Turns the Q11 threshold into the Q15 octave distance that the cost function takes: 85 <<
        // 4 = 1360 at 48 kHz.
        const auto threshold = static_cast<uint32_t> (p.jumpThreshold) << 4;
        EXPECT_EQ (PitchTrackerJumpCost (p, 0), 0u);
        const uint32_t below = PitchTrackerJumpCost (p, threshold - 1u), at = PitchTrackerJumpCost (p, threshold);
        // Without the offset the steep piece would start 4.5 times higher; the constants' rounding leaves a
        // step of one to two percent.
        EXPECT_NEAR (static_cast<double> (at), static_cast<double> (below), 0.03 * below);
        // Together with the next line this shows the cost rising on both sides of the joint, so
        // that a larger jump is never the cheaper one there.
        EXPECT_LT (PitchTrackerJumpCost (p, threshold / 2), below);
        EXPECT_LT (at, PitchTrackerJumpCost (p, threshold + 64u));
        // Beyond the threshold every further Q15 unit costs the steep slope.
        EXPECT_NEAR (static_cast<double> (PitchTrackerJumpCost (p, 20000) - PitchTrackerJumpCost (p, 10000)),
                     10000.0 * p.jumpSlopeHigh / 1024.0 * 16.0, 32.0);
    }
}

TEST (AltPitchTrackerTest, TransitionCosts)
{
    const TrackerPtr t = makeTracker (48000);
    PitchTrackerPath& p = *t->path;
    BandCandidate cand[4] = { { 100 << 12, 4000, 1000, -1000 },
                              { 200 << 12, 4000, 1000, -1000 },
                              { 0, 0, 1000, -1000 },
                              { 101 << 12, 4000, 0, 0 } };
    // The arguments after the candidates are the current state, then the previous one, with 4 for
    // unvoiced. Previous band 1 has no period, so that no voiced transition can start from it.
    p.previous[0] = { 100 << 12, 4000, 1000, -1000 };
    p.previous[1] = { 0, 0, 0, 0 };
    p.previous[3] = { 101 << 12, 4000, 1000, -1000 };

    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 0, 0), 0u);                                // same period
    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 1, 0), PitchTrackerJumpCost (p, 32768));   // an octave
    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 0, 1), 0xFFFFFFFFu);                       // no previous period
    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 2, 0), 0xFFFFFFFFu);                       // no current period
    // One percent (17 cents): the distance is the log2 of the Q11 period ratio from 1.
    const uint32_t ratio = (100u << 23) / (101u << 12);
    // The ratio 100 / 101 in Q11 is truncated from 2027.7 to 2027, which moves the distance from
    // the ideal 470 to about 487. The tolerance of 40 below allows for that.
    const uint32_t small = PitchTrackerTransitionCost (p, cand, 3, 0);
    EXPECT_EQ (small, PitchTrackerJumpCost (p, 11u * 32768u - PitchTrackerLog2 (*p.log2Table, ratio)));
    EXPECT_NEAR (11.0 * 32768.0 - PitchTrackerLog2 (*p.log2Table, ratio), 32768.0 * std::log2 (1.01), 40.0);
    EXPECT_GT (small, 0u);

    // Voiced to unvoiced costs the current half range against the previous one, by offsetFactor.
    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 4, 0), 2000u * 2048u / 1001u * 1536u);
    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 4, 3), 0u);   // band 3 fell silent
    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 4, 4), 0u);
    // Unvoiced to voiced: onsetFactor rounds to 0 at every rate.
    EXPECT_EQ (PitchTrackerTransitionCost (p, cand, 0, 4), 0u);
}

namespace
{
// Period in whole decimated samples, so at 12000 Hz a value of 100 means 120 Hz. The default
// clarity of 4000 passes the limit of 3072, and the levels are far above the swing and silence
// limits, so the period alone decides.
BandCandidate voiced (int32_t periodSamples, int32_t clarity = 4000)
{
    return { periodSamples << 12, clarity, 20000, -20000 };
}
}   // namespace

TEST (AltPitchTrackerTest, PathTiesGoToTheLowestPredecessorAndState)
{
    // Bands 1 and 2 equally clear: the path keeps to band 1, and state 2's equal predecessors 1 and 2
    // resolve to 1.
    const TrackerPtr t = makeTracker (48000, 60.0, 1000.0, 1);
    PitchTrackerPath& p = *t->path;
    // Has levels but no period: the band is impossible as a voiced state without looking silent.
    const BandCandidate none { 0, 0, 20000, -20000 };
    const BandCandidate same[4] = { none, voiced (100), voiced (100), none };
    // Two steps are needed: the first leaves bands 1 and 2 at equal cost, and only the second has
    // them as competing predecessors.
    PitchTrackerPathStep (p, same);
    PitchTrackerPathStep (p, same);
    EXPECT_EQ (p.cost[1], 0u);
    EXPECT_EQ (p.cost[2], 0u);
    // The count has already advanced past the row just written, hence the minus one. The history
    // is a flat array, so a row starts at its number times five.
    const PitchTrackerHistoryEntry* row =
        p.history + ((p.historyCount - 1u) & static_cast<uint32_t> (p.historyMask)) * 5u;
    EXPECT_EQ (row[1].back, 1);
    EXPECT_EQ (row[2].back, 1);
    EXPECT_EQ (row[0].back, 4);   // impossible states name the unvoiced one
    EXPECT_EQ (p.cost[0], 0xFFFFFFFFu);

    // Different periods at equal cost: the estimate is band 1's.
    const TrackerPtr u = makeTracker (48000, 60.0, 1000.0, 1);
    const BandCandidate apart[4] = { none, voiced (100), voiced (50), none };
    PitchTrackerPathStep (*u->path, apart);
    PitchTrackerPathStep (*u->path, apart);
    // With a lag of 1 the third step reports an earlier decision. Band 1 gives 12000 / 100 = 120
    // Hz; a tie resolved to band 2 would give 240.
    EXPECT_EQ (PitchTrackerPathStep (*u->path, apart), 120.0);
}

TEST (AltPitchTrackerTest, PathPublishesTheDecisionLagStepsLate)
{
    const TrackerPtr t = makeTracker (48000, 60.0, 1000.0, 4);
    PitchTrackerPath& p = *t->path;
    const BandCandidate none { 0, 0, 20000, -20000 };
    std::vector<double> f0;
    // The period changes at step 10 from 100 to 96 samples, from 120 Hz to 125 Hz. With a lag of 4
    // the change shows at step 14, and the first four steps have no decision to report, so they
    // return 0.
    for (int step = 0; step < 20; ++step)
    {
        const BandCandidate cand[4] = { none, voiced (step < 10 ? 100 : 96), none, none };
        f0.push_back (PitchTrackerPathStep (p, cand));
    }
    for (int step = 0; step < 4; ++step)
        EXPECT_EQ (f0[step], 0.0) << step;
    for (int step = 4; step < 14; ++step)
        EXPECT_EQ (f0[step], 120.0) << step;
    for (int step = 14; step < 20; ++step)
        EXPECT_EQ (f0[step], 125.0) << step;
}

TEST (AltPitchTrackerTest, UnclearOrQuietOrOutOfRangeBandsAreImpossible)
{
    struct Case
    {
        BandCandidate band;
        bool possible;
    } cases[] = {
        { voiced (100), true },
        { voiced (100, 3072), true },
        { voiced (100, 3071), false },                 // clarity below 0.75
        { { 12 << 12, 4000, 20000, -20000 }, true },   // 1000 Hz
        { { (12 << 12) - 1, 4000, 20000, -20000 }, false },
        { { 200 << 12, 4000, 20000, -20000 }, true },   // 60 Hz
        { { (200 << 12) + 1, 4000, 20000, -20000 }, false },
        { { 100 << 12, 4000, 52, -52 }, true },   // half range at the least swing
        { { 100 << 12, 4000, 51, -52 }, false },
    };
    // A new tracker for each case, since costs carry over from step to step. The other bands are
    // empty, so band 0's cost alone tells the outcome. Levels of 51 and -52 give a half range of
    // 103 / 2 = 51, one below the least swing of 52.
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.band.period << " " << c.band.clarity << " " << c.band.peak);
        const TrackerPtr t = makeTracker (48000, 60.0, 1000.0, 1);
        const BandCandidate cand[4] = { c.band, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } };
        PitchTrackerPathStep (*t->path, cand);
        EXPECT_EQ (t->path->cost[0] != 0xFFFFFFFFu, c.possible);
    }
}

// ---- Whole tracker --------------------------------------------------------------------------------------

TEST (AltPitchTrackerTest, TracksSinesWithinOneCentAtEveryRate)
{
    for (const RateRow& row : allRates)
        for (double f : { 82.0, 196.0, 523.0 })
        {
            SCOPED_TRACE (testing::Message() << row.rate << " Hz, " << f << " Hz sine");
            const TrackerPtr t = makeTracker (row.rate);
            // At 48 kHz this is 1492 + 2400 = 3892, after which the filters and the path no longer
            // carry traces of the start.
            const int64_t settled = t->publishCountdown + row.rate / 20;   // the delay and 50 ms
            const double w = 2.0 * M_PI * f / row.rate;
            const auto published = track (*t, row.rate * 6 / 10, [&] (int64_t i) { return 0.3 * std::sin (w * i); });
            int checked = 0;
            for (const Published& e : published)
                if (e.index >= settled)
                {
                    // Must come before the cents check, because the logarithm of a zero estimate
                    // is minus infinity.
                    ASSERT_GT (e.f0, 0.0) << e.index;
                    ASSERT_LE (std::fabs (cents (e.f0, f)), 1.0) << e.index << " " << e.f0;
                    ++checked;
                }
            // Guards against passing with nothing checked. At 48 kHz about 519 estimates fall
            // between sample 3892 and the end at 28800.
            EXPECT_GT (checked, 400);
        }
}

TEST (AltPitchTrackerTest, SilenceGivesZeroAndEstimatesComeEveryIntervalFromThePublishDelay)
{
    for (const RateRow& row : allRates)
    {
        SCOPED_TRACE (row.rate);
        const TrackerPtr t = makeTracker (row.rate);
        const int64_t first = t->publishCountdown;
        const int32_t interval = t->analysisInterval;
        // The extra sample is needed because indices start at 0: the last of the 51 estimates
        // falls on index first + 50 x interval, which is the final sample fed.
        const auto published = track (*t, first + 50 * interval + 1, [] (int64_t) { return 0.0; });
        ASSERT_EQ (published.size(), 51u);
        for (size_t k = 0; k < published.size(); ++k)
        {
            EXPECT_EQ (published[k].index, first + static_cast<int64_t> (k) * interval);
            EXPECT_EQ (published[k].f0, 0.0);
        }
    }
    // A tone publishes on the same schedule.
    const TrackerPtr t = makeTracker (48000);
    // 1493 samples end exactly on index 1492, the first one that publishes, so a schedule late by
    // one sample would leave the list empty.
    const auto published =
        track (*t, 1493, [] (int64_t i) { return 0.3 * std::sin (2.0 * M_PI * 196.0 * i / 48000.0); });
    ASSERT_EQ (published.size(), 1u);
    EXPECT_EQ (published[0].index, 1492);
}

TEST (AltPitchTrackerTest, ToneEndsWithinTheDelayAfterItStops)
{
    const TrackerPtr t = makeTracker (48000);
    const int64_t end = 48000 * 3 / 10, delay = t->publishCountdown;
    const auto published =
        track (*t, 48000 * 6 / 10,
               [&] (int64_t i) { return i < end ? 0.3 * std::sin (2.0 * M_PI * 196.0 * i / 48000.0) : 0.0; });
    int64_t lastVoiced = -1;
    for (const Published& e : published)
        if (e.f0 > 0.0)
            lastVoiced = e.index;
    // Estimates describe the past, so voiced ones must still appear after the tone has stopped.
    // The upper bound below is 14400 + 1492 + (60 << 2) + 96 = 16228, with two intervals of slack.
    EXPECT_GT (lastVoiced, end);
    // The held candidates go stale maxGap decimated samples after the last one, then the lag runs out.
    EXPECT_LE (lastVoiced, end + delay + (t->frontEnd->maxGap << t->frontEnd->shift) + 2 * 48);
    EXPECT_EQ (published.back().f0, 0.0);
}

TEST (AltPitchTrackerTest, FullScaleAndExtremeInputStaysDefined)
{
    // Full-scale square waves and alternating extremes drive the wrapping arithmetic to its limits; the
    // tracker must keep publishing and never report a frequency outside its bounds.
    for (const RateRow& row : allRates)
    {
        SCOPED_TRACE (row.rate);
        const TrackerPtr t = makeTracker (row.rate);
        // The polarity changes every 37 samples, which at 48 kHz is a square wave of about 649 Hz,
        // inside the search range. The alternating signal that follows lies at half the input rate
        // and meets a tracker still full of the square wave.
        const auto square = track (*t, row.rate / 4, [&] (int64_t i) { return (i / 37) % 2 == 0 ? 1.0 : -1.0; });
        const auto alternating = track (*t, row.rate / 4, [] (int64_t i) { return i % 2 == 0 ? 1.0 : -1.0; });
        for (const auto* list : { &square, &alternating })
            for (const Published& e : *list)
                EXPECT_TRUE (e.f0 == 0.0 || (e.f0 >= 59.0 && e.f0 <= 1001.0)) << e.f0;
    }
}

TEST (AltPitchTrackerTest, StepAllocatesNothing)
{
    const TrackerPtr t = makeTracker (44100);
    double sum = 0.0;
    // Counting starts once the tracker exists, so the block it allocates is not included. No
    // container may be used in the loop, which is why it does not go through track.
    qotest::ScopedAllocationCount count;
    for (int i = 0; i < 10000; ++i)
        sum += AltPitchTrackerStep (*t, toSample (0.3 * std::sin (0.03 * i))).f0;
    EXPECT_EQ (count.allocations(), 0u);
    // Shows that the loop reached voiced estimates: 0.03 radians a sample at 44100 Hz is about 211
    // Hz. Otherwise the count would cover only the silent path.
    EXPECT_GT (sum, 0.0);
}

}   // namespace altPitchTrackerTest
