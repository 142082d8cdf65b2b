// The voice-bank picker over generated banks, each with a thumbnail drawn here, the scanning view and the
// developer's loading tool.
#include "tools/uigallery/VoiceBankSheets.h"

#include "settings/AppDataFolders.h"
#include "tools/uigallery/Sheet.h"
#include "tools/voicegen/bank/BankWriter.h"
#include "tools/voicegen/bank/VmotWriter.h"
#include "ui/UiStateKeys.h"
#include "ui/voicebank/ScanningComponent.h"
#include "ui/voicebank/VoiceBankSelectorComponent.h"
#include "voicebank/LoadingEditor.h"
#include "voicebank/VplFormat.h"

namespace uigallery
{
namespace
{
namespace Keys = QO::UiStateKeys;

/** A thumbnail of 156 x 296: a figure in the bank's colour on a light ground. */
std::vector<uint8_t> thumbnail (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, 156, 296, true);
    {
        // The inner block ends the Graphics before the image is encoded, so that all drawing has
        // reached the image by then.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xffeeeef4), 0, 0, colour.withAlpha (0.35f), 0, 296,
                                                 false));
        g.fillAll();
        g.setColour (colour);
        // Head and body share the picture's vertical centre line: 48 + 60 / 2 and 33 + 90 / 2 are
        // both 78, half of 156.
        g.fillEllipse (48.0f, 40.0f, 60.0f, 60.0f);
        g.fillRoundedRectangle (33.0f, 110.0f, 90.0f, 170.0f, 24.0f);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    const auto* data = static_cast<const uint8_t*> (out.getData());
    // The stream owns the bytes and frees them on return, so the vector takes its own copy.
    return { data, data + out.getDataSize() };
}
}   // namespace

