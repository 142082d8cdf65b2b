#pragma once
// A processor made as the standalone makes it, whose developer menus and tools the tests choose from, with a play
// head the tests move; and the "Debug Tools" menu's items in order.
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace qotest::developerTools
{
struct DeveloperMenusFixture : ::testing::Test
{
    ScopedUserFolder user;
    ScopedCommonFolder common;
    ScopedQuietAnalytics analytics;
    TestPlayHead playHead;
    std::unique_ptr<RozovArAudioProcessor> processor =
        makeProcessorUnder (juce::AudioProcessor::wrapperType_Standalone);
};

inline constexpr const char* debugToolItems[] = { "Plugin Parameters",
                                                  "ValueTree Inspector - Plugin Parameter Tree",
                                                  "ValueTree Inspector - Private Plugin Parameter Tree",
                                                  "ValueTree Inspector - Editor State",
                                                  "ValueTree Inspector - Profiler State",
                                                  "Component Inspector",
                                                  "System Information" };
}   // namespace qotest::developerTools
