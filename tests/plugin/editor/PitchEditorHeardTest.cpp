// What a drawn stroke sounds like: the neutral voice sings sustained C4 notes in-process on the real synthesis
// library, a pencil stroke 300 cents above the note is drawn through the view's window peer, and the render after
// the commit goes to an independent pitch tracker (aubio-tools). Then after an eraser sweep, after an undo chosen
// from the right-click menu, and with a stroke drawn while the key is at +2.
#include "plugin/editor/PitchEditorView.h"
#include "tests/plugin/editor/PitchEditorSupport.h"
#include "tests/plugin/host/VST3TestHost.h"
#include "tests/support/RealInput.h"
#include "tests/support/SungSong.h"
#include "tools/voicegen/NeutralVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
using qotest::RealInput;

juce::File findTool (const juce::String& name)
{
    juce::StringArray folders;
    folders.addTokens (juce::String (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : ""), ":", "");
    for (const auto& folder : folders)
        if (juce::File::isAbsolutePath (folder))
            if (const auto file = juce::File (folder).getChildFile (name); file.existsAsFile())
                return file;
    return {};
}

/** aubiopitch's (seconds, MIDI note) rows for a WAV file. */
std::vector<std::pair<double, double>> trackPitch (const juce::File& tool, const juce::File& wav)
{
    juce::ChildProcess process;
    std::vector<std::pair<double, double>> rows;
    if (! process.start ({ tool.getFullPathName(), "-u", "midi", "-p", "yin", "-i", wav.getFullPathName() },
                         juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "cannot start aubiopitch";
        return rows;
    }
    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (60000) || process.getExitCode() != 0)
        ADD_FAILURE() << "aubiopitch failed: " << output;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        juce::StringArray fields;
        fields.addTokens (line.trim(), " \t", "");
        fields.removeEmptyStrings();
        if (fields.size() == 2)
            rows.emplace_back (fields[0].getDoubleValue(), fields[1].getDoubleValue());
    }
    return rows;
}

/** The median MIDI note of the rows inside (from, to); NaN without any. */
double medianBetween (const std::vector<std::pair<double, double>>& rows, double from, double to)
{
    std::vector<double> notes;
    for (const auto& [t, note] : rows)
        if (t > from && t < to && note > 0.0)
            notes.push_back (note);
    if (notes.empty())
        return std::nan ("");
    std::sort (notes.begin(), notes.end());
    return notes[notes.size() / 2];
}

/** 0 .. 4 s over 800 pixels (200 a second), -2400 .. 2400 cents over 480 (10 cents a pixel, C4 at y = 330). */
QO::ViewRange songRange()
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, 4.0 };
    r.visibleTimeRange = { 0.0, 4.0 };
    r.totalPitchRange = { -2400.0, 2400.0 };
    r.visibleVerticalRange = { -2400.0, 2400.0 };   // counted from the total range's lower end: all of it
    return r;
}

class PitchEditorHeard : public ::testing::Test
{
protected:
    PitchEditorHeard()
    {
        folder.createDirectory();
        configuration = juce::File (
            juce::String (voicegen::WriteNeutralVoice (folder.getChildFile ("voice").getFullPathName().toStdString())));
        song.notes = { { 60, 4 }, { 60, 4 } };   // two sustained C4 notes of 2 s at 120 beats a minute
        songFile.replaceWithText (song.toMusicXml());
    }
    ~PitchEditorHeard() override
    {
        input.reset();
        window.reset();
        view.reset();
        folder.deleteRecursively();
    }

    bool load()
    {
        const auto state = qotest::VST3TestHost::voiceAndSongState (configuration, songFile);
        rig.processor->prepareToPlay (48000.0, 512);   // as a host does before it restores a state
        rig.processor->setStateInformation (state.getData(), (int) state.getSize());
        const bool idle = rig.idle (60000);
        const auto current = qotest::currentResource (*rig.processor);
        if (! idle || rig.model->getSynthesizedPitch().empty())
        {
            ADD_FAILURE() << "idle " << idle << ", resource " << (current != nullptr) << ", synthesized "
                          << rig.model->getSynthesizedPitch().size() << ", last seen "
                          << rig.model->getLastSeenSource().filePath << ", resource's "
                          << (current != nullptr ? current->preComputeData->source.filePath : std::string());
            return false;
        }
        editor.setSize (800, 480);
        menuParent->setBounds (editor.getLocalBounds());
        menuParent->setInterceptsMouseClicks (false, true);
        view = std::make_unique<QO::PitchEditorView> (*rig.model, *rig.target);
        view->setPopupMenuParent (menuParent);
        view->setBounds (editor.getLocalBounds());
        editor.addAndMakeVisible (*view);
        editor.addAndMakeVisible (*menuParent);
        window = std::make_unique<qotest::TestWindow> (editor);
        editor.setTopLeftPosition (40, 40);   // on the screen, so the menu has room; input only through the peer
        input = std::make_unique<RealInput> (editor);
        view->setViewRange (songRange());
        qotest::pumpMessages (50);
        return true;
    }

