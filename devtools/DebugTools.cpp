/*
 * Opens the developer windows from a menu and keeps each in its own slot. A menu item runs its
 * action through a weak token, the action locks the processor's record, and replaceAndShow puts
 * the new window in place. The token and the record are separate guards: one for the tools' own
 * lifetime, the other for the processor's.
 */
#include "devtools/DebugTools.h"

namespace
{
/** Puts a new window in its slot (the previous one is destroyed there) and shows it. */
template <typename Window>
void replaceAndShow (std::unique_ptr<Window>& slot, std::unique_ptr<Window> window)
{
    // The caller has already built the new window, so for a moment both exist before the old one
    // is destroyed.
    slot = std::move (window);
    slot->setVisible (true);
}
}   // namespace

DebugTools::DebugTools (std::weak_ptr<PluginProcessorDebugInterface> record)
    : debugInterface (std::move (record)),
      transportEmulator (std::make_unique<TransportEmulator>()),
      selfToken (std::make_shared<DebugTools*> (this))
{
}

DebugTools::~DebugTools()
{
    // Goes first so that an action from a menu still open finds its token expired and does
    // nothing. The rest follows in reverse order of declaration.
    selfToken.reset();
    transportEmulator.reset();
    systemInformationWindow.reset();
    componentInspectorWindow.reset();
    profilerStateWindow.reset();
    editorStateWindow.reset();
    privateTreeWindow.reset();
    parameterTreeWindow.reset();
    parametersWindow.reset();
}

juce::PopupMenu DebugTools::createMenu()
{
    // Wraps a step for the menu. The token holds a pointer to the tools, so after a successful
    // lock the first star gives that pointer and the second the object.
    const auto act = [token = std::weak_ptr<DebugTools*> (selfToken)] (auto step)
    {
        return [token, step]
        {
            if (const auto self = token.lock())
                step (**self);
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("Plugin Parameters", act ([] (DebugTools& t) { t.showPluginParameters(); }));
    menu.addItem ("ValueTree Inspector - Plugin Parameter Tree",
                  act ([] (DebugTools& t) { t.showValueTreeInspector (0); }));
    menu.addItem ("ValueTree Inspector - Private Plugin Parameter Tree",
                  act ([] (DebugTools& t) { t.showValueTreeInspector (1); }));
    menu.addItem ("ValueTree Inspector - Editor State", act ([] (DebugTools& t) { t.showValueTreeInspector (2); }));
    menu.addItem ("ValueTree Inspector - Profiler State", act ([] (DebugTools& t) { t.showValueTreeInspector (3); }));
    menu.addItem ("Component Inspector", act ([] (DebugTools& t) { t.showComponentInspector(); }));
    menu.addItem ("System Information", act ([] (DebugTools& t) { t.showSystemInformation(); }));
    return menu;
}

std::unique_ptr<ValueTreeInspectorWindow>& DebugTools::treeWindowSlot (int treeIndex)
{
    switch (treeIndex)
    {
        case 0: return parameterTreeWindow;
        case 1: return privateTreeWindow;
        case 2: return editorStateWindow;
        // Every index but 0, 1 and 2 ends here; showValueTreeInspector turns away anything outside
        // 0 to 3 before asking for a slot.
        default: return profilerStateWindow;
    }
}

ValueTreeInspectorWindow* DebugTools::getValueTreeInspectorWindow (int treeIndex) const noexcept
{
    // The slot function returns a writable reference and so isn't const; here the slot is only
    // read.
    return const_cast<DebugTools*> (this)->treeWindowSlot (treeIndex).get();
}

void DebugTools::showPluginParameters()
{
    if (const auto record = debugInterface.lock())
        replaceAndShow (parametersWindow, std::make_unique<PluginParametersWindow> (record->processor));
}

void DebugTools::showValueTreeInspector (int treeIndex)
{
    const auto record = debugInterface.lock();
    if (record == nullptr || treeIndex < 0 || treeIndex > 3)
        return;
    // The order must match the cases in treeWindowSlot: index 2 picks editorState here and
    // editorStateWindow there.
    juce::ValueTree* trees[] = { &record->publicParameters, &record->privateParameters, &record->editorState,
                                 &record->profilerState };
    replaceAndShow (treeWindowSlot (treeIndex), std::make_unique<ValueTreeInspectorWindow> (*trees[treeIndex]));
}

void DebugTools::showComponentInspector()
{
    const auto record = debugInterface.lock();
    if (record == nullptr)
        return;
    auto* editor = record->processor.getActiveEditor();   // taken under the processor's editor lock
    if (editor == nullptr)
        return;
    replaceAndShow (componentInspectorWindow, std::make_unique<ComponentInspectorWindow> (editor));
}

void DebugTools::showSystemInformation()
{
    // The report needs nothing from the record, so a check without locking it is enough.
    if (debugInterface.expired())
        return;
    replaceAndShow (systemInformationWindow, std::make_unique<SystemInformationWindow>());
}
