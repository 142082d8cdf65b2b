// Sheets of the editor window in its layouts and states, and of the developer windows, made from the real
// components on a processor of their own.
#include "tools/uigallery/EditorSheets.h"

#include "devtools/ComponentInspector.h"
#include "devtools/DebugTools.h"
#include "devtools/SystemInformation.h"
#include "devtools/ValueTreeInspector.h"
#include "plugin/DeveloperMenu.h"
#include "plugin/RozovArAudioProcessor.h"
#include "plugin/editor/RozovArAudioProcessorEditor.h"
#include "settings/AppDataFolders.h"
#include "tools/uigallery/MusicalViewSheets.h"
#include "tools/uigallery/Sheet.h"
#include "ui/UiStateKeys.h"
#include "voicebank/LoadingWindow.h"

#include <cstdio>
#include <functional>

namespace uigallery
{
namespace
{
namespace Keys = QO::UiStateKeys;

bool writeImage (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    const bool ok = image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    std::printf ("%s %s\n", ok ? "wrote" : "FAILED", file.getFullPathName().toRawUTF8());
    return ok;
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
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
        pump (2500);
        // The musical view makes its GL context after the editor's first paint: on a loaded machine its frames
        // may come after the pause above, and the grab waits for them.
        auto& view = dynamic_cast<RozovArAudioProcessorEditor&> (*editor).getMusicalView();
        for (int i = 0; i < 2400 && view.isShowing() && view.getFrameCount() < 2; ++i)
            pump (25);
        images.push_back (grabScreenArea (editor->getScreenBounds()));
        ok = writeImage (images.back(), folder.getChildFile (shot.file)) && ok;
        editor->removeFromDesktop();
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        pump (100);
    }
    set (Keys::isEnteredInteractiveState, false);

    // The four at half size, one under the other.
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

bool developerWindowSheets (const juce::File& folder)
{
    StandaloneProcessor made;
    auto& processor = *made.processor;
    // The component inspector looks into the processor's active editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    pump (500);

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
        pump (400);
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
