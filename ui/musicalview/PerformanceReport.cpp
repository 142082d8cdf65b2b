/*
 * Turns the drawing times of recent frames into three figures and keeps them as formatted text in
 * named sections. FrameStatistics::update reads the rings and answers true when it has made new
 * figures; publish then writes them into the report. registerRows has to come first, since publish
 * only changes rows that exist. One mutex guards the section list, while the statistics carry no
 * lock and belong to a single thread.
 */
#include "ui/musicalview/PerformanceReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace QO::MusicalView
{
namespace
{
// registerRows and publish find rows by exact text, so both use these names; a second spelling
// would make publish change nothing.
const char* const loadSection = "absolute load";
const char* const smoothnessSection = "smoothness";
const char* const averageKey = "Average Value (ms)";
const char* const worstKey = "Worst Value (ms)";
const char* const deviationKey = "Standard Deviation (ms)";
}   // namespace

std::string PerformanceReport::format (double value)
{
    // A very large number is cut to 63 characters.
    char text[64];
    std::snprintf (text, sizeof (text), "%.3f", value);
    return text;
}

void PerformanceReport::addReportItem (const std::string& section, const std::string& key, double value)
{
    const std::lock_guard<std::mutex> lock (reportLock);
    for (auto& s : reportSections)
        if (s.name == section)
        {
            // A key already present keeps its value, so registering twice does not reset a figure.
            for (const auto& item : s.items)
                if (item.key == key)
                    return;
            s.items.push_back ({ key, format (value) });
            return;
        }
    reportSections.push_back ({ section, { { key, format (value) } } });
}

void PerformanceReport::setReportItem (const std::string& section, const std::string& key, double value)
{
    const std::lock_guard<std::mutex> lock (reportLock);
    for (auto& s : reportSections)
        if (s.name == section)
            for (auto& item : s.items)
                if (item.key == key)
                {
                    item.value = format (value);
                    return;
                }
}

std::vector<ReportSection> PerformanceReport::sections() const
{
    // The caller gets a copy made under the lock and can walk it while another thread changes the
    // report.
    const std::lock_guard<std::mutex> lock (reportLock);
    return reportSections;
}

std::string PerformanceReport::copyText() const
{
    const std::lock_guard<std::mutex> lock (reportLock);
    size_t m = 0;
    // The longest key and value together set the column, so the padding below cannot underflow.
    // With 5-character values "Standard Deviation (ms)" makes m 28, and "Average Value (ms)" gets
    // 5 extra spaces.
    for (const auto& s : reportSections)
        for (const auto& item : s.items)
            m = std::max (m, item.key.size() + item.value.size());
    std::string text;
    for (const auto& s : reportSections)
    {
        text += "[" + s.name + "]\n";
        for (const auto& item : s.items)
            text += "   " + std::string (m - item.key.size() - item.value.size(), ' ') + item.key + ": " + item.value
                  + "\n";
    }
    if (text.size() > 1023)
        text.resize (1023);
    return text;
}

void PerformanceReport::layoutOverlay (FrameBuilder& frame) const
{
    // The mutex is not recursive, so nothing called on the frame or atlas here may call back into
    // this report.
    const std::lock_guard<std::mutex> lock (reportLock);
    const auto& atlas = frame.atlasInUse();
    char text[512];
    float y = 20.0f, maxWidth = 0.0f;
    // This pass adds up the steps the second pass takes down, so y ends at 20 again. Sections of
    // two items and one item start at 20 + 50 + 60 = 130, and the last item lands at 45.
    for (const auto& s : reportSections)
    {
        y += 25.0f;
        for (const auto& item : s.items)
        {
            y += 20.0f;
            std::snprintf (text, sizeof (text), "   %s: %s", item.key.c_str(), item.value.c_str());
            maxWidth = std::max (maxWidth, atlas.textWidth (text, 20.0f));
        }
    }
    const float right = maxWidth + 120.0f;
    for (const auto& s : reportSections)
    {
        std::snprintf (text, sizeof (text), "[%s]", s.name.c_str());
        frame.addText (Element::overlay, text, 20.0f, 120.0f, y);
        y -= 20.0f;
        for (const auto& item : s.items)
        {
            std::snprintf (text, sizeof (text), "%s: %s", item.key.c_str(), item.value.c_str());
            frame.addText (Element::overlay, text, 20.0f, right - atlas.textWidth (text, 20.0f), y);
            y -= 20.0f;
        }
        y -= 5.0f;
    }
}

bool FrameStatistics::update (int64_t ticksPerSecond)
{
    const uint32_t c = frameCounter;
    uint32_t w = reportWindowStart;
    const auto t = [this] (uint32_t i) { return frameStartTicks[i % ringSize]; };
    const auto r = [this] (uint32_t i) { return renderTimeMs[i % ringSize]; };
    // The rings hold the last 1,024 frames; a window's intervals reach one frame before its start.
    const bool outgrown = w != 0 && c >= w && c - w > ringSize - 2;
    // Frame w - 1 must still hold its slot: at a distance of 1,022 the frames w - 1 to c fill
    // exactly 1,024 slots, and one more would make the oldest share a slot with c.
    if (outgrown)
        w = c - (ringSize - 2);
    // The tick difference is unsigned, so it is taken only after c < w has been ruled out.
    const bool due = w == 0 || outgrown || c < w || (double) (t (c) - t (w)) > (double) ticksPerSecond;
    if (! due)
        return false;

    // Both ends count. With c one below w this wraps to 0, which the average's division checks
    // for.
    const uint32_t n = c - w + 1;
    double sum = 0.0, largest = 0.0;
    // Leaving on equality ends the loop even when c is the largest uint32_t, where i <= c would
    // always hold.
    if (c >= w)
        for (uint32_t i = w;; ++i)
        {
            sum += r (i);
            largest = std::max (largest, r (i));
            if (i == c)
                break;
        }
    frameIntervalStdMs = 0.0;
    // Frame 0 has no frame before it, so a window starting there reports a spread of 0.
    if (w != 0 && c >= w)
    {
        const double msPerTick = 1000.0 / (double) ticksPerSecond;
        const auto interval = [&] (uint32_t i) { return (double) (t (i) - t (i - 1)) * msPerTick; };
        double mean = 0.0;
        for (uint32_t i = w;; ++i)
        {
            mean += interval (i);
            if (i == c)
                break;
        }
        mean /= n;
        // Intervals of 16, 16 and 19 ms have mean 17 and variance (1 + 1 + 4) / 3 = 2, a spread of
        // 1.414 ms.
        double variance = 0.0;
        for (uint32_t i = w;; ++i)
        {
            variance += (interval (i) - mean) * (interval (i) - mean);
            if (i == c)
                break;
        }
        frameIntervalStdMs = std::sqrt (variance / n);
    }
    averageRenderMs = n != 0 ? sum / n : 0.0;
    worstRenderMs = largest;
    // Frame c closes this window and opens the next, so its time counts in both.
    reportWindowStart = c;
    return true;
}

void FrameStatistics::publish (PerformanceReport& report) const
{
    report.setReportItem (loadSection, averageKey, averageRenderMs);
    report.setReportItem (loadSection, worstKey, worstRenderMs);
    report.setReportItem (smoothnessSection, deviationKey, frameIntervalStdMs);
}

void FrameStatistics::registerRows (PerformanceReport& report) const
{
    report.addReportItem (loadSection, averageKey, averageRenderMs);
    report.addReportItem (loadSection, worstKey, worstRenderMs);
    report.addReportItem (smoothnessSection, deviationKey, frameIntervalStdMs);
}
}   // namespace QO::MusicalView
