// The musical view's window arithmetic: the buttons' zoom, the wheel's actions, zoom and scroll, the range
// reset's limits and windows, a song's first view, the follow row and the platform's notch.
#include "ui/musicalview/ViewNavigation.h"
#include "ui/musicalview/platform/WheelNotches.h"
#include "engine/records/PreComputeData.h"
#include "sequence/QOSequenceData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace MV = QO::MusicalView;
using R = juce::Range<double>;

DornNote note (float pitch, bool rest = false)
{
    DornNote n {};
    n.start = 0.0;
    n.end = 1.0;
    n.pitch = pitch;
    n.restFlag = rest ? 1 : 0;
    return n;
}

MusicalViewData withNotes (std::vector<DornNote> notes)
{
    MusicalViewData d;
    d.notes = std::make_shared<const std::vector<DornNote>> (std::move (notes));
    return d;
}
}   // namespace

TEST (ViewNavigation, ButtonZoomKeepsTheCentreAndStopsAtTheMinimum)
{
    const double r2 = std::sqrt (2.0);
    struct Case
    {
        R visible;
        double factor, minimum, expectedSize;
    };
    const Case cases[] = {
        { { 0.0, 10.0 }, 1.0 / r2, MV::minimumSeconds, 7.0710678 },
        { { 0.0, 10.0 / r2 }, 1.0 / r2, MV::minimumSeconds, 5.0 },
        { { 3.0, 4.2 }, 1.0 / r2, MV::minimumSeconds, 1.0 },   // not 0.85
        { { 0.0, 0.5 }, r2, MV::minimumSeconds, 1.0 },          // a window below the minimum grows to it
        { { -1800.0, 1800.0 }, r2, MV::minimumCents, 5091.1688 },
        { { -3000.0, 3000.0 }, r2, MV::minimumCents, 8485.2814 },   // the bar limits this to its 8400 cents
        { { 0.0, 400.0 }, 1.0 / r2, MV::minimumCents, 300.0 },
    };
    for (const auto& c : cases)
    {
        const auto zoomed = MV::zoomAboutCentre (c.visible, c.factor, c.minimum);
        EXPECT_NEAR (zoomed.getLength(), c.expectedSize, 1.0e-4) << c.visible.getStart() << ".." << c.visible.getEnd();
        EXPECT_NEAR ((zoomed.getStart() + zoomed.getEnd()) / 2.0, (c.visible.getStart() + c.visible.getEnd()) / 2.0, 1.0e-9);
    }
}

TEST (ViewNavigation, TheVerticalBarMirrorsThePitchWindow)
{
    const R limits { -4800.0, 3600.0 };
    EXPECT_EQ (MV::mirrored ({ -300.0, 1000.0 }, limits), R (-2200.0, -900.0));
    EXPECT_EQ (MV::mirrored (MV::mirrored ({ 12.5, 700.0 }, limits), limits), R (12.5, 700.0));
    EXPECT_EQ (MV::mirrored (limits, limits), limits);
}

TEST (ViewNavigation, ShiftAndAltAloneChooseTheWheelAction)
{
    EXPECT_EQ (MV::wheelActionFor (false, false), MV::WheelAction::zoomTime);
    EXPECT_EQ (MV::wheelActionFor (true, false), MV::WheelAction::scrollTime);
    EXPECT_EQ (MV::wheelActionFor (false, true), MV::WheelAction::zoomPitch);
    EXPECT_EQ (MV::wheelActionFor (true, true), MV::WheelAction::scrollPitch);
}

TEST (ViewNavigation, TheLargerDeltaDrivesTheWheelAndATieTakesDeltaY)
{
    EXPECT_FLOAT_EQ (MV::wheelDelta (0.5f, 0.1f), 0.5f);
    EXPECT_FLOAT_EQ (MV::wheelDelta (-0.5f, 0.2f), -0.5f);
    EXPECT_FLOAT_EQ (MV::wheelDelta (0.1f, -0.3f), -0.3f);
    EXPECT_FLOAT_EQ (MV::wheelDelta (0.2f, -0.2f), -0.2f);
    EXPECT_FLOAT_EQ (MV::wheelDelta (0.0f, 0.0f), 0.0f);
}

