// What a drawn stroke sounds like: the neutral voice sings sustained C4 notes in-process on the real synthesis
// library, a pencil stroke 300 cents above the note is drawn through the view's window peer, and the render after
// the commit goes to an independent pitch tracker (aubio-tools). Then after an eraser sweep, after an undo chosen
// from the right-click menu, and with a stroke drawn while the key is at +2. And a stroke on a song whose lyric
// line is retyped after it, heard while the song opened again asks which lyrics apply and after "Edited lyrics";
// and a stroke neither shown nor sung on another song, and shown and sung again with its own song.
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorView.h"
#include "plugin/editor/PitchEditorView.h"
#include "tests/plugin/editor/PitchEditorSupport.h"
#include "tests/plugin/host/VST3TestHost.h"
#include "tests/support/RealInput.h"
#include "tests/support/SungSong.h"
#include "tests/ui/PixelProbes.h"
#include "tools/voicegen/NeutralVoice.h"
#include "ui/TypefaceRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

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

/** 0 .. `seconds` over the view's width, -2400 .. 2400 cents over 480 pixels (10 cents a pixel, C4 at y = 330). */
QO::ViewRange songRange (double seconds)
{
    QO::ViewRange r;
    r.totalTimeRange = { 0.0, seconds };
    r.visibleTimeRange = { 0.0, seconds };
    r.totalPitchRange = { -2400.0, 2400.0 };
    r.visibleVerticalRange = { -2400.0, 2400.0 };   // counted from the total range's lower end: all of it
    return r;
}

/** A pencil or eraser stroke through the points: pressed, dragged and released through the window's peer. */
void stroke (RealInput& input, juce::Component& layer, const std::vector<juce::Point<float>>& points)
{
    input.press (layer, points.front() + juce::Point<float> (-0.5f, 0.0f));
    for (const auto& p : points)
        input.dragTo (layer, p, 1);
    input.release();
    qotest::pumpMessages (30);
}

/** The neutral voice and a song file in a folder of their own, and what a render of the song sings. */
class SungSongTest : public ::testing::Test
{
protected:
    explicit SungSongTest (const juce::String& folderPrefix)
        : folder (qotest::uniqueTempFolder (folderPrefix))
    {
        folder.createDirectory();
        configuration = juce::File (
            juce::String (voicegen::WriteNeutralVoice (folder.getChildFile ("voice").getFullPathName().toStdString())));
    }
    ~SungSongTest() override { folder.deleteRecursively(); }

    /** The song rendered from its start at 48 kHz (latency dropped) and tracked. */
    std::vector<std::pair<double, double>> renderAndTrack (RozovArAudioProcessor& processor, const juce::String& name)
    {
        const auto audio = qotest::renderFromStart (processor, song.lengthSeconds());
        EXPECT_GT (audio.getNumSamples(), 0);
        const auto wav = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (qotest::writeWav (wav, audio, 48000.0));
        return trackPitch (aubiopitch, wav);
    }

    const juce::File aubiopitch = findTool ("aubiopitch");
    const juce::File folder;
    qotest::SungSong song;
    const juce::File songFile = folder.getChildFile ("song.musicxml");
    juce::File configuration;
};

class PitchEditorHeard : public SungSongTest
{
protected:
    PitchEditorHeard()
        : SungSongTest ("qo-pitch-heard")
    {
        song.notes = { { 60, 4 }, { 60, 4 } };   // two sustained C4 notes of 2 s at 120 beats a minute
        songFile.replaceWithText (song.toMusicXml());
    }
    ~PitchEditorHeard() override
    {
        input.reset();
        window.reset();
        view.reset();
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
        view->setViewRange (songRange (4.0));   // 200 pixels a second
        qotest::pumpMessages (50);
        return true;
    }

    void drag (const std::vector<juce::Point<float>>& points) { stroke (*input, view->getInputLayer(), points); }

    std::vector<std::pair<double, double>> renderAndTrack (const juce::String& name)
    {
        return SungSongTest::renderAndTrack (*rig.processor, name);
    }

    /** Inside the stroke (1.05 .. 1.55 s) and on the note outside it (0.3 .. 0.9 s, 2.3 .. 3.7 s). */
    void expectSung (const std::vector<std::pair<double, double>>& rows, double inside, double note)
    {
        EXPECT_NEAR (medianBetween (rows, 1.1, 1.5), inside, 0.2);
        EXPECT_NEAR (medianBetween (rows, 0.3, 0.9), note, 0.2);
        EXPECT_NEAR (medianBetween (rows, 2.3, 3.7), note, 0.2);
    }

    qotest::ScopedQuietAnalytics quiet;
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
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return view->getInputLayer().getInputMode() == 2; }, qotest::kPatientWaitMs));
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
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return view->getCanvas().pitchOffset == 2; }, qotest::kPatientWaitMs));
    view->getInputModeValue() = 1;
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return view->getInputLayer().getInputMode() == 1; }, qotest::kPatientWaitMs));
    drag (strokeAt (-600.0));
    expectSung (renderAndTrack ("stroke-key-2"), drawn, c4 + 2.0);
}

