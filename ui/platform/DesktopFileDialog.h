#pragma once
// Whether the editor's file choosers use the desktop's own file dialog. On Linux the framework's chooser finds out
// by starting "which zenity" and "which kdialog" the first time a chooser is made in the process; each start forks
// the whole process, and a fork leaves every page of its memory copy-on-write: from then on the first write to each
// page takes a fault, and the quit, which frees all of it, takes one on nearly every page (about a second on a loaded
// machine). The search path is read here instead, so where neither program is installed no process is started; where
// one is, the framework is asked for its dialog, which runs as a program of its own.
namespace QO
{
/** True where a chooser should ask for the desktop's own dialog: on Linux when "zenity" or "kdialog" is an executable
    file in a folder of the search path (found without starting a process); elsewhere always. */
bool desktopFileDialogInstalled();
}   // namespace QO
