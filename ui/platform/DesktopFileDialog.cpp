#include "ui/platform/DesktopFileDialog.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

#if JUCE_LINUX
#include <unistd.h>
#endif

namespace QO
{
bool desktopFileDialogInstalled()
{
#if JUCE_LINUX
    // The programs the framework's Linux chooser runs, looked for as "which" looks for them.
    const char* path = std::getenv ("PATH");
    const auto folders =
        juce::StringArray::fromTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", "");
    for (const auto& folder : folders)
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        for (const char* program : { "zenity", "kdialog" })
        {
            const auto candidate = juce::File (folder).getChildFile (program);
            if (candidate.existsAsFile() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;
        }
    }
    return false;
#else
    return true;
#endif
}
}   // namespace QO
