/*
 * Builds the menus of the standalone menu bar anew on each request. The bar asks by index; the
 * second menu comes from the processor, which takes the provider's items, ties their actions to
 * its own lifetime and then adds its own entries.
 */
#include "plugin/DeveloperMenu.h"

#include "plugin/RozovArAudioProcessor.h"

void MenuProvider::createDeveloperMenu (RozovArAudioProcessor& processor, juce::PopupMenu& menu)
{
    // The action holds a plain reference to the processor; the caller below wraps it in a lifetime
    // check.
    menu.addItem ("Voice Bank Loading Tool", [&processor] { processor.getLoadingService().showLoadingWindow(); });
}

juce::PopupMenu RozovArAudioProcessor::createDeveloperMenu()
{
    juce::PopupMenu menu;
    if (wrapperType != wrapperType_Standalone)
        return menu;

    // The actions find the processor through its debug record, so a menu that outlives it does nothing.
    const auto act = [record = std::weak_ptr<PluginProcessorDebugInterface> (debugInterface)] (auto step)
    {
        // The record is locked when the item is chosen, not when the menu is built, and the weak
        // pointer does not keep it alive.
        return [record, step]
        {
            if (const auto r = record.lock())
                step (static_cast<RozovArAudioProcessor&> (r->processor));
        };
    };

    // The provider's items act on services of this processor: they run only while it lives.
    juce::PopupMenu provided;
    MenuProvider::createDeveloperMenu (*this, provided);
    for (juce::PopupMenu::MenuItemIterator it (provided); it.next();)
    {
        auto item = it.getItem();
        // Items without an action stay as they are. The old action is copied into the wrapper
        // before the assignment replaces it.
        if (item.action != nullptr)
            item.action = act ([action = item.action] (RozovArAudioProcessor&) { action(); });
        menu.addItem (std::move (item));
    }
    if (menu.getNumItems() > 0)
        menu.addSeparator();
    menu.addSubMenu ("Debug Tools", debugTools->createMenu());
    menu.addSeparator();
    menu.addItem ("Clear Plugin Context", act ([] (RozovArAudioProcessor& p) { p.clearPluginContext(); }));
    menu.addItem ("Send Null Render Resource Request",
                  act ([] (RozovArAudioProcessor& p) { p.getEngine().requestNullRenderResource(); }));
    menu.addItem ("Show RozovAREngine Profiler",
                  act ([] (RozovArAudioProcessor& p) { p.getEngine().showProfilerWindow (false); }));
    return menu;
}

namespace DeveloperMenuBar
{
juce::StringArray getMenuBarNames()
{
    // The positions are the indexes that getMenuForIndex tests, so change both together.
    return { "Menu", "Debug" };
}

juce::PopupMenu getMenuForIndex (RozovArAudioProcessor& processor, int topLevelMenuIndex)
{
    juce::PopupMenu menu;
    // Needed here for index 0, whose menu is built without passing through the processor's own
    // wrapper test.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return menu;
    if (topLevelMenuIndex == 0)
        menu.addSubMenu ("Transport Emulator", processor.getDebugTools().getTransportEmulator().createMenu());
    else if (topLevelMenuIndex == 1)
        menu = processor.createDeveloperMenu();
    return menu;
}
}   // namespace DeveloperMenuBar
