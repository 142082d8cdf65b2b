// Sheets of the editor window in its layouts and states, and of the developer windows, made from the real
// components on a processor of their own.
#include "tools/uigallery/EditorSheets.h"

#include "analytics/DataUseAgreement.h"
#include "devtools/ComponentInspector.h"
#include "devtools/DebugTools.h"
#include "devtools/SystemInformation.h"
#include "devtools/ValueTreeInspector.h"
#include "plugin/DeveloperMenu.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/SequenceSourceInfoPostman.h"
#include "plugin/SequenceSourcePostmanOwner.h"
#include "plugin/editor/LyricEditorInteractiveDialog.h"
#include "plugin/editor/LyricEditorModel.h"
#include "plugin/editor/PitchEditorView.h"
#include "plugin/editor/RozovArAudioProcessorEditor.h"
#include "settings/AppDataFolders.h"
#include "tests/support/MessagePump.h"
#include "tools/uigallery/MusicalViewSheets.h"
#include "tools/uigallery/Sheet.h"
#include "ui/UiStateKeys.h"
#include "voicebank/LoadingWindow.h"
#include "voicebank/VplFormat.h"

#include <cstdio>
#include <functional>

namespace uigallery
{
namespace
{
namespace Keys = QO::UiStateKeys;
using qotest::pumpMessages;
using qotest::pumpMessagesUntil;

bool writeImage (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    const bool ok = image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    std::printf ("%s %s\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
    return ok;
}

/** A processor made as the standalone makes it, with application-data roots in a temporary folder. */
struct StandaloneProcessor
{
    StandaloneProcessor()
    {
        roots.createDirectory();
        AppDataFolders::setUserRootOverride (roots.getChildFile ("user"));
        AppDataFolders::setCommonRootOverride (roots.getChildFile ("common"));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<RozovArAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }
    ~StandaloneProcessor()
    {
        processor.reset();
        roots.deleteRecursively();
    }
    const juce::File roots = juce::File::createTempFile ("qo-gallery-editor");
    std::unique_ptr<RozovArAudioProcessor> processor;
};
}   // namespace

bool editorSheets (const juce::File& folder)
{
    StandaloneProcessor made;
    auto& processor = *made.processor;
    auto& tree = processor.getEditorStateTree();
    const auto set = [&tree] (const QO::EditorStateKey& key, const juce::var& value)
    { tree.setProperty (key.name, value, nullptr); };
    set (Keys::isEnableVerticalFollow, false);
    set (Keys::isEnableHorizontalFollow, false);

    struct Shot
    {
        const char* file;
        const char* caption;
        std::function<void()> arrange;
        std::function<void()> afterOpening = {};
    };
    const auto enableAll = [&]
    {
        for (const auto* k : { &Keys::isEnableMainControllerVisibilityControl, &Keys::isEnableLyricEditorVisibilityControl,
                               &Keys::isEnablePitchEditorVisibilityControl })
            set (*k, true);
    };
    const Shot shots[] = {
        { "editor-visual.png", "visual layout: the musical view, the floating panel, the lyric panel and the pitch editor",
          [&]
          {
              enableAll();
              set (Keys::isEnableVisualize, true);
          } },
        { "editor-compact.png", "compact layout: the panel alone", [&] { set (Keys::isEnableVisualize, false); } },
        { "editor-question.png", "first run: the data-use question",
          [&]
          {
              set (Keys::isEnableVisualize, true);
              set (Keys::isShownDataUseAgreementDialog, true);
          } },
        { "editor-greyed.png", "a dialog open: the visibility controls greyed",
          [&]
          {
              enableAll();
              set (Keys::isEnableVisualize, true);
              set (Keys::isEnteredInteractiveState, true);
          } },
        { "editor-alert.png", "the alert: the warning triangle, the title and the message beside it",
          [&]
          {
              set (Keys::isEnableVisualize, true);
              set (Keys::alertMessage, "The voice could not be loaded: its timbre model is missing.");
              set (Keys::isShowAlertComponent, true);
          } },
        { "editor-round-trip.png", "visual, compact and visual again: the panel floats at its place",
          [&]
          {
              enableAll();
              set (Keys::isShowAlertComponent, false);
              set (Keys::isEnableVisualize, true);
          },
          [&]
          {
              for (const bool visual : { false, true })
              {
                  set (Keys::isEnableVisualize, visual);
                  pumpMessages (1500);
              }
          } },
    };

    bool ok = true;
    std::vector<juce::Image> images;
    for (const auto& shot : shots)
    {
        set (Keys::isShownDataUseAgreementDialog, false);
        set (Keys::isEnteredInteractiveState, false);
        shot.arrange();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (false);
        pumpMessages (2500);
        if (shot.afterOpening)
            shot.afterOpening();
        // The musical view makes its GL context after the editor's first paint: on a loaded machine its frames
        // may come after the pause above, and the grab waits for them. It draws frames only in the visual layout
        // (mode 2); the compact one is drawn by the panel alone.
        auto& view = dynamic_cast<RozovArAudioProcessorEditor&> (*editor).getMusicalView();
        for (int i = 0; i < 2400 && view.getLayoutMode() == 2 && view.isShowing() && view.getFrameCount() < 2; ++i)
            pumpMessages (25);
        images.push_back (grabScreenArea (editor->getScreenBounds()));
        ok = writeImage (images.back(), folder.getChildFile (shot.file)) && ok;
        editor->removeFromDesktop();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        pumpMessages (100);
    }
    set (Keys::isEnteredInteractiveState, false);

    // All of them at half size, one under the other.
    int height = 40;
    for (const auto& image : images)
        height += image.getHeight() / 2 + 28;
    Sheet sheet ("Editor window (screen grabs, half size)", 504, height);
    int y = 40;
    for (size_t i = 0; i < images.size(); ++i)
    {
        sheet.addCaption (y, shots[i].caption);
        const auto image = images[i];
        const juce::Rectangle<int> area (12, y + 20, image.getWidth() / 2, image.getHeight() / 2);
        sheet.addPainter (area, [image] (juce::Graphics& g, juce::Rectangle<int> r)
                          { g.drawImage (image, r.toFloat(), juce::RectanglePlacement::stretchToFit); });
        y += area.getHeight() + 28;
    }
    return writeSheet (sheet, folder.getChildFile ("editor.png")) && ok;
}

namespace
{
/** A left-button drag through a shown window's peer, as the window system's event loop hands it over. */
void dragThroughPeer (juce::Component& target, const std::vector<juce::Point<float>>& points)
{
    auto* peer = target.getPeer();
    if (peer == nullptr || points.empty())
        return;
    const auto toPeer = [&] (juce::Point<float> p)
    { return peer->getComponent().getLocalPoint (&target, p); };
    auto time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, toPeer (p), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time += 20);
        pumpMessages (20);
    };
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    send (points.front(), {});
    for (const auto& p : points)
        send (p, held);
    send (points.back(), {});
}

/** The host's transport, moved by hand. */
struct HandPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo p;
        p.setTimeInSeconds (seconds);
        p.setIsPlaying (playing);
        return p;
    }
    double seconds = 0.0;
    bool playing = false;
};

