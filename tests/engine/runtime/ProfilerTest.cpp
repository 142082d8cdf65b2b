// The profiler's report text, its recording switch, its window and its editor's layout.
#include "engine/RozovAREngine.h"
#include "engine/runtime/Profiler.h"
#include "tests/engine/support/FakeFrontend.h"
#include "tests/engine/support/SynthDouble.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace profilerTest
{

using namespace enginetest;
using Profiler = RozovAREngine::Profiler;

namespace
{
// Checks the profiler at three levels: the report text built from hand-filled histories, the
// recording that a live engine feeds, and the geometry of the editor. The report tests call
// makeReport directly and compare whole strings, so they need no engine, window or message loop.
// The recording test runs an engine on a fake frontend and a synthesizer double, and its steps
// build on each other: show the window, record, close and reopen, clear, stop. In the expected
// texts, 71 dashes set off the sections and 35 dashes open each entry.
const juce::String dashes71 = juce::String::repeatedString ("-", 71);
const juce::String dashes35 = juce::String::repeatedString ("-", 35);
}   // namespace

// Both section headings are printed even with nothing to list; only the 35-dash entry blocks are
// absent.
TEST (Profiler, EmptyReport)
{
    Profiler::History h;
    EXPECT_EQ (Profiler::makeReport (h),
               "Is alive: 0\r\nNum queued job: 0\r\nLatency samples: 0\r\n" + dashes71
                   + "\r\nBuild job id history: \r\n" + dashes71 + "\r\nBuild source history: \r\n");
}

TEST (Profiler, ReportOfJobsAndRequests)
{
    Profiler::History h;
    h.alive = true;
    h.numQueuedJobs = 2;
    h.latencySamples = 1234;
    h.jobIds = { "job-a", "job-b" };

    RozovAREngine::RenderResourceBuildRequest null;
    null.isNull = true;
    RozovAREngine::RenderResourceBuildRequest file;
    // DynamicObject is reference-counted: the juce::var made from this pointer further down takes
    // ownership, so the test must not delete it. The same holds for the nested object.
    auto* config = new juce::DynamicObject();
    config->setProperty ("TIMBRE_MODEL", "/v/a.vtbr");
    config->setProperty ("TIMING_SINGER", 3);
    auto* nested = new juce::DynamicObject();
    nested->setProperty ("x", 1.5);
    // A nested object comes out as a child element, EXTRA with x="1.5", while the plain values
    // become attributes of the root element.
    config->setProperty ("EXTRA", juce::var (nested));
    file.config.modelConfig = juce::var (config);
    file.source.type = SequenceSourceType::File;
    file.source.filePath = "/songs/s.ust";
    file.source.fileName = "s.ust";
    file.source.trackNumber = 1;
    // Position in the vector gives the printed index: the null request is Index 0 and shows a bare
    // root element because its config was never filled, the file request is Index 1.
    h.buildRequests = { null, file };

    const juce::String expected = "Is alive: 1\r\nNum queued job: 2\r\nLatency samples: 1234\r\n" + dashes71
        + "\r\nBuild job id history: \r\n" + dashes35 + "\r\nIndex: 0\r\nJob Id: job-a\r\n" + dashes35
        + "\r\nIndex: 1\r\nJob Id: job-b\r\n" + dashes71 + "\r\nBuild source history: \r\n" + dashes35
        + "\r\nIndex: 0\r\nRozovAR Config: \r\n<?xml version=\"1.0\" "
          "encoding=\"UTF-8\"?>\r\n\r\n<rozov_ar_config/>\r\n\r\n"
          "Sequence Source Info: \r\nSource Type: Null\r\nFile path: \r\nFile name: \r\nTrack number: 0\r\nMemory "
          "address: 0\r\n\r\n"
        + dashes35
        + "\r\nIndex: 1\r\nRozovAR Config: \r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
          "<rozov_ar_config TIMBRE_MODEL=\"/v/a.vtbr\" TIMING_SINGER=\"3\">\r\n  <EXTRA "
          "x=\"1.5\"/>\r\n</rozov_ar_config>\r\n\r\n"
          "Sequence Source Info: \r\nSource Type: File\r\nFile path: /songs/s.ust\r\nFile name: s.ust\r\nTrack number: "
          "1\r\n"
          "Memory address: 0\r\n\r\n";
    EXPECT_EQ (Profiler::makeReport (h), expected);
}

TEST (Profiler, RecordsOnlyWhileOnAndKeepsItsHistoryInTheWindow)
{
    // Declared before the engine that is built on it, so it is destroyed after it.
    FakeFrontend frontend;
    RozovAREngine engine (frontend, SynthDouble::table());
    auto& profiler = engine.getProfiler();

    // The window has not been shown yet, so recording is off and this request must leave no entry.
    engine.requestNullRenderResource();
    EXPECT_TRUE (profiler.getHistory().buildRequests.empty());
    const auto before = profiler.getEditor().report.getText();

    engine.showProfilerWindow (true);
    ASSERT_NE (profiler.getWindow(), nullptr);
    EXPECT_TRUE (profiler.getWindow()->isVisible());
    EXPECT_EQ (profiler.getWindow()->getName(), "RozovAREngine Profiler");
    EXPECT_EQ (profiler.getEditor().getWidth(), 600);
    EXPECT_EQ (profiler.getEditor().getHeight(), 800);
    // The button text changes only once messages are pumped. The assertion stops the test here,
    // since the later counts mean nothing unless recording is on.
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return profiler.getEditor().toggle.getButtonText() == "Stop"; }, qotest::kPatientWaitMs));
    EXPECT_TRUE (profiler.getEditor().toggle.getToggleState());

    engine.requestNullRenderResource();
    // Checked without pumping: the entry and the refreshed report must be there when the request
    // call returns.
    ASSERT_EQ (profiler.getHistory().buildRequests.size(), 1u);
    EXPECT_TRUE (profiler.getEditor().report.getText().contains ("Source Type: Null"));
    EXPECT_NE (profiler.getEditor().report.getText(), before);
    qotest::pumpMessagesUntil ([&] { return engine.getNumBuildJobs() == 0 && ! engine.isBuilding(); }, qotest::kPatientWaitMs);

    // Closing hides the window; showing it again keeps the history. Clearing empties only the requests.
    profiler.getWindow()->closeButtonPressed();
    EXPECT_FALSE (profiler.getWindow()->isVisible());
    engine.showProfilerWindow (false);
    EXPECT_TRUE (profiler.getWindow()->isVisible());
    EXPECT_EQ (profiler.getHistory().buildRequests.size(), 1u);
    // triggerClick only posts the click, so the list empties during the pumping that follows.
    profiler.getEditor().clearButton.triggerClick();
    qotest::pumpMessagesUntil ([&] { return profiler.getHistory().buildRequests.empty(); }, qotest::kPatientWaitMs);
    EXPECT_TRUE (profiler.getHistory().buildRequests.empty());
    EXPECT_EQ (profiler.getHistory().jobIds.size(), 2);

    // The toggle stops recording.
    profiler.getEditor().toggle.triggerClick();
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return profiler.getEditor().toggle.getButtonText() == "Start"; }, qotest::kPatientWaitMs));
    // The list was emptied above, so finding it still empty shows that this request was not
    // recorded.
    engine.requestNullRenderResource();
    EXPECT_TRUE (profiler.getHistory().buildRequests.empty());
    qotest::pumpMessagesUntil ([&] { return engine.getNumBuildJobs() == 0; }, qotest::kPatientWaitMs);
}