TEST (ViewNavigation, WheelZoomKeepsTheAnchorInPlaceAndHonoursTheMinimum)
{
    const float notch = 10.0f / 256.0f;
    struct Case
    {
        R visible;
        double anchor;
        float delta;
        double minimum, expectedSize;
    };
    const Case cases[] = {
        { { 0.0, 10.0 }, 5.0, notch, 1.0, 8.4375 },
        { { 0.0, 10.0 }, 2.0, -notch, 1.0, 11.5625 },
        { { 4.0, 6.0 }, 4.5, 0.25f, 1.0, 1.0 },        // from d = 0.25 on the minimum applies
        { { 4.0, 6.0 }, 4.5, 3.0f, 1.0, 1.0 },
        { { -1200.0, 1200.0 }, 0.0, 0.1875f, 300.0, 600.0 },
        { { -200.0, 200.0 }, 100.0, 0.1f, 300.0, 300.0 },
    };
    for (const auto& c : cases)
    {
        const auto zoomed = MV::wheelZoom (c.visible, c.anchor, c.delta, c.minimum);
        EXPECT_NEAR (zoomed.getLength(), c.expectedSize, 1.0e-9) << c.delta;
        // The anchor's relative place in the window is kept (windows of at least one unit).
        const double before = (c.anchor - c.visible.getStart()) / c.visible.getLength();
        const double after = (c.anchor - zoomed.getStart()) / zoomed.getLength();
        EXPECT_NEAR (after, before, 1.0e-9) << c.delta;
    }
    // Below one unit the window's own size no longer scales the anchor's offsets.
    const auto small = MV::wheelZoom ({ 0.0, 0.5 }, 0.25, -0.25f, 1.0);
    EXPECT_NEAR (small.getStart(), 0.25 - 1.0 * 0.25 / 1.0, 1.0e-12);
    EXPECT_NEAR (small.getEnd(), 0.25 + 1.0 * 0.25 / 1.0, 1.0e-12);
}

TEST (ViewNavigation, ThePointerAnchorIsThePositionUnderThePointer)
{
    EXPECT_NEAR (MV::pointerAnchor (480.0f, 960.0f, { 2.0, 12.0 }), 7.0, 1.0e-5);
    EXPECT_NEAR (MV::pointerAnchor (0.0f, 500.0f, { -2200.0, -900.0 }), -2200.0, 1.0e-3);
    EXPECT_NEAR (MV::pointerAnchor (100.0f, 0.0f, { 1.0, 2.0 }), 1.0, 0.0);
}

TEST (ViewNavigation, WheelScrollMovesByItsRateInWindows)
{
    const float notch = 10.0f / 256.0f;
    const auto later = MV::wheelScroll ({ 10.0, 14.0 }, notch, MV::timeScrollRate);
    EXPECT_NEAR (later.getStart(), 10.0 + 6.0 * notch * 4.0, 1.0e-9);
    EXPECT_NEAR (later.getLength(), 4.0, 1.0e-9);
    const auto lower = MV::wheelScroll ({ -2200.0, -900.0 }, -notch, MV::pitchScrollRate);
    EXPECT_NEAR (lower.getStart(), -2200.0 - notch * 1300.0, 1.0e-9);
    EXPECT_NEAR (lower.getLength(), 1300.0, 1.0e-9);
}

TEST (ViewNavigation, TheResetDerivesLimitsAndWindowsFromTheData)
{
    struct Case
    {
        const char* name;
        MusicalViewData data;
        R time, pitchWindow;
    };
    std::vector<Case> cases;
    cases.push_back ({ "no data", MusicalViewData {}, { 0.0, 1.0 }, { -4800.0, 3600.0 } });
    cases.push_back ({ "notes 0..700", withNotes ({ note (200.0f), note (0.0f), note (-3000.0f, true), note (700.0f) }),
                       { 0.0, 1.0 }, { -300.0, 1000.0 } });
    cases.push_back ({ "rests only", withNotes ({ note (0.0f, true), note (500.0f, true) }), { 0.0, 1.0 }, { -4800.0, 3600.0 } });
    cases.push_back ({ "empty notes", withNotes ({}), { 0.0, 1.0 }, { -4800.0, 3600.0 } });
    MusicalViewData frames;
    frames.frameInfos = std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>> (2000);
    cases.push_back ({ "2000 records", frames, { 0.0, 10.0 }, { -4800.0, 3600.0 } });
    MusicalViewData noFrames;
    noFrames.frameInfos = std::make_shared<const std::vector<RozovAR::View::RozovARFrameInfo>>();
    cases.push_back ({ "empty records", noFrames, { 0.0, 1.0 }, { -4800.0, 3600.0 } });

    for (const auto& c : cases)
    {
        const auto r = MV::resetRangesFor (c.data);
        EXPECT_EQ (r.horizontalLimits, c.time) << c.name;
        EXPECT_EQ (r.horizontalVisible, c.time) << c.name;
        EXPECT_EQ (r.verticalLimits, R (-4800.0, 3600.0)) << c.name;
        EXPECT_EQ (r.pitchWindow, c.pitchWindow) << c.name;
        EXPECT_EQ (r.verticalVisible, MV::mirrored (c.pitchWindow, r.verticalLimits)) << c.name;
    }
}