bool failed (const char* step)
{
    std::printf ("FAILED readme pictures: %s\n", step);
    return false;
}
}   // namespace

bool readmePictures (const juce::File& folder, const juce::File& voiceRoot, const juce::String& publicKey,
                     const juce::File& song)
{
    // The user folder of a first run, and the installed voice where the run script puts it.
    const auto roots = juce::File::createTempFile ("qo-gallery-readme");
    roots.createDirectory();
    AppDataFolders::setUserRootOverride (roots);
    AppDataFolders::setCommonRootOverride (voiceRoot);
    VoiceBank::VplFormat::setVerificationKeyOverride (publicKey);
    {
        // The data-use question answered (Deny: nothing is sent), so the voices are scanned.
        auto& agreement = DataUseAgreement::getInstance();
        agreement.agreed = false;
        agreement.answered = true;
    }
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<RozovArAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& tree = processor->getEditorStateTree();
    const auto set = [&tree] (const QO::EditorStateKey& key, const juce::var& value)
    { tree.setProperty (key.name, value, nullptr); };

    // The audio side as a host runs it, a block at a time: a finished build becomes current on the audio thread.
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    HandPlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (sampleRate, blockSize);
    const auto idle = [&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        auto& engine = processor->getEngine();
        return ! engine.isBuilding() && engine.getNumBuildJobs() == 0 && ! (bool) tree[Keys::isBusyProcessing.name];
    };
    const auto finish = [&] (bool ok)
    {
        processor->releaseResources();
        processor->setPlayHead (nullptr);
        processor.reset();
        VoiceBank::VplFormat::setVerificationKeyOverride ({});
        roots.deleteRecursively();
        return ok;
    };

    // The visual layout, large enough that the song shows beside the floating panel at its first place.
    set (Keys::editorWidthOnVisualizeMode, 1280);
    set (Keys::editorHeightOnVisualizeMode, 720);
    set (Keys::isEnableVisualize, true);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (false);
    pumpMessages (1000);
    auto& shown = dynamic_cast<RozovArAudioProcessorEditor&> (*editor);
    auto& view = shown.getMusicalView();
    const auto close = [&] (bool ok)
    {
        editor->removeFromDesktop();
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        pumpMessages (100);
        return finish (ok);
    };

    // Step "1": the first installed voice, as picking its card requests it.
    auto& loading = processor->getLoadingService();
    if (! pumpMessagesUntil ([&] { return loading.getLoadingProcessor().hasScanCompletedOnce(); }, 120000))
        return close (failed ("the scan never finished"));
    juce::String vdef;
    {
        auto store = loading.getLoadingProcessor().lockStore();
        if (store->indexByVdefGuid.empty())
            return close (failed ("no installed voice"));
        vdef = store->indexByVdefGuid.begin()->first;
    }
    set (Keys::requestingVdefGUID, vdef);
    if (! pumpMessagesUntil ([&] { return tree[Keys::dornLoadedVoiceBankGUID.name].toString() == vdef && idle(); },
                             300000))
        return close (failed ("the voice never loaded"));

    // Step "2": the song as the chooser hands it over, and the song's own lyrics when asked.
    SequenceSourceInfo source;
    source.type = SequenceSourceType::File;
    source.filePath = song.getFullPathName().toStdString();
    source.fileName = song.getFileName().toStdString();
    source.trackNumber = 1;
    processor->getSequenceSourceInfoPostman().loadSequenceSource (source, SequenceSourceOrigin::Editor, 0);
    auto& lyrics = processor->getLyricEditorModel();
    const auto settled = [&]
    {
        return idle() && ! lyrics.isInInteractiveState()
            && (bool) tree[Keys::isEnablePitchEditorVisibilityControl.name] && shown.getPitchEditorView().isVisible();
    };
    if (! pumpMessagesUntil ([&] { return lyrics.isInInteractiveState() || settled(); }, 300000))
        return close (failed ("the song never opened"));
    // Answered as a user does: a moment after the question shows, once the song's build has ended.
    pumpMessagesUntil (idle, 300000);
    for (int i = 0; i < 100; ++i)
    {
        idle();
        pumpMessages (20);
    }
    if (lyrics.isInInteractiveState())
        if (auto* dialog = dynamic_cast<QO::LyricEditorInteractiveDialog*> (lyrics.getDialogComponent()))
            dialog->getSequenceButton().triggerClick();
    if (! pumpMessagesUntil (settled, 300000))
        return close (failed ("the song never rendered"));
    pumpMessages (1000);

    // Played once through, so the view draws the line of what was sung; then the transport stands at the start
    // again. The view keeps the window the song opened in (its first notes, clear of the floating panel).
    head.playing = true;
    for (int block = 0; head.seconds < 10.0; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        head.seconds += blockSize / sampleRate;
        if (block % 8 == 0)
            pumpMessages (1);
    }
    head.playing = false;
    head.seconds = 0.0;
    for (int i = 0; i < 50; ++i)
    {
        idle();
        pumpMessages (20);
    }

    // A pencil stroke over the song's middle (notes are cents from A4: the E4 half note at 3.6 s is -500), an arc
    // just above that note that keeps below the song's highest note, G4, and so below the floating panel.
    auto& layer = shown.getPitchEditorView().getInputLayer();
    const auto h = view.getHorizontalScrollBar().getCurrentRange();
    const auto& v = view.getVerticalScrollBar();
    const double top = v.getMaximumRangeLimit() - (v.getCurrentRangeStart() - v.getMinimumRangeLimit());
    const auto xOf = [&] (double seconds)
    { return (float) ((seconds - h.getStart()) / h.getLength() * layer.getWidth()); };
    const auto yOf = [&] (double cents)
    { return (float) ((top - cents) / v.getCurrentRangeSize() * layer.getHeight()); };
    std::vector<juce::Point<float>> stroke;
    for (int i = 0; i <= 32; ++i)
    {
        const double t = 3.6 + 1.2 * i / 32.0;
        stroke.push_back ({ xOf (t), yOf (-440.0 + 160.0 * std::sin (i / 32.0 * juce::MathConstants<double>::pi)) });
    }
    // The song opens where the editor puts it: a stroke that would leave the view or touch the panel means that
    // place changed, and the picture would no longer show the stroke.
    const auto& controller = view.getController();
    const auto panel = layer.getLocalArea (controller.getParentComponent(), controller.getBounds()).toFloat();
    for (const auto& p : stroke)
        if (! layer.getLocalBounds().toFloat().contains (p) || panel.contains (p))
            return close (failed ("the stroke's place is outside the view or under the floating panel"));
    dragThroughPeer (layer, stroke);
    if (! pumpMessagesUntil (settled, 300000))
    {
        auto& engine = processor->getEngine();
        std::printf ("source \"%s\", building %d, jobs %d, busy %d, asking %d, pitch %d\n",
                     processor->getSequenceSourceInfoPostman().getSequenceSourceInfo().filePath.c_str(),
                     (int) engine.isBuilding(), (int) engine.getNumBuildJobs(),
                     (int) (bool) tree[Keys::isBusyProcessing.name], (int) lyrics.isInInteractiveState(),
                     (int) shown.getPitchEditorView().isVisible());
        return close (failed ("the stroke never rendered"));
    }

    bool ok = true;
    const auto grab = [&] (const char* file)
    {
        // Only the visual layout draws the view's frames.
        const auto from = view.getFrameCount();
        for (int i = 0; i < 2400 && view.getLayoutMode() == 2 && view.getFrameCount() < from + 3; ++i)
            pumpMessages (25);
        ok = writeImage (grabScreenArea (editor->getScreenBounds()), folder.getChildFile (file)) && ok;
    };
    grab ("editor-visual.png");

    // The compact layout, switched by the panel's "Visual" switch.
    set (Keys::isEnableVisualize, false);
    pumpMessagesUntil (
        [&] { return view.getLayoutMode() == 1 && editor->getWidth() == ControllerComponent::designWidth; }, 60000);
    pumpMessages (1000);
    grab ("editor-compact.png");
    return close (ok);
}

