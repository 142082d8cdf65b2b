#pragma once
// The instrument's two application-data folders (common: read only; user: created on demand) and the
// small files of the user folder. Callable from any thread.
#include <juce_core/juce_core.h>

/** The common application-data folder: the system's common location plus the product sub-path. Never created here. */
juce::File getCommonAppDataFolder();

/** The user application-data folder: the user's location plus the product sub-path. Not created here. */
juce::File getUserAppDataFolder();

/** "model_dir.txt", "score_dir.txt" and "editor.dat" in the user folder; each creates that folder first when
    nothing exists at its path, then returns the child whether or not it exists. */
juce::File getModelDirFile();
juce::File getScoreDirFile();
juce::File getEditorStateFile();

/** The folder remembered in "model_dir.txt" or "score_dir.txt": the file's whole text as a path when the file
    exists and the text names an existing folder, else the user's home folder. */
juce::File readRememberedFolder (const juce::File& rememberFile);

/** Remembers the parent folder of a chosen file: its full path as UTF-8 text without a line break,
    written through a temporary file that then replaces the target. */
bool writeRememberedFolder (const juce::File& rememberFile, const juce::File& chosenFile);

namespace AppDataFolders
{
/** The three parts of the product sub-path, appended in this order to both roots. */
juce::StringArray productSubPath();

/** The system's common application-data location the product sub-path is appended to (or its override).
    Other fixed folders of the installation (the voice registry, the shared models) lie below it too. */
juce::File commonRoot();

/** Code-level overrides of the two roots (the system locations the sub-path is appended to), for tests.
    A default File restores the system location. */
void setUserRootOverride (const juce::File& root);
void setCommonRootOverride (const juce::File& root);
}   // namespace AppDataFolders
