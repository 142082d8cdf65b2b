#pragma once
// The developer tools of one processor: the transport emulator the audio callback reads under the standalone
// window, the "Debug Tools" menu and the developer windows it opens (at most one per item, replaced when the
// item is chosen again, hidden when closed), and the processor's trees, reached through a weak reference.
// Everything but the emulator's atomics is message-thread only.
#include "devtools/ComponentInspector.h"
#include "devtools/PluginProcessorDebugInterface.h"
#include "devtools/SystemInformation.h"
#include "devtools/TransportEmulator.h"
#include "devtools/ValueTreeInspector.h"

#include <memory>

class DebugTools
{
public:
    explicit DebugTools (std::weak_ptr<PluginProcessorDebugInterface> debugInterface);
    ~DebugTools();

    TransportEmulator& getTransportEmulator() noexcept { return *transportEmulator; }

    /** The processor's record while it lives; null afterwards. */
    std::shared_ptr<PluginProcessorDebugInterface> lockDebugInterface() const { return debugInterface.lock(); }

    /** The "Debug Tools" menu: the parameter window, the four tree inspectors, the component inspector of the
        processor's active editor and the system information, in that order. Built anew each time it opens. */
    juce::PopupMenu createMenu();

    // The items' actions: each does nothing once the processor's record is gone; the component inspector also
    // needs an active editor.
    void showPluginParameters();
    void showValueTreeInspector (int treeIndex);   // 0 parameters, 1 private parameters, 2 editor, 3 profiler
    void showComponentInspector();
    void showSystemInformation();

    PluginParametersWindow* getPluginParametersWindow() const noexcept { return parametersWindow.get(); }
    ValueTreeInspectorWindow* getValueTreeInspectorWindow (int treeIndex) const noexcept;
    ComponentInspectorWindow* getComponentInspectorWindow() const noexcept { return componentInspectorWindow.get(); }
    SystemInformationWindow* getSystemInformationWindow() const noexcept { return systemInformationWindow.get(); }

private:
    std::unique_ptr<ValueTreeInspectorWindow>& treeWindowSlot (int treeIndex);

    std::weak_ptr<PluginProcessorDebugInterface> debugInterface;
    std::unique_ptr<PluginParametersWindow> parametersWindow;
    std::unique_ptr<ValueTreeInspectorWindow> parameterTreeWindow;
    std::unique_ptr<ValueTreeInspectorWindow> privateTreeWindow;
    std::unique_ptr<ValueTreeInspectorWindow> editorStateWindow;
    std::unique_ptr<ValueTreeInspectorWindow> profilerStateWindow;
    std::unique_ptr<ComponentInspectorWindow> componentInspectorWindow;
    std::unique_ptr<SystemInformationWindow> systemInformationWindow;
    std::unique_ptr<TransportEmulator> transportEmulator;
    std::shared_ptr<DebugTools*> selfToken;   // menu actions find the tools through it

    JUCE_DECLARE_NON_COPYABLE (DebugTools)
};
