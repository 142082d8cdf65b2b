#pragma once
// The arithmetic of the musical view's windows, apart from any component: the round buttons' zoom, the wheel's
// zoom and scroll, the limits and windows a range reset derives from the synthesis data, the mirror between the
// pitch window and the vertical scroll bar, and the row that vertical follow puts the followed pitch on. Time
// in seconds; pitch in cents relative to A4.
#include "ui/musicalview/MusicalViewData.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace QO::MusicalView
{
/** Smallest windows the zoom leaves. */
constexpr double minimumSeconds = 1.0;
constexpr double minimumCents = 300.0;
/** The vertical bar's limits, always. */
constexpr double pitchLimitLow = -4800.0, pitchLimitHigh = 3600.0;
/** Seconds per synthesis frame. */
constexpr float framePeriodSeconds = 0.005f;

/** The window for a bar's visible range after a button's zoom: the centre kept, the size times `factor`, at least
    `minimum`. */
juce::Range<double> zoomAboutCentre (juce::Range<double> visible, double factor, double minimum) noexcept;

/** The pitch window as the vertical bar shows it (high pitches at the top, where the bar starts), and back. */
juce::Range<double> mirrored (juce::Range<double> range, juce::Range<double> limits) noexcept;

/** The wheel's four actions, chosen by shift and alt alone. */
enum class WheelAction
{
    zoomTime,     // neither
    scrollTime,   // shift
    zoomPitch,    // alt
    scrollPitch   // shift and alt
};
WheelAction wheelActionFor (bool shift, bool alt) noexcept;

/** The wheel's delta: deltaX when it is larger in size than deltaY, else deltaY (on a tie too). */
float wheelDelta (float deltaX, float deltaY) noexcept;

/** The anchor of a zoom about the pointer: the position `pixel` of `extent` pixels in the window, in 32-bit
    floats. */
double pointerAnchor (float pixel, float extent, juce::Range<double> visible) noexcept;

/** A wheel zoom of a bar's window about `anchor`: a positive delta narrows it, never below `minimum`; the anchor
    keeps its relative place. */
juce::Range<double> wheelZoom (juce::Range<double> visible, double anchor, float delta, double minimum) noexcept;

/** A wheel scroll of a bar's window by `rate` × delta windows; the size is kept. Time scrolls at rate 6,
    pitch at 1. */
juce::Range<double> wheelScroll (juce::Range<double> visible, float delta, double rate) noexcept;
constexpr double timeScrollRate = 6.0, pitchScrollRate = 1.0;

/** What a range reset gives both bars: limits and visible ranges, the vertical one in the bar's (mirrored)
    coordinates. */
struct ResetRanges
{
    juce::Range<double> horizontalLimits, horizontalVisible;
    juce::Range<double> verticalLimits, verticalVisible;
    juce::Range<double> pitchWindow;   // the window the vertical visible range stands for
};
ResetRanges resetRangesFor (const MusicalViewData& data);

/** The windows a song's first view shows: time from a beat before its first sung note over `bars` bars of its
    opening tempo and metre (120 beats a minute in 4/4 where it gives none), and the pitches of all its sung notes,
    with a margin of a semitone and a half, on the pixel rows `rows` (from the top) of a view `viewHeight` rows
    high: the rows clear of the floating panel. Both within the scroll limits, the pitch window as large as the
    limits at most. Nothing when the data holds no sung note. */
struct OpeningWindow
{
    juce::Range<double> time, pitch;
};
std::optional<OpeningWindow> openingWindowFor (const MusicalViewData& data, int viewHeight, juce::Range<int> rows,
                                               int bars = 4);

/** The pixel row from the top at which vertical follow places the followed pitch: the middle of the larger free
    band above or below the controller (below on a tie). */
float verticalFollowOffsetFor (int controllerY, int controllerHeight, int viewHeight) noexcept;
}   // namespace QO::MusicalView
