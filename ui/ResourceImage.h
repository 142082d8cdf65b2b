#pragma once
// A picture embedded in the binaries, by its resource name.
#include <juce_graphics/juce_graphics.h>

namespace QO
{
/** The embedded picture `name` (a BinaryData resource name), decoded once and kept in the framework's image
    cache; an invalid image where no resource has that name. */
juce::Image resourceImage (const char* name);
}   // namespace QO