/** The whole editor as far as a stroke, a retyped lyric and the lyric question go: the pitch editor, the lyric panel
    and the dialog host of the processor's own models, on the neutral voice and the real synthesis library, in one
    window with input through its peer. A song of six notes of 1 s (C4 D4 E4 F4 G4 A4) between two rests. */
class StrokeThroughLyricQuestion : public SungSongTest
{
protected:
    StrokeThroughLyricQuestion()
        : SungSongTest ("qo-stroke-lyric-question")
    {
        song.lyric = "la";
        song.notes = { { -1, 1 }, { 60, 2 }, { 62, 2 }, { 64, 2 }, { 65, 2 }, { 67, 2 }, { 69, 2 }, { -1, 1 } };
        songFile.replaceWithText (song.toMusicXml());
    }
    ~StrokeThroughLyricQuestion() override
    {
        input.reset();
        window.reset();
        if (host != nullptr && host->getParentComponent() == &stage)
            stage.removeChildComponent (host);
        lyricView.reset();
        pitchView.reset();
        processor.reset();
    }

    void SetUp() override { juce::LocalisedStrings::setCurrentMappings (nullptr); }

    /** The engine settled and the pitch editor done with its data set. */
    bool idle()
    {
        auto& model = processor->getPitchEditorModel();
        const bool ok = qotest::settle (*processor, 60000)
            && qotest::pumpMessagesUntil ([&] { return model.getNumJobs() == 0 && ! model.isBusy(); }, 60000);
        qotest::pumpMessages (50);
        return ok;
    }

    /** Opens the song (or another file) as the file chooser hands it over. */
    bool open() { return open (songFile); }
    bool open (const juce::File& file)
    {
        processor->getSequenceSourceInfoPostman().loadSequenceSource (qotest::chosenSongFile (file),
                                                                      SequenceSourceOrigin::Editor, 0);
        return idle();
    }

    /** The voice loaded, the song opened, and the panels shown. */
    bool start()
    {
        processor->prepareToPlay (48000.0, 512);
        RozovARConfig voice;
        voice.modelFilePath = configuration.getFullPathName();
        voice.modelName = "neutral";
        processor->getEngine().requestBuildWithConfig (voice);
        if (! idle() || ! open())
            return false;

        stage.setSize (1100, 800);
        pitchView = std::make_unique<QO::PitchEditorView> (processor->getPitchEditorModel(),
                                                           processor->getPitchEditorCommandTarget());
        stage.addAndMakeVisible (*pitchView);
        pitchView->setBounds (0, 0, 800, 480);
        lyricView = std::make_unique<QO::LyricEditorView> (processor->getLyricEditorModel(),
                                                           QO::TypefaceRegistry::fontFor (2).getTypefacePtr());
        stage.addAndMakeVisible (*lyricView);
        lyricView->setBounds (800, 0, 300, 480);
        host = &processor->getDialogHost().getHostComponent();
        stage.addAndMakeVisible (*host);
        host->setBounds (0, 500, 780, 292);
        window = std::make_unique<qotest::TestWindow> (stage);
        input = std::make_unique<RealInput> (stage);
        pitchView->setViewRange (songRange (8.0));   // 100 pixels a second
        qotest::pumpMessages (50);
        return true;
    }

    /** A pencil stroke pressed, dragged and released over the sixth note (5.6 .. 6.4 s) at `cents`. */
    void drawOverSixthNote (double cents)
    {
        const auto y = (float) ((2400.0 - cents) / 10.0);
        std::vector<juce::Point<float>> points;
        for (int x = 560; x <= 640; x += 10)
            points.push_back ({ (float) x, y });
        stroke (*input, pitchView->getInputLayer(), points);
    }

    /** Retypes a lyric row as a user does: click, the text, Return. */
    void retype (int row, const juce::String& text)
    {
        ASSERT_TRUE (input->retypeListRow (lyricView->getListBox(), row, text));
    }

    bool asked()
    {
        return processor->getLyricEditorModel().getDialog().isShowing() && host->getNumChildComponents() == 1;
    }

    std::vector<std::pair<double, double>> renderAndTrack (const juce::String& name)
    {
        return SungSongTest::renderAndTrack (*processor, name);
    }

