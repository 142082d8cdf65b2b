#include "ui/musicalview/ViewNavigation.h"

#include "engine/records/PreComputeData.h"
#include "sequence/QOSequenceData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QO::MusicalView
{
juce::Range<double> zoomAboutCentre (juce::Range<double> visible, double factor, double minimum) noexcept
{
    const double c = (visible.getStart() + visible.getEnd()) / 2.0;
    const double half = std::max (visible.getLength() * factor / 2.0, minimum / 2.0);
    return { c - half, c + half };
}

juce::Range<double> mirrored (juce::Range<double> range, juce::Range<double> limits) noexcept
{
    const double sum = limits.getStart() + limits.getEnd();
    return { sum - range.getEnd(), sum - range.getStart() };
}

WheelAction wheelActionFor (bool shift, bool alt) noexcept
{
    if (alt)
        return shift ? WheelAction::scrollPitch : WheelAction::zoomPitch;
    return shift ? WheelAction::scrollTime : WheelAction::zoomTime;
}

float wheelDelta (float deltaX, float deltaY) noexcept
{
    return std::abs (deltaY) < std::abs (deltaX) ? deltaX : deltaY;
}

double pointerAnchor (float pixel, float extent, juce::Range<double> visible) noexcept
{
    if (! (extent > 0.0f))
        return visible.getStart();
    const float s = (float) visible.getStart(), e = (float) visible.getEnd();
    return (double) (pixel * (e - s) / extent + s);
}

juce::Range<double> wheelZoom (juce::Range<double> visible, double anchor, float delta, double minimum) noexcept
{
    const double s = visible.getStart(), e = visible.getEnd(), size = e - s;
    const double newSize = std::max (size - 4.0 * (double) delta * size, minimum);
    const double d = std::max (1.0, size);
    return { anchor - newSize * (anchor - s) / d, anchor + newSize * (e - anchor) / d };
}

juce::Range<double> wheelScroll (juce::Range<double> visible, float delta, double rate) noexcept
{
    const double size = visible.getLength();
    const double centre = (visible.getStart() + visible.getEnd()) / 2.0 + rate * (double) delta * size;
    return { centre - size / 2.0, centre - size / 2.0 + size };
}

ResetRanges resetRangesFor (const MusicalViewData& data)
{
    ResetRanges r;
    if (data.frameInfos != nullptr && ! data.frameInfos->empty())
    {
        const float length = (float) data.frameInfos->size() * framePeriodSeconds;
        r.horizontalLimits = r.horizontalVisible = { 0.0, (double) length };
    }
    else
    {
        r.horizontalLimits = r.horizontalVisible = { 0.0, 1.0 };
    }

    r.verticalLimits = { pitchLimitLow, pitchLimitHigh };
    r.pitchWindow = r.verticalLimits;
    if (data.notes != nullptr)
    {
        float lo = std::numeric_limits<float>::max(), hi = std::numeric_limits<float>::lowest();
        bool any = false;
        for (const auto& note : *data.notes)
            if (note.restFlag == 0)
            {
                lo = std::min (lo, note.pitch);
                hi = std::max (hi, note.pitch);
                any = true;
            }
        if (any)
            r.pitchWindow = { (double) lo - 300.0, (double) hi + 300.0 };
    }
    r.verticalVisible = mirrored (r.pitchWindow, r.verticalLimits);
    return r;
}

std::optional<OpeningWindow> openingWindowFor (const MusicalViewData& data, int viewHeight, juce::Range<int> rows,
                                               int bars)
{
    if (data.notes == nullptr || viewHeight <= 0)
        return std::nullopt;
    const DornNote* first = nullptr;
    double lo = 0.0, hi = 0.0;
    for (const auto& note : *data.notes)
        if (note.restFlag == 0 && std::isfinite (note.start) && std::isfinite (note.pitch))
        {
            if (first == nullptr)
            {
                first = &note;
                lo = hi = note.pitch;
            }
            if (note.start < first->start)
                first = &note;
            lo = std::min (lo, (double) note.pitch);
            hi = std::max (hi, (double) note.pitch);
        }
    if (first == nullptr)
        return std::nullopt;

    // The tempo in force at the first note and its metre.
    double bpm = 120.0;
    if (data.sequence != nullptr)
        for (const auto& entry : data.sequence->tempoList)
            if (entry.seconds <= first->start && std::isfinite (entry.bpm) && entry.bpm > 0.0)
                bpm = entry.bpm;
    const bool metreGiven = first->numerator > 0 && first->denominator > 0;
    const double quarters = metreGiven ? 4.0 * first->numerator / first->denominator : 4.0;
    const double beat = 60.0 / bpm;
    const double start = std::max (0.0, first->start - beat);
    const double length = std::max (minimumSeconds, bars * quarters * beat);

    // The sung pitches and their margin across the free rows, as large as they fit there.
    constexpr double margin = 150.0;
    const int rowStart = juce::jlimit (0, viewHeight, rows.getStart());
    const int rowEnd = juce::jlimit (0, viewHeight, rows.getEnd());
    const int freeRows = std::max (1, rowEnd - rowStart);
    const double limitSpan = pitchLimitHigh - pitchLimitLow;

    // The window never leaves the scroll limits, so free rows near the view's top or bottom edge can hold the
    // notes only at a scale that leaves room for the pitches beyond them: the margin narrows (down to the notes'
    // own half height) until the notes fit inside the free rows with the window inside the limits.
    constexpr double halfNote = 50.0;
    for (const double m : { margin, 100.0, halfNote })
    {
        const double low = lo - m, high = hi + m;
        const double centsPerRow = std::max (minimumCents, high - low) / freeRows;
        // The window's top edge: the notes inside the rows, and the window inside the limits.
        const double topLow = std::max (high + rowStart * centsPerRow, pitchLimitLow + viewHeight * centsPerRow);
        const double topHigh = std::min (low + rowEnd * centsPerRow, pitchLimitHigh);
        if (centsPerRow * viewHeight > limitSpan || topLow > topHigh + 1.0e-9)
            continue;
        const double centred = 0.5 * (lo + hi) + 0.5 * (rowStart + rowEnd) * centsPerRow;
        const double top = juce::jlimit (topLow, std::max (topLow, topHigh), centred);
        return OpeningWindow { { start, start + length }, { top - centsPerRow * viewHeight, top } };
    }

    // No scale fits them there: they fill the free rows as far as the limits allow, and what does not fit runs
    // towards the nearer edge of the view, away from what stands beyond the rows' other end (the panel).
    const double low = lo - halfNote, high = hi + halfNote;
    const double cap = limitSpan / viewHeight;
    const double fill = std::min (cap, std::max (minimumCents, high - low) / freeRows);
    const bool upwards = rowStart <= viewHeight - rowEnd;
    double centsPerRow = fill;
    if (upwards && viewHeight > rowEnd)
        centsPerRow = std::min (fill, (low - pitchLimitLow) / (viewHeight - rowEnd));
    else if (! upwards && rowStart > 0)
        centsPerRow = std::min (fill, (pitchLimitHigh - high) / rowStart);
    if (! (centsPerRow > 0.0))
        centsPerRow = fill;
    const double height = centsPerRow * viewHeight;
    double top = upwards ? std::min (low + rowEnd * centsPerRow, high) : high + rowStart * centsPerRow;
    top = std::min (pitchLimitHigh, std::max (pitchLimitLow + height, top));
    return OpeningWindow { { start, start + length }, { top - height, top } };
}

float verticalFollowOffsetFor (int controllerY, int controllerHeight, int viewHeight) noexcept
{
    const int above = controllerY;
    const int below = viewHeight - (controllerY + controllerHeight);
    if (below >= above)
        return (float) (controllerY + controllerHeight) + 0.5f * (float) below;
    return 0.5f * (float) controllerY;
}
}   // namespace QO::MusicalView
