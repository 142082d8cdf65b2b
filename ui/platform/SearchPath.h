#pragma once
// The programs the editor may start or leave the framework to start, found on the search path the way "which" finds
// them: without starting a process.
#include <juce_core/juce_core.h>

namespace QO
{
/** Whether the file is a regular file this process may run. */
bool isExecutableFile (const juce::File& file);
/** The first executable file of that name in an absolute folder of PATH (a plain system path when PATH is unset);
    none when there is no such file. */
juce::File findOnSearchPath (const char* program);
}   // namespace QO
