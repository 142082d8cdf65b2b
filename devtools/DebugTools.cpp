#include "devtools/DebugTools.h"

DebugTools::DebugTools (std::weak_ptr<PluginProcessorDebugInterface> record)
    : debugInterface (std::move (record))
{
}

DebugTools::~DebugTools() = default;
