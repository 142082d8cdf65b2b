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
/** The song chooser the panel shows inside itself, or null. */
inline juce::FileChooserDialogBox* chooserIn (juce::Component& panel)
{
    juce::FileChooserDialogBox* box = nullptr;
    for (auto* c : panel.getChildren())
        if (auto* b = dynamic_cast<juce::FileChooserDialogBox*> (c))
            box = b;
    return box;
}

/** The file-name box of a chooser's browser, or null. */
inline juce::TextEditor* fileNameBoxOf (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (c))
            for (auto* d : b->getChildren())
                if (auto* e = dynamic_cast<juce::TextEditor*> (d))
                    return e;
        if (auto* e = fileNameBoxOf (*c))
            return e;
    }
    return nullptr;
}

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

    /** Asks for a song as a user does: step 2 clicked, the file's path typed into the chooser's file-name box and
        confirmed. Returns once the chooser has gone; the song is on its way (nothing here plays the audio thread).
        Step 2 takes a voice: load one first; it is greyed while a song builds, and a click that starts a build (a
        lyric line committed as the focus leaves it) is repeated once the step takes clicks again. A failure is fatal
        (call it inside ASSERT_NO_FATAL_FAILURE). */
    void chooseSong (const juce::File& file)
    {
        auto& panel = controller();
        auto& step = *panel.findChildWithID ("sequenceStepButton");
        juce::FileChooserDialogBox* box = nullptr;
        auto& engine = processor->getEngine();
        for (int clicks = 0; box == nullptr && clicks < 3; ++clicks)
        {
            ASSERT_TRUE (pumpMessagesUntil ([&] { return step.isEnabled() && ! engine.isBuilding(); }, kPatientWaitMs));
            const auto before = engine.getNewestJobSerial();
            input->click (step);
            pumpMessagesUntil ([&] { return (box = chooserIn (panel)) != nullptr || engine.getNewestJobSerial() != before; },
                               kPatientWaitMs);
        }
        ASSERT_NE (box, nullptr);
        auto* name = fileNameBoxOf (*box);
        ASSERT_NE (name, nullptr);
        input->click (*name);
        name->selectAll();
        input->type (file.getFullPathName());
        input->key (juce::KeyPress (juce::KeyPress::returnKey));
        input->key (juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return chooserIn (panel) == nullptr; }, kPatientWaitMs));
    }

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
