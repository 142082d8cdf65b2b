// The performance report: adding and setting rows, the copy text, the figures made from the frame rings and
// the overlay's layout.
#include "ui/musicalview/PerformanceReport.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace MV = QO::MusicalView;

std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    size_t from = 0;
    for (size_t at; (at = text.find ('\n', from)) != std::string::npos; from = at + 1)
        result.push_back (text.substr (from, at - from));
    EXPECT_EQ (from, text.size()) << "the text ends in a line feed";
    return result;
}
}   // namespace

TEST (PerformanceReport, AddingKeepsTheFirstRowAndSettingChangesOnlyExistingOnes)
{
    MV::PerformanceReport report;
    EXPECT_EQ (report.copyText(), "");
    report.addReportItem ("s", "a", 1.0);
    report.addReportItem ("s", "a", 2.0);   // kept
    report.addReportItem ("t", "b", 16.6666);
    report.addReportItem ("s", "c", -0.0004);
    report.setReportItem ("t", "b", 3.14159);
    report.setReportItem ("t", "missing", 1.0);
    report.setReportItem ("missing", "b", 1.0);
    const auto sections = report.sections();
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].name, "s");
    ASSERT_EQ (sections[0].items.size(), 2u);
    EXPECT_EQ (sections[0].items[0].value, "1.000");
    EXPECT_EQ (sections[0].items[1].value, "-0.000");
    EXPECT_EQ (sections[1].items[0].value, "3.142");
    EXPECT_EQ (MV::PerformanceReport::format (16.6666), "16.667");
}

TEST (PerformanceReport, TheDefaultRowsCopyAsFiveLinesWithValuesInOneColumn)
{
    MV::PerformanceReport report;
    MV::FrameStatistics statistics;
    statistics.registerRows (report);
    statistics.averageRenderMs = 12.5;
    statistics.registerRows (report);   // a context made again adds nothing
    EXPECT_EQ (report.sections().size(), 2u);
    statistics.publish (report);
    const auto l = lines (report.copyText());
    ASSERT_EQ (l.size(), 5u);
    EXPECT_EQ (l[0], "[absolute load]");
    EXPECT_EQ (l[1], "       Average Value (ms): 12.500");
    EXPECT_EQ (l[2], "          Worst Value (ms): 0.000");
    EXPECT_EQ (l[3], "[smoothness]");
    EXPECT_EQ (l[4], "   Standard Deviation (ms): 0.000");
    EXPECT_EQ (l[1].size(), l[2].size());
    EXPECT_EQ (l[1].size(), l[4].size());
}

TEST (PerformanceReport, ALongReportIsCutAt1023Characters)
{
    MV::PerformanceReport report;
    const std::string key (300, 'k');
    for (int i = 0; i < 8; ++i)
        report.addReportItem ("section " + std::to_string (i), key, 1.0);
    const auto text = report.copyText();
    ASSERT_EQ (text.size(), 1023u);
    EXPECT_EQ (text.substr (0, 12), "[section 0]\n");
}

TEST (PerformanceReport, FiguresComeAtOnceThenOnlyAfterASecondOfFrames)
{
    constexpr int64_t ticksPerSecond = 1000000;
    MV::FrameStatistics s;
    uint64_t now = 5'000'000;
    // A frame every 10 ms taking 2 ms, every fourth every 20 ms taking 6 ms.
    const auto frame = [&] (uint64_t interval, double renderMs)
    {
        now += interval;
        s.frameStartTicks[s.frameCounter % 1024] = now;
        s.renderTimeMs[s.frameCounter % 1024] = renderMs;
        const bool made = s.update (ticksPerSecond);
        ++s.frameCounter;
        return made;
    };
    ASSERT_TRUE (frame (0, 4.0));   // the first frame (window start 0) sets the figures at once
    EXPECT_EQ (s.averageRenderMs, 4.0);
    EXPECT_EQ (s.worstRenderMs, 4.0);
    EXPECT_EQ (s.frameIntervalStdMs, 0.0);
    ASSERT_TRUE (frame (10000, 2.0));   // so does the second, whose window still starts at 0
    EXPECT_EQ (s.reportWindowStart, 1u);

    int made = 0;
    for (int i = 0; i < 100; ++i)
        made += frame (i % 4 == 3 ? 20000 : 10000, i % 4 == 3 ? 6.0 : 2.0) ? 1 : 0;
    // 100 frames of 12.5 ms on average: one window of a little more than a second.
    EXPECT_EQ (made, 1);
    EXPECT_EQ (s.worstRenderMs, 6.0);
    EXPECT_NEAR (s.averageRenderMs, 3.0, 0.1);
    EXPECT_NEAR (s.frameIntervalStdMs, std::sqrt (0.75 * 2.5 * 2.5 + 0.25 * 7.5 * 7.5), 0.3);
}

