// A first run as a new user meets it, by real input through the X server: the framework's standalone window with
// the instrument, the demo voice installed by voicegen, the data-use question unanswered and audio through a
// device that calls back at real-time pace and keeps what it plays. The user answers the question, picks the voice,
// opens a song through the dialog, plays it from the transport menu, and an independent pitch tracker (aubio)
// hears every note at its written pitch.
#include "analytics/DataUseAgreement.h"
#include "analytics/ui/DataUseAgreementComponent.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/ControllerComponent.h"
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/RozovArAudioProcessorEditor.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tests/support/PacedDevice.h"
#include "tests/support/RealInput.h"
#include "tests/support/SungSong.h"
#include "tools/voicegen/bank/BankCommand.h"
#include "ui/UiStateKeys.h"
#include "voicebank/VplFormat.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <sstream>

using qotest::newestOtherWindow;
using qotest::PacedDevice;
using qotest::PacedDeviceType;
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
namespace Keys = QO::UiStateKeys;

namespace
{
constexpr double sampleRate = qotest::pacedSampleRate;
constexpr int blockSize = qotest::pacedBlockSize;

template <typename T>
T* findIn (juce::Component& parent, std::function<bool (T&)> accept = {})
{
    for (auto* c : parent.getChildren())
    {
        if (auto* typed = dynamic_cast<T*> (c); typed != nullptr && (! accept || accept (*typed)))
            return typed;
        if (auto* nested = findIn<T> (*c, accept))
            return nested;
    }
    return nullptr;
}

juce::File findTool (const char* name)
{
    for (const auto* folder : { "/usr/bin", "/usr/local/bin" })
        if (const auto f = juce::File (folder).getChildFile (name); f.existsAsFile())
            return f;
    return {};
}

/** The longest gap between the message thread's timer calls while it runs. */
struct StallWatch : juce::Timer
{
    StallWatch() { startTimer (5); }
    ~StallWatch() override { stopTimer(); }
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = std::max (longest, now - last);
        last = now;
    }
    double last = 0.0, longest = 0.0;
};

class FirstRun : public ::testing::Test
{
protected:
    FirstRun()
    {
        // The demo voice, installed by voicegen into the common folder as the run script installs it, and signed
        // with a key of this run.
        std::ostringstream out, err;
        voicegen::RunBankCommand ({ "bank-key", "--bits", "512", "--seed", "4711" }, out, err);
        juce::StringArray lines;
        lines.addLines (juce::String (out.str()));
        const auto publicKey = lines[0].fromFirstOccurrenceOf (" ", false, false);
        const auto privateKey = lines[1].fromFirstOccurrenceOf (" ", false, false);
        installed = voicegen::RunBankCommand ({ "bank", "--private-key", privateKey.toStdString(), "--voices", "1",
                                                "--vowels", common.root.getFullPathName().toStdString() },
                                              out, err)
                    == 0;
        VoiceBank::VplFormat::setVerificationKeyOverride (publicKey);

        folder.createDirectory();
        song.bpm = 120.0;
        // A long rest first: playing starts a moment after the reset, and the song's time runs from the reset.
        song.notes = { { -1, 16 }, { 60, 2 }, { -1, 1 }, { 64, 2 }, { -1, 1 }, { 67, 2 }, { -1, 1 }, { 62, 2 }, { -1, 2 } };
        songFile.replaceWithText (song.toMusicXml());
        grabs = juce::SystemStats::getEnvironmentVariable ("QO_FIRST_RUN_GRABS", {});
    }
    ~FirstRun() override
    {
        VoiceBank::VplFormat::setVerificationKeyOverride ({});
        folder.deleteRecursively();
    }

    void grab (juce::Component& window, const char* step)
    {
        pumpMessages (30);
        if (grabs.isEmpty() || input == nullptr)
            return;
        const juce::File target (juce::File (grabs).getChildFile (juce::String (step) + ".png"));
        target.getParentDirectory().createDirectory();
        target.deleteFile();
        juce::FileOutputStream stream (target);
        juce::PNGImageFormat().writeImageToStream (input->grabScreen (window.getScreenBounds()), stream);
    }

    qotest::ScopedUserFolder user;
    qotest::ScopedCommonFolder common;
    qotest::ScopedQuietAnalytics quiet;
    qotest::ScopedDataUseAnswer unanswered { false, true };
    bool installed = false;
    const juce::File folder = qotest::uniqueTempFolder ("qo-first-run");
    const juce::File songFile = folder.getChildFile ("First Song.musicxml");
    qotest::SungSong song;
    juce::String grabs;
    std::unique_ptr<qotest::RealInput> input;
};
}   // namespace

