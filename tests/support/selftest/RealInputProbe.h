/*
 * Supplies targets whose reaction to input can be read back afterwards. The button and the editor
 * raise counters from their callbacks, the slider keeps its value, and the probe's mouse handlers
 * all go through one recording method that appends to a list in arrival order. Fixed bounds let a
 * test aim at known points.
 */
#pragma once
// A component that records the mouse events it receives, for the input helper's own tests.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace qotest
{
struct MouseProbe : juce::Component
{
    struct Event
    {
        juce::String kind;
        juce::Point<float> position;
        int clicks = 0;
        float wheelDeltaY = 0.0f;
        bool altDown = false;
    };

    void record (const juce::String& kind, const juce::MouseEvent& e, float wheelDeltaY = 0.0f)
    {
        // The position is relative to the component the event was made for. The entry holds its
        // own copies, so it outlives the MouseEvent passed in.
        events.push_back ({ kind, e.position, e.getNumberOfClicks(), wheelDeltaY, e.mods.isAltDown() });
    }
    void mouseDown (const juce::MouseEvent& e) override { record ("down", e); }
    void mouseUp (const juce::MouseEvent& e) override { record ("up", e); }
    void mouseDrag (const juce::MouseEvent& e) override { record ("drag", e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { record ("double", e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override
    {
        record ("wheel", e, w.deltaY);
    }
    void paint (juce::Graphics& g) override { g.fillAll (colour); }

    int count (const juce::String& kind) const
    {
        return (int) std::count_if (events.begin(), events.end(), [&] (const Event& e) { return e.kind == kind; });
    }

    std::vector<Event> events;
    juce::Colour colour { juce::Colours::darkgrey };
};

/** Content of the test window: a button, a slider, a text editor and a probe. */
struct InputBoard : juce::Component
{
    InputBoard()
    {
        for (auto* c : std::initializer_list<juce::Component*> { &button, &slider, &editor, &probe })
            addAndMakeVisible (c);
        button.onClick = [this] { ++clicks; };
        slider.setRange (0.0, 100.0);
        // Starting in the middle of the range lets a drag to either end show as a change.
        slider.setValue (50.0, juce::dontSendNotification);
        editor.onReturnKey = [this] { ++returns; };
        // This size change is what runs resized() and so gives the children their bounds.
        setSize (400, 200);
    }
    void resized() override
    {
        button.setBounds (10, 10, 100, 30);
        slider.setBounds (120, 10, 200, 30);
        editor.setBounds (10, 50, 200, 24);
        // Spans x 220 to 380 and y 50 to 190, so a point such as (5, 195) shows the board's black
        // background.
        probe.setBounds (220, 50, 160, 140);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::TextButton button { "Press" };
    juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::TextEditor editor;
    MouseProbe probe;
    int clicks = 0;
    int returns = 0;
};
}   // namespace qotest
