/*
 * Works out where the application data lives and remembers the last chosen folders in small text
 * files. Each folder path is a root, either the override or the system location, with the product
 * sub-path appended anew on every call, so a changed override takes effect at once. One mutex
 * guards both overrides.
 */
#include "settings/AppDataFolders.h"

#include <mutex>

namespace
{
std::mutex overrideMutex;
juce::File userRootOverride, commonRootOverride;

juce::File withProductSubPath (juce::File root)
{
    for (const auto& part : AppDataFolders::productSubPath())
        root = root.getChildFile (part);
    return root;
}

juce::File userFileCreatingFolder (const char* name)
{
    const auto folder = getUserAppDataFolder();
    // A failed creation is ignored: the caller still gets a path and meets the failure when it
    // uses the file.
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        (void) folder.createDirectory();
    return folder.getChildFile (name);
}
}   // namespace

namespace AppDataFolders
{
juce::StringArray productSubPath()
{
    // Built at run time; the same three parts for the common and the user folder.
    juce::StringArray parts;
    parts.add (juce::String ("Rozov") + " " + "Instruments");
    parts.add (juce::String ("RI") + " " + "Zuvi");
    parts.add (juce::String ("QO") + "Beta");
    return parts;
}

void setUserRootOverride (const juce::File& r)
{
    std::lock_guard<std::mutex> lock (overrideMutex);
    userRootOverride = r;
}

void setCommonRootOverride (const juce::File& r)
{
    std::lock_guard<std::mutex> lock (overrideMutex);
    commonRootOverride = r;
}
}   // namespace AppDataFolders

juce::File AppDataFolders::commonRoot()
{
    // The override is copied under the lock and used after its release, so the system lookup runs
    // without holding the mutex.
    juce::File r;
    {
        std::lock_guard<std::mutex> lock (overrideMutex);
        r = commonRootOverride;
    }
    return r != juce::File() ? r : juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
}

juce::File getCommonAppDataFolder()
{
    return withProductSubPath (AppDataFolders::commonRoot());
}

juce::File getUserAppDataFolder()
{
    juce::File r;
    {
        std::lock_guard<std::mutex> lock (overrideMutex);
        r = userRootOverride;
    }
    return withProductSubPath (
        r != juce::File() ? r : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

juce::File getModelDirFile()
{
    return userFileCreatingFolder ("model_dir.txt");
}
juce::File getScoreDirFile()
{
    return userFileCreatingFolder ("score_dir.txt");
}
juce::File getEditorStateFile()
{
    return userFileCreatingFolder ("editor.dat");
}

juce::File readRememberedFolder (const juce::File& rememberFile)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (! rememberFile.existsAsFile())
        return home;
    const auto path = rememberFile.loadFileAsString();
    // An empty file or a relative path ends here, before a juce::File, which expects an absolute
    // path, is built from the text.
    if (! juce::File::isAbsolutePath (path))
        return home;
    const juce::File folder (path);
    return folder.isDirectory() ? folder : home;
}

bool writeRememberedFolder (const juce::File& rememberFile, const juce::File& chosenFile)
{
    // Choosing /songs/a.mid stores /songs. The result is false when the text could not be written.
    return rememberFile.replaceWithText (chosenFile.getParentDirectory().getFullPathName());
}
