#pragma once
// The pitch editor's view over the real model of a processor on the synthesis double, in a window with a popup-menu
// parent filling it, and input through the window's peer.
#include "plugin/editor/PitchEditorView.h"
#include "tests/plugin/editor/PitchEditorSupport.h"
#include "tests/support/RealInput.h"

#include <memory>
#include <vector>

namespace qotest::pitchview
{
/** 1.2 s over 960 x 480 pixels: 800 pixels a second; 0..9600 cents, 20 cents a pixel (y = 480 - p / 20). */
inline QO::ViewRange viewRangeAt (double t0, double verticalScroll = 0.0)
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 200.0 };
    r.visibleTimeRange = { t0, t0 + 1.2 };
    r.totalPitchRange = { 0.0, 9600.0 };
    r.visibleVerticalRange = { verticalScroll, verticalScroll + 9600.0 };
    return r;
}

/** The editor's window: a popup-menu parent filling it, the view over it. */
struct ViewRig
{
    explicit ViewRig (int notes = 2)
    {
        loaded = rig.loadSong (voice, notes);
        editor.setSize (960, 480);
        menuParent->setBounds (editor.getLocalBounds());
        menuParent->setInterceptsMouseClicks (false, true);
        makeView();
        editor.addAndMakeVisible (*menuParent);
        window = std::make_unique<qotest::TestWindow> (editor);
        // On the screen, so a menu inside the window has room (its input still comes only through the peer).
        editor.setTopLeftPosition (40, 40);
        input = std::make_unique<qotest::RealInput> (editor);
        view->setViewRange (viewRangeAt (0.0));
        qotest::pumpMessages (30);
    }
    ~ViewRig()
    {
        input.reset();
        window.reset();
        view.reset();
    }

    void makeView()
    {
        view = std::make_unique<QO::PitchEditorView> (*rig.model, *rig.target);
        view->setPopupMenuParent (menuParent);
        view->setViewRange ({});
        view->setBounds (editor.getLocalBounds());
        editor.addAndMakeVisible (*view);
    }
    /** Closes the view, and opens another as the editor window does. */
    void closeView()
    {
        editor.removeChildComponent (view.get());
        view.reset();
    }
    void openView()
    {
        makeView();
        menuParent->toFront (false);
        view->setViewRange (viewRangeAt (0.0));
        qotest::pumpMessages (30);
    }

    juce::ValueTree& tree() { return rig.model->getStateTree(); }
    /** A stroke through the peer: press beside the first point, drag through every point, release. */
    void stroke (const std::vector<juce::Point<float>>& points)
    {
        input->press (view->getInputLayer(), points.front() + juce::Point<float> (0.25f, 0.0f));
        for (const auto& p : points)
            input->dragTo (view->getInputLayer(), p, 1);
        input->release();
        qotest::pumpMessages (20);
    }
    juce::Image picture()
    {
        qotest::pumpMessages (20);
        return view->getCanvas().createComponentSnapshot (view->getCanvas().getLocalBounds(), true, 1.0f);
    }
    /** The open menu's window, a child of the popup-menu parent (null when none is open). */
    juce::Component* openMenu() const
    {
        for (auto* c : menuParent->getChildren())
            if (c->isVisible())
                return c;
        return nullptr;
    }

    qotest::ScopedQuietAnalytics quiet;
    enginetest::VoiceFiles voice;
    qotest::PitchEditorRig rig;
    bool loaded = false;
    juce::Component editor;
    std::shared_ptr<juce::Component> menuParent = std::make_shared<juce::Component>();
    std::unique_ptr<QO::PitchEditorView> view;
    std::unique_ptr<qotest::TestWindow> window;
    std::unique_ptr<qotest::RealInput> input;
};
}   // namespace qotest::pitchview