    /** The pixels of the pitch view's edited-pitch curve over the sixth note (5.5 .. 6.5 s, 0 .. 600 cents). */
    int strokePixelsOverSixthNote()
    {
        using Canvas = QO::PitchEditorView::PitchEditCanvas;
        qotest::pumpMessages (50);
        auto& canvas = pitchView->getCanvas();
        const auto picture = canvas.createComponentSnapshot (canvas.getLocalBounds(), true, 1.0f);
        const auto curve =
            qotest::composite (juce::Colour (Canvas::outlineColour), juce::Colour (Canvas::editedPitchColour));
        return qotest::countPixelsNear (picture, { 550, 180, 100, 60 }, curve, 6);
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    std::unique_ptr<RozovArAudioProcessor> processor = std::make_unique<RozovArAudioProcessor>();
    juce::Component stage;
    std::unique_ptr<QO::PitchEditorView> pitchView;
    std::unique_ptr<QO::LyricEditorView> lyricView;
    juce::Component* host = nullptr;
    std::unique_ptr<qotest::TestWindow> window;
    std::unique_ptr<RealInput> input;
};

TEST_F (StrokeThroughLyricQuestion,
        TheSixthNoteIsSungAtItsStrokeAfterALyricEditWhileTheQuestionWaitsAndAfterEditedLyrics)
{
    ASSERT_TRUE (aubiopitch.existsAsFile()) << "aubio-tools must be installed: see scripts/apt-packages.txt";
    ASSERT_TRUE (start());
    const double g4 = 67.0, drawn = 72.0;   // the stroke 300 cents above the sixth note, A4

    drawOverSixthNote (300.0);
    ASSERT_TRUE (idle());
    ASSERT_TRUE (processor->getEngine().takeSnapshot().hasApplicableUserEdits) << "the stroke reached the engine";
    retype (4, "[l-uw]");   // the fifth line
    ASSERT_TRUE (idle());
    ASSERT_EQ (qotest::sungLines (*processor)[4], "l-uw");

    // The song opened again asks which lyrics apply; meanwhile it is sung with the stroke.
    ASSERT_TRUE (open());
    ASSERT_TRUE (asked());
    const auto waiting = renderAndTrack ("question");
    EXPECT_NEAR (medianBetween (waiting, 5.8, 6.2), drawn, 0.2) << "the sixth note while the question waits";
    EXPECT_NEAR (medianBetween (waiting, 4.7, 5.3), g4, 0.2) << "the fifth note";

    // "Edited lyrics" posts the kept lines (from the panel's value listener, later in the message loop).
    const auto before = processor->getEngine().getNewestJobSerial();
    input->click (processor->getLyricEditorModel().getDialog().getEditedButton());
    input->settle();
    ASSERT_TRUE (
        qotest::pumpMessagesUntil ([&] { return processor->getEngine().getNewestJobSerial() != before; }, 60000));
    ASSERT_TRUE (idle());
    EXPECT_EQ (qotest::sungLines (*processor)[4], "l-uw");
    EXPECT_FALSE (asked());
    const auto kept = renderAndTrack ("edited-lyrics");
    std::cout << "the sixth note (A4, 69) drawn at " << drawn << ": sung at " << medianBetween (waiting, 5.8, 6.2)
              << " while the question waits, at " << medianBetween (kept, 5.8, 6.2) << " after \"Edited lyrics\"\n";
    EXPECT_NEAR (medianBetween (kept, 5.8, 6.2), drawn, 0.2) << "the sixth note after \"Edited lyrics\"";
    EXPECT_NEAR (medianBetween (kept, 4.7, 5.3), g4, 0.2) << "the fifth note";
}

TEST_F (StrokeThroughLyricQuestion, AnotherSongNeitherShowsNorSingsTheStrokeAndTheSongHasItAgainWhenOpenedAgain)
{
    ASSERT_TRUE (aubiopitch.existsAsFile()) << "aubio-tools must be installed: see scripts/apt-packages.txt";
    // Another song: one long A3 under the whole of the first song's sixth note.
    qotest::SungSong other;
    other.lyric = "no";
    other.notes = { { -1, 1 }, { 57, 14 }, { -1, 1 } };
    const auto otherFile = folder.getChildFile ("other.musicxml");
    otherFile.replaceWithText (other.toMusicXml());
    ASSERT_TRUE (start());
    const double a3 = 57.0, drawn = 72.0;   // the stroke 300 cents above the sixth note, A4

    drawOverSixthNote (300.0);
    ASSERT_TRUE (idle());
    ASSERT_GT (strokePixelsOverSixthNote(), 20) << "the stroke as drawn";

    ASSERT_TRUE (open (otherFile));
    EXPECT_EQ (strokePixelsOverSixthNote(), 0) << "the other song's view";
    const auto onOther = renderAndTrack ("other-song");
    EXPECT_NEAR (medianBetween (onOther, 5.8, 6.2), a3, 0.2) << "the other song under the stroke";

    ASSERT_TRUE (open());
    EXPECT_GT (strokePixelsOverSixthNote(), 20) << "the song opened again";
    const auto back = renderAndTrack ("song-again");
    std::cout << "the stroke at " << drawn << " over 5.8 .. 6.2 s: the other song sung there at "
              << medianBetween (onOther, 5.8, 6.2) << " (written " << a3 << "), the song opened again at "
              << medianBetween (back, 5.8, 6.2) << "\n";
    EXPECT_NEAR (medianBetween (back, 5.8, 6.2), drawn, 0.2) << "the sixth note of the song opened again";
}
}   // namespace
