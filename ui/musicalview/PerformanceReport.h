#pragma once
// The musical view's measure of its own drawing: the frame-time rings and the figures made from them about once
// a second (average and worst frame build time, spread of the frame intervals), the named report those figures
// are shown in, its overlay text laid out in the frame, and its plain-text copy.
#include "ui/musicalview/FrameBuilder.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace QO::MusicalView
{
struct ReportItem
{
    std::string key, value;
};

struct ReportSection
{
    std::string name;
    std::vector<ReportItem> items;
};

/** Named sections of key and value texts, guarded for the render thread and the message thread. */
class PerformanceReport
{
public:
    /** Appends the item to the named section (made when missing) unless the section has that key already. */
    void addReportItem (const std::string& section, const std::string& key, double value);
    /** Replaces the value of an existing item; nothing when the section or the key is missing. */
    void setReportItem (const std::string& section, const std::string& key, double value);

    /** The report as text: "[name]" lines and item lines whose values end in one column, cut at 1,023
        characters; empty for an empty report. */
    std::string copyText() const;

    /** Lays the report out as the overlay: section titles from x = 120, item lines ending at a common right
        edge, the block growing upwards from about 20 pixels above the bottom edge. */
    void layoutOverlay (FrameBuilder& frame) const;

    std::vector<ReportSection> sections() const;

    /** A number in fixed notation with three decimals ("16.667"). */
    static std::string format (double value);

private:
    mutable std::mutex reportLock;
    std::vector<ReportSection> reportSections;
};

/** The frame bookkeeping and the figures made from it. Render thread only. */
struct FrameStatistics
{
    static constexpr uint32_t ringSize = 1024;

    uint32_t frameCounter = 0;
    std::array<uint64_t, ringSize> frameStartTicks {};
    std::array<double, ringSize> renderTimeMs {};
    uint32_t reportWindowStart = 0;
    double averageRenderMs = 0.0, worstRenderMs = 0.0, frameIntervalStdMs = 0.0;

    /** Makes the figures of the frames since the window's start when the window is new (start 0), spans more
        than a second or is about to outgrow the rings, and starts the next window at the current frame. Answers
        whether the figures were made. */
    bool update (int64_t ticksPerSecond);

    /** Writes the three figures into the report's rows. */
    void publish (PerformanceReport& report) const;
    /** Adds the three rows with the current figures (kept when the rows exist). */
    void registerRows (PerformanceReport& report) const;
};
}   // namespace QO::MusicalView
