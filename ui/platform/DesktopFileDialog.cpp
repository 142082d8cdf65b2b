#include "ui/platform/DesktopFileDialog.h"

#include "ui/platform/SearchPath.h"

namespace QO
{
bool desktopFileDialogInstalled()
{
#if JUCE_LINUX
    // The programs the framework's Linux chooser runs, looked for as "which" looks for them.
    return findOnSearchPath ("zenity") != juce::File() || findOnSearchPath ("kdialog") != juce::File();
#else
    return true;
#endif
}
}   // namespace QO
