#pragma once
// The editor window on a processor running on the synthesis double: opened from the processor, shown in a window
// of its own with input through its peer (or through the X server where a test needs the screen), and closed as a
// host closes it.
#include "plugin/editor/RozovArAudioProcessorEditor.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/RealInput.h"
#include "ui/UiStateKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace qotest
{
class EditorWindowFixture : public ::testing::Test
{
protected:
    EditorWindowFixture()
    {
        processor = makeProcessor();
        pumpMessages (50);
        setKey (QO::UiStateKeys::isShownDataUseAgreementDialog, false);
    }
    ~EditorWindowFixture() override { close(); }

    void open (bool show = true)
    {
        editor.reset (dynamic_cast<RozovArAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        if (show)
        {
            const bool onScreen = path == TestWindow::Path::xServer;
            window = std::make_unique<TestWindow> (*editor, path, onScreen ? juce::Point<int> { 20, 20 }
                                                                                   : juce::Point<int>());
            input = std::make_unique<RealInput> (*editor, path);
        }
        pumpMessages (40);
    }

    void close()
    {
        input.reset();
        window.reset();
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        pumpMessages (10);
    }

    juce::ValueTree& state() const { return processor->getEditorStateTree(); }
    void setKey (const QO::EditorStateKey& key, const juce::var& value)
    {
        QO::UiState::write (state(), key, value);
        pumpMessages (40);
    }
    juce::var key (const QO::EditorStateKey& k) const { return state()[k.name]; }

    ControllerComponent& controller() const { return editor->getMusicalView().getController(); }

    /** The editor on the screen (the GL frame with the children the context paints over it), X-server path only:
        two grabs some frames apart that agree, so no frame begun before a change is still on its way. */
    juce::Image settledGrab()
    {
        auto& view = editor->getMusicalView();
        // The view draws frames only in the visual layout; the compact one is drawn by the panel alone.
        const int frameWaitMs = view.getLayoutMode() == 2 ? 10000 : 100;
        juce::Image last;
        for (int attempt = 0; attempt < 40; ++attempt)
        {
            input->settle();
            const auto from = view.getFrameCount();
            pumpMessagesUntil ([&] { return view.getFrameCount() >= from + 3; }, frameWaitMs);
            auto grab = input->grab (*editor).createCopy();
            bool same = last.isValid();
            for (int y = 0; same && y < grab.getHeight(); ++y)
                for (int x = 0; same && x < grab.getWidth(); ++x)
                    same = grab.getPixelAt (x, y) == last.getPixelAt (x, y);
            if (same)
                return grab;
            last = grab;
        }
        ADD_FAILURE() << "the screen never settled";
        return last;
    }
    /** Pixels of an area that differ between two grabs. */
    static int differingIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return differing;
    }
    static bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** What a loaded voice enables: the three toggles, the lyric panel and the pitch editor; no follow, so the
        view's ranges stay put between frames. */
    void enableControls()
    {
        for (const auto* k : { &QO::UiStateKeys::isEnableMainControllerVisibilityControl,
                               &QO::UiStateKeys::isEnableLyricEditorVisibilityControl,
                               &QO::UiStateKeys::isEnablePitchEditorVisibilityControl })
            setKey (*k, true);
        setKey (QO::UiStateKeys::isEnableVerticalFollow, false);
        setKey (QO::UiStateKeys::isEnableHorizontalFollow, false);
    }

    /** The colour at the centre of a toggle's picture, drawn by the framework's software renderer. */
    static juce::Colour centreOf (juce::Component& toggle)
    {
        const auto image = toggle.createComponentSnapshot (toggle.getLocalBounds(), false, 1.0f);
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    }
    static bool isLight (juce::Colour c) { return c.getBrightness() > 0.8f && c.getAlpha() == 0xff; }

    ScopedUserFolder user;
    ScopedQuietAnalytics quiet;
    ScopedDataUseAnswer answered { true, false };
    std::unique_ptr<RozovArAudioProcessor> processor;
    std::unique_ptr<RozovArAudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RealInput> input;
    /** Where shown editors stand and take their input: through their peer, off the screen, unless a test needs the
        screen itself. */
    TestWindow::Path path = TestWindow::Path::peer;
};
}   // namespace qotest
