/*
 * Tests the files in the PATH folders one by one, in order, and hands back the first that this
 * process may run.
 */
#include "ui/platform/SearchPath.h"

#include <cstdlib>

#include <unistd.h>

namespace QO
{
bool isExecutableFile (const juce::File& file)
{
    return file.existsAsFile() && access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

juce::File findOnSearchPath (const char* program)
{
    const char* path = std::getenv ("PATH");
    const auto folders =
        juce::StringArray::fromTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", "");
    for (const auto& folder : folders)
    {
        // An empty or relative entry would make the result depend on the current folder, so it is
        // passed over.
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (program);
        if (isExecutableFile (candidate))
            return candidate;
    }
    return {};
}
}   // namespace QO
