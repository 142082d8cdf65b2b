/*
 * Drives the transport emulator as an audio callback would: the menu's state is set, a host
 * position is passed through apply(), and the time and flags that come out are compared. One
 * emulator runs through all the steps, because the origin taken by a reset has to last into later
 * blocks. A second test covers the toggles and shows that the tools do not keep the processor's
 * record alive.
 */
#include "devtools/DebugTools.h"
#include "tests/support/NullProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace transportEmulatorTest
{

namespace
{
// Without a time the field is left unset, which is how a host that reports no time looks to the
// emulator.
juce::AudioPlayHead::PositionInfo hostPosition (std::optional<double> time, bool playing, bool recording)
{
    juce::AudioPlayHead::PositionInfo p;
    if (time)
        p.setTimeInSeconds (*time);
    p.setIsPlaying (playing);
    p.setIsRecording (recording);
    return p;
}
}   // namespace

TEST (TransportEmulator, ReplacesTheHostTransportOnlyWhileEnabled)
{
    // While enabled, the expected time is (host time - origin) * speed. After the reset at 12.5, a
    // host time of 14.5 at double speed gives (14.5 - 12.5) * 2 = 4.
    struct Step
    {
        const char* what;
        std::optional<double> hostTime;
        bool enable, reset, playing, recording;
        double speed;
        std::optional<double> expectedTime;
        bool expectedPlaying, expectedRecording;
    };
    // One emulator through a sequence of blocks: each row sets the menu, then a block reads the host position.
    const Step steps[] = {
        { "disabled: the host's position", 12.5, false, false, true, true, 2.0, 12.5, false, false },
        { "enabled: elapsed from origin 0", 12.5, true, false, true, false, 1.0, 12.5, true, false },
        { "reset at 12.5", 12.5, true, true, false, true, 1.0, 0.0, false, true },
        { "one second later", 13.5, true, false, true, false, 1.0, 1.0, true, false },
        { "twice as fast", 14.5, true, false, true, false, 2.0, 4.0, true, false },
        { "half as fast", 14.5, true, false, true, false, 0.5, 1.0, true, false },
        { "no host time: 0 minus the origin", std::nullopt, true, false, true, false, 1.0, -12.5, true, false },
        { "reset without host time: origin 0", std::nullopt, true, true, true, false, 1.0, 0.0, true, false },
        { "disabled again", 3.0, false, false, false, false, 1.0, 3.0, false, false },
    };

    TransportEmulator emulator;
    EXPECT_TRUE (emulator.timeOverride);
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        emulator.enabled = s.enable;
        if (s.reset)
            emulator.requestResetToZero();
        emulator.playing = s.playing;
        emulator.recording = s.recording;
        emulator.setSpeedRatio (s.speed);

        // The host always says stopped and not recording, so a flag that comes out true can only
        // be the emulator's.
        auto position = hostPosition (s.hostTime, false, false);
        emulator.apply (position);
        const auto time = position.getTimeInSeconds();
        EXPECT_EQ (time.hasValue(), s.expectedTime.has_value());
        if (time.hasValue() && s.expectedTime.has_value())
        {
            // Exact equality is fine here, as all the times and ratios used are exact in binary.
            EXPECT_EQ (*time, *s.expectedTime);
        }
        EXPECT_EQ (position.getIsPlaying(), s.expectedPlaying);
        EXPECT_EQ (position.getIsRecording(), s.expectedRecording);
        if (s.enable)
        {
            EXPECT_FALSE (emulator.resetRequested.load());   // a reset is taken once
        }
    }
}

TEST (TransportEmulator, MenuItemsToggleAndTheToolsHoldTheProcessorOnlyWeakly)
{
    TransportEmulator emulator;
    emulator.toggleEnabled();
    emulator.togglePlaying();
    emulator.toggleRecording();
    EXPECT_TRUE (emulator.enabled.load());
    EXPECT_TRUE (emulator.playing.load());
    EXPECT_TRUE (emulator.recording.load());
    emulator.toggleRecording();
    EXPECT_FALSE (emulator.recording.load());

    juce::ValueTree a ("a"), b ("b"), c ("c"), d ("d");
    qotest::NullProcessor<> processor;
    auto record =
        std::make_shared<PluginProcessorDebugInterface> (PluginProcessorDebugInterface { processor, a, b, c, d });
    DebugTools tools (record);
    // The same address shows that the record refers to the caller's tree and holds no copy. The
    // locked pointer ends with this statement, so the reset below drops the last owner.
    EXPECT_EQ (&tools.lockDebugInterface()->editorState, &c);
    record.reset();
    EXPECT_EQ (tools.lockDebugInterface(), nullptr);
}

}   // namespace transportEmulatorTest