bool developerWindowSheets (const juce::File& folder)
{
    StandaloneProcessor made;
    auto& processor = *made.processor;
    // The component inspector looks into the processor's active editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (500);

    const auto choose = [&] (const juce::String& text)
    {
        const auto menu = processor.createDeveloperMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text && it.getItem().action != nullptr)
            {
                it.getItem().action();
                return true;
            }
        return false;
    };
    const auto shoot = [&] (juce::Component* window, const char* file)
    {
        if (window == nullptr)
        {
            std::printf ("FAILED %s: no window\n", file);
            return false;
        }
        pumpMessages (400);
        return writeImage (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f),
                           folder.getChildFile (file));
    };

    auto& tools = processor.getDebugTools();
    bool ok = true;
    ok = choose ("Plugin Parameters") && shoot (tools.getPluginParametersWindow(), "devtools-parameters.png") && ok;
    // The two inspectors with their root open and selected, so their rows and property editors show.
    const auto openRoot = [] (juce::TreeView& tree)
    {
        if (auto* root = tree.getRootItem())
        {
            root->setOpen (true);
            root->setSelected (true, true);
        }
    };
    ok = choose ("ValueTree Inspector - Editor State") && tools.getValueTreeInspectorWindow (2) != nullptr && ok;
    if (auto* window = tools.getValueTreeInspectorWindow (2))
    {
        openRoot (window->getInspector().getTreeView());
        ok = shoot (window, "devtools-valuetree.png") && ok;
    }
    ok = choose ("Component Inspector") && tools.getComponentInspectorWindow() != nullptr && ok;
    if (auto* window = tools.getComponentInspectorWindow())
    {
        openRoot (window->getInspector().getTreeView());
        ok = shoot (window, "devtools-components.png") && ok;
    }
    ok = choose ("System Information") && shoot (tools.getSystemInformationWindow(), "devtools-system.png") && ok;
    ok = choose ("Voice Bank Loading Tool")
         && shoot (processor.getLoadingService().getLoadingWindow(), "devtools-loading.png") && ok;

    editor->removeFromDesktop();
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    return ok;
}
}   // namespace uigallery