    /** Press, drag through the points and release, through the window's peer. */
    void drag (const std::vector<juce::Point<float>>& points)
    {
        input->press (view->getInputLayer(), points.front() + juce::Point<float> (-0.5f, 0.0f));
        for (const auto& p : points)
            input->dragTo (view->getInputLayer(), p, 1);
        input->release();
        qotest::pumpMessages (30);
    }

    /** The song rendered from its start at 48 kHz (latency dropped) and tracked. */
    std::vector<std::pair<double, double>> renderAndTrack (const juce::String& name)
    {
        const auto audio = qotest::renderFromStart (*rig.processor, song.lengthSeconds());
        EXPECT_GT (audio.getNumSamples(), 0);
        const auto wav = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (qotest::writeWav (wav, audio, 48000.0));
        return trackPitch (aubiopitch, wav);
    }

    /** Inside the stroke (1.05 .. 1.55 s) and on the note outside it (0.3 .. 0.9 s, 2.3 .. 3.7 s). */
    void expectSung (const std::vector<std::pair<double, double>>& rows, double inside, double note)
    {
        EXPECT_NEAR (medianBetween (rows, 1.1, 1.5), inside, 0.2);
        EXPECT_NEAR (medianBetween (rows, 0.3, 0.9), note, 0.2);
        EXPECT_NEAR (medianBetween (rows, 2.3, 3.7), note, 0.2);
    }

    qotest::ScopedQuietAnalytics quiet;
    const juce::File aubiopitch = findTool ("aubiopitch");
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("qo-pitch-heard-" + juce::Uuid().toString());   // one per process
    qotest::SungSong song;
    const juce::File songFile = folder.getChildFile ("song.musicxml");
    juce::File configuration;
    qotest::PitchEditorRig rig { std::make_unique<RozovArAudioProcessor>() };   // the real synthesis library
    juce::Component editor;
    std::shared_ptr<juce::Component> menuParent = std::make_shared<juce::Component>();
    std::unique_ptr<QO::PitchEditorView> view;
    std::unique_ptr<qotest::TestWindow> window;
    std::unique_ptr<RealInput> input;
};

/** A stroke over 1.0 .. 1.6 s (x 200 .. 320) at the height of the given pitch in cents. */
std::vector<juce::Point<float>> strokeAt (double cents)
{
    const auto y = (float) ((2400.0 - cents) / 10.0);
    std::vector<juce::Point<float>> points;
    for (int x = 200; x <= 320; x += 10)
        points.push_back ({ (float) x, y });
    return points;
}

TEST_F (PitchEditorHeard, AStrokeIsSungWhereItWasDrawnAndErasingAndUndoingAreHeardToo)
{
    ASSERT_TRUE (aubiopitch.existsAsFile()) << "aubio-tools must be installed: see scripts/apt-packages.txt";
    ASSERT_TRUE (load());
    const double c4 = 60.0, drawn = 63.0;   // 300 cents above C4: -600 cents from A4

    drag (strokeAt (-600.0));
    ASSERT_TRUE (rig.committed().second) << "the stroke reached the engine";
    expectSung (renderAndTrack ("stroke"), drawn, c4);

    // Erased: the note again.
    view->getInputModeValue() = 2;
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return view->getInputLayer().getInputMode() == 2; }, qotest::kPatientWaitMs));
    drag ({ { 150, 100 }, { 400, 100 }, { 450, 100 } });
    expectSung (renderAndTrack ("erased"), c4, c4);

    // Undone from the right-click menu, chosen through the peer: the stroke again.
    input->press (view->getInputLayer(), { 600, 300 }, {}, juce::ModifierKeys::rightButtonModifier);
    input->release();
    juce::Component* menu = nullptr;
    ASSERT_TRUE (qotest::pumpMessagesUntil (
        [&]
        {
            for (auto* c : menuParent->getChildren())
                if (c->isVisible())
                    menu = c;
            return menu != nullptr;
        },
        qotest::kPatientWaitMs));
    std::vector<juce::Component*> rows;
    for (auto* child : menu->getChildren())
        if (child->isVisible() && child->getHeight() > 0)
            rows.push_back (child);
    ASSERT_EQ (rows.size(), 7u);   // Pencil, Eraser, -, Clear, -, Undo, Redo
    qotest::pumpMessages (300);
    input->moveTo (*rows[5], rows[5]->getLocalBounds().getCentre().toFloat());
    qotest::pumpMessages (300);
    input->click (*rows[5]);
    qotest::pumpMessages (100);
    expectSung (renderAndTrack ("undone"), drawn, c4);

    // Key +2: the note moves up, a stroke drawn now is sung where it was drawn (edits are kept without the key and
    // drawn with it).
    rig.invoke (QO::PitchEditorCommandTarget::commandClear);
    auto* key = rig.processor->getPublicParameterState().getParameter ("key");
    key->setValueNotifyingHost (key->convertTo0to1 (2.0f));
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return view->getCanvas().pitchOffset == 2; }, qotest::kPatientWaitMs));
    view->getInputModeValue() = 1;
    ASSERT_TRUE (qotest::pumpMessagesUntil ([&] { return view->getInputLayer().getInputMode() == 1; }, qotest::kPatientWaitMs));
    drag (strokeAt (-600.0));
    expectSung (renderAndTrack ("stroke-key-2"), drawn, c4 + 2.0);
}
}   // namespace