TEST (ViewNavigation, TheFollowRowIsInTheLargerBandBesideTheController)
{
    struct Case
    {
        int y, height, viewHeight;
        float expected;
    };
    const Case cases[] = {
        { 300, 100, 500, 150.0f },   // more room above: the middle of 0..300
        { 40, 320, 500, 430.0f },    // more room below: the middle of 360..500
        { 100, 100, 300, 250.0f },   // a tie goes below
        { 0, 320, 100, 0.0f },       // the controller covers the view: the top edge
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (MV::verticalFollowOffsetFor (c.y, c.height, c.viewHeight), c.expected) << c.y;
}

TEST (ViewNavigation, AnXNotchBecomesOneViewNotch)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 50.0f / 256.0f;
    wheel.deltaX = -50.0f / 256.0f;
    const auto scaled = MV::Platform::normaliseWheel (wheel);
    EXPECT_FLOAT_EQ (scaled.deltaY, 10.0f / 256.0f);
    EXPECT_FLOAT_EQ (scaled.deltaX, -10.0f / 256.0f);
    // One notch zooms time by 0.84 or 1.16 and scrolls it by about a quarter window.
    EXPECT_NEAR (MV::wheelZoom ({ 0.0, 10.0 }, 5.0, scaled.deltaY, 1.0).getLength() / 10.0, 0.84375, 1.0e-6);
    EXPECT_NEAR (MV::wheelZoom ({ 0.0, 10.0 }, 5.0, -scaled.deltaY, 1.0).getLength() / 10.0, 1.15625, 1.0e-6);
    EXPECT_NEAR (MV::wheelScroll ({ 0.0, 10.0 }, scaled.deltaY, MV::timeScrollRate).getStart() / 10.0, 0.234375, 1.0e-6);
}