// Writes the banks to disk first, then lets a real LoadingService scan them, and draws the picker
// and the loading tool from that one scan; the scanning view needs no bank. A sheet that fails
// doesn't stop the later ones, it only turns the result false.
bool voiceBankSheets (const juce::File& folder)
{
    juce::RSAKey publicKey, privateKey;
    juce::RSAKey::createKeyPair (publicKey, privateKey, 512);
    // Has to use the same pair as the private key given to writeVoice below, and to be set before
    // the scan reads the banks.
    VoiceBank::VplFormat::setVerificationKeyOverride (publicKey.toString());
    const voicegen::BankInstallation installation (AppDataFolders::commonRoot());

    struct Bank
    {
        const char* name;
        juce::Colour colour;
        bool damaged = false;
    };
    // The order matters: a bank's position gives its id and seed, and the first one is the voice
    // picked in both the picker and the loading tool.
    const Bank banks[] = { { "Aria v2", juce::Colour (0xff6366ab) },
                           { "Basso", juce::Colour (0xff46a0a0) },
                           { "Cantor", juce::Colour (0xffc06040) },
                           { "Damaged picture", juce::Colours::grey, true },
                           { "A name far too long to fit on its card, however small the letters are drawn",
                             juce::Colour (0xff8a9a40) },
                           { "Fuga", juce::Colour (0xffb04080) } };
    std::vector<voicegen::VoiceSpec> voices;
    for (const auto& b : banks)
    {
        voicegen::VoiceSpec v;
        // The voice is appended only at the end of the loop body, so size() is the current
        // position: the first bank gets 900 and seed 1, the sixth 905 and seed 6.
        v.id = voicegen::voiceIdForSeed (900 + (uint32_t) voices.size());
        v.name = b.name;
        v.seed = (uint32_t) voices.size() + 1;
        v.placeholderModels = true;
        v.metadataJson = voicegen::componentMetadataJson (v.id, { { "en-US", b.name, "A voice drawn for the gallery." } },
                                                          "image.png", "thumbnail.png", "", true);
        installation.writeVoice (v, privateKey);
        const auto component = installation.componentFolder (v.id);
        if (b.damaged)
        {
            const auto good = thumbnail (b.colour);
            // The first 200 bytes keep the PNG signature and header but cut the file short, so it
            // starts like a picture and can't be decoded whole. The encoded thumbnail must be at
            // least 200 bytes long.
            voicegen::writeBytes (component.getChildFile ("thumbnail.png"), { good.begin(), good.begin() + 200 });
        }
        else
        {
            voicegen::writeBytes (component.getChildFile ("thumbnail.png"), thumbnail (b.colour));
            voicegen::writeBytes (component.getChildFile ("image.png"), thumbnail (b.colour));
        }
        voices.push_back (v);
    }
    // The shared models and the registry, which takes the full list of voices, must be on disk
    // before the scan starts.
    installation.writeSharedModels (1, true);
    installation.writeRegistry (voices);

    bool ok = true;
    {
        // Declared first in this block because the selector and the editor are built on it and
        // must be destroyed before it.
        VoiceBank::LoadingService service;
        service.startScanVoiceBank();
        // Dispatches messages while waiting, for 500 turns of 10 ms, about five seconds; after
        // that it goes on even without a completed scan.
        for (int i = 0; i < 500 && ! service.getLoadingProcessor().hasScanCompletedOnce(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        juce::ValueTree tree { QO::UiStateTrees::editor };
        VoiceBankSelectorComponent selector (service, tree);
        selector.setSize (780, 292);
        // The selector sits at (12, 36), so 780 + 24 leaves 12 at each side and 292 + 48 leaves 36
        // above for the title and 12 below.
        Sheet sheet ("Picker: pick with badge and shadow, hovered card, damaged picture, long name", 804, 292 + 48);
        sheet.addAndMakeVisible (selector);
        selector.setTopLeftPosition (12, 36);
        selector.voiceBankCardClicked (juce::String (voices[0].id));
        auto& catalogue = selector.getCatalogue();
        // The pictures are read on a thread of their own: the sheet waits for them (a minute at most).
        for (int i = 0; i < 6000 && catalogue.hasPendingPictures(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        // Index 2 needs at least three cards; with fewer, the sheet is drawn without a hovered
        // card.
        if (catalogue.getNumCards() > 2)
        {
            auto* hovered = catalogue.getCard (2);
            // No real pointer moves here, so the card is handed a made-up enter event directly.
            hovered->mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f,
                                                   0.0f, 0.0f, 0.0f, hovered, hovered, juce::Time(), {}, juce::Time(), 1,
                                                   false));
        }
        // writeSheet stands before ok, so the short-circuit never skips the writing after an
        // earlier failure.
        ok = writeSheet (sheet, folder.getChildFile ("picker-cards.png")) && ok;
        sheet.removeChildComponent (&selector);

        // The developer's loading tool at its window's size, with the first style picked.
        VoiceBank::LoadingEditor editor (service.getLoadingProcessor());
        editor.setSize (900, 600);
        Sheet toolSheet ("Loading tool: the list (one style without its picture), the first style picked", 924, 600 + 48);
        toolSheet.addAndMakeVisible (editor);
        editor.setTopLeftPosition (12, 36);
        // The style is addressed by the voice's id with "00" appended, next to the voice's own id.
        editor.singerStyleClicked (juce::String (voices[0].id), juce::String (voices[0].id) + "00");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        ok = writeSheet (toolSheet, folder.getChildFile ("loading-tool.png")) && ok;
        toolSheet.removeChildComponent (&editor);
    }

    {
        // Views 180 high at steps of 190 start at 36, 226 and 416; the last ends at 596 within the
        // sheet's 610.
        Sheet sheet ("Scanning view at 0, 0.5 and 1 (600 x 180 each)", 624, 3 * 190 + 40);
        // The array owns the views and the sheet only shows them, so they are taken off the sheet
        // before the array deletes them.
        juce::OwnedArray<ScanningComponent> views;
        int y = 36;
        for (const double progress : { 0.0, 0.5, 1.0 })
        {
            auto* view = views.add (new ScanningComponent());
            view->setBounds (12, y, 600, 180);
            view->setProgress (progress);
            sheet.addAndMakeVisible (view);
            y += 190;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        ok = writeSheet (sheet, folder.getChildFile ("scanning.png")) && ok;
        for (auto* view : views)
            sheet.removeChildComponent (view);
    }
    // Comes after the service's block has ended, so that the run's key stays in place for as long
    // as the banks are in use.
    VoiceBank::VplFormat::setVerificationKeyOverride ({});
    return ok;
}
}   // namespace uigallery
