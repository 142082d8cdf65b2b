// The controller panel beside the processor's other threads: the meter showing the level of blocks the audio side
// ran, and every control following host automation that comes from another thread.
#include "tests/plugin/editor/ControllerPanelSupport.h"

#include <thread>

namespace controllerPanelThreadsTest
{
using qotest::parameterSliders;
using qotest::pumpMessagesUntil;
using ControllerPanel = qotest::PanelFixture;

TEST_F (ControllerPanel, TheMeterShowsTheLevelOfTheBlocksTheProcessorRan)
{
    processor->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The 20 blocks run here on the test's own thread with no messages pumped.
    for (int i = 0; i < 20; ++i)
        processor->processBlock (buffer, midi);
    auto& meter = child<QO::LevelMeter> ("levelMeter");
    // No block runs after the loop, so the audio side does not move the detector between this poll
    // and the reads below.
    meter.poll();
    const auto& detector = processor->getOutputLevelMeter();
    EXPECT_FLOAT_EQ (meter.getEnvelopeDb(), QO::LevelMeter::levelToDb (detector.getLevel()));
    EXPECT_FLOAT_EQ (meter.getPeakDb(), QO::LevelMeter::levelToDb (detector.getPeak()));
}

TEST_F (ControllerPanel, EverySliderFollowsHostAutomationFromAnotherThread)
{
    std::thread host (
        [this]
        {
            for (const auto& [id, parameterId] : parameterSliders)
            {
                auto& p = parameter (parameterId);
                // Values here are normalised: 0.3 goes to 0.9 and 0.5 to 0.1, a requested move of
                // at least 0.4, so a slider that stays put does not pass by chance.
                p.setValueNotifyingHost (p.getValue() < 0.5f ? 0.9f : 0.1f);
            }
        });
    // Joined before any message is pumped, so the sliders have to catch up in the waits below.
    host.join();
    for (const auto& [id, parameterId] : parameterSliders)
    {
        auto& slider = child<juce::Slider> (id);
        // Both sides are in the parameter's own units, as valueOf converts from 0..1.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (slider.getValue() - valueOf (parameterId)) < 1.0e-3; },
                                        qotest::kPatientWaitMs))
            << id;
    }
}

TEST_F (ControllerPanel, KeepAndGuideToneToggleOnAClickAndFollowTheHost)
{
    for (const auto& [id, parameterId] : { std::pair { "keepVoicingButton", "keepVoicing" },
                                           std::pair { "guideToneButton", "guideTone" } })
    {
        SCOPED_TRACE (id);
        auto& button = child<juce::Button> (id);
        // The starting state is read, not assumed, so the test holds for either default.
        const bool before = valueOf (parameterId) > 0.5f;
        EXPECT_EQ (button.getToggleState(), before);
        input->click (button);
        EXPECT_EQ (valueOf (parameterId) > 0.5f, ! before);
        EXPECT_EQ (button.getToggleState(), ! before);

        // Undoes the click: a button that started off is now on, and the host sends 0.
        std::thread host ([&] { parameter (parameterId).setValueNotifyingHost (before ? 1.0f : 0.0f); });
        host.join();
        EXPECT_TRUE (pumpMessagesUntil ([&] { return button.getToggleState() == before; }, qotest::kPatientWaitMs));
    }
}

}   // namespace controllerPanelThreadsTest
