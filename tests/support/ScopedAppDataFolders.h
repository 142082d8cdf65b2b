#pragma once
// Test helpers for code that reads the application-data folders: unique temporary folders, the roots a test
// process starts with, and scoped overrides of the user and common roots, restored on destruction.
#include "settings/AppDataFolders.h"

#include <juce_core/juce_core.h>

namespace qotest
{
/** A temporary folder no other test process can pick: CTest runs the tests of one executable in
    parallel processes, and a name that is merely free now may be taken by a sibling a moment later. */
inline juce::File uniqueTempFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (prefix + "-" + juce::Uuid().toDashedString());
}

/** The roots a JUCE test process starts with (the test main makes them and points the overrides at them): folders of
    its own, so that no test reads or writes the user's settings, data-use answer or installed voices. */
struct ProcessRoots
{
    juce::File user, common;
};
inline ProcessRoots& processRoots()
{
    static ProcessRoots roots;
    return roots;
}

/** Points the user application-data root at a new empty temporary folder, and back to the process's own on
    destruction. */
class ScopedUserFolder
{
public:
    ScopedUserFolder()
        : root (uniqueTempFolder ("qo-user-root"))
    {
        root.createDirectory();
        AppDataFolders::setUserRootOverride (root);
    }

    ~ScopedUserFolder()
    {
        AppDataFolders::setUserRootOverride (processRoots().user);
        root.deleteRecursively();
    }

    juce::File userFolder() const { return getUserAppDataFolder(); }
    juce::File file (const char* name) const { return userFolder().getChildFile (name); }

    const juce::File root;
};

/** Points the common application-data root at a new empty temporary folder, and back to the process's own on
    destruction. The product folder below it is not created. */
class ScopedCommonFolder
{
public:
    ScopedCommonFolder()
        : root (uniqueTempFolder ("qo-common-root"))
    {
        root.createDirectory();
        AppDataFolders::setCommonRootOverride (root);
    }

    ~ScopedCommonFolder()
    {
        AppDataFolders::setCommonRootOverride (processRoots().common);
        root.deleteRecursively();
    }

    juce::File commonFolder() const { return getCommonAppDataFolder(); }

    const juce::File root;
};
}   // namespace qotest
