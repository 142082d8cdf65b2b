// appfolders: the instrument's remembered folders, for the set-up scripts, written through the same functions the
// instrument uses, so the scripts never spell the user folder's path themselves.
//
//   appfolders remember-song <file>      the song chooser opens beside <file> next time, unless it remembers an
//                                        existing folder already (a user's own choice is kept)
#include "settings/AppDataFolders.h"

#include <cstdio>

namespace
{
int usage()
{
    std::fprintf (stderr, "usage: appfolders remember-song <file>\n");
    return 2;
}

int rememberSong (const juce::String& path)
{
    const auto song = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! song.existsAsFile())
    {
        std::fprintf (stderr, "appfolders: no such file: %s\n", song.getFullPathName().toRawUTF8());
        return 1;
    }
    const auto rememberFile = getScoreDirFile();
    const auto text = rememberFile.existsAsFile() ? rememberFile.loadFileAsString() : juce::String();
    if (juce::File::isAbsolutePath (text) && juce::File (text).isDirectory())
    {
        const auto remembered = readRememberedFolder (rememberFile);
        std::printf ("kept %s: the song chooser opens in %s\n", rememberFile.getFullPathName().toRawUTF8(),
                     remembered.getFullPathName().toRawUTF8());
        return 0;
    }
    if (! writeRememberedFolder (rememberFile, song))
    {
        std::fprintf (stderr, "appfolders: could not write %s\n", rememberFile.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf ("wrote %s: the song chooser opens in %s\n", rememberFile.getFullPathName().toRawUTF8(),
                 song.getParentDirectory().getFullPathName().toRawUTF8());
    return 0;
}
}   // namespace

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "remember-song")
        return rememberSong (juce::String::fromUTF8 (argv[2]));
    return usage();
}
