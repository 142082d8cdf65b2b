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

    // The sung pitches and their margin across the free rows.
    constexpr double margin = 150.0;
    const double span = std::max (minimumCents, hi - lo + 2.0 * margin);
    const int freeRows =
        std::max (1, juce::jlimit (0, viewHeight, rows.getEnd()) - juce::jlimit (0, viewHeight, rows.getStart()));
    const double limitSpan = pitchLimitHigh - pitchLimitLow;
    const double centsPerRow = std::min (span / freeRows, limitSpan / viewHeight);
    const double height = centsPerRow * viewHeight;
    const double centreRow =
        0.5 * (juce::jlimit (0, viewHeight, rows.getStart()) + juce::jlimit (0, viewHeight, rows.getEnd()));
    double top = 0.5 * (lo + hi) + centreRow * centsPerRow;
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
