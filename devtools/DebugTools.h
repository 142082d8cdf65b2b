#pragma once
// The developer tools of one processor: the transport emulator the audio callback reads under the standalone
// window, and the processor's trees for the developer windows, reached through a weak reference.
#include "devtools/PluginProcessorDebugInterface.h"
#include "devtools/TransportEmulator.h"

#include <memory>

class DebugTools
{
public:
    explicit DebugTools (std::weak_ptr<PluginProcessorDebugInterface> debugInterface);
    ~DebugTools();

    TransportEmulator& getTransportEmulator() noexcept { return transportEmulator; }

    /** The processor's record while it lives; null afterwards. */
    std::shared_ptr<PluginProcessorDebugInterface> lockDebugInterface() const { return debugInterface.lock(); }

private:
    std::weak_ptr<PluginProcessorDebugInterface> debugInterface;
    TransportEmulator transportEmulator;

    JUCE_DECLARE_NON_COPYABLE (DebugTools)
};