TEST (ViewNavigation, ASongsFirstViewShowsItsFirstNotesOverFourBarsOnTheFreeRows)
{
    const auto sung = [] (double start, float pitch, int numerator = 0, int denominator = 0)
    {
        DornNote n = note (pitch);
        n.start = start;
        n.end = start + 0.5;
        n.numerator = numerator;
        n.denominator = denominator;
        return n;
    };
    const auto tempo = [] (std::vector<QO::TempoEntry> entries)
    {
        auto sequence = std::make_shared<QO::QOSequenceData>();
        sequence->tempoList = std::move (entries);
        return std::shared_ptr<const QO::QOSequenceData> (sequence);
    };
    struct Case
    {
        const char* name;
        std::vector<DornNote> notes;
        std::shared_ptr<const QO::QOSequenceData> sequence;
        R time;
    };
    const Case cases[] = {
        // 90 beats a minute in 3/4: a bar is 2 s; a beat's lead before the first note at 1 s.
        { "3/4 at 90", { note (0.0f, true), sung (1.0, -1400.0f, 3, 4), sung (3.0, -700.0f, 3, 4) },
          tempo ({ { 0, 0.0, 90.0 } }), { 1.0 - 2.0 / 3.0, 1.0 - 2.0 / 3.0 + 8.0 } },
        // No metre and no tempo given: 4/4 at 120, from the song's start.
        { "nothing given", { sung (0.2, -1400.0f), sung (1.0, -700.0f) }, nullptr, { 0.0, 8.0 } },
        // The tempo in force at the first note: 60 from 5 s on.
        { "a tempo change before it", { sung (6.0, -1400.0f, 4, 4), sung (7.0, -700.0f, 4, 4) },
          tempo ({ { 0, 0.0, 120.0 }, { 9600, 5.0, 60.0 } }), { 5.0, 21.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MusicalViewData data;
        data.notes = std::make_shared<const std::vector<DornNote>> (c.notes);
        data.sequence = c.sequence;
        const auto window = MV::openingWindowFor (data, 500, { 360, 460 });
        ASSERT_TRUE (window.has_value());
        EXPECT_NEAR (window->time.getStart(), c.time.getStart(), 1e-9);
        EXPECT_NEAR (window->time.getEnd(), c.time.getEnd(), 1e-9);
        // The sung pitches with 150 cents either side fill rows 360..460: 10 cents a row over the whole view.
        const auto rowOf = [&] (double cents)
        { return (window->pitch.getEnd() - cents) / window->pitch.getLength() * 500.0; };
        EXPECT_NEAR (window->pitch.getLength(), 5000.0, 1e-6);
        EXPECT_NEAR (rowOf (-700.0 + 150.0), 360.0, 1e-6);
        EXPECT_NEAR (rowOf (-1400.0 - 150.0), 460.0, 1e-6);
    }

    // No sung note: nothing to open on.
    MusicalViewData rests;
    rests.notes = std::make_shared<const std::vector<DornNote>> (std::vector<DornNote> { note (0.0f, true) });
    EXPECT_FALSE (MV::openingWindowFor (rests, 500, { 360, 460 }).has_value());
    EXPECT_FALSE (MV::openingWindowFor (MusicalViewData {}, 500, { 360, 460 }).has_value());

    // Four octaves on 20 rows would need more than the scroll limits: the window is the limits' size at most and
    // stays inside them.
    MusicalViewData wide;
    wide.notes = std::make_shared<const std::vector<DornNote>> (
        std::vector<DornNote> { sung (0.0, -2400.0f), sung (1.0, 2400.0f) });
    const auto window = MV::openingWindowFor (wide, 500, { 400, 420 });
    ASSERT_TRUE (window.has_value());
    EXPECT_LE (window->pitch.getLength(), 8400.0 + 1e-6);
    EXPECT_GE (window->pitch.getStart(), -4800.0 - 1e-6);
    EXPECT_LE (window->pitch.getEnd(), 3600.0 + 1e-6);
}

TEST (ViewNavigation, ASongsFirstViewKeepsItsNotesOffThePanelNearTheViewsEdges)
{
    // C4 to G4 (the demo song's range) on the free rows above or below a panel. Near the view's edges the scroll
    // limits leave no room for the full margins, or for the notes at the scale the rows ask: the notes keep off
    // the panel's side and inside the view all the same.
    struct Case
    {
        const char* name;
        int viewHeight;
        juce::Range<int> rows;
        bool panelBelow;
        bool onTheRows;   // the notes fit on the free rows
    };
    const Case cases[] = {
        { "above, 94 rows", 500, { 36, 130 }, true, true },
        { "above, 70 rows", 500, { 36, 106 }, true, false },
        { "below, 60 rows", 500, { 400, 460 }, false, false },
        { "above in a tall view", 1080, { 36, 400 }, true, true },
    };
    MusicalViewData data;
    std::vector<DornNote> notes;
    for (const float pitch : { -900.0f, -700.0f, -500.0f, -400.0f, -200.0f })
    {
        auto n = note (pitch);
        n.start = (double) notes.size() * 0.6;
        n.end = n.start + 0.6;
        notes.push_back (n);
    }
    data.notes = std::make_shared<const std::vector<DornNote>> (notes);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto window = MV::openingWindowFor (data, c.viewHeight, c.rows);
        ASSERT_TRUE (window.has_value());
        EXPECT_GE (window->pitch.getStart(), MV::pitchLimitLow - 1e-6);
        EXPECT_LE (window->pitch.getEnd(), MV::pitchLimitHigh + 1e-6);
        const auto rowOf = [&] (double cents)
        { return (window->pitch.getEnd() - cents) / window->pitch.getLength() * c.viewHeight; };
        // The boxes of the highest and the lowest note (a semitone high).
        const double highest = rowOf (-200.0 + 50.0), lowest = rowOf (-900.0 - 50.0);
        if (c.panelBelow)
            EXPECT_LE (lowest, c.rows.getEnd() + 1e-6);
        else
            EXPECT_GE (highest, c.rows.getStart() - 1e-6);
        if (c.onTheRows)
        {
            EXPECT_GE (highest, c.rows.getStart() - 1e-6);
            EXPECT_LE (lowest, c.rows.getEnd() + 1e-6);
        }
        EXPECT_GE (highest, -1e-6);
        EXPECT_LE (lowest, c.viewHeight + 1e-6);
    }
}
