/*
 * Checks where the settings folders lie, which calls create them, and how the folder of a last
 * chosen file is remembered in a small text file. The folder tests put a temporary root in place
 * before asking for a path, so the expected paths can be built from it. The common root override
 * is shared by the whole process and has to be cleared again by hand.
 */
#include "tests/support/ScopedAppDataFolders.h"

#include <gtest/gtest.h>

TEST (AppDataFolders, UserFolderIsTheRootPlusTheProductSubPathAndIsCreatedByTheFileGetters)
{
    qotest::ScopedUserFolder scope;
    const auto parts = AppDataFolders::productSubPath();
    // Stops the test if the count differs, because the expected path below uses indexes 0 to 2.
    ASSERT_EQ (parts.size(), 3);
    EXPECT_EQ (getUserAppDataFolder(),
               scope.root.getChildFile (parts[0]).getChildFile (parts[1]).getChildFile (parts[2]));
    // Has to come before the loop: asking for the folder creates nothing, while the file getters
    // do.
    EXPECT_FALSE (getUserAppDataFolder().exists());

    struct Getter
    {
        juce::File (*get)();
        const char* name;
    };
    for (const auto& g : { Getter { getModelDirFile, "model_dir.txt" }, Getter { getScoreDirFile, "score_dir.txt" },
                           Getter { getEditorStateFile, "editor.dat" } })
    {
        const auto file = g.get();
        EXPECT_EQ (file, getUserAppDataFolder().getChildFile (g.name));
        EXPECT_TRUE (getUserAppDataFolder().isDirectory());
        EXPECT_FALSE (file.exists());
    }
}

TEST (AppDataFolders, CommonFolderUsesTheSameSubPathAndIsNeverCreated)
{
    const auto root = qotest::uniqueTempFolder ("qo-common");
    AppDataFolders::setCommonRootOverride (root);
    const auto parts = AppDataFolders::productSubPath();
    EXPECT_EQ (getCommonAppDataFolder(), root.getChildFile (parts[0]).getChildFile (parts[1]).getChildFile (parts[2]));
    EXPECT_FALSE (root.exists());
    // An empty file clears the override, so the next check sees the system's own common folder.
    AppDataFolders::setCommonRootOverride ({});
    EXPECT_TRUE (getCommonAppDataFolder().isAChildOf (
        juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)));
}

TEST (AppDataFolders, RemembersTheFolderOfTheLastChosenFile)
{
    qotest::ScopedUserFolder scope;
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto rememberFile = getScoreDirFile();
    EXPECT_EQ (readRememberedFolder (rememberFile), home);   // nothing remembered yet

    const auto folder = scope.root.getChildFile ("songs");
    folder.createDirectory();
    // The song itself is never created: its parent folder is what gets stored.
    ASSERT_TRUE (writeRememberedFolder (rememberFile, folder.getChildFile ("a.mid")));
    EXPECT_EQ (rememberFile.loadFileAsString(), folder.getFullPathName());   // no line break
    EXPECT_EQ (readRememberedFolder (rememberFile), folder);

    folder.deleteRecursively();
    EXPECT_EQ (readRememberedFolder (rememberFile), home);   // folder gone
    rememberFile.replaceWithText ("relative/path");
    // A path that is not absolute is ignored and the home folder is returned.
    EXPECT_EQ (readRememberedFolder (rememberFile), home);
}