TEST_F (FirstRun, ANewUserAnswersPicksTheVoiceOpensASongAndHearsItSungByRealInput)
{
    ASSERT_TRUE (installed) << "voicegen could not install the demo voice";
    const auto aubiopitch = findTool ("aubiopitch");
    ASSERT_TRUE (aubiopitch.existsAsFile()) << "aubio-tools must be installed: see scripts/apt-packages.txt";

    juce::StandaloneFilterWindow window ("QOBeta", juce::Colours::black, nullptr, false);
    auto* processor = dynamic_cast<RozovArAudioProcessor*> (window.getAudioProcessor());
    ASSERT_NE (processor, nullptr);
    auto* editor = dynamic_cast<RozovArAudioProcessorEditor*> (processor->getActiveEditor());
    ASSERT_NE (editor, nullptr);
    auto& emulator = processor->getDebugTools().getTransportEmulator();

    // Audio through the test's own device type, added to the window's device manager.
    PacedDevice* device = nullptr;
    const int keptSeconds = 600;
    auto& devices = window.getDeviceManager();
    // The device reads the processor's emulator: it stops before the window deletes the processor.
    struct DeviceCloser
    {
        ~DeviceCloser() { manager.closeAudioDevice(); }
        juce::AudioDeviceManager& manager;
    } closer { devices };
    devices.addAudioDeviceType (std::make_unique<PacedDeviceType> (&emulator, keptSeconds, device));
    devices.setCurrentAudioDeviceType ("Paced", true);
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = "Paced output";
    setup.inputDeviceName = {};
    setup.sampleRate = sampleRate;
    setup.bufferSize = blockSize;
    setup.useDefaultOutputChannels = true;
    ASSERT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (devices.getCurrentAudioDevice(), device);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return device->getNumKept() > 0; }, 60000)) << "the device never called back";

    // The message thread's longest stall from here on: showing the window, the answer, the voice's load, the song's
    // build and playing (the device switch above, the test's own, sleeps on it).
    StallWatch stalls;
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window.isShowing() && editor->isShowing(); }, 60000));
    input = std::make_unique<qotest::RealInput> (window, qotest::RealInput::Path::xServer);
    auto& controller = editor->getMusicalView().getController();
    const auto child = [&] (const char* id) -> juce::Component&
    {
        auto* c = controller.findChildWithID (id);
        if (c == nullptr)
            throw std::runtime_error (std::string ("no panel child ") + id);
        return *c;
    };
    auto& state = processor->getEditorStateTree();
    const auto waitKey = [&] (const QO::EditorStateKey& key, std::function<bool (const juce::var&)> holds, int ms)
    { return pumpMessagesUntil ([&] { return holds (state[key.name]); }, ms); };

    // The window shows the editor at its size below the title and menu bars.
    EXPECT_EQ (window.getContentComponent()->getLocalBounds().getWidth(), RozovArAudioProcessorEditor::defaultWidth);
    EXPECT_EQ (editor->getBounds().getWidth(), RozovArAudioProcessorEditor::defaultWidth);
    EXPECT_EQ (editor->getBounds().getHeight(), RozovArAudioProcessorEditor::defaultHeight);
    EXPECT_EQ (editor->getScreenY(), window.getMenuBarComponent()->getScreenBounds().getBottom());
    // One menu-bar model, the editor's, from the first hierarchy change to the end.
    auto* const model = editor->getMenuBarModel();
    ASSERT_NE (model, nullptr);
    const auto barModel = [&]
    {
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
        return bar != nullptr ? bar->getModel() : nullptr;
    };
    EXPECT_EQ (barModel(), model);

    // The data-use question, unanswered: Accept.
    auto& question = dynamic_cast<DataUseAgreementComponent&> (child ("dataUseAgreementComponent"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return question.isShowing(); }, 60000));
    grab (window, "1-question");
    input->click (question.getAcceptButton());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! question.isShowing(); }, 60000));
    EXPECT_TRUE ((bool) DataUseAgreement::getInstance().answered.getValue());

    // Step "1": the voice's card, then OK; the panel shows the loaded voice.
    auto& stepOne = child ("voiceBankStepButton");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stepOne.isEnabled() && stepOne.isShowing(); }, 60000));
    input->click (stepOne);
    auto& selector = dynamic_cast<VoiceBankSelectorComponent&> (child ("voiceBankSelector"));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return selector.isShowing() && selector.getCatalogue().getNumCards() > 0; },
                                    60000))
        << "no voice card";
    auto* card = selector.getCatalogue().getCard (0);
    ASSERT_NE (card, nullptr);
    grab (window, "2-voice-card");
    input->click (*card);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return selector.getOkButton().isEnabled(); }, 60000));
    input->click (selector.getOkButton());
    ASSERT_TRUE (waitKey (Keys::dornLoadedVoiceBankGUID, [] (const juce::var& v) { return v.toString().isNotEmpty(); },
                          180000))
        << "the voice never loaded";
    grab (window, "3-voice-loaded");

    // Step "2": the song's path typed into the dialog and confirmed.
    auto& stepTwo = child ("sequenceStepButton");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stepTwo.isEnabled(); }, 180000));
    input->click (stepTwo);
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return (dialog = findIn<juce::FileChooserDialogBox> (controller)) != nullptr; },
                                    60000));
    auto* browser = findIn<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    juce::TextEditor* name = nullptr;
    for (auto* c : browser->getChildren())
        if (auto* e = dynamic_cast<juce::TextEditor*> (c))
            name = e;
    ASSERT_NE (name, nullptr);
    input->click (*name);
    input->key (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0));
    input->type (songFile.getFullPathName());
    grab (window, "4-song-path");
    input->key (juce::KeyPress (juce::KeyPress::returnKey));
    if (findIn<juce::FileChooserDialogBox> (controller) != nullptr)
        input->key (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return findIn<juce::FileChooserDialogBox> (controller) == nullptr; }, 60000));

    // A new song may ask whose lyrics apply: the song's.
    const auto songInForce = [&]
    {
        const auto c = qotest::currentResource (*processor);
        return c != nullptr && c->jobSerial == processor->getEngine().getNewestJobSerial()
            && ! processor->getEngine().isBuilding() && processor->getEngine().getNumBuildJobs() == 0
            && processor->getSequenceSourceInfoPostman().getSequenceSourceInfo().filePath
                   == songFile.getFullPathName().toStdString();
    };
    const auto lyricQuestion = [&]
    {
        auto* d = findIn<QO::LyricEditorInteractiveDialog> (*editor);
        return d != nullptr && d->isShowing() ? d : nullptr;
    };
    ASSERT_TRUE (pumpMessagesUntil ([&] { return songInForce() || lyricQuestion() != nullptr; }, 180000));
    if (auto* d = lyricQuestion())
    {
        input->click (d->getSequenceButton());
        ASSERT_TRUE (pumpMessagesUntil (songInForce, 180000)) << "the song never rendered";
    }
    grab (window, "5-song-loaded");

    // Menu > Transport Emulator: Active, Playing, Reset position to zero, each chosen by pointing and clicking.
    auto* menuBar = dynamic_cast<juce::MenuBarComponent*> (window.getMenuBarComponent());
    ASSERT_NE (menuBar, nullptr);
    const auto chooseTransportItem = [&] (int row, std::function<bool()> done)
    {
        for (int attempt = 0; attempt < 10 && ! done(); ++attempt)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            pumpMessages (30);
            input->click (*menuBar, { 12.0f, (float) menuBar->getHeight() / 2.0f });
            juce::Component::SafePointer<juce::Component> menu;
            if (! pumpMessagesUntil ([&] { return (menu = newestOtherWindow ({ &window })) != nullptr; }, 10000)
                || menu->getNumChildComponents() < 1)
                continue;
            juce::Component::SafePointer<juce::Component> transportRow (menu->getChildComponent (0));
            juce::Component::SafePointer<juce::Component> transportMenu;
            const auto opened = [&]
            {
                return menu != nullptr
                    && (transportMenu = newestOtherWindow ({ &window, menu.getComponent() })) != nullptr;
            };
            for (int move = 0; move < 10 && transportRow != nullptr && ! opened(); ++move)
            {
                input->moveTo (*transportRow, transportRow->getLocalBounds().getCentre().toFloat().translated (
                                                  (float) (move % 3), 0.0f));
                pumpMessagesUntil (opened, 500);
            }
            if (! opened() || transportMenu->getNumChildComponents() <= row)
                continue;
            juce::Component::SafePointer<juce::Component> item (transportMenu->getChildComponent (row));
            input->moveTo (*item, item->getLocalBounds().getCentre().toFloat());
            pumpMessages (300);   // a menu takes no click in its first moments
            if (item == nullptr)
                continue;
            input->click (*item);
            pumpMessagesUntil (done, 5000);
        }
        return done();
    };
    ASSERT_TRUE (chooseTransportItem (0, [&] { return emulator.enabled.load(); })) << "Active";
    grab (window, "6-transport-active");
    // Playing first, then back to the start: the song is heard from its beginning however long a loaded machine
    // takes between the two choices (the emulated time runs from the reset on).
    ASSERT_TRUE (chooseTransportItem (2, [&] { return emulator.playing.load(); })) << "Playing";
    ASSERT_TRUE (chooseTransportItem (5, [&] { return device->getPlaySample() >= 0; })) << "Reset position to zero";
    const auto resetAt = device->getResetSample(), playAt = device->getPlaySample();
    const double playedFrom = (double) (playAt - resetAt) / sampleRate;
    const auto firstNote = song.spans()[1];
    ASSERT_LT (playedFrom, firstNote.start - 0.5)
        << "playing began " << playedFrom << " s into the song, past its leading rest";

    // The whole song at real-time pace.
    const auto endSample = (size_t) resetAt + (size_t) ((song.lengthSeconds() + 1.0) * sampleRate);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return device->getNumKept() >= endSample; },
                                    (int) (song.lengthSeconds() * 1000.0) + 120000));
    grab (window, "7-playing");
    std::cout << "[ first run ] longest message-thread stall: " << juce::String (stalls.longest, 1) << " ms" << std::endl;

    // What the device kept, from the reset on, so the file's time is the song's.
    juce::AudioBuffer<float> sung (1, (int) (endSample - (size_t) resetAt));
    sung.clear();
    const auto& kept = device->getKept();
    for (size_t i = (size_t) playAt; i < endSample; ++i)
        sung.setSample (0, (int) (i - (size_t) resetAt), kept[i]);
    EXPECT_GT (sung.getMagnitude (0, sung.getNumSamples()), 0.01f) << "nothing was sung";
    for (int i = 0; i < sung.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (sung.getSample (0, i)));

    const auto wav = folder.getChildFile ("first-run.wav");
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), sampleRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (sung, 0, sung.getNumSamples());
    }
    if (grabs.isNotEmpty())
        wav.copyFileTo (juce::File (grabs).getChildFile ("first-run.wav"));

    juce::ChildProcess tracker;
    ASSERT_TRUE (tracker.start (
        juce::StringArray { aubiopitch.getFullPathName(), "-u", "midi", "-p", "yin", "-i", wav.getFullPathName() }));
    juce::StringArray rows;
    rows.addLines (tracker.readAllProcessOutput());
    std::vector<std::pair<double, double>> track;   // (time, MIDI pitch)
    for (const auto& row : rows)
    {
        juce::StringArray cells;
        cells.addTokens (row, " \t", "");
        cells.removeEmptyStrings();
        if (cells.size() == 2)
            track.emplace_back (cells[0].getDoubleValue(), cells[1].getDoubleValue());
    }
    for (const auto& span : song.spans())
    {
        if (span.noteNumber < 0)
            continue;
        // The middle of the note, away from its attack and release.
        std::vector<double> inside;
        const double from = span.start + 0.3 * (span.end - span.start), to = span.end - 0.3 * (span.end - span.start);
        for (const auto& [t, midi] : track)
            if (t >= from && t <= to && midi > 20.0)
                inside.push_back (midi);
        ASSERT_FALSE (inside.empty()) << "nothing heard in note " << span.noteNumber << " at " << span.start << " s";
        std::sort (inside.begin(), inside.end());
        const double cents = (inside[inside.size() / 2] - span.noteNumber) * 100.0;
        std::cout << "[ first run ] note " << span.noteNumber << " at " << span.start << " s: " << cents << " cents"
                  << std::endl;
        EXPECT_LE (std::abs (cents), 20.0) << "note " << span.noteNumber << " at " << span.start << " s";
    }

    EXPECT_EQ (editor->getMenuBarModel(), model);
    EXPECT_EQ (barModel(), model);
    EXPECT_EQ (editor->getWidth(), RozovArAudioProcessorEditor::defaultWidth);
    EXPECT_EQ (editor->getHeight(), RozovArAudioProcessorEditor::defaultHeight);
    input.reset();
    window.setVisible (false);
}
