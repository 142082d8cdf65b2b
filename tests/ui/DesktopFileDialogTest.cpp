/*
 * Asks whether a desktop file dialog program counts as installed, one table row at a time. Each
 * row plants its own fake programs in a fresh folder tree, points PATH at some of those folders
 * and compares the answer with the row's last field.
 */
#include "ui/platform/DesktopFileDialog.h"

#include "tests/support/ScopedAppDataFolders.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <vector>

TEST (DesktopFileDialog, IsInstalledWhenZenityOrKdialogIsAnExecutableFileOnTheSearchPath)
{
    const auto root = qotest::uniqueTempFolder ("qo-desktop-dialog");
    ASSERT_TRUE (root.createDirectory());
    enum class Entry
    {
        executable,
        notExecutable,
        folder
    };
    struct Program
    {
        const char* folder;
        const char* name;
        Entry entry;
    };
    struct Case
    {
        const char* what;
        std::vector<Program> programs;
        juce::StringArray path;   // folders below the case's own, in search order
        bool installed;
    };
    const Case cases[] = {
        { "neither on the path", { { "bin", "xdg-open", Entry::executable } }, { "bin" }, false },
        { "zenity", { { "bin", "zenity", Entry::executable } }, { "bin" }, true },
        { "kdialog", { { "bin", "kdialog", Entry::executable } }, { "bin" }, true },
        { "zenity in the path's second folder", { { "b", "zenity", Entry::executable } }, { "a", "b" }, true },
        { "zenity in a folder not on the path", { { "elsewhere", "zenity", Entry::executable } }, { "bin" }, false },
        { "a zenity that cannot be run", { { "bin", "zenity", Entry::notExecutable } }, { "bin" }, false },
        { "a folder named kdialog", { { "bin", "kdialog", Entry::folder } }, { "bin" }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh folder for each case keeps a program planted for one case out of the next one's
        // search.
        const auto folder = root.getChildFile (juce::Uuid().toDashedString());
        for (const auto& p : c.programs)
        {
            const auto file = folder.getChildFile (p.folder).getChildFile (p.name);
            if (p.entry == Entry::folder)
            {
                ASSERT_TRUE (file.createDirectory());
                // A folder usually carries execute permission bits of its own, so a check of those
                // bits alone would take this one for a program.
                continue;
            }
            ASSERT_TRUE (file.create());
            ASSERT_TRUE (file.replaceWithText ("#!/bin/sh\nexit 0\n"));
            ASSERT_TRUE (file.setExecutePermission (p.entry == Entry::executable));
        }
        // Folders are created along with the programs in them. In the second-folder case "a" is
        // therefore on the path but does not exist, and the search has to go on to "b".
        juce::StringArray path;
        for (const auto& f : c.path)
            path.add (folder.getChildFile (f).getFullPathName());
        // The path holds the case's folders and nothing else, so a zenity or kdialog installed on
        // the test machine cannot turn an expected false into true.
        const qotest::ScopedVariable searchPath ("PATH", path.joinIntoString (":"));
        EXPECT_EQ (QO::desktopFileDialogInstalled(), c.installed);
    }
    root.deleteRecursively();
}
