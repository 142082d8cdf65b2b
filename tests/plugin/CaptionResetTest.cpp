// A caption under a parameter knob returns the parameter to its default through the knob's attachment, as
// one change the host sees.
#include "plugin/PluginParameters.h"
#include "ui/ControllerParts.h"

#include "tests/support/MessagePump.h"
#include "tests/support/NullProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace captionResetTest
{

namespace
{
/** A processor carrying the instrument's public parameters, nothing else. */
struct ParameterHost : qotest::NullProcessor<>
{
    ParameterHost()
        : state (*this, nullptr, "Parameters", layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        // The layout takes ownership of the parameters, so they are moved out of the list.
        auto list = PluginParameter_v1::createPublicParameterList();
        return { std::make_move_iterator (list.begin()), std::make_move_iterator (list.end()) };
    }

    juce::AudioProcessorValueTreeState state;
};

/** Records the parameter changes a host is told of. */
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Pairs of parameter index and normalised value, in order of arrival.
    std::vector<std::pair<int, float>> changes;
};
}   // namespace

TEST (ControllerCaption, DoubleClickReturnsAirToItsDefaultWithOneHostVisibleChange)
{
    ParameterHost host;
    auto* air = host.state.getParameter ("air");
    ASSERT_NE (air, nullptr);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // Declared after the host and the knob, so it is destroyed first and detaches while both still
    // exist.
    juce::AudioProcessorValueTreeState::SliderAttachment attachment (host.state, "air", knob);
    // The synchronous notification lets the attachment pass 80 on before the next line reads the
    // parameter. Starting away from the default is what makes the reset a real change.
    knob.setValue (80.0, juce::sendNotificationSync);   // the user turned it
    ASSERT_NEAR (air->convertFrom0to1 (air->getValue()), 80.0f, 1.0e-4f);

    QO::SliderEditableLabel caption;
    caption.setSize (60, 16);
    caption.slider = &knob;
    // The caption gets the default in the knob's units (50), not the normalised value the
    // parameter stores.
    caption.defaultValue = air->convertFrom0to1 (air->getDefaultValue());

    // Listening starts only now, so the turn to 80 is not counted.
    HostListener listener;
    host.addListener (&listener);
    const auto where = caption.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    caption.mouseDoubleClick ({ juce::Desktop::getInstance().getMainMouseSource(), where,
                                juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &caption,
                                &caption, now, where, now, 2, false });
    EXPECT_TRUE (qotest::pumpMessagesUntil ([&] { return ! listener.changes.empty(); }, qotest::kPatientWaitMs));
    // The wait above ends at the first change; pumping on gives an unwanted second one time to
    // arrive before the count is checked.
    qotest::pumpMessages (50);
    // The host outlives the listener, which is declared later, and must not keep a pointer to it.
    host.removeListener (&listener);

    ASSERT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (listener.changes[0].first, air->getParameterIndex());
    // The host is told the normalised value, while the next check converts the parameter back to
    // the knob's units.
    EXPECT_NEAR (listener.changes[0].second, air->getDefaultValue(), 1.0e-6f);
    EXPECT_NEAR (air->convertFrom0to1 (air->getValue()), 50.0f, 1.0e-4f);
}

}   // namespace captionResetTest
