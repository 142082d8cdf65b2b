/*
 * Looks up embedded bytes by name and decodes them through ImageCache, which shares repeated
 * requests.
 */
#include "ui/ResourceImage.h"

#include "BinaryData.h"

namespace QO
{
juce::Image resourceImage (const char* name)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
}
}   // namespace QO