TEST (Profiler, EditorLayout)
{
    FakeFrontend frontend;
    RozovAREngine engine (frontend, SynthDouble::table());
    auto& editor = engine.getProfiler().getEditor();
    editor.setSize (600, 800);
    EXPECT_EQ (editor.toggle.getBounds(), juce::Rectangle<int> (8, 8, 584, 35));
    // The report starts 4 below the toggle (8 + 35 + 4 = 47) and ends at 748, leaving 12 above the
    // buttons.
    EXPECT_EQ (editor.report.getBounds(), juce::Rectangle<int> (8, 47, 584, 701));
    EXPECT_EQ (editor.copyButton.getBounds(), juce::Rectangle<int> (12, 760, 276, 28));
    EXPECT_EQ (editor.clearButton.getBounds(), juce::Rectangle<int> (296, 760, 292, 28));
    // Too small for the margins and fixed heights: sizes must shrink to zero instead of going
    // negative.
    editor.setSize (20, 20);
    EXPECT_EQ (editor.toggle.getHeight(), 0);
    EXPECT_EQ (editor.report.getHeight(), 0);
    EXPECT_EQ (editor.copyButton.getBounds(), juce::Rectangle<int> (6, 19, 0, 0));
    EXPECT_EQ (editor.clearButton.getBounds(), juce::Rectangle<int> (6, 19, 2, 0));
}

}   // namespace profilerTest
