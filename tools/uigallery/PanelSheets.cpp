// Sheets of the controller panel as a processor's editor shows it: fresh, with a voice and its picture, and with
// each overlay (alert, scanning, data-use question, about box, voice-bank picker).
#include "tools/uigallery/PanelSheets.h"

#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/ControllerComponent.h"
#include "settings/AppDataFolders.h"
#include "tools/uigallery/Sheet.h"
#include "ui/TypefaceRegistry.h"
#include "ui/UiStateKeys.h"

#include <functional>

namespace uigallery
{
namespace
{
namespace Keys = QO::UiStateKeys;

/** A singer picture drawn here: a figure on a soft ground, 125 x 250. */
juce::File drawSingerPicture (const juce::File& folder)
{
    // The image starts out cleared, so the corners outside the rounded ground stay transparent in
    // the PNG.
    juce::Image image (juce::Image::ARGB, 125, 250, true);
    {
        // The graphics context lives only in this block, so it is finished with the image before
        // the image is encoded below.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd9d5e8), 0, 0, juce::Colour (0xff9694a1), 0, 250, false));
        g.fillRoundedRectangle (4.0f, 4.0f, 117.0f, 242.0f, 12.0f);
        g.setColour (juce::Colour (0xff6366ab));
        g.fillEllipse (37.0f, 30.0f, 50.0f, 50.0f);
        g.fillRoundedRectangle (27.0f, 90.0f, 70.0f, 130.0f, 20.0f);
    }
    const auto file = folder.getChildFile ("singer.png");
    // A FileOutputStream opens an existing file at its end, so the position is moved to 0 and the
    // rest cut off to replace the content. The stream is closed when the function returns, before
    // a panel is given the path.
    juce::FileOutputStream out (file);
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}
}   // namespace

bool panelSheets (const juce::File& folder)
{
    // createTempFile only picks an unused name, so the folder has to be made here. The overrides
    // come before the processor is constructed, so its constructor already runs with the temporary
    // roots.
    const auto roots = juce::File::createTempFile ("qo-gallery-roots");
    roots.createDirectory();
    AppDataFolders::setUserRootOverride (roots.getChildFile ("user"));
    AppDataFolders::setCommonRootOverride (roots.getChildFile ("common"));
    const auto picture = drawSingerPicture (roots);

    bool ok = true;
    {
        RozovArAudioProcessor processor;
        // One processor and one state tree serve every shot, so what a shot sets stays for those
        // after it unless it is set again.
        auto& tree = processor.getEditorStateTree();
        const auto set = [&tree] (const QO::EditorStateKey& key, const juce::var& value)
        { tree.setProperty (key.name, value, nullptr); };
        const auto shoot = [&] (const char* name, const char* title, const std::function<void()>& arrange)
        {
            // Only the overlay flags go back to false before each shot. The voice, song and alert
            // text carry over, so the overlays after panel-voice.png appear on a panel that has a
            // voice.
            set (Keys::isShownDataUseAgreementDialog, false);
            set (Keys::isShowAlertComponent, false);
            set (Keys::isShowScanningComponent, false);
            set (Keys::isShowInfoComponent, false);
            set (Keys::isShowVoiceBankSelector, false);
            arrange();
            // Built after arrange(), so a panel finds the shot's state in the tree from its
            // construction on.
            ControllerComponent panel (processor, QO::TypefaceRegistry::getInstance()->getTypeface (2));
            panel.setSize (ControllerComponent::designWidth, ControllerComponent::designHeight);
            // The margins are 12 px left, right and below, and 36 px above for the title: 12 + 12
            // = 24 and 36 + 12 = 48.
            Sheet sheet (title, ControllerComponent::designWidth + 24, ControllerComponent::designHeight + 48);
            sheet.addAndMakeVisible (panel);
            panel.setTopLeftPosition (12, 36);
            // Messages posted while the panel was built are delivered here. Without the 150 ms of
            // dispatching they would still be queued at the snapshot.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
            // Called by hand so that one tick has surely run before the snapshot, whether or not a
            // timer fired during the wait.
            panel.timerCallback();
            // writeSheet stands first so that it runs even when an earlier shot failed; the &&
            // keeps that failure.
            ok = writeSheet (sheet, folder.getChildFile (name)) && ok;
            sheet.removeChildComponent (&panel);
        };

        // Has to be the first shot, since the next one leaves a voice and a song in the tree.
        shoot ("panel-fresh.png", "Controller panel: fresh, no voice", [] {});
        shoot ("panel-voice.png", "Controller panel: a voice loaded with its picture, a song and its track",
               [&]
               {
                   set (Keys::dornLoadedVoiceBankName, "Neutral (EN)");
                   set (Keys::dornLoadedVoiceBankGUID, "gallery-voice");
                   set (Keys::dornLoadedSingerStyleImagePath, picture.getFullPathName());
                   set (Keys::dornLoadedSequenceFileName, "demo.musicxml");
                   set (Keys::dornLoadedSequenceTrackName, "Melody");
                   set (Keys::dornLoadedSequenceTrackNumber, 1);
               });
        shoot ("panel-alert.png", "Controller panel: alert",
               [&]
               {
                   set (Keys::alertMessage, "The voice bank could not be loaded. Check that it is installed.");
                   set (Keys::isShowAlertComponent, true);
               });
        shoot ("panel-alert-long-path.png",
               "Controller panel: alert for a voice whose file is damaged, with its long path",
               [&]
               {
                   // The adjoining literals join without a gap, so the path is a single run of
                   // over 100 characters with no space to break a line at.
                   set (Keys::alertMessage,
                        "The singer style \"Vowels\" could not be loaded: the timbre model file '/home/someone/.local/"
                        "share/QOBeta/InstalledVoiceData/028FBF77-31EB-4C37-C3AC-9809ECD224C8/voice/voice.vtbr' is "
                        "damaged or is not a timbre model.");
                   set (Keys::isShowAlertComponent, true);
               });
        shoot ("panel-scanning.png", "Controller panel: scanning voice banks",
               [&] { set (Keys::isShowScanningComponent, true); });
        shoot ("panel-datause.png", "Controller panel: the data-use question",
               [&] { set (Keys::isShownDataUseAgreementDialog, true); });
        shoot ("panel-about.png", "Controller panel: about box", [&] { set (Keys::isShowInfoComponent, true); });
        shoot ("panel-selector.png", "Controller panel: voice-bank picker (no voice installed, so no pick)",
               [&] { set (Keys::isShowVoiceBankSelector, true); });
        // Takes the path into the temporary folder out of the state before the processor is
        // destroyed at the end of this block.
        set (Keys::dornLoadedSingerStyleImagePath, juce::String());
    }

    // The roots stay overridden: the process-wide data-use settings are written there when the program ends.
    return ok;
}
}   // namespace uigallery