TEST (PerformanceReport, AFastCardsWindowSpansOnlyWhatTheRingsHold)
{
    // 3,000 frames within half a second: the window never reaches past the 1,024 frames the rings hold, so
    // every interval is one of this run's and the figures stay sound.
    constexpr int64_t ticksPerSecond = 1000000;
    MV::FrameStatistics s;
    uint64_t now = 1;
    int made = 0;
    for (int i = 0; i < 3000; ++i)
    {
        now += 150;
        s.frameStartTicks[s.frameCounter % 1024] = now;
        s.renderTimeMs[s.frameCounter % 1024] = 0.1;
        made += s.update (ticksPerSecond) ? 1 : 0;
        ++s.frameCounter;
        ASSERT_GE (s.frameIntervalStdMs, 0.0);
        ASSERT_LT (s.frameIntervalStdMs, 1e-6) << i;
        ASSERT_NEAR (s.averageRenderMs, 0.1, 1e-9);
    }
    EXPECT_GE (made, 3);
    EXPECT_LE (s.frameCounter - 1 - s.reportWindowStart, 1022u);
}

TEST (PerformanceReport, TheOverlayGrowsUpwardsFromNearTheBottom)
{
    MV::GlyphAtlas atlas;
    atlas.build (BinaryData::MPLUS1pMedium_ttf, (size_t) BinaryData::MPLUS1pMedium_ttfSize);
    MV::PerformanceReport report;
    MV::FrameStatistics {}.registerRows (report);
    MV::FrameBuilder frame (atlas);
    report.layoutOverlay (frame);
    ASSERT_EQ (frame.batches.size(), 5u);   // two titles, three rows
    // Measured height: 20 + 2 sections * 25 + 3 items * 20 = 130, the first title there at x 120.
    std::vector<MV::TexturedVertex> title;
    atlas.appendTextQuads ("[absolute load]", 20.0f, title);
    const auto& first = frame.batches[0];
    EXPECT_EQ (first.element, MV::Element::overlay);
    EXPECT_EQ (first.count, title.size());
    EXPECT_FLOAT_EQ (frame.textured[first.first].x, title[0].x + 120.0f);
    EXPECT_FLOAT_EQ (frame.textured[first.first].y, title[0].y + 130.0f);
    // Item lines end at one right edge: 120 + the widest "   key: value".
    const float right = 120.0f + atlas.textWidth ("   Standard Deviation (ms): 0.000", 20.0f);
    const float y[] = { 130.0f, 110.0f, 90.0f, 65.0f, 45.0f };
    const char* texts[] = { "[absolute load]", "Average Value (ms): 0.000", "Worst Value (ms): 0.000", "[smoothness]",
                            "Standard Deviation (ms): 0.000" };
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (texts[i]);
        std::vector<MV::TexturedVertex> alone;
        atlas.appendTextQuads (texts[i], 20.0f, alone);
        const float x = i == 0 || i == 3 ? 120.0f : right - atlas.textWidth (texts[i], 20.0f);
        EXPECT_EQ (frame.batches[i].count, alone.size());
        EXPECT_FLOAT_EQ (frame.textured[frame.batches[i].first].x, alone[0].x + x);
        EXPECT_FLOAT_EQ (frame.textured[frame.batches[i].first].y, alone[0].y + y[i]);
    }
}
