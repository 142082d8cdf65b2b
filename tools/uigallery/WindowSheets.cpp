// Pictures of the editor window after a size or layout change, grabbed from the screen as a user sees them: the
// standalone window's title bar after a compact start is widened by the visual layout, the floating panel dragged by
// the middle of its title bar, the floating panel dragged onto the lyric panel, the window at its smallest size, the
// compact layout's header, the window at its smallest size with both panels at their first places, the standalone
// window (its tools and both panels shown) resized from outside below its smallest size and back, and the first view
// of a new song, and of the same song opened again after the floating panel was dragged lower.
#include "tools/uigallery/WindowSheets.h"

#include "analytics/DataUseAgreement.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorModel.h"
#include "plugin/editor/RozovArAudioProcessorEditor.h"
#include "settings/AppDataFolders.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RealInput.h"
#include "ui/UiStateKeys.h"
#include "voicebank/VplFormat.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <functional>

namespace uigallery
{
namespace
{
namespace Keys = QO::UiStateKeys;
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;
using qotest::stopExposeEvents;

bool write (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    const bool ok = image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    std::printf ("%s %s\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
    return ok;
}

/** The processor a standalone makes, with its user folder in a temporary place, and an editor of it on the
    screen at the top-left corner. */
struct ShownEditor
{
    explicit ShownEditor (const juce::File& user, std::function<void (juce::ValueTree&)> prepare = {})
    {
        user.createDirectory();
        AppDataFolders::setUserRootOverride (user);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<RozovArAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        auto& tree = processor->getEditorStateTree();
        tree.setProperty (Keys::isShownDataUseAgreementDialog.name, false, nullptr);
        for (const auto* k :
             { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl,
               &Keys::isEnablePitchEditorVisibilityControl })
            tree.setProperty (k->name, true, nullptr);
        if (prepare)
            prepare (tree);
        editor.reset (dynamic_cast<RozovArAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (false);
        pumpMessagesUntil ([this] { return editor->isShowing(); }, 10000);
        pumpMessages (800);
        input = std::make_unique<qotest::RealInput> (*editor, qotest::RealInput::Path::xServer);
    }
    ~ShownEditor()
    {
        input.reset();
        editor->removeFromDesktop();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        pumpMessages (100);
        processor.reset();
    }
    juce::Image grab()
    {
        input->settle();
        pumpMessages (600);
        return input->grab (*editor).createCopy();
    }
    ControllerComponent& panel() { return editor->getMusicalView().getController(); }

    std::unique_ptr<RozovArAudioProcessor> processor;
    std::unique_ptr<RozovArAudioProcessorEditor> editor;
    std::unique_ptr<qotest::RealInput> input;
};

bool titleBar (const juce::File& folder, const juce::File& user, const juce::String& suffix)
{
    {
        // A compact start with a visual size of the user's own.
        ShownEditor first (user,
                           [] (juce::ValueTree& tree)
                           {
                               tree.setProperty (Keys::editorWidthOnVisualizeMode.name, 1187, nullptr);
                               tree.setProperty (Keys::editorHeightOnVisualizeMode.name, 560, nullptr);
                               tree.setProperty (Keys::isEnableVisualize.name, false, nullptr);
                           });
        first.processor->saveEditorState();
    }
    juce::StandaloneFilterWindow window ("QOBeta", juce::Colours::black, nullptr, false);
    auto* editor = dynamic_cast<RozovArAudioProcessorEditor*> (window.getAudioProcessor()->getActiveEditor());
    if (editor == nullptr)
        return false;
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    pumpMessagesUntil ([&] { return window.isShowing(); }, 10000);
    pumpMessages (800);
    stopExposeEvents (window);
    {
        qotest::RealInput input (window, qotest::RealInput::Path::xServer);
        input.click (*editor->getMusicalView().getController().findChildWithID ("visualizeButton"));
        pumpMessagesUntil ([&] { return editor->getWidth() > 1000; }, 10000);
        pumpMessages (1000);
        input.settle();
        const auto top = input.grabScreen (window.getScreenBounds().withHeight (120));
        if (! write (top, folder.getChildFile ("1-title-bar-" + suffix + ".png")))
            return false;
    }
    window.setVisible (false);
    return true;
}

bool panels (const juce::File& folder, const juce::File& user, const juce::String& suffix)
{
    bool ok = true;
    {
        // The middle of the title bar (the log line) dragged by (120, 60).
        ShownEditor shown (user.getChildFile ("2"));
        auto& view = shown.editor->getMusicalView();
        const auto grip = (shown.panel().getPosition() + juce::Point<int> (390, 14)).toFloat();
        shown.input->drag (view, grip, grip + juce::Point<float> (120.0f, 60.0f), 12);
        ok = write (shown.grab(), folder.getChildFile ("2-drag-by-title-middle-" + suffix + ".png")) && ok;
    }
    {
        // The floating panel dragged right by 60 onto the lyric panel.
        ShownEditor shown (user.getChildFile ("3"));
        auto& view = shown.editor->getMusicalView();
        const auto grip = (shown.panel().getPosition() + juce::Point<int> (650, 14)).toFloat();
        shown.input->drag (view, grip, grip + juce::Point<float> (60.0f, 0.0f), 12);
        ok = write (shown.grab(), folder.getChildFile ("3-panel-onto-lyrics-" + suffix + ".png")) && ok;
    }
    {
        // The panel moved towards the right edge, then the window dragged by its corner to its smallest size.
        ShownEditor shown (user.getChildFile ("4"));
        auto& view = shown.editor->getMusicalView();
        const auto grip = (shown.panel().getPosition() + juce::Point<int> (650, 14)).toFloat();
        shown.input->drag (view, grip, grip + juce::Point<float> (110.0f, 0.0f), 12);
        for (auto* c : shown.editor->getChildren())
            if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (c))
            {
                const auto from = corner->getLocalBounds().getCentre().toFloat();
                shown.input->drag (*corner, from, from + juce::Point<float> (-500.0f, -400.0f), 12);
            }
        ok = write (shown.grab(), folder.getChildFile ("4-smallest-size-" + suffix + ".png")) && ok;
    }
    {
        // Both panels at their first places, the window dragged by its corner to its smallest size.
        ShownEditor shown (user.getChildFile ("4b"));
        for (auto* c : shown.editor->getChildren())
            if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (c))
            {
                const auto from = corner->getLocalBounds().getCentre().toFloat();
                shown.input->drag (*corner, from, from + juce::Point<float> (-500.0f, -400.0f), 12);
            }
        ok = write (shown.grab(), folder.getChildFile ("10-smallest-size-panels-at-first-places-" + suffix + ".png"))
            && ok;
    }
    {
        // The compact layout.
        ShownEditor shown (user.getChildFile ("5"),
                           [] (juce::ValueTree& tree)
                           { tree.setProperty (Keys::isEnableVisualize.name, false, nullptr); });
        ok = write (shown.grab(), folder.getChildFile ("5-compact-" + suffix + ".png")) && ok;
    }
    return ok;
}

bool outsideResize (const juce::File& folder, const juce::File& user, const juce::String& suffix)
{
    {
        // The visual layout at its first size, with both floating panels.
        ShownEditor first (user);
        first.processor->saveEditorState();
    }
    juce::StandaloneFilterWindow window ("QOBeta", juce::Colours::black, nullptr, false);
    if (window.getAudioProcessor()->getActiveEditor() == nullptr)
        return false;
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    pumpMessagesUntil ([&] { return window.isShowing(); }, 10000);
    // The window's instance has no voice: the panels and the pitch editor are enabled as a loaded voice enables
    // them, so that the tools and both panels show.
    auto& tree = dynamic_cast<RozovArAudioProcessor&> (*window.getAudioProcessor()).getEditorStateTree();
    tree.setProperty (Keys::isShownDataUseAgreementDialog.name, false, nullptr);
    for (const auto* k : { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl,
                           &Keys::isEnablePitchEditorVisibilityControl })
        tree.setProperty (k->name, true, nullptr);
    pumpMessages (800);
    const auto size = window.getLocalBounds();
    const auto area = size.expanded (40).withPosition (0, 0);
    bool ok = true;
    {
        qotest::RealInput input (window, qotest::RealInput::Path::xServer);
        // A resize request to the X server, as `xdotool windowsize 700 450` sends it, then the first size again.
        qotest::resizeFromOutside (window, 700, 450);
        pumpMessages (1500);
        input.settle();
        ok = write (input.grabScreen (area), folder.getChildFile ("7-resized-from-outside-to-700x450-" + suffix + ".png"));
        qotest::resizeFromOutside (window, size.getWidth(), size.getHeight());
        pumpMessages (1500);
        input.settle();
        ok = write (input.grabScreen (area), folder.getChildFile ("8-resized-from-outside-back-" + suffix + ".png"))
             && ok;
    }
    window.setVisible (false);
    return ok;
}

bool firstView (const juce::File& folder, const juce::File& user, const juce::File& voiceRoot,
                const juce::String& publicKey, const juce::File& song, const juce::String& suffix,
                juce::Point<int> panelDraggedBy, const juce::String& name)
{
    AppDataFolders::setCommonRootOverride (voiceRoot);
    VoiceBank::VplFormat::setVerificationKeyOverride (publicKey);
    ShownEditor shown (user);
    auto& processor = *shown.processor;
    auto& tree = processor.getEditorStateTree();
    constexpr int blockSize = 512;
    processor.prepareToPlay (44100.0, blockSize);
    const auto idle = [&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        auto& engine = processor.getEngine();
        return ! engine.isBuilding() && engine.getNumBuildJobs() == 0;
    };
    auto& loading = processor.getLoadingService();
    bool ok = pumpMessagesUntil ([&] { return loading.getLoadingProcessor().hasScanCompletedOnce(); }, 120000);
    juce::String vdef;
    {
        auto store = loading.getLoadingProcessor().lockStore();
        if (! store->indexByVdefGuid.empty())
            vdef = store->indexByVdefGuid.begin()->first;
    }
    tree.setProperty (Keys::requestingVdefGUID.name, vdef, nullptr);
    ok = ok && vdef.isNotEmpty()
         && pumpMessagesUntil ([&] { return tree[Keys::dornLoadedVoiceBankGUID.name].toString() == vdef && idle(); },
                               300000);

    SequenceSourceInfo source;
    source.type = SequenceSourceType::File;
    source.filePath = song.getFullPathName().toStdString();
    source.fileName = song.getFileName().toStdString();
    source.trackNumber = 1;
    processor.getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
    auto& lyrics = processor.getLyricEditorModel();
    pumpMessagesUntil (
        [&] {
            return lyrics.isInInteractiveState()
                || ((bool) tree[Keys::isEnablePitchEditorVisibilityControl.name] && idle());
        },
        300000);
    pumpMessagesUntil (idle, 300000);
    // The question about the lyrics, when it comes, is answered with the song's own.
    pumpMessagesUntil ([&] { return lyrics.isInInteractiveState(); }, 5000);
    if (lyrics.isInInteractiveState())
        if (auto* dialog = dynamic_cast<QO::LyricEditorInteractiveDialog*> (lyrics.getDialogComponent()))
            dialog->getSequenceButton().triggerClick();
    pumpMessagesUntil (idle, 300000);
    for (int i = 0; i < 50; ++i)
    {
        idle();
        pumpMessages (20);
    }
    if (! panelDraggedBy.isOrigin())
    {
        // The panel dragged lower by its title bar, and the same song chosen again, as the panel's file dialog
        // opens it.
        auto& view = shown.editor->getMusicalView();
        const auto grip = (shown.panel().getPosition() + juce::Point<int> (650, 14)).toFloat();
        shown.input->drag (view, grip, grip + panelDraggedBy.toFloat(), 12);
        pumpMessages (200);
        processor.openChosenSongInView (source.filePath);
        processor.getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
        pumpMessagesUntil (idle, 300000);
        pumpMessagesUntil ([&] { return lyrics.isInInteractiveState(); }, 5000);
        if (lyrics.isInInteractiveState())
            if (auto* dialog = dynamic_cast<QO::LyricEditorInteractiveDialog*> (lyrics.getDialogComponent()))
                dialog->getSequenceButton().triggerClick();
        pumpMessagesUntil (idle, 300000);
        for (int i = 0; i < 50; ++i)
        {
            idle();
            pumpMessages (20);
        }
    }
    ok = write (shown.grab(), folder.getChildFile (name + suffix + ".png")) && ok;
    processor.releaseResources();
    VoiceBank::VplFormat::setVerificationKeyOverride ({});
    return ok;
}
}   // namespace

bool windowSheets (const juce::File& folder, const juce::File& voiceRoot, const juce::String& publicKey,
                   const juce::File& song, const juce::String& suffix)
{
    {
        auto& agreement = DataUseAgreement::getInstance();
        agreement.agreed = false;
        agreement.answered = true;
    }
    const auto user = juce::File::createTempFile ("qo-gallery-window");
    bool ok = true;
    for (int step = 0; step < 5; ++step)
    {
        user.deleteRecursively();
        user.createDirectory();
        if (step == 0)
            ok = titleBar (folder, user, suffix) && ok;
        else if (step == 1)
            ok = panels (folder, user, suffix) && ok;
        else if (step == 2)
            ok = outsideResize (folder, user, suffix) && ok;
        else if (step == 3)
            ok = firstView (folder, user, voiceRoot, publicKey, song, suffix, {}, "6-first-view-of-a-song-") && ok;
        else
            ok = firstView (folder, user, voiceRoot, publicKey, song, suffix, { 0, 110 },
                            "9-song-opened-again-with-the-panel-dragged-lower-")
                 && ok;
    }
    user.deleteRecursively();
    return ok;
}
}   // namespace uigallery

