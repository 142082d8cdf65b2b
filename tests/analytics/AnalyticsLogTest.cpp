/*
 * Checks the analytics log on disk: when it is created, what header and lines it gets, how an old
 * log is shortened, and when it is deleted. The developer settings are set first, then the
 * analytics data is created, which opens the log; events logged after that append their lines, and
 * deleting the data closes the run. Each test works inside a ScopedAnalyticsState, so the log lies
 * in a temporary folder and the settings and data start afresh.
 */
#include "tests/analytics/AnalyticsTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace analyticsLogTest
{

namespace
{
void switchLog (bool enable, bool deleteOnShutdown)
{
    // Called before createData, so that the data finds the settings when it opens the log. For
    // example, (true, false) reads {"enable_analytics_log": true,
    // "enable_delete_analytics_log_file_on_shutdown": false}.
    DeveloperSettings::getInstance().readFromText (
        juce::String ("{\"enable_analytics_log\": ") + (enable ? "true" : "false")
        + ", \"enable_delete_analytics_log_file_on_shutdown\": " + (deleteOnShutdown ? "true" : "false") + "}");
}

MyAnalyticsData& createData()
{
    // The lock covers just the getInstance call; the reference stays valid until deleteInstance,
    // which the scope's reset also calls.
    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    return *MyAnalyticsData::getInstance();
}

juce::File logFile()
{
    return getUserAppDataFolder().getChildFile ("analytics_log.txt");
}

// The log's text after its header (the header ends with an empty line).
juce::String linesAfterHeader (const juce::String& log)
{
    // Takes the last empty line, so with several headers in the file only the newest run's lines
    // come back. Without an empty line the whole text is returned.
    return log.fromLastOccurrenceOf ("\r\n\r\n", false, false);
}
}   // namespace

TEST (AnalyticsLog, HeaderThenOneLinePerEventWithTheTimeInMilliseconds)
{
    qotest::ScopedAnalyticsState state;
    MyAnalytics::setClocksForTesting (&qotest::fixedWallClock, nullptr);
    switchLog (true, false);
    createData();

    // Seven types give five lines: 2 and 6 leave nothing in the log.
    for (int type = 0; type <= 6; ++type)
        MyAnalytics::logEvent (type, {});

    const auto text = logFile().loadFileAsString();
    const auto hostPath = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName();
    // The date after "Log started: " varies from run to run, so the comparison stops just before
    // it.
    EXPECT_TRUE (text.startsWith ("\r\n" + juce::String::repeatedString ("*", 58) + "\r\nHost Path: " + hostPath
                                  + "\r\nLog started: "))
        << text;
    EXPECT_EQ (linesAfterHeader (text),
               "1700000000123: startup event is set.\r\n"
               "1700000000123: shutdown event is set.\r\n"
               "1700000000123: synth_time event is set.\r\n"
               "1700000000123: smpl_voice_synth event is set.\r\n"
               "1700000000123: voice_load event is set.\r\n");
}

TEST (AnalyticsLog, SettingThreeOffWritesNothingAndSettingFourDeletesTheLogAtShutdown)
{
    struct Case
    {
        bool enable, deleteOnShutdown;
        bool fileWhileOpen, fileAfterShutdown;
    };
    const Case cases[] = {
        { false, false, false, false },
        { false, true, false, false },
        { true, false, true, true },
        { true, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.enable) + juce::String ((int) c.deleteOnShutdown));
        // Made anew for each case, so a log left by one case cannot be seen by the next.
        qotest::ScopedAnalyticsState state;
        switchLog (c.enable, c.deleteOnShutdown);
        createData();
        MyAnalytics::logEvent (AnalyticsEventType::startup);
        EXPECT_EQ (logFile().existsAsFile(), c.fileWhileOpen);
        // Deleted here and not left to the scope, because the scope's reset would come too late
        // for the check of the file after shutdown.
        MyAnalyticsData::deleteInstance();
        EXPECT_EQ (logFile().existsAsFile(), c.fileAfterShutdown);
    }
}

TEST (AnalyticsLog, EventsNeverBringTheDataIntoBeing)
{
    qotest::ScopedAnalyticsState state;
    switchLog (true, false);
    MyAnalytics::logEvent (AnalyticsEventType::voiceLoad, qotest::pairs ({ { "voice_load", "VB" } }));
    // Declared after the scope and so released before the scope's reset runs.
    std::lock_guard<std::recursive_mutex> lock (analyticsMutex());
    EXPECT_EQ (MyAnalyticsData::getInstanceWithoutCreating(), nullptr);
    EXPECT_FALSE (logFile().exists());
}

TEST (AnalyticsLog, ALongLogIsCutAtALineBreakBeforeTheNewHeader)
{
    qotest::ScopedAnalyticsState state;
    switchLog (true, false);

    // 200,000 bytes of numbered lines from earlier runs.
    std::string lines;
    // Each line is 32 bytes long, so 6250 of them make exactly 200000 and the last one is
    // complete.
    for (int i = 0; lines.size() < 200000; ++i)
        lines += "line " + std::to_string (1000000 + i) + " of an earlier run\r\n";
    const juce::String old (lines.substr (0, 200000));
    ASSERT_TRUE (getUserAppDataFolder().createDirectory());
    // The nullptr keeps the line breaks as they are, so the size on disk equals the length of the
    // text.
    ASSERT_TRUE (logFile().replaceWithText (old, false, false, nullptr));
    ASSERT_EQ (logFile().getSize(), 200000);

    createData();
    MyAnalytics::logEvent (AnalyticsEventType::startup);
    const auto text = logFile().loadFileAsString();
    const auto header = text.indexOf ("\r\n" + juce::String::repeatedString ("*", 58));
    ASSERT_GT (header, 0);
    EXPECT_LE (header, MyAnalyticsLogger::initialSizeLimit);
    const auto kept = text.substring (0, header);
    // The kept part is the old text's tail and starts at a line break.
    EXPECT_TRUE (old.endsWith (kept));
    // The cut may fall before either character of a "\r\n" pair.
    EXPECT_TRUE (kept.startsWithChar ('\r') || kept.startsWithChar ('\n'));
    // Moving the cut to a line break costs about one 32-byte line at most, so a margin of 100 is
    // ample.
    EXPECT_GT (kept.length(), MyAnalyticsLogger::initialSizeLimit - 100);
    EXPECT_TRUE (linesAfterHeader (text).endsWith ("startup event is set.\r\n"));
}

TEST (AnalyticsLog, ALaterDataOpensTheLogAgainWithANewHeader)
{
    qotest::ScopedAnalyticsState state;
    switchLog (true, false);
    createData();
    MyAnalytics::logEvent (AnalyticsEventType::startup);
    createData().openLogFile();   // a second processor: nothing new
    MyAnalyticsData::deleteInstance();
    createData();
    MyAnalytics::logEvent (AnalyticsEventType::shutdown);

    const auto text = logFile().loadFileAsString();
    const auto firstHeader = text.indexOf ("Log started: ");
    const auto secondHeader = text.indexOf (firstHeader + 1, "Log started: ");
    // A missing second header fails here too: secondHeader would be -1, the search would start at
    // 0 and find the first header again.
    EXPECT_EQ (text.indexOf (secondHeader + 1, "Log started: "), -1);   // two headers, no more
    EXPECT_TRUE (firstHeader < text.indexOf ("startup event is set.")
                 && text.indexOf ("startup event is set.") < secondHeader);
    EXPECT_TRUE (text.endsWith ("shutdown event is set.\r\n"));
}

}   // namespace analyticsLogTest
