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

/** A temporary folder no other test process can pick: CTest runs the tests of one executable in
    parallel processes, and a name that is merely free now may be taken by a sibling a moment later. */
inline juce::File uniqueTempFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toDashedString());
}

/** Points the user application-data root at a new empty temporary folder, and back on destruction. */
class ScopedUserFolder
{
public:
    ScopedUserFolder()
        : root (uniqueTempFolder ("qo-plugin-test"))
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
}   // namespace qotest
