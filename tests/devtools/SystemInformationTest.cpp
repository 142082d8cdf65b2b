// The system-information window's content: the report box and the copy button laid out, and the whole report
// copied to the X clipboard.
#include "devtools/SystemInformation.h"

#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace systemInformationTest
{

TEST (SystemInformation, LaysOutTheBoxAndTheButtonAndCopiesTheWholeReport)
{
    SystemInformation info ("first line\r\nsecond line\r\n");
    info.setSize (600, 800);
    EXPECT_EQ (info.getReportBox().getBounds(), juce::Rectangle<int> (8, 8, 584, 740));
    EXPECT_EQ (info.getCopyButton().getBounds(), juce::Rectangle<int> (8, 756, 584, 36));
    EXPECT_TRUE (info.getReportBox().isReadOnly());
    EXPECT_TRUE (info.getReportBox().isMultiLine());
    EXPECT_EQ (info.getCopyButton().getButtonText(), "Copy to Clipboard");

    info.setSize (10, 10);   // no room: nothing negative
    EXPECT_GE (info.getReportBox().getHeight(), 0);
    EXPECT_GE (info.getCopyButton().getHeight(), 0);

    info.getReportBox().setHighlightedRegion ({ 2, 5 });
    juce::SystemClipboard::copyTextToClipboard ("before");
    info.getCopyButton().triggerClick();
    ASSERT_TRUE (qotest::pumpMessagesUntil (
        [] { return juce::SystemClipboard::getTextFromClipboard() != "before"; }, qotest::kPatientWaitMs));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "first line\r\nsecond line\r\n");
}

}   // namespace systemInformationTest
