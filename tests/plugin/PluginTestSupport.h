#pragma once
// Test helpers for the plug-in folder: a fresh user application-data root per test.
#include "AppDataFolders.h"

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

/** Points the user application-data root at a new empty temporary folder, and back on destruction. */
class ScopedUserFolder
{
public:
    ScopedUserFolder()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("qo-plugin-test", "", false))
    {
        root.createDirectory();
        AppDataFolders::setUserRootOverride (root);
    }

    ~ScopedUserFolder()
    {
        AppDataFolders::setUserRootOverride ({});
        root.deleteRecursively();
    }

    juce::File userFolder() const { return getUserAppDataFolder(); }
    juce::File file (const char* name) const { return userFolder().getChildFile (name); }

    const juce::File root;
};
} // namespace qotest
