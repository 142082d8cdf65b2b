#pragma once
// A controller panel on a processor running on the synthesis double, shown in a plain window, with input through
// the window's peer, and a host listener recording the parameter gestures and changes the host is told of.
#include "plugin/editor/ControllerComponent.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/RealInput.h"
#include "tests/voicebank/VoiceBankTestSupport.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace qotest
{
/** What a host hears of parameter gestures and changes, in order. Any thread. */
struct GestureRecorder : juce::AudioProcessorListener
{
    struct Event
    {
        char kind;   // 'b' begin, 'c' change, 'e' end
        int index;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        add ({ 'c', index, value });
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ({ 'b', index, 0 }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ({ 'e', index, 0 }); }

    void add (Event e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (e);
    }
    std::vector<Event> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (events, {});
    }

    /** The events of one parameter as text: "b", "c", "e" in order. */
    static std::string kindsOf (const std::vector<Event>& events, int index)
    {
        std::string s;
        for (const auto& e : events)
            if (e.index == index)
                s += e.kind;
        return s;
    }

    /** Whether every change of every parameter came between a begin and an end of that parameter, and every
        begun gesture ended. */
    static bool everyChangeInsideAGesture (const std::vector<Event>& events)
    {
        std::map<int, int> open;
        for (const auto& e : events)
        {
            if (e.kind == 'b')
                ++open[e.index];
            else if (e.kind == 'e' && --open[e.index] < 0)
                return false;
            else if (e.kind == 'c' && open[e.index] <= 0)
                return false;
        }
        for (const auto& [index, depth] : open)
            if (depth != 0)
                return false;
        return true;
    }

    std::mutex mutex;
    std::vector<Event> events;
};

/** The panel's sliders that stand for parameters: component id, then parameter id. */
inline constexpr const char* parameterSliders[][2] = {
    { "airSlider", "air" },         { "attackSlider", "attack" },   { "formantSlider", "formant" },
    { "vibratoSlider", "vibrato" }, { "powerSlider", "power" },     { "pitchSlider", "pitchShift" },
    { "fuzzySlider", "fuzzy" },     { "presenceSlider", "presence" }, { "keroSlider", "kero" },
    { "outputSlider", "outGain" },  { "timingSlider", "timing" },   { "keySlider", "key" },
    { "tuningSlider", "tuning" },   { "singerStyleSlider", "singerStyle" },
};

/** A processor with its panel of 780 x 320 shown in a window, and peer input. */
class PanelFixture : public ::testing::Test
{
protected:
    /** A processor scanning the given installed voices (none: nothing is installed), and its panel. */
    explicit PanelFixture (const std::vector<voicegen::VoiceSpec>& voices = {})
    {
        if (! voices.empty())
        {
            installation = std::make_unique<ScopedVoiceInstallation>();
            installation->install (voices);
        }
        processor = makeProcessor();
        if (! voices.empty())
            pumpMessagesUntil ([&] { return processor->getLoadingService().getLoadingProcessor().hasScanCompletedOnce(); },
                               qotest::kPatientWaitMs);
        open();
    }
    ~PanelFixture() override { close(); }

    void open()
    {
        // The process-wide data-use answer of an earlier test can still be on its way to listeners; the panel's
        // tests start with the question answered, so its overlay never covers the controls.
        pumpMessages (50);
        processor->getEditorStateTree().setProperty (QO::UiStateKeys::isShownDataUseAgreementDialog.name, false, nullptr);
        panel = std::make_unique<ControllerComponent> (*processor, QO::TypefaceRegistry::getInstance()->getTypeface (2));
        panel->setSize (ControllerComponent::designWidth, ControllerComponent::designHeight);
        window = std::make_unique<TestWindow> (*panel, juce::Point<int> { 10, 10 });
        input = std::make_unique<RealInput> (*panel);
        pumpMessages (20);
    }

    void close()
    {
        input.reset();
        window.reset();
        panel.reset();
    }

    template <typename T = juce::Component>
    T& child (const juce::String& id) const
    {
        auto* c = panel->findChildWithID (id);
        if (c == nullptr && id == "alertComponent")
            c = panel->findChildWithID ("alertBackdrop")->findChildWithID (id);
        auto* typed = dynamic_cast<T*> (c);
        if (typed == nullptr)
            throw std::runtime_error (("no child " + id).toStdString());
        return *typed;
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) const
    {
        return *processor->getPublicParameterState().getParameter (id);
    }
    float valueOf (const juce::String& id) const
    {
        auto& p = parameter (id);
        return p.convertFrom0to1 (p.getValue());
    }

    juce::ValueTree& state() const { return processor->getEditorStateTree(); }
    void setKey (const QO::EditorStateKey& key, const juce::var& value)
    {
        state().setProperty (key.name, value, nullptr);
        pumpMessages (30);
    }

    /** The text box of a slider (the framework's label child). */
    static juce::Label& textBoxOf (juce::Slider& slider)
    {
        for (auto* c : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c))
                return *label;
        throw std::runtime_error ("slider without a text box");
    }

    /** Types a text into a slider's text box as a user does: click, text, Return. */
    void typeInto (juce::Slider& slider, const juce::String& text)
    {
        auto& box = textBoxOf (slider);
        input->click (box);
        if (auto* editor = box.getCurrentTextEditor())
        {
            editor->selectAll();
            input->key (juce::KeyPress (juce::KeyPress::deleteKey));
            input->type (text);
            input->key (juce::KeyPress (juce::KeyPress::returnKey));
        }
        pumpMessages (20);
    }

    ScopedUserFolder user;
    ScopedQuietAnalytics quiet;
    ScopedDataUseAnswer answered { true, false };
    std::unique_ptr<ScopedVoiceInstallation> installation;
    std::unique_ptr<RozovArAudioProcessor> processor;
    std::unique_ptr<ControllerComponent> panel;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RealInput> input;
};
}   // namespace qotest
