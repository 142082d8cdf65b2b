#pragma once
// Test helpers for the plug-in folder; the scoped application-data roots come from tests/support.
#include "tests/support/ScopedAppDataFolders.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace qotest
{
/** The bytes of a block (comparing empty juce::MemoryBlocks directly passes null to memcmp). */
inline std::vector<uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return block.isEmpty() ? std::vector<uint8_t>() : std::vector<uint8_t> (p, p + block.getSize());
}
}   // namespace qotest
